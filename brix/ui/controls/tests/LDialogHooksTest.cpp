/*
 * Tests the dialog hooks by sending real window messages to a dialog with live controls and
 * checking what comes back out. Each test registers hooks on a ControlDialog, sends or provokes a
 * message, then compares the control's state and the list of commands the dialog recorded. That
 * list grows with each command, so the tests empty it before each case whose commands they count.
 * A counting hook registered after the one under test shows whether the dispatch went on or ended.
 */
#include "ui/controls/LDialogHooks.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include "KControlDialog.h"
#include "ui/controls/LDialogBars.h"
#include "ui/controls/LDialogControls.h"
#include "ui/controls/LDialogUnits.h"

namespace {

using ktest::ControlDialog;
using ktest::Pump;

// Shared by the tests that register CountLater, so each of them sets it to 0 before sending.
INT_PTR g_later = 0;
// A hook that counts and lets the dispatch go on.
INT_PTR CountLater(LWindow*, const LMessageParams*, INT_PTR*) {
  ++g_later;
  return 0;
}

TEST(DialogHooks, HScrollStepsClampsAndSetsTheTrackbar) {
  ControlDialog dialog;
  const HWND trackbar = dialog.Add(TRACKBAR_CLASSW, L"", 80);
  SendMessageW(trackbar, TBM_SETRANGEMIN, FALSE, 0);
  SendMessageW(trackbar, TBM_SETRANGEMAX, TRUE, 100);
  // The step without a page size is a system metric, so the expected values are worked out at run
  // time. They hold as long as the thumb is at most 50 wide, because the range is 0 to 100 and
  // those cases start at 50.
  const int thumb = GetSystemMetrics(SM_CXHTHUMB);
  // The last argument 0 means every scroll code, not one. SB_LINELEFT is also 0, so the line left
  // case below can't tell the two apart, but the other codes do.
  ASSERT_TRUE(DlgOnHScroll(&dialog, 80, 900, 0));
  AddMessageHandler(dialog.Hooks(), WM_HSCROLL, &CountLater);
  struct Case {
    const char* what;
    int start, page;
    WORD code;
    short thumbPosition;
    int expected;
  } const cases[] = {
      {"line left", 50, 0, SB_LINELEFT, 0, 49},
      {"line right", 50, 0, SB_LINERIGHT, 0, 51},
      {"line left at the minimum stays", 0, 0, SB_LINELEFT, 0, 0},
      {"line right at the maximum stays", 100, 0, SB_LINERIGHT, 0, 100},
      {"page left without a page: the thumb width", 50, 0, SB_PAGELEFT, 0, 50 - thumb},
      {"page right without a page: the thumb width", 50, 0, SB_PAGERIGHT, 0, 50 + thumb},
      {"page right with a page of its own: unchanged", 50, 10, SB_PAGERIGHT, 0, 50},
      {"page left clamps at the minimum", 3, 0, SB_PAGELEFT, 0, 0},
      {"thumb position", 50, 0, SB_THUMBPOSITION, 77, 77},
      {"thumb track", 50, 0, SB_THUMBTRACK, 12, 12},
      {"a negative thumb clamps to the minimum", 50, 0, SB_THUMBTRACK, -5, 0},
      {"a thumb past the end clamps", 50, 0, SB_THUMBTRACK, 300, 100},
      {"end scroll: unchanged", 42, 0, SB_ENDSCROLL, 0, 42},
  };
  for (const Case& c : cases) {
    // Position and page are set anew for each case because the case before has moved the trackbar.
    SendMessageW(trackbar, TBM_SETPOS, TRUE, c.start);
    SendMessageW(trackbar, TBM_SETPAGESIZE, 0, c.page);
    dialog.commands.clear();
    g_later = 0;
    // The position travels as an unsigned word: -5 goes out as 65531. The expected 0 shows that
    // the hook reads it back as signed, since 65531 would clamp to 100 instead.
    SendMessageW(dialog.Window(), WM_HSCROLL, MAKEWPARAM(c.code, WORD(c.thumbPosition)),
                 reinterpret_cast<LPARAM>(trackbar));
    EXPECT_EQ(SendMessageW(trackbar, TBM_GETPOS, 0, 0), c.expected) << c.what;
    // One command goes out even when the position does not change, as with end scroll or a step at
    // either end of the range.
    ASSERT_EQ(dialog.commands.size(), 1u) << c.what;
    EXPECT_EQ(dialog.commands[0].wParam, 900u) << c.what;
    EXPECT_EQ(dialog.commands[0].lParam, reinterpret_cast<LPARAM>(trackbar)) << c.what;
    EXPECT_EQ(g_later, 1) << c.what << ": code 0 lets later hooks run";
  }

  // Registered for one code: other codes pass untouched, that one ends the
  // dispatch.
  ControlDialog one;
  const HWND bar = one.Add(TRACKBAR_CLASSW, L"", 81);
  SendMessageW(bar, TBM_SETRANGEMAX, TRUE, 10);
  SendMessageW(bar, TBM_SETPOS, TRUE, 5);
  ASSERT_TRUE(DlgOnHScroll(&one, 81, 901, SB_LINERIGHT));
  AddMessageHandler(one.Hooks(), WM_HSCROLL, &CountLater);
  g_later = 0;
  // Line left is not the registered code: the position stays 5 and the counting hook runs once.
  SendMessageW(one.Window(), WM_HSCROLL, SB_LINELEFT, reinterpret_cast<LPARAM>(bar));
  EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), 5);
  EXPECT_EQ(g_later, 1);
  // The registered code moves 5 to 6. The counter stays at 1 because this hook answers the message
  // and CountLater is not reached.
  SendMessageW(one.Window(), WM_HSCROLL, SB_LINERIGHT, reinterpret_cast<LPARAM>(bar));
  EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), 6);
  EXPECT_EQ(g_later, 1) << "the dispatch ended";
  // The list was not emptied between the two sends, so the one entry also proves that line left
  // sent no command.
  ASSERT_EQ(one.commands.size(), 1u);
}

