/*
 * Exercises the reference-counted handles for sample streams and sinks, together with the small
 * arithmetic helpers around them. Test streams and sinks bump an outside counter in their
 * destructors, so a test can see when the last handle lets go and that deletion happens once.
 * Further tests look at the format repair in the stream constructor, the shared null stream, and
 * how a filter takes its format and answers from the stream above it. The helper tests pin down
 * rounding, 64-bit range and the results for zero or negative arguments.
 */
#include "audio/LSampleStream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A stream of a fixed length whose samples count up from 1, that records
// its own deletion.
class CountingSampleStream : public LSampleStream {
 public:
  // The counter belongs to the caller and must outlive the stream; null means deletion is not
  // recorded.
  CountingSampleStream(int32_t rate, int channels, int32_t length, int* deleted)
      : LSampleStream(rate, channels, L_PEAK_FLOAT),
        length_(length),
        deleted_(deleted) {}
  ~CountingSampleStream() override {
    if (deleted_) ++*deleted_;
  }
  void Read(float* dst, int frames) override {
    // Samples are numbered across channels: in stereo at frame 3 the first value is 3 x 2 + 0 + 1
    // = 7. The length is not consulted, so a read past it keeps counting.
    for (int i = 0; i < frames * Channels(); ++i) dst[i] = float(position_ * Channels() + i + 1);
    position_ += frames;
  }
  int32_t GetPosition() override { return position_; }
  int32_t GetLength() override { return length_; }
  void Seek(int32_t frame) override { position_ = frame; }
  bool IsOpenEnded() override { return true; }

 private:
  int32_t position_ = 0;
  int32_t length_;
  int* deleted_;
};

class Passthrough : public LSampleFilter {
 public:
  using LSampleFilter::LSampleFilter;
  // Read is all this class forwards itself. The format, position, length and seek results seen in
  // the filter test come from LSampleFilter.
  void Read(float* dst, int frames) override { upstream_->Read(dst, frames); }
};

TEST(SampleStream, ConstructionDefaultsBadFormatsAndMarksThem) {
  struct Case {
    int32_t rate;
    int channels;
    int32_t wantRate;
    int wantChannels;
    uint8_t wantStatus;
  };
  // Rate and channel count are repaired separately: a bad rate becomes 44100 and keeps the
  // channels, and a bad channel count becomes 1 and keeps the rate.
  const Case cases[] = {
      {48000, 2, 48000, 2, L_STREAM_GOOD},
      {0, 2, 44100, 2, L_STREAM_FORMAT_DEFAULTED},
      {-5, 1, 44100, 1, L_STREAM_FORMAT_DEFAULTED},
      {48000, 0, 48000, 1, L_STREAM_FORMAT_DEFAULTED},
      {48000, 256, 48000, 1, L_STREAM_FORMAT_DEFAULTED},  // would wrap to 0 in a byte
  };
  for (const Case& c : cases) {
    LSampleStreamRef ref = LSampleStreamRef::FromPointer(new CountingSampleStream(c.rate, c.channels, 10, nullptr));
    EXPECT_EQ(c.wantRate, ref->Rate()) << c.rate << " " << c.channels;
    EXPECT_EQ(c.wantChannels, ref->Channels()) << c.rate << " " << c.channels;
    EXPECT_EQ(c.wantStatus, ref->Status()) << c.rate << " " << c.channels;
    // A stream with a repaired format still has a usable rate and channel count, yet its handle
    // reports it as bad.
    EXPECT_EQ(c.wantStatus != L_STREAM_GOOD, ref.IsBad());
  }
}

TEST(SampleStream, DefaultHandleIsTheSilentNullStream) {
  LSampleStreamRef ref;
  EXPECT_TRUE(ref.IsBad());
  EXPECT_TRUE(ref.IsAtEnd());
  EXPECT_EQ(0, ref->GetLength());
  EXPECT_EQ(0, ref.GetLengthMs());
  EXPECT_EQ(11025, ref->Rate());
  EXPECT_EQ(1, ref->Channels());
  EXPECT_EQ(L_STREAM_NULL, ref->Status());
  // The null stream is mono, so reading four frames writes four zeros and must leave the fifth
  // slot at 7.
  std::vector<float> samples(5, 7.0f);
  ref->Read(samples.data(), 4);
  EXPECT_EQ((std::vector<float>{0, 0, 0, 0, 7.0f}), samples);  // exactly the request

  EXPECT_EQ(L_STREAM_NO_DECODER, LSampleStreamRef::Error(L_STREAM_NO_DECODER)->Status());
  // A null pointer is turned into the shared null stream, so the handle can still be dereferenced.
  LSampleStreamRef null = LSampleStreamRef::FromPointer(nullptr);
  EXPECT_EQ(GetNullSampleStream(), null.Get());
}

