/*
 * Swaps a control's window procedure and keeps the old one in a named window property, for
 * forwarding messages and for putting it back later. The property also marks the control as
 * subclassed, so a second install under the same name is refused.
 */
#include "ui/controls/LWindowSubclass.h"

bool InstallSubclass(HWND control, const wchar_t* property, WNDPROC proc) {
  if (!control || !proc || GetPropW(control, property)) return false;
  const LONG_PTR previous = SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
  if (!previous) return false;
  if (!SetPropW(control, property, reinterpret_cast<HANDLE>(previous))) {
    // Without the property the new procedure could not find the old one, so the swap is undone.
    SetWindowLongPtrW(control, GWLP_WNDPROC, previous);
    return false;
  }
  return true;
}

WNDPROC StoredWindowProc(HWND control, const wchar_t* property) {
  return reinterpret_cast<WNDPROC>(GetPropW(control, property));
}

LRESULT CallStoredWindowProc(HWND control, const wchar_t* property, UINT message, WPARAM wParam, LPARAM lParam) {
  const WNDPROC previous = StoredWindowProc(control, property);
  return previous ? CallWindowProcW(previous, control, message, wParam, lParam) : 0;
}

void RestoreSubclass(HWND control, const wchar_t* property) {
  if (const WNDPROC previous = StoredWindowProc(control, property))
    SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
  RemovePropW(control, property);
}
