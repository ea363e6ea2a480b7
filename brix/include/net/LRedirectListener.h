// Browser sign-ins and the program's URL scheme ("qorvel.kestrova").
//
// A sign-in opens the service's page in the user's browser with a redirect
// address in the scheme. When the user has signed in, the browser starts
// the program with that address; the new process hands it to the running
// one, whose main window passes it to DispatchSchemeRedirect, which gives
// it to the sign-in waiting under the address's listener name.
//
// A redirect address: the scheme, ':', optionally "//", the listener name,
// then the service's answer beginning with '?' or '#'. Names in use:
// "dropboxauth", "googleauth", "msauth", "vimeoauth", "flickrauth".
#pragma once

#include <windows.h>

#include "gen/LString.h"

class LCancelCheck;

// The scheme with its colon, as addresses begin.
constexpr const wchar_t* L_REDIRECT_PREFIX = L"qorvel.kestrova:";

// One sign-in waiting for its redirect; lives on the signing-in code's
// stack from Register to Unregister, both on the user-interface thread.
class LRedirectListener {
 public:
  LRedirectListener() = default;
  ~LRedirectListener();
  LRedirectListener(const LRedirectListener&) = delete;
  LRedirectListener& operator=(const LRedirectListener&) = delete;

  // Lists the listener under the name (cut to 259 units); a name already
  // listed now leads to this listener. False when the event could not be
  // made (then nothing is listed).
  bool Register(const wchar_t* name);
  // Takes the name out of the list and closes the event; again harmless.
  void Unregister();
  // Keeps the address (from the listener name on) and signals the event.
  static void OnRedirect(const wchar_t* rest, void* listener);

  HANDLE Event() const { return event_; }
  // The address from the listener name on; empty until a redirect came.
  const LString& Received() const { return received_; }

 private:
  wchar_t name_[260] = {};
  HANDLE event_ = nullptr;
  LString received_;
  bool listed_ = false;
};

// Gives the address to the listener its name selects; an address for which
// nobody waits is dropped. Answers whether a listener took it.
bool DispatchSchemeRedirect(const wchar_t* address);

// The listener name an address selects ("" when none): after the scheme,
// its colon and an optional "//", up to the first '?' or '#', one trailing
// '/' removed.
void RedirectListenerName(const wchar_t* address, wchar_t name[260]);

// Waits on a progress sink until the redirect came (0), the user cancelled
// (1) or the wait failed (2), a moving bar and the waiting texts shown.
int WaitForBrowserRedirect(LRedirectListener& listener, LCancelCheck& cancel);

// What the program installs for sign-ins: opening an address in the
// browser, and taking the focus back from it after the wait. Until they are
// installed no browser opens (the wait lasts until Cancel) and nothing is
// brought forward.
using LBrowserOpener = void (*)(const wchar_t* address);
using LBringToFront = void (*)();
void SetSignInHooks(LBrowserOpener opener, LBringToFront bringToFront);
void OpenSignInPage(const wchar_t* address);
void BringOwnWindowToFront();

// The browser sign-in shared by the services: listens under the name, opens
// the address, waits, takes the focus back. 0 with the received address
// (from the listener name on) in *received, 1 when cancelled, 2 when it
// failed (the reason shown through ReportError).
int RunBrowserSignIn(LCancelCheck& cancel, const wchar_t* listenerName, const wchar_t* address, LString* received);
