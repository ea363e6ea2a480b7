// Worker threads. An LThread is an LCancelCheck whose cancel request is its
// manual-reset stop event, so code written for a progress dialog runs
// unchanged on a worker. Subclasses implement Run and test IsCancelled (or
// wait through the check) between steps.
#pragma once

#include "gen/LCancelCheck.h"

#include <windows.h>

#include <atomic>

class LThreadPool;

class LThread : public LCancelCheck {
 public:
  using LCancelCheck::Wait;
  using LCancelCheck::WaitFor;
  using LCancelCheck::WaitForAny;

  LThread();
  // name: at most four characters (for example "tvst"), kept by pointer and
  // registered with the crash reporter while the thread runs.
  explicit LThread(const wchar_t* name);
  // Stops a thread that still exists, waiting without limit. A subclass
  // whose Run uses its own fields stops the thread in its own destructor.
  ~LThread();
  LThread(const LThread&) = delete;
  LThread& operator=(const LThread&) = delete;

  // True when the stop event is signalled.
  bool IsCancelled() override;
  // 1 when the stop event came (or the wait failed), 0 when ms passed.
  int Wait(DWORD ms) override;
  // 1 for the stop event, 0 for the handle, 2 on time-out or failure.
  int WaitFor(HANDLE handle, DWORD ms) override;
  // Puts the stop event in the set's free slot: 1 for the stop event, 0 for
  // a handle of the set, 2 on time-out or failure.
  int WaitForAny(LWaitHandleSet& set, DWORD ms) override;

  // The thread's work; runs on the new thread.
  virtual void Run() = 0;

  // Starts Run on a new thread at the given priority. Nothing when the
  // object's thread is running. A thread that was given up by a timed Stop
  // is waited for up to 1,000 ms first; when it still runs the start is
  // refused (false), so an object never runs two threads at once. False too
  // when the thread cannot be created (a later start tries again).
  bool StartWithPriority(int priority);
  // StartWithPriority with the calling thread's priority.
  bool Start();
  // Signals the stop event, gives the thread the caller's priority and waits
  // up to ms for it. True when the thread ended (or there was none); on
  // time-out the running flag is cleared, the handle kept and false given.
  bool Stop(DWORD ms);

  bool IsRunning() const { return running_; }
  HANDLE ThreadHandle() const { return thread_; }
  HANDLE StopEvent() const { return stopEvent_; }
  const wchar_t* Name() const { return name_; }

 private:
  friend class LThreadPool;
  static DWORD WINAPI ThreadEntry(void* param);

  HANDLE thread_ = nullptr;
  std::atomic<bool> running_{false};
  HANDLE stopEvent_ = nullptr;
  CRITICAL_SECTION startLock_;
  const wchar_t* name_ = nullptr;
};

// A worker owned by an LThreadPool: it deletes itself when its Run returns,
// unless LThreadPool::JoinAll has taken it, which then deletes it.
class LThreadPoolWorker : public LThread {
 public:
  LThreadPoolWorker() = default;
  explicit LThreadPoolWorker(const wchar_t* name) : LThread(name) {}
  virtual ~LThreadPoolWorker() = default;

 private:
  friend class LThreadPool;
  LThreadPoolWorker* next_ = nullptr;
  LThreadPool* pool_ = nullptr;
};

class LThreadPool {
 public:
  LThreadPool();
  // JoinAll. Workers must not be started while the pool goes away.
  ~LThreadPool();
  LThreadPool(const LThreadPool&) = delete;
  LThreadPool& operator=(const LThreadPool&) = delete;

  // Takes ownership of the worker and runs it at normal priority. When its
  // thread cannot be created the worker is deleted and false given.
  bool StartWorker(LThreadPoolWorker* worker);
  // Signals the stop event of every listed worker.
  void SignalAll();
  // SignalAll, then waits for every listed worker and deletes it. Returns
  // once no worker thread of the pool runs any more: workers that ended on
  // their own have finished deleting themselves too.
  void JoinAll();

 private:
  static DWORD WINAPI WorkerEntry(void* param);
  // Takes the worker off the list; false when it was not listed.
  bool Unlink(LThreadPoolWorker* worker);

  LThreadPoolWorker* head_ = nullptr;
  CRITICAL_SECTION lock_;
  // Worker threads that have not finished yet, and an event (manual reset)
  // that is signalled while there are none; both under the lock.
  int liveThreads_ = 0;
  HANDLE idle_ = nullptr;
};

// Reserves 32,768 bytes of the calling thread's stack for handling a stack
// overflow, when the system offers it; false when it does not.
bool SetStackGuarantee();
