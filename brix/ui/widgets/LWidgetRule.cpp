/*
 * A widget that draws one horizontal line halfway down its bounds, between a left and a right
 * inset. Create builds it, sets its bounds and then attaches it to the parent.
 */
#include "ui/widgets/LWidgetRule.h"

#include "ui/draw/LBrush.h"
#include "ui/draw/LDrawContext.h"
#include "ui/widgets/LWidgetContainer.h"

LWidgetRule::LWidgetRule(LWidgetContainer* parent, int userId) : LWidget(parent, userId) { backColour = 0x4B4B4B; }

LWidgetRule* LWidgetRule::Create(LWidgetContainer* parent, const LWidgetRect& bounds) {
  LWidgetRule* rule = new (std::nothrow) LWidgetRule(parent, L_WIDGET_RULE_ID);
  if (!rule) return nullptr;
  rule->SetBoundsDirect(bounds);
  return AttachNewWidget(rule) ? rule : nullptr;
}

void LWidgetRule::Paint(LDrawContext& dc) {
  dc.penColour = LColourAlpha{lineColour, 255};
  // With top 10 and bottom 20 the line runs at 15.
  const float y = (top + bottom) / 2;
  LBrush brush(lineColour);
  dc.DrawLine(brush, left + leftInset, y, right - rightInset, y, dc.penWidth, &dc.penStyle);
}

int LWidgetRule::HandleMessage(LWidgetMessage& message) {
  if (message.key == L_WRULE_KEY_SET_LINE_COLOUR) {
    // The colour is only stored here and shows at the next Paint.
    lineColour = message.GetColour();
    return 1;
  }
  return LWidget::HandleMessage(message);
}
