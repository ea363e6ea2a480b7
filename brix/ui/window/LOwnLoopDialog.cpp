/*
 * Runs dialogs on a message loop of their own, and supplies the keyboard, sizing and closing
 * behaviour that popups share. A modal run disables the owner's root window, creates the dialog
 * and pumps messages until its window is gone, then enables the root again and reports whether the
 * result is 1. The result starts as 2, so a failed creation or an early quit counts as not
 * accepted. Popups also restore their placement from the settings on opening and save it on
 * destruction.
 */
#include "ui/window/LOwnLoopDialog.h"

#include "ui/draw/LIcons.h"

#include <cwchar>

#include "gen/LSettings.h"
#include "ui/theme/LThemedScrollBar.h"
#include "ui/window/LDialogTemplate.h"

bool LKeyHandler::TranslateKeyMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      // The low word of lParam counts the repeats merged into this message; a handler can read it
      // from lastRepeatCount during the call.
      lastRepeatCount = LOWORD(lParam);
      // The key sits in the low 16 bits and the modifiers are flags added to it, so Ctrl+S arrives
      // as 0x53 with L_KEY_CTRL set. Key-up passes the bare key without these flags.
      uint32_t key = static_cast<uint32_t>(wParam & 0xFFFF);
      if (GetKeyState(VK_CONTROL) < 0) key |= L_KEY_CTRL;
      if (GetKeyState(VK_MENU) < 0) key |= L_KEY_ALT;
      if (GetKeyState(VK_SHIFT) < 0) key |= L_KEY_SHIFT;
      // Bit 30 is set when the key was already down before this message, which tells auto-repeat
      // from a first press.
      return (lParam & (1 << 30)) ? OnKeyRepeat(key) : OnKeyDown(key);
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: lastRepeatCount = 1; return OnKeyUp(static_cast<uint32_t>(wParam));
    case WM_CHAR: return OnChar(wParam);
    default: return false;
  }
}

INT_PTR MinTrackSizeHook(LWindow*, const LMessageParams* params, INT_PTR* user) {
  auto* sink = reinterpret_cast<LSizeSink*>(user[0]);
  auto* info = reinterpret_cast<MINMAXINFO*>(params->lParam);
  if (!sink || !info) return 0;
  int width = 0, height = 0;
  sink->GetMinimumSize(&width, &height);
  info->ptMinTrackSize.x = width;
  info->ptMinTrackSize.y = height;
  // The maximum is raised with the minimum, so the two limits cannot contradict each other.
  if (info->ptMaxTrackSize.x < width) info->ptMaxTrackSize.x = width;
  if (info->ptMaxTrackSize.y < height) info->ptMaxTrackSize.y = height;
  return 0;
}

INT_PTR RelayoutOnSizeHook(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  auto* sink = reinterpret_cast<LSizeSink*>(user[0]);
  // A minimized window reports a client size of zero, and laying out to that would squash the
  // content.
  if (!sink || params->wParam == SIZE_MINIMIZED) return 0;
  sink->Layout(LOWORD(params->lParam), HIWORD(params->lParam));
  if (window->Window()) InvalidateRect(window->Window(), nullptr, FALSE);
  return 0;
}

