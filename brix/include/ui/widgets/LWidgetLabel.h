// A static text of the widget layer: drawn in its bounds with its format,
// in the enabled or disabled text colour, with no background. It never
// takes the focus and does not click.
#pragma once

#include <windows.h>

#include "ui/draw/LFontSpec.h"
#include "ui/draw/LStringFormat.h"
#include "ui/widgets/LWidget.h"
#include "ui/widgets/LWidgetText.h"

class LWidgetContainer;

class LWidgetLabel : public LWidget {
 public:
  LWidgetLabel(LWidgetContainer* parent, int userId);

  // Made, appended to the parent's children, registered and created; null
  // when it cannot be made.
  static LWidgetLabel* Create(LWidgetContainer* parent, int userId);

  void Paint(LDrawContext& dc) override;
  int HandleMessage(LWidgetMessage& message) override;
  // Font "Segoe UI", pixel units, one text line high.
  void OnCreate() override;

  // The height of the text wrapped to the width in the label's font,
  // rounded up.
  int MeasureHeight(float width);

  // ---- Data (in this order, after the widget's)
  wchar_t text[260] = {};
  COLORREF enabledTextColour = 0xFFFFFF;
  COLORREF disabledTextColour = 0xA0A0A0;
  LStringFormat format;
  bool enabled = true;
  LFontSpec font;
};
