// Owner-drawn icon buttons. The painter itself is not built yet: until it
// is, it answers 0 (not handled) and the system draws the button as it
// would any owner-drawn button. The routines that hook it are complete.
#pragma once

#include <windows.h>

#include "ui/window/LWindow.h"

// The WM_DRAWITEM hook of icon buttons: user values {button object, control
// id (0: any control)}.
INT_PTR DrawIconButtonItem(LWindow* window, const LMessageParams* params, INT_PTR* user);

// The bit an icon button carries in its GWLP_USERDATA.
constexpr LONG_PTR L_ICON_BUTTON_MARK = 2;

// Appends the painter for every control of the dialog, with the value as its
// button object. False when out of memory.
bool AddDrawItemHandler(LWindow* dialog, INT_PTR value);
// Appends the painter for the one control, with its button object, and
// marks the control (when it exists) with L_ICON_BUTTON_MARK. False when out
// of memory.
bool AttachDrawItemHandler(LWindow* dialog, UINT controlId, void* button);
