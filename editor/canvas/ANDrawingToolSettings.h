// The settings of the canvas's drawing tools, written by the drawing-tool
// option windows: the brush and line size, the line colour, the fill the
// fill tool gives a shape and the smoothing of strokes.
#pragma once

#include <windows.h>

#include "model/ANValueTypes.h"

struct ANDrawingToolSettings {
  // In thousandths of the frame height for lines; an eraser dab's radius
  // is size x 0.002 in the erased object's own units.
  float brushSize = 10.0f;
  COLORREF lineColour = RGB(0, 255, 0);
  // 0 solid colour, 1 gradient, 3 no fill.
  int fillKind = 0;
  COLORREF fillColour = RGB(0, 128, 0);
  ANGradient fillGradient;
  float fillOpacity = 1.0f;
  int smoothing = 20;
};
