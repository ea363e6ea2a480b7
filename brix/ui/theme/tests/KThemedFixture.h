// Helpers of the themed control tests: a dark dialog shown on top of the
// test display, pixels read from the screen at window (not client)
// coordinates, colours compared with a stated tolerance.
#pragma once

#include <windows.h>

#include <cstdlib>

#include "../../controls/tests/KFactoryDialog.h"
#include "KMouseInput.h"

namespace ktest {

// The pixel the screen shows at a point of a window's own rectangle
// (0, 0 is its top-left corner, frame included).
inline COLORREF ScreenPixelOfWindow(HWND window, POINT at) {
  RECT r = {};
  GetWindowRect(window, &r);
  const HDC screen = GetDC(nullptr);
  const COLORREF colour = GetPixel(screen, r.left + at.x, r.top + at.y);
  ReleaseDC(nullptr, screen);
  return colour;
}

// Every channel within tolerance.
inline bool ColourNear(COLORREF a, COLORREF b, int tolerance) {
  return std::abs(int(GetRValue(a)) - int(GetRValue(b))) <= tolerance &&
         std::abs(int(GetGValue(a)) - int(GetGValue(b))) <= tolerance &&
         std::abs(int(GetBValue(a)) - int(GetBValue(b))) <= tolerance;
}

// The colour a 0x4B4B4B veil at alpha 150 of 255 makes of a colour.
inline COLORREF UnderDisabledVeil(COLORREF colour) {
  const auto mix = [](int c) { return (c * (255 - 150) + 0x4B * 150) / 255; };
  return RGB(mix(GetRValue(colour)), mix(GetGValue(colour)), mix(GetBValue(colour)));
}

// Shows the dialog on top, repaints everything and lets the paint arrive on
// the screen.
inline void ShowAndSettle(HWND dialog) {
  SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
  RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  PumpFor(DWORD(150));
}

// Waits (pumping, up to a minute) until the screen shows a colour near the
// expected one at a window point.
inline bool WaitForWindowPixel(HWND window, POINT at, COLORREF expected, int tolerance) {
  for (int i = 0; i < 1200; ++i) {
    if (ColourNear(ScreenPixelOfWindow(window, at), expected, tolerance)) return true;
    PumpFor(DWORD(50));
  }
  return false;
}

// The dialog on top and in front, so that input reaches it.
inline void BringToFront(HWND dialog) {
  SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
  SetForegroundWindow(dialog);
  UpdateWindow(dialog);
  PumpFor(DWORD(200));
}

// Mouse steps played from a second thread while this one pumps: a press
// on a scroll bar or an up-down enters the control's own tracking loop,
// which only the release (coming from the other thread) ends.
struct MouseStep {
  DWORD waitMs;  // before the step
  enum Kind { kMove, kDown, kUp } kind;
  int x, y;  // screen point of a move
  // Then, when set, waits (up to a minute) until it answers true: the state
  // the steps before should bring, reached however slowly the machine runs.
  // It runs on the player's thread.
  bool (*until)() = nullptr;
};
inline DWORD WINAPI PlayMouseSteps(void* parameter) {
  const auto* steps = static_cast<const MouseStep*>(parameter);
  for (; steps->waitMs != 0xFFFFFFFF; ++steps) {
    Sleep(steps->waitMs);
    for (int i = 0; steps->until && i < 6000 && !steps->until(); ++i) Sleep(10);
    if (steps->kind == MouseStep::kMove)
      MouseTo(steps->x, steps->y);
    else
      MouseButton(steps->kind == MouseStep::kDown);
  }
  return 0;
}
// Plays the steps (ended by one with waitMs 0xFFFFFFFF) and pumps until
// they are done and a little after.
inline void PlayMouse(const MouseStep* steps) {
  const HANDLE thread = CreateThread(nullptr, 0, &PlayMouseSteps, const_cast<MouseStep*>(steps), 0, nullptr);
  if (!thread) return;
  while (MsgWaitForMultipleObjects(1, &thread, FALSE, 50, QS_ALLINPUT) != WAIT_OBJECT_0) PumpFor(DWORD(5));
  CloseHandle(thread);
  PumpFor(DWORD(150));
}

// Counts the messages of one kind sent to a window of this thread while it
// lives: the work a handler does, which a test bounds instead of the time it
// takes. One at a time.
class SentMessageCounter {
 public:
  SentMessageCounter(HWND window, UINT message) {
    window_ = window;
    message_ = message;
    count_ = 0;
    hook_ = SetWindowsHookExW(WH_CALLWNDPROC, &Count, nullptr, GetCurrentThreadId());
  }
  ~SentMessageCounter() {
    if (hook_) UnhookWindowsHookEx(hook_);
  }
  SentMessageCounter(const SentMessageCounter&) = delete;
  SentMessageCounter& operator=(const SentMessageCounter&) = delete;
  bool Active() const { return hook_ != nullptr; }
  int Count() const { return count_; }
  void Reset() { count_ = 0; }

 private:
  static LRESULT CALLBACK Count(int code, WPARAM wParam, LPARAM lParam) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && call->hwnd == window_ && call->message == message_) ++count_;
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static inline HWND window_ = nullptr;
  static inline UINT message_ = 0;
  static inline int count_ = 0;
  HHOOK hook_ = nullptr;
};

// Pumps until the condition holds or about ms have passed.
template <typename Done>
bool PumpUntil(Done done, DWORD ms) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > ms) return false;
    PumpFor(DWORD(20));
  }
  return true;
}

}  // namespace ktest
