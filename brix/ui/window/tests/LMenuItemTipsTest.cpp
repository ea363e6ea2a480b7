// Menu-item tips: WM_MENUSELECT of a window shows the tip registered for the
// item under the mouse in the window's menu tip window, and hides it for
// anything else.
#include <gtest/gtest.h>

#include <commctrl.h>

#include <string>

#include "../../controls/tests/KControlDialog.h"
#include "KMouseInput.h"
#include "../../controls/tests/KTimerSteps.h"
#include "ui/controls/LPopupMenu.h"
#include "ui/window/LWindow.h"

namespace {

// Returns the tip's text, or a marker in angle brackets when nothing is shown, so a failed
// comparison tells a hidden tip from a missing tool.
std::wstring ShownTip(HWND tips) {
  if (!tips || !IsWindowVisible(tips)) return L"<hidden>";
  TTTOOLINFOW tool = {};
  tool.cbSize = sizeof(TTTOOLINFOW);
  if (!SendMessageW(tips, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&tool))) return L"<no tool>";
  wchar_t text[300] = {};
  // The enumeration above has filled in which tool this is, and TTM_GETTEXTW needs that to find
  // the text. The buffer is set only now, and its 300 characters match the count passed below.
  tool.lpszText = text;
  SendMessageW(tips, TTM_GETTEXTW, 300, reinterpret_cast<LPARAM>(&tool));
  return text;
}

TEST(MenuItemTips, MouseSelectionShowsTheItemsTipAndAnythingElseHidesIt) {
  ktest::ControlDialog dialog;
  ShowWindow(dialog.Window(), SW_SHOWNOACTIVATE);
  const HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 3001, L"Open");
  AppendMenuW(menu, MF_STRING, 3002, L"Save");
  AppendMenuW(menu, MF_STRING, 3003, L"Close");

  // Without any tips the message shows nothing and makes no window.
  SendMessageW(dialog.Window(), WM_MENUSELECT, MAKEWPARAM(3001, MF_MOUSESELECT), reinterpret_cast<LPARAM>(menu));
  // The tip window is made only when there is a tip to show, so a window without tips has none.
  EXPECT_EQ(dialog.MenuTipWindow(), nullptr);

  ASSERT_TRUE(dialog.AddMenuItemTip(3001, L"Opens a project"));
  ASSERT_TRUE(dialog.AddMenuItemTip(3002, L"Saves the project"));
  ASSERT_TRUE(dialog.AddMenuItemTip(3003, L""));
  // The rows depend on their order: a tip is shown again before each case that must hide it, as
  // hiding would prove nothing if no tip were visible. For a submenu the id field holds a position
  // and not a command, so the 0 there names no item.
  const struct {
    UINT id;
    UINT flags;
    const wchar_t* shown;
    const char* what;
  } steps[] = {
      {3001, MF_MOUSESELECT, L"Opens a project", "the mouse over an item with a tip"},
      {3002, MF_MOUSESELECT | MF_HILITE, L"Saves the project", "the next item replaces the text"},
      {3003, MF_MOUSESELECT, L"<hidden>", "an empty tip hides"},
      {3001, MF_MOUSESELECT, L"Opens a project", "shown again"},
      {3002, MF_HILITE, L"<hidden>", "selected by key: no tip"},
      {3001, MF_MOUSESELECT, L"Opens a project", "shown again"},
      {0, MF_MOUSESELECT | MF_POPUP, L"<hidden>", "a submenu item: no tip"},
      {3009, MF_MOUSESELECT, L"<hidden>", "an item without a tip"},
      {3001, MF_MOUSESELECT, L"Opens a project", "shown again"},
      {0xFFFF, 0xFFFF, L"<hidden>", "the menu closes"},
  };
  for (const auto& s : steps) {
    // When a menu closes, Windows sends WM_MENUSELECT with all flag bits set and no menu handle,
    // and the last row imitates that.
    const LPARAM handle = s.flags == 0xFFFF ? 0 : reinterpret_cast<LPARAM>(menu);
    SendMessageW(dialog.Window(), WM_MENUSELECT, MAKEWPARAM(s.id, s.flags), handle);
    EXPECT_EQ(ShownTip(dialog.MenuTipWindow()), s.shown) << s.what;
  }
  const HWND tips = dialog.MenuTipWindow();
  ASSERT_NE(tips, nullptr);
  EXPECT_EQ(GetWindow(tips, GW_OWNER), dialog.Window());
  // The menu was never attached to a window, so nothing else destroys it.
  DestroyMenu(menu);
}

TEST(MenuItemTips, TheMouseOverAnItemOfATrackedMenuShowsItsTip) {
  ktest::ControlDialog dialog;
  ktest::ShowOnTop(dialog.Window(), 100, 100);
  ASSERT_TRUE(dialog.AddMenuItemTip(3102, L"Saves the project"));
  LPopupMenu menu;
  menu.AppendItem(3101, L"Open");
  menu.AppendItem(3102, L"Save");
  // Moves the mouse to the middle of an item by its position in the menu, 0 being "Open". The item
  // has a screen position only while the menu is open, so this is called from the timed steps.
  const auto pointAt = [&](int index) {
    RECT item = {};
    GetMenuItemRect(nullptr, menu.Handle(), index, &item);
    ktest::MouseTo((item.left + item.right) / 2, (item.top + item.bottom) / 2);
  };
  // Filled in while the menu is open and checked after it has closed, because closing hides the
  // tip.
  std::wstring overSave, overOpen;
  {
    // Tracking a menu blocks until it closes, so the steps are set up beforehand and run from
    // timers during the tracking. EndMenu comes last and lets the call below return.
    ktest::TimerSteps steps({
        [&] { pointAt(1); },
        [&] { overSave = ShownTip(dialog.MenuTipWindow()); },
        [&] { pointAt(0); },
        [&] { overOpen = ShownTip(dialog.MenuTipWindow()); },
        [] { EndMenu(); },
    });
    dialog.TrackPopupMenuAt(POINT{20, 20}, &menu);
    // Handles messages still waiting after the menu has closed, while the steps and what they
    // refer to are alive.
    ktest::PumpFor(50);
  }
  EXPECT_EQ(overSave, L"Saves the project");
  EXPECT_EQ(overOpen, L"<hidden>") << "an item without a tip";
  EXPECT_EQ(ShownTip(dialog.MenuTipWindow()), L"<hidden>") << "the menu closed";
  // Moves the mouse away from the dialog, so that its position does not disturb a test that
  // follows.
  ktest::MouseTo(5, 5);
}

}  // namespace
