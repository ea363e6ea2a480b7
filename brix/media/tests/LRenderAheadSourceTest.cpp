#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "KEncodeFakes.h"
#include "KGuardedHeap.h"
#include "KNumberedFrames.h"
#include "gen/LThreadNames.h"
#include "image/LImageConvert.h"
#include "media/LEncodeJob.h"
#include "media/LFrameNodes.h"
#include "media/LRenderAheadSource.h"

using ktest::AbortableCheck;
using ktest::DecoderTime;
using ktest::FakeVideoSink;
using ktest::FinishesWithin;
using ktest::KNumberedFrames;
using ktest::Numbered;
using ktest::NumberedColour;
using ktest::Pulled;
using ktest::QuickCheck;
using ktest::SinkRecord;
using ktest::StampIndex;

namespace {

constexpr double kAheadFps = 30.0;

// A numbered source that notes the thread of every call and can take its
// time over each frame, or fail from one frame on.
class ThreadNotingFrames : public KNumberedFrames {
 public:
  explicit ThreadNotingFrames(int32_t count, DWORD msPerFrame = 0)
      : KNumberedFrames(L_PIXEL_FORMAT_BGRA32, 4, 2, kAheadFps, count),
        msPerFrame_(msPerFrame) {}
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override {
    Note();
    if (msPerFrame_) Sleep(msPerFrame_);
    if (NextIndex() >= failAt) {
      SetStatus(L_SOURCE_UPSTREAM_FAILED);
      return false;
    }
    return KNumberedFrames::GetFrame(cancel, frame, waitMs);
  }
  bool Seek(int32_t ms) override {
    Note();
    return KNumberedFrames::Seek(ms);
  }
  bool Query(int32_t kind, void*) override {
    Note();
    return kind == L_QUERY_LOOKS_AHEAD;
  }
  std::set<DWORD> Threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }
  int32_t failAt = INT32_MAX;

 private:
  void Note() {
    std::lock_guard<std::mutex> lock(mutex_);
    threads_.insert(GetCurrentThreadId());
  }
  DWORD msPerFrame_;
  std::mutex mutex_;
  std::set<DWORD> threads_;
};

struct Ahead {
  explicit Ahead(ThreadNotingFrames* made) : wrapped(made), ref(new LRenderAheadSource(LFrameSourceRef(made))) {}
  ThreadNotingFrames* wrapped;
  LFrameSourceRef ref;
};

// Waits (up to 2 s) until the worker pulled the given count from the source.
bool WaitForPulls(KNumberedFrames* source, int32_t pulls) {
  for (int i = 0; i < 200 && source->Pulls() < pulls; ++i) Sleep(10);
  return source->Pulls() >= pulls;
}

// The source's next index once the worker has stopped pulling (no change
// for 100 ms; at most 3 s).
int32_t PullsWhenSettled(KNumberedFrames* source) {
  int32_t last = -1;
  for (int i = 0; i < 30; ++i) {
    const int32_t now = source->NextIndex();
    if (now == last) return now;
    last = now;
    Sleep(100);
  }
  return -1;
}

}  // namespace

// The frames come in the wrapped source's order with their times and words,
// also when the wrapped source lends its pixels (they are copied before they
// wait); after the last frame every pull, even without a wait limit, ends at
// once.
TEST(LRenderAheadSource, DeliversTheWrappedFramesInOrder) {
  for (const bool lend : {false, true}) {
    Ahead ahead(new ThreadNotingFrames(40));
    ahead.wrapped->LendFrames(lend);
    EXPECT_EQ(ahead.ref->GetLength(), DecoderTime(40, kAheadFps));
    EXPECT_EQ(ahead.ref->GetFormat().frameRate, kAheadFps);
    std::vector<Pulled> expected;
    for (int32_t i = 0; i < 40; ++i) expected.push_back({i, DecoderTime(i, kAheadFps)});
    LVideoFrame frame;
    std::vector<Pulled> got;
    for (int i = 0; i < 40; ++i) {
      ASSERT_TRUE(ahead.ref->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) << i;
      EXPECT_EQ(frame.aux, i + 1000);
      got.push_back({StampIndex(frame), frame.time});
      if (i % 7 == 0) Sleep(5);  // let the worker fill the ring now and then
    }
    EXPECT_EQ(got, expected) << (lend ? "lent pixels" : "own pixels");
    AbortableCheck check;
    bool more = true;
    EXPECT_TRUE(FinishesWithin(5000, check, [&] {
      more = ahead.ref->GetFrame(&check, &frame, L_NO_WAIT_LIMIT) ||
             ahead.ref->GetFrame(&check, &frame, L_NO_WAIT_LIMIT);
    }));
    EXPECT_FALSE(more);
    EXPECT_FALSE(ahead.ref->HasFailed());
  }
}

