// Combo boxes of the dark look.
//
// Stand-in: the themed form of this family is not built yet. Each themer
// answers false ("not available") and leaves the control standard, also in a
// dark window. Every themer takes the window object and the id of a control
// it already holds, and is to do nothing while the window is not dark; the
// shared shape is in LThemerProtocol.h.
#pragma once

#include <windows.h>

class LWindow;

bool ThemeDropDownCombo(LWindow* window, UINT id);
bool ThemeDropDownListCombo(LWindow* window, UINT id);
// Whether the owner-drawn drop-down list is painted: the factory gives a combo
// the owner-drawn style only then, as a combo nobody draws shows no items.
bool DarkDropDownListAvailable();
