// Hooks that turn control notifications into plain WM_COMMAND messages with
// a command id of the caller's choice. Each registering helper adds one node
// to the window's hook list (false when out of memory); the callbacks
// without a registering helper are added by the dialogs themselves with
// AddMessageHandler and the node values given beside them. A callback that
// answers 1 ends the dispatch.
#pragma once

#include <windows.h>

#include "ui/window/LWindow.h"

// The control's notification code (WM_COMMAND) becomes WM_COMMAND (command).
bool DlgOnCommand(LWindow* window, int controlId, int commandId, int code);
// WM_NOTIFY from the control with that code becomes WM_COMMAND (command).
bool DlgOnNotify(LWindow* window, int controlId, int commandId, int code);
// WM_HSCROLL of a trackbar: steps its position (line -1/+1, the thumb's
// position, a page by the thumb's width when the trackbar has no page of
// its own), clamps it to the range, sets it and sends WM_COMMAND (command,
// trackbar). With a scroll code of 0 every code is handled and later hooks
// still run; with a specific code the dispatch ends.
bool DlgOnHScroll(LWindow* window, int trackbarId, int commandId, int scrollCode);
// CBN_SELCHANGE copies the chosen item's text into the combo's own text and
// sends WM_COMMAND (command).
bool DlgOnComboSelChange(LWindow* window, int comboId, int commandId);
// A change of an item's selected state sends WM_COMMAND (command, high word
// 1 when it became selected, 0 when it lost the selection).
bool DlgOnListItemChanged(LWindow* window, int listId, int commandId);
// A right click on the list (not on its header) sends WM_COMMAND (command).
bool DlgOnListRightClick(LWindow* window, int listId, int commandId);
// When the low word of the message's wParam is the value, sends WM_COMMAND
// (L_MESSAGE_COMMAND_ID).
constexpr UINT L_MESSAGE_COMMAND_ID = 10004;
bool DlgOnMessageCommand(LWindow* window, UINT message, int value);

// WM_HSCROLL of a scroll bar; node values: scroll bar id, track command,
// command. Lines are a quarter page (1 for pages up to 7), pages the page
// or the thumb width, whichever is larger.
INT_PTR DlgOnScrollBar(LWindow* window, const LMessageParams* params, INT_PTR* user);
// WM_CONTEXTMENU from a tree view; node values: tree id, command. Selects
// the item under the message position and sends WM_COMMAND (command).
INT_PTR DlgOnTreeContextMenu(LWindow* window, const LMessageParams* params, INT_PTR* user);
// WM_NOTIFY; node values: control id << 16, code, function (an
// LMessageCallback), called with the window, the parameters and the node.
INT_PTR DlgOnNotifyCall(LWindow* window, const LMessageParams* params, INT_PTR* user);
// WM_INITMENUPOPUP of the window's menu or of its first submenu; node
// value: command. Sends WM_COMMAND (command) and lets the dispatch go on.
INT_PTR DlgOnMenuPopup(LWindow* window, const LMessageParams* params, INT_PTR* user);
// WM_MEASUREITEM; node values: any, height. Every item gets that height
// (16 vertical dialog units when it is not positive).
INT_PTR DlgOnMeasureItemHeight(LWindow* window, const LMessageParams* params, INT_PTR* user);

// An object that receives a window's timers. Each timer fires once: the
// hook kills it before calling OnTimer. A window normally has one client,
// since the hook takes every WM_TIMER of the window. Remove the client
// (DlgRemoveOnTimer) before it is destroyed while its window lives on.
class LTimerClient {
 public:
  virtual ~LTimerClient() = default;
  virtual void OnTimer(UINT_PTR id) = 0;
  // The window whose timers the client receives (null when none).
  HWND TimerWindow() const { return timerWindow_; }

 private:
  friend bool DlgOnTimer(LWindow* window, LTimerClient* client);
  friend void DlgRemoveOnTimer(LTimerClient* client, LWindow* window);
  HWND timerWindow_ = nullptr;
};
bool DlgOnTimer(LWindow* window, LTimerClient* client);
void DlgRemoveOnTimer(LTimerClient* client, LWindow* window);
