/*
 * Checks whether a cloud account is linked and signs in when it is not. ConnectCloudStorage does
 * both on a progress sink the caller supplies, while CheckCloudLink and LinkCloudAccount work on a
 * page and go through its RunLinkStep, which by default runs a LinkStepTask in a progress window.
 * For pages the outcome is kept in page.linked, which CheckCloudLink sets.
 */
#include "panels/ANCloudLink.h"

#include "gen/LCancelCheck.h"
#include "gen/LLog.h"
#include "net/LCloudStorage.h"
#include "ui/window/LMessageBoxes.h"
#include "ui/window/LProgressDialog.h"

namespace {

struct LinkStepTask {
  LCloudStorage* provider;
  bool signIn;
  int32_t* linkState;
  int Run(LCancelCheck& check) {
    return signIn ? provider->Authorize(check, 0) : provider->CheckLink(check, linkState, 0);
  }
};

}  // namespace

int ConnectCloudStorage(LCancelCheck& sink, LCloudStorage& provider, const wchar_t* serviceName) {
  (void)serviceName;
  sink.SetText(L"Connecting to", 0);
  // Starting from linked means that a check which fails without writing state does not lead to a
  // sign-in; its result is returned instead.
  int32_t state = L_CLOUD_LINKED;
  const int checked = provider.CheckLink(sink, &state, 0);
  sink.SetText(L"", 1);
  if (state == L_CLOUD_NOT_AUTHORIZED) return provider.Authorize(sink, 0);
  return checked;
}

bool LCloudLinkPage::AskRetryLink(HWND window) {
  return AskTwoChoices(L"Retry", L"No", window, L"Failed to authenticate. Retry?", L"Failed to authenticate");
}

int LCloudLinkPage::RunLinkStep(HWND window, const wchar_t* title, bool signIn, int32_t* linkState) {
  LinkStepTask task{provider, signIn, linkState};
  return RunTaskWithProgress(window, title, task);
}

void CheckCloudLink(LCloudLinkPage& page) {
  int32_t state = L_CLOUD_NOT_AUTHORIZED;
  // Without a provider the step counts as failed, so linked becomes false and the page is still
  // refreshed.
  const int result = page.provider ? page.RunLinkStep(page.parent, L"Checking for Authorization", false, &state) : 2;
  page.linked = result == 0 && state == L_CLOUD_LINKED;
  LogText(page.linked ? L"Cloud link: linked" : L"Cloud link: not linked");
  page.RefreshLink();
}

void LinkCloudAccount(LCloudLinkPage& page) {
  if (!page.provider) return;
  const HWND window = page.owner ? page.owner : page.parent;
  for (;;) {
    int32_t unused = 0;
    const int result = page.RunLinkStep(window, L"Authorizing", true, &unused);
    // Result 2 skips the check and goes straight to the retry question.
    if (result != 2) {
      // A cancelled sign-in is checked as well: the account may be linked
      // from before.
      CheckCloudLink(page);
      if (page.linked) return;
    }
    if (!page.AskRetryLink(window)) return;
  }
}
