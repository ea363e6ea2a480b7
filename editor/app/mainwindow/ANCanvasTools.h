// The canvas tools: the main window's current tool, which the canvas reads
// and the commands choose.
#pragma once

enum : int {
  kToolSelect = 0,
  kToolRectangle = 1,
  kToolEllipse = 2,
  kToolCustomShape = 3,
  kToolText = 4,
  kToolPencil = 5,
  kToolLine = 6,
  kToolEraser = 7,
  kToolFill = 8,
  kToolRestoreBrush = 9,
  kToolPolyLine = 10,
  kToolBezier = 11,
  kToolAnimatedText = 12,
};
