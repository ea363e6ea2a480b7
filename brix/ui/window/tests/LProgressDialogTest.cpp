#include "ui/window/LProgressDialog.h"

#include <gtest/gtest.h>

namespace {

class CountingJob : public LImageLoadingJob {
 public:
  LResult Run(LCancelCheck&) override {
    ++runs;
    return L_DONE;
  }
  int runs = 0;
};

class CountingDialog : public LProgressDialog {
 public:
  using LProgressDialog::LProgressDialog;
  int tasks = 0;

 protected:
  uint8_t RunTask() override {
    ++tasks;
    return 7;
  }
};

TEST(LProgressDialog, WithoutAWindowNoTaskRuns) {
  CountingDialog dialog(L"Saving...");
  EXPECT_STREQ(dialog.Title(), L"Saving...");
  EXPECT_FALSE(dialog.Open(nullptr));
  EXPECT_EQ(dialog.RunModal(nullptr), 0);
  EXPECT_EQ(dialog.tasks, 0);
  // A closed window reads as cancelled, so a task never waits on it.
  EXPECT_TRUE(dialog.IsCancelled());
  EXPECT_EQ(dialog.Wait(1000), L_WAIT_CANCELLED);
  EXPECT_EQ(dialog.WaitFor(GetCurrentProcess(), INFINITE), L_WAIT_CANCELLED);
}

TEST(LProgressDialog, InstalledRunnerFailsLoadingImagesJobsWithoutRunningThem) {
  const LProgressJobRunner previous = InstallProgressDialogRunner();
  CountingJob job;
  EXPECT_EQ(RunLoadingImagesDialog(nullptr, job), L_FAILED);
  EXPECT_EQ(job.runs, 0);
  EXPECT_EQ(RunJobInProgressDialog(nullptr, L"Loading Images...", job), L_FAILED);
  EXPECT_EQ(job.runs, 0);
  EXPECT_EQ(SetLoadingImagesRunner(previous), RunJobInProgressDialog);
}

}  // namespace
