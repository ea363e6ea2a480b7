/*
 * Builds the main window's search index twice, flattens the linked entries into one string each,
 * and checks by exact text that every source is represented, that a blending mode ends the list
 * and that the rebuild left no duplicate.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KTestSupport.h"
#include "mainwindow/ANMainWindow.h"

namespace {

// Joining all four fields lets one string comparison catch a wrong id, name, keyword or location.
std::wstring Entry(const ANSearchItem* item) {
  return std::to_wstring(item->commandId) + L" " + item->name + L" / " + item->keywords + L" @ " + item->location;
}

// The index the caption search box is given: the Home table's captioned
// entries, the View entries, the video effects, the blending modes last.
TEST(MainWindowSearchIndex, HoldsTheHomeTableViewEffectsAndBlendingModes) {
  ktest::PrivateUserHive hive(L"KTestMainWindowSearchIndex");
  ASSERT_TRUE(hive.IsActive());
  ANMainWindow window;
  window.BuildSearchIndex();
  window.BuildSearchIndex();  // built again, not appended twice
  const ANSearchItemList& index = window.SearchIndex();

  std::vector<std::wstring> entries;
  for (const ANSearchItem* item = index.First(); item; item = item->next) entries.push_back(Entry(item));
  auto has = [&](const std::wstring& entry) {
    for (const std::wstring& e : entries)
      if (e == entry) return true;
    return false;
  };
  EXPECT_TRUE(has(L"2052 Open Project / Home Toolbar @ Toolbar - Home"));
  EXPECT_TRUE(has(L"2001 Options / Home Toolbar @ Toolbar - Home"));
  EXPECT_TRUE(has(L"2342 Snap to Grid / View Toolbar @ Toolbar - View"));
  EXPECT_TRUE(has(L"2506 Brightness / Effects @ Effect"));
  // Stops the test here on a short index, since an empty one would make the next line ask for
  // entry -1.
  ASSERT_GE(index.Count(), 12);
  EXPECT_EQ(Entry(index.At(index.Count() - 1)), L"3219 Silhouette Luma / Blending Mode @ Blending Mode");
  int copies = 0;
  // The comparison binds before the addition, so each match adds 1; a second build that appended
  // would give 2.
  for (const std::wstring& e : entries) copies += e == L"2052 Open Project / Home Toolbar @ Toolbar - Home";
  EXPECT_EQ(copies, 1);
}

}  // namespace
