/*
 * Draws a piece of wrapped text in one of two colours, depending on whether it is enabled.
 * Messages change its text, format, font and colours, Paint uses the stored values, and the
 * measuring paths use the same font and text so that a layout can size the label.
 */
#include "ui/widgets/LWidgetLabel.h"

#include <cmath>

#include "ui/draw/LBrush.h"
#include "ui/draw/LDrawContext.h"
#include "ui/widgets/LWidgetContainer.h"

LWidgetLabel::LWidgetLabel(LWidgetContainer* parent, int userId) : LWidget(parent, userId) {
  InitWrappedTextFormat(format);
}

LWidgetLabel* LWidgetLabel::Create(LWidgetContainer* parent, int userId) {
  return CreateWidget<LWidgetLabel>(parent, userId);
}

void LWidgetLabel::OnCreate() {
  int line = ScaleY(1);
  // ScaleY gives 0 when the host has no owner window, and a font of height 0 would be useless, so
  // a fixed line height stands in.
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
  // The width is rounded up to whole pixels: 99.2 is measured as 100, where plain truncation would
  // wrap the text at 99.
  return GetWidgetTextMetrics()->WrappedHeight(font, text, int(std::ceil(width)));
}

int LWidgetLabel::HandleMessage(LWidgetMessage& message) {
  switch (message.key) {
    case L_WKEY_GET_TEXT: message.PutText(text); return 1;
    case L_WKEY_SET_TEXT:
      // A repaint is asked for when StoreWidgetText returns true, not on each set.
      if (StoreWidgetText(text, message.GetText())) Invalidate();
      return 1;
    case L_WTEXT_KEY_NATURAL_WIDTH: message.PutInt(MeasureWidgetTextWidth(font, text)); return 1;
    case L_WTEXT_KEY_SET_ALIGN:
    case L_WTEXT_KEY_SET_LINE_ALIGN:
    case L_WTEXT_KEY_SET_WRAP:
    case L_WTEXT_KEY_SET_TRIMMING:
      if (SetWidgetFormatValue(format, message.key, message.GetInt())) Invalidate();
      return 1;
    case L_WTEXT_KEY_GET_FONT: return PutWidgetFont(message, font);
    case L_WTEXT_KEY_SET_FONT: return TakeWidgetFont(message, font);
    case L_WTEXT_KEY_SET_TEXT_COLOUR: {
      const COLORREF colour = message.GetColour();
      // Setting the colour it already has costs no repaint; the enabled state below is treated the
      // same way.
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
