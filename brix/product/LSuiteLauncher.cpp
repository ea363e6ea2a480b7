/*
 * Tears down the launcher's heap objects, a window holder and nested lists of groups and items,
 * leaving the caller's pointer null.
 */
#include "product/LSuiteLauncher.h"

void DestroyHeldWindow(LHeldWindow** cell) {
  if (!cell || !*cell) return;
  if ((*cell)->window) DestroyWindow((*cell)->window);
  delete *cell;
  *cell = nullptr;
}

void DeleteGroupList(LLauncherGroup** head) {
  if (!head) return;
  while (LLauncherGroup* group = *head) {
    *head = group->next;
    while (LLauncherItem* item = group->items) {
      group->items = item->next;
      delete item;
    }
    delete group;
  }
}
