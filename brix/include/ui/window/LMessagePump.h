// The message pump of the progress windows: a cancel check whose every call
// keeps the UI thread's messages flowing, and the waits that pump while they
// wait, so that a long task on the UI thread leaves the windows drawn and
// the Cancel button working.
#pragma once

#include <windows.h>

#include "gen/LCancelCheck.h"

class LWindow;

// Waits that keep the UI thread's messages flowing; every input wakes the
// wait and check.IsCancelled() (which pumps) decides whether to go on.
// Answers L_WAIT_SIGNALLED / L_WAIT_CANCELLED / L_WAIT_TIMEOUT. A wait that
// fails (a bad or closed handle) answers L_WAIT_TIMEOUT instead of spinning.
// The time runs out as the tick count goes; INFINITE never runs out. A wait
// begun when the check already answers cancelled ends at once.
//
// The time passed (L_WAIT_SIGNALLED) or a cancel.
int SleepWithMessages(LCancelCheck& check, DWORD ms);
// The handle was signalled (or abandoned), a cancel, or the time-out.
int WaitForHandleWithMessages(LCancelCheck& check, HANDLE handle, DWORD ms);
// A handle of the set was signalled (or abandoned), a cancel, or the
// time-out. Waits on every handle the set holds (at most 63, which leaves
// the 64th wait slot to the thread's input).
int WaitForHandlesWithMessages(LCancelCheck& check, LWaitHandleSet& set, DWORD ms);

// Pumps the thread's queue for the dialog window (IsDialogMessage, else
// translate and dispatch) and drains the window object's deferred-release
// queue after every message; false when the window is gone (at once, without
// touching the queue, or after the message that destroyed it). A WM_QUIT is
// put back for the outer loop and ends the pumping.
bool PumpDialogMessages(LWindow* window);

// The cancel check a progress window serves: IsCancelled pumps the window's
// messages and then answers the cancelled flag (true once the window is
// gone); the waits are the pumping waits above. The status and progress
// operations are the window's to override.
class LMessagePump : public LCancelCheck {
 public:
  using LCancelCheck::Wait;
  using LCancelCheck::WaitFor;
  using LCancelCheck::WaitForAny;

  explicit LMessagePump(LWindow* window) : pumpWindow_(window) {}
  LMessagePump(const LMessagePump&) = delete;
  LMessagePump& operator=(const LMessagePump&) = delete;

  // Pumps the queue while the window exists; answers the cancelled flag,
  // or true at once when the window no longer exists. A WM_QUIT (left in
  // the queue for the program's loop) sets the flag.
  bool PumpMessages();

  bool IsCancelled() override { return PumpMessages(); }
  int Wait(DWORD ms) override { return SleepWithMessages(*this, ms); }
  int WaitFor(HANDLE handle, DWORD ms) override { return WaitForHandleWithMessages(*this, handle, ms); }
  int WaitForAny(LWaitHandleSet& set, DWORD ms) override { return WaitForHandlesWithMessages(*this, set, ms); }

  bool Cancelled() const { return cancelled_; }
  void SetCancelled(bool cancelled) { cancelled_ = cancelled; }

 protected:
  ~LMessagePump() = default;

 private:
  LWindow* pumpWindow_;
  // True until the window opens, and again after Cancel or its destruction.
  bool cancelled_ = true;
};
