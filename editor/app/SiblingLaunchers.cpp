/*
 * Wraps the launch of another program as a task for a modal progress window and turns its result 0
 * into true.
 */
#include "SiblingLaunchers.h"

#include "gen/LCancelCheck.h"
#include "product/LSiblingPrograms.h"
#include "ui/window/LProgressDialog.h"

namespace {

struct LSiblingLaunchTask {
  const LSiblingLaunch* record;
  int Run(LCancelCheck& check) { return LaunchSiblingProgram(check, *record); }
};

}  // namespace

bool RunLauncher(HWND parent, const LSiblingLaunch& record, const wchar_t* title) {
  LSiblingLaunchTask task{&record};
  return RunTaskWithProgress(parent, title, task) == 0;
}

bool RunSiblingLauncher(HWND parent, unsigned command, const wchar_t* arguments) {
  const LSiblingLauncher* launcher = FindSiblingLauncher(command);
  if (!launcher) return false;
  // A copy, so that replacing the arguments leaves the launcher's own record unchanged for the
  // next call.
  LSiblingLaunch record = launcher->launch;
  if (arguments) record.arguments = arguments;
  return RunLauncher(parent, record, launcher->title);
}
