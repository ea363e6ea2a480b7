/*
 * Checks the list of recently opened projects and the submenu that shows it. Each test makes small
 * files in a temporary directory, adds their paths and reads the slots back through static calls
 * that need no list object, so the entries are state shared outside any one list. Order is
 * compared as a string with one character per slot. The fixture, with its hive and directory, is
 * built anew for each test, so one test's entries do not reach the next.
 */
#include "RecentFileList.h"

#include "ui/window/LWindow.h"

#include "KTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Recent : public LRecentFileList {
 public:
  std::vector<std::wstring> opened;
  // Records the path instead of loading a project, so a test can tell an entry that was opened
  // from one that was only moved or dropped.
  void OpenRecentFile(const wchar_t* path) override { opened.push_back(path); }
};

class RecentFileListTest : public ::testing::Test {
 protected:
  ktest::PrivateUserHive hive_{L"KTestRecentFiles"};
  ktest::TempDir dir_;
  // A fatal failure here skips the test body, so no entry is added or removed unless the private
  // hive is active.
  void SetUp() override { ASSERT_TRUE(hive_.IsActive()); }

  // A project file that exists, named by a letter.
  std::wstring Project(wchar_t letter) {
    const std::wstring path = dir_.File(std::wstring(1, letter) + L".apj");
    EXPECT_TRUE(ktest::WriteFileBytes(path, "x"));
    return path;
  }
  static std::vector<std::wstring> Entries() {
    std::vector<std::wstring> out;
    for (int i = 0; i < LRecentFileList::kEntries; ++i) {
      // Not cleared beforehand: the tests rely on GetEntry writing an empty string for a free
      // slot.
      wchar_t path[MAX_PATH];
      LRecentFileList::GetEntry(i, path);
      out.push_back(path);
    }
    return out;
  }
  // The entries as letters ('.' for a free slot), newest first.
  std::wstring Letters() {
    std::wstring out;
    // The extension ".apj" takes the last four characters, so the letter is the fifth from the
    // end: in "g.apj", size 5, it is index 0.
    for (const std::wstring& e : Entries()) out += e.empty() ? L'.' : e[e.size() - 5];
    return out;
  }
};

TEST_F(RecentFileListTest, AddMovesToTheTopAndDropsTheOldest) {
  Recent list;
  for (wchar_t c = L'a'; c <= L'j'; ++c) list.Add(Project(c).c_str());
  EXPECT_EQ(Letters(), L"jihgfedcba");
  list.Add(Project(L'g').c_str());  // entry 3
  EXPECT_EQ(Letters(), L"gjihfedcba");
  list.Add(Project(L'g').c_str());  // already the top
  EXPECT_EQ(Letters(), L"gjihfedcba");
  list.Add(Project(L'k').c_str());  // an eleventh: the oldest goes
  EXPECT_EQ(Letters(), L"kgjihfedcb");
}

TEST_F(RecentFileListTest, RemoveClosesTheGap) {
  Recent list;
  for (wchar_t c = L'a'; c <= L'd'; ++c) list.Add(Project(c).c_str());
  LRecentFileList::RemoveAt(1);
  EXPECT_EQ(Letters(), L"dba.......");
  LRecentFileList::RemoveAt(2);
  EXPECT_EQ(Letters(), L"db........");
  LRecentFileList::RemoveAt(0);
  LRecentFileList::RemoveAt(0);
  EXPECT_EQ(Letters(), L"..........");
}

TEST_F(RecentFileListTest, OpenTakesExistingFilesAndDropsGoneOnes) {
  Recent list;
  const std::wstring a = Project(L'a'), b = Project(L'b'), c = Project(L'c');
  for (const std::wstring& p : {a, b, c}) list.Add(p.c_str());
  // The list reads c, b, a at this point, so index 2 is the oldest entry; opening it also moves it
  // to the top.
  list.Open(2);  // a
  EXPECT_EQ(list.opened, std::vector<std::wstring>{a});
  EXPECT_EQ(Letters(), L"acb.......");

  // A gone file is only dropped while the list has a window.
  ASSERT_TRUE(DeleteFileW(c.c_str()));
  list.Open(1);
  EXPECT_EQ(Letters(), L"acb.......");
  LWindow window;
  list.SetMenuWindow(&window);
  list.Open(1);
  EXPECT_EQ(list.opened.size(), 1u);
  EXPECT_EQ(Letters(), L"ab........");
}

// The submenu of the window's menu lists the entries whose files exist.
TEST_F(RecentFileListTest, MenuShowsExistingEntriesOrNoRecentFiles) {
  HWND hwnd = CreateWindowExW(0, L"STATIC", L"recent", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_TRUE(hwnd);
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  AppendMenuW(file, MF_STRING, 1, L"&Open");
  AppendMenuW(file, MF_POPUP, reinterpret_cast<UINT_PTR>(CreatePopupMenu()), L"Recent &Files");
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
  // With MF_POPUP, AppendMenuW takes the submenu handle where an id would go, so the item gets its
  // id in a separate step, by position.
  MENUITEMINFOW id = {};
  id.cbSize = sizeof id;
  id.fMask = MIIM_ID;
  id.wID = kRecentFilesMenuItem;
  ASSERT_TRUE(SetMenuItemInfoW(file, 1, TRUE, &id));
  ASSERT_TRUE(SetMenu(hwnd, bar));
  LWindow window;
  window.SetWindow(hwnd);
  Recent list;
  list.SetMenuWindow(&window);

  auto items = [&] {
    std::vector<std::pair<UINT, std::wstring>> out;
    // Looked up on each call, so the result stays right even if a refresh puts another submenu in
    // place.
    HMENU sub = GetSubMenu(file, 1);
    for (int i = 0; i < GetMenuItemCount(sub); ++i) {
      wchar_t text[MAX_PATH] = L"";
      GetMenuStringW(sub, i, text, MAX_PATH, MF_BYPOSITION);
      const UINT state = GetMenuState(sub, i, MF_BYPOSITION);
      out.push_back({(state & MF_SEPARATOR) ? 0u : GetMenuItemID(sub, i), text});
      if ((state & MF_GRAYED) && !(state & MF_SEPARATOR)) out.back().second += L" (grayed)";
    }
    return out;
  };

  list.Refresh();
  EXPECT_EQ(items(), (std::vector<std::pair<UINT, std::wstring>>{{9060, L"No Recent Files (grayed)"}}));
  const std::wstring a = Project(L'a'), b = Project(L'b');
  list.Add(a.c_str());
  list.Add(b.c_str());
  ASSERT_TRUE(DeleteFileW(a.c_str()));
  list.Refresh();
  // The deleted a is left out, so b comes first with id 9050. Id 9060 serves both the clear
  // command and the grayed text of an empty list.
  EXPECT_EQ(items(), (std::vector<std::pair<UINT, std::wstring>>{
                         {9050, b}, {0, L""}, {9060, L"Clear Recent Files List"}}));
  DestroyWindow(hwnd);
  DestroyMenu(bar);
}

}  // namespace