// Writes a name such as Ctrl+Shift+A. The buffer must have room for 260 characters.
void GetShortcutKeyName(uint32_t keyCode, wchar_t* text260) {
  const UINT key = keyCode & 0xFFFF;
  bool extended = false;
  switch (key) {
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
    case VK_DELETE:
    case VK_LWIN:
    case VK_RWIN:
    // These keys share scan codes with the numeric pad, and bit 24 tells them apart. Home has scan
    // code 0x47, giving 0x01470000; without the bit the name would be that of the pad's 7 key.
    case VK_APPS: extended = true; break;
    default: break;
  }
  const UINT scan = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
  const LONG lParam = static_cast<LONG>((scan << 16) | (extended ? (1u << 24) : 0));
  wchar_t name[260] = {};
  if (GetKeyNameTextW(lParam, name, 260) <= 0) name[0] = 0;
  if (!name[0] && key == VK_PAUSE) wcscpy(name, L"Pause");
  // A modifier pressed alone carries its own flag, and without this test it would read as
  // Ctrl+Ctrl.
  const bool ctrl = (keyCode & L_KEY_CTRL) && key != VK_CONTROL;
  const bool alt = (keyCode & L_KEY_ALT) && key != VK_MENU;
  const bool shift = (keyCode & L_KEY_SHIFT) && key != VK_SHIFT;
  _snwprintf(text260, 260, L"%ls%ls%ls%ls", ctrl ? L"Ctrl+" : L"", alt ? L"Alt+" : L"", shift ? L"Shift+" : L"", name);
  // _snwprintf leaves out the terminator when the text fills the buffer.
  text260[259] = 0;
}

// The key code must match exactly, modifiers included, and the first match wins. The command is
// sent, not posted, so it has finished when this returns true.
bool DispatchShortcut(const LShortcutEntry* table, HWND window, uint32_t keyCode, int count) {
  for (int i = 0; table && i < count; ++i) {
    if (table[i].keyCode != keyCode) continue;
    SendMessageW(window, WM_COMMAND, table[i].commandId, 0);
    return true;
  }
  return false;
}

// The parent is enabled before the window is destroyed; otherwise Windows could not activate it
// and would bring some other window to the front.
void LModalLoopDialog::EndModal(INT_PTR result) {
  const HWND window = Window();
  if (window)
    if (const HWND parent = GetParent(window)) EnableWindow(parent, TRUE);
  SetResult(result);
  if (window) DestroyWindow(window);
}

