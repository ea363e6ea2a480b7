#include "ui/dialogs/LColourPicker.h"

#include "gen/LNumbers.h"
#include "image/LColourHelpers.h"

void LColourField::SetColourValues(float a, float b, float c, float d) {
  values_[0] = a;
  values_[1] = b;
  values_[2] = c;
  values_[3] = d;
  InvalidateWindow(this);
}

LColourPreview::LColourPreview() : first{0xFFFFFF, 255}, second{0xFFFFFF, 255} {}

LColourPreview::LColourPreview(COLORREF colour, uint8_t alpha) : first{colour, alpha}, second{colour, alpha} {
  flags[1] = 1;
}

void LColourPickerDialog::PureHueColour(COLORREF* out) const {
  const float rounded = RoundFloat(float(hue * 0.7083333));
  // Kept to a byte before it becomes an integer (a NaN hue counts as 0).
  const int hueByte = rounded >= 0.0f ? int(MinFloat(rounded, 255.0f)) : 0;
  *out = HsvToColour(hueByte * 0.003921569, 1.0, 1.0);
}
