#include "ui/window/LProgressDialog.h"

#include <cwchar>

LProgressDialog::LProgressDialog(const wchar_t* title) {
  if (title) wcsncpy(title_, title, 259);
}

bool LProgressDialog::Open(HWND) {
  // No dialog window can be made before the window objects exist.
  return false;
}

uint8_t LProgressDialog::RunModal(HWND parent) {
  if (!Open(parent)) return 0;
  return RunTask();
}

namespace {

// The job's status starts as "failed", so a window that does not open
// leaves it so.
class JobDialog : public LProgressDialog {
 public:
  JobDialog(const wchar_t* title, LImageLoadingJob& job) : LProgressDialog(title), job_(job) {}
  LResult result = L_FAILED;

 protected:
  uint8_t RunTask() override {
    result = job_.Run(*this);
    return 1;
  }

 private:
  LImageLoadingJob& job_;
};

}  // namespace

LResult RunJobInProgressDialog(HWND parent, const wchar_t* title, LImageLoadingJob& job) {
  JobDialog dialog(title, job);
  dialog.RunModal(parent);
  return dialog.result;
}

LProgressJobRunner InstallProgressDialogRunner() { return SetLoadingImagesRunner(RunJobInProgressDialog); }
