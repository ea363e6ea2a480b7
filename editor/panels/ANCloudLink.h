// Whether the user's cloud account is linked, and linking it: the link step
// of the project commands, and the link check and link prompt of the pages
// that save to a cloud drive.
#pragma once

#include <windows.h>

#include <cstdint>

class LCancelCheck;
class LCloudStorage;

// The link step of saving to and opening from a cloud drive: the link is
// checked, and a sign-in runs only when the service says the program is not
// authorised; a check that failed otherwise ends the step with its result
// and no sign-in. 0 linked, 1 cancelled, 2 failed.
int ConnectCloudStorage(LCancelCheck& sink, LCloudStorage& provider, const wchar_t* serviceName);

// A page that saves to a cloud drive: its provider, the window the progress
// windows open on, the linked flag the operations set and the refresh the
// page runs after a check.
class LCloudLinkPage {
 public:
  virtual ~LCloudLinkPage() = default;

  LCloudStorage* provider = nullptr;
  HWND parent = nullptr;  // the page's own parent
  HWND owner = nullptr;   // an explicit owner of the sign-in, when the page has one
  bool linked = false;

  // Lets the page show the flag.
  virtual void RefreshLink() {}
  // "Failed to authenticate. Retry?" with "Retry" and "No": true for Retry.
  virtual bool AskRetryLink(HWND window);
  // Runs the provider's check or sign-in in a progress window of the title
  // on the window: the operation's result, 2 when no window opened.
  virtual int RunLinkStep(HWND window, const wchar_t* title, bool signIn, int32_t* linkState);
};

// Asks the provider in a progress window whether the stored authorisation
// still works; linked only for result 0 with link state 0. Sets the flag,
// then refreshes the page.
void CheckCloudLink(LCloudLinkPage& page);
// Signs in, then checks; asks to retry until the account is linked or the
// user answers "No" (the flag stays as the last check left it).
void LinkCloudAccount(LCloudLinkPage& page);
