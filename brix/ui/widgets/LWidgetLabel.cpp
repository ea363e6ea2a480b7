#include "ui/widgets/LWidgetLabel.h"

#include <cwchar>

#include <cmath>

#include "gen/LString.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LDrawContext.h"
#include "ui/widgets/LWidgetContainer.h"

namespace {

// Stores the text; whether it differs from what was there.
bool StoreText(wchar_t (&to)[260], const wchar_t* text) {
  wchar_t cut[260];
  CopyStringBoundedW(text, cut, 260);
  if (wcscmp(cut, to) == 0) return false;
  wcscpy(to, cut);
  return true;
}

// One of the four format integers; whether it changed.
bool SetFormatValue(LStringFormat* format, uint32_t key, int32_t value) {
  int32_t* field = nullptr;
  switch (key) {
    case L_WTEXT_KEY_SET_ALIGN: field = &format->align; break;
    case L_WTEXT_KEY_SET_LINE_ALIGN: field = &format->lineAlign; break;
    case L_WTEXT_KEY_SET_WRAP: field = &format->wrap; break;
    default: field = &format->trimming; break;
  }
  if (*field == value) return false;
  *field = value;
  return true;
}

}  // namespace

LWidgetLabel::LWidgetLabel(LWidgetContainer* parent, int userId) : LWidget(parent, userId) {
  format.align = 0;
  format.lineAlign = 0;
  format.wrap = 1;
  format.trimming = 0;
  format.hotkeyPrefix = 0;
  format.clip = true;
}

LWidgetLabel* LWidgetLabel::Create(LWidgetContainer* parent, int userId) {
  return CreateWidget<LWidgetLabel>(parent, userId);
}

void LWidgetLabel::OnCreate() {
  int line = ScaleY(1);
  if (line <= 0) line = L_WIDGET_FALLBACK_LINE;
  font.Init(L_FONT_UNIT_PIXEL, L_WIDGET_FACE, float(line), 0, 1.0f);
}

void LWidgetLabel::Paint(LDrawContext& dc) {
  dc.SetFont(font);
  const RECT box = {LONG(left), LONG(top), LONG(right), LONG(bottom)};
  LBrush brush(enabled ? enabledTextColour : disabledTextColour);
  dc.DrawTextFormatted(box, text, format, brush);
}

int LWidgetLabel::MeasureHeight(float width) {
  return GetWidgetTextMetrics()->WrappedHeight(font, text, int(std::ceil(width)));
}

int LWidgetLabel::HandleMessage(LWidgetMessage& message) {
  switch (message.key) {
    case L_WKEY_GET_TEXT: message.PutText(text); return 1;
    case L_WKEY_SET_TEXT:
      if (StoreText(text, message.GetText())) Invalidate();
      return 1;
    case L_WTEXT_KEY_NATURAL_WIDTH: message.PutInt(MeasureWidgetTextWidth(font, text)); return 1;
    case L_WTEXT_KEY_SET_ALIGN:
    case L_WTEXT_KEY_SET_LINE_ALIGN:
    case L_WTEXT_KEY_SET_WRAP:
    case L_WTEXT_KEY_SET_TRIMMING:
      if (SetFormatValue(&format, message.key, message.GetInt())) Invalidate();
      return 1;
    case L_WTEXT_KEY_GET_FONT:
      if (void* out = message.RecordOut(sizeof(LFontSpec))) static_cast<LFontSpec*>(out)->CopyFrom(font);
      return 1;
    case L_WTEXT_KEY_SET_FONT: {
      const auto* spec = static_cast<const LFontSpec*>(message.GetRecord(sizeof(LFontSpec)));
      if (!spec) return 6;
      if (spec->unit == L_FONT_UNIT_PIXEL) font.CopyFrom(*spec);
      return 1;
    }
    case L_WTEXT_KEY_SET_TEXT_COLOUR: {
      const COLORREF colour = message.GetColour();
      if (colour != enabledTextColour) {
        enabledTextColour = colour;
        Invalidate();
      }
      return 1;
    }
    case L_WKEY_GET_ENABLED: message.PutBool(enabled); return 1;
    case L_WKEY_GET_ARROW_NAVIGABLE: message.PutBool(false); return 1;
    case L_WTEXT_KEY_SET_ENABLED: {
      const bool on = message.GetBool();
      if (on != enabled) {
        enabled = on;
        Invalidate();
      }
      return 1;
    }
    default: return LWidget::HandleMessage(message);
  }
}
