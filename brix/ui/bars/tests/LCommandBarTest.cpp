/*
 * Tests a command bar at two levels. The CommandBarModel tests need no window: they build tabs and
 * buttons from static tables, then check shortcuts, the Alt key state machine, the beta period,
 * the overflow menu, the operations by command id and the search list. The CommandBarWindow tests
 * put a bar into a shown dialog, drive it with pointer input and compare the WM_COMMAND ids that a
 * handler on the dialog collects. Both levels share the kMenus table. Window tests have to
 * dispatch messages between input and check, because the bar reacts only as its messages are
 * handled.
 */
#include "ui/bars/LCommandBar.h"

#include "ui/controls/LPopupMenu.h"
#include "ui/controls/LTooltips.h"
#include "ui/window/LOwnLoopDialog.h"
#include "ui/window/LWindow.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "KMouseInput.h"
#include "../../draw/tests/KCustomWindowFixture.h"
#include "CommandBarTestTables.h"

namespace {

// Command 2113 is in the Home table as well, under another caption. The tests rely on this
// duplicate to tell operations that reach the command in every tab from those limited to one tab.
const LCommandBarButtonDef kEditButtons[] = {
    {2113, 0, L"Open again", nullptr, 0, 0},
    {2200, 0, L"Undo", nullptr, 0, 0},
};
// BuildMenuModel gets no count, so the record without text has to stay last. The tab in front of
// these is added by the bar, which makes kMenus[0] tab 1 and kMenus[1] tab 2 in all the tests.
const LCommandBarMenuDef kMenus[] = {
    {3001, L"Home", kTestHomeButtons, sizeof kTestHomeButtons / sizeof kTestHomeButtons[0]},
    {3002, L"Edit", kEditButtons, 2},
    {0, nullptr, nullptr, 0},
};

TEST(CommandBarModel, TablesBecomeTabsWithTheirButtonsAndTheThreeAppendedOnes) {
  LCommandBar bar;
  // Two menus plus the Menu tab that the bar puts in front give 3.
  EXPECT_EQ(bar.BuildMenuModel(kMenus), 3);
  ASSERT_EQ(bar.TabCount(), 3);
  // n + 2 records: the last one, without text, ends the list.
  EXPECT_EQ(bar.Tabs()[3].text, nullptr);

  // The Menu tab carries id 0 and no buttons, so the three appended buttons belong only to tabs
  // that come from the table.
  const LCommandBarTab& menu = bar.Tabs()[0];
  EXPECT_EQ(menu.id, 0u);
  EXPECT_STREQ(menu.text, L"Menu");
  EXPECT_EQ(menu.buttonCount, 0);
  wchar_t altName[260];
  // The key's name is fetched through the same helper as in the other shortcut checks, so the
  // expected tip does not hard-code how the Alt key is called.
  GetShortcutKeyName(VK_MENU, altName);
  EXPECT_EQ(std::wstring(menu.tip), L"Show full menu (" + std::wstring(altName) + L")");

  const LCommandBarTab& home = bar.Tabs()[1];
  EXPECT_EQ(home.id, 3001u);
  EXPECT_STREQ(home.text, L"Home");
  EXPECT_NE(home.text, kMenus[0].text) << "the tab owns a copy of its label";
  // Nine records come from the table; the suite button, a right-group marker and the overflow
  // button follow. Indexes 9, 10 and 11 are therefore the appended ones, and the overflow button
  // is always last in its tab.
  ASSERT_EQ(home.buttonCount, 9 + 3);
  struct Row {
    uint32_t command;
    uint32_t kind;
    const wchar_t* caption;
    const char* what;
  };
  // Rows are in button order and name the expected kind for each style. For command 2 the command
  // decides the kind and the style is ignored.
  const Row rows[] = {
      {2113, L_CB_PUSH, L"Open", "style 0 is a push button"},
      {2120, L_CB_PUSH, L"Save", "second push button"},
      {0, L_CB_SEPARATOR, L"", "style 1 is a separator"},
      {2130, L_CB_CHECK, L"Grid", "style 2 a check button"},
      {2140, L_CB_SPLIT, L"Export", "style 8 a split button"},
      {2150, L_CB_DROPDOWN, L"Recent", "style 0x80 a drop-down button"},
      {2160, L_CB_CHECK | L_CB_SPLIT | L_CB_DROPDOWN, L"Both", "the style bits add up"},
      {2, L_CB_RIGHT_MARKER, L"Marker", "command 2 is the right-group marker whatever its style"},
      {2170, L_CB_PUSH, L"Help", "after the marker"},
      {98, L_CB_PUSH, L"Qorvel Suite", "the suite button is appended"},
      {2, L_CB_RIGHT_MARKER, L"", "then a marker"},
      {0, L_CB_PUSH, L"", "then the overflow button"},
  };
  for (int i = 0; i < 12; ++i) {
    const LCommandBarButton& button = home.buttons[i];
    EXPECT_EQ(button.command, rows[i].command) << rows[i].what;
    // The whole value is compared rather than single bits, so an extra kind bit on a button would
    // fail the row.
    EXPECT_EQ(button.kind, rows[i].kind) << rows[i].what;
    EXPECT_STREQ(button.caption, rows[i].caption) << rows[i].what;
    EXPECT_NE(button.framePen, nullptr) << rows[i].what;
    EXPECT_FALSE(button.dimmed || button.checked || button.laidOut) << rows[i].what;
  }
  EXPECT_EQ(home.buttons[9].imageId, -633);
  EXPECT_STREQ(home.buttons[9].tip, L"Browse the other products that Qorvel produces");
  // The overflow button starts hidden because no layout has run yet that could find buttons
  // without room.
  EXPECT_TRUE(home.buttons[11].hidden && home.buttons[11].overflow);
  EXPECT_STREQ(home.buttons[11].tip, L"Show the hidden options");
  EXPECT_FALSE(home.buttons[8].hidden || home.buttons[8].overflow);

  // Building again with fewer menus starts every record afresh.
  const LCommandBarMenuDef one[] = {{7, L"Only", kEditButtons, 2}, {0, nullptr, nullptr, 0}};
  // One menu plus the Menu tab gives 2. Tab 2 held Edit with its buttons after the first build, so
  // the checks on its text and count show that leftovers of a longer model are wiped.
  EXPECT_EQ(bar.BuildMenuModel(one), 2);
  EXPECT_EQ(bar.TabCount(), 2);
  EXPECT_STREQ(bar.Tabs()[1].text, L"Only");
  // Two buttons from the table and the three appended ones.
  EXPECT_EQ(bar.Tabs()[1].buttonCount, 5);
  EXPECT_EQ(bar.Tabs()[2].text, nullptr);
  EXPECT_EQ(bar.Tabs()[2].buttonCount, 0);

  // No menus: the Menu tab alone.
  EXPECT_EQ(bar.BuildMenuModel(nullptr), 1);
  EXPECT_EQ(bar.TabCount(), 1);
}

// Shortcuts are assigned after the model is built, since they are stored in the buttons. Each
// entry is looked up by command in every tab, so the duplicate 2113 gets its key in both Home and
// Edit.
TEST(CommandBarModel, EveryTabsFirstButtonGetsTheKeyAndTheEarlierEntryWins) {
  LCommandBar bar;
  bar.BuildMenuModel(kMenus);
  const LCommandBarKeyDef keys[] = {
      {'O' | 0x20000, 2113},
      {VK_F5, 2200},
      {'K' | 0x20000 | 0x40000, 2113},  // the same command again: the first entry wins
      {VK_F9, 4444},                    // no button carries it
  };
  // The third entry names 2113 again and must not replace the first key; the fourth names a
  // command without a button and must simply be passed over.
  bar.AssignShortcuts(keys, 4);
  wchar_t ctrlO[260], f5[260];
  GetShortcutKeyName('O' | 0x20000, ctrlO);
  GetShortcutKeyName(VK_F5, f5);
  for (int tab : {1, 2}) {
    const LCommandBarButton* open = bar.FindButton(tab, 2113);
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->shortcut, static_cast<uint32_t>('O' | 0x20000)) << tab;
    EXPECT_STREQ(open->shortcutName, ctrlO) << tab;
  }
  EXPECT_EQ(bar.FindButton(2, 2200)->shortcut, static_cast<uint32_t>(VK_F5));
  EXPECT_STREQ(bar.FindButton(2, 2200)->shortcutName, f5);
  // Save has no entry in the key table, so it keeps shortcut 0 and an empty name.
  EXPECT_EQ(bar.FindButton(1, 2120)->shortcut, 0u);
  EXPECT_STREQ(bar.FindButton(1, 2120)->shortcutName, L"");
}

