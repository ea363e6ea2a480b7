/*
 * Exercises sample-rate and channel conversion in both directions: streams that are pulled through
 * Read, and sinks that are pushed through Write. Table-backed streams feed the converters and a
 * capturing sink keeps what comes out, so results can be compared with figures worked out by hand,
 * with other read patterns or with a reference sum in double. Later tests force each vector level
 * in turn and demand the same bits from it as from the plain loop. The forced level and the count
 * of shared filter tables are global state, so the helpers reset the level when done and the table
 * test compares counts with the one it began with.
 */
#include "audio/LSampleConvert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "KTestSupport.h"

namespace {

// A stream of given samples, repeated frame by frame from a template, or a
// counting ramp; it may claim to be open-ended.
class TableStream : public LSampleStream {
 public:
  // The samples are interleaved, one value per channel in each frame. The peak is only a claim
  // handed to the base class; it is not checked against the samples.
  TableStream(int32_t rate, int channels, std::vector<float> samples, float peak = L_PEAK_16_BIT,
              bool openEnded = false)
      : LSampleStream(rate, channels, peak),
        samples_(std::move(samples)),
        openEnded_(openEnded) {}
  // Past the end this writes silence but goes on counting, so the position can exceed the length.
  // That lets a test see whether a converter has read its source too far.
  void Read(float* dst, int frames) override {
    for (int f = 0; f < frames; ++f, ++position_)
      for (int c = 0; c < Channels(); ++c) {
        // The index of a value in the interleaved table: with 2 channels, frame 3 and channel 1
        // give 3 * 2 + 1 = 7.
        const size_t i = static_cast<size_t>(position_) * Channels() + c;
        *dst++ = position_ < GetLength() ? samples_[i] : 0.0f;
      }
  }
  int32_t GetPosition() override { return position_; }
  // Whole frames only: 7 values in 2 channels make a length of 3.
  int32_t GetLength() override { return static_cast<int32_t>(samples_.size() / Channels()); }
  void Seek(int32_t frame) override { position_ = frame; }
  bool IsOpenEnded() override { return openEnded_; }

 private:
  std::vector<float> samples_;
  bool openEnded_;
  int32_t position_ = 0;
};

LSampleStreamRef MakeStream(int32_t rate, int channels, std::vector<float> samples, float peak = L_PEAK_16_BIT,
                            bool openEnded = false) {
  return LSampleStreamRef::FromPointer(new TableStream(rate, channels, std::move(samples), peak, openEnded));
}

// Channel c starts c radians further on, so the channels differ and a mix-up between them changes
// the result. At amplitude 0.5 channel 0 starts at 0 and channel 1 at 0.5 * sin(1), about 0.42.
std::vector<float> Sine(int32_t rate, int channels, int frames, double hz, double amplitude) {
  std::vector<float> s(static_cast<size_t>(frames) * channels);
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c)
      s[static_cast<size_t>(f) * channels + c] = float(amplitude * std::sin(2 * 3.14159265358979 * hz * f / rate + c));
  return s;
}

// Reads from wherever the stream stands, without seeking first. Splitting the read into blocks
// makes a converter carry its state from one call to the next: 2,500 frames at the default block
// are read as 1,000, 1,000 and 500.
std::vector<float> ReadConverted(const LSampleStreamRef& stream, int frames, int block = 1000) {
  std::vector<float> out(static_cast<size_t>(frames) * stream->Channels());
  for (int done = 0; done < frames;) {
    const int n = std::min(block, frames - done);
    stream->Read(out.data() + static_cast<size_t>(done) * stream->Channels(), n);
    done += n;
  }
  return out;
}

// Keeps everything written; truncating cuts what it keeps.
class CaptureSink : public LSampleSink {
 public:
  CaptureSink(int32_t rate, int channels) : LSampleSink(rate, channels) {}
  // Also notes the largest single write, by which a test can check that converters hand their
  // output on in bounded blocks.
  void Write(const float* samples, int frames) override {
    samples_.insert(samples_.end(), samples, samples + static_cast<size_t>(frames) * Channels());
    framesWritten_ += frames;
    largestWrite_ = std::max(largestWrite_, frames);
  }
  void Truncate(int frames) override {
    // A count at or beyond what is held changes nothing, so truncating can never lengthen the
    // capture with silence.
    if (frames < framesWritten_) {
      samples_.resize(static_cast<size_t>(frames) * Channels());
      framesWritten_ = frames;
    }
  }
  std::vector<float> samples_;
  int largestWrite_ = 0;
};

