// The colour picker: its dialog, the colour area and the preview swatch.
// What exists so far is the part the picker's hue colour, the area's values
// and the swatch's construction need; painting, input and the dialog's
// controls come with the rest of the picker.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/draw/LColourAlpha.h"
#include "ui/draw/LCustomWindow.h"

// The colour area: shows a plane of the colour space picked by four values.
class LColourField : public LCustomWindow {
 public:
  void Draw(LDrawContext* context) override { (void)context; }

  // Stores the four values and repaints the area.
  void SetColourValues(float a, float b, float c, float d);
  const float* ColourValues() const { return values_; }

 private:
  float values_[4] = {};
};

// The swatch that shows the picked colour beside the original one.
class LColourPreview : public LCustomWindow {
 public:
  // Flags 0, both colours opaque white.
  LColourPreview();
  // Both colours the colour with that alpha; the second flag 1.
  LColourPreview(COLORREF colour, uint8_t alpha);

  void Draw(LDrawContext* context) override { (void)context; }

  uint8_t flags[3] = {};
  LColourAlpha first;
  LColourAlpha second;
};

class LColourPickerDialog {
 public:
  // The picker's hue in degrees.
  double hue = 0;

  // The hue at full saturation and value: the hue taken to a byte (x 255/360,
  // rounded half away from zero, kept to 0..255) and back to a fraction of
  // a turn.
  void PureHueColour(COLORREF* out) const;
};
