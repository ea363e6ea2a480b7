/*
 * Draws the frames of a wrapped source ahead of need on a worker thread and hands them over
 * through a ring. Run fills the ring and TakeFrame empties it, swapping pixels so that the
 * consumer's old ones become a spare for the worker. Once the thread runs, only it calls the
 * wrapped source: Seek and Query pause it, post a command and wait for the result. lock_ guards
 * the ring, spares, command fields and end state, while the events carry the waiting.
 */
#include "media/LRenderAheadSource.h"

namespace {

constexpr DWORD kRetryMs = 15;

HANDLE NewManualEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

void CloseEvent(HANDLE& event) {
  if (event) CloseHandle(event);
  event = nullptr;
}

class LLock {
 public:
  explicit LLock(CRITICAL_SECTION& section) : section_(section) { EnterCriticalSection(&section_); }
  ~LLock() { LeaveCriticalSection(&section_); }
  LLock(const LLock&) = delete;
  LLock& operator=(const LLock&) = delete;

 private:
  CRITICAL_SECTION& section_;
};

}  // namespace

// The wrapped source's GetFrame is given this check, so a long draw can end once the destructor
// sets stopping_.
bool LRenderAheadThread::LChainCancel::IsCancelled() { return owner_->stopping_.load(std::memory_order_relaxed); }

int LRenderAheadThread::LChainCancel::Wait(DWORD ms) { return owner_->Wait(ms); }

int LRenderAheadThread::LChainCancel::WaitFor(HANDLE handle, DWORD ms) { return owner_->WaitFor(handle, ms); }

int LRenderAheadThread::LChainCancel::WaitForAny(LWaitHandleSet& set, DWORD ms) {
  return owner_->WaitForAny(set, ms);
}

LRenderAheadThread::LRenderAheadThread(const LFrameSourceRef& wrapped) : LThread(L"tvst"), wrapped_(wrapped) {
  InitializeCriticalSection(&lock_);
  pauseRequest_ = NewManualEvent();
  paused_ = NewManualEvent();
  commandReady_ = NewManualEvent();
  commandDone_ = NewManualEvent();
  frameReady_ = NewManualEvent();
  ringHasRoom_ = NewManualEvent();
  // The ring starts empty, so room is signalled from the beginning.
  if (ringHasRoom_) SetEvent(ringHasRoom_);
}

LRenderAheadThread::~LRenderAheadThread() {
  stopping_ = true;
  // The thread has to be gone before the frames, events and lock are freed, as Run uses them all.
  Stop(INFINITE);
  DropFrames();
  for (int32_t i = 0; i < spareCount_; ++i) delete spares_[i];
  spareCount_ = 0;
  CloseEvent(pauseRequest_);
  CloseEvent(paused_);
  CloseEvent(commandReady_);
  CloseEvent(commandDone_);
  CloseEvent(frameReady_);
  CloseEvent(ringHasRoom_);
  DeleteCriticalSection(&lock_);
}

// Runs on each TakeFrame until it succeeds. If an event or the thread cannot be made, callers use
// the wrapped source directly and the next call tries again.
bool LRenderAheadThread::EnsureStarted() {
  if (started_) return true;
  if (!pauseRequest_ || !paused_ || !commandReady_ || !commandDone_ || !frameReady_ || !ringHasRoom_) return false;
  started_ = Start();
  return started_;
}

uint8_t LRenderAheadThread::FailedStatus() {
  LLock lock(lock_);
  return failedStatus_;
}

bool LRenderAheadThread::IsPreparing() {
  if (!started_ || !ThreadHandle() || WaitForSingleObject(ThreadHandle(), 0) != WAIT_TIMEOUT) return false;
  LLock lock(lock_);
  return !ended_ && read_ == write_;
}

// One slot stays unused, or full and empty would both read as read_ == write_. The caller holds
// lock_.
bool LRenderAheadThread::RingFull() const { return (write_ + 1) % kRingSlots == read_; }

// Only the worker pushes, after it has seen room; null marks the end. The other thread can only
// add room in between, so no waiting frame is overwritten.
void LRenderAheadThread::Push(LVideoFrame* frame) {
  LLock lock(lock_);
  ring_[write_] = frame;
  write_ = (write_ + 1) % kRingSlots;
  if (RingFull()) ResetEvent(ringHasRoom_);
  SetEvent(frameReady_);
}

LVideoFrame* LRenderAheadThread::TakeSpare() {
  {
    LLock lock(lock_);
    if (spareCount_ > 0) return spares_[--spareCount_];
  }
  return new LVideoFrame;
}