TEST(ResampleFilter, PhaseCountAndStepOfExactAndApproximateRatios) {
  struct Case {
    int32_t in, out;
    bool approximate;
    // For an exact ratio these are the output and input rates divided by their greatest common
    // divisor. 48,000 to 44,100 share 300, which gives 147 phases and a step of 160.
    int32_t phases, step;
  };
  // The approximate cases may trade a little pitch for a smaller table: 277 / 201 is 1.378109
  // where the exact 441 / 320 is 1.378125, and 44,099 to 44,100 becomes 1 / 1. Ratios that are
  // already small, such as 160 / 147, stay as they are.
  const Case cases[] = {
      {48000, 44100, false, 147, 160}, {11025, 44100, false, 4, 1},     {44100, 32000, false, 320, 441},
      {44100, 32000, true, 201, 277},  {44100, 48000, false, 160, 147}, {44100, 48000, true, 160, 147},
      {8000, 44100, false, 441, 80},   {96000, 44100, false, 147, 320}, {44100, 0, false, 1, 1},  // 0 is 44,100
      {44100, 22050, true, 1, 2},      {44099, 44100, true, 1, 1},
  };
  for (const Case& c : cases) {
    LResampleFilter filter;
    ASSERT_TRUE(BuildResampleFilter(c.in, c.out, 63, c.approximate, &filter)) << c.in << " " << c.out;
    EXPECT_EQ(c.phases, filter.phases) << c.in << " -> " << c.out << (c.approximate ? " approximate" : "");
    EXPECT_EQ(c.step, filter.step) << c.in << " -> " << c.out << (c.approximate ? " approximate" : "");
    // Every phase passes a constant at unit gain, or levels would wobble
    // with the phase.
    for (int32_t p = 0; p < filter.phases; ++p) {
      double sum = 0;
      // Sums over the stride rather than the 63 taps, so a padding value that is not zero would
      // enter the sum as well.
      for (int k = 0; k < filter.stride; ++k) sum += filter.Row(p)[k];
      ASSERT_NEAR(1.0, sum, 0.01) << c.in << " -> " << c.out << " phase " << p;
      ASSERT_EQ(0.0f, filter.Row(p)[63]) << "the padding tap must not add anything";
    }
  }
  LResampleFilter filter;
  EXPECT_FALSE(BuildResampleFilter(44100, 48000, 64, false, &filter));  // even tap count
  // A refused build must leave the filter empty, not half filled.
  EXPECT_TRUE(filter.IsEmpty());
  EXPECT_FALSE(BuildResampleFilter(0, 48000, 63, false, &filter));
}

TEST(ChannelMap, StreamsMapEveryPairAsTheTableSays) {
  // With this factor at about 0.71, the left channel of 6 to 2 is 1 + 0.71 * (4 + 16) + 0.5 * 8,
  // about 19.1.
  const float k = L_MINUS_3_DB;
  // Source channel c carries 2^c, so every sum names its inputs.
  struct Case {
    int from, to;
    std::vector<float> want;
  };
  const Case cases[] = {
      {2, 1, {3}},  // a sum, not an average
      {6, 1, {0.5f * (1 + 2 + 8 + k * (16 + 32)) + k * 4}},
      {8, 1, {0.5f * (1 + 2 + 8 + k * (16 + 32) + 0.5f * (64 + 128)) + k * 4}},
      {3, 1, {7}},
      {4, 1, {15}},
      {1, 2, {1, 1}},
      {4, 2, {0.5f * (1 + 4), 0.5f * (2 + 8)}},
      {6, 2, {1 + k * (4 + 16) + 0.5f * 8, 2 + k * (4 + 32) + 0.5f * 8}},
      {8, 2, {1 + k * (4 + 16) + 0.5f * (8 + 64), 2 + k * (4 + 32) + 0.5f * (8 + 128)}},
      {8, 6, {1, 2, 4, 8, k * (16 + 64), k * (32 + 128)}},
      {3, 2, {1, 2}},
      {1, 6, {1, 1, 1, 1, 1, 1}},
      {2, 5, {1, 2, 1, 2, 1}},
  };
  for (const Case& c : cases) {
    std::vector<float> frames;
    // Three equal frames, so that a map which steps wrongly from one frame to the next shows in
    // the second or third.
    for (int f = 0; f < 3; ++f)
      for (int ch = 0; ch < c.from; ++ch) frames.push_back(float(1 << ch));
    LSampleStreamRef out;
    out = LChannelMapEffect(static_cast<uint8_t>(c.to)).CreateStream(MakeStream(44100, c.from, frames));
    // Has to stop the test on a mismatch, because the loops below index the output by the expected
    // channel count.
    ASSERT_EQ(c.to, out->Channels()) << c.from << " -> " << c.to;
    const std::vector<float> got = ReadConverted(out, 3);
    for (int f = 0; f < 3; ++f)
      for (int ch = 0; ch < c.to; ++ch)
        EXPECT_NEAR(c.want[ch], got[f * c.to + ch], 1e-4) << c.from << " -> " << c.to << " channel " << ch;
  }
}