// Runs the key decision as a pure function, without a window or real keys. The armed flag is the
// only state between calls: an Alt release opens the menu when it is set, and otherwise only sets
// it again.
TEST(CommandBarModel, AltPressedAndReleasedAloneOpensTheFullMenu) {
  using A = LCommandBarKeyAction;
  struct Step {
    UINT message;
    WPARAM key;
    bool captured, shareShown;
    A action;
    bool armedAfter;
    const char* what;
  };
  struct Scenario {
    const char* name;
    bool armedBefore;
    std::vector<Step> steps;
  };
  const Scenario scenarios[] = {
      {"Alt alone",
       true,
       {{WM_SYSKEYDOWN, VK_MENU, false, true, A::Pass, true, "the press passes"},
        {WM_SYSKEYUP, VK_MENU, false, true, A::ShowFullMenu, true, "the release opens the menu"}}},
      {"Alt while the menu is open",
       false,  // the menu loop ended with Alt down and cleared the flag
       {{WM_SYSKEYUP, VK_MENU, false, true, A::Consume, true, "the release only re-arms"}}},
      {"another key in between re-arms",
       false,
       {{WM_KEYDOWN, 'A', false, true, A::Pass, true, "any key re-arms and passes"},
        {WM_SYSKEYUP, VK_MENU, false, true, A::ShowFullMenu, true, "so Alt opens the menu"}}},
      {"capture",
       true,
       {{WM_SYSKEYUP, VK_MENU, true, true, A::Consume, true, "with the capture every key is eaten"},
        {WM_KEYDOWN, 'B', true, false, A::Consume, true, "even plain keys"}}},
      {"application key",
       true,
       {{WM_KEYDOWN, VK_APPS, false, true, A::Pass, true, "its press passes"},
        {WM_KEYUP, VK_APPS, false, true, A::ShowShareMenu, true, "its release opens the share menu"},
        {WM_KEYUP, VK_APPS, false, false, A::Pass, true, "not while the icons are hidden"}}},
      {"other messages",
       false,
       {{WM_CHAR, 'a', false, true, A::Pass, false, "characters do not re-arm"},
        {WM_MOUSEMOVE, 0, true, true, A::Pass, false, "nor other messages, captured or not"}}},
  };
  // The flag is passed by address and carried from step to step, so the order of the steps in a
  // scenario matters. In "another key in between", for example, the 'A' press turns false into
  // true, and only then does the Alt release give ShowFullMenu.
  for (const Scenario& scenario : scenarios) {
    bool armed = scenario.armedBefore;
    for (const Step& step : scenario.steps) {
      EXPECT_EQ(CommandBarKeyStep(step.message, step.key, step.captured, step.shareShown, &armed), step.action)
          << scenario.name << ": " << step.what;
      EXPECT_EQ(armed, step.armedAfter) << scenario.name << ": " << step.what;
    }
  }
}

