/*
 * Checks the cancellable waits and the dialog pump against a real message queue. The wait test
 * runs a table of cases in which the time, a cancelling timer, a helper thread's event or a closed
 * handle ends the wait, and measures answer, elapsed time and messages dispatched. The timer
 * callbacks run inside the check's own DispatchMessageW on the test thread, so the plain globals
 * they share with it need no lock. The pump test covers deferred deletion, a pending quit and a
 * destroyed window.
 */
#include "ui/window/LMessagePump.h"

#include <gtest/gtest.h>

#include <vector>

#include "HookTestWindow.h"
#include "ui/window/LProgressDialog.h"

namespace {

// A cancel check that pumps the thread's queue as the progress window's
// does and answers a flag that a timer or a window message may set.
class PumpingCheck : public LCancelCheck {
 public:
  using LCancelCheck::Wait;
  using LCancelCheck::WaitFor;
  using LCancelCheck::WaitForAny;
  // Empties the queue before it reads the flag, so a cancel timer whose message is already waiting
  // takes effect in this same call.
  bool IsCancelled() override {
    ++asked;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    return cancelled;
  }
  int Wait(DWORD ms) override { return SleepWithMessages(*this, ms); }
  int WaitFor(HANDLE handle, DWORD ms) override { return WaitForHandleWithMessages(*this, handle, ms); }
  int WaitForAny(LWaitHandleSet& set, DWORD ms) override { return WaitForHandlesWithMessages(*this, set, ms); }
  bool cancelled = false;
  int asked = 0;
};

// A timer callback gets no user pointer, so the check of the running case is reached through this
// global, which must point to a live check while a cancel timer runs.
PumpingCheck* g_check = nullptr;
void CALLBACK CancelOnTimer(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  g_check->cancelled = true;
}
int g_ticks = 0;
void CALLBACK CountTick(HWND, UINT, UINT_PTR, DWORD) { ++g_ticks; }

// Sets an event after a delay from another thread.
struct LateSignal {
  HANDLE event;
  DWORD delay;
};
DWORD WINAPI SignalLater(void* parameter) {
  // The struct lives on the caller's stack, so the caller has to join the thread before it leaves
  // that scope.
  auto* late = static_cast<LateSignal*>(parameter);
  Sleep(late->delay);
  SetEvent(late->event);
  return 0;
}

enum class Kind { kSleep, kHandle, kSet };

// A budget that only a wait which missed its cause runs out (ten minutes).
constexpr DWORD kLong = 600000;

TEST(MessagePump, WaitsEndByTimeHandleCancelOrFailureAndKeepMessagesFlowing) {
  const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  HANDLE closed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  CloseHandle(closed);
  const struct {
    const char* name;
    Kind kind;
    HANDLE handle;
    DWORD signalAfter;  // 0: never
    DWORD cancelAfter;  // 0: never
    DWORD ms;  // kLong: the wait must end by another cause than its time
    int expected;
    // Set below the nominal delay, 40 for a 60 ms signal, because the delay starts before the
    // clock is read and GetTickCount moves in coarse steps.
    DWORD minElapsed;
  } cases[] = {
      {"sleep runs its time", Kind::kSleep, nullptr, 0, 0, 120, L_WAIT_SIGNALLED, 100},
      {"sleep cancelled", Kind::kSleep, nullptr, 0, 60, kLong, L_WAIT_CANCELLED, 40},
      {"handle signalled", Kind::kHandle, event, 60, 0, kLong, L_WAIT_SIGNALLED, 40},
      {"handle times out", Kind::kHandle, event, 0, 0, 100, L_WAIT_TIMEOUT, 80},
      {"handle wait cancelled", Kind::kHandle, event, 0, 60, kLong, L_WAIT_CANCELLED, 40},
      {"closed handle fails at once", Kind::kHandle, closed, 0, 0, kLong, L_WAIT_TIMEOUT, 0},
      {"set signalled", Kind::kSet, event, 60, 0, kLong, L_WAIT_SIGNALLED, 40},
      {"set times out", Kind::kSet, event, 0, 0, 100, L_WAIT_TIMEOUT, 80},
      {"set wait cancelled", Kind::kSet, event, 0, 60, kLong, L_WAIT_CANCELLED, 40},
      {"set with a closed handle fails at once", Kind::kSet, closed, 0, 0, kLong, L_WAIT_TIMEOUT, 0},
  };
  for (const auto& c : cases) {
    // The event is manual-reset and shared by the cases: left signalled by one, it would end the
    // next case's timeout wait at once.
    ResetEvent(event);
    PumpingCheck check;
    g_check = &check;
    g_ticks = 0;
    // A timer of the thread keeps messages coming all through the wait.
    const UINT_PTR ticker = SetTimer(nullptr, 0, 10, &CountTick);
    UINT_PTR canceller = c.cancelAfter ? SetTimer(nullptr, 0, c.cancelAfter, &CancelOnTimer) : 0;
    LateSignal late = {event, c.signalAfter};
    HANDLE thread = c.signalAfter ? CreateThread(nullptr, 0, &SignalLater, &late, 0, nullptr) : nullptr;
    LWaitHandleSet set;
    set.Add(c.handle);
    const DWORD start = GetTickCount();
    int answer = -1;
    switch (c.kind) {
      case Kind::kSleep: answer = check.Wait(c.ms); break;
      case Kind::kHandle: answer = check.WaitFor(c.handle, c.ms); break;
      case Kind::kSet: answer = check.WaitForAny(set, c.ms); break;
    }
    const DWORD elapsed = GetTickCount() - start;
    KillTimer(nullptr, ticker);
    // Merely fails when the callback has killed the timer already; otherwise it stops a callback
    // that would reach a check gone out of scope.
    if (canceller) KillTimer(nullptr, canceller);
    if (thread) {
      // Joined before the next ResetEvent, or a late SetEvent could signal the following case.
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    }
    EXPECT_EQ(answer, c.expected) << c.name;
    EXPECT_GE(elapsed, c.minElapsed) << c.name;
    // A closed handle answers L_WAIT_TIMEOUT just as a spent budget does, so the elapsed time is
    // what tells the two apart.
    if (c.ms == kLong) {
      EXPECT_LT(elapsed, kLong) << c.name << ": ended before its time";
    }
    if (c.minElapsed >= 40) {
      EXPECT_GT(g_ticks, 1) << c.name << ": the timer's messages were dispatched during the wait";
      EXPECT_GT(check.asked, 1) << c.name << ": every input asked the check";
    }
  }
  CloseHandle(event);
}

TEST(MessagePump, TheSixtyThirdHandleOfAFullSetEndsTheWait) {
  std::vector<HANDLE> events;
  LWaitHandleSet set;
  for (int i = 0; i < LWaitHandleSet::kMaxHandles; ++i) {
    events.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(set.Add(events.back()));
  }
  const HANDLE extra = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(set.Add(extra)) << "a 64th handle is refused, not silently ignored";
  EXPECT_EQ(set.Count(), 63);
  PumpingCheck check;
  // Signals the handle added last, so a wait that passed over the end of the set would run out its
  // ten minutes and not answer L_WAIT_SIGNALLED.
  LateSignal late = {events.back(), 50};
  const HANDLE thread = CreateThread(nullptr, 0, &SignalLater, &late, 0, nullptr);
  EXPECT_EQ(check.WaitForAny(set, kLong), L_WAIT_SIGNALLED);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  CloseHandle(extra);
  for (const HANDLE e : events) CloseHandle(e);
}

// An object whose deletion the test sees.
struct Counted {
  explicit Counted(int* deletions) : deletions(deletions) {}
  ~Counted() { ++*deletions; }
  int* deletions;
};

TEST(MessagePump, PumpingDrainsTheReleaseQueueAfterEachMessageAndEndsWithTheWindow) {
  ktest::HookTestWindow window(50, 50);
  ASSERT_NE(window.Window(), nullptr);
  // Windows an earlier test left (the custom window tests' shared dialog)
  // may still have messages waiting: they go before anything is queued.
  EXPECT_TRUE(PumpDialogMessages(&window));
  int deletions = 0;
  DeferDelete(&window, new Counted(&deletions));
  DeferDelete(&window, new Counted(&deletions));
  EXPECT_EQ(deletions, 0) << "queued, not deleted";
  EXPECT_TRUE(PumpDialogMessages(&window)) << "an empty queue: the window is still there";
  EXPECT_EQ(deletions, 0) << "no message was dispatched";
  // WM_NULL asks nothing of the window; it just gives the pump one dispatched message, after which
  // both queued objects go: deletions rises from 0 to 2.
  PostMessageW(window.Window(), WM_NULL, 0, 0);
  EXPECT_TRUE(PumpDialogMessages(&window));
  EXPECT_EQ(deletions, 2) << "drained after the message";
  DeferDelete<Counted>(nullptr, new Counted(&deletions));
  EXPECT_EQ(deletions, 3) << "without a window the object goes at once";

  // A quit is left for the program's loop.
  PostQuitMessage(5);
  EXPECT_TRUE(PumpDialogMessages(&window));
  MSG message;
  // The filter takes the quit alone, and removing it keeps it from ending a loop in a later test.
  ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(message.wParam, 5u);

  // The message that destroys the window ends the pumping.
  PostMessageW(window.Window(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(PumpDialogMessages(&window));
  EXPECT_FALSE(PumpDialogMessages(nullptr));
}

}  // namespace