// Passing through means handing back the very same object, so the checks compare pointers and not
// samples.
TEST(ChannelMap, PassesItsSourceThroughWhereThereIsNothingToDoAndMarksTheGainInThePeak) {
  const LSampleStreamRef stereo = MakeStream(44100, 2, {1, 1});
  const LSampleStreamRef bad = LSampleStreamRef::Error(L_STREAM_CANNOT_OPEN);
  LSampleStreamRef out;
  out = LChannelMapEffect(2).CreateStream(stereo);
  EXPECT_EQ(stereo.Get(), out.Get());
  // A wanted count of 0 leaves the channels as they are.
  out = LChannelMapEffect(0).CreateStream(stereo);
  EXPECT_EQ(stereo.Get(), out.Get());
  // An error stream comes back unchanged, which keeps its status visible to the caller.
  out = LChannelMapEffect(1).CreateStream(bad);
  EXPECT_EQ(bad.Get(), out.Get());

  // A sum of two full-scale 16-bit channels reaches 2.0: the mono stream
  // must not claim the 16-bit peak, or the limiter in front of 16-bit
  // output would pass it and the samples would be cut.
  out = LChannelMapEffect(1).CreateStream(stereo);
  EXPECT_GT(out->Peak(), L_PEAK_16_BIT);
  EXPECT_FLOAT_EQ(2 * L_PEAK_16_BIT, out->Peak());
  // Spreading stereo over six channels copies samples without adding any together, so the claimed
  // peak stays.
  out = LChannelMapEffect(6).CreateStream(stereo);
  EXPECT_FLOAT_EQ(L_PEAK_16_BIT, out->Peak());
}

TEST(Resample, EffectChoosesPassThroughNullOneOrTwoStages) {
  const LSampleStreamRef source = MakeStream(96000, 1, std::vector<float>(1000));
  LSampleStreamRef out;
  out = LResampleEffect(96000, false).CreateStream(source);
  EXPECT_EQ(source.Get(), out.Get());
  // Unlike the channel map, the resampling effect answers a failed source with the shared null
  // stream and not with the source itself.
  out = LResampleEffect(48000, false).CreateStream(LSampleStreamRef::Error(L_STREAM_CANNOT_OPEN));
  EXPECT_EQ(GetNullSampleStream(), out.Get());

  struct Case {
    int32_t rate;
    int32_t middle;  // 0 for one stage
  };
  // From 96,000 a fall of exactly 4 (24,000) still takes one stage. A fall of 4.35 (22,050) or 12
  // (8,000) takes two, through a middle rate of twice the target. Going up to 192,000 takes one.
  for (const Case c : {Case{22050, 44100}, Case{24000, 0}, Case{8000, 16000}, Case{192000, 0}}) {
    out = LResampleEffect(c.rate, false).CreateStream(source);
    auto* last = dynamic_cast<LResampleStream*>(out.Get());
    ASSERT_NE(nullptr, last) << c.rate;
    EXPECT_EQ(c.rate, last->Rate());
    // Each stage doubles the peak it claims, so two stages claim four times the peak of the
    // source.
    EXPECT_EQ(source->Peak() * (c.middle ? 4 : 2), last->Peak()) << c.rate;
    if (c.middle) {
      // The chain is walked from its end: the source of the last stage is the first stage, whose
      // own source is the original stream.
      auto* first = dynamic_cast<LResampleStream*>(last->Source().Get());
      ASSERT_NE(nullptr, first) << c.rate;
      EXPECT_EQ(c.middle, first->Rate());
      EXPECT_EQ(source.Get(), first->Source().Get());
    } else {
      EXPECT_EQ(source.Get(), last->Source().Get()) << c.rate;
    }
  }
}

TEST(Resample, PositionLengthAndSeekAgreeWithReadingThrough) {
  struct Case {
    int32_t from, to;
    int channels;
  };
  for (const Case c : {Case{44100, 48000, 2}, Case{48000, 44100, 1}, Case{8000, 44100, 2}, Case{44100, 32000, 3},
                       Case{11025, 44100, 1}}) {
    const int sourceFrames = 50000;
    const LSampleStreamRef source = MakeStream(c.from, c.channels, Sine(c.from, c.channels, sourceFrames, 441, 0.5));
    LSampleStreamRef out;
    out = LResampleEffect(c.to, false).CreateStream(source);
    const int32_t length = out->GetLength();
    // The length is rounded down: 50,000 * 48,000 / 44,100 is 54,421.8 and gives 54,421. The
    // product, 2.4 billion, is too large for 32 bits, hence the cast.
    EXPECT_EQ(int64_t(sourceFrames) * c.to / c.from, length) << c.from << " -> " << c.to;
    // Blocks larger than the resampler's buffer refill across its turn.
    const std::vector<float> through = ReadConverted(out, length, 8192);
    EXPECT_EQ(length, out->GetPosition());
    // The small frames have filter windows that begin before the source does, and 4,097 and the
    // middle lie far inside. The last one leaves room for the 30 frames read after each seek.
    for (const int32_t frame : {0, 1, 5, 17, 31, 100, 4097, length / 2, length - 40}) {
      out->Seek(frame);
      EXPECT_EQ(frame, out->GetPosition()) << c.from << " -> " << c.to << " at " << frame;
      const std::vector<float> again = ReadConverted(out, 30);
      // After a seek the samples must match those of the straight read, which shows that the
      // filter's phase and history are set up again for the new frame.
      for (int i = 0; i < 30 * c.channels; ++i)
        ASSERT_FLOAT_EQ(through[size_t(frame) * c.channels + i], again[i])
            << c.from << " -> " << c.to << " seek " << frame << " sample " << i;
      EXPECT_EQ(frame + 30, out->GetPosition());
    }
    out->Seek(-5);  // a negative frame is the start
    EXPECT_EQ(0, out->GetPosition());
    EXPECT_FLOAT_EQ(through[0], ReadConverted(out, 1)[0]);
  }
}

