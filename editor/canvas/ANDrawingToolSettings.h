// The drawing tools' settings on the canvas, written by the drawing-tool
// option windows: brush and line size (thousandths of the frame height for
// lines), line colour, fill, smoothing.
#pragma once

#include <windows.h>

#include "model/ANValueTypes.h"

struct ANDrawingToolSettings {
  float brushSize = 10.0f;
  COLORREF lineColour = RGB(0, 255, 0);
  // 0 solid colour, 1 gradient, 3 no fill.
  int fillKind = 0;
  COLORREF fillColour = RGB(0, 128, 0);
  ANGradient fillGradient;
  float fillOpacity = 1.0f;
  int smoothing = 20;
};
