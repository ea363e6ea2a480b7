// What every themer shares: it acts only on a control its window holds and
// only while the window is dark; it keeps the control's previous procedure
// under "OldWndProc" and its window-level half as hooks whose first user
// value is the control id. Calling a themer again must change nothing, so
// both the subclass and the hooks are installed once.
#pragma once

#include <windows.h>

#include "ui/window/LWindow.h"

// The property under which a themed control keeps its previous procedure.
constexpr wchar_t L_THEMED_PROC_PROPERTY[] = L"OldWndProc";

// The control id of the window when the window is dark; null otherwise.
HWND ThemerTarget(LWindow* window, UINT id);
// Subclasses a control with a themed procedure once; false when it already
// is (or cannot be) subclassed.
bool ThemeSubclassControl(HWND control, WNDPROC proc);
// The themed procedure's forwarding and its WM_DESTROY (or WM_NCDESTROY):
// the previous procedure is put back and the property removed before the
// message goes on.
LRESULT CallThemedPrevious(HWND control, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ThemedProcDestroy(HWND control, UINT message, WPARAM wParam, LPARAM lParam);
// Adds a hook of the window for one control (user values: id, user2,
// user3) unless one of that message and callback is there for that id
// already; answers whether the hook is there afterwards.
bool AddThemerHook(LWindow* window, UINT message, LMessageCallback callback, UINT id, INT_PTR user2 = 0,
                   INT_PTR user3 = 0);
// The hook of another control: the id the system passes differs from the
// hook's.
inline bool HookIsForControl(const INT_PTR* user, UINT id) { return static_cast<UINT>(user[0]) == id; }
// The window object a themed control stored under the property ("Parent",
// "DialogParent"), and whether it draws dark.
LWindow* ThemedOwnerOf(HWND control, const wchar_t* property);
bool DrawsDark(HWND control, const wchar_t* property);