TEST(SampleStream, HandlesCountReferencesAndFreeOnce) {
  int deleted = 0;
  LSampleStream* raw = new CountingSampleStream(44100, 1, 10, &deleted);
  {
    LSampleStreamRef a = LSampleStreamRef::FromPointer(raw);
    // The handle takes over the reference the new stream was born with; a count of 2 here would
    // mean the stream is never freed.
    EXPECT_EQ(1, raw->RefCount());
    LSampleStreamRef b = a;
    EXPECT_EQ(2, raw->RefCount());
    // Neither assignment may change the count: the reference gained and the one given up belong to
    // the same stream.
    b = b;  // to itself
    b = a;  // to the same stream
    EXPECT_EQ(2, raw->RefCount());
    // Reset and Release differ: Reset leaves the handle on the null stream, while Release leaves a
    // null pointer that must not be dereferenced. IsBad and IsAtEnd still answer in that state.
    b.Reset();
    EXPECT_EQ(1, raw->RefCount());
    EXPECT_EQ(GetNullSampleStream(), b.Get());
    b.Release();
    EXPECT_EQ(nullptr, b.Get());
    EXPECT_TRUE(b.IsBad());
    EXPECT_TRUE(b.IsAtEnd());
    b.Assign(a);  // an emptied handle takes a stream again
    EXPECT_EQ(raw, b.Get());
    EXPECT_EQ(2, raw->RefCount());
  }
  // Both handles went out of scope with the block, so the stream is gone and raw may no longer be
  // used.
  EXPECT_EQ(1, deleted);

  // Giving back more references than were taken never frees the null stream.
  LSampleStream* null = GetNullSampleStream();
  // The null stream is shared by the whole process, so its starting count depends on what else
  // holds it.
  const int32_t before = null->RefCount();
  for (int32_t i = 0; i < before + 3; ++i) null->Release();
  EXPECT_GE(null->RefCount(), 1);
  // Puts back as many references as there were at the start, so handles held elsewhere can still
  // give theirs up.
  for (int32_t i = 0; i < before; ++i) null->AddRef();
  LSampleStreamRef still;
  EXPECT_EQ(L_STREAM_NULL, still->Status());
}

TEST(SampleStream, FilterCopiesFormatAndForwards) {
  LSampleStreamRef up = LSampleStreamRef::FromPointer(new CountingSampleStream(22050, 2, 100, nullptr));
  LSampleStreamRef filter = LSampleStreamRef::FromPointer(new Passthrough(up));
  EXPECT_EQ(22050, filter->Rate());
  EXPECT_EQ(2, filter->Channels());
  EXPECT_EQ(L_PEAK_FLOAT, filter->Peak());
  EXPECT_FALSE(filter.IsBad());
  filter->Seek(99);
  // The seek was made through the filter but is read from the upstream handle, which shows that
  // both refer to one stream.
  EXPECT_EQ(99, up->GetPosition());
  EXPECT_EQ(100, filter->GetLength());
  EXPECT_TRUE(filter->IsOpenEnded());
  EXPECT_EQ(4, filter.GetLengthMs());  // 4.5 ms, toward zero

  // The filter reports its own status for a bad source instead of passing on L_STREAM_NULL.
  LSampleStreamRef bad = LSampleStreamRef::FromPointer(new Passthrough(LSampleStreamRef()));
  EXPECT_EQ(L_STREAM_UPSTREAM_BAD, bad->Status());
}

class RecordingSink : public LSampleSink {
 public:
  // Unlike the stream above, this sink needs a real counter: the destructor increments it without
  // a check.
  RecordingSink(int channels, int* deleted) : LSampleSink(8000, channels), deleted_(deleted) {}
  ~RecordingSink() override { ++*deleted_; }
  void Write(const float*, int frames) override { framesWritten_ += frames; }
  void Truncate(int frames) override { truncatedTo = frames; }
  // -1 means Truncate has not been called; 0 would be a real request.
  int truncatedTo = -1;

 private:
  int* deleted_;
};

TEST(SampleSink, HandlesNullSinksAndTruncationInMilliseconds) {
  LSampleSinkRef empty;
  EXPECT_EQ(L_STREAM_NULL, empty->Status());
  EXPECT_EQ(44100, empty->Rate());
  LSampleSinkRef other;
  EXPECT_NE(empty.Get(), other.Get());  // null sinks are not shared

  int deleted = 0;
  RecordingSink* raw = new RecordingSink(2, &deleted);
  {
    LSampleSinkRef a = LSampleSinkRef::FromPointer(raw);
    // Only one handle holds the sink here, so an assignment that released before taking a new
    // reference would delete it.
    a = a;
    LSampleSinkRef b = a;
    b.Reset();
    EXPECT_EQ(0, deleted);
    a.TruncateMs(1500);
    // 1500 ms at 8000 Hz is 12000 frames. The two channels do not double it, since Truncate counts
    // frames.
    EXPECT_EQ(12000, raw->truncatedTo);
  }
  EXPECT_EQ(1, deleted);

  // A sink with no channels is also repaired to one, but it is marked L_STREAM_NULL, not
  // L_STREAM_FORMAT_DEFAULTED as a stream would be.
  LSampleSinkRef zero = LSampleSinkRef::FromPointer(new LCountingSampleSink(44100, 0));
  EXPECT_EQ(1, zero->Channels());
  EXPECT_EQ(L_STREAM_NULL, zero->Status());
  LSampleSinkRef counting = LSampleSinkRef::FromPointer(new LCountingSampleSink(44100, 2));
  // A null buffer is fine here because the counting sink adds up frame counts and does not look at
  // the samples.
  counting->Write(nullptr, 300);
  counting->Write(nullptr, 5);
  EXPECT_EQ(305, counting->FramesWritten());
}

