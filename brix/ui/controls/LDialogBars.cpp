/*
 * Sets up and reads the trackbars, up-downs, scroll bars and tab controls of a dialog, each
 * addressed by its window and control id. Much of the work is sending the matching control
 * message, while scroll bar pages and positions go through the scroll info functions. Some setters
 * also update the dark form of a control, which does not follow the standard call by itself.
 */
#include "ui/controls/LDialogBars.h"

#include <commctrl.h>

#include "LDialogItem.h"
#include "gen/LSystemInfo.h"
#include "ui/theme/LThemedEdit.h"
#include "ui/theme/LThemedTab.h"
#include "ui/theme/LThemedUpDown.h"
#include "ui/window/LWindow.h"

void TrackbarSetRange(LWindow* window, int id, int minimum, int maximum) {
  // Only the second message asks for a redraw, so the trackbar is not painted with half of the new
  // range.
  DlgItemSend(window, id, TBM_SETRANGEMIN, FALSE, minimum);
  DlgItemSend(window, id, TBM_SETRANGEMAX, TRUE, maximum);
  DlgItemSend(window, id, TBM_SETTICFREQ, 50, 0);
}

void TrackbarSetPos(LWindow* window, int id, int position) { DlgItemSend(window, id, TBM_SETPOS, TRUE, position); }
int TrackbarGetPos(LWindow* window, int id) { return int(DlgItemSend(window, id, TBM_GETPOS)); }

void UpDownSetPos(LWindow* window, int id, int position) { DlgItemSend(window, id, UDM_SETPOS32, 0, position); }
int UpDownGetPos(LWindow* window, int id) { return int(DlgItemSend(window, id, UDM_GETPOS32, 0, 0)); }

void UpDownSetup(LWindow* window, int id, int minimum, int maximum, int step) {
  const HWND updown = DlgItemHandle(window, id);
  if (!updown) return;
  // With UDS_AUTOBUDDY the up-down has already chosen its buddy. Otherwise it is the control at id
  // + 1, where AddSpinEdit puts the edit.
  if (!(GetWindowLongW(updown, GWL_STYLE) & UDS_AUTOBUDDY))
    SendMessageW(updown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(DlgItemHandle(window, id + 1)), 0);
  SendMessageW(updown, UDM_SETRANGE32, WPARAM(minimum), LPARAM(maximum));
  if (!IsRunningUnderWine()) {
    // While an arrow is held, step 5 moves by 5 at first, by 50 after three seconds and by 500
    // after five.
    UDACCEL steps[3] = {{0, UINT(step)}, {3, UINT(10 * step)}, {5, UINT(100 * step)}};
    SendMessageW(updown, UDM_SETACCEL, 3, reinterpret_cast<LPARAM>(steps));
  }
  // The dark forms of the pair (nothing happens in a plain window).
  ThemeEdit(window, UINT(id + 1));
  ThemeUpDown(window, UINT(id));
}

void ScrollBarSetRange100(LWindow* window, int id) { DlgItemSend(window, id, SBM_SETRANGE, 0, 100); }

namespace {

void SetBarInfo(LWindow* window, int id, SCROLLINFO* info) {
  const HWND bar = DlgItemHandle(window, id);
  if (!bar) return;
  SetScrollInfo(bar, SB_CTL, info, TRUE);
}

}  // namespace

void ScrollBarSetMax(int maximum, LWindow* window, int id) {
  SCROLLINFO info = {};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE;
  info.nMax = maximum;
  SetBarInfo(window, id, &info);
}

int ScrollBarGetPos(LWindow* window, int id) {
  SCROLLINFO info = {};
  info.cbSize = sizeof info;
  info.fMask = SIF_POS;
  const HWND bar = DlgItemHandle(window, id);
  // A missing bar gives 0, the same answer as a bar at position 0.
  return bar && GetScrollInfo(bar, SB_CTL, &info) ? info.nPos : 0;
}

int ScrollBarGetPage(LWindow* window, int id) {
  SCROLLINFO info = {};
  info.cbSize = sizeof info;
  info.fMask = SIF_PAGE;
  const HWND bar = DlgItemHandle(window, id);
  return bar && GetScrollInfo(bar, SB_CTL, &info) ? int(info.nPage) : 0;
}

void ScrollBarSetPage(int page, LWindow* window, int id) {
  SCROLLINFO info = {};
  info.cbSize = sizeof info;
  // SIF_DISABLENOSCROLL greys the bar out when there is nothing to scroll, instead of hiding it.
  info.fMask = SIF_PAGE | SIF_DISABLENOSCROLL;
  // The highest position a bar can reach is its maximum less nPage - 1, so the added 1 makes it
  // maximum less page: 100 and 10 give 90. ScrollBarGetPage returns the stored number, here 11.
  info.nPage = UINT(page + 1);
  SetBarInfo(window, id, &info);
  // A drawn bar of a dark window follows the message, not the call.
  if (window && window->Themed()) DlgItemSend(window, id, SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&info));
}

void TabSetCurSel(LWindow* window, int id, int index) {
  // The tab control sends no TCN_SELCHANGE for this message, so the caller has to switch the page
  // itself.
  DlgItemSend(window, id, TCM_SETCURSEL, WPARAM(index));
  // A themed tab control paints its selection from its own record.
  if (window && window->Window()) ThemedTabSelect(GetDlgItem(window->Window(), id), index);
}

void TabInsertItems(LWindow* window, const wchar_t* const* list, int id) {
  wchar_t buffer[260];
  // The list ends with a null pointer; a null list inserts nothing.
  for (int i = 0; list && list[i]; ++i) {
    TCITEMW item = {};
    item.mask = TCIF_TEXT;
    // The control copies the text as it inserts the item, so one buffer serves every turn.
    item.pszText = const_cast<wchar_t*>(AlignedText(list[i], buffer));
    DlgItemSend(window, id, TCM_INSERTITEMW, WPARAM(i), reinterpret_cast<LPARAM>(&item));
  }
}

void TabSetItemHeight(LWindow* window, int id, int height) {
  // The message returns the old size, which is the way to learn the width. The second call puts
  // that width back: 80 by 20 with height 24 ends as 80 by 24.
  const LRESULT old = DlgItemSend(window, id, TCM_SETITEMSIZE, 0, MAKELPARAM(0, height));
  DlgItemSend(window, id, TCM_SETITEMSIZE, 0, MAKELPARAM(LOWORD(old), height));
}

void TabGetItemText(wchar_t* buffer260, LWindow* window, int index) {
  // Emptied first, so that a failed query leaves an empty string. The caller's buffer must hold
  // 260 characters, and the tab control is the one with id 107.
  buffer260[0] = 0;
  TCITEMW item = {};
  item.mask = TCIF_TEXT;
  item.pszText = buffer260;
  item.cchTextMax = 260;
  DlgItemSend(window, 107, TCM_GETITEMW, WPARAM(index), reinterpret_cast<LPARAM>(&item));
}
