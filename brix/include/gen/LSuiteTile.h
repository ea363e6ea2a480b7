// The coloured bar of a tile of the suite launcher.
#pragma once

#include <windows.h>

#include <cstdint>

struct LSuiteTileBar {
  int32_t top, bottom, left, right;
  bool first;   // the darker green
  bool second;  // the lighter green
};
// The bar's light (top) and dark (bottom) colours for a blue level.
void GetSuiteTileColours(int blueLevel, const LSuiteTileBar& bar, COLORREF* light, COLORREF* dark);
// A vertical gradient from the light colour at the top to the dark one at
// the bottom; nothing for an empty bar.
void DrawSuiteTileBar(int blueLevel, const LSuiteTileBar& bar, HDC dc);
