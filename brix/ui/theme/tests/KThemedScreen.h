// What the screen shows of a themed control, read back for the tests: a
// control's client area copied from the screen in one go, and real input
// (pointer, button, keys) through the system's input queue.
#pragma once

#include <windows.h>

#include <vector>

#include "../../controls/tests/KControlDialog.h"
#include "KMouseInput.h"

namespace ktest {

// The client area of a window as the screen shows it (COLORREF values).
struct ScreenArea {
  int width = 0, height = 0;
  std::vector<COLORREF> pixels;

  COLORREF At(int x, int y) const { return pixels[size_t(y) * width + x]; }
  bool Contains(COLORREF colour) const {
    for (COLORREF c : pixels)
      if (c == colour) return true;
    return false;
  }
  int Count(COLORREF colour) const {
    int n = 0;
    for (COLORREF c : pixels) n += c == colour;
    return n;
  }
};

inline ScreenArea CaptureClient(HWND window) {
  ScreenArea area;
  RECT client;
  GetClientRect(window, &client);
  area.width = client.right;
  area.height = client.bottom;
  if (area.width <= 0 || area.height <= 0) return area;
  POINT origin = {0, 0};
  ClientToScreen(window, &origin);
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = area.width;
  info.bmiHeader.biHeight = -area.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, area.width, area.height, screen, origin.x, origin.y, SRCCOPY);
  GdiFlush();
  const auto* bgra = static_cast<const BYTE*>(bits);
  area.pixels.resize(size_t(area.width) * area.height);
  for (size_t i = 0; i < area.pixels.size(); ++i) area.pixels[i] = RGB(bgra[i * 4 + 2], bgra[i * 4 + 1], bgra[i * 4]);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return area;
}

// Pumps until the control's client point shows the colour (about two
// seconds at most); answers what it shows last.
inline COLORREF WaitForPixel(HWND control, int x, int y, COLORREF colour) {
  COLORREF seen = CLR_INVALID;
  for (int i = 0; i < 40; ++i) {
    Pump(50);
    const ScreenArea area = CaptureClient(control);
    if (x < area.width && y < area.height) seen = area.At(x, y);
    if (seen == colour) break;
  }
  return seen;
}

inline POINT CentreOnScreen(HWND control) {
  RECT client;
  GetClientRect(control, &client);
  POINT p = {client.right / 2, client.bottom / 2};
  ClientToScreen(control, &p);
  return p;
}

inline void MouseToControl(HWND control, int x, int y) {
  POINT p = {x, y};
  ClientToScreen(control, &p);
  MouseTo(p.x, p.y);
  Pump(80);
}

// Parks the pointer in the screen's bottom-right corner, away from the
// test windows.
inline void ParkMouse() {
  MouseTo(GetSystemMetrics(SM_CXSCREEN) - 2, GetSystemMetrics(SM_CYSCREEN) - 2);
  Pump(80);
}

// Pumps through the dialog manager (IsDialogMessage), as a dialog's own
// loop does, so that Enter, Tab and the space bar work as in a dialog.
inline void PumpDialog(HWND dialog, unsigned ms) {
  const DWORD start = GetTickCount();
  do {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (IsDialogMessageW(dialog, &message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(5);
  } while (GetTickCount() - start < ms);
}

}  // namespace ktest
