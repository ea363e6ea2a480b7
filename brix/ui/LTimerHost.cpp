/*
 * Runs one-shot timers on an invisible, zero-size window made by the first Start. TimerProc finds
 * the object through the window's user data and kills the timer before calling OnTimer, so OnTimer
 * may start it again.
 */
#include "ui/LTimerHost.h"

LTimerHost::~LTimerHost() {
  if (window_) DestroyWindow(window_);
}

bool LTimerHost::Start(UINT_PTR id, UINT ms) {
  if (!window_) {
    window_ = CreateWindowExW(0, L"button", L"", 0, 0, 0, 0, 0, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (!window_) return false;
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  return SetTimer(window_, id, ms, TimerProc) != 0;
}

void CALLBACK LTimerHost::TimerProc(HWND window, UINT, UINT_PTR id, DWORD) {
  LTimerHost* self = reinterpret_cast<LTimerHost*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!self) return;
  KillTimer(self->window_, id);
  self->OnTimer(id);
}
