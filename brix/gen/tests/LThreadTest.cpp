#include "gen/LThread.h"

#include "gen/LThreadNames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cwchar>

namespace {

// Waits for its stop request; records what it saw on its thread.
class StoppableThread : public LThread {
 public:
  explicit StoppableThread(const wchar_t* name) : LThread(name) {}
  ~StoppableThread() { Stop(INFINITE); }

  void Run() override {
    GetCurrentThreadName(seenName, 5);
    runs++;
    waitResult = Wait();
  }

  wchar_t seenName[5] = {};
  std::atomic<int> runs{0};
  std::atomic<int> waitResult{-1};
};

TEST(LThread, StartRunsOnceUntilStopped) {
  StoppableThread thread(L"tst1");
  ASSERT_TRUE(thread.Start());
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_TRUE(thread.Start());  // already running: no second thread
  EXPECT_TRUE(thread.Stop(INFINITE));
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(thread.ThreadHandle(), nullptr);
  EXPECT_EQ(thread.runs, 1);
  EXPECT_EQ(thread.waitResult, L_WAIT_CANCELLED);
  EXPECT_STREQ(thread.seenName, L"tst1");
  // The request stays until the next start clears it.
  EXPECT_TRUE(thread.IsCancelled());

  ASSERT_TRUE(thread.StartWithPriority(THREAD_PRIORITY_BELOW_NORMAL));
  EXPECT_TRUE(thread.Stop(INFINITE));
  EXPECT_EQ(thread.runs, 2);
}

// Run ignores the stop request: it holds until `release` is set or
// `holdMs` passed, and counts how many of its threads run at once.
class StubbornThread : public LThread {
 public:
  StubbornThread() {
    entered = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ~StubbornThread() {
    SetEvent(release);
    Stop(INFINITE);
    CloseHandle(entered);
    CloseHandle(release);
  }

  void Run() override {
    const int now = ++running;
    if (now > maxRunning) maxRunning = now;
    runs++;
    SetEvent(entered);
    WaitForSingleObject(release, holdMs);
    running--;
  }

  HANDLE entered, release;
  DWORD holdMs = INFINITE;
  std::atomic<int> running{0}, maxRunning{0}, runs{0};
};

TEST(LThread, EndedThreadIsClosedByTheNextStart) {
  StubbornThread thread;
  thread.holdMs = 0;
  ASSERT_TRUE(thread.Start());
  ASSERT_EQ(WaitForSingleObject(thread.ThreadHandle(), 5000), WAIT_OBJECT_0);
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_NE(thread.ThreadHandle(), nullptr);  // kept for Stop or the next start
  ASSERT_TRUE(thread.Start());
  EXPECT_TRUE(thread.Stop(INFINITE));
  EXPECT_EQ(thread.runs, 2);
}

TEST(LThread, RestartAfterTimedStopWaitsForTheOldThread) {
  StubbornThread thread;
  thread.holdMs = 300;
  ASSERT_TRUE(thread.Start());
  ASSERT_EQ(WaitForSingleObject(thread.entered, 5000), WAIT_OBJECT_0);
  EXPECT_FALSE(thread.Stop(0));  // signalled, not waited for
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_NE(thread.ThreadHandle(), nullptr);
  EXPECT_TRUE(thread.Start());  // the old thread ends within the 1,000 ms
  EXPECT_TRUE(thread.Stop(INFINITE));
  EXPECT_EQ(thread.runs, 2);
  EXPECT_EQ(thread.maxRunning, 1);
}

TEST(LThread, RestartIsRefusedWhileTheOldThreadStillRuns) {
  StubbornThread thread;
  ASSERT_TRUE(thread.Start());
  ASSERT_EQ(WaitForSingleObject(thread.entered, 5000), WAIT_OBJECT_0);
  EXPECT_FALSE(thread.Stop(0));
  EXPECT_FALSE(thread.Start());
  EXPECT_TRUE(thread.IsCancelled());  // the old thread still sees the request
  EXPECT_EQ(thread.runs, 1);

  SetEvent(thread.release);
  EXPECT_TRUE(thread.Start());
  EXPECT_TRUE(thread.Stop(INFINITE));
  EXPECT_EQ(thread.runs, 2);
  EXPECT_EQ(thread.maxRunning, 1);
}

// The waits of a thread object, called on the test's own thread.
class IdleThread : public LThread {
 public:
  void Run() override {}
};

const HANDLE kBadHandle = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0xDEAD0));

