// The canvas object menu, shown at the pointer (the composition tab bar asks
// for it). The toolkit clears the target, makes the menu, tracks it and
// disposes of it; the commands that fill it are the canvas's, which installs
// its builder. Until a builder is installed there is no menu to show.
#pragma once

#include <windows.h>

class LPopupMenu;
class LWindow;

// What the menu is for: the object the commands act on (chosen by the
// builder), the window the menu belongs to and the document the object
// belongs to (the builder's to read; the caller sets it).
struct LObjectMenuTarget {
  void* object = nullptr;
  LWindow* owner = nullptr;
  void* document = nullptr;
};

// Fills the menu with the object commands for the target; false when it has
// none to offer.
typedef bool (*LObjectMenuBuilder)(LObjectMenuTarget* target, LPopupMenu* menu);
// Installs the builder (null removes it); answers the one it replaced.
LObjectMenuBuilder SetObjectMenuBuilder(LObjectMenuBuilder builder);

// Clears the target's object, makes the context its owner, builds the menu
// and tracks it at the pointer with the context's window as its owner (the
// chosen command arrives there as WM_COMMAND). False, with nothing shown,
// when no builder is installed, the builder offers nothing, or the context
// has no window.
bool ShowObjectMenuAtCursor(LWindow* context, LObjectMenuTarget* target);