// The table of an odd ratio takes megabytes (44.1 to 47.993 kHz: 47,993
// phases of 64 taps, 12 MB): every resampler of a ratio in lowest terms
// shares one, also those made on several threads at once, and it goes with
// the last of them.
TEST(Resample, ResamplersOfOneRatioShareOneTable) {
  // The count covers the whole process, so the checks below look at how far it moves from here and
  // not at its absolute value.
  const int before = GetSharedResampleTableCount();
  const std::vector<float> tone = Sine(44100, 2, 4000, 1000, 0.5);
  const uint64_t start = ktest::CommittedPrivateBytes();
  // Builds the resampler directly and not through the effect, so the result is known to be a
  // single LResampleStream and the cast in filterOf holds.
  auto resampler = [](const LSampleStreamRef& source, int32_t rate, bool approximate) {
    return LSampleStreamRef::FromPointer(new LResampleStream(source, rate, approximate));
  };
  auto filterOf = [](const LSampleStreamRef& s) -> const LResampleFilter& {
    return static_cast<LResampleStream*>(s.Get())->Filter();
  };
  LSampleStreamRef first = resampler(MakeStream(44100, 2, tone), 47993, false);
  const uint64_t afterFirst = ktest::CommittedPrivateBytes();
  LSampleStreamRef second = resampler(MakeStream(44100, 2, tone), 47993, false);
  const uint64_t afterSecond = ktest::CommittedPrivateBytes();
  ASSERT_EQ(filterOf(first).phases, 47993);
  // 47,993 * 64 * 4 bytes are 12,286,208, so the first resampler must commit at least that much.
  EXPECT_GE(afterFirst - start, uint64_t(47993) * 64 * sizeof(float));
  // The second may commit up to 2 MiB for its own buffers, far less than another table would take.
  EXPECT_LT(afterSecond - afterFirst, uint64_t(2) << 20) << "the second resampler built a table of its own";
  struct Case {
    const char* name;
    int32_t in, out;
    bool approximate;
    bool shared;  // with the first one's table
  };
  // 88,200 and 95,986 share a factor of 2 and reduce to 44,100 and 47,993, so they find the first
  // table. An approximate build gets another table even at equal rates.
  const Case cases[] = {
      {"the same rates", 44100, 47993, false, true},
      {"the same ratio at twice the rates", 88200, 95986, false, true},
      {"another ratio", 44100, 48000, false, false},
      {"the same rates, approximate", 44100, 47993, true, false},
  };
  // Keeps the resamplers alive until the counts are taken, since a table goes with its last user.
  std::vector<LSampleStreamRef> others;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    others.push_back(resampler(MakeStream(c.in, 2, tone), c.out, c.approximate));
    const LResampleFilter& filter = filterOf(others.back());
    EXPECT_EQ(filter.coefficients == filterOf(first).coefficients, c.shared);
    if (c.shared) {
      EXPECT_EQ(filter.pairs, filterOf(first).pairs);
    }
  }
  // A shared table reads as one of its own.
  const std::vector<float> alone = ReadConverted(first, 4000);
  EXPECT_EQ(ReadConverted(others[0], 4000), alone);
  // This stream runs at twice the rates, yet it gives the same samples: only the ratio decides
  // which source frames and taps are used.
  EXPECT_EQ(ReadConverted(others[1], 4000), alone);
  // Three tables are new: 44,100 to 47,993 exact, the same approximate, and 44,100 to 48,000.
  EXPECT_EQ(GetSharedResampleTableCount(), before + 3);

  // Eight threads building filters of one new ratio at once get one table.
  std::vector<LResampleFilter> filters(8);
  std::vector<std::thread> threads;
  // Each thread fills its own element, and the vector is not resized while they run, so the
  // captured references stay valid.
  for (LResampleFilter& f : filters) threads.emplace_back([&f] { BuildResampleFilter(22050, 47993, 63, false, &f); });
  for (std::thread& t : threads) t.join();
  for (const LResampleFilter& f : filters) EXPECT_EQ(f.coefficients, filters[0].coefficients);
  EXPECT_EQ(GetSharedResampleTableCount(), before + 4);
  filters.clear();
  others.clear();
  // Clearing the filters frees the 22,050 table, and clearing the others frees the 48,000 and the
  // approximate one. That leaves the table that the first two resamplers share.
  EXPECT_EQ(GetSharedResampleTableCount(), before + 1) << "the first two still hold theirs";
}

