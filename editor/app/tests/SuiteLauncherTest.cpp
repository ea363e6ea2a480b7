/*
 * Checks that the launcher's parts free what they own: linked groups and items, a held window, and
 * the handles stored in the launcher's fields. The tests build these by hand, keep copies of the
 * handles, run the release and then ask Windows whether each handle still exists. The helpers
 * therefore make real windows, icons and brushes.
 */
#include "SuiteLauncher.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <new>
#include <vector>

namespace {

HWND HiddenLauncherWindow() {
  return CreateWindowExW(0, L"STATIC", L"launcher part", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// LoadIconW returns a shared system icon, which must not be destroyed; the copy is one the
// launcher can own and destroy.
HICON LauncherIcon() { return CopyIcon(LoadIconW(nullptr, IDI_APPLICATION)); }

// Groups with the given numbers of items, in order.
LLauncherGroup* LauncherGroups(const std::vector<int>& items) {
  LLauncherGroup* head = nullptr;
  // Points at the link to fill next, first head and then the last group's next, so an empty list
  // needs no special case.
  LLauncherGroup** tail = &head;
  for (int count : items) {
    LLauncherGroup* group = new LLauncherGroup{nullptr, L"group", nullptr};
    LLauncherItem** next = &group->items;
    for (int i = 0; i < count; ++i) {
      *next = new LLauncherItem{nullptr, L"item", L"x.exe"};
      next = &(*next)->next;
    }
    *tail = group;
    tail = &group->next;
  }
  return head;
}

TEST(SuiteLauncher, GroupListsAndHeldWindowsAreReleased) {
  for (const std::vector<int>& groups : {std::vector<int>{}, {0}, {2, 0, 3}}) {
    LLauncherGroup* head = LauncherGroups(groups);
    DeleteGroupList(&head);
    EXPECT_EQ(head, nullptr);
  }
  LHeldWindow* none = nullptr;
  DestroyHeldWindow(&none);
  EXPECT_EQ(none, nullptr);
  LHeldWindow* cell = new LHeldWindow{HiddenLauncherWindow()};
  // Copied out first, because the cell is gone after the call.
  const HWND window = cell->window;
  ASSERT_TRUE(IsWindow(window));
  DestroyHeldWindow(&cell);
  EXPECT_EQ(cell, nullptr);
  EXPECT_FALSE(IsWindow(window));
}

// The launcher's tear-down releases every window, icon and GDI object it
// holds, and one that never made its windows destroys none.
TEST(SuiteLauncher, TearDownReleasesWhatWasMadeAndSkipsTheRest) {
  { LSuiteLauncherWindow never; }

  std::vector<HWND> windows;
  std::vector<HGDIOBJ> objects;
  std::vector<HICON> icons;
  auto window = [&] { return windows.emplace_back(HiddenLauncherWindow()); };
  auto object = [&] { return objects.emplace_back(CreateSolidBrush(RGB(1, 2, 3))); };
  auto icon = [&] { return icons.emplace_back(LauncherIcon()); };
  {
    // The inner block ends the launcher's life before the handles are checked.
    LSuiteLauncherWindow launcher;
    launcher.child = window();
    launcher.icon = icon();
    launcher.gdiObject = object();
    launcher.held.cell = new LHeldWindow{window()};
    for (LLauncherTileList* list : {static_cast<LLauncherTileList*>(&launcher.tilePanel), &launcher.secondList.list}) {
      list->groups = LauncherGroups({1, 2});
      list->icon = icon();
      for (HGDIOBJ& o : list->gdiObjects) o = object();
      list->child = window();
      // A shared system cursor, so it is not among the handles expected to be gone.
      list->savedCursor = LoadCursorW(nullptr, IDC_ARROW);
    }
    for (HGDIOBJ& o : launcher.tilePanel.panelObjects) o = object();
  }
  for (HWND w : windows) EXPECT_FALSE(IsWindow(w));
  // GetObjectType returns 0 for a handle that is no longer a GDI object.
  for (HGDIOBJ o : objects) EXPECT_EQ(GetObjectType(o), 0u);
  // A destroyed icon can no longer be read.
  for (HICON i : icons) {
    ICONINFO info;
    EXPECT_FALSE(GetIconInfo(i, &info));
  }
}

}  // namespace