TEST(LThread, WaitsTellHandleFromStopFromTimeOut) {
  struct Case {
    const char* what;
    bool signalHandle, signalStop, badHandle;
    int expected;
  } cases[] = {
      {"nothing", false, false, false, L_WAIT_TIMEOUT},
      {"handle", true, false, false, L_WAIT_SIGNALLED},
      {"stop", false, true, false, L_WAIT_CANCELLED},
      {"failed wait", false, false, true, L_WAIT_TIMEOUT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IdleThread thread;
    HANDLE event = CreateEventW(nullptr, TRUE, c.signalHandle, nullptr);
    if (c.signalStop) SetEvent(thread.StopEvent());
    const HANDLE awaited = c.badHandle ? kBadHandle : event;
    LWaitHandleSet set;
    ASSERT_TRUE(set.Add(awaited));
    EXPECT_EQ(thread.WaitFor(awaited, 20), c.expected);
    EXPECT_EQ(thread.WaitForAny(set, 20), c.expected);
    EXPECT_EQ(thread.IsCancelled(), c.signalStop);
    EXPECT_EQ(thread.Wait(1), c.signalStop ? L_WAIT_CANCELLED : L_WAIT_SIGNALLED);
    CloseHandle(event);
  }
}

TEST(LThread, FullHandleSetLeavesTheLastSlotToTheStopEvent) {
  IdleThread thread;
  HANDLE events[LWaitHandleSet::kMaxHandles];
  LWaitHandleSet set;
  for (HANDLE& event : events) {
    event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(set.Add(event));
  }
  EXPECT_FALSE(set.Add(events[0]));
  EXPECT_EQ(set.Count(), 63);

  EXPECT_EQ(thread.WaitForAny(set, 0), L_WAIT_TIMEOUT);
  SetEvent(thread.StopEvent());
  EXPECT_EQ(thread.WaitForAny(set, 0), L_WAIT_CANCELLED);
  SetEvent(events[62]);
  EXPECT_EQ(thread.WaitForAny(set, 0), L_WAIT_SIGNALLED);  // the set comes first
  for (HANDLE event : events) CloseHandle(event);
}

// Counts the workers deleted, wherever they end.
std::atomic<int> g_workersDeleted{0};

class CountedWorker : public LThreadPoolWorker {
 public:
  explicit CountedWorker(bool waitForStop) : LThreadPoolWorker(L"pool"), waitForStop_(waitForStop) {}
  ~CountedWorker() override { g_workersDeleted++; }
  void Run() override {
    if (waitForStop_) Wait();
  }

 private:
  bool waitForStop_;
};

TEST(LThreadPool, WorkersEndingOnTheirOwnDeleteThemselves) {
  g_workersDeleted = 0;
  LThreadPool pool;
  for (int i = 0; i < 5; i++) {
    CountedWorker* worker = new CountedWorker(false);
    ASSERT_NE(worker, nullptr);
    ASSERT_TRUE(pool.StartWorker(worker));
  }
  for (int i = 0; i < 500 && g_workersDeleted < 5; i++) Sleep(10);
  EXPECT_EQ(g_workersDeleted, 5);
}

TEST(LThreadPool, JoinAllStopsAndDeletesEveryWorkerOnce) {
  // Workers that end on their own race with JoinAll taking them; each must
  // be deleted exactly once, by itself or by JoinAll, before JoinAll returns.
  for (int round = 0; round < 5; round++) {
    g_workersDeleted = 0;
    {
      LThreadPool pool;
      for (int i = 0; i < 40; i++) {
        CountedWorker* worker = new CountedWorker(i % 2 == 0);
        ASSERT_NE(worker, nullptr);
        ASSERT_TRUE(pool.StartWorker(worker));
      }
      pool.JoinAll();
      EXPECT_EQ(g_workersDeleted, 40);
      ASSERT_TRUE(pool.StartWorker(new CountedWorker(true)));
    }  // the destructor joins the last one
    EXPECT_EQ(g_workersDeleted, 41);
  }
}

}  // namespace
