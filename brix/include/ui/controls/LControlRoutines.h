// Small routines of the widget layer and the shell: tool-tips of widget
// items, a clamped scaled value, a menu's pair of commands, a dialog item
// shown, and the shell's custom child window.
#pragma once

#include <windows.h>

#include "gen/LString.h"
#include "ui/window/LWindow.h"

class LCustomWindowBase;
class LPopupMenu;

// A widget item: its dialog, its control and its tip.
struct LTooltipItem {
  LWindow* window = nullptr;
  UINT controlId = 0;
  LString tooltip;
};
// Replaces the control's tip text in the window's shared tip window (no
// title); false when the tip could not be changed (no tip added yet).
bool UpdateItemTooltip(LTooltipItem* item, const wchar_t* text);
// Adds the item's tip (its text, or empty) to the window's shared tip window
// when it has both a window and a control id; false when the control does
// not exist.
bool RegisterItemTooltip(LTooltipItem* item);

// A value kept within a range scaled by the control's scale s: [s x low, s x
// high], the products truncated; with s = 0 the value is stored unchanged.
struct LScaledValue {
  int scale = 0;
  double lowFactor = 0;
  double highFactor = 0;
  int value = 0;
};
void SetClampedScaledValue(LScaledValue* control, int value);

// The command pair of a popup menu: stores the state and enables command
// 9301 when it is set, 9302 when it is not.
constexpr UINT L_COMMAND_PAIR_ON = 9301;
constexpr UINT L_COMMAND_PAIR_OFF = 9302;
void SetMenuItemPairState(bool* state, bool value, LPopupMenu* owner);

// The id of the shell's custom child window.
constexpr UINT L_CUSTOM_CHILD_ID = 9599;
// Creates a visible child window of the class "LPC" with the id 9599 and an
// empty title in the owner, binds the object to it, shows it, gives it an
// empty tip and hooks WM_SYSCOMMAND on the owner with the callback and user
// value. Null (nothing hooked) when the window cannot be made.
HWND CreateCustomChild(LWindow* owner, LCustomWindowBase* object, LMessageCallback sysCommand, INT_PTR user);
