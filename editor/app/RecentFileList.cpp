/*
 * Keeps a fixed number of paths in the settings store and mirrors them in a submenu. Entries are
 * read from the settings on each use, so no copy in memory can go stale. Add redraws the submenu
 * itself, while RemoveAt only changes the settings and leaves Refresh to its caller, as Open does.
 */
#include "RecentFileList.h"

#include "gen/LSettings.h"
#include "ui/window/LWindow.h"

#include <cwchar>

namespace {

const wchar_t kSection[] = L"RecentFileList";

void EntryName(int index, wchar_t* name) { swprintf(name, 16, L"File%d", index); }

void SetEntry(int index, const wchar_t* path) {
  wchar_t name[16];
  EntryName(index, name);
  WriteSetting(kSection, name, path);
}

bool FileExists(const wchar_t* path) { return path[0] && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

void LRecentFileList::GetEntry(int index, wchar_t* path260) {
  wchar_t name[16];
  EntryName(index, name);
  if (!ReadSetting(kSection, name, L"", path260)) path260[0] = 0;
}

void LRecentFileList::BuildMenu(HMENU popup) {
  bool any = false;
  for (int i = 0; i < kEntries; ++i) {
    wchar_t path[MAX_PATH];
    GetEntry(i, path);
    if (!FileExists(path)) continue;
    // The id follows the slot, not the place in the menu: with File1 gone from disk, File0 and
    // File2 still get 9050 and 9052.
    AppendMenuW(popup, MF_STRING, kRecentFileFirst + i, path);
    any = true;
  }
  if (any) {
    AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(popup, MF_STRING, kRecentFilesClear, L"Clear Recent Files List");
  } else {
    AppendMenuW(popup, MF_STRING | MF_GRAYED, kRecentFilesClear, L"No Recent Files");
  }
}

void LRecentFileList::Refresh() {
  if (!window_ || !window_->Window()) return;
  HMENU menu = window_->GetMenu();
  if (!menu) return;
  HMENU popup = CreatePopupMenu();
  if (!popup) return;
  BuildMenu(popup);
  MENUITEMINFOW item = {};
  item.cbSize = sizeof item;
  item.fMask = MIIM_SUBMENU;
  // Read before the item is overwritten, as the item no longer leads to the old submenu
  // afterwards.
  HMENU previous = GetMenuItemInfoW(menu, kRecentFilesMenuItem, FALSE, &item) ? item.hSubMenu : nullptr;
  item.hSubMenu = popup;
  if (!SetMenuItemInfoW(menu, kRecentFilesMenuItem, FALSE, &item)) {
    // Not attached to the menu, so nothing else would free it.
    DestroyMenu(popup);
    return;
  }
  if (previous) DestroyMenu(previous);
}

void LRecentFileList::Add(const wchar_t* path) {
  wchar_t entries[kEntries][MAX_PATH];
  int found = -1;
  for (int i = 0; i < kEntries; ++i) {
    GetEntry(i, entries[i]);
    if (found < 0 && wcscmp(entries[i], path) == 0) found = i;
  }
  if (found == 0) return;
  // Found at k: 0..k-1 move down over it; new: 0..8 move down, 9 drops.
  const int last = found > 0 ? found : kEntries - 1;
  // With the path found at 3, File3 takes entry 2, File2 entry 1 and File1 entry 0; File4 to File9
  // stay.
  for (int i = last; i > 0; --i) SetEntry(i, entries[i - 1]);
  SetEntry(0, path);
  Refresh();
}

void LRecentFileList::RemoveAt(int index) {
  if (index < 0 || index >= kEntries) return;
  int i = index;
  for (; i + 1 < kEntries; ++i) {
    wchar_t next[MAX_PATH];
    GetEntry(i + 1, next);
    if (!next[0]) break;
    SetEntry(i, next);
  }
  // Removing 1 of four entries copies 2 and 3 up, stops at i = 3 and empties File3.
  SetEntry(i, L"");
}

void LRecentFileList::Open(int index) {
  if (index < 0 || index >= kEntries) return;
  wchar_t path[MAX_PATH];
  GetEntry(index, path);
  if (FileExists(path)) {
    OpenRecentFile(path);
    Add(path);
  } else if (window_) {
    RemoveAt(index);
    Refresh();
  }
}
