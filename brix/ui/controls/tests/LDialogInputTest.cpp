// The notification hooks under real mouse input: the controls send what
// they send when a user clicks them.
#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstring>

#include "KControlDialog.h"
#include "KMouseInput.h"
#include "ui/controls/LDialogControls.h"
#include "ui/controls/LDialogHooks.h"
#include "ui/controls/LDialogLists.h"
#include "ui/controls/LWindowOps.h"

namespace {

using ktest::ControlDialog;

// The screen point of a point in a control's client area.
POINT OnScreen(HWND control, int x, int y) {
  POINT p = {x, y};
  ClientToScreen(control, &p);
  return p;
}

void ClickPoint(POINT at, bool right = false) {
  ktest::MouseTo(at.x, at.y);
  ktest::PumpFor(50);
  INPUT input[2] = {};
  input[0].type = input[1].type = INPUT_MOUSE;
  input[0].mi.dwFlags = right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
  input[1].mi.dwFlags = right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
  SendInput(2, input, sizeof(INPUT));
  ktest::PumpFor(150);
}

TEST(DialogInput, ClickedListItemsAndTreeContextMenus) {
  ControlDialog dialog;
  const HWND list = dialog.Add(WC_LISTVIEWW, L"", 130, LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS);
  const HWND tree = dialog.Add(WC_TREEVIEWW, L"", 131);
  SetWindowPos(list, nullptr, 10, 10, 180, 150, SWP_NOZORDER);
  SetWindowPos(tree, nullptr, 210, 10, 180, 150, SWP_NOZORDER);
  LVCOLUMNW column = {};
  column.mask = LVCF_WIDTH;
  column.cx = 160;
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  for (int i = 0; i < 3; ++i) ListViewInsertItem(&dialog, 130, L"item", -1, i);
  TreeViewInsertItem(&dialog, L"first", 131, TVI_ROOT, TVI_LAST, 0);
  const HTREEITEM second = TreeViewInsertItem(&dialog, L"second", 131, TVI_ROOT, TVI_LAST, 0);
  ASSERT_TRUE(DlgOnListItemChanged(&dialog, 130, 940));
  AddMessageHandler(dialog.Hooks(), WM_CONTEXTMENU, &DlgOnTreeContextMenu, 131, 941);
  ktest::ShowOnTop(dialog.Window(), 60, 60);

  // A click on item 1 selects it; one on item 2 moves the selection.
  RECT item = {};
  item.left = LVIR_BOUNDS;
  SendMessageW(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
  dialog.commands.clear();
  ClickPoint(OnScreen(list, 20, (item.top + item.bottom) / 2));
  EXPECT_EQ(dialog.MenuCommands(), (std::vector<WPARAM>{MAKEWPARAM(940, 1)}));
  const int height = item.bottom - item.top;
  dialog.commands.clear();
  ClickPoint(OnScreen(list, 20, (item.top + item.bottom) / 2 + height));
  EXPECT_EQ(dialog.MenuCommands(), (std::vector<WPARAM>{MAKEWPARAM(940, 0), MAKEWPARAM(940, 1)}));
  EXPECT_EQ(ListViewGetFirstSelected(&dialog, 130), 2);

  // A right click on a tree item selects it and sends the command.
  RECT box = {};
  memcpy(&box, &second, sizeof second);  // the item goes in, its rectangle comes out
  ASSERT_TRUE(SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&box)));
  dialog.commands.clear();
  ClickPoint(OnScreen(tree, (box.left + box.right) / 2, (box.top + box.bottom) / 2), true);
  EXPECT_EQ(dialog.MenuCommands(), (std::vector<WPARAM>{941}));
  EXPECT_EQ(TreeViewGetSelection(&dialog, 131), second);
}

TEST(DialogInput, ComboSelectionByKeyCopiesTheText) {
  ControlDialog dialog;
  const HWND combo = dialog.Add(L"ComboBox", L"", 132, CBS_DROPDOWNLIST);
  SetWindowPos(combo, nullptr, 10, 10, 150, 120, SWP_NOZORDER);
  SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"red"));
  SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"green"));
  SendMessageW(combo, CB_SETCURSEL, 0, 0);
  ASSERT_TRUE(DlgOnComboSelChange(&dialog, 132, 950));
  ktest::ShowOnTop(dialog.Window(), 60, 60);
  SetFocus(combo);
  dialog.commands.clear();
  INPUT key[2] = {};
  key[0].type = key[1].type = INPUT_KEYBOARD;
  key[0].ki.wVk = key[1].ki.wVk = VK_DOWN;
  key[1].ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(2, key, sizeof(INPUT));
  ktest::PumpFor(200);
  EXPECT_EQ(dialog.MenuCommands(), (std::vector<WPARAM>{950}));
  wchar_t text[32] = {};
  GetWindowTextW(combo, text, 32);
  EXPECT_STREQ(text, L"green");
}

TEST(DialogInput, KeyStateOfAPressedKey) {
  // The keys reach the system through our own window in the foreground.
  ControlDialog first;
  // (A window of a test running beside this one may take the foreground
  // in between: the press is tried again, a few times at most.)
  INPUT key = {};
  key.type = INPUT_KEYBOARD;
  key.ki.wVk = VK_SHIFT;
  int down = 0;
  for (int attempt = 0; attempt < 3 && !(down & 0x8000); ++attempt) {
    ktest::ShowOnTop(first.Window(), 40, 40);
    key.ki.dwFlags = 0;
    SendInput(1, &key, sizeof key);
    ktest::PumpFor(100);
    down = GetKeyStateAsync(VK_SHIFT);
    key.ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(1, &key, sizeof key);
    ktest::PumpFor(100);
  }
  EXPECT_EQ(down & 0x8001, 0x8001) << std::hex << down;
  EXPECT_EQ(GetKeyStateAsync(VK_SHIFT) & 0x8001, 0);
}

}  // namespace
