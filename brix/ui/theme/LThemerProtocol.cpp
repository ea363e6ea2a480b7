/*
 * Gives themed controls their common base: a target lookup that refuses unthemed windows, one
 * replacement window procedure per control stored under a shared property, and message hooks on
 * the owning window.
 */
#include "ui/theme/LThemerProtocol.h"

#include "ui/controls/LWindowSubclass.h"

HWND ThemerTarget(LWindow* window, UINT id) {
  if (!window || !window->Themed() || !window->Window()) return nullptr;
  return GetDlgItem(window->Window(), static_cast<int>(id));
}

bool ThemeSubclassControl(HWND control, WNDPROC proc) { return InstallSubclass(control, L_THEMED_PROC_PROPERTY, proc); }

LRESULT CallThemedPrevious(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  return CallStoredWindowProc(control, L_THEMED_PROC_PROPERTY, message, wParam, lParam);
}

LRESULT ThemedProcDestroy(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  const WNDPROC previous = StoredWindowProc(control, L_THEMED_PROC_PROPERTY);
  // The previous procedure is read before this call ends the subclass, so that it can still
  // receive the final message.
  RestoreSubclass(control, L_THEMED_PROC_PROPERTY);
  return previous ? CallWindowProcW(previous, control, message, wParam, lParam) : 0;
}

bool AddThemerHook(LWindow* window, UINT message, LMessageCallback callback, UINT id, INT_PTR user2, INT_PTR user3) {
  if (!window) return false;
  // An equal hook for the same control counts as success, so theming a control again does not run
  // its callback twice.
  for (const MessageHook* hook = *window->Hooks(); hook; hook = hook->next)
    if (hook->message == message && hook->callback == callback && HookIsForControl(hook->user, id)) return true;
  return AddMessageHandler(window->Hooks(), message, callback, id, user2, user3) != nullptr;
}

LWindow* ThemedOwnerOf(HWND control, const wchar_t* property) {
  return control ? static_cast<LWindow*>(GetPropW(control, property)) : nullptr;
}

bool DrawsDark(HWND control, const wchar_t* property) {
  const LWindow* owner = ThemedOwnerOf(control, property);
  return owner && owner->Themed();
}
