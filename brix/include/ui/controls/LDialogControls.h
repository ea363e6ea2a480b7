// Helpers that move, size, show and hide a dialog's controls by id. They
// hide the dark theme from their callers (a themed control is shown or
// hidden together with its companion windows) and the combo box's height
// rule of older systems. A control id that does not exist does nothing.
#pragma once

#include <windows.h>

class LWindow;

// Moves and sizes the control (no z-order change, no copied bits). Before
// Windows Vista, and under Wine, a combo box gets at least 96 pixels of
// height so that its drop-down list has room.
void SetDlgItemPosSize(LWindow* window, int id, int x, int y, int width, int height);
// Shows the control, or hides it when hidden is true.
void DlgShowItem(LWindow* window, int id, bool hidden);
// Places a combo box so that its closed box is height pixels high: from
// Windows Vista on by the selection field's item height; before, and under
// Wine, the window gets at least 96 pixels (its open list).
void SetComboPosSize(LWindow* window, int height, int id, int x, int y, int width);
// Places a spin edit across the width: the edit (id + 1) on the left, the
// up-down control (id) one vertical scroll bar wide at the right edge.
void PlaceSpinEdit(int x, int id, LWindow* window, int y, int width, int height);

// The height below which the helpers raise a combo box on the systems that
// need it.
constexpr int L_COMBO_MIN_LIST_HEIGHT = 96;
// Whether this system needs that rule.
bool ComboNeedsListHeight();
