/*
 * Lets a window tell its own process's pointer-carrying posts from foreign ones. PostNotifyMessage
 * and SendNotifyMessageAcross enter a message in a ledger before handing it to Windows. On a
 * guarded thread GuardHook takes the entry out when the message is retrieved, and turns a message
 * without an entry into WM_NULL. Messages sent from another thread do not pass that hook, so their
 * receiver asks AcceptNotification. The ledger and the list of guarded threads share one
 * non-recursive mutex, so a function holding it must not call another that locks it.
 */
#include "ui/window/LPostedNotifications.h"

#include <cwchar>
#include <mutex>
#include <vector>

#include "gen/LLog.h"
#include "ui/window/LWindow.h"

namespace {

// Other private messages that carry pointers, guarded like notifications.
constexpr int kMaxGuardedMessages = 8;
// Written under ledgerLock but read without it. 0 marks a free slot, and a filled slot is not
// given back.
volatile UINT guardedMessages[kMaxGuardedMessages] = {};

// The message range of child notifications (LWM_NOTIFY_BASE + code, up to
// the end of the application's private messages) and the messages added.
bool IsNotification(UINT message) {
  if (message >= LWM_NOTIFY_BASE && message <= 0xBFFF) return true;
  for (const volatile UINT& m : guardedMessages)
    if (m && m == message) return true;
  return false;
}

struct OwnPost {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// Posts of this process still in some guarded queue. A post whose window
// went before it was taken stays until the cap pushes it out.
constexpr size_t kLedgerCap = 4096;
std::mutex ledgerLock;
std::vector<OwnPost>& Ledger() {
  static std::vector<OwnPost> posts;
  return posts;
}

// The guarded threads, their hooks and their windows.
struct GuardedThread {
  DWORD thread;
  HHOOK hook;
  HWND window;
};
std::vector<GuardedThread>& Guarded() {
  static std::vector<GuardedThread> threads;
  return threads;
}

volatile long refusedCount = 0;

void NoteRefused(UINT message) {
  InterlockedIncrement(&refusedCount);
  wchar_t text[120];
  if (message >= LWM_NOTIFY_BASE)
    swprintf(text, 120, L"A notification (%u) from outside the program was refused", message - LWM_NOTIFY_BASE);
  else
    swprintf(text, 120, L"A private message (0x%X) from outside the program was refused", message);
  LogRateLimited(60, text);
}

// Takes the post out of the ledger (remove) or only looks for it.
bool FindOwnPost(const MSG& msg, bool remove) {
  std::lock_guard<std::mutex> hold(ledgerLock);
  std::vector<OwnPost>& posts = Ledger();
  for (size_t i = 0; i < posts.size(); ++i) {
    const OwnPost& p = posts[i];
    if (p.window != msg.hwnd || p.message != msg.message || p.wParam != msg.wParam || p.lParam != msg.lParam) continue;
    if (remove) posts.erase(posts.begin() + long(i));
    return true;
  }
  return false;
}

// The guarded windows: one per guarded thread, with its descendants.
bool IsGuardedWindow(HWND window);

LRESULT CALLBACK GuardHook(int code, WPARAM removal, LPARAM lParam) {
  if (code == HC_ACTION) {
    MSG* msg = reinterpret_cast<MSG*>(lParam);
    // The ledger is asked last because with PM_REMOVE the question itself takes the entry out. A
    // mere peek leaves it there, since the same message will be retrieved again.
    if (msg && msg->hwnd && IsNotification(msg->message) && (msg->wParam || msg->lParam) &&
        IsGuardedWindow(msg->hwnd) && !FindOwnPost(*msg, removal == PM_REMOVE)) {
      // Not one of ours: it goes nowhere.
      if (removal == PM_REMOVE) NoteRefused(msg->message);
      msg->message = WM_NULL;
      msg->wParam = 0;
      msg->lParam = 0;
    }
  }
  HHOOK next = nullptr;
  {
    // The lock ends before CallNextHookEx, which may run other hooks.
    std::lock_guard<std::mutex> hold(ledgerLock);
    for (const GuardedThread& g : Guarded())
      if (g.thread == GetCurrentThreadId()) next = g.hook;
  }
  return CallNextHookEx(next, code, removal, lParam);
}

bool IsGuardedWindow(HWND window) {
  HWND guarded = nullptr;
  {
    std::lock_guard<std::mutex> hold(ledgerLock);
    for (const GuardedThread& g : Guarded())
      if (g.thread == GetCurrentThreadId()) guarded = g.window;
  }
  return guarded && (window == guarded || IsChild(guarded, window));
}

bool ThreadGuarded(DWORD thread) {
  std::lock_guard<std::mutex> hold(ledgerLock);
  for (const GuardedThread& g : Guarded())
    if (g.thread == thread) return true;
  return false;
}

}  // namespace

// Guards the calling thread, so the window must belong to it. A second call on the same thread
// returns true and keeps the first window.
bool GuardPostedNotifications(HWND window) {
  const DWORD thread = GetCurrentThreadId();
  if (!window || GetWindowThreadProcessId(window, nullptr) != thread) return false;
  if (ThreadGuarded(thread)) return true;
  const HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, GuardHook, nullptr, thread);
  if (!hook) return false;
  std::lock_guard<std::mutex> hold(ledgerLock);
  Guarded().push_back({thread, hook, window});
  return true;
}

