// One-shot timers for objects without a window of their own. A hidden
// window, made on the first Start, receives the timers; each timer is killed
// before OnTimer is called, so every Start fires once.
#pragma once

#include <windows.h>

class LTimerHost {
 public:
  LTimerHost() = default;
  // Destroys the hidden window and with it every pending timer. Call on the
  // thread that started the timers.
  virtual ~LTimerHost();
  LTimerHost(const LTimerHost&) = delete;
  LTimerHost& operator=(const LTimerHost&) = delete;

  // The timer id fired once, on the thread that called Start, while it
  // pumps messages.
  virtual void OnTimer(UINT_PTR id) = 0;

  // Has OnTimer (id) called once after ms; starting an id that is pending
  // starts it again. False when the window or the timer cannot be made.
  bool Start(UINT_PTR id, UINT ms);

  HWND Window() const { return window_; }

 private:
  static void CALLBACK TimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);

  HWND window_ = nullptr;
};
