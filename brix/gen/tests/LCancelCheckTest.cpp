/*
 * Exercises handle waits and the cancel-and-progress interface that long jobs use to wait, report
 * errors and show progress. Real events and a real thread message drive the wait functions and
 * LNeverCancel. The forwarder, the range and the formatting helpers instead talk to
 * RecordingCheck, which notes what it is given and answers at once. A test calls the outer object,
 * then reads the recorder's fields to see what came through.
 */
#include "gen/LCancelCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Waits on this value are expected to fail rather than time out, which is the case the first test
// is about. The integer is widened to pointer size before it becomes a handle.
const HANDLE kBadHandle = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0xDEAD0));

TEST(Waits, FailedWaitIsNeverReportedAsSignalled) {
  // Manual reset matters here: the same event goes through five waits in the loop and one after
  // it, and an auto-reset event would be used up by the first that succeeded.
  HANDLE set = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  HANDLE unset = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  struct Case {
    const char* what;
    HANDLE handle;
    bool signalled;
  } cases[] = {{"signalled", set, true}, {"unsignalled", unset, false}, {"bad handle", kBadHandle, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsHandleSignaled(c.handle), c.signalled);
    EXPECT_EQ(WaitForHandle(c.handle, 20), c.signalled);
    LWaitHandleSet handles;
    handles.Add(c.handle);
    EXPECT_EQ(WaitForSetWithMessages(handles, 20), c.signalled);
    LNeverCancel never;
    // There is no separate result for failure at this level, so a bad handle reads as a timeout,
    // just like an event that stays unset.
    EXPECT_EQ(never.WaitFor(c.handle, 20), c.signalled ? L_WAIT_SIGNALLED : L_WAIT_TIMEOUT);
    EXPECT_EQ(never.WaitForAny(handles, 20), c.signalled ? L_WAIT_SIGNALLED : L_WAIT_TIMEOUT);
  }
  // The result is the position of the signalled handle, so 1 means the second argument. A bad
  // first handle gives -1 even though the second one is signalled.
  EXPECT_EQ(WaitForEither(unset, set), 1);
  EXPECT_EQ(WaitForEither(kBadHandle, set), -1);
  CloseHandle(set);
  CloseHandle(unset);
}

TEST(Waits, InputMessageEndsTheWaitWithoutSignal) {
  HANDLE unset = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  LWaitHandleSet handles;
  handles.Add(unset);
  MSG message;
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // makes the thread's queue
  // The message is queued before the wait starts, so the wait has to notice input that is already
  // there, not just new arrivals.
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0));
  // The budget is ten minutes: a wait that ran it out missed the message.
  const ULONGLONG start = GetTickCount64();
  EXPECT_FALSE(WaitForSetWithMessages(handles, 600000));
  EXPECT_LT(GetTickCount64() - start, 600000u);
  // Empties the queue so that the posted message does not reach a later test on this thread.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
  CloseHandle(unset);
}

TEST(LNeverCancel, NeverCancelsAndSleepsThroughWait) {
  LNeverCancel never;
  EXPECT_FALSE(never.IsCancelled());
  const ULONGLONG start = GetTickCount64();
  // Sleeping the whole time without being cancelled counts as L_WAIT_SIGNALLED, not as a timeout.
  EXPECT_EQ(never.Wait(60), L_WAIT_SIGNALLED);
  // The limit is below 60 because GetTickCount64 moves in steps of about 10 to 16 ms, so a full
  // sleep can measure short.
  EXPECT_GE(GetTickCount64() - start, 40u);
}

// Records what reaches it.
class RecordingCheck : public LCancelCheck {
 public:
  bool IsCancelled() override { return cancelled; }
  // The three kinds of wait share one vector, so their order is checked too. None of them blocks,
  // which lets the tests pass INFINITE.
  int Wait(DWORD ms) override {
    waits.push_back(ms);
    return L_WAIT_SIGNALLED;
  }
  int WaitFor(HANDLE, DWORD ms) override {
    waits.push_back(ms);
    return L_WAIT_SIGNALLED;
  }
  int WaitForAny(LWaitHandleSet&, DWORD ms) override {
    waits.push_back(ms);
    return L_WAIT_SIGNALLED;
  }
  void ReportError(const wchar_t* text) override { error = text; }
  void SetText(const wchar_t* text, int level) override {
    lastText = text;
    lastLevel = level;
  }
  void SetProgress(double fraction) override { progress.push_back(fraction); }
  void BeginIndeterminate() override { indeterminate++; }
  void EndIndeterminate() override { indeterminate--; }

