// Real input for the window tests: the pointer moved, the left button and
// keys pressed through the system's input queue, as the mouse and keyboard
// do, and a visible top-most window for the input to reach.
#pragma once

#include <windows.h>

#include "KTestSupport.h"

namespace ktest {

// Moves the pointer to a screen point (absolute over the primary screen).
inline void MouseTo(int x, int y) {
  INPUT input = {};
  input.type = INPUT_MOUSE;
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  input.mi.dx = MulDiv(x, 65535, width - 1);
  input.mi.dy = MulDiv(y, 65535, height - 1);
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &input, sizeof input);
}

inline void MouseButton(bool down) {
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
  SendInput(1, &input, sizeof input);
}

// Moves the pointer to a screen point, lets the window under it see the
// move, and clicks the left button there.
inline void ClickAt(POINT at) {
  MouseTo(at.x, at.y);
  Sleep(30);
  MouseButton(true);
  MouseButton(false);
}

// The centre of a control's window rectangle on the screen.
inline POINT WindowCentre(HWND control) {
  RECT r = {};
  GetWindowRect(control, &r);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Clicks the centre of a control.
inline void ClickControl(HWND control) { ClickAt(WindowCentre(control)); }

// Presses and releases a key; it reaches the window with the focus.
inline void PressKey(WORD key) {
  INPUT input[2] = {};
  input[0].type = input[1].type = INPUT_KEYBOARD;
  input[0].ki.wVk = input[1].ki.wVk = key;
  input[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, input, sizeof(INPUT));
}

// Dispatches the thread's messages for a while.
inline void PumpFor(unsigned ms) {
  PumpMessagesUntil([] { return false; }, ms);
}

// Shows the window on top at a screen point and waits, dispatching this
// thread's messages, until it is the visible foreground window there with
// nothing left to paint (ten seconds at most); answers whether it got there.
inline bool ShowOnTop(HWND window, int x, int y) {
  SetWindowPos(window, HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
  SetForegroundWindow(window);
  UpdateWindow(window);
  return PumpMessagesUntil(
      [window, x, y] {
        RECT r = {};
        return IsWindowVisible(window) && GetForegroundWindow() == window && GetWindowRect(window, &r) &&
               r.left == x && r.top == y && !GetUpdateRect(window, nullptr, FALSE);
      },
      10000);
}

}  // namespace ktest