// The cases sit on both sides of each limit. For 1.x the limit is 17 days after the build: exactly
// 17 * 86400 seconds still counts as beta, one second more does not. Version 0.x has no limit,
// shown with 1000 days.
TEST(CommandBarModel, BetaLastsTheGraceOfTheMajorVersion) {
  const time_t built = 1700000000;
  const time_t day = 86400;
  struct Case {
    int major, minor;
    time_t now;
    bool beta;
    const char* what;
  };
  const Case cases[] = {
      {0, 9, built + 1000 * day, true, "below 1.0 always"},
      {1, 0, built + 17 * day, true, "1.x: 3 + 14 days, the last second included"},
      {1, 5, built + 17 * day + 1, false, "1.x: one second later"},
      {2, 0, built + 10 * day, true, "2.x: 3 + 7 days"},
      {2, 0, built + 10 * day + 1, false, "2.x: after"},
      {3, 0, built + 6 * day, true, "3.x: 3 + 3 days"},
      {7, 2, built + 6 * day + 1, false, "higher versions: after 6 days"},
  };
  for (const Case& c : cases) EXPECT_EQ(IsBetaRelease(c.major, c.minor, built, c.now), c.beta) << c.what;
}

// Reads a menu by position and returns the item texts, with "-" for a separator. Ids and states
// are appended to the caller's vectors, so these should start empty if their indexes are to match
// the texts. An invalid menu gives a count of -1, the loop does not run and the result is empty.
std::vector<std::wstring> MenuTexts(HMENU menu, std::vector<UINT>* ids, std::vector<UINT>* states) {
  std::vector<std::wstring> texts;
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[260] = {};
    // Set up anew for each item, because GetMenuItemInfoW writes the text length back into cch.
    // Reusing the structure would shrink the buffer size for the next item.
    MENUITEMINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_ID | MIIM_STATE | MIIM_FTYPE | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 260;
    GetMenuItemInfoW(menu, i, TRUE, &info);
    texts.push_back((info.fType & MFT_SEPARATOR) ? L"-" : text);
    ids->push_back(info.wID);
    states->push_back(info.fState);
  }
  return texts;
}

