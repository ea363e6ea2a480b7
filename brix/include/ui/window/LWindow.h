// The object behind a window and its message-hook list: an ordered list of
// small callbacks that run before a window's own handling of a message.
#pragma once

#include <windows.h>

class LWindow;

// wParam and lParam of the message being dispatched.
struct LMessageParams {
  WPARAM wParam;
  LPARAM lParam;
};

// A hook's callback gets the window object, the message parameters and the
// node's three user values. Answers: 0 not handled, 1 handled (ends the
// walk), anything else a result that the walk keeps while it goes on (the
// brush of a control-colour message, for one).
typedef INT_PTR (*LMessageCallback)(LWindow* window, const LMessageParams* params, INT_PTR* user);

struct MessageHook {
  MessageHook* next;
  UINT message;
  LMessageCallback callback;
  INT_PTR user[3];
};

// Appends a node at the tail and answers it; null when out of memory.
MessageHook* AddMessageHandler(MessageHook** list, UINT message, LMessageCallback callback, INT_PTR user1 = 0,
                               INT_PTR user2 = 0, INT_PTR user3 = 0);
// Unlinks and frees the first node of that message and callback and, when
// user1 is not 0, of that first user value; nothing when there is none.
void RemoveMessageHandler(MessageHook** list, UINT message, LMessageCallback callback, INT_PTR user1);
// A node with that message, callback and first user value and a second user
// value of 0.
bool HasMessageHandler(MessageHook* const* list, UINT message, LMessageCallback callback, INT_PTR user1);
// Runs the hooks of one message in the order they were added. An answer of 1
// ends the walk and gives the last other non-zero answer seen before it, or
// 1; otherwise the last non-zero answer, or 0. A callback may remove nodes,
// its own or the whole list, while the walk runs.
INT_PTR DispatchMessageHooks(MessageHook** list, LWindow* window, UINT message, WPARAM wParam, LPARAM lParam);
// Frees every node; the head becomes null.
void DeleteMessageHooks(MessageHook** list);

// The window handle and the hook list of a window. Routing the window's
// messages through the list is the window procedure's part.
class LWindow {
 public:
  LWindow() = default;
  // Frees the hook list; the window itself is not destroyed.
  virtual ~LWindow();
  LWindow(const LWindow&) = delete;
  LWindow& operator=(const LWindow&) = delete;

  HWND Window() const { return window_; }
  void SetWindow(HWND window) { window_ = window; }
  MessageHook** Hooks() { return &hooks_; }

  // Runs the window's hooks for a message.
  INT_PTR DispatchHooks(UINT message, WPARAM wParam, LPARAM lParam) {
    return DispatchMessageHooks(&hooks_, this, message, wParam, lParam);
  }

 private:
  HWND window_ = nullptr;
  MessageHook* hooks_ = nullptr;
};