// At most two frames wait; a seek drops them and the next pull gives the
// frame at the new place. The wrapped source is used on one thread only,
// never the consumer's, once the worker runs.
TEST(LRenderAheadSource, SeeksAndQueriesGoThroughTheWorker) {
  struct Row {
    int32_t seekMs;
    int32_t index;  // of the next frame, -1 for none
  };
  const Row rows[] = {{0, 0}, {500, 15}, {510, 15}, {967, 29}, {1000, -1}, {200, 6}};
  Ahead ahead(new ThreadNotingFrames(30));
  LVideoFrame frame;
  ASSERT_TRUE(ahead.ref->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  for (const Row& row : rows) {
    ASSERT_TRUE(WaitForPulls(ahead.wrapped, 1));
    Sleep(20);
    ASSERT_TRUE(ahead.ref->Seek(row.seekMs)) << row.seekMs;
    EXPECT_EQ(ahead.wrapped->LastSeek(), row.seekMs);
    AbortableCheck check;
    bool got = false;
    ASSERT_TRUE(FinishesWithin(5000, check, [&] { got = ahead.ref->GetFrame(&check, &frame, L_NO_WAIT_LIMIT); }));
    EXPECT_EQ(got, row.index >= 0) << row.seekMs;
    if (got) {
      EXPECT_EQ(StampIndex(frame), row.index) << row.seekMs;
    }
  }
  int32_t word = 0;
  EXPECT_TRUE(ahead.ref->Query(L_QUERY_LOOKS_AHEAD, &word)) << "the wrapped source's answer";
  LFrameTimeQuery next;
  EXPECT_FALSE(ahead.ref->Query(L_QUERY_NEXT_FRAME_TIME, &next));
  // Two frames wait at most: after a seek to the start the worker has pulled
  // frames 0 and 1 and waits; each frame taken lets it pull one more.
  ASSERT_TRUE(ahead.ref->Seek(0));
  EXPECT_EQ(PullsWhenSettled(ahead.wrapped), 2);
  ASSERT_TRUE(ahead.ref->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  EXPECT_EQ(StampIndex(frame), 0);
  EXPECT_EQ(PullsWhenSettled(ahead.wrapped), 3);
  const std::set<DWORD> threads = ahead.wrapped->Threads();
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.count(GetCurrentThreadId()), 0u);
}

TEST(LRenderAheadSource, APullWithALimitGivesUpAndTheFrameComesLater) {
  Ahead ahead(new ThreadNotingFrames(5, 800));
  LVideoFrame frame;
  const DWORD start = GetTickCount();
  EXPECT_FALSE(ahead.ref->GetFrame(nullptr, &frame, 100));
  // A pull that had waited for the frame would have answered it.
  EXPECT_GE(GetTickCount() - start, 90u);
  ASSERT_TRUE(ahead.ref->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  EXPECT_EQ(StampIndex(frame), 0);
}

// A wrapped source that fails ends every consumer, also one that waits
// without limit, and the render-ahead source reports the failure.
TEST(LRenderAheadSource, AFailureOfTheWrappedSourceEndsEveryWait) {
  Ahead ahead(new ThreadNotingFrames(30));
  ahead.wrapped->failAt = 4;
  LVideoFrame frame;
  AbortableCheck check;
  std::vector<int32_t> indexes;
  const bool ended = FinishesWithin(5000, check, [&] {
    while (ahead.ref->GetFrame(&check, &frame, L_NO_WAIT_LIMIT)) indexes.push_back(StampIndex(frame));
  });
  EXPECT_TRUE(ended) << "a consumer without a wait limit hung";
  EXPECT_EQ(indexes, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_TRUE(ahead.ref->HasFailed());
  EXPECT_EQ(ahead.ref->GetStatus(), L_SOURCE_UPSTREAM_FAILED);
}

// The encode loop over a render-ahead source: a clean run writes every
// frame; a failing source waited for without limit fails the job.
TEST(LRenderAheadSource, RunsUnderTheEncodeLoop) {
  struct Row {
    const char* name;
    int32_t failAt;
    bool waitForFrames;
    LResult result;
    size_t frames;
  };
  const Row rows[] = {
      {"clean", INT32_MAX, false, L_DONE, 30},
      {"clean, waiting without limit", INT32_MAX, true, L_DONE, 30},
      {"failing, waiting without limit", 10, true, L_FAILED, 10},
      {"failing", 10, false, L_FAILED, 10},
  };
  for (const Row& row : rows) {
    auto* wrapped = new ThreadNotingFrames(30);
    wrapped->failAt = row.failAt;
    LEncodeJob job;
    CreateRenderAheadSource(&job.frameSource, LFrameSourceRef(wrapped));
    SinkRecord seen;
    job.videoSink.Attach(new FakeVideoSink(&seen));
    job.waitForFrames = row.waitForFrames;
    job.endTimeMs = 0;
    AbortableCheck check;
    LResult result = L_FAILED;
    ASSERT_TRUE(FinishesWithin(10000, check, [&] { result = job.Run(check); })) << row.name << ": the job hung";
    EXPECT_EQ(result, row.result) << row.name;
    EXPECT_EQ(seen.times.size(), row.frames) << row.name;
    EXPECT_EQ(job.frameSourceFailed, row.result == L_FAILED) << row.name;
  }
}

namespace {

// Frames of which one takes as long as the test likes: its pull waits for
// the release event (or the worker's stop). Or the worker dies inside it,
// as a renderer thread that ends without a word.
class GatedFrames : public KNumberedFrames {
 public:
  GatedFrames(int32_t count, int32_t gated, bool dies)
      : KNumberedFrames(L_PIXEL_FORMAT_BGRA32, 4, 2, kAheadFps, count),
        release(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        reached(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
        gated_(gated),
        dies_(dies) {}
  ~GatedFrames() override {
    CloseHandle(release);
    CloseHandle(reached);
  }
  bool GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) override {
    if (NextIndex() == gated_) {
      SetEvent(reached);
      if (dies_) {
        UnregisterThreadName();
        ExitThread(0);
      }
      if (!cancel || cancel->WaitFor(release, INFINITE) != L_WAIT_SIGNALLED) return false;
    }
    return KNumberedFrames::GetFrame(cancel, frame, waitMs);
  }
  HANDLE release;
  HANDLE reached;  // set once the worker is at the gated frame

 private:
  int32_t gated_;
  bool dies_;
};

// The encode loop's clock, kept by the test: once the worker is at the gated
// frame, a wait for a handle that is not signalled passes its whole time at
// once. Before that, waits are real, so a slow machine's worker is waited for
// and the clock does not run ahead of the frames before the gate. At
// releaseAtMs the gated frame is released (or the run cancelled); from then
// on waits are real.
class TestClockCheck : public QuickCheck {
 public:
  using QuickCheck::WaitFor;
  int WaitFor(HANDLE handle, DWORD ms) override {
    if (cancelled) return L_WAIT_CANCELLED;
    if (WaitForSingleObject(handle, 0) == WAIT_OBJECT_0) return L_WAIT_SIGNALLED;
    if (gateReached && WaitForSingleObject(gateReached, 0) != WAIT_OBJECT_0)
      return WaitForSingleObject(handle, ms) == WAIT_OBJECT_0 ? L_WAIT_SIGNALLED : L_WAIT_TIMEOUT;
    if (clockMs < releaseAtMs) {
      clockMs += ms;
      if (clockMs >= releaseAtMs) {
        if (cancelAtRelease)
          cancelled = true;
        else if (release)
          SetEvent(release);
      }
      return cancelled ? L_WAIT_CANCELLED : L_WAIT_TIMEOUT;
    }
    return WaitForSingleObject(handle, ms) == WAIT_OBJECT_0 ? L_WAIT_SIGNALLED : L_WAIT_TIMEOUT;
  }
  int64_t clockMs = 0;
  int64_t releaseAtMs = INT64_MAX;
  bool cancelAtRelease = false;
  HANDLE release = nullptr;
  HANDLE gateReached = nullptr;
};

}  // namespace

// A frame that takes longer than the loop's budget of empty passes (300 of
// 100 ms) is waited for while the renderer is alive and works on it: the
// export goes on once it comes, or ends when the user cancels. Only a
// renderer that is gone runs the budget out. Before, every frame slower than
// 30 s failed the export.
TEST(LRenderAheadSource, ASlowFrameIsWaitedForWhileTheRendererWorks) {
  const int64_t budgetMs = int64_t(L_ENCODE_EMPTY_PASSES) * L_ENCODE_FRAME_WAIT_MS;
  struct Row {
    const char* name;
    int64_t releaseAtMs;  // on the test's clock
    bool cancel;          // cancel instead of releasing
    bool dies;            // the worker ends inside the frame
    LResult result;
    size_t frames;
  };
  const Row rows[] = {
      {"released after one and a half budgets", budgetMs * 3 / 2, false, false, L_DONE, 30},
      {"released after three budgets", budgetMs * 3, false, false, L_DONE, 30},
      {"cancelled after one and a half budgets", budgetMs * 3 / 2, true, false, L_CANCELLED, 12},
      {"the renderer is gone", INT64_MAX, false, true, L_FAILED, 12},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto* wrapped = new GatedFrames(30, 12, row.dies);
    LEncodeJob job;
    CreateRenderAheadSource(&job.frameSource, LFrameSourceRef(wrapped));
    SinkRecord seen;
    job.videoSink.Attach(new FakeVideoSink(&seen));
    TestClockCheck check;
    check.releaseAtMs = row.releaseAtMs;
    check.cancelAtRelease = row.cancel;
    check.release = wrapped->release;
    check.gateReached = wrapped->reached;
    const LResult result = job.Run(check);
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(seen.times.size(), row.frames);
    if (row.result == L_DONE) {
      EXPECT_GE(check.clockMs, row.releaseAtMs) << "the frame came after the budget";
    }
    if (row.dies) {
      EXPECT_TRUE(job.frameSourceStopped) << "the budget ran out once the renderer was gone";
    }
  }
}

// Once the first frames have gone round, the export's chain (a crop/pad of
// the frame's own size and a conversion to I420 behind the render-ahead
// thread) makes no pixel memory per frame for a consumer that pulls into one
// frame: the consumer's old frame goes back to the chain, which draws the
// next one into it. The heap refuses every frame-sized block while the
// frames are checked. Before, every node took its frame's memory away and
// each frame was made anew.
TEST(LRenderAheadSource, FramesGoRoundInTheChainsOwnMemory) {
  constexpr int kWidth = 64, kHeight = 48, kCount = 40;
  // The luma of each frame's flat colour, worked out before the heap is
  // narrowed.
  std::vector<int> luma;
  for (int32_t i = 0; i < kCount; ++i) {
    LImage bgra, yuv;
    ASSERT_TRUE(bgra.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 2));
    ASSERT_EQ(bgra.Fill(NumberedColour(i)), L_DONE);
    LImageInfo header;
    header.Init(L_PIXEL_FORMAT_I420, 2, 2);
    yuv.SetInfo(header);
    ASSERT_TRUE(ConvertImage(bgra, yuv));
    luma.push_back(yuv.GetBits()[0]);
  }
  Numbered numbered(L_PIXEL_FORMAT_BGRA32, kWidth, kHeight, kAheadFps, kCount);
  const LFrameSourceRef chain =
      CreateFormatConverterSource(CreateCropPadSource(numbered.ref, kWidth, kHeight), L_PIXEL_FORMAT_I420);
  LFrameSourceRef ahead;
  CreateRenderAheadSource(&ahead, chain);
  LVideoFrame frame;
  constexpr int kWarm = 6;
  for (int i = 0; i < kWarm; ++i) ASSERT_TRUE(ahead->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  // The most frames the chain holds at once (two waiting or being drawn, and
  // the consumer's) are made once the worker has run two ahead; a consumer as
  // fast as the worker may never have let it. Once the worker has pulled
  // the third frame past the consumer's, it drew the one before into memory
  // that was made by then, and draws this one into the consumer's old frame.
  const auto pulledTo = [&](int32_t next) {
    const ULONGLONG end = GetTickCount64() + 60000;
    while (numbered.source->NextIndex() < next && GetTickCount64() < end) Sleep(1);
    return numbered.source->NextIndex() >= next;
  };
  ASSERT_TRUE(pulledTo(kWarm + 2)) << "the worker did not run two frames ahead";
  ASSERT_TRUE(ahead->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  ASSERT_TRUE(pulledTo(kWarm + 3)) << "the worker did not take the frame given back";
  {
    ktest::GuardedHeapScope scope(1024);  // far below a frame (3 KiB of luma alone)
    const uint64_t refused = ktest::GetGuardedHeapCounts().refused;
    for (int32_t i = kWarm + 1; i < kCount; ++i) {
      ASSERT_TRUE(ahead->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) << i;
      EXPECT_EQ(frame.aux, i + 1000);
      EXPECT_EQ(frame.time, DecoderTime(i, kAheadFps));
      ASSERT_EQ(frame.image.format, L_PIXEL_FORMAT_I420);
      EXPECT_EQ(frame.image.GetBits()[kHeight / 2 * frame.image.stride0 + kWidth / 2], luma[size_t(i)]) << i;
    }
    EXPECT_EQ(ktest::GetGuardedHeapCounts().refused, refused);
  }
}

// A frame that takes long to draw sees the stop: the chain's cancel check
// turns true when the render-ahead node goes away, so the worker ends
// without waiting for the frame.
TEST(LRenderAheadSource, AFrameBeingDrawnSeesTheStop) {
  class Endless : public KNumberedFrames {
   public:
    explicit Endless(HANDLE entered) : KNumberedFrames(L_PIXEL_FORMAT_BGRA32, 4, 2, kAheadFps, 10), entered_(entered) {}
    bool GetFrame(LCancelCheck* cancel, LVideoFrame*, uint32_t) override {
      SetEvent(entered_);
      // At most 20 s; the stop ends it at once.
      for (int i = 0; i < 2000 && !(cancel && cancel->IsCancelled()); ++i) Sleep(10);
      sawStop = cancel && cancel->IsCancelled();
      return false;
    }
    std::atomic<bool> sawStop{false};

   private:
    HANDLE entered_;
  };
  HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto* wrapped = new Endless(entered);
  LFrameSourceRef keep(wrapped);
  {
    LFrameSourceRef ahead;
    CreateRenderAheadSource(&ahead, keep);
    LVideoFrame frame;
    EXPECT_FALSE(ahead->GetFrame(nullptr, &frame, 0));
    ASSERT_EQ(WaitForSingleObject(entered, 20000), WAIT_OBJECT_0);
  }
  EXPECT_TRUE(wrapped->sawStop);
  CloseHandle(entered);
}
