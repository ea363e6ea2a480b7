// Themed statics, group boxes and etched lines of the dark look.
//
// In a dark window static texts, group boxes and etched separators are
// owner-drawn in the dark palette:
// - a themed static keeps its text style ("flags") and its background brush
//   ("BackgroundColor", "BackgroundHatch", "BackgroundStyle") as properties
//   and is painted by a WM_DRAWITEM hook of its window with the user values
//   {id, text colour, shadow colour};
// - a themed group box paints a dark double frame and a caption band over
//   its own paint and lets clicks through to the controls inside it;
// - a themed etched frame becomes a horizontal two-line separator.
// Every themer does nothing (answers false) while the window is not dark.
#pragma once

#include <windows.h>

#include "ui/controls/LStylePair.h"

class LWindow;
class LBrush;
struct LMessageParams;

// An owner-drawn static with a brush background and text with a shadow.
bool ThemeStaticControl(LWindow* window, UINT id, LStylePair textStyle, COLORREF text, const LBrush& background,
                        COLORREF shadow);
bool ThemeStaticSetColours(LWindow* window, UINT id, COLORREF text, COLORREF shadow);
bool ThemeStaticSetBrush(LWindow* window, UINT id, const LBrush& background);
bool ThemeStaticSetBrushAndColours(LWindow* window, UINT id, COLORREF text, const LBrush& background,
                                   COLORREF shadow);
bool ThemeGroupBox(LWindow* window, UINT id);
bool ThemeEtchedLine(LWindow* window, UINT id);

// The WM_DRAWITEM hooks (the first user value is the control id).
INT_PTR DrawThemedStatic(LWindow* window, const LMessageParams* params, INT_PTR* user);
INT_PTR DrawThemedEtchedLine(LWindow* window, const LMessageParams* params, INT_PTR* user);
// The group box's frame and caption band, drawn over its window.
void PaintThemedGroupBox(HWND box, HWND dialog);

// The colours of a disabled themed static: each channel c of the text
// becomes ((c - 50) mod 256 + 75) * 105 / 256, of the shadow
// (c + 75) * 105 / 256 (white text gives 0x727272, the shadow 0x303030
// gives 0x323232).
COLORREF DisabledStaticTextColour(COLORREF colour);
COLORREF DisabledStaticShadowColour(COLORREF colour);
