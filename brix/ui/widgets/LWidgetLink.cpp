/*
 * Draws underlined text that changes colour under the mouse and can be clicked. Paint measures the
 * text and stores its rectangle, and mouse moves are tested against that rectangle, so hovering
 * means being over the words rather than anywhere in the widget. Pressing and clicking are left to
 * PressAndClick.
 */
#include "ui/widgets/LWidgetLink.h"

#include "gen/LString.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LDrawContext.h"
#include "ui/widgets/LWidgetContainer.h"

LWidgetLink::LWidgetLink(LWidgetContainer* parent, int userId) : LWidgetTipText(parent, userId) {
  InitWrappedTextFormat(format);
}

LWidgetLink* LWidgetLink::Create(LWidgetContainer* parent, int userId) {
  return CreateWidget<LWidgetLink>(parent, userId);
}

LWidgetRect LWidgetLink::TextRectFor(float w, float h) const {
  // The result is relative to the widget's corner. In a widget of 200 by 40 with text of 80 by 20
  // and align 1, x runs from 60 to 140 and y from 10 to 30.
  const float width = right - left, height = bottom - top;
  float x = 0;
  if (format.align == 1)
    x = (width - w) / 2;
  else if (format.align == 2)
    x = width - w;
  const float y = (height - h) / 2;
  return {x, y, x + w, y + h};
}

void LWidgetLink::Paint(LDrawContext& dc) {
  const COLORREF colour = !enabled ? disabledColour : textHovered ? hoverColour : normalColour;
  LFontSpec drawn;
  // Works on a copy, so the underline doesn't get into the font that is measured and reported by
  // messages. A disabled link is drawn without it.
  drawn.CopyFrom(font);
  drawn.SetUnderline(enabled);
  dc.SetFont(drawn);
  LStringFormat drawnFormat = format;
  // Set on the copy whatever the messages chose, so that the drawn text agrees with the vertically
  // centred rectangle of TextRectFor.
  drawnFormat.lineAlign = 1;
  if (singleLine) {
    drawnFormat.wrap = 0;
    drawnFormat.trimming = 3;
  }
  const RECT box = {LONG(left), LONG(top), LONG(right), LONG(bottom)};
  LBrush brush(colour);
  dc.DrawTextFormatted(box, linkText, drawnFormat, brush);
  const float w = float(dc.MeasureTextWidth(linkText));
  const float h = float(dc.MeasureTextHeight(linkText, int(right - left)));
  // Must follow SetFont, since the measurements use the font in the context. The hover test goes
  // by the rectangle of the latest paint.
  textRect = TextRectFor(w, h);
}

int LWidgetLink::HandleMessage(LWidgetMessage& message) {
  switch (message.key) {
    case L_WTEXT_KEY_SET_CURSOR: SetWidgetCursor(this, IDC_HAND); return 1;
    case L_WKEY_SET_TEXT: CopyStringBoundedW(message.GetText(), linkText, 260); return 1;
    case L_WTEXT_KEY_NATURAL_WIDTH: message.PutInt(MeasureWidgetTextWidth(font, linkText)); return 1;
    case L_WTEXT_KEY_SET_HOVER_COLOUR: hoverColour = message.GetColour(); return 1;
    case L_WTEXT_KEY_SET_TEXT_COLOUR: normalColour = message.GetColour(); return 1;
    case L_WLINK_KEY_SET_SINGLE_LINE: singleLine = message.GetBool(); return 1;
    default: return LWidgetTipText::HandleMessage(message);
  }
}

int LWidgetLink::HandleEvent(LWidgetEvent& event) {
  switch (event.code) {
    case L_WEVENT_MOUSE_MOVE: {
      int x = 0, y = 0;
      event.GetPoint(&x, &y);
      const bool over = textRect.Contains(float(x), float(y));
      // Repaints when the mouse crosses the edge of the text, not on each move.
      if (over != textHovered) {
        textHovered = over;
        Invalidate();
      }
      return 1;
    }
    case L_WEVENT_MOUSE_ENTER: Invalidate(); return 1;
    case L_WEVENT_MOUSE_LEFT:
      textHovered = false;
      // A press doesn't outlast the mouse leaving the widget.
      pressed = false;
      Invalidate();
      return 1;
    default: return PressAndClick(event);
  }
}
