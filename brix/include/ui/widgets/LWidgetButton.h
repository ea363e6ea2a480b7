// Buttons of the widget layer: the button base (hover, press and highlight
// colours, the mouse capture while pressed, Enter clicks) and the push
// button that paints it. A push button with user id 1, 2 or 9 is the OK,
// Cancel or Help button of a widget dialog.
#pragma once

#include <windows.h>

#include "ui/widgets/LWidgetTextBase.h"

class LWidgetContainer;

enum : uint32_t {
  L_WBUTTON_KEY_GET_HIGHLIGHTED = 0x180008B1,  // boolean get
  L_WBUTTON_KEY_SET_HIGHLIGHTED = 0x1A0008B1,  // boolean set, repaints
  L_WBUTTON_KEY_SET_BACK_COLOUR = 0x16000102,  // colour set (as 0x16000101), no repaint
};

class LWidgetButtonBase : public LWidgetTipText {
 public:
  LWidgetButtonBase(LWidgetContainer* parent, int userId);

  // Button keys, then the tool-tip and text keys.
  int HandleMessage(LWidgetMessage& message) override;
  // Capture while pressed, a drag away un-presses, Enter clicks.
  int HandleEvent(LWidgetEvent& event) override;

  // ---- Data (in this order, after the tool-tip text's)
  bool highlighted = false;
  COLORREF hoverBackColour = 0x7D7D7D;
  COLORREF pressedBackColour = 0x404040;
};

class LWidgetPushButton : public LWidgetButtonBase {
 public:
  LWidgetPushButton(LWidgetContainer* parent, int userId);

  static LWidgetPushButton* Create(LWidgetContainer* parent, int userId);

  void Paint(LDrawContext& dc) override;
  // The natural width, then the button keys.
  int HandleMessage(LWidgetMessage& message) override;

  // The background the button shows now: disabled, pressed or highlighted,
  // hovered, or its back colour.
  COLORREF FaceColour() const;
};

// A push button whose text is the caption (cut to 259 units); null when it
// cannot be made.
LWidgetPushButton* AddDialogButton(LWidgetContainer* parent, int userId, const wchar_t* caption);
