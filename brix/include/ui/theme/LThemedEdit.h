// Edits of the dark look: single-line, multi-line with a drawn scroll bar, dB edits.
//
// Stand-in: the themed form of this family is not built yet. Each themer
// answers false ("not available") and leaves the control standard, also in a
// dark window. Every themer takes the window object and the id of a control
// it already holds, and is to do nothing while the window is not dark; the
// shared shape is in LThemerProtocol.h.
#pragma once

#include <windows.h>

class LWindow;

bool ThemeEdit(LWindow* window, UINT id);
bool ThemeMultilineEdit(LWindow* window, UINT id);
bool ThemeDbEdit(LWindow* window, UINT id);