TEST(Resample, OpenEndedSourceHoldsBackTheFramesItCannotFinish) {
  const LSampleStreamRef source = MakeStream(22050, 1, std::vector<float>(1000, 0.25f), L_PEAK_16_BIT, true);
  LSampleStreamRef out;
  out = LResampleEffect(44100, false).CreateStream(source);
  // A closed source of 1,000 frames would give 2,000 at twice the rate. Here it is 1,933: the last
  // 67 need source frames that have not arrived yet.
  EXPECT_EQ(2 * 967 - 1, out->GetLength());
  EXPECT_TRUE(out->IsOpenEnded());
  // Reading it reads the source no further than its end.
  ReadConverted(out, 500);
  // The table stream counts on past its end, so any read beyond the 1,000 frames would show here.
  EXPECT_LE(source->GetPosition(), 1000);
  int32_t value = 0;
  EXPECT_FALSE(out->GetInfo(L_STREAM_INFO_BUFFERED, nullptr));
  EXPECT_FALSE(out->GetInfo(L_STREAM_INFO_BUFFERED, &value));
}

TEST(Resample, ConvertingReachesRateAndChannelsResamplingTheSmallerCount) {
  // Mono to 5.1 at another rate: resampled first, then mapped, so all six
  // channels carry the resampled mono channel.
  LSampleStreamRef stream = MakeStream(22050, 1, Sine(22050, 1, 20000, 1000, 0.5));
  ConvertSampleStream(44100, 6, stream);
  ASSERT_EQ(6, stream->Channels());
  ASSERT_EQ(44100, stream->Rate());
  // The outermost object must be a filter but not a resampler, which proves that the mapping comes
  // last.
  auto* map = dynamic_cast<LSampleFilter*>(stream.Get());
  ASSERT_NE(nullptr, map);
  EXPECT_EQ(nullptr, dynamic_cast<LResampleStream*>(stream.Get()));
  const std::vector<float> six = ReadConverted(stream, 2000);
  // Exact equality is right here, because the six channels are copies of one resampled value.
  for (int f = 0; f < 2000; ++f)
    for (int c = 1; c < 6; ++c) ASSERT_EQ(six[f * 6], six[f * 6 + c]);

  // Stereo to mono at another rate: mapped (summed) first, then resampled.
  stream = MakeStream(44100, 2, std::vector<float>(40000, 0.5f));
  ConvertSampleStream(22050, 1, stream);
  auto* resampler = dynamic_cast<LResampleStream*>(stream.Get());
  ASSERT_NE(nullptr, resampler);
  // A single channel ahead of the resampler shows that the sum was taken first, so the filter runs
  // once per frame and not twice.
  EXPECT_EQ(1, resampler->Source()->Channels());
  const std::vector<float> mono = ReadConverted(stream, 5000);
  EXPECT_NEAR(1.0f, mono[2500], 0.01f);  // 0.5 + 0.5, the filter's ripple aside

  stream = MakeStream(44100, 2, {1, 1});
  ConvertSampleStream(44100, 1, stream);
  // At equal rates only the map is at work, so 1 + 1 is exactly 2 with no ripple to allow for.
  EXPECT_EQ(2.0f, ReadConverted(stream, 1)[0]);
}

TEST(ConvertSink, ChannelSinksAverageDoubleAndSpreadAndRefuseOtherPairs) {
  struct Case {
    int in, out;
    std::vector<float> want;  // for the input frame 0.25, 0.75 (or 0.25 alone)
  };
  // Four channels repeat the stereo pair, while six keep the pair in front and fill the other four
  // with the left sample.
  const Case cases[] = {
      {1, 2, {0.25f, 0.25f}},
      {2, 1, {0.5f}},  // an average, not a sum
      {2, 4, {0.25f, 0.75f, 0.25f, 0.75f}},
      {2, 6, {0.25f, 0.75f, 0.25f, 0.25f, 0.25f, 0.25f}},
  };
  for (const Case& c : cases) {
    // The plain pointer is good for as long as the target reference below holds the sink.
    auto* capture = new CaptureSink(48000, c.out);
    const LSampleSinkRef target = LSampleSinkRef::FromPointer(capture);
    LSampleSinkRef sink = CreateChannelConvertSink(target, c.in);
    ASSERT_EQ(c.in, sink->Channels());
    EXPECT_EQ(48000, sink->Rate());
    std::vector<float> input;
    for (int f = 0; f < 10000; ++f) {  // more than one block
      input.push_back(0.25f);
      if (c.in == 2) input.push_back(0.75f);
    }
    sink->Write(input.data(), 10000);
    EXPECT_EQ(10000, sink->FramesWritten());
    ASSERT_EQ(size_t(10000) * c.out, capture->samples_.size());
    for (int ch = 0; ch < c.out; ++ch) {
      EXPECT_EQ(c.want[ch], capture->samples_[ch]) << c.in << " -> " << c.out;
      // Frame 9,999 is the last one, so a wrong offset in any later block shows here.
      EXPECT_EQ(c.want[ch], capture->samples_[9999 * c.out + ch]) << c.in << " -> " << c.out;
    }
    sink->Truncate(4000);
    EXPECT_EQ(4000, sink->FramesWritten());
    EXPECT_EQ(size_t(4000) * c.out, capture->samples_.size());
  }
  const LSampleSinkRef six = LSampleSinkRef::FromPointer(new CaptureSink(48000, 6));
  EXPECT_EQ(six.Get(), CreateChannelConvertSink(six, 6).Get());
  // A pair that cannot be converted gives a null sink with its own status, not a null reference,
  // so callers can still use it.
  const LSampleSinkRef refused = CreateChannelConvertSink(six, 1);
  EXPECT_EQ(L_STREAM_NULL, refused->Status());
  EXPECT_NE(nullptr, dynamic_cast<LNullSampleSink*>(refused.Get()));
}

