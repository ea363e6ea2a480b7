// Commands and private notifications sent or posted by the control helpers.
// A notification is the private message LWM_NOTIFY_BASE + code.
//
// The retrying posts are for notifications that must not be lost when the
// target's queue is full; they may be called from any thread. They retry
// while the target window exists, for at most L_POST_RETRY_MS, and answer
// whether the message was posted.
#pragma once

#include <windows.h>

class LWindow;

constexpr DWORD L_POST_RETRY_MS = 2000;

// WM_COMMAND (id, 0) sent or posted to the window.
void SendCommand(LWindow* window, UINT id);
bool PostCommand(LWindow* window, UINT id);
// Posts WM_COMMAND IDCANCEL: closes a dialog from outside its handler.
bool PostCancel(LWindow* window);
// WM_COMMAND (id, 0) sent to the window's parent.
void SendCommandToParent(LWindow* window, UINT id);
bool PostCommandToParentRetry(LWindow* window, UINT id);
// Sends the notification to the window itself.
LRESULT SendNotify(LWindow* window, UINT code, WPARAM wParam, LPARAM lParam);
// Posts the notification to the window's parent, or to a window (lParam 0).
bool PostNotifyParentRetry(LWindow* window, UINT code, WPARAM wParam, LPARAM lParam);
bool PostNotifyRetry(UINT code, HWND target, WPARAM wParam);
// The retry rule of the three: PostMessage until it succeeds, the target is
// gone or the time is up.
bool PostMessageRetry(HWND target, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs = L_POST_RETRY_MS);
