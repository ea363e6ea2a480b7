// The timeline panel's separator lines (controls 319 to 322): thin windows
// that fill themselves with one grey.
#pragma once

#include "ui/draw/LCustomWindow.h"

class ANTimelineSeparator : public LCustomWindowGdi {
 public:
  enum : COLORREF { kColour = RGB(155, 155, 155) };
  void Draw(LGdiDrawContext* context) override;
  // Fills the rectangle of the device context with the separator grey.
  static void Paint(HDC dc, const RECT& box);
};
