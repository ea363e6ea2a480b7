/*
 * Subclasses edit controls so that clicks, double clicks, the context menu and typed text reach
 * the parent as WM_COMMAND, with command ids kept as window properties; an id of zero leaves that
 * event to the previous procedure. Hangul composition is reported through a timer, once it pauses.
 * A second subclass lets a control carry a companion control of the same dialog along as it moves.
 * Both look up the previous procedure by a property name of their own and remove their properties
 * at WM_DESTROY.
 */
#include <richedit.h>

#include "ui/controls/LDialogUnits.h"
#include "ui/controls/LSubclassedControls.h"
#include "ui/controls/LWindowSubclass.h"
#include "ui/window/LWindow.h"

namespace {

const wchar_t kCommandEditProc[] = L"OldEditWndProc";
const wchar_t kClick[] = L"ClickCommand";
const wchar_t kDoubleClick[] = L"DblClkCommand";
const wchar_t kContextMenu[] = L"ContextMenuCommand";
const wchar_t kSelectAll[] = L"HandleSelectAll";
const wchar_t kTextChanged[] = L"IMEEditTextChanged";

// One edit composes at a time: the flag and the pending timer are shared.
bool g_textChanged = false;
bool g_timerPending = false;

// With lParam zero and an id below 65536 the parent sees the message as a menu command, not as a
// control's notification.
void SendToParent(HWND edit, uint32_t command) {
  SendMessageW(GetParent(edit), WM_COMMAND, command, 0);
}

// Language ids of the Korean input methods, whose composition must not
// report every step as a change.
bool KoreanLanguage(WORD language) { return language == 0x12 || language == 0x412 || language == 0x1000; }

LRESULT CALLBACK CommandEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  const WNDPROC previous = StoredWindowProc(edit, kCommandEditProc);
  if (!previous) return 0;
  // One number serves both as the command sent to the parent and as the timer id; zero means
  // changes are not reported.
  const uint32_t textChanged = GetPropNumber(edit, kTextChanged);
  switch (message) {
    // Claims Tab, Enter and Escape too, which the dialog manager would otherwise handle itself.
    case WM_GETDLGCODE: return DLGC_WANTALLKEYS;
    case WM_LBUTTONDOWN:
      if (!GetPropNumber(edit, kClick)) break;
      // The capture brings the button release here even if the cursor has left the edit by then;
      // the command is sent only at the release.
      SetCapture(edit);
      return 1;
    case WM_LBUTTONUP: {
      const uint32_t click = GetPropNumber(edit, kClick);
      if (!click || GetCapture() != edit) break;
      ReleaseCapture();
      POINT cursor = {};
      RECT frame = {};
      // A release outside the edit drops the click. If the cursor or the frame cannot be read, the
      // click counts as inside.
      if (GetCursorPos(&cursor) && GetWindowRect(edit, &frame) && !PtInRect(&frame, cursor)) return 0;
      SendToParent(edit, click);
      return 1;
    }
    case WM_LBUTTONDBLCLK:
      if (const uint32_t command = GetPropNumber(edit, kDoubleClick)) {
        SendToParent(edit, command);
        return 1;
      }
      break;
    case WM_CONTEXTMENU:
      if (const uint32_t command = GetPropNumber(edit, kContextMenu)) {
        SendToParent(edit, command);
        return 1;
      }
      break;
    case WM_CHAR:
      // Ctrl+A arrives as the character 1. The range 0 to -1 selects the whole text.
      if (GetPropNumber(edit, kSelectAll) == 1 && wParam == 1 && (GetKeyState(VK_CONTROL) & 0x8000)) {
        CallWindowProcW(previous, edit, EM_SETSEL, 0, -1);
        return 0;
      }
      if (textChanged) {
        // The edit takes the character first, so that the parent finds it in the text when the
        // command arrives. The flag goes up only after the parent has returned, whereas WM_TIMER
        // sets it before sending.
        CallWindowProcW(previous, edit, message, wParam, lParam);
        SendToParent(edit, textChanged);
        g_textChanged = true;
        return 0;
      }
      break;
    case WM_INPUTLANGCHANGE:
      if (textChanged) {
        const LRESULT mask = CallWindowProcW(previous, edit, EM_GETEVENTMASK, 0, 0);
        // The low word of the input locale handle is the language id: 0x04120412 gives 0x412. Only
        // the ENM_CHANGE bit of the mask is altered.
        const WORD language = LOWORD(static_cast<DWORD>(lParam));
        const LRESULT wanted = KoreanLanguage(language) ? (mask & ~ENM_CHANGE) : (mask | ENM_CHANGE);
        CallWindowProcW(previous, edit, EM_SETEVENTMASK, 0, wanted);
      }
      break;
    case WM_IME_COMPOSITION:
      if (!textChanged) break;
      if (IsHangulCharacter(static_cast<uint32_t>(wParam))) {
        g_textChanged = false;
        // Setting a timer with the same id restarts it, so each further Hangul character puts the
        // report off by the full delay.
        SetTimer(edit, textChanged, L_HANGUL_CHANGE_DELAY_MS, nullptr);
        g_timerPending = true;
      } else if (g_timerPending) {
        KillTimer(edit, textChanged);
        g_timerPending = false;
      }
      break;
    case WM_TIMER:
      if (!textChanged || wParam != textChanged) break;
      // A window timer repeats until it is killed, and one pause must give one command.
      KillTimer(edit, textChanged);
      g_timerPending = false;
      g_textChanged = true;
      SendToParent(edit, textChanged);
      return 0;
    case WM_DESTROY:
      if (textChanged && g_timerPending) {
        KillTimer(edit, textChanged);
        g_timerPending = false;
      }
      // The previous procedure is already held in a local, so it still receives WM_DESTROY after
      // the properties are gone.
      for (const wchar_t* name : {kClick, kDoubleClick, kContextMenu, kSelectAll, kTextChanged}) RemovePropW(edit, name);
      RestoreSubclass(edit, kCommandEditProc);
      break;
    default: break;
  }
  return CallWindowProcW(previous, edit, message, wParam, lParam);
}

}  // namespace

