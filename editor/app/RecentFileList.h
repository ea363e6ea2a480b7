// The ten most recently opened projects: kept in the settings section
// "RecentFileList" as "File0" (the newest) to "File9", and shown as a submenu
// of the main menu.
#pragma once

#include <windows.h>

class LWindow;

// Menu command ids of the recent-files submenu.
enum : UINT {
  kRecentFilesMenuItem = 9049,  // the main-menu item that holds the submenu
  kRecentFileFirst = 9050,      // entry i is kRecentFileFirst + i
  kRecentFilesClear = 9060,     // "Clear Recent Files List" / "No Recent Files"
};

class LRecentFileList {
 public:
  static constexpr int kEntries = 10;

  virtual ~LRecentFileList() = default;

  // The main window opens the project.
  virtual void OpenRecentFile(const wchar_t* path) = 0;

  // The window whose menu holds the submenu; null until the main window sets
  // it, and then nothing is refreshed.
  void SetMenuWindow(LWindow* window) { window_ = window; }
  LWindow* MenuWindow() const { return window_; }

  // Entry index (0 to 9) into a 260-unit buffer; empty for a free slot.
  static void GetEntry(int index, wchar_t* path260);

  // Appends an item for every entry whose file exists, then "Clear Recent
  // Files List" after a separator, or the disabled "No Recent Files" alone.
  static void BuildMenu(HMENU popup);
  // Makes a new submenu of the window menu's item kRecentFilesMenuItem and
  // destroys the previous one.
  void Refresh();
  // Moves the path to the top; the oldest entry falls off when the path is
  // new. Nothing changes when it is the top entry already.
  void Add(const wchar_t* path);
  // Closes the gap the entry leaves: the entries after it move up.
  static void RemoveAt(int index);
  // Opens the entry's project and moves it to the top; an entry whose file is
  // gone is removed instead (when the list has a window) and nothing opens.
  void Open(int index);

 private:
  LWindow* window_ = nullptr;
};
