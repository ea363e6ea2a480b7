// What the suite launcher and the other product windows release: a window
// held in a heap cell, and the launcher's grouped entries.
#pragma once

#include <windows.h>

// An entry of a launcher group (a plain heap block).
struct LLauncherItem {
  LLauncherItem* next;
  wchar_t name[64];
  wchar_t command[260];
};

// A group of launcher entries (a plain heap block).
struct LLauncherGroup {
  LLauncherGroup* next;
  wchar_t title[64];
  LLauncherItem* items;
};

// A window handle kept in a heap cell of its own; the owner keeps a pointer
// to the cell (null when there is none).
struct LHeldWindow {
  HWND window;
};

// When *cell is set: DestroyWindow on its handle (when set), then the cell is
// freed and *cell becomes null. A null cell does nothing.
void DestroyHeldWindow(LHeldWindow** cell);
// Unlinks the groups front to back, deleting each group's items front to
// back and then the group; *head ends null.
void DeleteGroupList(LLauncherGroup** head);
