/*
 * Offers notifications found by a background worker in the main window's info bar and carries out
 * the user's answer. The worker fills the shared notification and posts command 810; from then on
 * the UI thread reads it, shows it, and handles the buttons as 811 and 812 and the close as 813.
 * An answer resets the shared notification. SetOwner has to come before StartPolling, once the
 * owner's window exists.
 */
#include "NotificationPoll.h"

#include <cstring>
#include <ctime>

#include "InfoBar.h"
#include "MainFrame.h"
#include "gen/LLog.h"
#include "product/LComponents.h"
#include "product/LHelpLinks.h"
#include "product/LMakerPrograms.h"
#include "ui/window/LMessageBoxes.h"
#include "ui/window/LProgressDialog.h"

// The worker writes shared_ and calls this object's overrides, so it has to end here, before the
// members are destroyed; the base destructor would be too late.
LNotificationPollThread::~LNotificationPollThread() { Stop(INFINITE); }

void LNotificationPollThread::SetOwner(LMainFrame* owner) {
  owner_ = owner;
  window_ = owner ? owner->Window() : nullptr;
}

bool LNotificationPollThread::StartPolling() {
  if (!window_) return false;
  return StartWithPriority(THREAD_PRIORITY_LOWEST);
}

// The object is passed twice, as the thread and as the host whose overrides decide when to offer.
void LNotificationPollThread::Run() { RunPushNotificationWorker(*this, *this, &shared_); }

bool LNotificationPollThread::CanOfferNotification() {
  // Window state only: the worker touches no object of the UI thread.
  const HWND bar = GetDlgItem(window_, LInfoBar::kControlId);
  // A missing info bar counts as a hidden one, so it does not hold back an offer.
  return GetForegroundWindow() == window_ && !(bar && IsWindowVisible(bar));
}

// Posting returns at once, so the worker never waits for the UI thread to show the bar.
void LNotificationPollThread::OfferNotification() { PostMessageW(window_, WM_COMMAND, 810, 0); }

namespace {

// Downloads and runs the product's installer in a progress window, then
// starts the installed program; false when nothing was installed.
bool InstallFromNotification(HWND owner, const LPushNotificationButton& button) {
  LScopedProgressDialog progress(owner, L"Downloading Installer");
  const bool currentMakerOnly = !button.formerMaker;
  // Result 0 goes on to start the program, 2 explains the failed download, and any other value
  // ends without a message.
  const int result =
      DownloadAndRunInstaller(progress, nullptr, button.installer, button.product, currentMakerOnly, L"pn");
  if (result == 2)
    ShowErrorMessage(owner,
                     L"The installer could not be downloaded. Please check your internet connection and firewall "
                     L"settings and try again later.",
                     L"Downloading Installer");
  if (result != 0) return false;
  HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  wchar_t program[260];
  if (FindMakerProgram(currentMakerOnly, button.product, program)) {
    STARTUPINFOW start = {sizeof start};
    start.dwFlags = STARTF_USESHOWWINDOW;
    start.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write to its command line, so it needs a buffer of its own; the quotes
    // keep a path with spaces together as one argument.
    wchar_t command[300];
    swprintf(command, 300, L"\"%ls\"", program);
    if (CreateProcessW(program, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &process)) {
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
  }
  SetCursor(previous);
  // Also reached when the program is not found or does not start: the installation alone decides
  // the result.
  return true;
}

void RunNotificationButton(HWND owner, const LPushNotification& n, const LPushNotificationButton& button) {
  switch (button.action) {
    case L_PUSH_ACTION_WEBPAGE:
      // Only a web address is handed to the browser: a line of the feed
      // never starts a program or opens a local file.
      OpenPageInBrowser(button.data.Text());
      MarkNotificationViewed(n, time(nullptr));
      break;
    case L_PUSH_ACTION_INSTALL:
      if (InstallFromNotification(owner, button)) MarkNotificationViewed(n, time(nullptr));
      break;
    case L_PUSH_ACTION_LATER: MarkNotificationRemindLater(n, time(nullptr)); break;
    default: break;
  }
}

}  // namespace

bool OnNotificationCommand(UINT id, LMainFrame* frame) {
  if (id < 810 || id > 813) return false;
  LNotificationPollThread* thread = frame->NotificationThread();
  // The ids belong to the info bar even without a thread, so the command still counts as handled.
  if (!thread) return true;
  LPushNotification& n = thread->Shared();
  switch (id) {
    case 810: {
      // Command 810 was posted, so the notification may have been reset before it arrives.
      if (!n.IsValid()) break;
      wchar_t line[300];
      swprintf(line, 300, L"Notifications: showing \"%ls\"", n.identifier);
      LogText(line);
      if (n.buttons[0].action == L_PUSH_ACTION_NONE)
        frame->InfoBar().Show(n.body, nullptr, -1, nullptr, -1, 813);
      else
        frame->InfoBar().Show(n.body, n.buttons[0].label, 811,
                              n.buttons[1].action != L_PUSH_ACTION_NONE ? n.buttons[1].label : nullptr,
                              n.buttons[1].action != L_PUSH_ACTION_NONE ? 812 : -1, 813);
      break;
    }
    case 811:
    case 812:
      // The id gives the button's index: 811 is button 0 and 812 is button 1.
      if (n.IsValid()) RunNotificationButton(frame->Window(), n, n.buttons[id - 811]);
      n.Reset();
      break;
    case 813:
      MarkNotificationViewed(n, time(nullptr));
      n.Reset();
      break;
  }
  return true;
}

int NotificationActionIndex(const char* name) {
  static const char* const kActions[] = {"", "webpage", "install", "later"};
  if (!name) return -1;
  // The comparison is exact, case included: "install" gives 2, "Install" gives -1.
  for (int i = 0; i < 4; ++i)
    if (strcmp(name, kActions[i]) == 0) return i;
  return -1;
}
