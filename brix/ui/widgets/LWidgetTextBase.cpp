/*
 * Gives text widgets their shared state, such as text, font and the enabled flag, and their click
 * handling. The constructor leaves the font without a unit, and OnCreate then gives it a pixel
 * size of one line. Messages read or change the state, repainting for some changes, and mouse
 * events go to PressAndClick, which reports a click to the owner. LWidgetTipText adds a tip text
 * on top and passes the rest down.
 */
#include "ui/widgets/LWidgetTextBase.h"

#include "ui/widgets/LWidgetContainer.h"

LWidgetTextBase::LWidgetTextBase(LWidgetContainer* parent, int userId) : LWidget(parent, userId) {
  backColour = 0x303030;
  secondColour = 0x202020;
  InitOneLineTextFormat(format);
  font.Init(L_FONT_UNIT_NONE, L_WIDGET_FACE, 1.0f, 0, 1.0f);
}

void LWidgetTextBase::OnCreate() {
  int line = ScaleY(1);
  // Before a host can measure (no window yet) a font of size 0 could not be
  // made at all; one line of the fallback height stands in.
  if (line <= 0) line = L_WIDGET_FALLBACK_LINE;
  font.size = float(line);
  font.unit = L_FONT_UNIT_PIXEL;
}

int LWidgetTextBase::HandleMessage(LWidgetMessage& message) {
  switch (message.key) {
    case L_WKEY_FOCUS_LOST:
    case L_WKEY_FOCUS_GAINED:
      focused = message.key == L_WKEY_FOCUS_GAINED;
      // Focus changes the look only when the cue is drawn, so other widgets skip the repaint.
      if (showsFocusCue && FocusCueShown()) Invalidate();
      return 1;
    case L_WKEY_GET_TEXT: message.PutText(text); return 1;
    case L_WKEY_SET_TEXT:
      if (StoreWidgetText(text, message.GetText())) Invalidate();
      return 1;
    case L_WTEXT_KEY_SET_ALIGN:
    case L_WTEXT_KEY_SET_LINE_ALIGN:
    case L_WTEXT_KEY_SET_WRAP:
    case L_WTEXT_KEY_SET_TRIMMING: SetWidgetFormatValue(format, message.key, message.GetInt()); return 1;
    case L_WTEXT_KEY_GET_FONT: return PutWidgetFont(message, font);
    case L_WTEXT_KEY_SET_FONT: return TakeWidgetFont(message, font);
    case L_WTEXT_KEY_SET_TEXT_COLOUR: enabledTextColour = message.GetColour(); return 1;
    case L_WKEY_GET_ACCEPTS_FOCUS: message.PutBool(enabled && visible); return 1;
    case L_WKEY_GET_USES_ENTER:
    case L_WKEY_GET_USES_TAB:
    case L_WKEY_GET_USES_ARROWS: message.PutBool(false); return 1;
    case L_WKEY_GET_ENABLED: message.PutBool(enabled); return 1;
    case L_WKEY_GET_ARROW_NAVIGABLE: message.PutBool(true); return 1;
    case L_WKEY_GET_SHOWS_FOCUS_CUE: message.PutBool(showsFocusCue); return 1;
    case L_WTEXT_KEY_SET_ENABLED: {
      const bool on = message.GetBool();
      if (on != enabled) {
        enabled = on;
        // A widget disabled in the middle of a press must not click at the
        // release.
        if (!on) pressed = false;
        Invalidate();
      }
      return 1;
    }
    default: return LWidget::HandleMessage(message);
  }
}

int LWidgetTextBase::HandleEvent(LWidgetEvent& event) { return PressAndClick(event); }

bool LWidgetTextBase::FocusCueShown() const {
  // One ancestor with the flag set is enough; the walk ends at the null widget above the top.
  for (LWidgetContainer* above = parent; !IsNullWidget(above); above = above->parent)
    if (above->focusCueShown) return true;
  return false;
}

// A click is a press and a release with no leave between them; leaving clears pressed, so coming
// back and releasing does nothing.
int LWidgetTextBase::PressAndClick(LWidgetEvent& event) {
  switch (event.code) {
    case L_WEVENT_LEFT_DOWN:
      if (enabled) pressed = true;
      return 1;
    case L_WEVENT_LEFT_UP:
      if (pressed) {
        // Cleared first, as nothing of the widget may be touched after ReportClick.
        pressed = false;
        SetFocus(handle, true);
        // Last: the owner may delete the widget in answer to the click.
        ReportClick();
      }
      return 1;
    case L_WEVENT_LEFT_DOUBLE:
      // A double press reports at once and leaves pressed unset, so its release adds no further
      // click: down, up, double, up gives two clicks in total.
      if (enabled) ReportClick();
      return 1;
    case L_WEVENT_MOUSE_LEFT: pressed = false; return 1;
    default: return 0;
  }
}

LWidgetTipText::LWidgetTipText(LWidgetContainer* parent, int userId) : LWidgetTextBase(parent, userId) {}

int LWidgetTipText::HandleMessage(LWidgetMessage& message) {
  switch (message.key) {
    case L_WKEY_GET_TIP_TEXT: message.PutText(tipText); return 1;
    case L_WKEY_SET_TIP_TEXT: StoreWidgetText(tipText, message.GetText()); return 1;
    case L_WTEXT_KEY_GET_HAS_TIP: message.PutBool(tipText[0] != 0); return 1;
    default: return LWidgetTextBase::HandleMessage(message);
  }
}
