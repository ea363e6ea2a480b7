// A GDI colour with an alpha byte, as the drawing code passes colours to
// GDI+.
#pragma once

#include <windows.h>

#include <cstdint>

#pragma pack(push, 1)
// A COLORREF (0x00BBGGRR) followed by alpha (0 transparent, 255 opaque),
// packed so that arrays of them have nothing between the records.
struct LColourAlpha {
  COLORREF colour = 0;
  uint8_t alpha = 255;
};
#pragma pack(pop)
static_assert(sizeof(LColourAlpha) == 5, "colour records are packed");

// The GDI+ ARGB value: alpha << 24 | red << 16 | green << 8 | blue.
inline uint32_t ToArgb(LColourAlpha c) {
  return uint32_t(c.alpha) << 24 | uint32_t(GetRValue(c.colour)) << 16 | uint32_t(GetGValue(c.colour)) << 8 |
         uint32_t(GetBValue(c.colour));
}
// A bare COLORREF is opaque.
inline uint32_t ToArgb(COLORREF colour) { return ToArgb(LColourAlpha{colour, 255}); }
