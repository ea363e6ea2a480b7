#include "audio/LCompoundStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "LTestSampleStreams.h"

namespace {

std::vector<float> CountingFrom(int frames, float first) {
  std::vector<float> out(size_t(frames), 0.0f);
  for (int i = 0; i < frames; ++i) out[size_t(i)] = first + i * 1e-5f;
  return out;
}

// A stream of one second, a gap of 500 ms, a bad stream with a gap of 100 ms
// and a shorter stream, all at the sequence's own format.
std::vector<LSampleSegment> Segments() {
  std::vector<LSampleSegment> segments(4);
  segments[0].stream = MakeVectorStream(L_SEQUENCE_RATE, 1, CountingFrom(11025, 0.1f), L_PEAK_16_BIT);
  segments[1].gapMs = 500;
  segments[2].stream = LSampleStreamRef::Error(L_STREAM_CANNOT_OPEN);
  segments[2].gapMs = 100;
  segments[3].stream = MakeVectorStream(L_SEQUENCE_RATE, 1, CountingFrom(300, 0.5f), L_PEAK_16_BIT);
  return segments;
}

TEST(SampleStreamSequence, PlaysItsSegmentsAndGapsInTurn) {
  const LSampleStreamRef s = MakeSampleStreamSequence(Segments());
  ASSERT_FALSE(s.IsBad());
  EXPECT_EQ(L_SEQUENCE_RATE, s->Rate());
  EXPECT_EQ(1, s->Channels());
  const int32_t total = 11025 + 5512 + 1102 + 300;
  EXPECT_EQ(total, s->GetLength());
  // Odd pieces cross every boundary inside one read.
  const std::vector<float> all = ReadAll(s.Get(), 777, total + 50);
  const std::vector<float> first = CountingFrom(11025, 0.1f), last = CountingFrom(300, 0.5f);
  for (int i = 0; i < 11025; ++i) ASSERT_EQ(first[size_t(i)], all[size_t(i)]) << i;
  for (int i = 11025; i < 11025 + 5512 + 1102; ++i) ASSERT_EQ(0.0f, all[size_t(i)]) << i;
  for (int i = 0; i < 300; ++i) ASSERT_EQ(last[size_t(i)], all[size_t(11025 + 5512 + 1102 + i)]) << i;
  for (int i = total; i < total + 50; ++i) ASSERT_EQ(0.0f, all[size_t(i)]) << i;
  // Silence past the end does not move the position on.
  EXPECT_EQ(total, s->GetPosition());
  EXPECT_EQ(total, s->GetLength());
}

TEST(SampleStreamSequence, SeeksIntoAnySegmentAndBeforeTheStart) {
  const LSampleStreamRef s = MakeSampleStreamSequence(Segments());
  const int32_t total = s->GetLength();
  const std::vector<float> straight = ReadAll(s.Get(), 4096, total);
  for (int32_t target : {0, 5000, 11024, 11025, 12000, 16537, 17639, total - 1}) {
    SCOPED_TRACE(target);
    s->Seek(target);
    EXPECT_EQ(target, s->GetPosition());
    EXPECT_EQ(total, s->GetLength());
    float got[64];
    s->Read(got, 64);
    for (int i = 0; i < 64; ++i) {
      const size_t at = size_t(target) + size_t(i);
      ASSERT_EQ(at < straight.size() ? straight[at] : 0.0f, got[i]) << i;
    }
  }
  // Before the start: silence up to frame 0, then the first segment.
  s->Seek(-10);
  float got[20];
  s->Read(got, 20);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(0.0f, got[i]);
  for (int i = 10; i < 20; ++i) EXPECT_EQ(straight[size_t(i - 10)], got[i]);
  // Past the total: silence, and the position stays where it was put.
  s->Seek(total + 100);
  s->Read(got, 20);
  for (float v : got) EXPECT_EQ(0.0f, v);
  EXPECT_EQ(total + 100, s->GetPosition());
}

// Streams of other formats are converted to 11,025 Hz mono; the length is
// counted in the sequence's frames and the peak never falls below 16-bit
// full scale.
TEST(SampleStreamSequence, ConvertsOtherFormatsAndCountsInItsOwnFrames) {
  std::vector<LSampleSegment> segments(2);
  segments[0].stream = MakeVectorStream(44100, 2, MakeSine(44100, 2, 44100, 440, 0.25), 0.5f);
  segments[1].stream = MakeVectorStream(22050, 1, MakeSine(22050, 1, 11025, 440, 0.25), 0.25f);
  const LSampleStreamRef s = MakeSampleStreamSequence(segments);
  EXPECT_GE(s->Peak(), L_PEAK_16_BIT);
  EXPECT_NEAR(11025 + 5512, s->GetLength(), 2);
  const std::vector<float> all = ReadAll(s.Get(), 1000, s->GetLength());
  float peak = 0;
  for (size_t i = 100; i + 100 < all.size(); ++i) peak = std::max(peak, std::abs(all[i]));
  // The stereo sine sums to twice its level in mono.
  EXPECT_NEAR(0.5f, peak, 0.02f);
}

TEST(StereoJoinStream, TakesLeftFromTheFirstAndRightFromTheSecond) {
  const LSampleStreamRef left = MakeVectorStream(22050, 1, CountingFrom(2000, 0.1f), L_PEAK_16_BIT);
  const LSampleStreamRef right = MakeVectorStream(22050, 2, std::vector<float>(4000, 0.25f));
  LStereoJoinStream join(left, right);
  ASSERT_EQ(L_STREAM_GOOD, join.Status());
  EXPECT_EQ(22050, join.Rate());
  EXPECT_EQ(2, join.Channels());
  EXPECT_EQ(L_PEAK_16_BIT, join.Peak());
  EXPECT_EQ(2000, join.GetLength());
  std::vector<float> got(4000);
  join.Read(got.data(), 2000);
  const std::vector<float> want = CountingFrom(2000, 0.1f);
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(want[size_t(i)], got[size_t(2 * i)]) << i;
    ASSERT_EQ(0.5f, got[size_t(2 * i + 1)]) << i;  // the stereo input summed to mono
  }
  join.Seek(100);
  EXPECT_EQ(100, join.GetPosition());
  float pair[2];
  join.Read(pair, 1);
  EXPECT_EQ(want[100], pair[0]);
  EXPECT_EQ(0.5f, pair[1]);
}

TEST(StereoJoinStream, ResamplesTheRightToTheLeftsRateAndFailsOnlyWhenBothAreBad) {
  const LSampleStreamRef left = MakeVectorStream(44100, 1, MakeSine(44100, 1, 44100, 440, 0.5));
  const LSampleStreamRef right = MakeVectorStream(22050, 1, MakeSine(22050, 1, 22050, 440, 0.5));
  LStereoJoinStream join(left, right);
  std::vector<float> got(size_t(2) * 4096);
  join.Seek(1000);
  join.Read(got.data(), 4096);
  for (int i = 0; i < 4096; ++i) ASSERT_NEAR(got[size_t(2 * i)], got[size_t(2 * i + 1)], 0.01f) << i;

  const LSampleStreamRef bad = LSampleStreamRef::Error(L_STREAM_CANNOT_OPEN);
  EXPECT_EQ(L_STREAM_UPSTREAM_BAD, LStereoJoinStream(bad, bad).Status());
  LStereoJoinStream half(bad, right);
  EXPECT_EQ(L_STREAM_GOOD, half.Status());
  LStereoJoinStream empty{LSampleStreamRef(), right};
  EXPECT_EQ(44100, empty.Rate());
  EXPECT_EQ(L_PEAK_FLOAT, empty.Peak());
}

}  // namespace
