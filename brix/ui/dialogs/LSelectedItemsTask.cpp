/*
 * Fills the task's path list with the file-system paths of the selected shell items, stopping
 * early when cancelled.
 */
#include "ui/dialogs/LSelectedItemsTask.h"

#include "ui/dialogs/LShellPicker.h"

uint8_t LSelectedItemsTask::RunTask() {
  // The task itself is the cancel check, so a cancel is noticed between two items.
  result_ = CollectSelectedItemPaths(items_, this, paths_);
  return 1;
}
