// The process-wide list of sign-ins waiting for their redirect, and the
// dispatch of an arriving address.
#include "net/LRedirectListener.h"

#include <cwchar>
#include <new>

#include "gen/LCancelCheck.h"

namespace {

struct Handler {
  void (*callback)(const wchar_t* rest, void* context);
  void* context;
};

// Register keeps one node per name by replacing the handler of a listed name, so searches can stop
// at the first match. The name buffer has the same limit as name_, 259 characters and the
// terminator, so wcscpy in Register fits.
struct Node {
  Node* next;
  wchar_t name[260];
  Handler* handler;
};

// The list and its lock live for the whole process.
struct ListenerList {
  CRITICAL_SECTION lock;
  Node* head = nullptr;
  ListenerList() { InitializeCriticalSection(&lock); }
};

// The list is built on the first call, so the lock is initialised before a ListLock enters it,
// whatever order the globals are constructed in.
ListenerList& Listeners() {
  static ListenerList list;
  return list;
}

class ListLock {
 public:
  ListLock() { EnterCriticalSection(&Listeners().lock); }
  ~ListLock() { LeaveCriticalSection(&Listeners().lock); }
  ListLock(const ListLock&) = delete;
  ListLock& operator=(const ListLock&) = delete;
};

LBrowserOpener g_opener = nullptr;
LBringToFront g_bringToFront = nullptr;

}  // namespace

LRedirectListener::~LRedirectListener() { Unregister(); }

bool LRedirectListener::Register(const wchar_t* name) {
  Unregister();
  wcsncpy(name_, name, 259);
  name_[259] = 0;
  // A manual-reset event that starts unsignalled stays set once the redirect has come, so a
  // redirect that arrives before the wait starts still ends it.
  event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  received_.Assign(L"");
  if (!event_) return false;
  Handler* handler = new (std::nothrow) Handler{&LRedirectListener::OnRedirect, this};
  if (!handler) return false;
  // The lock is held from the search to the insertion, so two threads registering the same name
  // cannot both add a node.
  ListLock lock;
  for (Node* node = Listeners().head; node; node = node->next) {
    if (wcscmp(node->name, name_) == 0) {
      delete node->handler;
      node->handler = handler;
      listed_ = true;
      return true;
    }
  }
  Node* node = new (std::nothrow) Node;
  if (!node) {
    delete handler;
    return false;
  }
  node->next = Listeners().head;
  wcscpy(node->name, name_);
  node->handler = handler;
  Listeners().head = node;
  listed_ = true;
  return true;
}

void LRedirectListener::Unregister() {
  if (listed_) {
    ListLock lock;
    // link is the address of the pointer that leads to the node, so the head and a later node are
    // unlinked by the same assignment.
    for (Node** link = &Listeners().head; *link; link = &(*link)->next) {
      Node* node = *link;
      if (wcscmp(node->name, name_) == 0) {
        *link = node->next;
        delete node->handler;
        delete node;
        break;
      }
    }
    listed_ = false;
  }
  received_.Assign(L"");
  if (event_) CloseHandle(event_);
  event_ = nullptr;
}

void LRedirectListener::OnRedirect(const wchar_t* rest, void* context) {
  LRedirectListener* listener = static_cast<LRedirectListener*>(context);
  // The text is stored before the event is set, so the woken thread finds it complete.
  listener->received_.Assign(rest);
  if (listener->event_) SetEvent(listener->event_);
}

// Leaves the name empty when the prefix does not match. After the prefix, "//login/?code=5" gives
// "login": the two slashes are optional, the name ends at '?' or '#', and one trailing slash is
// dropped.
void RedirectListenerName(const wchar_t* address, wchar_t name[260]) {
  name[0] = 0;
  const size_t prefix = wcslen(L_REDIRECT_PREFIX);
  if (!address || wcsncmp(address, L_REDIRECT_PREFIX, prefix) != 0) return;
  const wchar_t* rest = address + prefix;
  if (rest[0] == L'/' && rest[1] == L'/') rest += 2;
  size_t n = wcscspn(rest, L"?#");
  if (n > 259) n = 259;
  wmemcpy(name, rest, n);
  name[n] = 0;
  if (n > 0 && name[n - 1] == L'/') name[n - 1] = 0;
}

bool DispatchSchemeRedirect(const wchar_t* address) {
  wchar_t name[260];
  RedirectListenerName(address, name);
  if (!name[0]) return false;
  const wchar_t* rest = address + wcslen(L_REDIRECT_PREFIX);
  if (rest[0] == L'/' && rest[1] == L'/') rest += 2;
  // The callback runs inside this lock, so an Unregister on another thread waits until it has
  // returned before it frees the handler.
  ListLock lock;
  for (Node* node = Listeners().head; node; node = node->next) {
    if (wcscmp(node->name, name) == 0) {
      if (!node->handler || !node->handler->callback) return false;
      node->handler->callback(rest, node->handler->context);
      return true;
    }
  }
  return false;
}

// Returns 0 for a received redirect, 1 for a cancel and 2 for any other end of the wait.
int WaitForBrowserRedirect(LRedirectListener& listener, LCancelCheck& cancel) {
  cancel.BeginIndeterminate();
  cancel.SetText(L"Waiting for redirect from web browser", 0);
  cancel.SetText(L"Click Cancel if there is a problem in the browser.", 1);
  const int waited = cancel.WaitFor(listener.Event());
  cancel.EndIndeterminate();
  if (waited == L_WAIT_SIGNALLED) return 0;
  return waited == L_WAIT_CANCELLED ? 1 : 2;
}

void SetSignInHooks(LBrowserOpener opener, LBringToFront bringToFront) {
  g_opener = opener;
  g_bringToFront = bringToFront;
}

void OpenSignInPage(const wchar_t* address) {
  if (g_opener) g_opener(address);
}

void BringOwnWindowToFront() {
  if (g_bringToFront) g_bringToFront();
}

int RunBrowserSignIn(LCancelCheck& cancel, const wchar_t* listenerName, const wchar_t* address, LString* received) {
  received->Assign(L"");
  LRedirectListener listener;
  // The listener is registered before the page opens, because a redirect without a listed name is
  // dropped by DispatchSchemeRedirect.
  if (!listener.Register(listenerName)) {
    cancel.ReportError(L"Couldn't authorize application.");
    return 2;
  }
  OpenSignInPage(address);
  const int waited = WaitForBrowserRedirect(listener, cancel);
  BringOwnWindowToFront();
  if (waited == 1) return 1;
  if (waited != 0) {
    cancel.ReportError(L"Couldn't authorize application.");
    return 2;
  }
  // The text is taken over first, because Unregister empties it.
  received->AssignString(listener.Received());
  listener.Unregister();
  return 0;
}
