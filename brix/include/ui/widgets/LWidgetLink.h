// A link of the widget layer: an underlined text that shows the hand cursor
// over its bounds, is drawn in its hover colour while the mouse is over the
// drawn text, and clicks like the other text widgets.
#pragma once

#include <windows.h>

#include "ui/widgets/LWidgetTextBase.h"

class LWidgetContainer;

// The user id every link has unless its maker gives another.
constexpr int L_WIDGET_LINK_ID = 2005;

enum : uint32_t {
  L_WLINK_KEY_SET_SINGLE_LINE = 0x1A000401,  // boolean set
};

class LWidgetLink : public LWidgetTipText {
 public:
  LWidgetLink(LWidgetContainer* parent, int userId);

  static LWidgetLink* Create(LWidgetContainer* parent, int userId = L_WIDGET_LINK_ID);

  void Paint(LDrawContext& dc) override;
  // Link keys, then the tool-tip and text keys.
  int HandleMessage(LWidgetMessage& message) override;
  // Hover over the drawn text, then press and click.
  int HandleEvent(LWidgetEvent& event) override;

  // Where the text lies in a widget of the bounds' size (relative to its
  // top-left corner), for a text of width w and height h.
  LWidgetRect TextRectFor(float w, float h) const;

  // ---- Data (in this order, after the tool-tip text's)
  wchar_t linkText[260] = {};
  COLORREF normalColour = 0xFFFFFF;
  COLORREF hoverColour = 0xFF9632;
  COLORREF disabledColour = 0xA0A0A0;
  bool textHovered = false;
  LWidgetRect textRect;
  bool singleLine = false;
};
