// Combo boxes of the dark look. The program paints the closed field, its drop
// button and (for drop-down lists) every list item; the drop-down list gets
// a drawn scroll bar (LThemedScrollBar.h). A combo's owner-draw style cannot
// be changed after creation, so a combo without it is made again with it,
// keeping its id, place, size, font, place in the tab order, items, item data
// and selection.
//
// Every themer takes the window object and the id of a control it already
// holds and does nothing while the window is not dark (LThemerProtocol.h).
#pragma once

#include <windows.h>

#include "ui/window/LWindow.h"

// The state of a themed combo, kept in its user data (GWLP_USERDATA) until
// WM_NCDESTROY.
struct LThemedCombo {
  HWND combo = nullptr;
  HWND edit = nullptr;  // drop-down only
  HWND list = nullptr;
  bool pressed = false;
  bool hot = false;
  // Whether the themer paints the list items (a list that draws its own
  // clears it).
  bool drawItems = true;
  bool editVariant = false;
};

// CBS_DROPDOWNLIST: a field showing the selection; CBS_DROPDOWN: an edit
// field. Both answer false when the window is not dark or has no such combo.
bool ThemeDropDownCombo(LWindow* window, UINT id);
bool ThemeDropDownListCombo(LWindow* window, UINT id);
// Whether the owner-drawn drop-down list is painted: the factory gives a combo
// the owner-drawn style only then, as a combo nobody draws shows no items.
bool DarkDropDownListAvailable();

// The state of a themed combo; null for any other window.
LThemedCombo* ThemedComboOf(HWND combo);

LRESULT CALLBACK ThemedListComboProc(HWND combo, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ThemedEditComboProc(HWND combo, UINT message, WPARAM wParam, LPARAM lParam);

// The colours of the closed field and of its drop button (a vertical
// gradient from top to bottom) in each state.
struct LComboFieldColours {
  COLORREF field;
  COLORREF buttonTop;
  COLORREF buttonBottom;
  COLORREF text;
};
LComboFieldColours ComboFieldColours(bool enabled, bool hot, bool pressed);

// The field colour brush the themed combos answer for their edit and list,
// shared by all of them and kept while any themed combo lives.
HBRUSH ComboFieldBrush();
int ComboFieldBrushUsers();
