#include "ui/controls/LObjectMenu.h"

#include "ui/controls/LPopupMenu.h"
#include "ui/window/LWindow.h"

namespace {

LObjectMenuBuilder g_builder = nullptr;

}  // namespace

LObjectMenuBuilder SetObjectMenuBuilder(LObjectMenuBuilder builder) {
  const LObjectMenuBuilder previous = g_builder;
  g_builder = builder;
  return previous;
}

bool ShowObjectMenuAtCursor(LWindow* context, LObjectMenuTarget* target) {
  if (!target) return false;
  target->object = nullptr;
  target->owner = context;
  if (!g_builder || !context || !context->Window()) return false;
  // The menu and every submenu the builder hangs on it go with the object.
  LPopupMenu menu;
  if (!menu.Handle() || !g_builder(target, &menu) || GetMenuItemCount(menu.Handle()) <= 0) return false;
  context->TrackPopupMenuAtCursor(&menu);
  return true;
}