// Sets the layout flags by hand in place of a real layout, then checks which buttons
// FillHiddenButtonsMenu picks: those neither laid out nor hidden, with separators kept only
// between items.
TEST(CommandBarModel, TheOverflowMenuListsTheButtonsThatDidNotFit) {
  LCommandBar bar;
  bar.BuildMenuModel(kMenus);
  const LCommandBarKeyDef keys[] = {{'E' | 0x20000, 2140}};
  bar.AssignShortcuts(keys, 1);
  LCommandBarTab& home = bar.Tabs()[1];
  // Open fits; the rest of the left group does not; Help, the suite button
  // and the overflow button are in the right group, laid out.
  home.buttons[0].laidOut = true;
  for (int i : {8, 9, 11}) home.buttons[i].laidOut = true;
  home.buttons[1].dimmed = true;
  home.buttons[3].checked = true;
  home.buttons[4].altCommand = 2141;
  // Given an alternative command on purpose: the check on ids[4] shows that a drop-down button
  // does not use it, unlike the plain split button at index 4.
  home.buttons[6].altCommand = 2161;
  home.buttons[5].hidden = true;

  LPopupMenu menu;
  // The result counts commands, not separators: Save, Grid, Export and Both make 4, while the menu
  // itself has 5 entries.
  EXPECT_EQ(bar.FillHiddenButtonsMenu(&menu), 4);
  std::vector<UINT> ids, states;
  const std::vector<std::wstring> texts = MenuTexts(menu.Handle(), &ids, &states);
  wchar_t ctrlE[260];
  GetShortcutKeyName('E' | 0x20000, ctrlE);
  // Split buttons get dots after the caption. The tab character is the Win32 menu convention that
  // sets the shortcut text apart in its own right-hand column.
  const std::vector<std::wstring> expected = {
      L"Save", L"-", L"Grid", L"Export...\t" + std::wstring(ctrlE), L"Both...",
  };
  EXPECT_EQ(texts, expected) << "no leading or trailing separator; a hidden button is left out";
  ASSERT_EQ(ids.size(), 5u);
  EXPECT_EQ(ids[0], 2120u);
  EXPECT_TRUE(states[0] & MFS_GRAYED) << "a dimmed button's item is greyed";
  EXPECT_TRUE(states[2] & MFS_CHECKED);
  EXPECT_EQ(ids[3], 2141u) << "a split button offers its alternative command";
  EXPECT_EQ(ids[4], 2160u) << "a split drop-down button keeps its own command (with the dots of a split button)";
}

// The static operations take the address of a pointer to the bar, so callers may use them before
// Create and after Destroy. With an empty holder they do nothing, and the queries answer false or
// null.
TEST(CommandBarModel, OperationsFollowTheCommandInEveryTabAndNeedAHolder) {
  LCommandBar* none = nullptr;
  // Nothing happens and nothing breaks on an empty holder.
  LCommandBar::HideCommand(&none, 2113);
  LCommandBar::EnableCommand(&none, 2113, false);
  EXPECT_FALSE(LCommandBar::IsCommandChecked(&none, 2130));
  EXPECT_EQ(LCommandBar::GetMenu(&none), nullptr);
  EXPECT_FALSE(LCommandBar::OfferKeyMessage(&none, nullptr));
  LCommandBar::Destroy(&none);

  LCommandBar* bar = nullptr;
  ASSERT_TRUE(LCommandBar::Create(&bar));
  bar->BuildMenuModel(kMenus);
  // One call has to change both tabs, as 2113 appears in Home and in Edit.
  LCommandBar::EnableCommand(&bar, 2113, false);
  EXPECT_TRUE(bar->FindButton(1, 2113)->dimmed && bar->FindButton(2, 2113)->dimmed);
  LCommandBar::EnableCommand(&bar, 2113, true);
  EXPECT_FALSE(bar->FindButton(1, 2113)->dimmed || bar->FindButton(2, 2113)->dimmed);

  LCommandBar::SetCommandChecked(&bar, 2130, true);
  EXPECT_TRUE(LCommandBar::IsCommandChecked(&bar, 2130));
  LCommandBar::SetCommandChecked(&bar, 2113, true);
  EXPECT_FALSE(LCommandBar::IsCommandChecked(&bar, 2113)) << "only check buttons take the checked state";

  // A text of 300 characters is cut to 259, which with the terminator makes 260.
  LCommandBar::SetCommandTooltip(&bar, 2113, std::wstring(300, L't').c_str());
  EXPECT_EQ(wcslen(bar->FindButton(2, 2113)->tip), 259u);

  // Hiding in one tab leaves the same command visible in the other; only the HideCommand call that
  // follows reaches tab 1.
  LCommandBar::HideCommandInTab(&bar, 2, 2113);
  EXPECT_FALSE(bar->FindButton(1, 2113)->hidden);
  EXPECT_TRUE(bar->FindButton(2, 2113)->hidden);
  LCommandBar::HideCommand(&bar, 2113);
  EXPECT_TRUE(bar->FindButton(1, 2113)->hidden);

  LCommandBar::SetCommandIcon(&bar, 2120, 640);
  EXPECT_EQ(bar->FindButton(1, 2120)->imageId, 640);
  // Destroy also clears the caller's pointer, so the holder counts as empty afterwards.
  LCommandBar::Destroy(&bar);
  EXPECT_EQ(bar, nullptr);
}

