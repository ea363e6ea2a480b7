/*
 * Sends mail in the background: callers add a copy of a message, and one worker thread sends it or
 * keeps it for a later attempt. New messages wait in a list guarded by the lock, while failed ones
 * go to a retry list that the worker handles without it. One event wakes the worker; the other
 * tells waiters that no new message is queued or being handled. Idle can therefore hold while
 * retries are still waiting. The thread starts with the first message added.
 */
#include "net/LMailQueue.h"

#include <atomic>
#include <new>

#include "gen/LCancelCheck.h"
#include "gen/LLog.h"
#include "gen/LString.h"
#include "net/LMailSender.h"

namespace {

// Set by GetMailQueue only, so the free functions below do nothing, and create no queue, if none
// was ever used.
std::atomic<LMailQueue*> g_queue{nullptr};

}  // namespace

LMailQueueItem::~LMailQueueItem() {
  // Deleting an item also deletes its files when asked to, whether it was sent, given up or left
  // over at exit.
  if (deleteAttachments)
    for (int i = 0; i < attachmentCount; ++i)
      if (attachments[i].length) DeleteFileW(attachments[i].Text());
  delete[] attachments;
}

LMailQueue::LMailQueue() : LMailQueue(Timing(), SendMailMessage) {}

LMailQueue::LMailQueue(const Timing& timing, LMailSendFunction send) : LThread(L"BGEm"), timing_(timing), send_(send) {
  workEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Starts signaled, so a queue that never got a message counts as idle.
  idleEvent_ = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  InitializeCriticalSection(&lock_);
}

LMailQueue::~LMailQueue() {
  // The worker must be gone before the lists, the lock and the events are taken down.
  Stop(INFINITE);
  // What is still queued at exit cannot be sent any more; the log says so.
  for (LMailQueueItem* list : {pending_, retry_})
    for (LMailQueueItem* item = list; item; item = item->next)
      LogFormat(L"Sending Email: not sent before exit: %s", 1, item->recipients);
  FreeList(pending_);
  FreeList(retry_);
  DeleteCriticalSection(&lock_);
  if (workEvent_) CloseHandle(workEvent_);
  if (idleEvent_) CloseHandle(idleEvent_);
}

void LMailQueue::FreeList(LMailQueueItem* list) {
  while (list) {
    LMailQueueItem* next = list->next;
    delete list;
    list = next;
  }
}

// Copies the texts, so the caller's message may go away after the return. True means queued, not
// sent.
bool LMailQueue::Add(const LMailMessage& message, bool deleteAttachments) {
  LMailQueueItem* item = new (std::nothrow) LMailQueueItem;
  if (!item) return false;
  CopyStringBoundedW260(message.recipients, item->recipients);
  CopyStringBoundedW260(message.sender, item->sender);
  if (message.subject) item->subject.Assign(message.subject);
  if (message.body) item->body.Assign(message.body);
  const int count = message.attachments && message.attachmentCount > 0 ? message.attachmentCount : 0;
  if (count) {
    item->attachments = new (std::nothrow) LString[size_t(count)];
    if (!item->attachments) {
      delete item;
      return false;
    }
    // Set only once the array exists, because the destructor loops up to this count.
    item->attachmentCount = count;
    for (int i = 0; i < count; ++i) item->attachments[i].Assign(message.attachments[i] ? message.attachments[i] : L"");
  }
  item->deleteAttachments = deleteAttachments ? 1 : 0;
  EnterCriticalSection(&lock_);
  if (pendingTail_) {
    pendingTail_->next = item;
  } else {
    pending_ = item;
  }
  pendingTail_ = item;
  // Done under the lock, as Run sets this event under it too; otherwise the queue could look idle
  // with an item waiting.
  ResetEvent(idleEvent_);
  SetEvent(workEvent_);
  LeaveCriticalSection(&lock_);
  if (!IsRunning()) Start();
  return true;
}

bool LMailQueue::IsIdle() const { return IsHandleSignaled(idleEvent_); }

int LMailQueue::RetryCount() { return retryCount_.load(); }

// Leaves out the item being sent and those waiting for a retry.
int LMailQueue::PendingCount() {
  EnterCriticalSection(&lock_);
  int count = 0;
  for (LMailQueueItem* item = pending_; item; item = item->next) ++count;
  LeaveCriticalSection(&lock_);
  return count;
}

void LMailQueue::ReportError(const wchar_t* text) { LogFormat(L"Sending Email: %s", 1, text ? text : L""); }

void LMailQueue::SetText(const wchar_t* text, int) { LogFormat(L"Sending Email: %s", 0, text ? text : L""); }

