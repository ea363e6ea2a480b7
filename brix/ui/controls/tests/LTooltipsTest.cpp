// Control tips, balloons and tracking tips on real dialogs under the test
// display: what the tool-tip windows hold is read back from them, balloons
// end by a real move, the time-out and a quit, and the real mouse shows a
// control's tip.
#include "ui/controls/LTooltips.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <functional>
#include <string>

#include "KControlDialog.h"
#include "KMouseInput.h"
#include "ui/controls/LControlRoutines.h"
#include "ui/controls/LPopupMenu.h"
#include "ui/window/LOwnLoopDialog.h"

namespace {

using ktest::ControlDialog;

// Each entry joins a key code and its modifier flags with a command id. The order matters to the
// tests: Open must stay at index 1, and New must stay behind the first two entries, because one
// check passes a count of 2 to hide it.
const LShortcutEntry kTable[] = {
    {'S' | L_KEY_CTRL, 2019},           {'O' | L_KEY_ALT, 2113}, {'N' | L_KEY_CTRL | L_KEY_SHIFT, 2114}, {VK_F1, 2115},
    {'Q' | L_KEY_CTRL, 0x10000 + 2116},  // a command id above 16 bits
};
const int kTableCount = int(sizeof kTable / sizeof kTable[0]);

// The text a tip window keeps for a dialog control's tool.
std::wstring TipText(HWND tips, HWND owner, HWND control) {
  // The zeroed buffer makes an unknown tool read back as an empty string, so this helper cannot
  // tell a missing tool from one with cleared text. Tests that need the difference also check the
  // tool count.
  wchar_t text[1024] = {};
  TTTOOLINFOW tool = {};
  tool.cbSize = sizeof(TTTOOLINFOW);
  tool.hwnd = owner;
  // A tool is found by the pair of owner window and id. The id here is the control's handle rather
  // than its dialog id, which matches tools registered with TTF_IDISHWND.
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = text;
  SendMessageW(tips, TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&tool));
  return text;
}

// The text of a tip window's first tool.
std::wstring FirstToolText(HWND tips) {
  TTTOOLINFOW tool = {};
  tool.cbSize = sizeof(TTTOOLINFOW);
  // Enumerating index 0 fills in the owner and id that the text query below needs to find the
  // tool. The marker text keeps a window without tools apart from a tool whose text is empty.
  if (!SendMessageW(tips, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&tool))) return L"<no tool>";
  wchar_t text[1024] = {};
  tool.lpszText = text;
  SendMessageW(tips, TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&tool));
  return text;
}

// The result includes the tab and the key text after it, as the menu stores them. A command that
// is not in the menu gives an empty string.
std::wstring MenuText(HMENU menu, UINT command) {
  wchar_t text[600] = {};
  GetMenuStringW(menu, command, text, 600, MF_BYCOMMAND);
  return text;
}

