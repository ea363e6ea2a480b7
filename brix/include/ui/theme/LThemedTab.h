// Owner-painted tab controls of the dark look.
//
// ThemeTabControl subclasses a tab control ("SysTabControl32") of a dark
// window and keeps an LThemedTab in its user data: the subclass counts the
// tabs from inserts and deletes, follows the selection and the tab under the
// mouse, and paints the whole control from that record (the selected tab
// 0x4B4B4B joined to the page, the hot tab 0x965A3C, others 0x646464, white
// texts). The record is freed at WM_NCDESTROY.
//
// Code that selects a tab by TCM_SETCURSEL (TabSetCurSel, the dark property
// sheet) calls ThemedTabSelect afterwards, so that the painted selection
// follows; it does nothing for a tab control that is not themed.
#pragma once

#include <windows.h>

class LWindow;

struct LThemedTab {
  HWND window;      // the tab control
  int count;        // tabs counted from inserts and deletes (0 at theming)
  int selected;     // selected tab, -1 when none
  int hot;          // tab under the mouse, -1 when none
  bool needsErase;  // the next paint clears the page area first
};

// In a dark window: re-applies the control's position, stores a new record
// {control, 0, -1, -1, false} in its user data and subclasses it. False when
// the window is not dark, there is no such control or it is themed already.
bool ThemeTabControl(LWindow* window, UINT id);

// The record of a themed tab control; null for any other window (a standard
// tab control, one whose theming ended, a null handle).
LThemedTab* ThemedTabOf(HWND tab);

// When the record counts tabs: selected = index clamped to 0..count - 1 and
// the control (when the record has one) is invalidated without erasing.
void ThemedTabSetSelection(LThemedTab* tab, int index);
// ThemedTabSetSelection on the record of the control; false (nothing done)
// when the control is not a themed tab control.
bool ThemedTabSelect(HWND tab, int index);

// The record's bookkeeping, one function per event the subclass sees; each
// changes only the record (the subclass invalidates and forwards).
// A tab was inserted: count + 1, and a missing selection becomes the first.
void ThemedTabOnInsert(LThemedTab* tab);
// A tab was deleted (nothing when none is counted): count - 1; a selection
// past the end moves to the new last tab, a hot tab past the end is dropped.
void ThemedTabOnDelete(LThemedTab* tab);
// Every tab was deleted: no tabs, no selection, no hot tab.
void ThemedTabOnDeleteAll(LThemedTab* tab);
// The left or right arrow key: the selection moves one tab within
// 0..count - 1; other keys change nothing.
void ThemedTabOnArrowKey(LThemedTab* tab, WPARAM key);
// The mouse is over the tab hit (-1: over no tab): true when that is a tab
// other than the hot one, which becomes hot (moving off every tab keeps the
// last hot tab until the mouse leaves the control).
bool ThemedTabOnHover(LThemedTab* tab, int hit);
// The mouse left the control: no hot tab.
void ThemedTabOnLeave(LThemedTab* tab);