LMailQueueItem* LMailQueue::TakeDueRetry(DWORD* untilDueMs) {
  *untilDueMs = INFINITE;
  // The wait grows with the attempts: with a unit of 60000 ms, two failures make it 120000. After
  // 50000 ms, 70001 remain. The unsigned subtraction stays right when the tick count wraps.
  const DWORD now = GetTickCount();
  LMailQueueItem* previous = nullptr;
  for (LMailQueueItem* item = retry_; item; previous = item, item = item->next) {
    const uint64_t due = uint64_t(uint32_t(item->attempts)) * timing_.retryUnitMs;
    const DWORD waited = now - item->lastAttempt;
    if (waited > due) {
      // In the worker's hands from here: not idle, before it leaves the
      // retry count.
      ResetEvent(idleEvent_);
      if (previous) {
        previous->next = item->next;
      } else {
        retry_ = item->next;
      }
      if (retryTail_ == item) retryTail_ = previous;
      item->next = nullptr;
      retryCount_--;
      return item;
    }
    const uint64_t left = due - waited + 1;
    if (left < *untilDueMs) *untilDueMs = DWORD(left);
  }
  return nullptr;
}

// Takes over the item: on return it is either deleted or in the retry list.
void LMailQueue::SendItem(LMailQueueItem* item) {
  if (!defaultsApplied_) {
    ApplyMailDefaults();
    defaultsApplied_ = true;
  }
  const wchar_t** paths = item->attachmentCount ? new (std::nothrow) const wchar_t*[size_t(item->attachmentCount)]
                                                : nullptr;
  int result = L_FAILED;
  bool sent = false;
  if (!item->attachmentCount || paths) {
    for (int i = 0; i < item->attachmentCount; ++i) paths[i] = item->attachments[i].Text();
    LMailMessage message;
    message.recipients = item->recipients;
    message.subject = item->subject.Text();
    message.body = item->body.Text();
    message.attachments = paths;
    message.attachmentCount = item->attachmentCount;
    CopyStringBoundedW260(item->sender, message.sender);
    bool stopped = false;
    if (item->attempts > 0) {
      // Add signals workEvent_, so a new message ends the pause early; only a cancelled wait skips
      // the send.
      LWaitHandleSet set;
      set.Add(workEvent_);
      stopped = WaitForAny(set, timing_.retryPauseMs) == L_WAIT_CANCELLED;
    }
    if (!stopped) {
      result = send_(*this, message);
      sent = true;
    }
  }
  delete[] paths;
  // Only a real failed send counts as an attempt, not a stop or a lack of memory.
  if (sent && result == L_FAILED) ++item->attempts;
  // Any result but failure finishes the item, except a cancel caused by stopping the thread; that
  // item is kept, and the destructor logs it.
  if (sent && result != L_FAILED && !(result == L_CANCELLED && IsCancelled())) {
    delete item;
    return;
  }
  if (item->attempts >= timing_.maxAttempts) {
    LogFormat(L"Sending Email: given up after %d attempts: %s", 1, item->attempts, item->recipients);
    delete item;
    return;
  }
  // Failed, or stopped before or while sending: kept for another attempt.
  item->lastAttempt = GetTickCount();
  item->next = nullptr;
  if (retryTail_) {
    retryTail_->next = item;
  } else {
    retry_ = item;
  }
  retryTail_ = item;
  retryCount_++;
}

void LMailQueue::Run() {
  while (!IsCancelled()) {
    // Reset before the list is read: a message added afterwards signals again and ends the wait
    // below at once.
    ResetEvent(workEvent_);
    EnterCriticalSection(&lock_);
    LMailQueueItem* item = pending_;
    if (item) {
      pending_ = item->next;
      if (!pending_) pendingTail_ = nullptr;
      item->next = nullptr;
    } else {
      SetEvent(idleEvent_);
    }
    LeaveCriticalSection(&lock_);
    if (!item) {
      DWORD untilDue = INFINITE;
      item = TakeDueRetry(&untilDue);
      if (!item) {
        DWORD wait = retry_ ? timing_.retryWaitMs : timing_.idleWaitMs;
        // Sleeps no longer than until the next retry is due: 1200 ms left beats a retryWaitMs of
        // 5000.
        if (untilDue < wait) wait = untilDue;
        LWaitHandleSet set;
        set.Add(workEvent_);
        WaitForAny(set, wait);
        continue;
      }
    }
    SendItem(item);
  }
  // Signaled even with items left, so nobody waits for a worker that has ended.
  SetEvent(idleEvent_);
}

void LMailQueue::RaisePriority() {
  if (!IsIdle() && ThreadHandle()) SetThreadPriority(ThreadHandle(), THREAD_PRIORITY_NORMAL);
}

// Waits for new messages but not for later retries, then stops the thread.
void LMailQueue::Shutdown(DWORD waitMs) {
  RaisePriority();
  WaitForHandle(idleEvent_, waitMs);
  Stop(10000);
}

LMailQueue& GetMailQueue() {
  static LMailQueue queue;
  g_queue = &queue;
  return queue;
}

void RaiseMailQueuePriority() {
  if (LMailQueue* queue = g_queue.load()) queue->RaisePriority();
}

void ShutdownMailQueue() {
  // Allows 7 seconds for sending, before Stop gets its own limit.
  if (LMailQueue* queue = g_queue.load()) queue->Shutdown(7000);
}
