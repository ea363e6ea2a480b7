// Popup menus. What exists so far is a menu handle the object owns and the
// enabling of its items; building, tracking and the menu's own drawing come
// with the rest of the popup menus.
#pragma once

#include <windows.h>

class LPopupMenu {
 public:
  // A new empty popup menu (none when the system refuses).
  LPopupMenu() : menu_(CreatePopupMenu()) {}
  ~LPopupMenu() {
    if (menu_) DestroyMenu(menu_);
  }
  LPopupMenu(const LPopupMenu&) = delete;
  LPopupMenu& operator=(const LPopupMenu&) = delete;

  HMENU Handle() const { return menu_; }
  // Enables or greys the item of that command; false when the menu has no
  // such item.
  bool EnableItem(UINT command, bool enable) {
    return menu_ && EnableMenuItem(menu_, command, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED)) != -1;
  }

 private:
  HMENU menu_;
};
