/*
 * Exercises reference-counted video frame sources: the shared null source that an empty handle
 * falls back to, the handles that count references, filters chained onto an upstream, frame copies
 * and moves, and the flip filter. Many tests pull from a numbered source, whose frames carry their
 * index and time in the pixels, so a result can be checked by frame number and millisecond.
 * Ownership is watched from outside, through reference counts and through counters that
 * destructors raise. The null source is shared by the whole process, so the race to create it is
 * run in child processes.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "KNumberedFrames.h"
#include "media/LFrameSource.h"

using ktest::KNumberedFrames;
using ktest::Numbered;
using ktest::Pulled;

namespace {

// A filter that changes nothing, with its status and pull open to the test.
class PassFilter : public LFrameFilter {
 public:
  // The counter is optional and is written from the destructor, so it must outlive the filter. The
  // tests declare their counters before the handles, because locals are destroyed in reverse
  // order.
  explicit PassFilter(const LFrameSourceRef& upstream, int* destroyed = nullptr)
      : LFrameFilter(upstream),
        destroyed_(destroyed) {}
  ~PassFilter() override {
    if (destroyed_) ++*destroyed_;
  }
  // Passes no cancel check and no wait limit, so the result depends on the upstream alone.
  bool Pull(LVideoFrame* frame) { return PullUpstreamFrame(nullptr, frame, L_NO_WAIT_LIMIT); }
  using LFrameSource::SetStatus;

 private:
  int* destroyed_;
};

// A source whose frames come without pixels.
class HollowSource : public LFrameSource {
 public:
  // Reports success with an empty image, the one combination a filter can't detect from the return
  // value.
  bool GetFrame(LCancelCheck*, LVideoFrame* frame, uint32_t) override {
    frame->image.Clear();
    return true;
  }
  bool Seek(int32_t) override { return true; }
};

// Its presence tells a run of the test that it is the child and must do the racing itself.
constexpr wchar_t kRaceVariable[] = L"KESTROVA_NULL_SOURCE_RACE";

// Many threads ask for the shared null source at the same moment (a spin
// barrier lines them up); all must get the one instance, made once.
void RaceForTheNullSource() {
  const int kThreads = 16;
  std::atomic<int> arrived{0};
  // Sized before the threads start and never resized, so each thread can write its own slot
  // without a lock.
  std::vector<LFrameSource*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      arrived.fetch_add(1);
      while (arrived.load() < kThreads) {
      }
      // A default-made handle reaches for the shared null source, which makes this line the
      // contested first use. The handle dies with the lambda, so its reference is returned before
      // the join completes.
      LFrameSourceRef handle;
      seen[size_t(i)] = handle.Get();
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(seen[size_t(i)], LNullFrameSource::Get()) << "thread " << i;
  // The count is back at its starting value of 1024 once the 16 handles are gone; a second
  // initialisation or a lost update would show here.
  EXPECT_EQ(LNullFrameSource::Get()->GetReferenceCount(), 1024);
}

// The race must be the first use of the null source, so it runs in fresh
// child copies of this test program, whatever tests ran here before.
TEST(LNullFrameSource, ThreadsRacingForTheSharedSourceGetOneInstance) {
  // With no buffer the call returns the size needed, terminator included, so the value "1" gives 2
  // and an unset variable gives 0.
  if (GetEnvironmentVariableW(kRaceVariable, nullptr, 0) > 0) {
    RaceForTheNullSource();
    return;
  }
  wchar_t exe[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0u);
  std::wstring command = L"\"" + std::wstring(exe) +
                         L"\" --gtest_filter=LNullFrameSource.ThreadsRacingForTheSharedSourceGetOneInstance";
  // Must come before the children start: they are created with a null environment block and so
  // inherit this process's variables.
  ASSERT_TRUE(SetEnvironmentVariableW(kRaceVariable, L"1"));
  for (int run = 0; run < 3; ++run) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    // CreateProcessW may modify the command line in place, so it gets the string's own writable
    // buffer rather than a constant.
    ASSERT_TRUE(CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &startup, &process));
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    // Starts as a failure, so a call that can't fetch the exit code isn't taken for a pass. The
    // child returns 0 only if its own expectations held.
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 0u) << "child run " << run;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  // Removed so that a repeat of this test in the same process acts as the parent again.
  SetEnvironmentVariableW(kRaceVariable, nullptr);
}

TEST(LNullFrameSource, DefaultHandleHoldsTheNullSource) {
  LFrameSourceRef handle;
  LFrameSource* source = handle.Get();
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source, LNullFrameSource::Get());
  EXPECT_FALSE(handle.IsGood());
  EXPECT_EQ(source->GetStatus(), L_SOURCE_NULL);
  LVideoFrame frame;
  EXPECT_FALSE(source->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  EXPECT_FALSE(source->Seek(0));
  int32_t word = 0;
  EXPECT_FALSE(source->Query(L_QUERY_LOOKS_AHEAD, &word));
  // Hint and Probe succeed even on the null source, while frames, seeks and queries are refused.
  EXPECT_TRUE(source->Hint(5));
  EXPECT_TRUE(source->Probe());
  EXPECT_EQ(source->GetFormat().frameFormat.format, L_PIXEL_FORMAT_NONE);
}

TEST(LNullFrameSource, BalancedHandlesNeverBringItDown) {
  LNullFrameSource* shared = LNullFrameSource::Get();
  const int32_t before = shared->GetReferenceCount();
  {
    // The count starts at 1024, so 3000 releases without matching additions would take it below
    // zero.
    std::vector<LFrameSourceRef> handles(3000);  // more than its starting count
    EXPECT_EQ(shared->GetReferenceCount(), before + 3000);
    // Null construction, Reset and Attach of null must each pair their additions and releases, or
    // the count after the scope would drift from its earlier value.
    LFrameSourceRef attached(nullptr);
    attached.Reset();
    attached.Attach(nullptr);
  }
  EXPECT_EQ(shared->GetReferenceCount(), before);
  EXPECT_EQ(shared->GetStatus(), L_SOURCE_NULL);
}

TEST(LNullFrameSource, OwnInstancesCarryTheirStatus) {
  LFrameSourceRef handle(new LNullFrameSource(L_SOURCE_NO_OPENER));
  EXPECT_NE(handle.Get(), LNullFrameSource::Get());
  EXPECT_EQ(handle->GetStatus(), L_SOURCE_NO_OPENER);
  EXPECT_FALSE(handle.IsGood());
}

TEST(LFrameSourceRef, CountsFollowEveryWayOfMakingAndDroppingHandles) {
  int destroyed = 0;
  auto* source = new KNumberedFrames(L_PIXEL_FORMAT_BGRA32, 4, 2, 30, 3);
  source->CountDestruction(&destroyed);
  // A new source starts at zero, and the first handle supplies the first reference. The count then
  // runs 1, 2, 3 with a, b and c, falls to 2 and 1 as c and b let go, and reaches zero when a
  // leaves the scope.
  EXPECT_EQ(source->GetReferenceCount(), 0);
  {
    LFrameSourceRef a(source);
    EXPECT_EQ(source->GetReferenceCount(), 1);
    EXPECT_TRUE(a.IsGood());
    LFrameSourceRef b(a);
    EXPECT_EQ(source->GetReferenceCount(), 2);
    b = b;  // self-assignment
    EXPECT_EQ(source->GetReferenceCount(), 2);
    b.Assign(a);  // another handle on the same source
    EXPECT_EQ(source->GetReferenceCount(), 2);
    LFrameSourceRef c;
    c.Assign(a);
    EXPECT_EQ(source->GetReferenceCount(), 3);
    c.Reset();
    EXPECT_EQ(c.Get(), LNullFrameSource::Get());
    EXPECT_EQ(source->GetReferenceCount(), 2);
    b.Attach(nullptr);
    EXPECT_EQ(b.Get(), LNullFrameSource::Get());
    EXPECT_EQ(source->GetReferenceCount(), 1);
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(LFrameSourceRef, ReleasingTheEndOfAChainTearsItDown) {
  int sources = 0, filters = 0;
  Numbered n(30, 3);
  n.source->CountDestruction(&sources);
  LFrameSourceRef end(new PassFilter(n.ref, &filters));
  // The new filter takes its own reference to the first one before the handle lets go of it. From
  // here the first filter lives only through the second, and the source through the first.
  end.Assign(LFrameSourceRef(new PassFilter(end, &filters)));
  n.ref.Reset();
  // Dropping the test's own handle destroys nothing, because the first filter still holds the
  // source.
  EXPECT_EQ(sources + filters, 0);
  end.Reset();
  EXPECT_EQ(sources, 1);
  EXPECT_EQ(filters, 2);
}

// The node assigned to is held only through the node the handle releases:
// taking the new reference first keeps it alive.
TEST(LFrameSourceRef, AssigningANodeOfItsOwnChainKeepsThatNode) {
  int sources = 0, filters = 0;
  LFrameSourceRef end;
  {
    Numbered n(30, 3);
    n.source->CountDestruction(&sources);
    end.Attach(new PassFilter(n.ref, &filters));
  }
  // This raw pointer holds no reference; the Assign below destroys the filter, so it must not be
  // used afterwards.
  auto* filter = static_cast<PassFilter*>(end.Get());
  end.Assign(filter->Upstream());
  EXPECT_EQ(filters, 1);
  EXPECT_EQ(sources, 0);
  EXPECT_TRUE(end.IsGood());
  EXPECT_EQ(end->GetReferenceCount(), 1);
  // Pulling a frame shows that the surviving source still works, beyond its count being right.
  EXPECT_EQ(ktest::PullAll(end.Get(), 1), (std::vector<Pulled>{{0, 0}}));
}

TEST(LFrameSourceRef, HandlesCopiedAndDroppedOnManyThreads) {
  int destroyed = 0;
  auto* source = new KNumberedFrames(L_PIXEL_FORMAT_BGRA32, 4, 2, 30, 1);
  source->CountDestruction(&destroyed);
  {
    LFrameSourceRef root(source);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&root] {
        // Each round adds and drops references to both the source and the null source. Root keeps
        // its own reference throughout, so the source's count can't reach zero before the join.
        for (int i = 0; i < 20000; ++i) {
          LFrameSourceRef copy(root);
          LFrameSourceRef other;
          other = copy;
        }
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(source->GetReferenceCount(), 1);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(LFrameFilter, TakesFormatAndLengthAndForwardsEverything) {
  Numbered n(L_PIXEL_FORMAT_BGR24, 6, 4, 25, 10);
  PassFilter* filter = new PassFilter(n.ref);
  LFrameSourceRef handle(filter);
  const LVideoFormat& format = filter->GetFormat();
  EXPECT_EQ(format.frameFormat.format, L_PIXEL_FORMAT_BGR24);
  EXPECT_EQ(format.frameFormat.width, 6);
  EXPECT_EQ(format.frameFormat.height, 4);
  EXPECT_EQ(format.frameRate, 25);
  // Ten frames at 25 per second last 40 ms each, giving 400 ms; the seek to 120 therefore lands on
  // frame 3.
  EXPECT_EQ(filter->GetLength(), 400);
  EXPECT_TRUE(handle->Seek(120));
  EXPECT_EQ(n.source->LastSeek(), 120);
  EXPECT_EQ(ktest::PullAll(filter, 2), (std::vector<Pulled>{{3, 120}, {4, 160}}));
  // Its own status set: still passes everything on.
  filter->SetStatus(L_SOURCE_BAD_FRAME);
  EXPECT_EQ(filter->GetStatus(), L_SOURCE_BAD_FRAME);
  EXPECT_FALSE(handle.IsGood());
  // With a bad status the filter answers with an empty format at rate 30 instead of the upstream's
  // 25, yet length and frames still come through.
  EXPECT_EQ(filter->GetFormat().frameFormat.format, L_PIXEL_FORMAT_NONE);
  EXPECT_EQ(filter->GetFormat().frameRate, 30);
  EXPECT_EQ(filter->GetLength(), 400);
  EXPECT_EQ(ktest::PullAll(filter, 1), (std::vector<Pulled>{{5, 200}}));
  EXPECT_TRUE(filter->Seek(0));
  EXPECT_EQ(n.source->Seeks(), 2);
  EXPECT_TRUE(filter->Hint(1));
  EXPECT_TRUE(filter->Probe());
}

TEST(LFrameFilter, ReportsTheUpstreamFailureWhileGood) {
  LFrameSourceRef bad(new LNullFrameSource(L_SOURCE_NO_OPENER));
  LFrameSourceRef filter(new PassFilter(bad));
  EXPECT_FALSE(filter.IsGood());
  // The filter's own status was never set to a failure, so the value seen here is the upstream's.
  EXPECT_EQ(filter->GetStatus(), L_SOURCE_NO_OPENER);
}

TEST(LFrameFilter, LearnsAnUnknownLengthWhenThePullsEnd) {
  Numbered n = Numbered::At({0, 40}, L_LENGTH_UNKNOWN);
  PassFilter* filter = new PassFilter(n.ref);
  LFrameSourceRef handle(filter);
  EXPECT_EQ(filter->GetLength(), L_LENGTH_UNKNOWN);
  LVideoFrame frame;
  // Two pulls use up the frames at 0 and 40 ms, so the third is the one that meets the end.
  EXPECT_TRUE(filter->Pull(&frame));
  EXPECT_TRUE(filter->Pull(&frame));
  EXPECT_EQ(filter->GetLength(), L_LENGTH_UNKNOWN);
  // The source now knows its end; the filter takes it on the failed pull.
  n.source->SetLength(80);
  EXPECT_FALSE(filter->Pull(&frame));
  EXPECT_EQ(filter->GetLength(), 80);
}

TEST(LFrameFilter, AFrameWithoutPixelsIsAFailedPull) {
  LFrameSourceRef hollow(new HollowSource);
  PassFilter* filter = new PassFilter(hollow);
  LFrameSourceRef handle(filter);
  LVideoFrame frame;
  EXPECT_FALSE(filter->Pull(&frame));
}

TEST(LVideoFrame, MoveCopyAndClear) {
  Numbered n(30, 2);
  LVideoFrame a, b;
  ASSERT_TRUE(n.ref->GetFrame(nullptr, &a, L_NO_WAIT_LIMIT));
  // A marker that the source didn't supply, used to follow the field through the move and the
  // later copy.
  a.aux = 7;
  a.MoveTo(b);
  EXPECT_FALSE(a.HasImage());
  EXPECT_EQ(a.time, 0);
  EXPECT_EQ(a.aux, 0);
  EXPECT_EQ(ktest::StampIndex(b), 0);
  EXPECT_EQ(b.aux, 7);
  ASSERT_TRUE(n.ref->GetFrame(nullptr, &a, L_NO_WAIT_LIMIT));
  EXPECT_TRUE(b.CopyFrom(a));
  EXPECT_EQ(ktest::StampIndex(b), 1);
  // Frame 1 at 30 per second falls at 33.3 ms, kept as 33.
  EXPECT_EQ(b.time, 33);
  EXPECT_EQ(b.aux, a.aux);
  // Different addresses show that the copy has pixels of its own.
  EXPECT_NE(b.image.GetBits(), a.image.GetBits());
  b.Clear();
  EXPECT_FALSE(b.HasImage());
  EXPECT_EQ(b.time, 0);
  EXPECT_EQ(b.aux, 0);
}

// A copy or move into a frame that holds lent pixels lets go of them rather
// than writing into the lender's memory.
TEST(LVideoFrame, CopiesNeverWriteIntoLentPixels) {
  Numbered n(30, 3);
  n.source->LendFrames(true);
  LVideoFrame lent, second, third;
  ASSERT_TRUE(n.ref->GetFrame(nullptr, &lent, L_NO_WAIT_LIMIT));
  const uint8_t* lender = lent.image.GetBits();
  ASSERT_TRUE(n.ref->GetFrame(nullptr, &second, L_NO_WAIT_LIMIT));
  ASSERT_EQ(lender[0], 1);  // the lender's buffer now shows frame 1
  LVideoFrame own;
  ASSERT_TRUE(own.CopyFrom(second));
  // 77 matches no frame index here, so finding it in the lender's buffer would reveal a write
  // through a borrowed pointer.
  own.image.GetBits()[0] = 77;
  // Both images have the same size and format, so reusing the destination's buffer would look
  // possible; that buffer is the lender's, and its first byte must stay 1.
  ASSERT_TRUE(lent.CopyFrom(own));
  EXPECT_EQ(lender[0], 1);
  EXPECT_EQ(lent.image.GetBits()[0], 77);
  ASSERT_TRUE(n.ref->GetFrame(nullptr, &third, L_NO_WAIT_LIMIT));
  ASSERT_EQ(lender[0], 2);
  own.MoveTo(third);
  EXPECT_EQ(lender[0], 2);
  EXPECT_EQ(third.image.GetBits()[0], 77);
}

TEST(LFlipFrameSource, FlipModes) {
  // The two flags act as separate bits, the first worth 1 and the second 2, so both together give
  // 3.
  EXPECT_EQ(GetFlipMode(false, false), 0);
  EXPECT_EQ(GetFlipMode(true, false), 1);
  EXPECT_EQ(GetFlipMode(false, true), 2);
  EXPECT_EQ(GetFlipMode(true, true), 3);
}

TEST(LFlipFrameSource, FlagClearGivesTheUpstreamItself) {
  Numbered n(30, 3);
  LFrameSourceRef out;
  CreateFlipFrameSource(&out, n.ref, false);
  EXPECT_EQ(out.Get(), n.ref.Get());
  // No filter is put in between: n.ref and out are two handles on the same source.
  EXPECT_EQ(n.source->GetReferenceCount(), 2);
}

TEST(LFlipFrameSource, FlagSetTurnsEveryFrameUpsideDown) {
  Numbered n(L_PIXEL_FORMAT_BGRA32, 4, 3, 30, 3);
  LFrameSourceRef out;
  CreateFlipFrameSource(&out, n.ref, true);
  ASSERT_NE(out.Get(), n.ref.Get());
  EXPECT_TRUE(out.IsGood());
  for (int32_t i = 0; i < 3; ++i) {
    LVideoFrame frame;
    ASSERT_TRUE(out->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
    EXPECT_EQ(frame.time, n.source->TimeOf(i));
    uint32_t words[2];
    memcpy(words, frame.image.GetBits() + 2 * frame.image.stride0, 8);  // the stamp is in the last row now
    EXPECT_EQ(words[0], uint32_t(i));
    // The top row now holds what was the source's bottom row, where the pixel colour still
    // identifies the frame.
    EXPECT_EQ(ktest::IndexOfColour(*reinterpret_cast<uint32_t*>(frame.image.GetBits())), i);
  }
  LVideoFrame frame;
  EXPECT_FALSE(out->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
}

TEST(KNumberedFrames, StampsIndexAndTimeInEveryFormat) {
  const int formats[] = {L_PIXEL_FORMAT_BGRA32, L_PIXEL_FORMAT_BGR24, L_PIXEL_FORMAT_YUY2, L_PIXEL_FORMAT_I420,
                         L_PIXEL_FORMAT_I420_FULL};
  for (int format : formats) {
    Numbered n(format, 16, 8, 30000.0 / 1001, 40);
    // Frame 30 starts at 1001 ms, just after the target, so the seek must settle on frame 29.
    ASSERT_TRUE(n.ref->Seek(1000));
    LVideoFrame frame;
    ASSERT_TRUE(n.ref->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) << format;
    int32_t index = -1, time = -1;
    ASSERT_TRUE(ktest::ReadStamp(frame.image, &index, &time)) << format;
    EXPECT_EQ(index, 29) << format;  // 29 x 1001 / 30 = 967.6 ms, the frame shown at 1 s
    EXPECT_EQ(time, 968) << format;
    EXPECT_EQ(frame.time, 968) << format;
    EXPECT_EQ(frame.image.format, format);
    EXPECT_EQ(frame.image.width, 16);
  }
}

}  // namespace
