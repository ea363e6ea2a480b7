/*
 * Turns control notifications and window messages into WM_COMMAND messages for the same window.
 * The registering functions add a callback to the window's hook list along with two user values,
 * usually a packed pair of control and command id and a code. When the message arrives, the
 * callback compares sender and code with those values, answers 0 if they do not match, and
 * otherwise sends the command. Some callbacks first update the control, so that the command's
 * handler finds the new state. Timers are the exception: they call a client object directly.
 */
#include "ui/controls/LDialogHooks.h"

#include <commctrl.h>

#include "ui/controls/LDialogUnits.h"

namespace {

// Masked after the shift, because the shift copies the sign bit down where the packed value is
// negative.
UINT HighId(INT_PTR value) { return UINT((value >> 16) & 0xFFFF); }
UINT LowId(INT_PTR value) { return UINT(value & 0xFFFF); }
// The control id goes into the high word, the command id into the low one: 1001 and 40 give
// 0x03E90028. Both keep just 16 bits.
INT_PTR Pack(int controlId, int commandId) { return (INT_PTR(controlId & 0xFFFF) << 16) | (commandId & 0xFFFF); }

void Command(LWindow* window, WPARAM wParam, LPARAM lParam = 0) {
  // Sent, not posted: the command has been carried out before the callback goes on.
  SendMessageW(window->Window(), WM_COMMAND, wParam, lParam);
}

INT_PTR OnCommand(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  // Only a control's own notification (lParam is its handle) matches, never
  // the command this hook sends, which could otherwise match itself.
  if (!params->lParam || LOWORD(params->wParam) != HighId(user[0]) || HIWORD(params->wParam) != UINT(user[1])) return 0;
  // Leaves lParam at 0, which is what the test above relies on.
  Command(window, LowId(user[0]));
  return 1;
}

const NMHDR* NotifyFrom(const LMessageParams* params, UINT controlId, UINT code) {
  const auto* header = reinterpret_cast<const NMHDR*>(params->lParam);
  // Notification codes are negative numbers held unsigned, so callers convert theirs to UINT
  // before comparing.
  if (!header || header->idFrom != controlId || header->code != code) return nullptr;
  return header;
}

INT_PTR OnNotify(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  if (!NotifyFrom(params, HighId(user[0]), UINT(user[1]))) return 0;
  Command(window, LowId(user[0]));
  return 1;
}

INT_PTR OnHScroll(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  const HWND trackbar = reinterpret_cast<HWND>(params->lParam);
  // WM_HSCROLL names its sender by handle, not by id. A null handle means the window's own scroll
  // bar.
  if (!trackbar || trackbar != GetDlgItem(window->Window(), int(HighId(user[0])))) return 0;
  const int code = LOWORD(params->wParam);
  const int only = int(user[1]);
  // A filter of 0 lets every code through.
  if (only && code != only) return 0;
  int position = int(SendMessageW(trackbar, TBM_GETPOS, 0, 0));
  // Page steps are applied here only for a trackbar that has no page size of its own.
  const bool noPage = SendMessageW(trackbar, TBM_GETPAGESIZE, 0, 0) <= 0;
  switch (code) {
    case SB_LINELEFT: --position; break;
    case SB_LINERIGHT: ++position; break;
    case SB_PAGELEFT:
      if (noPage) position -= GetSystemMetrics(SM_CXHTHUMB);
      break;
    case SB_PAGERIGHT:
      if (noPage) position += GetSystemMetrics(SM_CXHTHUMB);
      break;
    case SB_THUMBPOSITION:
    // The message carries 16 bits; the cast keeps the sign of positions below zero.
    case SB_THUMBTRACK: position = static_cast<short>(HIWORD(params->wParam)); break;
    default: break;
  }
  const int minimum = int(SendMessageW(trackbar, TBM_GETRANGEMIN, 0, 0));
  const int maximum = int(SendMessageW(trackbar, TBM_GETRANGEMAX, 0, 0));
  if (position > maximum) position = maximum;
  // Checked last, so the minimum wins if the range is reversed.
  if (position < minimum) position = minimum;
  // Set before the command goes out, so its handler can read the new position from the trackbar,
  // whose handle it gets in lParam.
  SendMessageW(trackbar, TBM_SETPOS, TRUE, position);
  Command(window, LowId(user[0]), reinterpret_cast<LPARAM>(trackbar));
  // Without a filter the message is reported as not handled, even though the command was sent.
  return only ? 1 : 0;
}

INT_PTR OnListItemChanged(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  // The cast holds because NMLISTVIEW begins with its NMHDR; null stays null.
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(NotifyFrom(params, HighId(user[0]), LVN_ITEMCHANGED));
  if (!change) return 0;
  // The exclusive or picks out a change of the selected bit, so a mere focus change sends nothing.
  // The command's high word is 1 for an item that became selected and 0 for one that lost its
  // selection.
  if ((change->uChanged & LVIF_STATE) && ((change->uOldState ^ change->uNewState) & LVIS_SELECTED))
    Command(window, MAKEWPARAM(LowId(user[0]), (change->uNewState & LVIS_SELECTED) ? 1 : 0));
  return 1;
}

INT_PTR OnListRightClick(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  const NMHDR* header = NotifyFrom(params, HighId(user[0]), UINT(NM_RCLICK));
  if (!header) return 0;
  wchar_t name[32] = {};
  // A right click that comes from the column header is taken without sending a command.
  if (header->hwndFrom && GetClassNameW(header->hwndFrom, name, 32) && lstrcmpiW(name, L"SysHeader32") == 0) return 1;
  Command(window, LowId(user[0]));
  return 1;
}

INT_PTR OnMessageCommand(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  // Only the low words are compared; the command id comes whole from user[0].
  if (LOWORD(params->wParam) != UINT(user[1] & 0xFFFF)) return 0;
  Command(window, WPARAM(user[0]));
  return 1;
}

INT_PTR OnTimer(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  auto* client = reinterpret_cast<LTimerClient*>(user[0]);
  // Stopped before the client runs, which makes each timer fire once. A client may start the same
  // id again inside OnTimer; stopping it afterwards would end the new one.
  KillTimer(window->Window(), params->wParam);
  client->OnTimer(params->wParam);
  return 1;
}

bool Add(LWindow* window, UINT message, LMessageCallback callback, INT_PTR user1, INT_PTR user2) {
  return window && AddMessageHandler(window->Hooks(), message, callback, user1, user2) != nullptr;
}

}  // namespace