// Pumps the whole thread's messages, not just the dialog's, and depends on Window() turning null
// once the dialog is destroyed.
void DialogOwnLoop(LModalLoopDialog* dialog) {
  while (dialog->Window()) {
    MSG message = {};
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    // 0 is WM_QUIT and -1 an error; both close the dialog and end the loop.
    if (got != 1) {
      if (dialog->Window()) DestroyWindow(dialog->Window());
      // The quit was meant for the loop that runs the program: without it
      // again, a quit asked for inside a tool window would be lost.
      if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    // The dialog sees keys before IsDialogMessageW does, so it can claim Enter, Escape or Tab
    // ahead of the usual dialog navigation.
    if (dialog->TranslateKeyMessage(message.hwnd, message.message, message.wParam, message.lParam)) {
      dialog->UpdateControls();
      continue;
    }
    // While another program is in front the thread may have no active
    // window: the dialog's own keys still go through its dialog manager.
    HWND active = GetActiveWindow();
    if (!active) active = dialog->Window();
    if (active && IsDialogMessageW(active, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
    dialog->ReleaseQueue().Drain();
  }
}

namespace {

HWND RootOf(HWND owner) { return owner ? GetAncestor(owner, GA_ROOT) : nullptr; }

}  // namespace

bool RunDialogOwnLoop(LModalLoopDialog* dialog, HWND owner, int cx, int cy) {
  dialog->SetResult(2);
  HGLOBAL memory = nullptr;
  if (BuildDialogTemplate(L_OWN_LOOP_DIALOG_STYLE, &memory, cx, cy, nullptr, L_MODAL_DIALOG_EXSTYLE, false)) {
    CreateDialogFromTemplate(memory, owner, dialog);
    GlobalFree(memory);
  }
  const HWND root = RootOf(owner);
  if (root) EnableWindow(root, FALSE);
  // If creation failed there is no window, so the loop ends at once and the result of 2 stands.
  DialogOwnLoop(dialog);
  // EndModal enables the parent too, but a failed creation or a loop ended by quit does not pass
  // through it.
  if (root) EnableWindow(root, TRUE);
  return dialog->Result() == 1;
}

bool LModalLoopDialog::RunModal(const wchar_t* title, LPopupDialog* popup, HWND owner, double widthChars,
                                double heightLines, double minWidthChars, double minHeightLines) {
  popup->SetResult(2);
  // A control that still held the mouse capture would go on receiving the mouse input meant for
  // the popup.
  if (GetCapture()) ReleaseCapture();
  const HWND root = RootOf(owner);
  if (root) EnableWindow(root, FALSE);
  if (LPopupDialog::Create(popup, owner, widthChars, heightLines)) {
    const HWND window = popup->Window();
    SetWindowLongPtrW(window, GWL_STYLE, GetWindowLongPtrW(window, GWL_STYLE) & ~LONG_PTR(WS_MINIMIZEBOX));
    LPopupDialog::RestoreSize(popup, title, widthChars, heightLines, minWidthChars, minHeightLines);
    DialogOwnLoop(popup);
  }
  if (root) EnableWindow(root, TRUE);
  return popup->Result() == 1;
}

// Ends with 1, so RunModal returns true for a popup closed this way.
void LPopupDialog::Close() { LModalLoopDialog::EndModal(1); }

bool LPopupDialog::Create(LPopupDialog* popup, HWND owner, double widthChars, double heightLines) {
  HGLOBAL memory = nullptr;
  if (!BuildDialogTemplateChars(&memory, widthChars, heightLines, nullptr, L_TOOL_WINDOW_STYLE, 0, false)) return false;
  const HWND window = CreateDialogFromTemplate(memory, owner, popup);
  GlobalFree(memory);
  if (!window) return false;
  SetAppIcons(window);
  return true;
}

// Converts a client size in dialog units to a full window size in pixels. The frame pushes left
// and top below zero, so the size is the difference of the edges and not right and bottom alone.
SIZE WindowSizeOfDialogUnits(HWND window, int cx, int cy) {
  RECT rect = {0, 0, cx, cy};
  MapDialogRect(window, &rect);
  AdjustWindowRectEx(&rect, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

void LPopupDialog::RestoreSize(LPopupDialog* popup, const wchar_t* title, double widthChars, double heightLines,
                               double minWidthChars, double minHeightLines) {
  popup->title_ = title ? title : L"";
  const HWND window = popup->Window();
  if (!window) return;
  // A dialog unit is a quarter of the average character width and an eighth of the character
  // height: 60 characters by 20 lines become 240 by 160 units.
  const SIZE normal = WindowSizeOfDialogUnits(window, static_cast<int>(widthChars * 4),
                                              static_cast<int>(heightLines * 8));
  const SIZE minimum = WindowSizeOfDialogUnits(window, static_cast<int>(minWidthChars * 4),
                                               static_cast<int>(minHeightLines * 8));
  popup->minWidth = minimum.cx;
  popup->minHeight = minimum.cy;
  // The hook casts its user value straight back to LSizeSink, so the pointer has to be converted
  // to that base before it becomes an integer.
  AddMessageHandler(popup->Hooks(), WM_GETMINMAXINFO, &MinTrackSizeHook,
                    reinterpret_cast<INT_PTR>(static_cast<LSizeSink*>(popup)));
  AddMessageHandler(popup->Hooks(), WM_SIZE, &RelayoutOnSizeHook,
                    reinterpret_cast<INT_PTR>(static_cast<LSizeSink*>(popup)));
  WINDOWPLACEMENT placement = {};
  placement.length = sizeof placement;
  GetWindowPlacement(window, &placement);
  RECT& r = placement.rcNormalPosition;
  int width = normal.cx, height = normal.cy;
  bool maximized = false;
  const wchar_t* section = popup->title_;
  // A popup without a title has no section, so it neither restores nor saves its placement. Width
  // marks a saved one; other values that are missing keep their defaults.
  if (section[0] && SettingExists(section, L"Width")) {
    r.left = ReadSettingInt(section, L"X", r.left);
    r.top = ReadSettingInt(section, L"Y", r.top);
    width = ReadSettingInt(section, L"Width", width);
    height = ReadSettingInt(section, L"Height", height);
    maximized = ReadSettingBool(section, L"Maximized", false);
  } else {
    // Centred on the place the template's centring chose.
    r.left += (r.right - r.left - width) / 2;
    // The rectangle still has its old size here, so half the difference shifts the corner: top
    // 100, old height 300 and new height 500 give 100 + (300 - 500) / 2 = 0.
    r.top += (r.bottom - r.top - height) / 2;
  }
  // A size saved under a smaller minimum is raised to the present one.
  if (width < minimum.cx) width = minimum.cx;
  if (height < minimum.cy) height = minimum.cy;
  r.right = r.left + width;
  r.bottom = r.top + height;
  // For a maximized popup the rectangle above is still stored, as the size it returns to when
  // restored.
  placement.showCmd = maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  SetWindowPlacement(window, &placement);
  // The title names the settings section only: the caption stays the one the
  // popup gave itself.
  // The content is laid out at the restored size even when the size did not
  // change.
  popup->LayoutToClient(popup);
}

void LPopupDialog::OnPopupDestroy() {
  // The placement is read from the window, so it must be saved while that still exists.
  if (title_[0]) SavePlacement(title_);
  DeleteMessageHooks(Hooks());
}

HWND LPopupDialog::AddSizeGrip() {
  const HWND grip = CreateChildControl(this, L"scrollbar", L"", 0xFFFF, WS_CHILD | WS_VISIBLE | SBS_SIZEGRIP, 0);
  if (grip && Themed()) ThemeSizeGrip(grip);
  return grip;
}

namespace {

// A null window, as reported when focus goes to another program, counts as foreign and so closes
// the popup.
bool IsOwnWindow(HWND popup, HWND other) { return other && (other == popup || IsChild(popup, other)); }

// Posted rather than sent, so that the popup is not torn down in the middle of a focus or
// activation change.
void PostPopupCancel(HWND popup) { PostMessageW(popup, WM_COMMAND, IDCANCEL, 0); }

INT_PTR CloseOnKillFocus(LWindow* window, const LMessageParams* params, INT_PTR*) {
  const HWND popup = window->Window();
  if (popup && !IsOwnWindow(popup, reinterpret_cast<HWND>(params->wParam))) PostPopupCancel(popup);
  return 0;
}

INT_PTR CloseOnDeactivate(LWindow* window, const LMessageParams* params, INT_PTR*) {
  const HWND popup = window->Window();
  if (!popup) return 0;
  if (LOWORD(params->wParam) != WA_INACTIVE) {
    // The owner's caption stays active while its popup is.
    if (const HWND parent = GetParent(popup)) SendMessageW(parent, WM_NCACTIVATE, TRUE, 0);
  } else if (!IsOwnWindow(popup, reinterpret_cast<HWND>(params->lParam))) {
    PostPopupCancel(popup);
  }
  return 0;
}

INT_PTR CloseOnAppDeactivate(LWindow* window, const LMessageParams* params, INT_PTR*) {
  if (params->wParam) return 1;
  if (window->Window()) PostPopupCancel(window->Window());
  return 0;
}

}  // namespace

// Three messages are watched because focus, the active window and the active program can change
// separately. Switching off must name the same functions that were added.
void DlgSetCloseOnFocusLoss(LWindow* window, bool on) {
  MessageHook** hooks = window->Hooks();
  if (on) {
    AddMessageHandler(hooks, WM_KILLFOCUS, &CloseOnKillFocus);
    AddMessageHandler(hooks, WM_ACTIVATE, &CloseOnDeactivate);
    AddMessageHandler(hooks, WM_ACTIVATEAPP, &CloseOnAppDeactivate);
  } else {
    RemoveMessageHandler(hooks, WM_KILLFOCUS, &CloseOnKillFocus, 0);
    RemoveMessageHandler(hooks, WM_ACTIVATE, &CloseOnDeactivate, 0);
    RemoveMessageHandler(hooks, WM_ACTIVATEAPP, &CloseOnAppDeactivate, 0);
  }
}
