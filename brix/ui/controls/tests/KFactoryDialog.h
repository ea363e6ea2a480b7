// A modeless dialog built in code for the control tests: created empty, its
// controls made by the test's init callback in OnInitDialog (as the program's
// own dialogs do), and helpers that pump messages and read the screen.
#pragma once

#include <windows.h>

#include <functional>

#include "KMouseInput.h"
#include "ui/window/LDialog.h"

namespace ktest {

class FactoryDialog : public LDialog {
 public:
  std::function<void(FactoryDialog&)> init;
  // Creates the dialog at (x, y) with that client size; plain switches the
  // dark theme off first thing in OnInitDialog.
  bool Create(int width, int height, bool plain = false, int x = 40, int y = 40) {
    plain_ = plain;
    if (!CreateModelessEmpty(this, nullptr)) return false;
    RECT frame = {0, 0, width, height};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(Window(), GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(Window(), GWL_EXSTYLE)));
    SetWindowPos(Window(), nullptr, x, y, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
  }
  ~FactoryDialog() override {
    if (const HWND window = Window()) DestroyWindow(window);
  }
  HWND Item(UINT id) const { return GetDlgItem(Window(), static_cast<int>(id)); }
  void OnInitDialog() override {
    if (plain_) DisableDarkTheme(this);
    if (init) init(*this);
  }

 private:
  bool plain_ = false;
};

// The pixel the screen shows at a client point of a window.
inline COLORREF ScreenPixelOf(HWND window, POINT client) {
  ClientToScreen(window, &client);
  const HDC screen = GetDC(nullptr);
  const COLORREF colour = GetPixel(screen, client.x, client.y);
  ReleaseDC(nullptr, screen);
  return colour;
}

// Shows the top-level window above the others and waits (pumping) until the
// screen shows the colour at a client point of probed, or gives up after
// about three seconds.
inline bool ShowAndWaitForPixel(HWND shown, HWND probed, POINT client, COLORREF colour) {
  SetWindowPos(shown, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
  for (int i = 0; i < 60; ++i) {
    UpdateWindow(shown);
    PumpFor(50);
    if (ScreenPixelOf(probed, client) == colour) return true;
  }
  return false;
}

}  // namespace ktest
