// Popup menus and the window's menu: items as the system keeps them, the
// Wine hand-over of submenus, and a menu tracked on the test display with
// items chosen by the real mouse.
#include "ui/controls/LPopupMenu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "KControlDialog.h"
#include "KMouseInput.h"
#include "KTimerSteps.h"
#include "gen/LSystemInfo.h"
#include "ui/draw/LBitmap.h"
#include "ui/window/LOwnLoopDialog.h"

namespace {

using ktest::ControlDialog;

// Reads by position, which also reaches items without a command of their own, such as submenus.
// The buffer holds 599 characters and a terminator, well over the longest text used here.
std::wstring TextAt(HMENU menu, UINT position) {
  wchar_t text[600] = {};
  GetMenuStringW(menu, position, text, 600, MF_BYPOSITION);
  return text;
}

// Looks the item up by command number, so its position doesn't matter; a missing item leaves the
// zeroed buffer and gives an empty string.
std::wstring MenuTextOf(HMENU menu, UINT command) {
  wchar_t text[600] = {};
  GetMenuStringW(menu, command, text, 600, MF_BYCOMMAND);
  return text;
}

TEST(PopupMenu, ItemsStatesAndSeparators) {
  LPopupMenu menu;
  ASSERT_NE(menu.Handle(), nullptr);
  // Before any hand-over both accessors give the same handle; the Wine test below shows both
  // becoming null.
  EXPECT_EQ(menu.Handle(), menu.OwnedHandle());
  EXPECT_TRUE(menu.AppendItem(10, L"Cut"));
  EXPECT_TRUE(menu.AppendSeparator());
  EXPECT_TRUE(menu.AppendItemEnabled(11, L"Paste", false));
  EXPECT_TRUE(menu.AppendItemEnabled(12, L"Copy", true));
  EXPECT_EQ(GetMenuItemCount(menu.Handle()), 4);
  EXPECT_EQ(GetMenuState(menu.Handle(), 1, MF_BYPOSITION) & MF_SEPARATOR, UINT(MF_SEPARATOR));
  EXPECT_TRUE(GetMenuState(menu.Handle(), 11, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_FALSE(GetMenuState(menu.Handle(), 12, MF_BYCOMMAND) & MF_GRAYED);
  // Enabling has to clear the grey state set when item 11 was appended, so the state is read back
  // from the system and not just taken from the return value.
  EXPECT_TRUE(menu.EnableItem(11, true));
  EXPECT_FALSE(GetMenuState(menu.Handle(), 11, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_TRUE(menu.CheckItem(true, 10));
  EXPECT_TRUE(GetMenuState(menu.Handle(), 10, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_TRUE(menu.CheckItem(false, 10));
  EXPECT_FALSE(GetMenuState(menu.Handle(), 10, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_FALSE(menu.EnableItem(99, true)) << "no such item";
  EXPECT_FALSE(menu.CheckItem(true, 99));

  // A bitmap for both check states (Vista and later only).
  HDC screen = GetDC(nullptr);
  LBitmap bitmap;
  bitmap.Attach(CreateCompatibleBitmap(screen, 13, 13));
  ReleaseDC(nullptr, screen);
  {
    // The pretended system version applies to this block only. The same append is made under 6.0
    // and then 5.1, so the version alone decides whether the bitmap is attached.
    LWindowsVersionOverride vista(6, 0, 6000, false);
    EXPECT_TRUE(menu.AppendItemWithBitmaps(13, L"Pictured", &bitmap));
  }
  MENUITEMINFOW info = {};
  info.cbSize = sizeof info;
  info.fMask = MIIM_CHECKMARKS;
  ASSERT_TRUE(GetMenuItemInfoW(menu.Handle(), 13, FALSE, &info));
  EXPECT_EQ(info.hbmpChecked, bitmap.Handle());
  EXPECT_EQ(info.hbmpUnchecked, bitmap.Handle());
  {
    LWindowsVersionOverride xp(5, 1, 2600, false);
    EXPECT_TRUE(menu.AppendItemWithBitmaps(14, L"Plain", &bitmap));
  }
  // The same structure is reused: the call overwrites the two bitmap handles left from item 13, so
  // null here really comes from item 14.
  ASSERT_TRUE(GetMenuItemInfoW(menu.Handle(), 14, FALSE, &info));
  EXPECT_EQ(info.hbmpChecked, nullptr);
}

TEST(PopupMenu, TextsNotAtAMultipleOfFourAreCopiedAndCutTo259) {
  // One buffer, the text placed at every offset from 0 to 3 bytes.
  alignas(8) unsigned char storage[2 * 400 + 16] = {};
  // Offsets count bytes, while length and kept count characters. The farthest text ends at byte 2
  // + 2 * 300 = 602 of 816, which leaves zeroed bytes behind it as the terminator.
  const struct {
    size_t offset;
    size_t length;
    size_t kept;
    const char* what;
  } cases[] = {
      {0, 300, 300, "aligned: passed whole"},
      {2, 300, 259, "two bytes off: copied, cut"},
      {1, 300, 259, "odd: copied byte by byte, cut"},
      {3, 12, 12, "odd and short: whole"},
      {2, 259, 259, "exactly 259"},
  };
  for (const auto& c : cases) {
    // Lengths differ between cases, so the old text must be wiped; otherwise the 12-character case
    // would run on into the 300 characters before it.
    memset(storage, 0, sizeof storage);
    unsigned char* at = storage + c.offset;
    for (size_t i = 0; i < c.length; ++i) {
      const wchar_t unit = static_cast<wchar_t>(L'a' + i % 26);
      // The text is stored byte by byte, low byte first as Windows keeps it, because at an odd
      // offset a whole wchar_t could not be stored aligned. The letter b becomes 0x62, 0x00.
      at[2 * i] = static_cast<unsigned char>(unit & 0xFF);
      at[2 * i + 1] = static_cast<unsigned char>(unit >> 8);
    }
    const auto* text = reinterpret_cast<const wchar_t*>(at);
    LPopupMenu menu;
    ASSERT_TRUE(menu.AppendItem(1, text)) << c.what;
    const std::wstring kept = MenuTextOf(menu.Handle(), 1);
    EXPECT_EQ(kept.size(), c.kept) << c.what;
    std::wstring expected;
    // Rebuilds the leading part that must survive. With 259 kept, the last index is 258, and 258 %
    // 26 = 24 gives the letter y, so a cut one place off shows up in the comparison.
    for (size_t i = 0; i < c.kept; ++i) expected += static_cast<wchar_t>(L'a' + i % 26);
    EXPECT_EQ(kept, expected) << c.what;
  }
}

TEST(PopupMenu, UnderWineTheParentTakesTheSubmenusOver) {
  const struct {
    bool wine;
    const char* what;
  } cases[] = {{true, "Wine: handed over"}, {false, "Windows: the submenu keeps its menu"}};
  for (const auto& c : cases) {
    // Both cases claim the same version, 10.0.19045, and differ only in the Wine flag, so any
    // difference in behaviour comes from that flag.
    LWindowsVersionOverride system(10, 0, 19045, c.wine);
    HMENU subHandle = nullptr;
    {
      // Declared outside the parent's block so that the parent is destroyed first and the submenu
      // object outlives the menu handle it once held.
      LPopupMenu sub;
      {
        LPopupMenu parent;
        ASSERT_TRUE(sub.AppendItem(20, L"Inner"));
        // The handle is copied before the append, since under Wine the submenu object no longer
        // knows it afterwards.
        subHandle = sub.Handle();
        ASSERT_TRUE(parent.AppendSubmenu(&sub, L"More"));
        EXPECT_EQ(GetSubMenu(parent.Handle(), 0), subHandle) << c.what;
        EXPECT_EQ(TextAt(parent.Handle(), 0), L"More") << c.what;
        if (c.wine) {
          EXPECT_EQ(sub.Handle(), nullptr) << c.what;
          EXPECT_EQ(sub.OwnedHandle(), nullptr) << c.what;
          EXPECT_EQ(parent.HandedOverCount(), 1) << c.what;
          EXPECT_FALSE(sub.AppendItem(21, L"Lost")) << "items after the hand-over go nowhere";
          // The refused item must not have reached the old handle either, so the count stays at
          // the one item added before the hand-over.
          EXPECT_EQ(GetMenuItemCount(subHandle), 1) << c.what;
        } else {
          EXPECT_EQ(sub.Handle(), subHandle) << c.what;
          EXPECT_EQ(parent.HandedOverCount(), 0) << c.what;
        }
      }
      EXPECT_FALSE(IsMenu(subHandle)) << "destroying the parent frees the submenus: " << c.what;
    }
    // (The submenu object's own end must not touch the freed handle.)
  }

  // A handed-over submenu whose item was removed is still freed by the parent.
  LWindowsVersionOverride wine(10, 0, 19045, true);
  HMENU detached = nullptr;
  {
    // Locals end in reverse order, so the submenu object goes first here. It no longer owns the
    // handle, which leaves the freeing to the parent.
    LPopupMenu parent;
    LPopupMenu sub;
    detached = sub.Handle();
    ASSERT_TRUE(parent.AppendSubmenu(&sub, L"Gone"));
    // RemoveMenu detaches the submenu without destroying it. From then on the system's recursive
    // DestroyMenu no longer reaches it, and only the parent's own record of handed-over menus can
    // free it.
    RemoveMenu(parent.Handle(), 0, MF_BYPOSITION);
    EXPECT_TRUE(IsMenu(detached));
  }
  EXPECT_FALSE(IsMenu(detached));
}

// ---- Tracking with real input ----

using Steps = ktest::TimerSteps;

TEST(PopupMenu, TrackedAtAPointAnItemChosenByTheMouseArrivesAsACommand) {
  ControlDialog dialog;
  ktest::ShowOnTop(dialog.Window(), 100, 100);
  LPopupMenu menu;
  menu.AppendItem(3001, L"First");
  menu.AppendItemEnabled(3002, L"Greyed", false);
  menu.AppendItem(3003, L"Third");
  const HMENU handle = menu.Handle();
  const HWND owner = dialog.Window();
  // The tracking call takes client coordinates while window rectangles are in screen coordinates,
  // so the expected corner is converted once here.
  POINT expected = {40, 30};
  ClientToScreen(owner, &expected);

  RECT shown = {};
  // The rectangle is asked for at the moment of the click, because an item has a place on the
  // screen only while the popup is open.
  auto itemCentre = [&](int index) {
    RECT item = {};
    GetMenuItemRect(nullptr, handle, index, &item);  // a popup: its own window
    return POINT{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
  };
  bool stillOpenAfterGrey = false;
  dialog.commands.clear();
  {
    // The steps are set up before the tracking call, which doesn't return while the menu is open.
    // The empty ones leave time for the second click to close the menu; the last closes it by
    // force, so a failed choice cannot hang the test.
    Steps steps({
        [&] {
          // The system gives popup menu windows the class #32768, which is how the open menu is
          // found without a handle to its window.
          if (const HWND popup = FindWindowW(L"#32768", nullptr)) GetWindowRect(popup, &shown);
          ktest::ClickAt(itemCentre(1));  // the greyed item: nothing
        },
        [&] {
          stillOpenAfterGrey = FindWindowW(L"#32768", nullptr) != nullptr &&
                               IsWindowVisible(FindWindowW(L"#32768", nullptr));
          ktest::ClickAt(itemCentre(2));
        },
        [] {}, [] {}, [] {}, [] { EndMenu(); },  // never left open
    });
    EXPECT_TRUE(dialog.TrackPopupMenuAt(POINT{40, 30}, &menu));
    // Pumping lets a command still waiting in the queue reach the dialog before the recorded
    // commands are compared.
    ktest::PumpFor(100);
  }
  EXPECT_EQ(shown.left, expected.x) << "the menu's left edge at the point";
  EXPECT_EQ(shown.top, expected.y);
  EXPECT_TRUE(stillOpenAfterGrey) << "a greyed item cannot be chosen";
  // Exactly one command is expected: a 3002 in the list would mean the greyed item had answered
  // its click.
  EXPECT_EQ(dialog.MenuCommands(), (std::vector<WPARAM>{3003}));

  // Right-aligned: the right edge at the point; Escape chooses nothing.
  shown = RECT{};
  POINT right = {300, 30};
  ClientToScreen(owner, &right);
  dialog.commands.clear();
  {
    Steps steps({
        [&] {
          if (const HWND popup = FindWindowW(L"#32768", nullptr)) GetWindowRect(popup, &shown);
          // Two entries form one key stroke, the press and then the release, sent in one call so
          // that no other input comes between them.
          INPUT key[2] = {};
          key[0].type = key[1].type = INPUT_KEYBOARD;
          key[0].ki.wVk = key[1].ki.wVk = VK_ESCAPE;
          key[1].ki.dwFlags = KEYEVENTF_KEYUP;
          SendInput(2, key, sizeof(INPUT));
        },
        [] {},
        [] {},
        [] { EndMenu(); },
    });
    dialog.TrackPopupMenuRightAligned(POINT{300, 30}, &menu);
    ktest::PumpFor(100);
  }
  // The same height but x = 300 is used, and now the right side of the popup has to meet that
  // point, whatever width the items give it.
  EXPECT_EQ(shown.right, right.x);
  EXPECT_TRUE(dialog.MenuCommands().empty());
}

TEST(PopupMenu, AtTheCursorAKeyChoosesTheFirstItem) {
  ControlDialog dialog;
  ktest::ShowOnTop(dialog.Window(), 100, 100);
  LPopupMenu menu;
  menu.AppendItem(3101, L"Alpha");
  menu.AppendItem(3102, L"Beta");
  // The cursor must be in place before tracking starts, as it decides where the popup opens; the
  // checks further down expect its corner at 200, 200.
  ktest::MouseTo(200, 200);
  ktest::PumpFor(50);
  RECT shown = {};
  dialog.commands.clear();
  {
    Steps steps({
        [&] {
          if (const HWND popup = FindWindowW(L"#32768", nullptr)) GetWindowRect(popup, &shown);
          INPUT key[4] = {};
          for (auto& k : key) k.type = INPUT_KEYBOARD;
          // Each key takes two neighbouring entries, and the odd ones are the releases. Down moves
          // the highlight to the first item and Return chooses it, which is why 3101 is expected.
          key[0].ki.wVk = key[1].ki.wVk = VK_DOWN;
          key[2].ki.wVk = key[3].ki.wVk = VK_RETURN;
          key[1].ki.dwFlags = key[3].ki.dwFlags = KEYEVENTF_KEYUP;
          SendInput(4, key, sizeof(INPUT));
        },
        [] {},
        [] {},
        [] { EndMenu(); },
    });
    EXPECT_TRUE(dialog.TrackPopupMenuAtCursor(&menu));
    ktest::PumpFor(100);
  }
  EXPECT_EQ(shown.left, 200);
  EXPECT_EQ(shown.top, 200);
  EXPECT_EQ(dialog.MenuCommands(), (std::vector<WPARAM>{3101}));
  LWindow none;
  // A window object without a system window has nothing to own the popup, so tracking must refuse
  // and not start a loop.
  EXPECT_FALSE(none.TrackPopupMenuAtCursor(&menu)) << "no window";
}

// ---- The window's own menu ----

// A window whose GetMenuOf answers another menu than its menu bar, as the
// main window's may.
class TwoMenuDialog : public ControlDialog {
 public:
  // While this is null the base class answers, so one test can cover both situations by setting it
  // halfway.
  HMENU other = nullptr;
  // The leading colons pick the system function; without them the name would find this member,
  // which takes no argument.
  HMENU GetMenu() override { return ::GetMenu(Window()); }
  HMENU GetMenuOf(HWND window) override { return other ? other : ControlDialog::GetMenuOf(window); }
};

TEST(WindowMenu, RadioMarksInsertedItemsRangesAndKeyTexts) {
  TwoMenuDialog dialog;
  // Once SetMenu has attached the bar it belongs to the window and is destroyed with it. The popup
  // made later belongs to no window, so the test destroys that one itself.
  const HMENU bar = CreateMenu();
  AppendMenuW(bar, MF_STRING, 2100, L"Small");
  AppendMenuW(bar, MF_STRING, 2101, L"Medium");
  AppendMenuW(bar, MF_STRING, 2102, L"Large");
  AppendMenuW(bar, MF_STRING, 2103, L"Other");
  SetMenu(dialog.Window(), bar);
  const auto state = [&](HMENU menu, UINT id) { return GetMenuState(menu, id, MF_BYCOMMAND); };

  EXPECT_TRUE(dialog.CheckMenuRadio2100(2101));
  EXPECT_TRUE(state(bar, 2101) & MF_CHECKED);
  EXPECT_FALSE(state(bar, 2100) & MF_CHECKED);
  EXPECT_TRUE(dialog.CheckMenuRadio2100(2102));
  EXPECT_FALSE(state(bar, 2101) & MF_CHECKED) << "one mark among 2100 to 2102";
  EXPECT_TRUE(state(bar, 2102) & MF_CHECKED);

  // Inserting at 0 moves the others down, and the separator at 1 moves them again, so Small goes
  // from position 0 to 2.
  EXPECT_TRUE(dialog.InsertMenuItemAt(L"Tiny", 0, 2099));
  EXPECT_TRUE(dialog.InsertMenuSeparatorAt(1));
  EXPECT_EQ(TextAt(bar, 0), L"Tiny");
  EXPECT_EQ(GetMenuItemID(bar, 0), 2099u);
  EXPECT_TRUE(state(bar, 1) & MF_SEPARATOR);
  EXPECT_EQ(TextAt(bar, 2), L"Small");

  // Both ends of the range count: 2100, 2101 and 2102 turn grey, and 2103 must keep its state.
  EXPECT_TRUE(dialog.EnableMenuItemRange(2100, 2102, false));
  for (UINT id : {2100u, 2101u, 2102u}) EXPECT_TRUE(state(bar, id) & MF_GRAYED) << id;
  EXPECT_FALSE(state(bar, 2103) & MF_GRAYED) << "past the last";
  EXPECT_TRUE(dialog.EnableMenuItem(2101, true));
  EXPECT_FALSE(state(bar, 2101) & MF_GRAYED);
  EXPECT_FALSE(dialog.EnableMenuItemRange(2102, 2105, true)) << "2104 and 2105 are not there";

  // The key is a character combined with a modifier flag. It is turned into words and joined to
  // the text by a tab, which menus use to set the shortcut in a column of its own.
  EXPECT_TRUE(dialog.SetMenuItemTextWithKey(2103, L"Save", 'S' | L_KEY_CTRL));
  EXPECT_EQ(MenuTextOf(bar, 2103), L"Save\tCtrl+S");

  // The operations act on GetMenuOf's menu; the key text on GetMenu's.
  dialog.other = CreatePopupMenu();
  // The popup repeats numbers from the bar, so a call that picks the wrong menu would still
  // succeed; only the states and texts of both menus tell which one it changed.
  AppendMenuW(dialog.other, MF_STRING, 2100, L"a");
  AppendMenuW(dialog.other, MF_STRING, 2101, L"b");
  AppendMenuW(dialog.other, MF_STRING, 2103, L"c");
  EXPECT_TRUE(dialog.CheckMenuRadio2100(2100));
  EXPECT_TRUE(state(dialog.other, 2100) & MF_CHECKED);
  EXPECT_FALSE(state(bar, 2100) & MF_CHECKED);
  EXPECT_TRUE(dialog.SetMenuItemTextWithKey(2103, L"Open", 'O' | L_KEY_CTRL));
  EXPECT_EQ(MenuTextOf(bar, 2103), L"Open\tCtrl+O");
  EXPECT_EQ(MenuTextOf(dialog.other, 2103), L"c");
  DestroyMenu(dialog.other);
  // Reset at once, so that GetMenuOf doesn't hand out the destroyed handle for the rest of the
  // dialog's life.
  dialog.other = nullptr;

  ControlDialog plain;
  EXPECT_FALSE(plain.CheckMenuRadio2100(2100)) << "no menu";
  EXPECT_FALSE(plain.InsertMenuItemAt(L"x", 0, 1));
  EXPECT_FALSE(plain.SetMenuItemTextWithKey(1, L"x", 'X'));
}

}  // namespace
