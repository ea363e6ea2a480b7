// The progress task that collects the paths of the items picked in the
// shell's picker, with its progress window as the cancel check.
#pragma once

#include "ui/window/LProgressDialog.h"

struct IShellItemArray;
class LStringArray;

class LSelectedItemsTask : public LProgressDialog {
 public:
  LSelectedItemsTask(const wchar_t* title, IShellItemArray* items, LStringArray* paths)
      : LProgressDialog(title),
        items_(items),
        paths_(paths) {}

  // What the collection answered (false until the task ran).
  bool Result() const { return result_; }

 protected:
  // Collects the paths, keeps the answer and reports the task done (1).
  uint8_t RunTask() override;

 private:
  IShellItemArray* items_;
  LStringArray* paths_;
  bool result_ = false;
};
