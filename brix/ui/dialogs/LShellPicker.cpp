#include "ui/dialogs/LShellPicker.h"

bool CollectSelectedItemPaths(IShellItemArray* items, LCancelCheck* cancel, LStringArray* paths) {
  (void)items, (void)cancel, (void)paths;
  return false;
}
