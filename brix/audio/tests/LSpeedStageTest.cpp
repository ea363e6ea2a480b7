#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "LTestSampleStreams.h"
#include "audio/LPitchShifterEffect.h"
#include "audio/LReverseStream.h"

namespace {

// Sample (frame f, channel c) is f + 1 + c / 4: every frame tells where it
// came from.
std::vector<float> CountingFrames(int frames, int channels) {
  std::vector<float> s(size_t(frames) * channels);
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) s[size_t(f) * channels + c] = float(f + 1) + float(c) / 4;
  return s;
}

int ZeroCrossings(const std::vector<float>& s, size_t from, size_t to) {
  int n = 0;
  for (size_t i = from + 1; i < to; ++i) n += (s[i - 1] < 0) != (s[i] < 0);
  return n;
}

}  // namespace

// A negative speed plays the segment from its last frame to its first, then
// silence, whatever the size of the reads.
TEST(SpeedStage, BackwardsFromTheLastFrame) {
  const int frames = 20000;
  for (int channels : {1, 2}) {
    for (int piece : {1, 3000, 8192, 20000, 25000}) {
      LSampleStreamRef s = MakeVectorStream(44100, channels, CountingFrames(frames, channels));
      ApplySpeedStage(-1.0, true, s);
      EXPECT_EQ(frames, s->GetLength());
      EXPECT_EQ(0, s->GetPosition());
      EXPECT_EQ(44100, s->Rate());
      const std::vector<float> out = ReadAll(s.Get(), piece, frames + 5000);
      size_t wrong = 0;
      for (int j = 0; j < frames; ++j)
        for (int c = 0; c < channels; ++c) wrong += out[size_t(j) * channels + c] != float(frames - j) + float(c) / 4;
      EXPECT_EQ(0u, wrong) << channels << " channels, pieces of " << piece;
      for (size_t i = size_t(frames) * channels; i < out.size(); ++i)
        ASSERT_EQ(0.0f, out[i]) << "past the start, pieces of " << piece;
      EXPECT_EQ(frames + 5000, s->GetPosition());
    }
  }
}

TEST(ReverseStream, PositionsCountFromTheEnd) {
  const int frames = 1000;
  LSampleStreamRef source = MakeVectorStream(8000, 1, CountingFrames(frames, 1));
  source->Seek(frames);
  LSampleStreamRef r = LSampleStreamRef::FromPointer(new LReverseStream(source));
  struct Step {
    int32_t seek;
    int read;
    float first;  // the first sample read
    int32_t position;
  };
  const Step steps[] = {
      {0, 10, 1000, 10},  {250, 5, 750, 255}, {999, 3, 1, 1002},  // past the start: silence, and the position moves on
      {1000, 4, 0, 1004}, {1500, 2, 0, 1502}, {-20, 1, 0, -19},   // before the end of the source: silence too
  };
  for (const Step& s : steps) {
    r->Seek(s.seek);
    std::vector<float> out(size_t(s.read), -1.0f);
    r->Read(out.data(), s.read);
    EXPECT_EQ(s.first, out[0]) << "seek " << s.seek;
    EXPECT_EQ(s.position, r->GetPosition()) << "seek " << s.seek;
  }
  EXPECT_EQ(L_STREAM_UPSTREAM_BAD,
            LSampleStreamRef::FromPointer(new LReverseStream(LSampleStreamRef::Error(L_STREAM_CANNOT_OPEN)))->Status());
}

// Speed changes the duration exactly and the pitch by the same factor; the
// stream keeps the source's rate.
TEST(SpeedStage, DurationsAndPitch) {
  const int32_t rate = 44100;
  struct Case {
    double speed;
    int32_t sourceFrames, frames;
    double hz;  // a 441 Hz tone comes out at
  };
  const Case cases[] = {
      {2.0, 10 * rate, 5 * rate, 882},  // 10 s last 5 s
      {0.5, 2 * rate, 4 * rate, 220.5}, {-2.0, 4 * rate, 2 * rate, 882}, {1.0, rate, rate, 441},
      {0.05, rate / 10, 44099, 44.1},  // below 0.1 counts as 0.1: 44,100 / 0.1f is 440,999 Hz
      {0.0, rate / 10, 44099, 44.1},
  };
  for (const Case& c : cases) {
    LSampleStreamRef s = MakeVectorStream(rate, 1, MakeSine(rate, 1, c.sourceFrames, 441, 0.5), L_PEAK_16_BIT);
    ApplySpeedStage(c.speed, true, s);
    EXPECT_EQ(rate, s->Rate()) << c.speed;
    EXPECT_EQ(L_PEAK_16_BIT, s->Peak()) << c.speed;
    EXPECT_EQ(c.frames, s->GetLength()) << c.speed;
    const std::vector<float> out = ReadAll(s.Get(), 8192, c.frames);
    EXPECT_EQ(c.frames, s->GetPosition()) << c.speed;
    // Zero crossings over the middle half, two per period.
    const size_t from = size_t(c.frames / 4), to = size_t(3 * c.frames / 4);
    const double hz = ZeroCrossings(out, from, to) / 2.0 / (double(to - from) / rate);
    EXPECT_NEAR(c.hz, hz, c.hz * 0.01) << c.speed;
  }
}

TEST(SpeedStage, WithoutTheFlagOnlyANegativeSpeedSeeksToTheEnd) {
  LSampleStreamRef source = MakeVectorStream(8000, 1, CountingFrames(500, 1));
  LSampleStreamRef s = source;
  ApplySpeedStage(-1.0, false, s);
  EXPECT_EQ(source.Get(), s.Get());
  EXPECT_EQ(500, source->GetPosition());
  source->Seek(7);
  ApplySpeedStage(3.0, false, s);
  EXPECT_EQ(source.Get(), s.Get());
  EXPECT_EQ(7, source->GetPosition());
}

TEST(PitchShifter, RatioBelowTheMinimumAndBadSources) {
  const int32_t rate = 8000;
  const auto lengthAt = [&](double ratio, bool exact) {
    return LPitchShifterEffect(ratio, exact).CreateStream(MakeVectorStream(rate, 2, CountingFrames(800, 2)))->GetLength();
  };
  const int32_t floor = lengthAt(L_PITCH_MIN_RATIO, true);
  EXPECT_NEAR(8000, floor, 1);
  for (double ratio : {0.0, 0.05, -3.0, double(NAN)}) EXPECT_EQ(floor, lengthAt(ratio, true)) << ratio;
  EXPECT_EQ(400, lengthAt(2.0, true));
  EXPECT_EQ(400, lengthAt(2.0, false));
  EXPECT_EQ(L_STREAM_UPSTREAM_BAD,
            LPitchShifterEffect(2.0, true).CreateStream(LSampleStreamRef::Error(L_STREAM_CANNOT_OPEN))->Status());
}
