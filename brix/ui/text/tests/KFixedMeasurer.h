// A measurer of fixed widths for layout tables: every character is 10 units
// wide and 20 high at 12 points, in proportion to the size; "W" is twice as
// wide. Ascent and descent are 0.8 and 0.2 of the height.
#pragma once

#include "ui/text/LTextLayout.h"

class KFixedMeasurer : public LTextMeasurer {
 public:
  bool MeasureChar(const LFontSpec& font, const wchar_t* text, int units, float* width, float* height) override {
    ++calls;
    const float k = font.size / 12.0f;
    *width = (text[0] == L'W' ? 20.0f : 10.0f) * k;
    *height = 20.0f * k;
    (void)units;
    return true;
  }
  float FontAscent(const LFontSpec& font) override { return 16.0f * font.size / 12.0f; }
  float FontDescent(const LFontSpec& font) override { return 4.0f * font.size / 12.0f; }
  int calls = 0;
};