// Works on the calling thread's own entry, so it must run on the thread that was guarded.
void UnguardPostedNotifications() {
  const DWORD thread = GetCurrentThreadId();
  HHOOK hook = nullptr;
  {
    std::lock_guard<std::mutex> hold(ledgerLock);
    std::vector<GuardedThread>& threads = Guarded();
    for (size_t i = 0; i < threads.size(); ++i)
      if (threads[i].thread == thread) {
        hook = threads[i].hook;
        threads.erase(threads.begin() + long(i));
        break;
      }
  }
  if (hook) UnhookWindowsHookEx(hook);
}

// True when the message is already covered or got a slot, false when all eight slots are taken.
bool GuardPrivateMessage(UINT message) {
  if (IsNotification(message)) return true;
  std::lock_guard<std::mutex> hold(ledgerLock);
  for (volatile UINT& m : guardedMessages)
    if (!m) {
      m = message;
      return true;
    }
  return false;
}

bool NotificationsGuarded() { return ThreadGuarded(GetCurrentThreadId()); }

// Looks up the thread that owns the window, not the caller's, so a post from another thread gets
// the right answer.
bool NotificationsGuardedFor(HWND window) {
  const DWORD thread = window ? GetWindowThreadProcessId(window, nullptr) : 0;
  if (!thread) return false;
  HWND guarded = nullptr;
  {
    std::lock_guard<std::mutex> hold(ledgerLock);
    for (const GuardedThread& g : Guarded())
      if (g.thread == thread) guarded = g.window;
  }
  return guarded && (window == guarded || IsChild(guarded, window));
}

bool PostNotifyMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!window) return false;
  // Only posts that a guard will look for are noted: nothing else would
  // ever take them out of the ledger.
  const bool note = IsNotification(message) && (wParam || lParam) && NotificationsGuardedFor(window);
  if (note) {
    // Noted before the post: the receiving thread may retrieve the message before PostMessageW has
    // returned.
    std::lock_guard<std::mutex> hold(ledgerLock);
    std::vector<OwnPost>& posts = Ledger();
    if (posts.size() >= kLedgerCap) posts.erase(posts.begin());
    posts.push_back({window, message, wParam, lParam});
  }
  if (PostMessageW(window, message, wParam, lParam)) return true;
  // A failed post never reaches the hook, so its entry is taken back here.
  if (note) {
    MSG msg = {window, message, wParam, lParam, 0, {0, 0}};
    FindOwnPost(msg, true);
  }
  return false;
}

LRESULT SendNotifyMessageAcross(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!window) return 0;
  // No guard check is needed here, because the entry is taken back as soon as SendMessageW
  // returns.
  const bool note = IsNotification(message) && (wParam || lParam);
  if (note) {
    std::lock_guard<std::mutex> hold(ledgerLock);
    std::vector<OwnPost>& posts = Ledger();
    if (posts.size() >= kLedgerCap) posts.erase(posts.begin());
    posts.push_back({window, message, wParam, lParam});
  }
  const LRESULT answer = SendMessageW(window, message, wParam, lParam);
  if (note) {
    MSG msg = {window, message, wParam, lParam, 0, {0, 0}};
    FindOwnPost(msg, true);
  }
  return answer;
}

// Messages without pointers, messages not sent from another thread and windows without a guard
// pass at once. For the rest the ledger is only read, as the sender removes its own entry.
bool AcceptNotification(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!wParam && !lParam) return true;
  if (InSendMessageEx(nullptr) == ISMEX_NOSEND) return true;
  if (!NotificationsGuardedFor(window)) return true;
  MSG msg = {window, message, wParam, lParam, 0, {0, 0}};
  if (FindOwnPost(msg, false)) return true;
  NoteRefused(message);
  return false;
}

long RefusedNotificationCount() { return refusedCount; }
