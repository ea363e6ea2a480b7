// The button picture of the link and button-image tests and their tool: a
// red square inside a frame of the mask colour, so that a probe sees both
// whether the picture is drawn and whether its mask colour is left out.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/controls/LButtonImages.h"

namespace ktest {

constexpr COLORREF kFramedRed = RGB(220, 20, 30);

// A 16 x 16 bitmap: the red square is the inner 8 x 8, the frame 4 pixels.
inline HBITMAP FramedRedBitmap() {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = 16;
  info.bmiHeader.biHeight = -16;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  auto* rows = static_cast<uint8_t*>(bits);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool inside = x >= 4 && x < 12 && y >= 4 && y < 12;
      const COLORREF c = inside ? kFramedRed : L_BUTTON_PICTURE_MASK;
      uint8_t* p = rows + y * 48 + x * 3;  // 48 bytes a row: already a multiple of 4
      p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
    }
  return bitmap;
}

}  // namespace ktest