TEST(SampleHelpers, MillisecondsAndFramesAreExactAtLargeCounts) {
  struct Case {
    int64_t frames;
    int32_t rate;
    int64_t ms;  // floor(frames * 1000 / rate)
  };
  // Partial milliseconds are dropped, so 44099 frames at 44100 Hz are 999 ms. A zero or negative
  // rate yields 0 instead of a division.
  const Case cases[] = {
      {44100, 44100, 1000},
      {2147483647, 44100, 48695774},
      {2147483647, 1, 2147483647000},  // frames x 1000 does not fit 32 bits
      {2147483647, 196000, 10956549},
      {-44100, 44100, -1000},
      {44099, 44100, 999},
      {123, 0, 0},
      {123, -8000, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.ms, SamplesToMs(c.frames, c.rate)) << c.frames << " @ " << c.rate;

  struct MsCase {
    int64_t ms;
    int32_t rate;
    int64_t frames;
  };
  // The way back also drops fractions: 500 ms at 11025 Hz is 5512.5 frames and gives 5512. A round
  // trip can therefore lose frames, as 2147483647 returns as 2147483633 at 44100 Hz.
  const MsCase msCases[] = {
      {1500, 44100, 66150},
      {48695774, 44100, 2147483633},
      {2147483647, 196000, 420906794812},
      {999, 11025, 11013},
      {500, 11025, 5512},
      {1500, 0, 0},
  };
  for (const MsCase& c : msCases) EXPECT_EQ(c.frames, MsToSamples(c.ms, c.rate)) << c.ms << " @ " << c.rate;
}

TEST(SampleHelpers, PeaksAndLevels) {
  const float samples[] = {-0.8f, 0.5f, 0.25f, -0.1f};
  EXPECT_FLOAT_EQ(0.8f, GetSamplePeak(1, samples, 2));
  EXPECT_FLOAT_EQ(0.8f, GetSamplePeak(2, samples, 2));
  // Channel 0 holds -0.8 and 0.25, channel 1 holds 0.5 and -0.1; peaks are magnitudes, so the sign
  // is lost.
  EXPECT_FLOAT_EQ(0.8f, GetChannelPeak(samples, 0, 2, 2));
  EXPECT_FLOAT_EQ(0.5f, GetChannelPeak(samples, 1, 2, 2));
  const float zeros[] = {0, 0, 0};
  EXPECT_EQ(0.0f, GetSamplePeak(1, zeros, 3));
  // With no positive sample, a maximum taken without magnitudes would wrongly stay at or below 0.
  const float negative[] = {-0.3f, -0.2f};
  EXPECT_FLOAT_EQ(0.3f, GetSamplePeak(1, negative, 2));
  // The mean runs over frames times channels, here four samples: 0.9625 / 4. Zero frames must give
  // 0, not a division by zero.
  EXPECT_FLOAT_EQ((0.64f + 0.25f + 0.0625f + 0.01f) / 4, GetMeanSquare(2, samples, 2));
  EXPECT_EQ(0.0f, GetMeanSquare(2, samples, 0));

  float scaled[] = {0.5f, -0.25f, 1.0f};
  // The count is in samples, so the third value stays as it was. ZeroSampleFrames below counts
  // frames: two stereo frames clear four values.
  ScaleSamples(scaled, 2, 2.0f);
  EXPECT_EQ((std::vector<float>{1.0f, -0.5f, 1.0f}), std::vector<float>(scaled, scaled + 3));
  float cleared[] = {1, 2, 3, 4, 5};
  ZeroSampleFrames(2, cleared, 2);
  EXPECT_EQ((std::vector<float>{0, 0, 0, 0, 5}), std::vector<float>(cleared, cleared + 5));
  ZeroSampleFrames(2, cleared + 4, -1);
  EXPECT_EQ(5, cleared[4]);

  // The four known layouts map both ways. Unknown values fall back to stereo, which is 2 as a
  // layout and as a channel count.
  const int layouts[][2] = {{1, 1}, {2, 2}, {3, 6}, {4, 8}, {0, 2}, {9, 2}};
  for (const auto& l : layouts) EXPECT_EQ(l[1], ChannelCountOfLayout(l[0])) << l[0];
  const int counts[][2] = {{1, 1}, {2, 2}, {6, 3}, {8, 4}, {3, 2}, {0, 2}};
  for (const auto& c : counts) EXPECT_EQ(c[1], LayoutOfChannelCount(c[0])) << c[0];
}

}  // namespace