TEST(CommandBarModel, TheSearchListsEveryButtonNotHiddenWithItsTab) {
  LCommandBar bar;
  bar.BuildMenuModel(kMenus);
  // The operations want a holder, so a pointer to the local bar serves as one. The bar ends with
  // the scope, hence no Destroy here.
  LCommandBar* holder = &bar;
  LCommandBar::HideCommand(&holder, 2200);
  struct Listed {
    UINT command;
    std::wstring caption, location;
  };
  std::vector<Listed> listed;
  // The lambda captures nothing; the vector reaches it through the context pointer given as the
  // last argument. The result has to equal the number of callbacks made.
  const int count = LCommandBar::ListCommandsForSearch(
      &bar,
      [](const LCommandBarSearchEntry& e, void* context) {
        EXPECT_EQ(e.icon, -1);
        static_cast<std::vector<Listed>*>(context)->push_back({e.command, e.caption, e.location});
      },
      &listed);
  // Home: 9 of the table and 2 appended (the overflow button is hidden);
  // Edit: Open again, the suite button, the marker (Undo is hidden).
  ASSERT_EQ(count, 14);
  ASSERT_EQ(listed.size(), 14u);
  // Entries come tab by tab in button order. Home fills 0 to 10, so index 11 is the first Edit
  // button, followed by the suite button at 12 and the marker at 13.
  EXPECT_EQ(listed[0].command, 2113u);
  EXPECT_EQ(listed[0].location, L"Toolbar - Home");
  EXPECT_EQ(listed[9].caption, L"Qorvel Suite");
  EXPECT_EQ(listed[11].caption, L"Open again");
  EXPECT_EQ(listed[11].location, L"Toolbar - Edit");
  EXPECT_EQ(listed[12].command, 98u);
  EXPECT_EQ(listed[13].command, 2u);
  EXPECT_EQ(LCommandBar::ListCommandsForSearch(nullptr, nullptr, nullptr), 0);
}

// ---- The bar in a real window, clicked through the system's input queue ----

INT_PTR RecordCommand(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  (void)window;
  // user[0] is the value given to AddMessageHandler at registration, here the address of the
  // fixture's commands_ vector.
  auto* commands = reinterpret_cast<std::vector<UINT>*>(user[0]);
  // The low word of wParam in WM_COMMAND is the command id; the high word holds a notification
  // code and is dropped.
  commands->push_back(LOWORD(params->wParam));
  return 1;
}

