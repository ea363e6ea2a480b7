// The modal progress window in which long tasks run, and the runner it gives
// the image library for its "Loading Images..." jobs.
//
// Until the dialog toolkit exists this is a stand-in that opens no window:
// Open fails, so RunModal runs no task and answers 0, as it does when the
// window cannot be created, and a job handed to the runner does not run and
// fails. Its cancel check answers "cancelled", as a closed window's does.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gen/LCancelCheck.h"
#include "gen/LResult.h"
#include "image/LImageFile.h"

class LProgressDialog : public LCancelCheck {
 public:
  using LCancelCheck::Wait;
  using LCancelCheck::WaitFor;
  using LCancelCheck::WaitForAny;

  // The title is cut to 259 units.
  explicit LProgressDialog(const wchar_t* title);
  virtual ~LProgressDialog() = default;
  LProgressDialog(const LProgressDialog&) = delete;
  LProgressDialog& operator=(const LProgressDialog&) = delete;

  const wchar_t* Title() const { return title_; }
  // Opens the window on the parent; false when it cannot be made (always,
  // for now).
  bool Open(HWND parent);
  // Opens the window, runs RunTask and closes the window: what RunTask
  // answered, or 0 when the window did not open and no task ran.
  uint8_t RunModal(HWND parent);

  // Without a window the check reads as cancelled and waits end at once.
  bool IsCancelled() override { return true; }
  int Wait(DWORD) override { return L_WAIT_CANCELLED; }
  int WaitFor(HANDLE, DWORD) override { return L_WAIT_CANCELLED; }
  int WaitForAny(LWaitHandleSet&, DWORD) override { return L_WAIT_CANCELLED; }

 protected:
  // The task body, run on the UI thread while the window is open.
  virtual uint8_t RunTask() = 0;

 private:
  wchar_t title_[260] = {};
};

// Runs the job in a progress window of that title on the parent: the job's
// status, or L_FAILED when the window did not open and the job did not run.
LResult RunJobInProgressDialog(HWND parent, const wchar_t* title, LImageLoadingJob& job);
// Gives the image library RunJobInProgressDialog for RunLoadingImagesDialog;
// the program's start-up calls it. Answers the runner it replaced.
LProgressJobRunner InstallProgressDialogRunner();