  bool cancelled = false;
  std::vector<DWORD> waits;
  std::wstring error, lastText;
  // The level starts at -1 so that a forwarded level 0 differs from no call. The indeterminate
  // state is a count, so an unmatched begin or end leaves it off zero.
  int lastLevel = -1, indeterminate = 0;
  std::vector<double> progress;
};

// The forwarder passes every call on as it came, the untimed waits as
// INFINITE; a range and the quiet checks are built on it.
TEST(LCancelCheckForwarder, PassesEverythingOn) {
  RecordingCheck target;
  LCancelCheckForwarder forward(target);
  forward.SetProgress(0.25);
  forward.SetText(L"step", 1);  // the level stays: no extra level is added
  forward.ReportError(L"bad");
  forward.BeginIndeterminate();
  EXPECT_EQ(target.indeterminate, 1);
  forward.EndIndeterminate();
  EXPECT_EQ(target.indeterminate, 0);
  EXPECT_FALSE(forward.IsCancelled());
  target.cancelled = true;
  EXPECT_TRUE(forward.IsCancelled());
  LWaitHandleSet set;
  forward.Wait(5);
  forward.Wait();
  forward.WaitFor(nullptr, 7);
  forward.WaitFor(nullptr);
  forward.WaitForAny(set, 9);
  forward.WaitForAny(set);
  EXPECT_EQ(target.waits, (std::vector<DWORD>{5, INFINITE, 7, INFINITE, 9, INFINITE}));
  EXPECT_EQ(target.progress, std::vector<double>{0.25});
  EXPECT_EQ(target.lastText, L"step");
  EXPECT_EQ(target.lastLevel, 1);
  EXPECT_EQ(target.error, L"bad");
}

TEST(LProgressRange, MapsProgressAndLowersTextLevel) {
  RecordingCheck parent;
  // The range starts at 0.5 and is 0.25 wide: 0.4 becomes 0.5 + 0.4 * 0.25 = 0.6, and 1.0 becomes
  // 0.75.
  LProgressRange range(parent, 0.5, 0.25);
  range.SetProgress(0.4);
  range.SetProgress(1.0);
  ASSERT_EQ(parent.progress.size(), 2u);
  EXPECT_DOUBLE_EQ(parent.progress[0], 0.6);
  EXPECT_DOUBLE_EQ(parent.progress[1], 0.75);

  range.SetText(L"step", 0);
  EXPECT_EQ(parent.lastText, L"step");
  EXPECT_EQ(parent.lastLevel, 1);

  // Unlike the plain forwarder, a range keeps this call to itself, so the parent's count stays 0.
  range.BeginIndeterminate();
  EXPECT_EQ(parent.indeterminate, 0);
}

TEST(LProgressRange, ForwardsCancelWaitsAndErrors) {
  RecordingCheck parent;
  LProgressRange range(parent, 0, 1);
  EXPECT_FALSE(range.IsCancelled());
  parent.cancelled = true;
  EXPECT_TRUE(range.IsCancelled());
  LWaitHandleSet set;
  range.Wait(5);
  range.WaitFor(nullptr);  // the untimed forms reach the parent as INFINITE
  range.WaitForAny(set);
  EXPECT_EQ(parent.waits, (std::vector<DWORD>{5, INFINITE, INFINITE}));
  range.ReportError(L"disk full");
  EXPECT_EQ(parent.error, L"disk full");
}

TEST(LCancelCheck, FormattedTextsAreCutToTheBuffer) {
  RecordingCheck check;
  SetTextFormat(check, 1, L"%s of %d", L"frame", 25);
  EXPECT_EQ(check.lastText, L"frame of 25");
  EXPECT_EQ(check.lastLevel, 1);

  // The text buffer holds 8192 units with its terminator, so 8191 letters remain and the "!" is
  // lost.
  const std::wstring longText(10000, L'a');
  ReportErrorFormat(check, L"%s!", longText.c_str());
  EXPECT_EQ(check.error, std::wstring(8191, L'a'));
}

}  // namespace