TEST(ConvertSink, RecorderFormatDownmixesThenResamplesAndFlushesOnRelease) {
  auto* capture = new CaptureSink(22050, 1);
  const int frames = 44100;
  {
    LSampleSinkRef sink = LSampleSinkRef::FromPointer(capture);
    // Replaces the reference with a chain that takes 44,100 Hz stereo and ends in the 22,050 Hz
    // mono capture.
    AdaptSinkToFormat(44100, 2, sink);
    ASSERT_EQ(2, sink->Channels());
    ASSERT_EQ(44100, sink->Rate());
    // The channel sink is outermost, so the samples are averaged before they reach the resampler.
    EXPECT_NE(nullptr, dynamic_cast<LChannelConvertSink*>(sink.Get()));
    // Left and right in opposite phase cancel in the average, leaving the
    // offset they share.
    std::vector<float> input = Sine(44100, 1, frames, 500, 0.5);
    std::vector<float> stereo;
    for (float s : input) {
      stereo.push_back(s + 0.25f);
      stereo.push_back(-s + 0.25f);
    }
    // 44,100 is no multiple of 3,000, so the last write carries 2,100 frames.
    for (int done = 0; done < frames; done += 3000)
      sink->Write(stereo.data() + done * 2, std::min(3000, frames - done));
    // The chain gives up its hold on the capture at the end of this block. The extra reference
    // keeps it alive for the checks, and the Release at the end of the test balances it.
    capture->AddRef();
  }
  // Released: the filter's last frames have reached the target.
  EXPECT_EQ(frames / 2, capture->FramesWritten());
  EXPECT_LE(capture->largestWrite_, L_SAMPLE_BLOCK_FRAMES);
  // A hundred frames at each end are left out, because there the filter's window reaches into
  // silence.
  for (int i = 100; i < frames / 2 - 100; ++i) ASSERT_NEAR(0.25f, capture->samples_[i], 0.003f) << i;
  capture->Release();
}

TEST(ConvertSink, RateSinkKeepsLevelAndTruncatesBothSides) {
  struct Case {
    int32_t in, out;
  };
  for (const Case c : {Case{44100, 48000}, Case{48000, 44100}, Case{8000, 44100}, Case{192000, 8000}}) {
    auto* capture = new CaptureSink(c.out, 2);
    capture->AddRef();
    {
      LSampleSinkRef sink = CreateRateConvertSink(LSampleSinkRef::FromPointer(capture), c.in);
      ASSERT_NE(nullptr, dynamic_cast<LRateConvertSink*>(sink.Get()));
      const std::vector<float> dc(size_t(c.in) * 2, 0.5f);
      // The data is one second of stereo, and each write passes the first half of it. Two writes
      // make c.in frames.
      sink->Write(dc.data(), c.in / 2);
      sink->Write(dc.data(), c.in / 2);
      EXPECT_EQ(c.in, sink->FramesWritten());
      // Constant input comes out constant (the first and last frames meet
      // the filter's silent edges).
      const size_t mid = capture->samples_.size() / 2 & ~size_t(1);
      EXPECT_NEAR(0.5f, capture->samples_[mid], 0.01f) << c.in << " -> " << c.out;
      // Truncation is given in input frames and has to reach the target in its own rate: 11,025
      // frames at 44,100 leave 12,000 at 48,000.
      sink->Truncate(c.in / 4);
      EXPECT_EQ(c.in / 4, sink->FramesWritten());
      EXPECT_EQ(c.out / 4, capture->FramesWritten()) << c.in << " -> " << c.out;
      sink->Write(dc.data(), c.in / 4);
    }
    // A quarter second kept and a quarter second written after the cut make half a second once the
    // release has flushed the filter, with no frame lost or doubled at the join.
    EXPECT_EQ(c.out / 2, capture->FramesWritten()) << c.in << " -> " << c.out;
    capture->Release();
  }
  // A sink that continues a file starts its count where the file stands.
  auto* capture = new CaptureSink(48000, 1);
  const LSampleSinkRef target = LSampleSinkRef::FromPointer(capture);
  const std::vector<float> second(48000);
  capture->Write(second.data(), 48000);
  // The 48,000 frames already in the target are one second, which is 44,100 frames at the input
  // rate.
  EXPECT_EQ(44100, CreateRateConvertSink(target, 44100)->FramesWritten());
  EXPECT_EQ(target.Get(), CreateRateConvertSink(target, 48000).Get());
}

}  // namespace

