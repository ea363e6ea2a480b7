// A control filled with its colour; a click opens the colour picker with it
// and, when the picker is confirmed, takes the picked colour and repaints.
#pragma once

#include <windows.h>

#include "ui/draw/LCustomWindow.h"

class LColourSwatch : public LCustomWindowGdi {
 public:
  explicit LColourSwatch(COLORREF colour = 0) : colour_(colour) {}

  COLORREF Colour() const { return colour_; }
  void SetColour(COLORREF colour);

  void Draw(LGdiDrawContext* context) override;
  void OnLButtonUp(int x, int y) override;

 private:
  COLORREF colour_;
};
