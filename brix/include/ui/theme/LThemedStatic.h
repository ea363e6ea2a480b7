// Themed statics, group boxes and etched lines of the dark look.
//
// Stand-in: the themed form of this family is not built yet. Each themer
// answers false ("not available") and leaves the control standard, also in a
// dark window. Every themer takes the window object and the id of a control
// it already holds, and is to do nothing while the window is not dark; the
// shared shape is in LThemerProtocol.h.
#pragma once

#include <windows.h>

#include "ui/controls/LStylePair.h"

class LWindow;
class LBrush;

// An owner-drawn static with a brush background and text with a shadow.
bool ThemeStaticControl(LWindow* window, UINT id, LStylePair textStyle, COLORREF text, const LBrush& background,
                        COLORREF shadow);
bool ThemeStaticSetColours(LWindow* window, UINT id, COLORREF text, COLORREF shadow);
bool ThemeStaticSetBrush(LWindow* window, UINT id, const LBrush& background);
bool ThemeStaticSetBrushAndColours(LWindow* window, UINT id, COLORREF text, const LBrush& background,
                                   COLORREF shadow);
bool ThemeGroupBox(LWindow* window, UINT id);
bool ThemeEtchedLine(LWindow* window, UINT id);
