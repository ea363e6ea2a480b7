/*
 * Makes an edit control act as an in-place editor that reports to its window by two commands,
 * accept and cancel. DlgSetInlineEdit installs the subclass and keeps the window object and both
 * command IDs as properties of the edit; InlineEditProc reads them when a key, a click outside or
 * a loss of focus ends the edit.
 */
#include <windowsx.h>

#include "ui/controls/LSubclassedControls.h"
#include "ui/controls/LWindowSubclass.h"
#include "ui/window/LWindow.h"

namespace {

const wchar_t kInlineEditProc[] = L"OldWndProcInlineEdit";
const wchar_t kWindow[] = L"Window";
const wchar_t kAccept[] = L"CommandIDAccept";
const wchar_t kCancel[] = L"CommandIDCancel";

// Undoes DlgSetInlineEdit in full; used on WM_DESTROY and for removal by hand.
void RemoveInline(HWND edit) {
  RestoreSubclass(edit, kInlineEditProc);
  RemovePropW(edit, kWindow);
  RemovePropW(edit, kAccept);
  RemovePropW(edit, kCancel);
}

// Sends the command of the property to the window object's window; false
// when the property is not set.
bool SendEditCommand(HWND edit, const wchar_t* property) {
  // A command of 0 counts as not set.
  const uint32_t command = GetPropNumber(edit, property);
  auto* window = static_cast<LWindow*>(GetPropW(edit, kWindow));
  if (!command) return false;
  if (window && window->Window()) SendMessageW(window->Window(), WM_COMMAND, command, 0);
  return true;
}

bool InsideClient(HWND edit, LPARAM lParam) {
  RECT client = {};
  GetClientRect(edit, &client);
  const POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  return PtInRect(&client, point) != FALSE;
}

}  // namespace

LRESULT CALLBACK InlineEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  // Fetched before anything else, because RemoveInline drops the property and WM_DESTROY must
  // still reach the old procedure.
  const WNDPROC previous = StoredWindowProc(edit, kInlineEditProc);
  if (!previous) return 0;
  if (message == WM_DESTROY) {
    RemoveInline(edit);
    return CallWindowProcW(previous, edit, message, wParam, lParam);
  }
  // The edit's own visibility: its user shows it for an edit and hides it after.
  if (!(GetWindowLongPtrW(edit, GWL_STYLE) & WS_VISIBLE)) return CallWindowProcW(previous, edit, message, wParam, lParam);
  switch (message) {
    // Claims Tab, Enter and Escape, which the dialog would otherwise use for its own navigation.
    case WM_GETDLGCODE: return DLGC_WANTALLKEYS;
    case WM_KEYUP:
      if (wParam == VK_TAB) {
        SendEditCommand(edit, kAccept);
        break;
      }
      // In an edit with ES_WANTRETURN, Enter makes a new line and does not accept.
      if (wParam == VK_RETURN && !(GetWindowLongPtrW(edit, GWL_STYLE) & ES_WANTRETURN)) {
        if (SendEditCommand(edit, kAccept)) return 0;
        break;
      }
      if (wParam == VK_ESCAPE && SendEditCommand(edit, kCancel)) return 0;
      break;
    case WM_MOUSEMOVE:
      if (GetCapture() == edit) {
        // Windows sends no WM_SETCURSOR while the mouse is captured, so the cursor is set by hand
        // here.
        SetCursor(LoadCursorW(nullptr, InsideClient(edit, lParam) ? IDC_IBEAM : IDC_ARROW));
        return 0;
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
      // A press outside the client area arrives here through the capture taken on button-up, and
      // it accepts the edit.
      if (InsideClient(edit, lParam)) break;
      SendEditCommand(edit, kAccept);
      return 0;
    case WM_KILLFOCUS: SendEditCommand(edit, kAccept); return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      // Kept, so that the next click outside still reaches the edit.
      SetCapture(edit);
      return 0;
    default: break;
  }
  return CallWindowProcW(previous, edit, message, wParam, lParam);
}

bool DlgSetInlineEdit(LWindow* window, HWND edit, UINT acceptCommand, UINT cancelCommand) {
  if (!InstallSubclass(edit, kInlineEditProc, &InlineEditProc)) return false;
  SetPropW(edit, kWindow, window);
  SetPropNumber(edit, kAccept, acceptCommand);
  SetPropNumber(edit, kCancel, cancelCommand);
  return true;
}

void DlgRemoveInlineEdit(LWindow* window, UINT id) {
  // A missing window or control is ignored.
  const HWND edit = window && window->Window() ? GetDlgItem(window->Window(), static_cast<int>(id)) : nullptr;
  if (edit) RemoveInline(edit);
}
