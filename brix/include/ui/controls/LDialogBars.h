// Trackbar, up-down, scroll bar and tab control helpers by control id.
//
// In a dark window UpDownSetup hands the pair to their themers. Stand-in,
// until the themed tab controls exist: TabSetCurSel tells only the control.
#pragma once

#include <windows.h>

class LWindow;

// TBM_SETRANGE with redraw and a tick every 50.
void TrackbarSetRange(LWindow* window, int id, int minimum, int maximum);
void TrackbarSetPos(LWindow* window, int id, int position);
int TrackbarGetPos(LWindow* window, int id);

void UpDownSetPos(LWindow* window, int id, int position);
int UpDownGetPos(LWindow* window, int id);
// The buddy becomes the edit id + 1 (unless the control finds its own), the
// range minimum..maximum, and (except under Wine) the acceleration one step,
// 10 steps after 3 s, 100 steps after 5 s; then the pair's dark forms.
void UpDownSetup(LWindow* window, int id, int minimum, int maximum, int step);

void ScrollBarSetRange100(LWindow* window, int id);
void ScrollBarSetMax(int maximum, LWindow* window, int id);
int ScrollBarGetPos(LWindow* window, int id);
int ScrollBarGetPage(LWindow* window, int id);
// Page = page + 1, the bar kept when there is nothing to scroll.
void ScrollBarSetPage(int page, LWindow* window, int id);

void TabSetCurSel(LWindow* window, int id, int index);
// A tab for each text of a null-terminated list, at 0, 1, 2 ...
void TabInsertItems(LWindow* window, const wchar_t* const* list, int id);
// Changes the tabs' height only.
void TabSetItemHeight(LWindow* window, int id, int height);
// The text of a tab of tab control 107 (260 units, emptied first).
void TabGetItemText(wchar_t* buffer260, LWindow* window, int index);
