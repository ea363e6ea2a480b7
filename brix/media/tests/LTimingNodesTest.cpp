#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include "KCancelAfter.h"
#include "KNumberedFrames.h"
#include "media/LTimingNodes.h"

using ktest::DecoderTime;
using ktest::Numbered;
using ktest::PullAll;
using ktest::Pulled;
using PulledFrames = std::vector<Pulled>;

namespace {

constexpr double kNtsc = 30000.0 / 1001;

// The upstream frame shown at time t: the last one whose time is at most t.
int32_t ShownAt(int32_t t, double rate) {
  int32_t i = 0;
  while (DecoderTime(i + 1, rate) <= t) ++i;
  return i;
}

// Every table runs twice: with frames in the source's own stores and with
// lent pixels that the next pull overwrites, which shows a node that keeps
// a frame without copying it.
class Lending : public ::testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Stores, Lending, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Lent" : "Owned"; });

TEST(FramesToMs, Table) {
  struct Case {
    int64_t frames;
    double rate;
    int32_t ms;
  };
  const Case cases[] = {
      {0, 30, 0},
      {1, 30, 33},
      {2, 30, 67},
      {1, 25, 40},
      {1, 29.97, 33},
      {2, 29.97, 67},
      {3, 29.97, 100},
      {4, 29.97, 133},
      {30, kNtsc, 1001},
      {30000, kNtsc, 1001000},
      {30000, 29.97, 1001001},
      {5, 0, 0},
      {5, 1e-17, 0},
      {5, -30, 0},
      {5, std::nan(""), 0},
      {5, INFINITY, 0},
      {int64_t(1) << 40, 30, INT32_MAX},
      {1, 1e-7, INT32_MAX},
  };
  for (const Case& c : cases) EXPECT_EQ(FramesToMs(c.frames, c.rate), c.ms) << c.frames << " at " << c.rate;
}

TEST(TimecodeIsLater, Table) {
  struct Case {
    ANTimecode a, b;
    bool later;
  };
  const Case cases[] = {
      {{0, 0, 1, 0}, {0, 0, 0, 29}, true},    // a second beats any frame count
      {{0, 0, 0, 29}, {0, 0, 1, 0}, false},   // and the other way round
      {{0, 0, 5, 3}, {0, 0, 5, 3}, false},    // equal: neither is later
      {{1, 0, 0, 0}, {0, 59, 59, 29}, true},  // hours first
      {{0, 2, 0, 0}, {0, 1, 59, 0}, true},    // then minutes
      {{0, 0, 0, 1}, {0, 0, 0, -1}, true},    // signed comparison
      {{-1, 0, 0, 0}, {0, 0, 0, 0}, false},   // signed hours
  };
  for (const Case& c : cases) EXPECT_EQ(TimecodeIsLater(c.a, c.b), c.later);
}

int32_t NextTime(LFrameSource* source, bool* answered = nullptr) {
  LFrameTimeQuery query;
  const bool ok = source->Query(L_QUERY_NEXT_FRAME_TIME, &query);
  if (answered) *answered = ok;
  return ok ? query.time : -1;
}

TEST_P(Lending, LookAheadTellsTheNextTimeAndEndsWithTheLength) {
  Numbered n(30, 4);
  n.source->LendFrames(GetParam());
  LFrameSourceRef ahead = EnsureLookAheadSource(n.ref);
  ASSERT_NE(ahead.Get(), n.ref.Get());
  int32_t word = 0;
  EXPECT_TRUE(ahead->Query(L_QUERY_LOOKS_AHEAD, &word));
  EXPECT_FALSE(ahead->Query(L_QUERY_NEXT_FRAME_TIME, nullptr));
  // Query before every pull: the answer is the time of the frame that comes.
  PulledFrames run;
  std::vector<int32_t> told;
  LVideoFrame frame;
  for (;;) {
    told.push_back(NextTime(ahead.Get()));
    if (!ahead->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) break;
    run.push_back({ktest::StampIndex(frame), frame.time});
  }
  EXPECT_EQ(run, (PulledFrames{{0, 0}, {1, 33}, {2, 67}, {3, 100}}));
  EXPECT_EQ(told, (std::vector<int32_t>{0, 33, 67, 100, 133}));  // the last answer is the length
  EXPECT_EQ(n.source->Pulls(), 6);                               // one ahead, never twice the same
  // A seek drops the held frame.
  EXPECT_EQ(NextTime(ahead.Get()), 133);
  EXPECT_TRUE(ahead->Seek(40));
  EXPECT_EQ(NextTime(ahead.Get()), 33);
  EXPECT_EQ(PullAll(ahead.Get(), 9), (PulledFrames{{1, 33}, {2, 67}, {3, 100}}));
}

TEST(LLookAheadSource, NeverStacksAndReportsAFailedUpstream) {
  Numbered n(30, 4);
  LFrameSourceRef ahead = EnsureLookAheadSource(n.ref);
  EXPECT_EQ(EnsureLookAheadSource(ahead).Get(), ahead.Get());
  // A node above it that passes other queries on counts as looking ahead.
  LFrameSourceRef max = CreateMaxFrameRateSource(ahead, 10);
  EXPECT_EQ(EnsureLookAheadSource(max).Get(), max.Get());
  LFrameSourceRef speed = CreateSpeedSource(ahead, 2);
  EXPECT_EQ(EnsureLookAheadSource(speed).Get(), speed.Get());

  LFrameSourceRef failed = EnsureLookAheadSource(LFrameSourceRef(new LNullFrameSource(L_SOURCE_NO_OPENER)));
  LFrameTimeQuery query;
  EXPECT_FALSE(failed->Query(L_QUERY_NEXT_FRAME_TIME, &query));
}

TEST_P(Lending, MaxFrameRateTable) {
  struct Case {
    double sourceRate;
    int32_t count;
    double limit;
    int32_t seek;  // -1: none
    PulledFrames expected;
  };
  const Case cases[] = {
      // Every third frame at 10 over 30, times on the period.
      {30, 10, 10, -1, {{0, 0}, {3, 100}, {6, 200}, {9, 300}}},
      // The first frame after a seek passes unchanged.
      {30, 30, 10, 500, {{15, 500}, {18, 600}, {21, 700}, {24, 800}, {27, 900}, {29, 1000}}},
      {30, 30, 10, 510, {{15, 500}, {18, 610}, {21, 710}, {24, 810}, {27, 910}, {29, 1010}}},
      // Faster than the source: nothing dropped, nothing moved.
      {30, 4, 60, -1, {{0, 0}, {1, 33}, {2, 67}, {3, 100}}},
      // 25 over 30: an early frame moves to one period after the last; every sixth goes.
      {30, 9, 25, -1, {{0, 0}, {1, 40}, {2, 80}, {3, 120}, {4, 160}, {6, 200}, {7, 240}, {8, 280}}},
      // Rates above 1,000,000 count as 1,000,000 (period 0: all pass).
      {30, 3, 5e6, -1, {{0, 0}, {1, 33}, {2, 67}}},
  };
  for (const Case& c : cases) {
    Numbered n(c.sourceRate, c.count);
    n.source->LendFrames(GetParam());
    LFrameSourceRef node = CreateMaxFrameRateSource(n.ref, c.limit);
    ASSERT_TRUE(node.IsGood());
    if (c.seek >= 0) {
      EXPECT_TRUE(node->Seek(c.seek));
    }
    EXPECT_EQ(PullAll(node.Get(), 100), c.expected) << c.limit << " over " << c.sourceRate << " seek " << c.seek;
  }
}

TEST(LMaxFrameRateSource, QueryAndCancel) {
  Numbered n(30, 30);
  LFrameSourceRef node = CreateMaxFrameRateSource(n.ref, 10);
  EXPECT_EQ(static_cast<LMaxFrameRateSource*>(node.Get())->Period(), 100);
  EXPECT_EQ(node->GetFormat().frameRate, 10);
  EXPECT_EQ(NextTime(node.Get()), 100);  // max(0, 0 + 100)
  EXPECT_EQ(PullAll(node.Get(), 2), (PulledFrames{{0, 0}, {3, 100}}));
  EXPECT_EQ(NextTime(node.Get()), 200);
  ktest::CancelAfter cancel(0);
  LVideoFrame frame;
  EXPECT_FALSE(node->GetFrame(&cancel, &frame, L_NO_WAIT_LIMIT));
  ktest::CancelAfter later(2);  // cancelled between dropped frames
  EXPECT_FALSE(node->GetFrame(&later, &frame, L_NO_WAIT_LIMIT));
}

TEST_P(Lending, MinFrameRateTable) {
  struct Case {
    std::vector<int32_t> times;
    int32_t length;
    int32_t rangeEnd;
    double rate;
    int32_t seek;
    PulledFrames expected;
  };
  const Case cases[] = {
      // A still image: its one frame again every period up to the range end.
      {{0}, L_LENGTH_UNKNOWN, 500, 10, -1, {{0, 0}, {0, 100}, {0, 200}, {0, 300}, {0, 400}, {0, 500}}},
      // A gap is filled with repeats; no gap exceeds the period.
      {{0, 350, 380}, 400, 1000, 10, -1, {{0, 0}, {0, 100}, {0, 200}, {0, 300}, {1, 350}, {2, 380}}},
      // Frames closer than the period pass as they are.
      {{0, 33, 67, 100}, 133, 1000, 10, -1, {{0, 0}, {1, 33}, {2, 67}, {3, 100}}},
      // Outside the range (from the range end on) nothing is repeated and
      // times never go back.
      {{0, 350}, 400, 0, 10, -1, {{0, 0}, {1, 350}}},
      {{0, 350}, 400, 200, 10, -1, {{0, 0}, {0, 100}, {0, 200}, {1, 350}}},
      // A late first frame is pulled in to one period after the current time.
      {{250, 300}, 400, 1000, 10, -1, {{0, 100}, {0, 200}, {1, 300}}},
      // After a seek the first frame keeps its own time; repeats go on from it.
      {{0, 100, 450}, 500, 1000, 10, 150, {{1, 100}, {1, 200}, {1, 300}, {1, 400}, {2, 450}}},
  };
  for (const Case& c : cases) {
    Numbered n = Numbered::At(c.times, c.length);
    n.source->LendFrames(GetParam());
    LFrameSourceRef node = CreateMinFrameRateSource(n.ref, c.rangeEnd, c.rate);
    ASSERT_TRUE(node.IsGood());
    if (c.seek >= 0) {
      EXPECT_TRUE(node->Seek(c.seek));
    }
    EXPECT_EQ(PullAll(node.Get(), 100), c.expected) << "range end " << c.rangeEnd << " seek " << c.seek;
  }
}

TEST_P(Lending, ConstantFrameRateFollowsTheGrid) {
  struct Case {
    double sourceRate;
    int32_t count;
    double rate;
  };
  const Case cases[] = {
      {30, 30, 25},     // drops every sixth frame
      {30, 12, 60},     // every frame twice
      {30, 40, 29.97},  // the grid of 29.97
      {kNtsc, 40, kNtsc}, {kNtsc, 40, 30}, {25, 20, 24}, {24, 20, 25}, {30, 10, 7},
  };
  for (const Case& c : cases) {
    Numbered n(c.sourceRate, c.count);
    n.source->LendFrames(GetParam());
    LFrameSourceRef node = CreateConstantFrameRateSource(n.ref, c.rate);
    ASSERT_TRUE(node.IsGood());
    EXPECT_EQ(node->GetFormat().frameRate, c.rate);
    // Frame k comes at grid time g(k) for every g(k) before the end, and it
    // is the upstream frame shown then: times rounded to ms let a frame
    // that starts or ends 1 ms off count.
    const int32_t length = DecoderTime(c.count, c.sourceRate);
    const PulledFrames got = PullAll(node.Get(), 1000);
    int32_t expectedCount = 0;
    while (DecoderTime(expectedCount, c.rate) < length) ++expectedCount;
    EXPECT_EQ(int32_t(got.size()), expectedCount) << c.rate << " over " << c.sourceRate;
    for (size_t k = 0; k < got.size(); ++k) {
      const int32_t t = DecoderTime(int64_t(k), c.rate);
      EXPECT_EQ(got[k].time, t) << c.rate << " over " << c.sourceRate << " frame " << k;
      EXPECT_GE(got[k].index, ShownAt(t - 1, c.sourceRate)) << c.rate << " over " << c.sourceRate << " frame " << k;
      EXPECT_LE(got[k].index, ShownAt(t + 1, c.sourceRate)) << c.rate << " over " << c.sourceRate << " frame " << k;
      if (k > 0) {
        EXPECT_GE(got[k].index, got[k - 1].index);
      }
    }
  }
}

TEST(LConstantFrameRateSource, LiteralGrids) {
  Numbered a(30, 12);
  EXPECT_EQ(PullAll(CreateConstantFrameRateSource(a.ref, 25).Get(), 8),
            (PulledFrames{{0, 0}, {1, 40}, {2, 80}, {3, 120}, {4, 160}, {6, 200}, {7, 240}, {8, 280}}));
  Numbered b(30, 3);
  EXPECT_EQ(PullAll(CreateConstantFrameRateSource(b.ref, 60).Get(), 99),
            (PulledFrames{{0, 0}, {0, 17}, {1, 33}, {1, 50}, {2, 67}, {2, 83}}));
  Numbered c(kNtsc, 6);
  EXPECT_EQ(PullAll(CreateConstantFrameRateSource(c.ref, 29.97).Get(), 5),
            (PulledFrames{{0, 0}, {1, 33}, {2, 67}, {3, 100}, {4, 133}}));
  // An irregular stream: the frame shown at each grid time.
  Numbered d = Numbered::At({0, 10, 20, 200, 210}, 300);
  EXPECT_EQ(PullAll(CreateConstantFrameRateSource(d.ref, 10).Get(), 99), (PulledFrames{{0, 0}, {2, 100}, {3, 200}}));
}

// Seeking to a grid time lands on that grid frame (not the one before), and
// the grid is FramesToMs of the rate as given, far out too.
TEST(LConstantFrameRateSource, SeeksLandOnTheGrid) {
  for (double rate : {29.97, kNtsc, 25.0, 23.976}) {
    Numbered n = Numbered::At({0}, 2000000000);
    ASSERT_EQ(n.source->GetLength(), 2000000000);
    LFrameSourceRef node = CreateConstantFrameRateSource(n.ref, rate);
    for (int64_t k : {0, 1, 2, 3, 4, 29, 30, 31, 999, 1000, 1001, 29999, 30000, 30001, 1234567}) {
      const int32_t grid = DecoderTime(k, rate);
      ASSERT_TRUE(node->Seek(grid));
      EXPECT_EQ(NextTime(node.Get()), grid) << rate << " k " << k;
      EXPECT_EQ(n.source->LastSeek(), grid);
      EXPECT_EQ(static_cast<LConstantFrameRateSource*>(node.Get())->NextFrameNumber(), uint32_t(k));
      if (k > 0) {
        ASSERT_TRUE(node->Seek(grid - 1));
        EXPECT_EQ(NextTime(node.Get()), DecoderTime(k - 1, rate)) << rate << " k " << k;
      }
    }
  }
  EXPECT_EQ(DecoderTime(30000, kNtsc), 1001000);
  EXPECT_EQ(DecoderTime(30000, 29.97), 1001001);
}

TEST(LConstantFrameRateSource, SeekEdges) {
  Numbered n(30, 10);  // length 333
  LFrameSourceRef node = CreateConstantFrameRateSource(n.ref, 25);
  auto* cfr = static_cast<LConstantFrameRateSource*>(node.Get());
  ASSERT_TRUE(node->Seek(-50));
  EXPECT_EQ(cfr->NextFrameNumber(), 0u);
  ASSERT_TRUE(node->Seek(5000));  // past the end: the last grid frame before it
  EXPECT_EQ(cfr->NextFrameNumber(), 8u);
  EXPECT_EQ(PullAll(node.Get(), 9), (PulledFrames{{9, 320}}));
  Numbered empty = Numbered::At({}, 0);
  LFrameSourceRef none = CreateConstantFrameRateSource(empty.ref, 25);
  ASSERT_TRUE(none->Seek(0));
  EXPECT_EQ(static_cast<LConstantFrameRateSource*>(none.Get())->NextFrameNumber(), 0u);
  EXPECT_EQ(PullAll(none.Get(), 9), PulledFrames{});
}

// Rates the nodes cannot work with are refused when building, so that no
// pull loops or streams without end.
TEST(RateBuilders, RefuseUnusableRates) {
  const double bad[] = {0, 1e-300 * 0, -25, std::nan(""), INFINITY, -INFINITY};
  for (double rate : bad) {
    Numbered n(30, 10);
    EXPECT_FALSE(CreateMaxFrameRateSource(n.ref, rate).IsGood()) << rate;
    EXPECT_FALSE(CreateMinFrameRateSource(n.ref, 1000, rate).IsGood()) << rate;
    EXPECT_FALSE(CreateConstantFrameRateSource(n.ref, rate).IsGood()) << rate;
    EXPECT_EQ(n.source->GetReferenceCount(), 1) << rate;  // nothing kept of the refused node
  }
  Numbered n(30, 10);
  // A lower limit needs a period of at least 1 ms; the grid at most 1,000,000 frames a second.
  EXPECT_TRUE(CreateMinFrameRateSource(n.ref, 1000, 2000).IsGood());
  EXPECT_FALSE(CreateMinFrameRateSource(n.ref, 1000, 2001).IsGood());
  EXPECT_TRUE(CreateConstantFrameRateSource(n.ref, 1e6).IsGood());
  EXPECT_FALSE(CreateConstantFrameRateSource(n.ref, 1.5e6).IsGood());
  // Refused builders give the shared null source.
  LFrameSourceRef refused = CreateConstantFrameRateSource(n.ref, 0);
  EXPECT_EQ(refused.Get(), LNullFrameSource::Get());
  // Nodes made without the builders fail the same way instead of pulling.
  LFrameSourceRef ahead = EnsureLookAheadSource(n.ref);
  const LFrameSourceRef direct[] = {
      LFrameSourceRef(new LMaxFrameRateSource(ahead, 0)),
      LFrameSourceRef(new LMinFrameRateSource(ahead, 1000, 0)),
      LFrameSourceRef(new LConstantFrameRateSource(ahead, 0)),
      LFrameSourceRef(new LSpeedSource(ahead, std::nan(""))),
  };
  for (const LFrameSourceRef& node : direct) {
    EXPECT_FALSE(node.IsGood());
    EXPECT_EQ(node->GetStatus(), L_SOURCE_UPSTREAM_FAILED);
    EXPECT_EQ(PullAll(node.Get(), 5), PulledFrames{});
  }
  EXPECT_EQ(n.source->Pulls(), 0);
}

TEST(RateBuilders, AFailedUpstreamGivesTheNullSource) {
  LFrameSourceRef failed(new LNullFrameSource(L_SOURCE_NO_OPENER));
  EXPECT_EQ(CreateMaxFrameRateSource(failed, 10).Get(), LNullFrameSource::Get());
  EXPECT_EQ(CreateMinFrameRateSource(failed, 100, 10).Get(), LNullFrameSource::Get());
  EXPECT_EQ(CreateConstantFrameRateSource(failed, 10).Get(), LNullFrameSource::Get());
  // The speed builder does not test its upstream.
  LFrameSourceRef speed = CreateSpeedSource(failed, 2);
  EXPECT_NE(speed.Get(), LNullFrameSource::Get());
  EXPECT_EQ(speed->GetStatus(), L_SOURCE_NO_OPENER);
}

// Every node hands the caller's cancel check and wait limit to its upstream.
TEST(TimingNodes, PassCancelCheckAndWaitLimitOn) {
  LNeverCancel check;
  const auto builders = {
      +[](const LFrameSourceRef& up) { return EnsureLookAheadSource(up); },
      +[](const LFrameSourceRef& up) { return CreateMaxFrameRateSource(up, 10); },
      +[](const LFrameSourceRef& up) { return CreateMinFrameRateSource(up, 1000, 10); },
      +[](const LFrameSourceRef& up) { return CreateConstantFrameRateSource(up, 25); },
      +[](const LFrameSourceRef& up) { return CreateSpeedSource(up, 2); },
      +[](const LFrameSourceRef& up) { return CreateSpeedSource(up, 0.5); },
  };
  int row = 0;
  for (auto build : builders) {
    Numbered n(30, 10);
    LFrameSourceRef node = build(n.ref);
    LVideoFrame frame;
    ASSERT_TRUE(node->GetFrame(&check, &frame, 100)) << row;
    EXPECT_EQ(n.source->LastCancel(), &check) << row;
    EXPECT_EQ(n.source->LastWait(), 100u) << row;
    ++row;
  }
}

// Backward play: output time is how far the frame lies before the end.
PulledFrames Backwards(int32_t count, double rate, double speed) {
  const int32_t length = DecoderTime(count, rate);
  PulledFrames run;
  int32_t before = length;
  for (int32_t i = count - 1; i >= 0; --i) {
    run.push_back({i, int32_t(std::trunc((length - before) / -speed))});
    before = DecoderTime(i, rate);
  }
  return run;
}

PulledFrames Mapped(int32_t count, double rate, double speed) {
  PulledFrames run;
  for (int32_t i = 0; i < count; ++i) run.push_back({i, int32_t(std::trunc(DecoderTime(i, rate) / speed))});
  return run;
}

uint64_t LittleMemory() { return 50u << 20; }

TEST_P(Lending, SpeedTable) {
  struct Case {
    int32_t count;
    double speed;
    PulledFrames expected;
  };
  const Case cases[] = {
      {300, 2, Mapped(300, 30, 2)},
      {20, 1, Mapped(20, 30, 1)},
      {20, 0, Mapped(20, 30, 1)},  // speed 0 plays as 1
      {20, 0.7, Mapped(20, 30, 0.7)},
      {20, 3.5, Mapped(20, 30, 3.5)},
      {10, -1, {{9, 0}, {8, 33}, {7, 66}, {6, 100}, {5, 133}, {4, 166}, {3, 200}, {2, 233}, {1, 266}, {0, 300}}},
      {10, -2, Backwards(10, 30, -2)},
      {200, -1, Backwards(200, 30, -1)},  // more than one 120-frame window
      {200, -0.5, Backwards(200, 30, -0.5)},
  };
  for (const Case& c : cases) {
    Numbered n(30, c.count);
    n.source->LendFrames(GetParam());
    LFrameSourceRef node = CreateSpeedSource(n.ref, c.speed);
    ASSERT_TRUE(node.IsGood());
    const double magnitude = c.speed == 0 ? 1 : std::fabs(c.speed);
    EXPECT_EQ(node->GetLength(), int32_t(DecoderTime(c.count, 30) / magnitude)) << c.speed;
    EXPECT_EQ(PullAll(node.Get(), 1000), c.expected) << c.speed << " over " << c.count << " frames";
  }
}

TEST(LSpeedSource, MapsTimesAndLengths) {
  Numbered n(30, 300);  // 10 s
  LFrameSourceRef twice = CreateSpeedSource(n.ref, 2);
  auto* speed = static_cast<LSpeedSource*>(twice.Get());
  EXPECT_EQ(twice->GetLength(), 5000);
  EXPECT_EQ(speed->MapTime(4000), 2000);
  LFrameSourceRef back = CreateSpeedSource(n.ref, -1);
  EXPECT_EQ(static_cast<LSpeedSource*>(back.Get())->MapTime(10000), 0);
  EXPECT_EQ(static_cast<LSpeedSource*>(back.Get())->MapTime(4000), 6000);
  // Seeks: forward to output time x speed, backward from the end.
  ASSERT_TRUE(twice->Seek(1000));
  EXPECT_EQ(n.source->LastSeek(), 2000);
  EXPECT_EQ(PullAll(twice.Get(), 1), (PulledFrames{{60, 1000}}));
  ASSERT_TRUE(back->Seek(100));  // upstream 9900: the frame shown just before it
  EXPECT_EQ(PullAll(back.Get(), 2), (PulledFrames{{296, 100}, {295, 133}}));
}

// When free memory runs short the backward window shrinks to one frame;
// the frames and times stay the same, only the decoding restarts more often.
TEST(LSpeedSource, BackwardsWithLittleMemoryStillPlaysEveryFrame) {
  Numbered n(30, 12);
  LFrameSourceRef node = CreateSpeedSource(n.ref, -1);
  auto* speed = static_cast<LSpeedSource*>(node.Get());
  speed->SetAvailableMemoryProbe(LittleMemory);
  EXPECT_EQ(PullAll(node.Get(), 99), Backwards(12, 30, -1));
  EXPECT_EQ(speed->WindowLength(), 33);
  EXPECT_GE(n.source->Seeks(), 12);
}

// The threshold for shrinking the window counts 100 MiB plus a window of
// frames; for large frames that is beyond 32 bits.
TEST(LSpeedSource, MemoryThresholdCountsIn64Bits) {
  struct Case {
    int width, height;
    double rate;
    uint64_t threshold;
  };
  const Case cases[] = {
      {4, 2, 30, 104857600ull + 32 * 120},
      {1920, 1080, 25, 104857600ull + 8294400ull * 120},
      {7680, 4320, 30, 104857600ull + 132710400ull * 120},  // 16 GB: wraps in 32 bits
      {4096, 2160, 60, 104857600ull + 35389440ull * 120},
  };
  for (const Case& c : cases) {
    Numbered n(L_PIXEL_FORMAT_BGRA32, c.width, c.height, c.rate, 1);
    LFrameSourceRef node = CreateSpeedSource(n.ref, -1);
    EXPECT_EQ(static_cast<LSpeedSource*>(node.Get())->MemoryThreshold(), c.threshold) << c.width << "x" << c.height;
  }
}

// Slow motion at 0.6 or slower puts a half-and-half mix between every two
// neighbouring frames, so the output keeps an even step.
TEST_P(Lending, SlowMotionMixesBetweenEveryPair) {
  Numbered n(30, 4);
  n.source->LendFrames(GetParam());
  LFrameSourceRef node = CreateSpeedSource(n.ref, 0.5);
  struct Expect {
    int32_t first, second;  // equal: that frame itself; else a mix of the two
    int32_t time;
  };
  const Expect expected[] = {{0, 0, 0}, {0, 1, 32}, {1, 1, 66}, {1, 2, 100}, {2, 2, 134}, {2, 3, 166}, {3, 3, 200}};
  LVideoFrame frame;
  for (const Expect& e : expected) {
    ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) << e.time;
    EXPECT_EQ(frame.time, e.time);
    EXPECT_EQ(frame.aux, e.second + 1000) << e.time;
    const uint32_t a = ktest::NumberedColour(e.first), b = ktest::NumberedColour(e.second);
    uint32_t mix = 0;
    for (int shift = 0; shift < 32; shift += 8) mix |= ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2) << shift;
    const uint32_t inner = *reinterpret_cast<const uint32_t*>(frame.image.GetBits() + frame.image.stride0 + 4);
    EXPECT_NEAR(double(inner & 0xFF), double(mix & 0xFF), 1) << e.time;
    EXPECT_NEAR(double((inner >> 8) & 0xFF), double((mix >> 8) & 0xFF), 1) << e.time;
  }
  EXPECT_FALSE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  // A seek starts over without a mix across it.
  ASSERT_TRUE(node->Seek(132));
  ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  EXPECT_EQ(ktest::StampIndex(frame), 1);
  EXPECT_EQ(frame.time, 66);
}

TEST(LSpeedSource, RefusesSpeedsThatAreNotNumbers) {
  for (double speed : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
    Numbered n(30, 10);
    EXPECT_FALSE(CreateSpeedSource(n.ref, speed).IsGood()) << speed;
  }
}

TEST(LSpeedSource, BackwardsOverAnEmptySourceEnds) {
  Numbered n = Numbered::At({}, 0);
  LFrameSourceRef node = CreateSpeedSource(n.ref, -1);
  EXPECT_EQ(PullAll(node.Get(), 9), PulledFrames{});
}

TEST(FreeFrameList, EmptiesTheList) {
  LFrameListNode* head = nullptr;
  for (int i = 0; i < 3; ++i) {
    auto* node = new LFrameListNode;
    node->frame.image.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 2);
    node->next = head;
    head = node;
  }
  FreeFrameList(&head);
  EXPECT_EQ(head, nullptr);
  FreeFrameList(&head);
  FreeFrameList(nullptr);
}

}  // namespace