void LRenderAheadThread::GiveSpare(LVideoFrame* frame) {
  if (!frame) return;
  {
    LLock lock(lock_);
    if (spareCount_ < kRingSlots) {
      spares_[spareCount_++] = frame;
      return;
    }
  }
  delete frame;
}

void LRenderAheadThread::DropFrames() {
  LVideoFrame* dropped[kRingSlots] = {};
  {
    LLock lock(lock_);
    for (int i = 0; read_ != write_; ++i) {
      dropped[i] = ring_[read_];
      ring_[read_] = nullptr;
      read_ = (read_ + 1) % kRingSlots;
    }
    if (frameReady_) ResetEvent(frameReady_);
    if (ringHasRoom_) SetEvent(ringHasRoom_);
  }
  // The null end marker may be among them; GiveSpare ignores it.
  for (LVideoFrame* frame : dropped) GiveSpare(frame);
}

void LRenderAheadThread::Run() {
  while (!IsCancelled()) {
    bool ended;
    {
      LLock lock(lock_);
      ended = ended_;
    }
    // After the end the worker sleeps until a command asks it to pause; a seek then clears ended_.
    // A stop ends the wait and the loop.
    if (ended && WaitFor(pauseRequest_, INFINITE) != L_WAIT_SIGNALLED) break;
    if (IsHandleSignaled(pauseRequest_)) {
      ResetEvent(pauseRequest_);
      SetEvent(paused_);
      // While it waits here the worker leaves the ring alone, so the calling thread may clear it.
      if (WaitFor(commandReady_, INFINITE) != L_WAIT_SIGNALLED) break;
    }
    if (IsHandleSignaled(commandReady_)) {
      ResetEvent(commandReady_);
      DoCommand();
      SetEvent(commandDone_);
      continue;
    }
    bool full;
    {
      LLock lock(lock_);
      full = RingFull();
    }
    if (full) {
      // A short wait, not an endless one: the loop must come round to see a pause request while
      // the ring is full.
      WaitFor(ringHasRoom_, kRetryMs);
      continue;
    }
    // The chain draws into a frame the consumer gave back, so that its
    // nodes reuse that pixel memory.
    LVideoFrame* frame = TakeSpare();
    if (wrapped_->GetFrame(&chainCancel_, frame, L_NO_WAIT_LIMIT)) {
      // Pixels that belong to someone else are copied here: the owner may
      // overwrite them while the frame waits in the ring.
      LImage& image = frame->image;
      if (image.GetStore() && !image.GetStore()->mayHandOver) {
        LImage owned;
        owned.Assign(image);
        image.Clear();
        owned.MoveTo(image);
      }
      Push(frame);
      continue;
    }
    GiveSpare(frame);
    if (IsCancelled()) break;
    // A failure ends the stream as well: a consumer that waits without limit
    // would otherwise never learn of it. The status tells the two apart.
    uint8_t failed = L_SOURCE_GOOD;
    if (wrapped_->HasFailed()) {
      failed = wrapped_->GetStatus();
      if (failed == L_SOURCE_GOOD) failed = L_SOURCE_UPSTREAM_FAILED;
    }
    {
      LLock lock(lock_);
      ended_ = true;
      failedStatus_ = failed;
    }
    Push(nullptr);
  }
  DropFrames();
  wrapped_.Reset();
}

// Calls the wrapped source outside the lock, or a slow seek would hold up everyone who needs it.
void LRenderAheadThread::DoCommand() {
  int32_t command, seekMs, kind;
  void* record;
  {
    LLock lock(lock_);
    command = command_;
    seekMs = seekMs_;
    kind = queryKind_;
    record = queryRecord_;
  }
  if (command == kCommandSeek) {
    DropFrames();
    const bool result = wrapped_->Seek(seekMs);
    LLock lock(lock_);
    seekResult_ = result;
    ended_ = false;
  } else if (command == kCommandQuery) {
    const bool result = kind != L_QUERY_NEXT_FRAME_TIME && wrapped_->Query(kind, record);
    LLock lock(lock_);
    queryResult_ = result;
  }
}

// Runs a command on the worker in two rounds: pause and paused, ready and done. Each answer event
// is cleared before its request is set, or a leftover signal would pass for a new one. `record`
// stays valid for the worker because the caller is held here until the command is done.
bool LRenderAheadThread::RunCommand(int32_t command, int32_t seekMs, int32_t kind, void* record) {
  ResetEvent(paused_);
  SetEvent(pauseRequest_);
  if (!WaitForHandle(paused_, INFINITE)) return false;
  {
    LLock lock(lock_);
    command_ = command;
    seekMs_ = seekMs;
    queryKind_ = kind;
    queryRecord_ = record;
  }
  DropFrames();
  ResetEvent(commandDone_);
  SetEvent(commandReady_);
  if (!WaitForHandle(commandDone_, INFINITE)) return false;
  LLock lock(lock_);
  command_ = kCommandNone;
  return command == kCommandSeek ? seekResult_ : queryResult_;
}

