// Child notifications (LWM_NOTIFY_BASE + code) may carry pointers into this
// process: a text, an object, a path. Any program on the desktop can post or
// send the same message numbers to a window, so a thread that guards its
// notifications takes pointer-carrying ones only from itself:
// - posted ones only when they were posted through PostNotifyMessage (a
//   ledger of this process's own posts), checked as the thread takes them
//   from its queue;
// - sent ones only from the thread itself, or from another thread of this
//   process through SendNotifyMessageAcross (any other send from another
//   thread or process is refused by the notification hooks).
// A notification whose two parameters are both 0 carries no pointer and is
// taken from anyone.
#pragma once

#include <windows.h>

// Guards the notifications of the window (one of the calling thread's) and
// of its descendants from now until UnguardPostedNotifications on the same
// thread; other windows of the thread (the system's dialogs among them) are
// left alone. False when the guard could not be installed.
bool GuardPostedNotifications(HWND window);
void UnguardPostedNotifications();
// Adds a private message of the program (outside the notification range)
// that carries a pointer: it is guarded as notifications are and must be
// posted with PostNotifyMessage. False when no more can be added.
bool GuardPrivateMessage(UINT message);
// True while the calling thread guards notifications, and while the window
// is a guarded one.
bool NotificationsGuarded();
bool NotificationsGuardedFor(HWND window);

// Posts a notification message (LWM_NOTIFY_BASE + code) to the window as this
// process's own, so that a guarded thread takes its pointers. False when the
// post failed.
bool PostNotifyMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Sends a notification from another thread of this process as its own (the
// receiving thread's sinks take its pointers); the receiver's answer.
LRESULT SendNotifyMessageAcross(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Whether a notification (message) the window is handling now on the calling
// thread may be acted on: always on an unguarded thread, with both
// parameters 0, or when not sent from another thread; a send from another
// thread only through SendNotifyMessageAcross.
bool AcceptNotification(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// How many notifications the guard has refused in this process (each also
// logged, at most once a minute).
long RefusedNotificationCount();
