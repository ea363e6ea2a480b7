// Subclassing through window properties: a subclass keeps everything it
// needs (its previous window procedure, command ids, flags, heap records) as
// named properties of the control itself, never in a side table, so that
// code holding only the handle finds it and the state goes with the window.
// Each subclass names its own property for the previous procedure, so that
// subclasses can be stacked on one window.
#pragma once

#include <windows.h>

#include <cstdint>

// Makes proc the control's window procedure and stores the previous one under
// the property. An installer that may run twice stays harmless: when the
// property is already there (or the control is null) nothing changes and
// the answer is false.
bool InstallSubclass(HWND control, const wchar_t* property, WNDPROC proc);
// The procedure stored under the property, or null.
WNDPROC StoredWindowProc(HWND control, const wchar_t* property);
// Passes the message to the stored procedure; 0 when there is none.
LRESULT CallStoredWindowProc(HWND control, const wchar_t* property, UINT message, WPARAM wParam, LPARAM lParam);
// Puts the stored procedure back and removes the property.
void RestoreSubclass(HWND control, const wchar_t* property);

// 32-bit numbers kept as properties (0 when missing).
inline void SetPropNumber(HWND control, const wchar_t* name, uint32_t value) {
  SetPropW(control, name, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value)));
}
inline uint32_t GetPropNumber(HWND control, const wchar_t* name) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetPropW(control, name)));
}
