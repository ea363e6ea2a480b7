#include "ui/widgets/LWidgetTextBase.h"

#include <cwchar>

#include "gen/LString.h"
#include "ui/widgets/LWidgetContainer.h"

namespace {

bool StoreText(wchar_t (&to)[260], const wchar_t* text) {
  wchar_t cut[260];
  CopyStringBoundedW(text, cut, 260);
  if (wcscmp(cut, to) == 0) return false;
  wcscpy(to, cut);
  return true;
}

}  // namespace

LWidgetTextBase::LWidgetTextBase(LWidgetContainer* parent, int userId) : LWidget(parent, userId) {
  backColour = 0x303030;
  secondColour = 0x202020;
  format.align = 0;
  format.lineAlign = 1;
  format.wrap = 0;
  format.trimming = 3;
  format.hotkeyPrefix = 0;
  format.clip = true;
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
      if (showsFocusCue && FocusCueShown()) Invalidate();
      return 1;
    case L_WKEY_GET_TEXT: message.PutText(text); return 1;
    case L_WKEY_SET_TEXT:
      if (StoreText(text, message.GetText())) Invalidate();
      return 1;
    case L_WTEXT_KEY_SET_ALIGN: format.align = message.GetInt(); return 1;
    case L_WTEXT_KEY_SET_LINE_ALIGN: format.lineAlign = message.GetInt(); return 1;
    case L_WTEXT_KEY_SET_WRAP: format.wrap = message.GetInt(); return 1;
    case L_WTEXT_KEY_SET_TRIMMING: format.trimming = message.GetInt(); return 1;
    case L_WTEXT_KEY_GET_FONT:
      if (void* out = message.RecordOut(sizeof(LFontSpec))) static_cast<LFontSpec*>(out)->CopyFrom(font);
      return 1;
    case L_WTEXT_KEY_SET_FONT: {
      const auto* spec = static_cast<const LFontSpec*>(message.GetRecord(sizeof(LFontSpec)));
      if (!spec) return 6;
      if (spec->unit == L_FONT_UNIT_PIXEL) font.CopyFrom(*spec);
      return 1;
    }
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
  for (LWidgetContainer* above = parent; !IsNullWidget(above); above = above->parent)
    if (above->focusCueShown) return true;
  return false;
}

int LWidgetTextBase::PressAndClick(LWidgetEvent& event) {
  switch (event.code) {
    case L_WEVENT_LEFT_DOWN:
      if (enabled) pressed = true;
      return 1;
    case L_WEVENT_LEFT_UP:
      if (pressed) {
        pressed = false;
        SetFocus(handle, true);
        // Last: the owner may delete the widget in answer to the click.
        ReportClick();
      }
      return 1;
    case L_WEVENT_LEFT_DOUBLE:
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
    case L_WKEY_SET_TIP_TEXT: StoreText(tipText, message.GetText()); return 1;
    case L_WTEXT_KEY_GET_HAS_TIP: message.PutBool(tipText[0] != 0); return 1;
    default: return LWidgetTextBase::HandleMessage(message);
  }
}
