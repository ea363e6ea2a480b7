/*
 * Picks a light and a dark shade for one bar from its flags and a blue level, then fills the bar
 * with a vertical gradient from the light shade at the top to the dark one at the bottom.
 */
#include "gen/LSuiteTile.h"

namespace {

COLORREF Scaled(int r, int g, int b, double factor) {
  auto channel = [factor](int v) {
    // The cast drops the fraction and the cap keeps a byte: 0xF5 is 245, and 245 * 1.05 = 257.25
    // ends as 255.
    const int scaled = static_cast<int>(v * factor);
    return scaled > 255 ? 255 : scaled;
  };
  return RGB(channel(r), channel(g), channel(b));
}

}  // namespace

void GetSuiteTileColours(int blueLevel, const LSuiteTileBar& bar, COLORREF* light, COLORREF* dark) {
  int r = 0x53, g = 0xD7, b = blueLevel;
  if (bar.first) {
    r = 0x49;
    g = 0xAF;
    b = blueLevel - 30;
  } else if (bar.second) {
    r = 0x71;
    g = 0xF5;
    b = blueLevel + 30;
  }
  // The offsets can leave 0 to 255, and % keeps a negative sign in C++: level 10 in a first bar
  // gives -20, which wraps to 236.
  b = ((b % 256) + 256) % 256;
  if (light) *light = Scaled(r, g, b, 1.05);
  if (dark) *dark = Scaled(r, g, b, 0.87);
}

void DrawSuiteTileBar(int blueLevel, const LSuiteTileBar& bar, HDC dc) {
  if (bar.bottom - bar.top <= 0 || !dc) return;
  COLORREF light, dark;
  GetSuiteTileColours(blueLevel, bar, &light, &dark);
  TRIVERTEX vertices[2] = {};
  vertices[0].x = bar.left;
  vertices[0].y = bar.top;
  // TRIVERTEX channels are 16 bits wide, so 0xFF becomes 0xFF00.
  vertices[0].Red = static_cast<COLOR16>(GetRValue(light) << 8);
  vertices[0].Green = static_cast<COLOR16>(GetGValue(light) << 8);
  vertices[0].Blue = static_cast<COLOR16>(GetBValue(light) << 8);
  vertices[1].x = bar.right;
  vertices[1].y = bar.bottom;
  vertices[1].Red = static_cast<COLOR16>(GetRValue(dark) << 8);
  vertices[1].Green = static_cast<COLOR16>(GetGValue(dark) << 8);
  vertices[1].Blue = static_cast<COLOR16>(GetBValue(dark) << 8);
  GRADIENT_RECT rect = {0, 1};
  GradientFill(dc, vertices, 2, &rect, 1, GRADIENT_FILL_RECT_V);
}