namespace {

// Noise, so that a tap or a lane taken from the wrong place shows.
std::vector<float> ConvertNoise(size_t count) {
  std::vector<float> s(count);
  uint32_t x = 12345;
  for (float& v : s) {
    // The multiplication wraps modulo 2^32, which is well defined for unsigned values, and the
    // fixed seed gives the same noise on each run.
    x = x * 1664525u + 1013904223u;
    // The top 24 bits, shifted down to run from -2^23 to 2^23 - 1, become values from -1 up to
    // just below 1, and a float holds each of them exactly.
    v = float(int32_t(x >> 8) - (1 << 23)) / float(1 << 23);
  }
  return s;
}

// The level is global, so the stream is both created and read to its end between the two calls
// that set it.
std::vector<float> ResampleAt(int level, int32_t from, int32_t to, int channels, const std::vector<float>& input) {
  SetResampleVectorLevel(level);
  LSampleStreamRef out;
  out = LResampleEffect(to, false).CreateStream(MakeStream(from, channels, input, L_PEAK_FLOAT));
  std::vector<float> result = ReadConverted(out, out->GetLength(), 5000);
  SetResampleVectorLevel(-1);
  return result;
}

// The inner block releases the sink before the capture is copied and the level reset, so the
// frames flushed at the end are included and computed at the level under test.
std::vector<float> SinkAt(int level, int32_t from, int32_t to, int channels, const std::vector<float>& input) {
  SetResampleVectorLevel(level);
  auto* capture = new CaptureSink(to, channels);
  capture->AddRef();
  {
    const LSampleSinkRef sink = CreateRateConvertSink(LSampleSinkRef::FromPointer(capture), from);
    sink->Write(input.data(), static_cast<int>(input.size() / channels));
  }
  std::vector<float> result = capture->samples_;
  capture->Release();
  SetResampleVectorLevel(-1);
  return result;
}

}  // namespace

TEST(Resample, VectorPathsGiveThePlainLoopsBits) {
  // Taken before the helpers force a level, so it is the upper bound for the loops below.
  const int widest = GetResampleVectorLevel();
  struct Case {
    int32_t from, to;
  };
  for (const Case c : {Case{44100, 48000}, Case{48000, 44100}, Case{8000, 44100}, Case{44100, 22050}}) {
    for (int channels = 1; channels <= 2; ++channels) {
      // Longer than the buffer, so the window crosses refills.
      const std::vector<float> input = ConvertNoise(size_t(70001) * channels);
      const std::vector<float> plain = ResampleAt(L_RESAMPLE_PLAIN, c.from, c.to, channels, input);
      const std::vector<float> plainSink = SinkAt(L_RESAMPLE_PLAIN, c.from, c.to, channels, input);
      // Levels are consecutive numbers. Where the widest is below SSE2 the loop does not run and
      // there is nothing to compare.
      for (int level = L_RESAMPLE_SSE2; level <= widest; ++level) {
        const std::vector<float> vector = ResampleAt(level, c.from, c.to, channels, input);
        const std::vector<float> vectorSink = SinkAt(level, c.from, c.to, channels, input);
        ASSERT_EQ(plain.size(), vector.size());
        ASSERT_EQ(plainSink.size(), vectorSink.size());
        // There is no tolerance: float addition depends on its order, so a vector path has to add
        // the taps in a way that gives exactly what the plain loop gives.
        for (size_t i = 0; i < plain.size(); ++i)
          ASSERT_EQ(plain[i], vector[i]) << c.from << " -> " << c.to << ", " << channels << " channels, level " << level
                                         << ", sample " << i;
        for (size_t i = 0; i < plainSink.size(); ++i)
          ASSERT_EQ(plainSink[i], vectorSink[i]) << "sink " << c.from << " -> " << c.to << ", " << channels
                                                 << " channels, level " << level << ", sample " << i;
      }
    }
  }
}