// Gives each test a fresh dialog with a bar built from kMenus, laid out and with Home selected.
// Button positions are valid only after the layout, which runs from messages, so SetUp waits for
// it before any test computes a point.
class CommandBarWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(dialog_.dialog.Window(), nullptr);
    AddMessageHandler(dialog_.dialog.Hooks(), WM_COMMAND, RecordCommand, reinterpret_cast<INT_PTR>(&commands_));
    ASSERT_TRUE(LCommandBar::Create(&bar_));
    ASSERT_TRUE(LCommandBar::Init(&bar_, &dialog_.dialog, bar_, kMenus, nullptr, 0));
    int y = 0;
    // y is both input and output: it holds the top position for the bar and comes back moved down
    // by the bar's height, ready for whatever is placed below.
    LCommandBar::PlaceInOwner(&bar_, &y, dialog_.dialog.GetClientWidth());
    EXPECT_EQ(y, bar_->GetBarHeight());
    ASSERT_TRUE(ktest::PumpUntil([&] { return bar_->FindButton(1, 2130)->laidOut; }));
    ktest::DispatchMessagesFor(50);
    // Drops any command recorded while the bar was being set up, so that tests count only their
    // own clicks.
    commands_.clear();
  }
  // GoogleTest calls this even after a fatal failure in SetUp, when bar_ may still be null;
  // Destroy accepts that. The handler is removed with the same arguments it was added with, before
  // commands_ goes away.
  void TearDown() override {
    RemoveMessageHandler(dialog_.dialog.Hooks(), WM_COMMAND, RecordCommand, reinterpret_cast<INT_PTR>(&commands_));
    LCommandBar::Destroy(&bar_);
  }

  // Screen position of a button's centre, moved sideways by dx. The command must be in the
  // selected tab and laid out, because the point is computed from the button's current x and
  // width.
  POINT ButtonPoint(UINT command, int dx = 0) {
    const LCommandBarButton* button = bar_->FindButton(bar_->selectedTab, command);
    return ktest::ScreenPoint(bar_->Window(), button->x + button->width / 2 + dx, button->y + button->height / 2);
  }
  // The move is dispatched before the button goes down, so the bar has already seen the pointer
  // over the target when the press arrives. The button stays down until Release.
  void Press(POINT at) {
    ktest::MovePointer(at);
    ktest::DispatchMessagesFor(40);
    ktest::MouseButton(true);
    ktest::DispatchMessagesFor(40);
  }
  // Takes its own point, so a test can let go somewhere other than where it pressed. The longer
  // dispatch at the end leaves time for the posted command to reach the handler.
  void Release(POINT at) {
    ktest::MovePointer(at);
    ktest::DispatchMessagesFor(40);
    ktest::MouseButton(false);
    ktest::DispatchMessagesFor(100);
  }

  ktest::ShownDialog dialog_{true, 700, 240};
  LCommandBar* bar_ = nullptr;
  std::vector<UINT> commands_;
};

TEST_F(CommandBarWindow, AClickOnAButtonPostsItsCommandAtTheRelease) {
  Press(ButtonPoint(2113));
  EXPECT_TRUE(commands_.empty()) << "nothing at the press";
  EXPECT_TRUE(bar_->FindButton(1, 2113)->pressed);
  Release(ButtonPoint(2113));
  EXPECT_EQ(commands_, std::vector<UINT>{2113});
  EXPECT_FALSE(bar_->FindButton(1, 2113)->pressed);

  // Out and back in before the release still clicks.
  commands_.clear();
  Press(ButtonPoint(2120));
  // Leaves the pressed button while the mouse button is still down. The press stays bound to 2120,
  // so coming back and releasing there still counts as a click.
  ktest::MovePointer(ButtonPoint(2113));
  ktest::DispatchMessagesFor(40);
  EXPECT_FALSE(bar_->FindButton(1, 2120)->pressed) << "the pressed look follows the pointer";
  Release(ButtonPoint(2120));
  EXPECT_EQ(commands_, std::vector<UINT>{2120});
}

// A click needs press and release on the same button. Neither of the two commands may be sent, and
// neither button may keep its pressed look.
TEST_F(CommandBarWindow, PressOnOneButtonAndReleaseOnAnotherSendsNothing) {
  Press(ButtonPoint(2113));
  Release(ButtonPoint(2120));
  EXPECT_TRUE(commands_.empty());
  EXPECT_FALSE(bar_->FindButton(1, 2113)->pressed || bar_->FindButton(1, 2120)->pressed);
  // Released outside the bar: nothing either, and the check button stays off.
  Press(ButtonPoint(2130));
  POINT below = ButtonPoint(2130);
  // Starts from the middle of the button, so two toolbar heights down is well past the toolbar's
  // lower edge.
  below.y += bar_->toolbarHeight * 2;
  Release(below);
  EXPECT_TRUE(commands_.empty());
  EXPECT_FALSE(LCommandBar::IsCommandChecked(&bar_, 2130));
}

TEST_F(CommandBarWindow, ADimmedButtonSendsNothingAndTheCheckButtonToggles) {
  LCommandBar::EnableCommand(&bar_, 2113, false);
  Press(ButtonPoint(2113));
  Release(ButtonPoint(2113));
  EXPECT_TRUE(commands_.empty());
  LCommandBar::EnableCommand(&bar_, 2113, true);
  Press(ButtonPoint(2113));
  Release(ButtonPoint(2113));
  EXPECT_EQ(commands_, std::vector<UINT>{2113});

  commands_.clear();
  Press(ButtonPoint(2130));
  Release(ButtonPoint(2130));
  EXPECT_EQ(commands_, std::vector<UINT>{2130});
  // The handler only records the command, so the checked state must have been toggled by the bar
  // itself.
  EXPECT_TRUE(LCommandBar::IsCommandChecked(&bar_, 2130));
}