bool DlgOnCommand(LWindow* window, int controlId, int commandId, int code) {
  return Add(window, WM_COMMAND, &OnCommand, Pack(controlId, commandId), code);
}

bool DlgOnNotify(LWindow* window, int controlId, int commandId, int code) {
  return Add(window, WM_NOTIFY, &OnNotify, Pack(controlId, commandId), code);
}

bool DlgOnHScroll(LWindow* window, int trackbarId, int commandId, int scrollCode) {
  return Add(window, WM_HSCROLL, &OnHScroll, Pack(trackbarId, commandId), scrollCode);
}

bool DlgOnComboSelChange(LWindow* window, int comboId, int commandId) {
  return Add(window, WM_COMMAND, &DlgOnComboSelChangeCallback, Pack(comboId, commandId), CBN_SELCHANGE);
}

bool DlgOnListItemChanged(LWindow* window, int listId, int commandId) {
  return Add(window, WM_NOTIFY, &OnListItemChanged, Pack(listId, commandId), INT_PTR(LVN_ITEMCHANGED));
}

bool DlgOnListRightClick(LWindow* window, int listId, int commandId) {
  return Add(window, WM_NOTIFY, &OnListRightClick, Pack(listId, commandId), INT_PTR(NM_RCLICK));
}

bool DlgOnMessageCommand(LWindow* window, UINT message, int value) {
  return Add(window, message, &OnMessageCommand, L_MESSAGE_COMMAND_ID, value);
}

