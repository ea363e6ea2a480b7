#include "ui/controls/LDialogCommands.h"

#include "ui/window/LPostedNotifications.h"
#include "ui/window/LWindow.h"

namespace {

HWND WindowOf(LWindow* window) { return window ? window->Window() : nullptr; }

HWND ParentOf(LWindow* window) {
  const HWND own = WindowOf(window);
  return own ? GetParent(own) : nullptr;
}

}  // namespace

bool PostMessageRetry(HWND target, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs) {
  // A null target would post to this thread's own queue.
  if (!target) return false;
  const ULONGLONG start = GetTickCount64();
  for (unsigned attempt = 0;; ++attempt) {
    // Notifications go as this process's own (ui/window/LPostedNotifications.h).
    if (PostNotifyMessage(target, message, wParam, lParam)) return true;
    // A window that is gone never takes the message; a full queue that
    // stays full for the whole wait belongs to a thread that no longer
    // pumps.
    if (!IsWindow(target) || GetTickCount64() - start >= timeoutMs) return false;
    Sleep(attempt < 64 ? 0 : 1);
  }
}

void SendCommand(LWindow* window, UINT id) {
  if (const HWND own = WindowOf(window)) SendMessageW(own, WM_COMMAND, id, 0);
}

bool PostCommand(LWindow* window, UINT id) {
  const HWND own = WindowOf(window);
  return own && PostMessageW(own, WM_COMMAND, id, 0);
}

bool PostCancel(LWindow* window) { return PostCommand(window, IDCANCEL); }

void SendCommandToParent(LWindow* window, UINT id) {
  if (const HWND parent = ParentOf(window)) SendMessageW(parent, WM_COMMAND, id, 0);
}

bool PostCommandToParentRetry(LWindow* window, UINT id) {
  return PostMessageRetry(ParentOf(window), WM_COMMAND, id, 0);
}

LRESULT SendNotify(LWindow* window, UINT code, WPARAM wParam, LPARAM lParam) {
  const HWND own = WindowOf(window);
  return own ? SendMessageW(own, LWM_NOTIFY_BASE + code, wParam, lParam) : 0;
}

bool PostNotifyParentRetry(LWindow* window, UINT code, WPARAM wParam, LPARAM lParam) {
  return PostMessageRetry(ParentOf(window), LWM_NOTIFY_BASE + code, wParam, lParam);
}

bool PostNotifyRetry(UINT code, HWND target, WPARAM wParam) {
  return PostMessageRetry(target, LWM_NOTIFY_BASE + code, wParam, 0);
}
