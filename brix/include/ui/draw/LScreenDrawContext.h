// A GDI+ context on the screen's DC, made to measure text in a font.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/draw/LDrawContext.h"
#include "ui/draw/LStringFormat.h"

struct LFontSpec;

class LScreenDrawContext : public LDrawContext {
 public:
  // Anti-aliased, without ClearType.
  explicit LScreenDrawContext(const LFontSpec& spec);
  // options[0]: anti-aliasing, options[1]: ClearType.
  LScreenDrawContext(const LFontSpec& spec, const uint8_t options[2]);
  ~LScreenDrawContext();
  LScreenDrawContext(const LScreenDrawContext&) = delete;
  LScreenDrawContext& operator=(const LScreenDrawContext&) = delete;

  // Width of the first n units of the text laid out on one line with this
  // context's string format; its height goes to *height when asked. n = 0
  // gives width 0 and the height of "A".
  float MeasureRangeWidth(const wchar_t* text, int n, float* height = nullptr);

  // The layout MeasureRangeWidth uses; zero to start with.
  LStringFormat format;

 private:
  void Start(const LFontSpec& spec, bool antialias, bool clearType);

  HDC screen_ = nullptr;
};
