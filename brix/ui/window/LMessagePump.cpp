#include "ui/window/LMessagePump.h"

#include "ui/window/LWindow.h"

namespace {

// What one wake of a pumping wait means.
enum class Wake { kSignalled, kTimeout, kInput, kFailed };

// Waits on the handles and the thread's input for the remaining time. Input
// already in the queue counts too (MWMO_INPUTAVAILABLE), so a message that
// arrived between two waits is not slept over.
Wake WaitOnce(const HANDLE* handles, DWORD count, DWORD ms) {
  const DWORD answer = MsgWaitForMultipleObjectsEx(count, handles, ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  if (answer < WAIT_OBJECT_0 + count) return Wake::kSignalled;
  if (answer == WAIT_OBJECT_0 + count) return Wake::kInput;
  if (answer >= WAIT_ABANDONED_0 && answer < WAIT_ABANDONED_0 + count) return Wake::kSignalled;
  if (answer == WAIT_TIMEOUT) return Wake::kTimeout;
  return Wake::kFailed;
}

// The loop all three waits share: on input ask the check (which pumps), then
// wait again for what is left of the time.
int PumpingWait(LCancelCheck& check, const HANDLE* handles, DWORD count, DWORD ms, int onTimeout) {
  // A wait begun after the cancel (or with the window gone) does not wait.
  if (check.IsCancelled()) return L_WAIT_CANCELLED;
  DWORD remaining = ms;
  DWORD start = GetTickCount();
  for (;;) {
    switch (WaitOnce(handles, count, remaining)) {
      case Wake::kSignalled: return L_WAIT_SIGNALLED;
      case Wake::kTimeout: return onTimeout;
      case Wake::kFailed: return L_WAIT_TIMEOUT;
      case Wake::kInput: break;
    }
    if (check.IsCancelled()) return L_WAIT_CANCELLED;
    if (remaining == INFINITE) continue;
    const DWORD now = GetTickCount();
    DWORD elapsed = now - start;
    if (elapsed > remaining) elapsed = remaining;
    remaining -= elapsed;
    start += elapsed;
    // The time ran out while the messages were handled: a last look at the
    // handles without waiting decides.
    if (remaining == 0) {
      const Wake last = WaitOnce(handles, count, 0);
      if (last == Wake::kSignalled) return L_WAIT_SIGNALLED;
      return last == Wake::kFailed ? L_WAIT_TIMEOUT : onTimeout;
    }
  }
}

}  // namespace

int SleepWithMessages(LCancelCheck& check, DWORD ms) {
  // The time passing is this wait's success.
  return PumpingWait(check, nullptr, 0, ms, L_WAIT_SIGNALLED);
}

int WaitForHandleWithMessages(LCancelCheck& check, HANDLE handle, DWORD ms) {
  return PumpingWait(check, &handle, 1, ms, L_WAIT_TIMEOUT);
}

int WaitForHandlesWithMessages(LCancelCheck& check, LWaitHandleSet& set, DWORD ms) {
  int count = set.Count();
  if (count > LWaitHandleSet::kMaxHandles) count = LWaitHandleSet::kMaxHandles;
  if (count < 0) count = 0;
  return PumpingWait(check, set.Handles(), static_cast<DWORD>(count), ms, L_WAIT_TIMEOUT);
}

namespace {

bool PumpQueue(LWindow* window, bool* quitSeen) {
  if (!window || !window->Window() || !IsWindow(window->Window())) return false;
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(message.wParam));
      if (quitSeen) *quitSeen = true;
      break;
    }
    const HWND dialog = window->Window();
    if (!dialog || !IsDialogMessageW(dialog, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    window->ReleaseQueue().Drain();
    if (!window->Window() || !IsWindow(window->Window())) return false;
  }
  return true;
}

}  // namespace

bool PumpDialogMessages(LWindow* window) { return PumpQueue(window, nullptr); }

bool LMessagePump::PumpMessages() {
  if (!pumpWindow_ || !pumpWindow_->Window()) return true;
  bool quit = false;
  if (!PumpQueue(pumpWindow_, &quit)) return true;
  // The program is ending: the task stops rather than run on (and its
  // waits would wake for the quit again and again).
  if (quit) cancelled_ = true;
  return cancelled_;
}
