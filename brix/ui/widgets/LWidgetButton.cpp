/*
 * Implements the button: a shared base that turns mouse and key events into pressed state, capture
 * and clicks, and a push button that draws the face, text, border and focus cue. Events reach
 * HandleEvent in the button's own coordinates, change the state flags and invalidate, and the next
 * Paint picks its colours from those flags. Colours arrive as messages and are only stored, while
 * a change of the highlight also repaints.
 */
#include "ui/widgets/LWidgetButton.h"

#include "gen/LString.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LDrawContext.h"
#include "ui/draw/LPenStyle.h"
#include "ui/widgets/LWidgetContainer.h"

LWidgetButtonBase::LWidgetButtonBase(LWidgetContainer* parent, int userId) : LWidgetTipText(parent, userId) {
  backColour = 0x646464;
  text[0] = 0;
  format.align = 1;
  format.wrap = 1;
  showsFocusCue = true;
  disabledBackColour = 0x404040;
}

int LWidgetButtonBase::HandleMessage(LWidgetMessage& message) {
  switch (message.key) {
    case L_WKEY_SET_BACK_COLOUR:
    case L_WBUTTON_KEY_SET_BACK_COLOUR: backColour = message.GetColour(); return 1;
    case L_WTEXT_KEY_SET_HOVER_COLOUR: hoverBackColour = message.GetColour(); return 1;
    case L_WTEXT_KEY_SET_TEXT_COLOUR: enabledTextColour = message.GetColour(); return 1;
    case L_WTEXT_KEY_SET_PRESSED_COLOUR: pressedBackColour = message.GetColour(); return 1;
    case L_WKEY_GET_USES_ENTER: message.PutBool(true); return 1;
    case L_WBUTTON_KEY_GET_HIGHLIGHTED: message.PutBool(highlighted); return 1;
    case L_WBUTTON_KEY_SET_HIGHLIGHTED:
      highlighted = message.GetBool();
      Invalidate();
      return 1;
    default: return LWidgetTipText::HandleMessage(message);
  }
}

// Return values tell whether the event was used: a move without a press and a key other than
// Return give 0.
int LWidgetButtonBase::HandleEvent(LWidgetEvent& event) {
  switch (event.code) {
    case L_WEVENT_LEFT_UP:
      // Capture ends before the click is processed below, so a click handler starts with the mouse
      // already free.
      if (HasCapture(handle)) ReleaseCapture();
      break;
    case L_WEVENT_MOUSE_MOVE: {
      if (!pressed) return 0;
      int x = 0, y = 0;
      event.GetPoint(&x, &y);
      // The button stays pressed while the mouse strays up to one character unit outside. With a
      // unit of 8 and a width of 100, x = 105 keeps the press and x = 120 drops it, so that
      // letting go out there is no longer a click on a pressed button.
      const float grow = float(ScaleX(1));
      const LWidgetRect own = {-grow, -grow, right - left + grow, bottom - top + grow};
      if (!own.Contains(float(x), float(y))) {
        pressed = false;
        Invalidate();
      }
      return 1;
    }
    case L_WEVENT_KEY_DOWN:
      if (event.KeyCode() != VK_RETURN) return 0;
      // A disabled button still uses up the Return key, but reports nothing.
      if (enabled) ReportClick();
      return 1;
    default: break;
  }
  // A button deleted by its owner in answer to the click stays in memory
  // until the event returns (the containers defer deletions meanwhile).
  const uint32_t code = event.code;
  const int answer = PressAndClick(event);
  switch (code) {
    case L_WEVENT_LEFT_DOWN:
    case L_WEVENT_LEFT_DOUBLE:
      // With the capture, moves and the release reach the button even when the mouse is outside
      // it; the stray test above depends on that.
      if (enabled) SetCapture(handle);
      Invalidate();
      return 1;
    case L_WEVENT_LEFT_UP:
    case L_WEVENT_MOUSE_ENTER:
    case L_WEVENT_MOUSE_LEFT: Invalidate(); return 1;
    default: return answer;
  }
}

LWidgetPushButton::LWidgetPushButton(LWidgetContainer* parent, int userId) : LWidgetButtonBase(parent, userId) {}

LWidgetPushButton* LWidgetPushButton::Create(LWidgetContainer* parent, int userId) {
  return CreateWidget<LWidgetPushButton>(parent, userId);
}

// Null when the button could not be made; the caption is then dropped.
LWidgetPushButton* AddDialogButton(LWidgetContainer* parent, int userId, const wchar_t* caption) {
  LWidgetPushButton* button = LWidgetPushButton::Create(parent, userId);
  if (button) CopyStringBoundedW(caption, button->text, 260);
  return button;
}

// The order decides when several flags are set: disabled beats all others, and a button both
// hovered and pressed shows the pressed colour.
COLORREF LWidgetPushButton::FaceColour() const {
  if (!enabled) return disabledBackColour;
  if (highlighted || pressed) return pressedBackColour;
  if (hovered) return hoverBackColour;
  return backColour;
}

void LWidgetPushButton::Paint(LDrawContext& dc) {
  const float w = right - left, h = bottom - top;
  dc.FillRectColour(FaceColour(), left, top, w, h);
  dc.SetFont(font);
  // The text and border box drops fractions, so an edge at 10.7 becomes 10, while the face is
  // filled with the exact values.
  const RECT box = {LONG(left), LONG(top), LONG(right), LONG(bottom)};
  LBrush textBrush(TextColour());
  dc.DrawTextFormatted(box, text, format, textBrush);
  LBrush border(enabled ? secondColour : disabledBorderColour);
  dc.StrokeRectInside(box, border);
  if (showsFocusCue && focused && FocusCueShown()) {
    // With ScaleX(0.5) at 4 the inset is 2, and a button 100 wide gets a cue 95 wide, from left +
    // 2 to left + 97. Smoothing is off only for this line, so it has to be turned on again for
    // what is drawn next.
    const float half = float(ScaleX(0.5f)) / 2;
    LPenStyle dotted;
    dotted.dashStyle = L_DASH_DOT;
    dotted.miterLimit = 10.0f;
    LBrush white(0xFFFFFF);
    dc.SetAntialias(false);
    dc.StrokeRectF(white, left + half, top + half, w - 2 * half - 1, h - 2 * half - 1, 1.0f, &dotted);
    dc.SetAntialias(true);
  }
}

int LWidgetPushButton::HandleMessage(LWidgetMessage& message) {
  if (message.key == L_WTEXT_KEY_NATURAL_WIDTH) {
    // The bare text width in the button's font; whoever lays the button out adds the space around
    // it.
    message.PutInt(MeasureWidgetTextWidth(font, text));
    return 1;
  }
  return LWidgetButtonBase::HandleMessage(message);
}
