// The export type menu: its items in order, each with the command of its
// type, separators between the groups, and "Export Wizard" last.
#include "export/ANExportMenu.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

TEST(ANExportMenu, ListsTheTypesInTheMenusOrderWithTheirCommands) {
  const struct {
    const wchar_t* text;  // null: a separator
    UINT command;
  } expected[] = {{L"Video File", 8052},
                  {L"Portable Video", 8053},
                  {nullptr, 0},
                  {L"DVD Movie Disc", 8050},
                  {L"DVD Data Disc", 8051},
                  {nullptr, 0},
                  {L"Image Sequence", 8054},
                  {nullptr, 0},
                  {L"YouTube", 8055},
                  {L"Flickr", 8059},
                  {L"Dropbox", 8062},
                  {L"Google Drive", 8063},
                  {L"OneDrive...", 8066},
                  {L"Vimeo...", 8065},
                  {nullptr, 0},
                  {L"Export Wizard", 8071}};
  HMENU menu = CreatePopupMenu();
  ASSERT_NE(menu, nullptr);
  BuildExportMenu(menu);
  // A second build of the pictures changes nothing.
  LoadExportMenuImages();
  const int count = GetMenuItemCount(menu);
  ASSERT_EQ(count, int(sizeof expected / sizeof expected[0]));
  for (int i = 0; i < count; ++i) {
    wchar_t text[64] = {};
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 64;
    ASSERT_TRUE(GetMenuItemInfoW(menu, UINT(i), TRUE, &info));
    if (!expected[i].text) {
      EXPECT_TRUE(info.fType & MFT_SEPARATOR) << i;
      continue;
    }
    EXPECT_EQ(std::wstring(text), expected[i].text) << i;
    EXPECT_EQ(info.wID, expected[i].command) << i;
  }
  DestroyMenu(menu);
}

}  // namespace
