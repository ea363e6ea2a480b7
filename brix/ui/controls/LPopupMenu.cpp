/*
 * Builds popup menus, tracks them over a window and edits the items of a window's own menu. Each
 * popup object creates a menu and destroys it in its destructor, while appends go to its current
 * handle. Attaching a submenu leaves that handle with the submenu object, except under Wine, where
 * it moves to a list kept by the parent. Fill a submenu before attaching it, since after that move
 * its object refuses further items.
 */
#include "ui/controls/LPopupMenu.h"

#include <cwchar>
#include <new>

#include "gen/LSystemInfo.h"
#include "ui/draw/LBitmap.h"
#include "ui/window/LOwnLoopDialog.h"
#include "ui/window/LWindow.h"

// The tab makes Windows set the key name in a separate column of the menu. out260 must have room
// for 260 units; _snwprintf leaves a truncated result without a terminator, so the last unit is
// always set to zero.
void FormatMenuTextWithKey(const wchar_t* text, uint32_t keyCode, wchar_t* out260) {
  wchar_t buffer[260];
  const wchar_t* plain = AlignedTextTo(text ? text : L"", buffer, 4);
  wchar_t key[260];
  GetShortcutKeyName(keyCode, key);
  _snwprintf(out260, 260, L"%ls\t%ls", plain, key);
  out260[259] = 0;
}

LPopupMenu::LPopupMenu() : owned_(CreatePopupMenu()), current_(owned_) {}

LPopupMenu::~LPopupMenu() {
  // DestroyMenu also destroys attached submenus, so a submenu object that outlives its parent may
  // hold a dead handle. IsMenu keeps it from being destroyed twice.
  if (owned_ && IsMenu(owned_)) DestroyMenu(owned_);
  // The parent's DestroyMenu normally took these with it; one whose item was
  // removed from the menu since is still ours.
  while (HandedOver* node = handedOver_) {
    handedOver_ = node->next;
    if (node->owned && IsMenu(node->owned)) DestroyMenu(node->owned);
    delete node;
  }
}

bool LPopupMenu::AppendString(UINT commandId, const wchar_t* text, uint32_t keyCode, bool withKey) {
  if (!current_) return false;
  wchar_t buffer[260];
  const wchar_t* item;
  if (withKey) {
    FormatMenuTextWithKey(text, keyCode, buffer);
    item = buffer;
  } else {
    item = AlignedTextTo(text ? text : L"", buffer, 4);
  }
  return AppendMenuW(current_, MF_STRING, commandId, item) != FALSE;
}

bool LPopupMenu::AppendItem(UINT commandId, const wchar_t* text) {
  // Only the low 16 bits are compared, so 0x10064 matches a table entry of 0x0064. The first match
  // supplies the key text; without a table or a match the item gets plain text.
  for (int i = 0; shortcuts_ && i < shortcutCount_; ++i)
    if ((shortcuts_[i].commandId & 0xFFFF) == (commandId & 0xFFFF))
      return AppendString(commandId, text, shortcuts_[i].keyCode, true);
  return AppendString(commandId, text, 0, false);
}

bool LPopupMenu::AppendItemWithKey(UINT commandId, const wchar_t* text, uint32_t keyCode) {
  return AppendString(commandId, text, keyCode, true);
}

bool LPopupMenu::AppendItemEnabled(UINT commandId, const wchar_t* text, bool enabled) {
  const bool appended = AppendItem(commandId, text);
  // The result reports only the append; whether the state change worked is not passed on.
  EnableItem(commandId, enabled);
  return appended;
}

bool LPopupMenu::AppendItemWithBitmaps(UINT commandId, const wchar_t* text, const LBitmap* bitmap) {
  const bool appended = AppendItem(commandId, text);
  // The same bitmap serves the unchecked and checked states, so checking the item does not change
  // its picture.
  if (appended && bitmap && IsWindowsVistaOrLater())
    SetMenuItemBitmaps(current_, commandId, MF_BYCOMMAND, bitmap->Handle(), bitmap->Handle());
  return appended;
}

bool LPopupMenu::AppendSeparator() { return current_ && AppendMenuW(current_, MF_SEPARATOR, 0, nullptr) != FALSE; }

bool LPopupMenu::AppendSubmenu(LPopupMenu* submenu, const wchar_t* text) {
  // Under Wine a submenu that was attached before has a null current_, so a second attach fails
  // here.
  if (!current_ || !submenu || !submenu->current_) return false;
  wchar_t buffer[260];
  if (!AppendMenuW(current_, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(submenu->current_),
                   AlignedTextTo(text ? text : L"", buffer, 4)))
    return false;
  // With its handles moved into the node, the submenu object can go away before the parent.
  // Elsewhere it still owns its menu, and destroying it early would take the menu out from under
  // the parent.
  if (IsRunningUnderWine()) {
    auto* node = new (std::nothrow) HandedOver{submenu->owned_, submenu->current_, handedOver_};
    if (!node) return true;  // the item is in; the submenu object keeps its menu
    handedOver_ = node;
    submenu->owned_ = nullptr;
    submenu->current_ = nullptr;
  }
  return true;
}