bool LRenderAheadThread::Seek(int32_t ms) {
  if (!started_) return wrapped_->Seek(ms);
  return RunCommand(kCommandSeek, ms, 0, nullptr);
}

bool LRenderAheadThread::Query(int32_t kind, void* record) {
  // The wrapped source runs ahead by the frames in the ring, so its next time need not be the
  // consumer's.
  if (kind == L_QUERY_NEXT_FRAME_TIME) return false;
  // Answered here: the worker may be inside a frame for a long time.
  if (kind == L_QUERY_PREPARING_FRAME) return IsPreparing();
  if (!started_) return wrapped_->Query(kind, record);
  return RunCommand(kCommandQuery, 0, kind, record);
}

// False when the wait ends without a frame, or at the end marker, which leaves frameReady_ set so
// that later pulls return at once.
bool LRenderAheadThread::TakeFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  if (!frame) return false;
  if (!EnsureStarted()) return wrapped_->GetFrame(cancel, frame, waitMs);
  {
    LLock lock(lock_);
    if (ended_ && read_ == write_) return false;
  }
  const bool ready = cancel ? cancel->WaitFor(frameReady_, DWORD(waitMs)) == L_WAIT_SIGNALLED
                            : WaitForHandle(frameReady_, DWORD(waitMs));
  if (!ready) return false;
  LVideoFrame* taken;
  {
    LLock lock(lock_);
    if (read_ == write_) return false;
    taken = ring_[read_];
    if (!taken) return false;  // the end marker stays for every later pull
  }
  // The worker never touches the slot at read_, so the frame is read while it
  // still holds its place. The consumer's old pixels go to the worker for a
  // later frame; pixels the consumer only borrowed are let go instead.
  LImage& image = frame->image;
  if (image.GetStore() && !image.GetStore()->mayHandOver) image.Clear();
  image.Swap(taken->image);
  frame->time = taken->time;
  frame->aux = taken->aux;
  {
    // The slot is freed only once the old pixels wait among the spares: a
    // worker woken by the room would otherwise find no spare and make a
    // frame's memory anew.
    LLock lock(lock_);
    ring_[read_] = nullptr;
    read_ = (read_ + 1) % kRingSlots;
    // Cleared under the same lock as Push sets it, so a frame pushed meanwhile cannot lose its
    // signal.
    if (read_ == write_) ResetEvent(frameReady_);
    if (spareCount_ < kRingSlots) {
      spares_[spareCount_++] = taken;
      taken = nullptr;
    }
    SetEvent(ringHasRoom_);
  }
  // Null unless the spares were full.
  delete taken;
  return true;
}

LRenderAheadSource::LRenderAheadSource(const LFrameSourceRef& wrapped) : thread_(wrapped) {
  // Read before the worker exists, so these calls need no handshake with it.
  status_ = wrapped->GetStatus();
  format_ = wrapped->GetFormat();
  length_ = wrapped->GetLength();
}

LRenderAheadSource::~LRenderAheadSource() = default;

bool LRenderAheadSource::GetFrame(LCancelCheck* cancel, LVideoFrame* frame, uint32_t waitMs) {
  return thread_.TakeFrame(cancel, frame, waitMs);
}

bool LRenderAheadSource::Seek(int32_t ms) { return thread_.Seek(ms); }

bool LRenderAheadSource::Query(int32_t kind, void* record) { return thread_.Query(kind, record); }

bool LRenderAheadSource::Hint(int32_t) { return false; }

bool LRenderAheadSource::HasFailed() { return GetStatus() != L_SOURCE_GOOD; }

uint8_t LRenderAheadSource::GetStatus() {
  if (status_ != L_SOURCE_GOOD) return status_;
  return thread_.FailedStatus();
}

// A failed source, or one that already works ahead, is passed on as it is, so no second worker and
// ring are stacked on it. `upstream` must not be null.
void CreateRenderAheadSource(LFrameSourceRef* out, const LFrameSourceRef& upstream) {
  if (!out) return;
  if (upstream->HasFailed() || dynamic_cast<LRenderAheadSource*>(upstream.Get())) {
    out->Assign(upstream);
    return;
  }
  out->Attach(new LRenderAheadSource(upstream));
}