// user[0] is the bar's id, user[1] the command while the thumb is dragged, and user[2] the command
// for the other moves.
INT_PTR DlgOnScrollBar(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  const HWND bar = reinterpret_cast<HWND>(params->lParam);
  if (!bar || bar != GetDlgItem(window->Window(), int(user[0]))) return 0;
  SCROLLINFO info = {};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  // Positions are read from the bar because the message holds no more than 16 bits of them.
  if (!GetScrollInfo(bar, SB_CTL, &info)) return 0;
  const int page = int(info.nPage);
  // A page of 40 gives lines of 10; pages up to 7 move by 1.
  const int line = page > 7 ? page / 4 : 1;
  const int thumb = GetSystemMetrics(SM_CXHTHUMB);
  const int pageStep = page > thumb ? page : thumb;
  int position = info.nPos;
  INT_PTR command = user[2];
  switch (LOWORD(params->wParam)) {
    case SB_LINEUP: position -= line; break;
    case SB_LINEDOWN: position += line; break;
    case SB_PAGEUP: position -= pageStep; break;
    case SB_PAGEDOWN: position += pageStep; break;
    // The bar already holds the position from the last tracking step, so just the final command
    // remains to be sent.
    case SB_THUMBPOSITION: break;
    case SB_THUMBTRACK:
      position = info.nTrackPos;
      command = user[1];
      break;
    case SB_TOP: position = info.nMin; break;
    case SB_BOTTOM: position = info.nMax; break;
    // Other codes, such as SB_ENDSCROLL, send no command.
    default: return 0;
  }
  if (position > info.nMax) position = info.nMax;
  if (position < info.nMin) position = info.nMin;
  // The bar is moved first, so the command's handler can read the position from it.
  SendMessageW(bar, SBM_SETPOS, WPARAM(position), TRUE);
  Command(window, WPARAM(command));
  return 1;
}

INT_PTR DlgOnTreeContextMenu(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  const HWND tree = GetDlgItem(window->Window(), int(user[0]));
  if (!tree || reinterpret_cast<HWND>(params->wParam) != tree) return 0;
  const DWORD position = GetMessagePos();
  TVHITTESTINFO hit = {};
  // Signed, since screens left of or above the main one have negative coordinates.
  hit.pt = {static_cast<short>(LOWORD(position)), static_cast<short>(HIWORD(position))};
  if (!ScreenToClient(tree, &hit.pt)) return 0;
  // The item under the pointer is selected before the command, which can then act on the
  // selection. A click that hits no item leaves the selection as it is.
  if (const auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit))))
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
  Command(window, WPARAM(user[1]));
  return 1;
}

INT_PTR DlgOnNotifyCall(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  const auto function = reinterpret_cast<LMessageCallback>(user[2]);
  if (!function || !NotifyFrom(params, HighId(user[0]), UINT(user[1]))) return 0;
  // The function gets the same arguments as this callback, and its result is not used.
  function(window, params, user);
  return 1;
}

INT_PTR DlgOnMenuPopup(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  const HMENU menu = window->GetMenu();
  const HMENU popping = reinterpret_cast<HMENU>(params->wParam);
  // Matches the window's menu itself or its first submenu; other popups send nothing.
  if (menu && popping && (popping == menu || popping == GetSubMenu(menu, 0))) Command(window, WPARAM(user[0]));
  return 0;
}

INT_PTR DlgOnMeasureItemHeight(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(params->lParam);
  if (!measure) return 0;
  const int height = int(user[1]);
  // A height of zero or less means 16 dialog units, converted with the window's font.
  measure->itemHeight = UINT(height > 0 ? height : DlgUnitsToPixelsY(window->Window(), 16));
  return 1;
}

bool DlgOnTimer(LWindow* window, LTimerClient* client) {
  if (!client || !window || !window->Window()) return false;
  client->timerWindow_ = window->Window();
  // The hook keeps the bare pointer, so the client must be taken off with DlgRemoveOnTimer before
  // it is destroyed.
  return Add(window, WM_TIMER, &OnTimer, reinterpret_cast<INT_PTR>(client), 0);
}

void DlgRemoveOnTimer(LTimerClient* client, LWindow* window) {
  if (!client) return;
  // The client pointer tells its hook from those of other clients. A timer that is still running
  // is not stopped here.
  if (window) RemoveMessageHandler(window->Hooks(), WM_TIMER, &OnTimer, reinterpret_cast<INT_PTR>(client));
  client->timerWindow_ = nullptr;
}
