// Tool-tips of dialog controls. The tool-tip window itself is not built yet:
// until it is, these calls add nothing and answer false ("not available"),
// so callers behave as for a control without a tip.
#pragma once

#include <windows.h>

class LWindow;

// Adds the tip text to the window's control.
bool AddTooltip(LWindow* window, UINT controlId, const wchar_t* text);
// The same for a control of a dialog item list.
bool DlgAddItemTooltip(LWindow* window, UINT controlId, const wchar_t* text);
// Replaces the control's tip text (and title; null for none), with the
// command's keyboard shortcut added.
bool DlgUpdateTooltipWithShortcut(LWindow* window, UINT controlId, const wchar_t* text, const wchar_t* title);