TEST(Tooltips, ShortcutTextsOfTipsAndMenus) {
  // Each row is checked through two separate paths, the tip formatter and a popup menu. They
  // differ for Quit: its table id is 0x10000 + 2116 = 67652, which is not equal to 2116, but its
  // low 16 bits are 2116, so the menu finds the key and the tip does not.
  const struct {
    UINT command;
    const wchar_t* text;
    const wchar_t* tip;
    const wchar_t* menu;
    const char* what;
  } cases[] = {
      {2019, L"Save", L"Save (Ctrl+S)", L"Save\tCtrl+S", "Ctrl key"},
      {2113, L"Open", L"Open (Alt+O)", L"Open\tAlt+O", "Alt key"},
      {2114, L"New", L"New (Ctrl+Shift+N)", L"New\tCtrl+Shift+N", "two modifiers in their fixed order"},
      {2115, L"Help", L"Help (F1)", L"Help\tF1", "no modifier"},
      {2020, L"Play", L"Play", L"Play", "no entry: the text alone"},
      {2116, L"Quit", L"Quit", L"Quit\tCtrl+Q", "menus compare the low 16 bits of the command only"},
      {2019, L"", L" (Ctrl+S)", L"\tCtrl+S", "an empty text keeps the key"},
  };
  for (const auto& c : cases) {
    wchar_t tip[260];
    FormatTipWithShortcut(c.text, kTable, kTableCount, c.command, tip);
    EXPECT_STREQ(tip, c.tip) << c.what;
    // The menu item keeps the command for the lookup; give the rows with the
    // same command a menu of their own.
    LPopupMenu own;
    // The table has to be set before the item is appended, since AppendItem takes only the command
    // and the text and the key text is expected in the item right after it.
    own.SetShortcuts(kTable, kTableCount);
    ASSERT_TRUE(own.AppendItem(c.command, c.text)) << c.what;
    EXPECT_EQ(MenuText(own.Handle(), c.command), c.menu) << c.what;
  }
  wchar_t cut[260];
  // Command 2114 is at index 2, so a count of 2 covers indexes 0 and 1 only and the text comes
  // back without a key.
  FormatTipWithShortcut(L"Save", kTable, 2, 2114, cut);
  EXPECT_STREQ(cut, L"Save") << "entries past the count are not looked at";
  int index = -1;
  EXPECT_TRUE(FindShortcutByCommand(kTable, kTableCount, 2113, &index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(FindShortcutByCommand(kTable, kTableCount, 9999, &index));
  // A null table must be refused even when the count claims three entries.
  EXPECT_FALSE(FindShortcutByCommand(nullptr, 3, 2019, &index));

  // An explicit key, with or without a table.
  LPopupMenu menu;
  ASSERT_TRUE(menu.AppendItemWithKey(3000, L"Delete", VK_DELETE));
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  // "Delete" and the tab make 7 characters, so a size above 7 on the next line proves that some
  // key name follows, without fixing which one.
  EXPECT_EQ(MenuText(menu.Handle(), 3000).rfind(L"Delete\t", 0), 0u);
  EXPECT_GT(MenuText(menu.Handle(), 3000).size(), 7u);
}

TEST(Tooltips, ControlTipsAreKeptByTheSharedTipWindow) {
  ControlDialog dialog;
  ASSERT_TRUE(dialog.created);
  const HWND save = dialog.Add(L"Button", L"Save", 2019);
  const HWND play = dialog.Add(L"Button", L"Play", 2020);
  // The caller holds the handle of the tip window. It starts null, is filled when the first tip is
  // really added, and is passed by address to each later call so that they share the window.
  HWND slot = nullptr;

  // Nothing to update before the first tip: no window is made.
  EXPECT_FALSE(DlgUpdateTooltipWithShortcut(&dialog, &slot, 2019, L"Save", kTable, kTableCount));
  EXPECT_FALSE(DlgClearTooltipText(&dialog, &slot, 2019));
  EXPECT_EQ(slot, nullptr);
  EXPECT_FALSE(DlgAddItemTooltip(&dialog, &slot, 4711, L"no such control"));
  EXPECT_EQ(slot, nullptr) << "a control that does not exist makes no tip window";

  const LControlTip records[] = {{2019, L"Save"}, {2020, L"Play"}, {4711, L"none"}};
  // The result counts the tips that were added, not the records passed: control 4711 does not
  // exist, so three records give 2. One bad record does not stop the others.
  EXPECT_EQ(DlgAddTooltips(records, &dialog, &slot, 3, kTable, kTableCount), 2);
  ASSERT_NE(slot, nullptr);
  wchar_t className[64] = {};
  GetClassNameW(slot, className, 64);
  EXPECT_STREQ(className, TOOLTIPS_CLASSW);
  // Windows destroys an owned window together with its owner, so the tip window cannot outlive the
  // dialog.
  EXPECT_EQ(GetWindow(slot, GW_OWNER), dialog.Window());
  EXPECT_TRUE(GetWindowLongW(slot, GWL_EXSTYLE) & WS_EX_TOPMOST);
  // TTS_ALWAYSTIP lets tips appear while the dialog is inactive, and TTS_NOPREFIX keeps an
  // ampersand in the text from being stripped as a menu-style prefix.
  EXPECT_EQ(GetWindowLongW(slot, GWL_STYLE) & (TTS_ALWAYSTIP | TTS_NOPREFIX), TTS_ALWAYSTIP | TTS_NOPREFIX);
  EXPECT_EQ(SendMessageW(slot, TTM_GETTOOLCOUNT, 0, 0), 2);
  EXPECT_EQ(TipText(slot, dialog.Window(), save), L"Save (Ctrl+S)");
  EXPECT_EQ(TipText(slot, dialog.Window(), play), L"Play");

  // The tool in its full size: flags and identity come back.
  TTTOOLINFOW tool = {};
  tool.cbSize = sizeof(TTTOOLINFOW);
  tool.hwnd = dialog.Window();
  tool.uId = reinterpret_cast<UINT_PTR>(save);
  ASSERT_TRUE(SendMessageW(slot, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool)));
  // With TTF_SUBCLASS the tip window watches the control's mouse messages itself, so the dialog
  // does not have to relay them.
  EXPECT_EQ(tool.uFlags & (TTF_IDISHWND | TTF_SUBCLASS), UINT(TTF_IDISHWND | TTF_SUBCLASS));

  // Updates: with the key, cut to 259, cleared.
  const HWND first = slot;
  // A null table with a count of 0 is allowed and leaves the text without a key.
  EXPECT_TRUE(DlgUpdateTooltipWithShortcut(&dialog, &slot, 2020, L"Pause", nullptr, 0));
  EXPECT_EQ(TipText(slot, dialog.Window(), play), L"Pause");
  std::wstring longText(400, L'y');
  EXPECT_TRUE(DlgUpdateTooltipWithShortcut(&dialog, &slot, 2020, longText.c_str(), nullptr, 0));
  EXPECT_EQ(TipText(slot, dialog.Window(), play), std::wstring(259, L'y'));
  // Clearing empties the text but keeps the tool registered. That is why the count below is 3:
  // Save with its cleared text, Play, and the new empty tip.
  EXPECT_TRUE(DlgClearTooltipText(&dialog, &slot, 2019));
  EXPECT_EQ(TipText(slot, dialog.Window(), save), L"");
  const HWND later = dialog.Add(L"Button", L"Later", 2021);
  EXPECT_TRUE(DlgAddEmptyTooltip(&dialog, &slot, 2021));
  EXPECT_EQ(TipText(slot, dialog.Window(), later), L"");
  EXPECT_EQ(SendMessageW(slot, TTM_GETTOOLCOUNT, 0, 0), 3);
  EXPECT_EQ(slot, first) << "one shared tip window per dialog";
  EXPECT_FALSE(IsTooltipShowing(slot));
  EXPECT_FALSE(IsTooltipShowing(nullptr));
}

TEST(Tooltips, ItemTipsUseTheWindowsOwnSlot) {
  ControlDialog dialog;
  const HWND control = dialog.Add(L"Button", L"Play", 77);
  // The item is filled in field by field, so each missing part is refused by itself. Registration
  // needs both the window and the control id, and an update needs an earlier registration.
  LTooltipItem item;
  EXPECT_FALSE(RegisterItemTooltip(&item)) << "no window, no id";
  item.window = &dialog;
  EXPECT_FALSE(RegisterItemTooltip(&item)) << "no id";
  EXPECT_FALSE(UpdateItemTooltip(&item, L"Pause")) << "no tip yet";
  item.controlId = 77;
  item.tooltip.Assign(L"Play");
  ASSERT_TRUE(RegisterItemTooltip(&item));
  // No slot is passed for item tips; the tip window is kept in the slot that the dialog itself
  // provides.
  const HWND tips = *dialog.TooltipSlot();
  ASSERT_NE(tips, nullptr);
  EXPECT_EQ(TipText(tips, dialog.Window(), control), L"Play");
  EXPECT_TRUE(UpdateItemTooltip(&item, L"Pause"));
  EXPECT_EQ(TipText(tips, dialog.Window(), control), L"Pause");
}

TEST(Tooltips, HoveringAControlShowsItsTip) {
  ControlDialog dialog;
  const HWND button = dialog.Add(L"Button", L"Save", 2019);
  HWND slot = nullptr;
  ASSERT_TRUE(DlgAddItemTooltipWithKey(kTable, &dialog, &slot, 2019, L"Save", kTableCount));
  // The initial delay is cut to 50 ms so that the tip comes soon after the pointer rests on the
  // button.
  SendMessageW(slot, TTM_SETDELAYTIME, TTDT_INITIAL, 50);
  ktest::ShowOnTop(dialog.Window(), 80, 80);
  RECT box = {};
  GetWindowRect(button, &box);
  // The pointer first enters the button and then, after a short pump, moves again inside it, so
  // the control gets real mouse movement. The dialog has to be on top, or another window would
  // receive it.
  ktest::MouseTo(box.left + 5, box.top + 5);
  ktest::PumpFor(30);
  ktest::MouseTo(box.left + 10, box.top + 8);
  EXPECT_TRUE(ktest::PumpMessagesUntil([&] { return IsTooltipShowing(slot); }, 60000));
  ktest::MouseTo(5, 5);
  ktest::PumpFor(50);
}

// ---- Balloons ----

// Restores the time-out when a test ends.
struct TimeoutScope {
  // This relies on SetBalloonTimeout returning the value it replaces. The setting outlives a test,
  // so without the restore in the destructor a test's time-out would leak into the next one.
  explicit TimeoutScope(UINT ms) : previous(SetBalloonTimeout(ms)) {}
  ~TimeoutScope() { SetBalloonTimeout(previous); }
  UINT previous;
};

// A visible dialog with two edits for the balloons.
struct BalloonDialog {
  ControlDialog dialog;
  HWND first, second;
  BalloonDialog() {
    first = dialog.Add(L"Edit", L"", 101, WS_BORDER);
    second = dialog.Add(L"Edit", L"", 102, WS_BORDER);
    ktest::ShowOnTop(dialog.Window(), 120, 120);
  }
};

// Runs fn from a timer of the thread after ms (within whatever loop runs).
struct Later {
  // The timer callback is a plain function pointer and cannot carry a capture, so the action sits
  // in one static place. Only one Later may therefore exist at a time; a second would overwrite
  // the action of the first.
  static std::function<void()>& Action() {
    static std::function<void()> action;
    return action;
  }
  Later(unsigned ms, std::function<void()> fn) {
    Action() = std::move(fn);
    // A timer without a window gets its id from Windows, and the returned value is the one to
    // kill. Its message goes to the thread's queue, so whichever loop dispatches next runs the
    // callback.
    id = SetTimer(nullptr, 0, ms, [](HWND, UINT, UINT_PTR timer, DWORD) {
      // The timer is stopped before the action runs, so the action happens once even if it pumps
      // messages itself.
      KillTimer(nullptr, timer);
      if (Action()) Action()();
    });
  }
  ~Later() {
    KillTimer(nullptr, id);
    // KillTimer does not remove a timer message that is already queued. With the action emptied,
    // the check in the callback turns such a late message into nothing.
    Action() = nullptr;
  }
  UINT_PTR id;
};

TEST(Balloons, AtAControlTheFocusMovesAndTheUsersFirstActionOrAMoveEndsIt) {
  // Ten minutes: a balloon gone within the wait below went by the action.
  TimeoutScope timeout(600000);
  BalloonDialog b;
  LBalloonTip& record = b.dialog.Balloon();
  // The call returns while the balloon is still up, so the record, styles and position can be read
  // here before any messages are pumped.
  ASSERT_TRUE(DlgShowBalloonWarning(&b.dialog, 102, L"Enter a number", L"Not a number"));
  const HWND balloon = record.tip;
  ASSERT_NE(balloon, nullptr);
  EXPECT_EQ(record.target, b.second);
  EXPECT_EQ(GetFocus(), b.second);
  EXPECT_EQ(GetWindow(balloon, GW_OWNER), b.dialog.Window());
  EXPECT_EQ(GetWindowLongW(balloon, GWL_STYLE) & (TTS_BALLOON | TTS_CLOSE | TTS_NOPREFIX),
            TTS_BALLOON | TTS_CLOSE | TTS_NOPREFIX);
  EXPECT_EQ(SendMessageW(balloon, TTM_GETMAXTIPWIDTH, 0, 0), 300);
  EXPECT_EQ(FirstToolText(balloon), L"Enter a number");
  TTTOOLINFOW tool = {};
  tool.cbSize = sizeof(TTTOOLINFOW);
  ASSERT_TRUE(SendMessageW(balloon, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&tool)));
  EXPECT_EQ(tool.uFlags & (TTF_IDISHWND | TTF_TRACK | TTF_PARSELINKS), UINT(TTF_IDISHWND | TTF_TRACK | TTF_PARSELINKS));
  EXPECT_EQ(tool.uId, reinterpret_cast<UINT_PTR>(b.second));
  EXPECT_TRUE(IsWindowVisible(balloon));
  // It points at the control's centre.
  RECT control = {}, tip = {};
  GetWindowRect(b.second, &control);
  GetWindowRect(balloon, &tip);
  const int centre = (control.left + control.right) / 2;
  EXPECT_LE(tip.left, centre);
  EXPECT_GE(tip.right, centre);
  // Moved by code (no run yet), the dialog takes its balloon along.
  RECT dialogBox = {};
  GetWindowRect(b.dialog.Window(), &dialogBox);
  SetWindowPos(b.dialog.Window(), nullptr, dialogBox.left + 40, dialogBox.top + 25, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT moved = {};
  GetWindowRect(balloon, &moved);
  EXPECT_NEAR(moved.left - tip.left, 40, 1);
  EXPECT_NEAR(moved.top - tip.top, 25, 1);
  // Hide has to destroy the window at once, as no messages are pumped between it and the check.
  record.Hide();
  EXPECT_FALSE(IsWindow(balloon));

  // Each action happens while the balloon's own loop runs; the dialog stays
  // usable, so a click or key also does what it does without a balloon.
  const struct {
    const char* what;
    std::function<void()> act;
    HWND focusAfter;
  } actions[] = {
      {"the dialog moves",
       [&] { SetWindowPos(b.dialog.Window(), nullptr, 160, 150, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE); },
       b.second},
      {"a click on the other edit",
       [&] {
         // The rectangle is read when the action runs, not when the table is built, because the
         // first action has moved the dialog by then.
         RECT other = {};
         GetWindowRect(b.first, &other);
         ktest::MouseTo((other.left + other.right) / 2, (other.top + other.bottom) / 2);
         ktest::MouseButton(true);
         ktest::MouseButton(false);
       },
       b.first},
      {"a key (Tab, through the dialog's own handling)",
       [&] {
         // Showing the balloon put the focus in the second edit, the last one in the dialog, so
         // Tab wraps round to the first.
         INPUT key[2] = {};
         key[0].type = key[1].type = INPUT_KEYBOARD;
         key[0].ki.wVk = key[1].ki.wVk = VK_TAB;
         key[1].ki.dwFlags = KEYEVENTF_KEYUP;
         SendInput(2, key, sizeof(INPUT));
       },
       b.first},
  };
  for (const auto& a : actions) {
    ASSERT_TRUE(DlgShowBalloonWarning(&b.dialog, 102, L"Enter a number", L"Not a number")) << a.what;
    const HWND shown = record.tip;
    // This flag rules out a balloon that vanished before the action ran. It is declared before the
    // timer object, so it still exists when that object is destroyed and drops the action that
    // refers to it.
    bool acted = false;
    Later act(200, [&] {
      acted = true;
      a.act();
    });
    EXPECT_TRUE(ktest::PumpMessagesUntil([&] { return !IsWindow(shown); }, 120000))
        << "ended by the action, not the time-out: " << a.what;
    EXPECT_TRUE(acted) << a.what;
    EXPECT_EQ(record.tip, nullptr) << a.what;
    EXPECT_EQ(record.target, nullptr) << a.what;
    // The pump lets input that is still queued, such as the button or key release, be handled
    // before the focus is compared.
    ktest::PumpFor(50);
    EXPECT_EQ(GetFocus(), a.focusAfter) << a.what;
  }
}

TEST(Balloons, EndAtTheTimeOutAndASecondReplacesTheFirst) {
  TimeoutScope timeout(300);
  BalloonDialog b;
  LBalloonTip& record = b.dialog.Balloon();
  ASSERT_TRUE(DlgShowBalloonTip(&b.dialog, 101, L"first", L_BALLOON_ICON_INFO, nullptr));
  const HWND first = record.tip;
  ASSERT_TRUE(DlgShowBalloonTip(&b.dialog, 102, L"second", L_BALLOON_ICON_ERROR, L"Error"));
  EXPECT_FALSE(IsWindow(first)) << "the first balloon is gone";
  const HWND second = record.tip;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(record.target, b.second);
  EXPECT_EQ(FirstToolText(second), L"second");

  const ULONGLONG start = GetTickCount64();
  EXPECT_TRUE(ktest::PumpMessagesUntil([&] { return !IsWindow(second); }, 120000));
  // The clock starts only after the balloon was shown and ticks in coarse steps, so 250 ms is
  // accepted for a time-out of 300 ms.
  EXPECT_GE(GetTickCount64() - start, 250u);
  EXPECT_EQ(record.tip, nullptr) << "the time-out clears the record";

  // A control that does not exist: the old balloon goes, no new one comes.
  ASSERT_TRUE(ShowBalloonAtControl(&record, &b.dialog, 101, L"third", 0, nullptr));
  const HWND third = record.tip;
  // The failing call must still remove the third balloon and clear the record, so a failure does
  // not mean that nothing changed.
  EXPECT_FALSE(ShowBalloonAtControl(&record, &b.dialog, 4711, L"none", 0, nullptr));
  EXPECT_FALSE(IsWindow(third));
  EXPECT_EQ(record.tip, nullptr);
  // A hidden dialog shows none.
  ShowWindow(b.dialog.Window(), SW_HIDE);
  ShowBalloonAtControl(&record, &b.dialog, 101, L"hidden", 0, nullptr);
  EXPECT_EQ(record.tip, nullptr);
}

TEST(Balloons, AQuitDuringTheRunReachesTheOuterLoop) {
  TimeoutScope timeout(10000);
  BalloonDialog b;
  ASSERT_TRUE(DlgShowBalloonTip(&b.dialog, 101, L"tip", 0, nullptr));
  const HWND balloon = b.dialog.Balloon().tip;
  // The quit comes after 150 ms, well before the 10-second time-out, so it arrives while the
  // balloon is still running.
  Later quit(150, [] { PostQuitMessage(7); });
  bool quitSeen = false;
  WPARAM code = 0;
  const ULONGLONG end = GetTickCount64() + 120000;
  MSG message;
  while (!quitSeen && GetTickCount64() < end) {
    // Waiting at most 10 ms at a time lets the loop check its deadline even when no message comes.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      // WM_QUIT is gone once a loop has taken it. If the balloon's own loop takes it, that loop
      // has to post it again with the same code, or this loop would wait out its 120 seconds and
      // the test would fail.
      if (message.message == WM_QUIT) {
        quitSeen = true;
        code = message.wParam;
        break;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  EXPECT_TRUE(quitSeen);
  EXPECT_EQ(code, 7u);
  EXPECT_FALSE(IsWindow(balloon));
  EXPECT_EQ(b.dialog.Balloon().tip, nullptr);
}

TEST(Balloons, AtAPointEachShowIsAFreshBalloonThatEndsByItself) {
  TimeoutScope timeout(10000);
  BalloonDialog b;
  LBalloonTip& record = b.dialog.Balloon();
  ASSERT_TRUE(record.Show(&b.dialog, b.first, L"one", 300, 200, L"Title"));
  const HWND one = record.tip;
  // Unlike a show at a control, a second show at a point does not destroy the first balloon at
  // once. For a while two windows exist and the record refers to the newer one.
  ASSERT_TRUE(record.Show(&b.dialog, b.first, L"two", 320, 220, nullptr));
  const HWND two = record.tip;
  EXPECT_NE(one, two);
  EXPECT_TRUE(IsWindow(one)) << "the old balloon ends through its own run";
  EXPECT_EQ(FirstToolText(two), L"two");
  // Ending the old one leaves the record's current balloon alone.
  PostMessageW(one, WM_CLOSE, 0, 0);
  // The scope object still restores the value from before the test, because it saved that one at
  // the start. The 60-second wait below also covers the 10 seconds that were set when both
  // balloons were shown.
  SetBalloonTimeout(400);
  EXPECT_TRUE(ktest::PumpMessagesUntil([&] { return !IsWindow(one) && !IsWindow(two); }, 60000));
  EXPECT_EQ(record.tip, nullptr);

  ASSERT_TRUE(ShowBalloonAtText(&b.dialog, L"Drop files here", 300, 240));
  // ShowBalloonAtText is given only the dialog, and the balloon still lands in the dialog's own
  // record, so Hide on that record ends it.
  const HWND text = record.tip;
  ASSERT_NE(text, nullptr);
  TTTOOLINFOW tool = {};
  tool.cbSize = sizeof(TTTOOLINFOW);
  ASSERT_TRUE(SendMessageW(text, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&tool)));
  EXPECT_EQ(tool.uFlags & (TTF_CENTERTIP | TTF_TRACK | TTF_ABSOLUTE), UINT(TTF_CENTERTIP | TTF_TRACK | TTF_ABSOLUTE));
  EXPECT_GT(tool.rect.right - tool.rect.left, 0) << "the text's own extent";
  record.Hide();
  EXPECT_FALSE(IsWindow(text));
  ktest::PumpFor(50);
}

// ---- Tracking tips ----

TEST(TrackingTips, NearTheRightEdgeTheBubbleMovesLeft) {
  BalloonDialog b;
  // ShowWebsiteTip receives no control, yet it must anchor its tip to this one, as the Anchor
  // check below shows.
  const HWND link = b.dialog.Add(L"Static", L"www", 128);
  ASSERT_NE(link, nullptr);
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromWindow(b.dialog.Window(), MONITOR_DEFAULTTONEAREST), &monitor);
  POINT origin = {0, 0};
  ClientToScreen(b.dialog.Window(), &origin);
  const int edge = monitor.rcWork.right;

  LTrackingTip tip;
  // This function takes client coordinates, so the client origin is subtracted. With a work area
  // ending at 1920 and an origin at 128, it passes 1782, which is 1910 on the screen, 10 pixels
  // from the edge.
  ASSERT_TRUE(ShowWebsiteTip(edge - 10 - origin.x, 30, &b.dialog, &tip));
  ASSERT_NE(tip.Tip(), nullptr);
  EXPECT_EQ(tip.Anchor(), link);
  EXPECT_EQ(FirstToolText(tip.Tip()), L"Click to visit our website");
  EXPECT_TRUE(GetWindowLongW(tip.Tip(), GWL_EXSTYLE) & WS_EX_TRANSPARENT);
  EXPECT_TRUE(GetWindowLongW(tip.Tip(), GWL_STYLE) & TTS_CLOSE);
  EXPECT_EQ(SendMessageW(tip.Tip(), TTM_GETMAXTIPWIDTH, 0, 0), 300);
  TTTOOLINFOW tool = {};
  tool.cbSize = sizeof(TTTOOLINFOW);
  ASSERT_TRUE(SendMessageW(tip.Tip(), TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&tool)));
  EXPECT_EQ(tool.uFlags & (TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE), UINT(TTF_IDISHWND | TTF_TRACK | TTF_ABSOLUTE));
  ktest::PumpFor(50);
  RECT box = {};
  GetWindowRect(tip.Tip(), &box);
  EXPECT_TRUE(IsWindowVisible(tip.Tip()));
  EXPECT_LE(box.right, edge) << "the bubble stays on the monitor";
  EXPECT_LT(box.left, edge - 10) << "moved left of the point";

  // Away from the edge it sits at the point; a new text replaces the old.
  const HWND same = tip.Tip();
  // Show takes screen coordinates, unlike ShowWebsiteTip, so here the client origin is added. A
  // tracking tip also keeps its window on a repeated show, where a balloon gets a new one.
  ASSERT_TRUE(tip.Show(&b.dialog, link, L"Another text", origin.x + 20, origin.y + 40, L"Link"));
  EXPECT_EQ(tip.Tip(), same);
  EXPECT_EQ(FirstToolText(same), L"Another text");
  ktest::PumpFor(50);
  GetWindowRect(same, &box);
  EXPECT_NEAR(box.left, origin.x + 20, 1) << "at the point (the border aside)";
  tip.Hide();
  EXPECT_FALSE(IsWindow(same));
  EXPECT_EQ(tip.Tip(), nullptr);
  // Hide puts the object back in its first-use state, so the next show needs an anchor again and
  // must fail without creating a window.
  EXPECT_FALSE(tip.Show(&b.dialog, nullptr, L"x", 0, 0, nullptr)) << "no anchor on first use: nothing";
  EXPECT_EQ(tip.Tip(), nullptr);
}

}  // namespace
