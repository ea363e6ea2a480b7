// What reading an SVG drawing needs from the drawing layer above this module:
// text measurement and glyph outlines for text layout, and painting an
// outline into a picture for patterns. The user-interface module installs an
// implementation; until one is installed text measures 0 wide and high, text
// in clip and text paths adds no outline and patterns give no picture.
#pragma once

#include <cstdint>

class LImage;
class LSvgOutline;
struct LSvgFontSpec;

class LSvgServices {
 public:
  // Width and height of `length` characters in the font, laid out without
  // bounds; false when they cannot be measured.
  virtual bool MeasureText(const LSvgFontSpec& font, const wchar_t* text, int length, float* width, float* height) = 0;
  // Adds the glyph outlines of the text, the top-left of its layout at
  // (x, y), to the outline.
  virtual bool AddTextOutline(const LSvgFontSpec& font, const wchar_t* text, int length, float x, float y,
                              LSvgOutline* outline) = 0;
  // Fills `image` (a BGRA32 picture of the given size, cleared to
  // transparent white by the caller) with the outline stroked at width 1
  // and filled, in the colour (red in the low byte) with its alpha.
  virtual bool PaintOutline(const LSvgOutline& outline, uint32_t colour, uint8_t alpha, LImage* image) = 0;
  // The font's ascent in user units: how far a text's box reaches above its
  // baseline. Four fifths of the size unless the drawing layer knows better.
  virtual float Ascent(const LSvgFontSpec& font);

 protected:
  LSvgServices() = default;
  ~LSvgServices() = default;
};

// Installs the services (null removes them); answers the ones replaced.
LSvgServices* SetSvgServices(LSvgServices* services);
LSvgServices* GetSvgServices();
