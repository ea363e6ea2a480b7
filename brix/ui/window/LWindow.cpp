#include "ui/window/LWindow.h"

#include <cstdlib>

namespace {

bool InList(MessageHook* const* list, const MessageHook* node) {
  for (const MessageHook* n = *list; n; n = n->next)
    if (n == node) return true;
  return false;
}

}  // namespace

MessageHook* AddMessageHandler(MessageHook** list, UINT message, LMessageCallback callback, INT_PTR user1,
                               INT_PTR user2, INT_PTR user3) {
  auto* node = static_cast<MessageHook*>(calloc(1, sizeof(MessageHook)));
  if (!node) return nullptr;
  node->message = message;
  node->callback = callback;
  node->user[0] = user1;
  node->user[1] = user2;
  node->user[2] = user3;
  MessageHook** tail = list;
  while (*tail) tail = &(*tail)->next;
  *tail = node;
  return node;
}

void RemoveMessageHandler(MessageHook** list, UINT message, LMessageCallback callback, INT_PTR user1) {
  for (MessageHook** link = list; *link; link = &(*link)->next) {
    MessageHook* node = *link;
    if (node->message != message || node->callback != callback) continue;
    if (user1 != 0 && node->user[0] != user1) continue;
    *link = node->next;
    free(node);
    return;
  }
}

bool HasMessageHandler(MessageHook* const* list, UINT message, LMessageCallback callback, INT_PTR user1) {
  for (const MessageHook* n = *list; n; n = n->next)
    if (n->message == message && n->callback == callback && n->user[0] == user1 && n->user[1] == 0) return true;
  return false;
}

INT_PTR DispatchMessageHooks(MessageHook** list, LWindow* window, UINT message, WPARAM wParam, LPARAM lParam) {
  const LMessageParams params = {wParam, lParam};
  INT_PTR kept = 0;
  MessageHook* node = *list;
  while (node) {
    MessageHook* next = node->next;
    if (node->message == message) {
      const INT_PTR answer = node->callback(window, &params, node->user);
      if (answer == 1) return kept ? kept : 1;
      if (answer != 0) kept = answer;
      // The callback may have removed nodes: go on from its node when it is
      // still there, else from the one after it, else stop.
      if (InList(list, node)) {
        next = node->next;
      } else if (!InList(list, next)) {
        break;
      }
    }
    node = next;
  }
  return kept;
}

void DeleteMessageHooks(MessageHook** list) {
  MessageHook* node = *list;
  *list = nullptr;
  while (node) {
    MessageHook* next = node->next;
    free(node);
    node = next;
  }
}

LWindow::~LWindow() { DeleteMessageHooks(&hooks_); }
