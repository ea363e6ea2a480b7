#include "audio/LAudioPeaks.h"

#include "KRecordingCheck.h"
#include "LTestSampleStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Remembers how many frames each read asked for.
class LAudioPeaksTestStream : public LVectorSampleStream {
 public:
  using LVectorSampleStream::LVectorSampleStream;
  void Read(float* dst, int frames) override {
    reads.push_back(frames);
    LVectorSampleStream::Read(dst, frames);
  }
  std::vector<int> reads;
};

TEST(ExtractAudioPeaks, PointsCarryTheFractionAndKeepTheLoudestSamples) {
  struct Case {
    int channels;
    std::vector<float> samples;
    int64_t start, end;
    int count;
    std::vector<int> reads;
    std::vector<uint8_t> positive, negative;
  } cases[] = {
      // 10 frames over 4 points: 2.5 frames a point, the fraction carried.
      {1,
       {0.1f, 0.2f, -0.3f, 0.4f, 0.5f, 1.5f, -0.5f, 0.0f, 0.0f, -1.0f},
       0,
       10,
       4,
       {2, 3, 2, 3},
       {51, 127, 255, 0},
       {0, 76, 127, 255}},
      // Both channels count; silence gives 0 and 0.
      {2, {0.0f, 0.0f, 0.25f, -0.75f, 0.0f, 0.0f, 0.0f, 0.0f}, 0, 4, 2, {2, 2}, {63, 0}, {191, 0}},
      // The range starts where the stream is sought to.
      {1, {1.0f, 1.0f, 0.2f, -0.2f}, 2, 4, 1, {2}, {51}, {51}},
      // Long points are read in blocks of at most 8,192 frames.
      {1, {}, 0, 20000, 1, {8192, 8192, 3616}, {0}, {0}},
  };
  for (const Case& c : cases) {
    auto* stream = new LAudioPeaksTestStream(44100, c.channels, c.samples);
    LSampleStreamRef source = LSampleStreamRef::FromPointer(stream);
    std::vector<uint8_t> positive(c.count, 0xee), negative(c.count, 0xee);
    int result = -1;
    ktest::RecordingCheck check;
    ExtractAudioPeaks(c.end, source, &result, &check, positive.data(), negative.data(), c.count, c.start);
    EXPECT_EQ(result, L_PEAKS_DONE);
    EXPECT_EQ(stream->reads, c.reads) << c.end << " frames";
    EXPECT_EQ(positive, c.positive) << c.end << " frames";
    EXPECT_EQ(negative, c.negative) << c.end << " frames";
  }
}

TEST(ExtractAudioPeaks, TheLoudestSampleCountsWhereverItLiesAndNaNIsPassedOver) {
  // Points of 1 to 40 samples, the loudest at every place of the point
  // (the packed scan takes 16 at a time, the rest one by one), with NaNs
  // before and after it.
  for (int length = 1; length <= 40; length++) {
    for (int at = 0; at < length; at++) {
      std::vector<float> samples(size_t(length), 0.1f);
      for (int i = 0; i < length; i += 3) samples[size_t(i)] = -0.2f;
      samples[size_t(at)] = 0.9f;
      if (at + 1 < length) samples[size_t(at + 1)] = std::nanf("");
      if (at > 0) samples[size_t(at - 1)] = -0.7f;
      samples[0] = length > 1 && at != 0 ? std::nanf("") : samples[0];
      auto* stream = new LAudioPeaksTestStream(44100, 1, samples);
      LSampleStreamRef source = LSampleStreamRef::FromPointer(stream);
      uint8_t positive = 0, negative = 0;
      int result = -1;
      ExtractAudioPeaks(length, source, &result, nullptr, &positive, &negative, 1, 0);
      // What the plain loop keeps.
      float hi = 0, lo = 0;
      for (float v : samples) hi = std::max(hi, v), lo = std::min(lo, v);
      EXPECT_EQ(positive, uint8_t(hi * 255.0f)) << length << " samples, loudest at " << at;
      EXPECT_EQ(negative, uint8_t(-lo * 255.0f)) << length << " samples, loudest at " << at;
      EXPECT_EQ(positive, 229) << length << " samples, loudest at " << at;
    }
  }
}

TEST(ExtractAudioPeaks, EmptySourceNoPointsAndCancel) {
  uint8_t positive[4], negative[4];
  int result = -1;
  // No stream at all: silence for every point.
  LSampleStreamRef empty;
  empty.Release();
  std::fill(positive, positive + 4, 0xee);
  std::fill(negative, negative + 4, 0xee);
  ExtractAudioPeaks(100, empty, &result, nullptr, positive, negative, 4, 0);
  EXPECT_EQ(result, L_PEAKS_DONE);
  for (int i = 0; i < 4; i++) EXPECT_EQ(positive[i] | negative[i], 0) << i;

  // No points: nothing is written.
  auto* stream = new LAudioPeaksTestStream(44100, 1, std::vector<float>(10, 0.5f));
  LSampleStreamRef source = LSampleStreamRef::FromPointer(stream);
  std::fill(positive, positive + 4, 0xee);
  result = -1;
  ExtractAudioPeaks(10, source, &result, nullptr, positive, negative, 0, 0);
  EXPECT_EQ(result, L_PEAKS_DONE);
  EXPECT_EQ(positive[0], 0xee);

  // A cancel before the first point writes nothing and reads nothing.
  ktest::RecordingCheck cancelled;
  cancelled.cancelled = true;
  ExtractAudioPeaks(10, source, &result, &cancelled, positive, negative, 4, 0);
  EXPECT_EQ(result, L_PEAKS_CANCELLED);
  EXPECT_EQ(positive[0], 0xee);
  EXPECT_TRUE(stream->reads.empty());
}

}  // namespace
