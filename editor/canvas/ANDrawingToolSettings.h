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

struct ANToolPopupValues;

// A drawing-tool popup's values into the canvas's settings: the pencil's
// and line's size and colour (and the pencil's smoothing), the eraser's size
// and smoothing, the fill's kind (no fill 3, solid 0, gradient 1), colour,
// gradient and opacity. tool: 5 pencil, 6 line, 7 eraser, 8 fill.
void TakeToolPopupValues(int tool, const ANToolPopupValues& values, ANDrawingToolSettings* settings);
// The popup's values kept in the settings store (section "DrawingTools"),
// so that the next run starts from them; ReadToolPopupValues leaves what the
// store does not hold (or holds out of range) as it is.
bool WriteToolPopupValues(int tool, const ANToolPopupValues& values);
void ReadToolPopupValues(int tool, ANToolPopupValues* values);
