/*
 * Checks that the task's return value of 1 means only that it ran, while Result stays false and
 * the path list empty, both when run directly and in its window.
 */
#include "ui/dialogs/LSelectedItemsTask.h"

#include "gen/LStringArray.h"

#include <gtest/gtest.h>

namespace {

// The using lines inherit the constructors and make RunTask public, so the test can call it
// without a window.
class RunnableTask : public LSelectedItemsTask {
 public:
  using LSelectedItemsTask::LSelectedItemsTask;
  using LSelectedItemsTask::RunTask;
};

TEST(SelectedItemsTask, ReportsDoneAndKeepsTheCollectionsAnswer) {
  LStringArray paths;
  RunnableTask task(L"Collecting", nullptr, &paths);
  EXPECT_FALSE(task.Result());
  EXPECT_EQ(task.RunTask(), 1) << "the task itself always completes";
  EXPECT_FALSE(task.Result()) << "the picker is not available yet: nothing collected";
  EXPECT_EQ(paths.count, 0);
  EXPECT_EQ(task.RunModal(nullptr), 1) << "the task runs in its progress window";
  EXPECT_FALSE(task.Result());
  EXPECT_EQ(task.Window(), nullptr) << "and the window is gone afterwards";
}

}  // namespace
