// Popup menus built at run time: context menus, drop-down menus of buttons
// and the command bar's menus. Items are appended by command id; with a
// shortcut table attached, an item whose command has a key shows
// "text<tab>key name". Submenus nest; under Wine the parent takes a
// submenu's handles over at AppendSubmenu (Wine's DestroyMenu of the parent
// destroys the submenus with it) and the submenu object owns nothing
// afterwards, so items appended to it then go nowhere. Elsewhere a submenu
// object keeps its menu and destroys it with itself.
//
// Item texts not at a multiple of 4 bytes are copied (at most 259 units)
// into a buffer of the call's own before they reach the system.
#pragma once

#include <windows.h>

#include <cstdint>

class LBitmap;
struct LShortcutEntry;  // ui/window/LOwnLoopDialog.h

class LPopupMenu {
 public:
  // A new empty popup menu (none when the system refuses).
  LPopupMenu();
  // Destroys the menu (with the submenus attached to it) and every submenu
  // handed over to it.
  ~LPopupMenu();
  LPopupMenu(const LPopupMenu&) = delete;
  LPopupMenu& operator=(const LPopupMenu&) = delete;

  // The menu items go to; null when there is none (or after a hand-over).
  HMENU Handle() const { return current_; }
  HMENU OwnedHandle() const { return owned_; }

  // The table whose keys AppendItem writes after the texts (not copied;
  // only the low 16 bits of its command ids count); null for none.
  void SetShortcuts(const LShortcutEntry* table, int count) {
    shortcuts_ = table;
    shortcutCount_ = table ? count : 0;
  }

  // "text<tab>key name" when the attached table has the command, else the
  // text. False when the menu refuses the item.
  bool AppendItem(UINT commandId, const wchar_t* text);
  // "text<tab>key name" of the key code (modifier bits above the key).
  bool AppendItemWithKey(UINT commandId, const wchar_t* text, uint32_t keyCode);
  bool AppendItemEnabled(UINT commandId, const wchar_t* text, bool enabled);
  // AppendItem, then on Windows Vista or later the holder's bitmap for the
  // item's checked and unchecked states.
  bool AppendItemWithBitmaps(UINT commandId, const wchar_t* text, const LBitmap* bitmap);
  bool AppendSeparator();
  // Appends the submenu's menu as a popup item with the text; under Wine the
  // handles move into this menu's list.
  bool AppendSubmenu(LPopupMenu* submenu, const wchar_t* text);
  // Enables or greys the item of that command; false when the menu has no
  // such item.
  bool EnableItem(UINT commandId, bool enabled);
  bool CheckItem(bool checked, UINT commandId);

  // The number of submenus handed over to this menu.
  int HandedOverCount() const;

 private:
  struct HandedOver {
    HMENU owned;
    HMENU current;
    HandedOver* next;
  };
  bool AppendString(UINT commandId, const wchar_t* text, uint32_t keyCode, bool withKey);

  HMENU owned_ = nullptr;
  HMENU current_ = nullptr;
  const LShortcutEntry* shortcuts_ = nullptr;
  int shortcutCount_ = 0;
  HandedOver* handedOver_ = nullptr;
};

// "text<tab>key name" into at most 259 units.
void FormatMenuTextWithKey(const wchar_t* text, uint32_t keyCode, wchar_t* out260);
