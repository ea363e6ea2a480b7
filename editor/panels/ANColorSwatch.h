// The colour swatch of the fill dialog, the Background page and the
// property rows: a custom window that shows a colour, a gradient (over its
// whole area at full opacity) or, for "no colour", a grey checkerboard. A
// release of the left button over it tells its owner.
#pragma once

#include <windows.h>

#include "model/ANValueTypes.h"
#include "ui/draw/LCustomWindow.h"

class ANColorSwatch;

// Told when a swatch is clicked.
class ANSwatchOwner {
 public:
  virtual ~ANSwatchOwner() = default;
  virtual void OnSwatchClick(ANColorSwatch* swatch) = 0;
};

// The checkerboard of "no colour": square cells of max(width / 50,
// height / 50) pixels, at least 2; a cell whose row and column parities agree
// (the top-left one included) is light.
int SwatchCheckerCell(int width, int height);
COLORREF SwatchCheckerColour(int x, int y, int cell);

class ANColorSwatch : public LCustomWindowGdi {
 public:
  explicit ANColorSwatch(ANSwatchOwner* owner = nullptr) : owner_(owner) {}

  void SetColour(COLORREF colour);
  COLORREF Colour() const { return colour_; }
  // Copies the gradient and turns gradient mode on; repaints.
  void SetGradient(const ANGradient& gradient);
  // Replaces the gradient's stops and turns gradient mode on; repaints.
  void SetStops(const ANGradient& stops);
  const ANGradient& Gradient() const { return gradient_; }
  ANGradient& MutableGradient() { return gradient_; }
  bool GradientMode() const { return gradientMode_; }
  void SetNoColour(bool on);
  void SetEnabled(bool enabled);
  bool Enabled() const { return enabled_; }
  void SetFrameColour(COLORREF colour) { frame_ = colour; }

  void Draw(LGdiDrawContext* context) override;
  void OnMouseMove(int x, int y) override;
  void OnLButtonUp(int x, int y) override;

 private:
  ANSwatchOwner* owner_;
  bool gradientMode_ = false;
  bool noColour_ = false;
  COLORREF colour_ = 0;
  ANGradient gradient_;
  bool enabled_ = true;
  bool clickable_ = true;
  COLORREF frame_ = RGB(128, 128, 128);
};
