// Small drawing pieces the themed trackbars, lists, trees and tabs share.
#pragma once

#include <windows.h>

#include "ui/theme/LDarkPalette.h"

namespace themed_drawing {

// The disabled overlay: the dialog background at alpha 150 of 255 over the
// rectangle.
inline void FillDisabledOverlay(HDC dc, const RECT& rect) {
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  if (w <= 0 || h <= 0) return;
  const HDC memory = CreateCompatibleDC(dc);
  BITMAPINFO info = {};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 1, 1, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  const HBITMAP pixel = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (memory && pixel && bits) {
    *static_cast<DWORD*>(bits) = 0xFF000000u | (GetRValue(L_DARK_BACKGROUND) << 16) |
                                 (GetGValue(L_DARK_BACKGROUND) << 8) | GetBValue(L_DARK_BACKGROUND);
    const HGDIOBJ old = SelectObject(memory, pixel);
    const BLENDFUNCTION blend = {AC_SRC_OVER, 0, L_DARK_DISABLED_ALPHA, 0};
    AlphaBlend(dc, rect.left, rect.top, w, h, memory, 0, 0, 1, 1, blend);
    SelectObject(memory, old);
  }
  if (pixel) DeleteObject(pixel);
  if (memory) DeleteDC(memory);
}

// The average character width and the line height of the window's font.
inline void WindowFontMetrics(HWND window, int* averageWidth, int* lineHeight) {
  TEXTMETRICW metrics = {};
  const HDC dc = GetDC(window);
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(window, WM_GETFONT, 0, 0)));
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  *averageWidth = metrics.tmAveCharWidth;
  *lineHeight = metrics.tmHeight;
}

// A one-pixel horizontal or vertical line as a filled rectangle, end
// excluded.
inline void FillLine(HDC dc, COLORREF colour, int x1, int y1, int x2, int y2) {
  RECT r = {x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1};
  if (r.right == r.left) r.right += 1;
  if (r.bottom == r.top) r.bottom += 1;
  const HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

}  // namespace themed_drawing