// Unlike push buttons, arrow parts and drop-down buttons send their command at the press, which is
// why the checks sit between Press and Release.
TEST_F(CommandBarWindow, TabsArrowsAndDropDownsSendAtOnce) {
  bar_->FindButton(1, 2140)->altCommand = 2141;
  // The split button's arrow part sends its alternative command at the press.
  const LCommandBarButton* split = bar_->FindButton(1, 2140);
  // ButtonPoint starts at the centre, so this offset leads to the middle of the arrow part, a
  // strip 1.875 characters wide at the right edge. With a width of 80 and an arrow of 16 pixels it
  // is 40 - 8 = 32, which puts the point 8 pixels inside the right edge.
  const int toArrow = split->width / 2 - bar_->CharsToPixelsX(1.875f) / 2;
  Press(ButtonPoint(2140, toArrow));
  EXPECT_EQ(commands_, std::vector<UINT>{2141});
  Release(ButtonPoint(2140, toArrow));
  EXPECT_EQ(commands_, std::vector<UINT>{2141}) << "and nothing at the release";

  commands_.clear();
  Sleep(5);
  Press(ButtonPoint(2150));
  EXPECT_EQ(commands_, std::vector<UINT>{2150});
  Release(ButtonPoint(2150));

  // A click on the second tab selects it and sends the tab's id.
  commands_.clear();
  const LCommandBarTab& edit = bar_->Tabs()[2];
  const POINT tab = ktest::ScreenPoint(bar_->Window(), edit.x + edit.width / 2, (bar_->tabTop + bar_->tabBottom) / 2);
  Press(tab);
  Release(tab);
  // From here on ButtonPoint would look for commands in the Edit tab, since it follows
  // selectedTab.
  EXPECT_EQ(bar_->selectedTab, 2);
  EXPECT_EQ(commands_, std::vector<UINT>{3002});
}

TEST_F(CommandBarWindow, AShareIconSendsItsCommandWhenReleasedOverItself) {
  LShareIconStrip& strip = bar_->shareStrip;
  ASSERT_TRUE(strip.Shown()) << "the wide bar has room for the icons";
  // An icon's xOffset counts from the strip's right edge; half the icon size is added both ways to
  // hit the centre.
  auto iconPoint = [&](int index) {
    const LShareIcon* icon = strip.IconAt(index);
    return ktest::ScreenPoint(bar_->Window(), strip.Right() + icon->xOffset + strip.IconSize() / 2,
                              strip.Top() + strip.IconSize() / 2);
  };
  Press(iconPoint(0));
  EXPECT_TRUE(commands_.empty());
  Release(iconPoint(0));
  EXPECT_EQ(commands_, std::vector<UINT>{L_SHARE_LINKEDIN});

  commands_.clear();
  Press(iconPoint(0));
  Release(iconPoint(1));
  EXPECT_TRUE(commands_.empty()) << "released over another icon";

  LCommandBar::HideShareIcons(&bar_);
  ktest::DispatchMessagesFor(50);
  Press(iconPoint(2));
  Release(iconPoint(2));
  EXPECT_TRUE(commands_.empty()) << "hidden icons take no clicks";
  EXPECT_FALSE(strip.Shown());
}

// The balloon's anchor is compared with the button's own coordinates. If the button has no room,
// the overflow button stands in for it; if it is hidden or unknown, no balloon appears and the
// call returns false.
TEST_F(CommandBarWindow, TheBalloonPointsAtTheButtonOrAtTheOverflowButtonWhenItDoesNotFit) {
  // The timeout outlives this test, so the old value is kept and put back at the end.
  const UINT previousTimeout = SetBalloonTimeout(300);
  LBalloonTip& balloon = dialog_.dialog.Balloon();
  EXPECT_TRUE(LCommandBar::ShowCommandTip(bar_, 2113, L"There is nothing to open", L"Open"));
  const LCommandBarButton* open = bar_->FindButton(1, 2113);
  EXPECT_EQ(balloon.anchor.left, open->x);
  EXPECT_EQ(balloon.anchor.right, open->x + open->width);
  EXPECT_EQ(balloon.anchor.top, bar_->ToolbarTop());
  balloon.Hide();

  // Narrowed, the left group's last buttons go to the overflow menu.
  int y = 0;
  LCommandBar::PlaceInOwner(&bar_, &y, 260);
  // The new width takes effect through messages, so the test waits until the button has lost its
  // place before it reads the overflow button.
  ASSERT_TRUE(ktest::PumpUntil([&] { return !bar_->FindButton(1, 2160)->laidOut; }));
  const LCommandBarTab& home = bar_->Tabs()[1];
  const LCommandBarButton& overflow = home.buttons[home.buttonCount - 1];
  ASSERT_TRUE(overflow.overflow && overflow.laidOut);
  EXPECT_TRUE(LCommandBar::ShowCommandTip(bar_, 2160, L"Not now", nullptr));
  EXPECT_EQ(balloon.anchor.left, overflow.x);
  EXPECT_EQ(balloon.anchor.right, overflow.x + overflow.width);
  balloon.Hide();
  // Until now 2160 merely lacked room and the overflow button stood in for it. Once hidden it is
  // not in the overflow menu either, so there is nothing to point at.
  LCommandBar::HideCommand(&bar_, 2160);
  EXPECT_FALSE(LCommandBar::ShowCommandTip(bar_, 2160, L"Hidden", nullptr)) << "a hidden button shows nothing";
  EXPECT_FALSE(LCommandBar::ShowCommandTip(bar_, 4444, L"None", nullptr));
  SetBalloonTimeout(previousTimeout);
}

