#include "ui/window/LUpdateCheckProgress.h"

#include "product/LProductJobs.h"
#include "ui/window/LProgressDialog.h"

int RunUpdateCheckWithProgress(HWND parent, const LUpdateCheckRequest* request) {
  LTaskProgressDialog dialog(
      L"Checking for Updates",
      [](void* object, LCancelCheck& check) {
        return CheckForNewerVersion(check, static_cast<const LUpdateCheckRequest*>(object));
      },
      const_cast<LUpdateCheckRequest*>(request));
  dialog.RunModal(parent);
  return dialog.TaskResult();
}