namespace {

// A logarithmic sweep from 20 Hz to 0.45 of the rate at amplitude 0.5, the
// right channel a quarter turn behind the left.
std::vector<float> Sweep(int32_t rate, int channels, int frames) {
  std::vector<float> s(static_cast<size_t>(frames) * channels);
  // The frequency at frame f is 20 * e^(k f), which reaches the top at f = frames. At 44,100 Hz
  // and 80,001 frames the top is 19,845 Hz and k is about 0.0000862.
  const double top = 0.45 * rate, k = std::log(top / 20.0) / frames;
  for (int f = 0; f < frames; ++f) {
    // The phase of 20 Hz * e^(k f), integrated over the frames.
    const double turn = 2 * 3.14159265358979 * 20.0 / rate * (std::exp(k * f) - 1.0) / k;
    for (int c = 0; c < channels; ++c)
      s[static_cast<size_t>(f) * channels + c] = float(0.5 * std::sin(turn - c * 1.5707963));
  }
  return s;
}

// The polyphase sum of the header, in double and from scratch: output frame
// f takes its taps from row (f * M) mod L over the source frames from
// f * M / L - 31 on, silence outside the source.
std::vector<float> ReferenceResample(const std::vector<float>& in, int channels, const LResampleFilter& filter,
                                     int32_t frames) {
  const int64_t length = static_cast<int64_t>(in.size() / channels);
  std::vector<float> out(static_cast<size_t>(frames) * channels);
  // The counter has 64 bits for the products below: from 22,050 to 47,993 the last frame, near
  // 174,000, times a step of 22,050 is about 3.8 billion.
  for (int64_t f = 0; f < frames; ++f) {
    // For 48,000 to 44,100 frame 2 gives 2 * 160 = 320, and 320 / 147 is 2 with 26 left over. The
    // window then starts at source frame 2 - 31 = -29 and uses row 26.
    const int64_t first = f * filter.step / filter.phases - LResampleStream::kHalf;
    const float* row = filter.Row(static_cast<int32_t>(f * filter.step % filter.phases));
    for (int c = 0; c < channels; ++c) {
      // Products and sum stay in double and are rounded to float once at the end, so the reference
      // carries next to no rounding of its own.
      double sum = 0;
      for (int k = 0; k < filter.taps; ++k) {
        const int64_t s = first + k;
        if (s >= 0 && s < length) sum += double(row[k]) * in[static_cast<size_t>(s) * channels + c];
      }
      out[static_cast<size_t>(f * channels + c)] = float(sum);
    }
  }
  return out;
}

}  // namespace

// The stream's output on a sweep, at every vector level: bit for bit what
// the resampler gave before its stereo windows were read from two planes and
// AVX-512 joined the paths (the checksums were taken from that resampler),
// and within 2e-7 of full scale of the sum taken in double.
TEST(Resample, SweepGivesTheBitsItGaveBeforeAndTheDoubleSumsWithinRounding) {
  struct Case {
    int32_t from, to;
    int channels;
    // Covers the entire plain output, so a change to the coefficients, the sweep or the order of
    // summing calls for a new value here.
    uint64_t checksum;
  };
  const Case cases[] = {
      {44100, 48000, 2, 0x00435597a7e4a257ull}, {44100, 48000, 1, 0x76301d2612bbcc23ull},
      {48000, 44100, 2, 0xb63ad243013a825aull}, {22050, 47993, 2, 0xd844d0887a6520f9ull},  // 47,993 phases
      {32000, 44100, 1, 0x79c56048c20064d0ull},
  };
  const int widest = GetResampleVectorLevel();
  for (const Case& c : cases) {
    // Longer than the buffer, so that windows cross its refills.
    const std::vector<float> input = Sweep(c.from, c.channels, 80001);
    const std::vector<float> plain = ResampleAt(L_RESAMPLE_PLAIN, c.from, c.to, c.channels, input);
    EXPECT_EQ(c.checksum, ktest::SampleChecksum(plain))
        << c.from << " -> " << c.to << ", " << c.channels << " channels";
    for (int level = L_RESAMPLE_SSE2; level <= widest; ++level)
      EXPECT_EQ(ktest::SampleChecksum(plain), ktest::SampleChecksum(ResampleAt(level, c.from, c.to, c.channels, input)))
          << c.from << " -> " << c.to << ", " << c.channels << " channels, level " << level;
    LResampleFilter filter;
    // The tap count and the exact ratio must be those of the stream under test, or the reference
    // would be the sum of another filter.
    ASSERT_TRUE(BuildResampleFilter(c.from, c.to, LResampleStream::kTaps, false, &filter));
    const int32_t frames = static_cast<int32_t>(plain.size() / c.channels);
    const std::vector<float> reference = ReferenceResample(input, c.channels, filter, frames);
    float worst = 0;
    for (size_t i = 0; i < plain.size(); ++i) worst = std::max(worst, std::fabs(plain[i] - reference[i]));
    // The limit is absolute. Near the sweep's amplitude of 0.5 neighbouring floats lie about 3e-8
    // apart, so it allows between six and seven such steps.
    EXPECT_LT(worst, 2e-7f) << c.from << " -> " << c.to << ", " << c.channels << " channels";
  }
}
