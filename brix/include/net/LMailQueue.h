// The background e-mail queue: one worker thread takes queued messages one
// at a time and sends them with SendMailMessage (net/LMailSender.h), being
// itself the cancel check, so that status and error texts go to the log as
// "Sending Email: %s". A message that fails stays queued and is tried again
// after growing pauses (attempts x 10 minutes, each retry first pausing up
// to 2 minutes), up to 16 attempts; the 16th failure drops it. Nothing is
// lost silently: a message leaves the queue only when sent, cancelled by
// the user, or after its last attempt (which the log records).
//
// One queue per process (GetMailQueue); the web server's shutdown waits a
// little for it to drain and stops its thread (ShutdownMailQueue).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "gen/LString.h"
#include "gen/LThread.h"

struct LMailMessage;

struct LMailQueueItem {
  LMailQueueItem* next = nullptr;
  wchar_t recipients[260] = {};
  LString subject;
  LString body;
  wchar_t sender[260] = {};
  LString* attachments = nullptr;
  int32_t attachmentCount = 0;
  // The attachment files go with the item.
  uint8_t deleteAttachments = 0;
  int32_t attempts = 0;
  // Tick count (ms) of the last failed attempt.
  uint32_t lastAttempt = 0;

  ~LMailQueueItem();
};

// How the worker sends one message (SendMailMessage in the program).
using LMailSendFunction = int (*)(LCancelCheck& cancel, const LMailMessage& message);

class LMailQueue : public LThread {
 public:
  struct Timing {
    uint32_t retryUnitMs = 600000;   // a message is due after attempts x this
    uint32_t retryPauseMs = 120000;  // pause before a message is tried again
    uint32_t retryWaitMs = 600000;   // wait while retries are pending
    uint32_t idleWaitMs = 86400000;  // wait with nothing queued
    int32_t maxAttempts = 16;
  };

  LMailQueue();
  LMailQueue(const Timing& timing, LMailSendFunction send);
  ~LMailQueue();

  // Copies the message into a new item at the end of the pending list and
  // starts the worker when it does not run; false (nothing queued) when the
  // item could not be made.
  bool Add(const LMailMessage& message, bool deleteAttachments);
  // Nothing pending and nothing in the worker's hands (retries may wait).
  bool IsIdle() const;
  HANDLE IdleEvent() const { return idleEvent_; }
  // Messages waiting for another attempt, and those not yet tried.
  int RetryCount();
  int PendingCount();
  // A worker with work in hand runs at normal priority from here on.
  void RaisePriority();
  // Raises the worker's priority, waits up to waitMs for the queue to be
  // idle, then stops the thread.
  void Shutdown(DWORD waitMs);

  void Run() override;
  // The worker as the sender's cancel check: texts to the log.
  void ReportError(const wchar_t* text) override;
  void SetText(const wchar_t* text, int level) override;

 private:
  void SendItem(LMailQueueItem* item);
  LMailQueueItem* TakeDueRetry(DWORD* untilDueMs);
  static void FreeList(LMailQueueItem* list);

  Timing timing_;
  LMailSendFunction send_;
  HANDLE workEvent_ = nullptr;
  HANDLE idleEvent_ = nullptr;
  CRITICAL_SECTION lock_;
  LMailQueueItem* pending_ = nullptr;
  LMailQueueItem* pendingTail_ = nullptr;
  // Touched by the worker only (counted under the lock for RetryCount).
  LMailQueueItem* retry_ = nullptr;
  LMailQueueItem* retryTail_ = nullptr;
  std::atomic<int> retryCount_{0};
  bool defaultsApplied_ = false;
};

// The process's queue, made on first use and destroyed at exit.
LMailQueue& GetMailQueue();
// The server engine's shutdown: the worker's priority is raised before the
// web server stops (RaiseMailQueuePriority), then ShutdownMailQueue waits up
// to 7,000 ms for the queue to drain and stops its thread.
void RaiseMailQueuePriority();
void ShutdownMailQueue();