bool LPopupMenu::EnableItem(UINT commandId, bool enabled) {
  // EnableMenuItem returns the previous state, or -1 when no item has this id, so true means the
  // item was found, even if its state did not change.
  return current_ && ::EnableMenuItem(current_, commandId, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED)) != -1;
}

bool LPopupMenu::CheckItem(bool checked, UINT commandId) {
  return current_ && CheckMenuItem(current_, commandId, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED)) !=
                         static_cast<DWORD>(-1);
}

int LPopupMenu::HandedOverCount() const {
  int count = 0;
  for (const HandedOver* node = handedOver_; node; node = node->next) ++count;
  return count;
}

// ---- The window's menus ----

namespace {

bool Track(HWND window, HMENU menu, UINT flags, POINT at) {
  if (!window || !menu) return false;
  // TPM_RETURNCMD is not among the flags passed in, so the result says whether the menu was shown,
  // and the choice reaches the window as WM_COMMAND. The call returns only once the menu has
  // closed, so the menu must live until then.
  return TrackPopupMenu(menu, flags, at.x, at.y, 0, window, nullptr) != FALSE;
}

}  // namespace

bool LWindow::TrackPopupMenuAtCursor(LPopupMenu* menu) {
  POINT at = {};
  GetCursorPos(&at);
  return Track(window_, menu ? menu->Handle() : nullptr, TPM_LEFTBUTTON, at);
}

bool LWindow::TrackPopupMenuAt(POINT point, LPopupMenu* menu) {
  if (!window_) return false;
  // TrackPopupMenu takes screen coordinates, so the point is converted first. It is a by-value
  // copy, and the caller's point stays unchanged.
  ClientToScreenFramed(&point);
  return Track(window_, menu ? menu->Handle() : nullptr, TPM_LEFTBUTTON, point);
}

bool LWindow::TrackPopupMenuRightAligned(POINT point, LPopupMenu* menu) {
  if (!window_) return false;
  ClientToScreenFramed(&point);
  return Track(window_, menu ? menu->Handle() : nullptr, TPM_LEFTBUTTON | TPM_RIGHTALIGN, point);
}

bool LWindow::CheckMenuRadio2100(UINT commandId) {
  const HMENU menu = GetMenuOf(window_);
  // Checks one item and clears the rest of the group: 2101 clears 2100 and 2102.
  return menu && CheckMenuRadioItem(menu, 2100, 2102, commandId, MF_BYCOMMAND) != FALSE;
}

bool LWindow::InsertMenuItemAt(const wchar_t* text, UINT position, UINT commandId) {
  const HMENU menu = GetMenuOf(window_);
  if (!menu) return false;
  wchar_t buffer[260];
  MENUITEMINFOW item = {};
  item.cbSize = sizeof item;
  item.fMask = MIIM_ID | MIIM_STATE | MIIM_DATA | MIIM_FTYPE | MIIM_STRING;
  item.fType = MFT_STRING;
  item.fState = 0;
  item.wID = commandId;
  item.dwItemData = 0;
  item.dwTypeData = const_cast<wchar_t*>(AlignedTextTo(text ? text : L"", buffer, 4));
  // TRUE makes position a zero-based index, while FALSE in the next call makes Windows look the
  // item up by its command id.
  if (!InsertMenuItemW(menu, position, TRUE, &item)) return false;
  SetMenuItemInfoW(menu, commandId, FALSE, &item);
  return true;
}

bool LWindow::InsertMenuSeparatorAt(UINT position) {
  const HMENU menu = GetMenuOf(window_);
  if (!menu) return false;
  MENUITEMINFOW item = {};
  item.cbSize = sizeof item;
  item.fMask = MIIM_FTYPE;
  item.fType = MFT_SEPARATOR;
  return InsertMenuItemW(menu, position, TRUE, &item) != FALSE;
}

bool LWindow::EnableMenuItemRange(UINT first, UINT last, bool enabled) {
  bool all = true;
  for (UINT id = first; id <= last; ++id) {
    // The call stands before "&& all" so that one missing item does not stop the later ones from
    // being changed. If first is above last, nothing happens and the result is true.
    all = EnableMenuItem(id, enabled) && all;
    if (id == last) break;  // last may be the largest id
  }
  return all;
}

bool LWindow::EnableMenuItem(UINT commandId, bool enabled) {
  const HMENU menu = GetMenuOf(window_);
  return menu && ::EnableMenuItem(menu, commandId, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED)) != -1;
}

bool LWindow::SetMenuItemTextWithKey(UINT commandId, const wchar_t* text, uint32_t keyCode) {
  const HMENU menu = GetMenu();
  if (!menu) return false;
  wchar_t item[260];
  FormatMenuTextWithKey(text, keyCode, item);
  // The first commandId finds the item and the second becomes its new id, so the item keeps its
  // id.
  return ModifyMenuW(menu, commandId, MF_BYCOMMAND | MF_STRING, commandId, item) != FALSE;
}
