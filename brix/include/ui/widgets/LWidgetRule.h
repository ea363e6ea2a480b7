// A horizontal rule of the widget layer: one line across the middle of its
// bounds, inset at both ends.
#pragma once

#include <windows.h>

#include "ui/widgets/LWidget.h"

class LWidgetContainer;

// The user id of every rule.
constexpr int L_WIDGET_RULE_ID = 2006;

enum : uint32_t {
  L_WRULE_KEY_SET_LINE_COLOUR = 0x16000102,  // colour set, no repaint
};

class LWidgetRule : public LWidget {
 public:
  LWidgetRule(LWidgetContainer* parent, int userId);

  static LWidgetRule* Create(LWidgetContainer* parent, const LWidgetRect& bounds);

  void Paint(LDrawContext& dc) override;
  int HandleMessage(LWidgetMessage& message) override;

  // ---- Data (in this order, after the widget's)
  COLORREF lineColour = 0x808080;
  float leftInset = 0;
  float rightInset = 0;
};
