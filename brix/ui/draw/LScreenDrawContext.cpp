/*
 * Sets up a draw context on the screen's DC, so text can be measured without a window. Start takes
 * the DC, binds GDI+ and sets font and smoothing; the destructor lets go of GDI+ before the DC.
 * MeasureRangeWidth asks GDI+ for the region the characters cover and returns its width.
 */
#include "ui/draw/LScreenDrawContext.h"

#include <cwchar>

#include <objidl.h>
#include <gdiplus.h>

namespace flat = Gdiplus::DllExports;

LScreenDrawContext::LScreenDrawContext(const LFontSpec& spec) { Start(spec, true, false); }

LScreenDrawContext::LScreenDrawContext(const LFontSpec& spec, const uint8_t options[2]) {
  // The options must hold two bytes: antialiasing, then ClearType.
  Start(spec, options[0] != 0, options[1] != 0);
}

void LScreenDrawContext::Start(const LFontSpec& spec, bool antialias, bool clearType) {
  format = LStringFormat();
  screen_ = GetDC(nullptr);
  SetDc(screen_);
  BindGdiplus();
  SetFont(spec);
  SetAntialias(antialias);
  SetClearType(clearType);
}

LScreenDrawContext::~LScreenDrawContext() {
  ReleaseGdiplus();
  if (screen_) ReleaseDC(nullptr, screen_);
  SetDc(nullptr);
}

// The height is written only on success; a failed call returns 0 and leaves it alone. The text
// must end in a null, since n is cut down to its length.
float LScreenDrawContext::MeasureRangeWidth(const wchar_t* text, int n, float* height) {
  // The text is not looked at in this case, so it may be null.
  if (n == 0) {
    // The height of a line with width 0.
    MeasureRangeWidth(L"A", 1, height);
    return 0.0f;
  }
  if (!graphics_ || !text || n < 0) return 0.0f;
  const size_t length = wcslen(text);
  if (size_t(n) > length) n = int(length);
  if (n == 0) return 0.0f;
  int status = 0;
  Gdiplus::GpStringFormat* typographic = format.CreateTypographicFormat(&status);
  Keep(status);
  if (!typographic) return 0.0f;
  const Gdiplus::CharacterRange range(0, n);
  Gdiplus::GpRegion* region = nullptr;
  status = flat::GdipSetStringFormatMeasurableCharacterRanges(typographic, 1, &range);
  if (status == Gdiplus::Ok) status = flat::GdipCreateRegion(&region);
  const Gdiplus::RectF layout(0, 0, 0, 0);
  if (status == Gdiplus::Ok)
    status = flat::GdipMeasureCharacterRanges(graphics_, text, n, font_, layout, typographic, 1, &region);
  Gdiplus::RectF bounds;
  if (status == Gdiplus::Ok) status = flat::GdipGetRegionBounds(region, graphics_, &bounds);
  if (region) flat::GdipDeleteRegion(region);
  flat::GdipDeleteStringFormat(typographic);
  Keep(status);
  if (status != Gdiplus::Ok) return 0.0f;
  if (height) *height = (bounds.Y + bounds.Height) - bounds.Y;
  return (bounds.X + bounds.Width) - bounds.X;
}
