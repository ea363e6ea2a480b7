/*
 * Looks for a newer version, either at startup or on the user's command, and can download and run
 * the setup. Both ways run the query as a task in a modal progress dialog, and the request object
 * carries the version found and its information text back to the caller. The startup way first
 * consults stored state on whether to ask at all, and records the finished check there.
 */
#include "ui/window/LUpdateCheckProgress.h"

#include "product/LComponents.h"
#include "product/LMakerServers.h"
#include "product/LUpdateCheck.h"
#include "ui/LFileChoosers.h"
#include "ui/window/LMessageBoxes.h"
#include "ui/window/LProgressDialog.h"

#include "gen/LSettings.h"

#include <ctime>

namespace {

constexpr wchar_t kUpdateSettings[] = L"Settings";

// The query in its window; without a content server there is nothing to
// ask, and no window opens.
int QueryInWindowWithoutParent(LVersionInfo* info) {
  char url[1024];
  // This early return leaves the caller's info untouched.
  if (!MakeMakerServerUrl(L_SERVER_CONTENT, "/", url, sizeof url)) return 2;
  LUpdateCheckRequest request;
  const int result = RunUpdateCheckWithProgress(nullptr, &request);
  *info = request.found;
  return result;
}

}  // namespace

int RunUpdateCheckWithProgress(HWND parent, LUpdateCheckRequest* request) {
  LTaskProgressDialog dialog(
      L"Checking for Updates",
      [](void* object, LCancelCheck& check) {
        // The object is the request handed to the dialog below, so it must live until RunModal
        // returns.
        return CheckForNewerVersion(check, static_cast<LUpdateCheckRequest*>(object));
      },
      request);
  dialog.RunModal(parent);
  return dialog.TaskResult();
}

bool RunStartupUpdateCheck() {
  const LStartupCheckState state = ReadStartupCheckState(time(nullptr));
  bool crashCheck = false;
  if (!StartupCheckShouldQuery(state, ProductReleaseTime(), &crashCheck)) return true;
  // Written before the query runs, so the attempt counts even if the query fails.
  if (crashCheck) WriteSettingInt(kUpdateSettings, L"LastCrashCheck", int(state.now));
  double newer = 0;
  const int result = GetNewerVersion(QueryInWindowWithoutParent, &newer);
  // Result 1 leaves before the check is stored as done; every other result gets stored.
  if (result == 1) return false;
  // A failed query (version 0) counts as no newer version.
  if (result != 0 || !(L_PRODUCT_VERSION < newer)) {
    StoreStartupCheckDone(state);
    return true;
  }
  // Stored before the prompt, so a user who picks "Maybe later" has still completed this check.
  StoreStartupCheckDone(state);
  if (ReadSettingBool(kUpdateSettings, L"PromptUpdateDisabled", false)) return true;
  if (!AskTwoChoices(L"Update", L"Maybe later", nullptr,
                     L"New features and bug fixes have been added to Kestrova.\r\n\r\nClick Update to download and "
                     L"install the new version.",
                     L"Updated Version Available"))
    return true;
  // The task gives 2 when it has reported a failed download, and the answer is then true, as when
  // there is no update. Other results answer false.
  return DownloadAndRunSetup() == 2;
}

void CheckForUpdatesCommand(HWND parent) {
  LUpdateCheckRequest request;
  if (RunUpdateCheckWithProgress(parent, &request) != 0) {
    ShowInfoMessage(parent, L"Online version information for Kestrova is not currently available.",
                    L"No Version Information");
    return;
  }
  // The prompt setting silences only the news of an update; the message about being current still
  // appears.
  if (L_PRODUCT_VERSION < request.found.version) {
    if (ReadSettingBool(kUpdateSettings, L"PromptUpdateDisabled", false)) return;
    if (AskTwoChoices(L"View", L"Cancel", parent,
                      L"An updated version of Kestrova is now available for download online. Do you want to see "
                      L"more information about the new version?",
                      L"Updated Version Available") &&
        request.found.info[0])
      ShellOpen(request.found.info);
    return;
  }
  AskTwoChoices(L"Sign Up", L"Maybe Later", parent,
                L"You are using the current version.\r\n\r\nSign up to the Qorvel Version Update Newsletter today to "
                L"be notified of future releases.",
                L"Version Current");
}

int DownloadAndRunSetup() {
  struct Task {
    int Run(LCancelCheck& check) {
      const int result = InstallComponentOnDemand(nullptr, check, L"kestrovasetup", L"vc", false);
      // The error is reported through the check while the task is still running, and the result is
      // passed on for the caller to test.
      if (result == 2)
        check.ReportError(
            L"The installer could not be downloaded. Please check your internet connection and firewall settings "
            L"and try again later.");
      return result;
    }
  } task;
  return RunTaskWithProgress(nullptr, L"Downloading Update", task);
}