TEST(DialogHooks, CommandAndNotifyBecomeCommands) {
  ControlDialog dialog;
  const HWND button = dialog.Add(L"Button", L"b", 82);
  const HWND self = dialog.Add(L"Button", L"s", 83);
  ASSERT_TRUE(DlgOnCommand(&dialog, 82, 910, BN_CLICKED));
  // A command id equal to the control's own: the hook's command must not
  // match itself again.
  ASSERT_TRUE(DlgOnCommand(&dialog, 83, 83, BN_CLICKED));
  ASSERT_TRUE(DlgOnNotify(&dialog, 84, 911, NM_DBLCLK));
  // BM_CLICK makes the button notify its parent with WM_COMMAND, as a click by the user would.
  SendMessageW(button, BM_CLICK, 0, 0);
  SendMessageW(self, BM_CLICK, 0, 0);
  // There is no control 84 in this dialog. A header filled in by hand is enough, as the id and the
  // code are what the hook is registered for.
  NMHDR header = {nullptr, 84, UINT(NM_DBLCLK)};
  SendMessageW(dialog.Window(), WM_NOTIFY, 84, reinterpret_cast<LPARAM>(&header));
  header.code = UINT(NM_CLICK);
  SendMessageW(dialog.Window(), WM_NOTIFY, 84, reinterpret_cast<LPARAM>(&header));
  std::vector<WPARAM> seen;
  // A button's own WM_COMMAND carries its handle in lParam, a command from these hooks carries 0.
  // BN_CLICKED is 0 as well, so for button 83 the notification and the hook's command have the
  // same wParam, and lParam alone separates them.
  for (const auto& c : dialog.commands)
    if (!c.lParam) seen.push_back(c.wParam);
  // One command per notification, none for the other code.
  EXPECT_EQ(seen, (std::vector<WPARAM>{910, 83, 911}));
}