bool IsHangulCharacter(uint32_t c) {
  // Both ends of each range belong to it: 0xAC00 and 0xD7A3 are accepted, 0xD7A4 is not.
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0xA960 && c <= 0xA97F) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xD7B0 && c <= 0xD7FF);
}

bool CommandEditTextChanged() { return g_textChanged; }
void SetCommandEditTextChanged(bool changed) { g_textChanged = changed; }

bool InstallCommandEdit(HWND edit) { return InstallSubclass(edit, kCommandEditProc, &CommandEditProc); }

void MakeClickableEdit2004(LWindow* window) {
  const HWND edit = window && window->Window() ? GetDlgItem(window->Window(), 2004) : nullptr;
  if (!edit) return;
  InstallCommandEdit(edit);
  // The stored procedure is tested instead of the install result, so an edit that already carries
  // the subclass gets its click command as well.
  if (StoredWindowProc(edit, kCommandEditProc)) SetPropNumber(edit, kClick, 2019);
}

namespace {

// Its own name for the previous procedure: a themed control under it keeps
// "OldWndProc", and two subclasses must never share one.
const wchar_t kForwarderProc[] = L"OldWndProcForwarder";
const wchar_t kDialogParent[] = L"DialogParent";
const wchar_t kControlId[] = L"ControlId";
const wchar_t kSubControlId[] = L"SubControlId";

LRESULT CALLBACK ChildForwarderProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  const WNDPROC previous = StoredWindowProc(control, kForwarderProc);
  if (!previous) return 0;
  auto* window = static_cast<LWindow*>(GetPropW(control, kDialogParent));
  const HWND dialog = window ? window->Window() : nullptr;
  switch (message) {
    case WM_MOVE: {
      const HWND sub = dialog ? GetDlgItem(dialog, static_cast<int>(GetPropNumber(control, kSubControlId))) : nullptr;
      RECT frame = {};
      if (sub && GetWindowRect(control, &frame)) {
        // The coordinates are signed 16-bit words: 0xFFF6 has to become -10, not 65526, when the
        // control lies left of or above the client area.
        const int x = static_cast<short>(LOWORD(lParam));
        const int y = static_cast<short>(HIWORD(lParam));
        const int dx = DlgUnitsToPixelsX(dialog, 12);
        const int dy = DlgUnitsToPixelsY(dialog, 17);
        // The companion is narrowed by as much as it is shifted, which keeps the right edges
        // together: with dx 18, a control 300 wide gives it 282.
        SetWindowPos(sub, nullptr, x + dx, y + dy, frame.right - frame.left - dx, frame.bottom - frame.top - dy,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      }
      break;
    }
    case WM_SIZE: {
      RECT frame = {};
      if (dialog && GetWindowRect(control, &frame)) {
        // Holds the height at 10 dialog units whatever size was asked for. The WM_SIZE this causes
        // finds the size already right, so the nesting ends there.
        SetWindowPos(control, nullptr, 0, 0, frame.right - frame.left, DlgUnitsToPixelsY(dialog, 10),
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
      }
      return 1;
    }
    case WM_DESTROY:
      RemovePropW(control, kDialogParent);
      RemovePropW(control, kControlId);
      RemovePropW(control, kSubControlId);
      RestoreSubclass(control, kForwarderProc);
      break;
    default: break;
  }
  return CallWindowProcW(previous, control, message, wParam, lParam);
}

}  // namespace

bool InstallChildForwarder(LWindow* window, HWND control, UINT subControlId) {
  if (!InstallSubclass(control, kForwarderProc, &ChildForwarderProc)) return false;
  // The window is only pointed to, not owned, and must stay valid until the control's WM_DESTROY.
  // Until this property is set the procedure finds no dialog and moves nothing.
  SetPropW(control, kDialogParent, window);
  SetPropNumber(control, kControlId, static_cast<uint32_t>(GetDlgCtrlID(control)));
  SetPropNumber(control, kSubControlId, subControlId);
  return true;
}
