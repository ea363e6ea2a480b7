/*
 * Measures, stores and formats text for widgets. Measuring goes through a replaceable
 * LWidgetTextMetrics, which by default builds a screen drawing context when there is text to
 * measure. The remaining helpers copy text, fonts and format values for message handlers, and the
 * setters for text and format report whether anything changed so that a caller can skip a repaint.
 */
#include "ui/widgets/LWidgetText.h"

#include <cwchar>

#include "gen/LString.h"

#include "ui/draw/LCustomWindow.h"
#include "ui/draw/LScreenDrawContext.h"
#include "ui/widgets/LWidget.h"
#include "ui/widgets/LWidgetMessage.h"

namespace {

class LWidgetScreenMetrics : public LWidgetTextMetrics {
 public:
  float RangeWidth(const LFontSpec& font, const uint8_t options[2], const wchar_t* text, int n) override {
    if (!text || n <= 0) return 0;
    LScreenDrawContext context(font, options);
    return context.MeasureRangeWidth(text, n);
  }
  int WrappedHeight(const LFontSpec& font, const wchar_t* text, int width) override {
    LScreenDrawContext context(font);
    return context.MeasureTextHeight(text ? text : L"", width);
  }
};

LWidgetScreenMetrics screenMetrics;
// Never null, as setting null brings back screenMetrics. The object is not owned, so a replacement
// must outlive its use here.
LWidgetTextMetrics* currentMetrics = &screenMetrics;

}  // namespace

LWidgetTextMetrics* GetWidgetTextMetrics() { return currentMetrics; }

void SetWidgetTextMetrics(LWidgetTextMetrics* metrics) { currentMetrics = metrics ? metrics : &screenMetrics; }

int MeasureWidgetTextWidth(const LFontSpec& font, const wchar_t* text) {
  static const uint8_t options[2] = {1, 0};
  if (!text) return 0;
  // The fraction is cut off: a width of 41.7 gives 41.
  return int(currentMetrics->RangeWidth(font, options, text, int(wcslen(text))));
}

void SetWidgetCursor(LWidget* widget, LPCWSTR standardCursor) {
  LCustomWindowBase* window = FindWidgetWindow(widget);
  if (!window) return;
  const HCURSOR cursor = LoadCursorW(nullptr, standardCursor);
  window->SetWindowCursor(cursor);
  SetCursor(cursor);
}

bool StoreWidgetText(wchar_t (&to)[260], const wchar_t* text) {
  wchar_t cut[260];
  // Cut before comparing: a long text would otherwise differ from its stored, shortened form and
  // count as a change on each call.
  CopyStringBoundedW(text, cut, 260);
  if (wcscmp(cut, to) == 0) return false;
  wcscpy(to, cut);
  return true;
}

bool SetWidgetFormatValue(LStringFormat& format, uint32_t key, int32_t value) {
  int32_t* field = nullptr;
  switch (key) {
    case L_WTEXT_KEY_SET_ALIGN: field = &format.align; break;
    case L_WTEXT_KEY_SET_LINE_ALIGN: field = &format.lineAlign; break;
    case L_WTEXT_KEY_SET_WRAP: field = &format.wrap; break;
    // Any other key sets trimming, so callers must pass only the format keys.
    default: field = &format.trimming; break;
  }
  if (*field == value) return false;
  *field = value;
  return true;
}

void InitWrappedTextFormat(LStringFormat& format) {
  format.align = 0;
  format.lineAlign = 0;
  format.wrap = 1;
  format.trimming = 0;
  format.hotkeyPrefix = 0;
  format.clip = true;
}

void InitOneLineTextFormat(LStringFormat& format) {
  format.align = 0;
  format.lineAlign = 1;
  format.wrap = 0;
  format.trimming = 3;
  format.hotkeyPrefix = 0;
  format.clip = true;
}

int PutWidgetFont(LWidgetMessage& message, const LFontSpec& font) {
  if (void* out = message.RecordOut(sizeof(LFontSpec))) static_cast<LFontSpec*>(out)->CopyFrom(font);
  return L_WANSWER_DONE;
}

int TakeWidgetFont(LWidgetMessage& message, LFontSpec& font) {
  const auto* spec = static_cast<const LFontSpec*>(message.GetRecord(sizeof(LFontSpec)));
  if (!spec) return L_WANSWER_NO_RECORD_6;
  // A font in another unit is ignored, yet the message still counts as answered.
  if (spec->unit == L_FONT_UNIT_PIXEL) font.CopyFrom(*spec);
  return L_WANSWER_DONE;
}