// The full menu's items, read when it opens; the menu is then closed.
std::vector<std::wstring> fullMenuTexts;
INT_PTR RecordPopup(LWindow* window, const LMessageParams* params, INT_PTR* user) {
  (void)window, (void)user;
  // Keeps only the first popup, the full menu itself; submenus opened later are ignored. The list
  // is global, so a test must clear it before opening a menu.
  if (!fullMenuTexts.empty()) return 0;
  std::vector<UINT> ids, states;
  fullMenuTexts = MenuTexts(reinterpret_cast<HMENU>(params->wParam), &ids, &states);
  return 0;
}

// Opens the full menu through the same key path as a real Alt press and checks two things: which
// of the owner's entries it shows, and that closing it leaves the owner's menu and submenus
// usable.
TEST_F(CommandBarWindow, AltAloneOpensTheFullMenuOfTheOwnersMenusWhichStayIntact) {
  HMENU file = CreatePopupMenu();
  AppendMenuW(file, MF_STRING, 100, L"&New");
  HMENU help = CreatePopupMenu();
  AppendMenuW(help, MF_STRING, 9, L"&Help Contents");
  HMENU owner = CreateMenu();
  AppendMenuW(owner, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
  AppendMenuW(owner, MF_STRING, kCommandBarBetaCommand, L"&Beta");
  AppendMenuW(owner, MF_STRING, 4321, L"");
  AppendMenuW(owner, MF_POPUP, reinterpret_cast<UINT_PTR>(help), L"&Help");
  bar_->ownerMenu = owner;

  fullMenuTexts.clear();
  AddMessageHandler(dialog_.dialog.Hooks(), WM_INITMENUPOPUP, RecordPopup);
  // Has to be set before the Alt release, because OfferKeyMessage does not return while the menu
  // is open. The menu's own message loop dispatches the timer, and EndMenu then closes the menu
  // and lets the test go on.
  SetTimer(nullptr, 0, 300, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    EndMenu();
  });
  // The messages are built by hand and handed straight to the bar, so the real Alt key is never
  // down. That is why altArmed is expected to be set after the menu ends.
  const MSG altDown = {bar_->Window(), WM_SYSKEYDOWN, VK_MENU, 0, 0, {}};
  const MSG altUp = {bar_->Window(), WM_SYSKEYUP, VK_MENU, 0, 0, {}};
  // The press is not consumed and stays with the caller; the release is consumed.
  EXPECT_FALSE(LCommandBar::OfferKeyMessage(&bar_, &altDown));
  EXPECT_TRUE(LCommandBar::OfferKeyMessage(&bar_, &altUp));  // returns once the menu closed
  RemoveMessageHandler(dialog_.dialog.Hooks(), WM_INITMENUPOPUP, RecordPopup, 0);

  const std::vector<std::wstring> expected = {L"&File", L"&Help"};
  EXPECT_EQ(fullMenuTexts, expected) << "every top-level entry but the Beta command and empty ones";
  // DestroyMenu also destroys attached submenus, so the popup must not take the owner's submenus
  // with it when it ends.
  EXPECT_TRUE(IsMenu(file) && IsMenu(help)) << "the owner's submenus survive the popup";
  EXPECT_EQ(GetMenuItemCount(owner), 4);
  EXPECT_EQ(GetSubMenu(owner, 0), file);
  EXPECT_TRUE(bar_->altArmed) << "the menu ended without Alt down";
  // The menu was never attached to a window, so it has to be destroyed here; this takes the File
  // and Help submenus along.
  DestroyMenu(owner);
}

}  // namespace
