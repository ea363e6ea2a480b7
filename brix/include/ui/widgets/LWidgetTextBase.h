// The clickable text widgets: a common base that keeps the text, its format,
// font and colours, the focus and the press, and turns a left press and
// release into a click reported to the owner; and the variant with a
// tool-tip text that buttons, links and the edit field build on.
//
// A disabled text widget is drawn in its disabled colours, does not take
// the focus and does not click: presses, releases and double clicks reach
// it but report nothing.
#pragma once

#include <windows.h>

#include "ui/draw/LFontSpec.h"
#include "ui/draw/LStringFormat.h"
#include "ui/widgets/LWidget.h"
#include "ui/widgets/LWidgetText.h"

class LWidgetContainer;

class LWidgetTextBase : public LWidget {
 public:
  LWidgetTextBase(LWidgetContainer* parent, int userId);

  // Text, format, font, colour and focus keys, then the base keys.
  int HandleMessage(LWidgetMessage& message) override;
  // Press and click.
  int HandleEvent(LWidgetEvent& event) override;
  // The font becomes one text line high, in pixels.
  void OnCreate() override;

  // The text colour for the enabled state.
  COLORREF TextColour() const { return enabled ? enabledTextColour : disabledTextColour; }
  // A click: the owner gets ChildNotify (user id, 0).
  void ReportClick() { Notify(); }
  // Whether the keyboard moved the focus, so focus marks show: the flag of
  // the parent or of any container above it (the host keeps it, also for
  // widgets placed in boxes).
  bool FocusCueShown() const;

  // ---- Data (in this order, after the widget's)
  bool pressed = false;
  bool enabled = true;
  wchar_t text[260] = {};
  LStringFormat format;
  COLORREF disabledBackColour = 0x404040;
  COLORREF disabledBorderColour = 0x303030;
  COLORREF enabledTextColour = 0xFFFFFF;
  COLORREF disabledTextColour = 0xA0A0A0;
  bool focused = false;
  bool showsFocusCue = false;
  LFontSpec font;

 protected:
  // The press-and-click handling alone (what HandleEvent does here).
  int PressAndClick(LWidgetEvent& event);
};

class LWidgetTipText : public LWidgetTextBase {
 public:
  LWidgetTipText(LWidgetContainer* parent, int userId);

  // The tool-tip text keys, then the text keys.
  int HandleMessage(LWidgetMessage& message) override;

  wchar_t tipText[260] = {};
};