TEST(DialogHooks, ListSelectionChangesAndRightClicks) {
  ControlDialog dialog;
  const HWND list = dialog.Add(WC_LISTVIEWW, L"", 85, LVS_REPORT);
  LVCOLUMNW column = {};
  column.mask = LVCF_WIDTH;
  column.cx = 100;
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
  for (int i = 0; i < 3; ++i) {
    LVITEMW item = {};
    item.iItem = i;
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  ASSERT_TRUE(DlgOnListItemChanged(&dialog, 85, 920));
  ASSERT_TRUE(DlgOnListRightClick(&dialog, 85, 921));
  // Changes just the state bits named in the mask, which makes the list view notify the dialog by
  // itself.
  auto setState = [&](int item, UINT state, UINT mask) {
    LVITEMW lv = {};
    lv.state = state;
    lv.stateMask = mask;
    SendMessageW(list, LVM_SETITEMSTATE, WPARAM(item), reinterpret_cast<LPARAM>(&lv));
  };
  struct Case {
    const char* what;
    int item;
    UINT state, mask;
    // The high word tells the new state: 1 for selected, 0 for deselected. MAKEWPARAM(920, 1) is
    // 65536 + 920 = 66456.
    std::vector<WPARAM> expected;
  } const cases[] = {
      {"selected", 1, LVIS_SELECTED, LVIS_SELECTED, {MAKEWPARAM(920, 1)}},
      {"focus alone", 2, LVIS_FOCUSED, LVIS_FOCUSED, {}},
      {"deselected", 1, 0, LVIS_SELECTED, {MAKEWPARAM(920, 0)}},
  };
  // The cases build on each other: the last one deselects item 1, which the first one selected.
  // Without that order there would be no change to report.
  for (const Case& c : cases) {
    dialog.commands.clear();
    setState(c.item, c.state, c.mask);
    std::vector<WPARAM> seen;
    for (const auto& m : dialog.commands) seen.push_back(m.wParam);
    EXPECT_EQ(seen, c.expected) << c.what;
  }
  dialog.commands.clear();
  NMHDR click = {list, 85, UINT(NM_RCLICK)};
  SendMessageW(dialog.Window(), WM_NOTIFY, 85, reinterpret_cast<LPARAM>(&click));
  // The same id and code now come from the header inside the list, so the sender's window is all
  // that differs.
  click.hwndFrom = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  SendMessageW(dialog.Window(), WM_NOTIFY, 85, reinterpret_cast<LPARAM>(&click));
  ASSERT_EQ(dialog.commands.size(), 1u) << "a click on the header sends nothing";
  EXPECT_EQ(dialog.commands[0].wParam, 921u);
}

TEST(DialogHooks, ScrollBarSteps) {
  ControlDialog dialog;
  const HWND bar = dialog.Add(L"ScrollBar", L"", 86, SBS_HORZ);
  // 930 is the command for thumb tracking, 931 the one for the other handled codes.
  AddMessageHandler(dialog.Hooks(), WM_HSCROLL, &DlgOnScrollBar, 86, 930, 931);
  const int thumb = GetSystemMetrics(SM_CXHTHUMB);
  struct Case {
    const char* what;
    int page, start;
    WORD code;
    int track;
    // The position asked for, before Windows limits it. A line step is a quarter of the page in
    // whole numbers: page 40 gives 10, so 50 becomes 60, and page 7 gives 1, so 50 becomes 49.
    int expected;
    WPARAM command;  // 0: not handled
  } const cases[] = {
      {"line down, page 40: a quarter page", 40, 50, SB_LINEDOWN, 0, 60, 931},
      {"line up, page 7: one", 7, 50, SB_LINEUP, 0, 49, 931},
      {"page down by the page", 40, 10, SB_PAGEDOWN, 0, 10 + (40 > thumb ? 40 : thumb), 931},
      {"page up by the thumb when the page is smaller", 1, 50, SB_PAGEUP, 0, 50 - (1 > thumb ? 1 : thumb), 931},
      {"thumb track uses the track command", 10, 20, SB_THUMBTRACK, 0, 20, 930},
      {"top", 10, 50, SB_TOP, 0, 0, 931},
      {"bottom", 10, 50, SB_BOTTOM, 0, 200, 931},
      {"end scroll is not handled", 10, 50, SB_ENDSCROLL, 0, 50, 0},
  };
  for (const Case& c : cases) {
    SCROLLINFO info = {};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMax = 200;
    info.nPage = UINT(c.page);
    info.nPos = c.start;
    SetScrollInfo(bar, SB_CTL, &info, FALSE);
    // Read back rather than taken from the case, since Windows may already have limited the
    // position when it was set.
    const int start = GetScrollPos(bar, SB_CTL);
    dialog.commands.clear();
    SendMessageW(dialog.Window(), WM_HSCROLL, c.code, reinterpret_cast<LPARAM>(bar));
    // Windows keeps a position within the last page.
    const int last = 200 - c.page + 1;
    // In the bottom case the page is 10, so the last position is 200 - 10 + 1 = 191 and the 200
    // asked for reads back as 191.
    const int want = c.expected > last ? last : c.expected;
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), c.command ? want : start) << c.what;
    if (!c.command) {
      EXPECT_TRUE(dialog.commands.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(dialog.commands.size(), 1u) << c.what;
    EXPECT_EQ(dialog.commands[0].wParam, c.command) << c.what;
  }
}

// Records the timer ids it is given, in order of arrival.
struct Client : LTimerClient {
  std::vector<UINT_PTR> fired;
  void OnTimer(UINT_PTR id) override { fired.push_back(id); }
};

TEST(DialogHooks, TimersFireOnceAndOtherMessages) {
  ControlDialog dialog;
  Client client;
  ASSERT_TRUE(DlgOnTimer(&dialog, &client));
  EXPECT_EQ(client.TimerWindow(), dialog.Window());
  // A window timer repeats until it is killed, so the single entry expected below shows that the
  // repeats are stopped.
  SetTimer(dialog.Window(), 7, 10, nullptr);
  Pump(200);
  EXPECT_EQ(client.fired, (std::vector<UINT_PTR>{7})) << "fired once";
  DlgRemoveOnTimer(&client, &dialog);
  EXPECT_EQ(client.TimerWindow(), nullptr);
  SetTimer(dialog.Window(), 8, 10, nullptr);
  Pump(100);
  // The client is no longer registered, so the test has to stop this timer itself.
  KillTimer(dialog.Window(), 8);
  EXPECT_EQ(client.fired.size(), 1u);

  // A message's low word of wParam selects the common command.
  ASSERT_TRUE(DlgOnMessageCommand(&dialog, WM_APP + 40, 2));
  dialog.commands.clear();
  SendMessageW(dialog.Window(), WM_APP + 40, 1, 0);
  // The value is 5 * 65536 + 2 = 327682, yet it matches the registered 2 because the high word is
  // ignored. The message before it, with 1, sends nothing.
  SendMessageW(dialog.Window(), WM_APP + 40, MAKEWPARAM(2, 5), 0);
  ASSERT_EQ(dialog.commands.size(), 1u);
  EXPECT_EQ(dialog.commands[0].wParam, WPARAM(L_MESSAGE_COMMAND_ID));

  // Item heights: the node's, or 16 vertical units.
  AddMessageHandler(dialog.Hooks(), WM_MEASUREITEM, &DlgOnMeasureItemHeight, 0, 0);
  // The zeroed structure names no node, so the default height is what gets tested.
  MEASUREITEMSTRUCT measure = {};
  SendMessageW(dialog.Window(), WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure));
  EXPECT_EQ(int(measure.itemHeight), DlgUnitsToPixelsY(dialog.Window(), 16));
}

