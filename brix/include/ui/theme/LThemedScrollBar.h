// Drawn scroll bars of the dark look.
//
// DrawThemedWindowScrollBar paints an owner-drawn static laid over a window's
// own scroll bar (a scrolling custom window's or a scroll panel's): a
// WM_DRAWITEM hook of the window that holds the static, with the user values
// {static id, the scrolled window (HWND), OBJID_VSCROLL or OBJID_HSCROLL}.
// It answers 0 for the drawing of any other control, 1 when it painted.
#pragma once

#include <windows.h>

#include "ui/window/LWindow.h"

INT_PTR DrawThemedWindowScrollBar(LWindow* window, const LMessageParams* params, INT_PTR* user);

// Stand-in: the scroll-bar control under a drawn overlay button is not built
// yet; answers false and leaves the control standard.
bool ThemeScrollBar(LWindow* window, UINT id, bool vertical);
