#include "gen/LThread.h"

#include "LWaitInternal.h"
#include "gen/LThreadNames.h"

using lwait_detail::SignalledIndex;

namespace {

// How long a start waits for a thread that a timed Stop gave up on.
constexpr DWORD kRestartWaitMs = 1000;

}  // namespace

LThread::LThread() : LThread(nullptr) {}

LThread::LThread(const wchar_t* name) : name_(name) {
  stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  InitializeCriticalSection(&startLock_);
}

LThread::~LThread() {
  if (thread_) Stop(INFINITE);
  DeleteCriticalSection(&startLock_);
  if (stopEvent_) CloseHandle(stopEvent_);
}

bool LThread::IsCancelled() {
  // A stop event that cannot be tested counts as a stop request.
  return WaitForSingleObject(stopEvent_, 0) != WAIT_TIMEOUT;
}

int LThread::Wait(DWORD ms) {
  return WaitForSingleObject(stopEvent_, ms) == WAIT_TIMEOUT ? L_WAIT_SIGNALLED : L_WAIT_CANCELLED;
}

int LThread::WaitFor(HANDLE handle, DWORD ms) {
  const HANDLE handles[2] = {stopEvent_, handle};
  switch (SignalledIndex(WaitForMultipleObjects(2, handles, FALSE, ms), 2)) {
    case 0: return L_WAIT_CANCELLED;
    case 1: return L_WAIT_SIGNALLED;
    default: return L_WAIT_TIMEOUT;
  }
}

int LThread::WaitForAny(LWaitHandleSet& set, DWORD ms) {
  const int count = set.Count();
  set.Handles()[count] = stopEvent_;
  const int index = SignalledIndex(
      WaitForMultipleObjects(static_cast<DWORD>(count + 1), set.Handles(), FALSE, ms),
      static_cast<DWORD>(count + 1));
  if (index < 0) return L_WAIT_TIMEOUT;  // time-out or a failed wait
  return index == count ? L_WAIT_CANCELLED : L_WAIT_SIGNALLED;
}

DWORD WINAPI LThread::ThreadEntry(void* param) {
  LThread* self = static_cast<LThread*>(param);
  RegisterThreadName(self->name_);
  SetStackGuarantee();
  self->Run();
  self->running_ = false;
  UnregisterThreadName();
  return 0;
}

bool LThread::StartWithPriority(int priority) {
  EnterCriticalSection(&startLock_);
  bool started = true;
  if (thread_ && !running_) {
    // A thread that ended, or one that a timed Stop gave up on. Its stop
    // event stays signalled until it is known to have ended, so that a thread
    // still running keeps seeing the request.
    if (WaitForSingleObject(thread_, kRestartWaitMs) == WAIT_OBJECT_0) {
      CloseHandle(thread_);
      thread_ = nullptr;
    } else {
      started = false;
    }
  }
  if (started && !thread_) {
    ResetEvent(stopEvent_);
    running_ = true;
    thread_ = CreateThread(nullptr, 0, ThreadEntry, this, 0, nullptr);
    if (thread_) {
      SetThreadPriority(thread_, priority);
    } else {
      running_ = false;
      started = false;
    }
  }
  LeaveCriticalSection(&startLock_);
  return started;
}

bool LThread::Start() { return StartWithPriority(GetThreadPriority(GetCurrentThread())); }

bool LThread::Stop(DWORD ms) {
  if (!thread_) return true;
  SetEvent(stopEvent_);
  // A low-priority worker finishes promptly at the caller's priority.
  SetThreadPriority(thread_, GetThreadPriority(GetCurrentThread()));
  if (WaitForSingleObject(thread_, ms) == WAIT_OBJECT_0) {
    CloseHandle(thread_);
    thread_ = nullptr;
    return true;
  }
  running_ = false;
  return false;
}

LThreadPool::LThreadPool() {
  InitializeCriticalSection(&lock_);
  idle_ = CreateEventW(nullptr, TRUE, TRUE, nullptr);
}

LThreadPool::~LThreadPool() {
  JoinAll();
  DeleteCriticalSection(&lock_);
  if (idle_) CloseHandle(idle_);
}

bool LThreadPool::StartWorker(LThreadPoolWorker* worker) {
  if (!worker) return false;
  EnterCriticalSection(&lock_);
  worker->next_ = head_;
  head_ = worker;
  worker->pool_ = this;
  worker->running_ = true;
  worker->thread_ = CreateThread(nullptr, 0, WorkerEntry, worker, CREATE_SUSPENDED, nullptr);
  const bool started = worker->thread_ != nullptr;
  if (started) {
    if (liveThreads_++ == 0) ResetEvent(idle_);
    SetThreadPriority(worker->thread_, THREAD_PRIORITY_NORMAL);
    ResumeThread(worker->thread_);
  } else {
    head_ = worker->next_;
  }
  LeaveCriticalSection(&lock_);
  if (!started) {
    worker->running_ = false;
    delete worker;
  }
  return started;
}

bool LThreadPool::Unlink(LThreadPoolWorker* worker) {
  for (LThreadPoolWorker** link = &head_; *link; link = &(*link)->next_) {
    if (*link == worker) {
      *link = worker->next_;
      worker->next_ = nullptr;
      return true;
    }
  }
  return false;
}

DWORD WINAPI LThreadPool::WorkerEntry(void* param) {
  LThreadPoolWorker* self = static_cast<LThreadPoolWorker*>(param);
  RegisterThreadName(self->name_);
  self->Run();
  self->running_ = false;
  // Leaving the list and closing the handle happen together under the lock:
  // a worker that JoinAll has already taken keeps its handle, for JoinAll to
  // wait on, close and delete.
  LThreadPool* pool = self->pool_;
  EnterCriticalSection(&pool->lock_);
  const bool listed = pool->Unlink(self);
  LeaveCriticalSection(&pool->lock_);
  if (listed) {
    CloseHandle(self->thread_);
    self->thread_ = nullptr;
    delete self;
  }
  UnregisterThreadName();
  // The last touch of the pool: JoinAll may return once the count is 0.
  EnterCriticalSection(&pool->lock_);
  if (--pool->liveThreads_ == 0) SetEvent(pool->idle_);
  LeaveCriticalSection(&pool->lock_);
  return 0;
}

void LThreadPool::SignalAll() {
  EnterCriticalSection(&lock_);
  for (LThreadPoolWorker* worker = head_; worker; worker = worker->next_)
    SetEvent(worker->stopEvent_);
  LeaveCriticalSection(&lock_);
}

void LThreadPool::JoinAll() {
  SignalAll();
  for (;;) {
    EnterCriticalSection(&lock_);
    LThreadPoolWorker* worker = head_;
    if (worker) Unlink(worker);
    LeaveCriticalSection(&lock_);
    if (!worker) break;
    WaitForSingleObject(worker->thread_, INFINITE);
    CloseHandle(worker->thread_);
    worker->thread_ = nullptr;
    delete worker;
  }
  // Workers that left the list on their own may still be deleting
  // themselves; taking the lock afterwards lets the last one leave it.
  WaitForSingleObject(idle_, INFINITE);
  EnterCriticalSection(&lock_);
  LeaveCriticalSection(&lock_);
}

bool SetStackGuarantee() {
  using SetGuaranteeFn = BOOL(WINAPI*)(PULONG);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return false;
  auto setGuarantee = reinterpret_cast<SetGuaranteeFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadStackGuarantee")));
  if (!setGuarantee) return false;
  ULONG size = 32768;
  return setGuarantee(&size) != FALSE;
}