INT_PTR g_called = 0;
// user points at the values given at registration, in their order, so user[1] is the notification
// code. The sum stored proves that both the message and those values arrive here.
INT_PTR Called(LWindow*, const LMessageParams* params, INT_PTR* user) {
  g_called = INT_PTR(reinterpret_cast<const NMHDR*>(params->lParam)->idFrom) + user[1];
  return 0;
}

TEST(DialogHooks, NotifyCallsAndMenuPopups) {
  ControlDialog dialog;
  // The control id sits in the high word of the first value: 140 << 16 is 9175040. The third value
  // is the function to call.
  AddMessageHandler(dialog.Hooks(), WM_NOTIFY, &DlgOnNotifyCall, INT_PTR(140) << 16, INT_PTR(UDN_DELTAPOS),
                    reinterpret_cast<INT_PTR>(&Called));
  NMUPDOWN delta = {};
  delta.hdr = {nullptr, 140, UINT(UDN_DELTAPOS)};
  SendMessageW(dialog.Window(), WM_NOTIFY, 140, reinterpret_cast<LPARAM>(&delta));
  EXPECT_EQ(g_called, 140 + INT_PTR(UDN_DELTAPOS));
  g_called = 0;
  delta.hdr.idFrom = 141;
  SendMessageW(dialog.Window(), WM_NOTIFY, 141, reinterpret_cast<LPARAM>(&delta));
  EXPECT_EQ(g_called, 0);

  const HMENU bar = CreateMenu();
  const HMENU file = CreatePopupMenu();
  const HMENU other = CreatePopupMenu();
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"File");
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(other), L"Other");
  // The window owns the bar from here on and destroys it together with both popups, so the test
  // does not free the menus.
  SetMenu(dialog.Window(), bar);
  AddMessageHandler(dialog.Hooks(), WM_INITMENUPOPUP, &DlgOnMenuPopup, 960);
  AddMessageHandler(dialog.Hooks(), WM_INITMENUPOPUP, &CountLater);
  g_later = 0;
  // The bar itself and its first popup each bring one command, the second popup none.
  for (HMENU menu : {bar, file, other}) {
    dialog.commands.clear();
    SendMessageW(dialog.Window(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    EXPECT_EQ(dialog.commands.size(), menu == other ? 0u : 1u);
  }
  EXPECT_EQ(g_later, 3) << "the dispatch goes on";
}

TEST(DialogHooks, SpinSetupAndInPlaceEditors) {
  ControlDialog dialog;
  // Without UDS_AUTOBUDDY the control takes no buddy by itself, so the one found below was set by
  // UpDownSetup.
  const HWND updown = dialog.Add(UPDOWN_CLASSW, L"", 150, UDS_SETBUDDYINT);
  const HWND edit = dialog.Add(L"Edit", L"", 151);
  UpDownSetup(&dialog, 150, -5, 500, 2);
  EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(updown, UDM_GETBUDDY, 0, 0)), edit);
  int low = 0, high = 0;
  SendMessageW(updown, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
  EXPECT_EQ(low, -5);
  EXPECT_EQ(high, 500);
  UpDownSetPos(&dialog, 150, 42);
  EXPECT_EQ(UpDownGetPos(&dialog, 150), 42);
  EXPECT_EQ(DlgGetItemInt(&dialog, 150), 42) << "the buddy shows the position";

  // IsWindowVisible is true only if the parents are visible too, so the dialog has to be shown
  // first.
  ShowWindow(dialog.Window(), SW_SHOW);
  const HWND editor = dialog.Add(L"Edit", L"", 152);
  // Hidden and disabled at the start, so that beginning the capture has to undo both.
  ShowWindow(editor, SW_HIDE);
  EnableWindow(editor, FALSE);
  DlgBeginItemCapture(&dialog, 152);
  EXPECT_TRUE(IsWindowVisible(editor) && IsWindowEnabled(editor));
  EXPECT_EQ(GetFocus(), editor);
  EXPECT_EQ(GetCapture(), editor);
  DlgEndItemCapture(&dialog, 152);
  EXPECT_FALSE(IsWindowVisible(editor) || IsWindowEnabled(editor));
  EXPECT_EQ(GetCapture(), nullptr);
}

}  // namespace
