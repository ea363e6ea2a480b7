// What the custom window tests share: a shown modeless dialog that holds
// "LPC" controls, a message pump, real mouse input and screen pixels.
#pragma once

#include <windows.h>

#include <string>

#include "ui/draw/LCustomWindow.h"
#include "ui/window/LDialog.h"

namespace ktest {

// Dispatches the thread's messages for about that long (at least one pass).
inline void DispatchMessagesFor(DWORD milliseconds = 0) {
  const DWORD start = GetTickCount();
  do {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (milliseconds) Sleep(5);
  } while (GetTickCount() - start < milliseconds);
}

// Pumps until the condition holds or a minute passed: a loaded machine
// only makes the wait longer.
template <typename Condition>
bool PumpUntil(Condition condition) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < 60000) {
    DispatchMessagesFor();
    if (condition()) return true;
    Sleep(5);
  }
  return condition();
}

// Moves the real pointer to a point of the screen, as the mouse does.
inline void MovePointer(POINT screen) {
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dx = LONG((screen.x * 65535 + GetSystemMetrics(SM_CXSCREEN) / 2) / (GetSystemMetrics(SM_CXSCREEN) - 1));
  input.mi.dy = LONG((screen.y * 65535 + GetSystemMetrics(SM_CYSCREEN) / 2) / (GetSystemMetrics(SM_CYSCREEN) - 1));
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &input, sizeof input);
}

inline POINT ScreenPoint(HWND window, int x, int y) {
  POINT p = {x, y};
  ClientToScreen(window, &p);
  return p;
}

// The pixel a window shows at a client point, read from its own DC.
inline COLORREF WindowPixel(HWND window, int x, int y) {
  const HDC dc = GetDC(window);
  const COLORREF colour = GetPixel(dc, x, y);
  ReleaseDC(window, dc);
  return colour;
}

// A modeless dialog, shown and in front, destroyed with the object.
class ShownDialog {
 public:
  explicit ShownDialog(bool dark = true, int width = 400, int height = 300) {
    if (!dark) DisableDarkTheme(&dialog);
    if (!LDialog::CreateModeless(&dialog, nullptr)) return;
    SetWindowPos(dialog.Window(), HWND_TOP, 40, 40, width, height, SWP_SHOWWINDOW);
    SetForegroundWindow(dialog.Window());
    DispatchMessagesFor();
  }
  ~ShownDialog() {
    if (dialog.Window()) DestroyWindow(dialog.Window());
    DispatchMessagesFor();
  }
  ShownDialog(const ShownDialog&) = delete;
  ShownDialog& operator=(const ShownDialog&) = delete;

  // An "LPC" control at that place of the client area.
  HWND AddControl(UINT id, int x, int y, int width, int height, DWORD style = WS_CHILD | WS_VISIBLE,
                  DWORD exStyle = 0) {
    const HWND control = CreateChildControl(&dialog, kCustomWindowClass, L"", id, style, exStyle);
    if (control) SetWindowPos(control, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    return control;
  }

  LDialog dialog;
};

// One shown dialog for every test that needs no fresh one: hiding or
// destroying a captioned window costs the display about two seconds. Its
// controls are the tests' to destroy; it lives as long as the process.
inline ShownDialog& SharedDialog(bool dark = true) {
  static ShownDialog* shared[2] = {};
  if (!shared[dark]) shared[dark] = new ShownDialog(dark);
  return *shared[dark];
}

}  // namespace ktest
