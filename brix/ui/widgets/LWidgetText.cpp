#include "ui/widgets/LWidgetText.h"

#include "ui/draw/LCustomWindow.h"
#include "ui/draw/LScreenDrawContext.h"
#include "ui/widgets/LWidget.h"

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
LWidgetTextMetrics* currentMetrics = &screenMetrics;

}  // namespace

LWidgetTextMetrics* GetWidgetTextMetrics() { return currentMetrics; }

void SetWidgetTextMetrics(LWidgetTextMetrics* metrics) { currentMetrics = metrics ? metrics : &screenMetrics; }

int MeasureWidgetTextWidth(const LFontSpec& font, const wchar_t* text) {
  static const uint8_t options[2] = {1, 0};
  if (!text) return 0;
  return int(currentMetrics->RangeWidth(font, options, text, int(wcslen(text))));
}

void SetWidgetCursor(LWidget* widget, LPCWSTR standardCursor) {
  LCustomWindowBase* window = FindWidgetWindow(widget);
  if (!window) return;
  const HCURSOR cursor = LoadCursorW(nullptr, standardCursor);
  window->SetWindowCursor(cursor);
  SetCursor(cursor);
}
