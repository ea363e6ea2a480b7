/*
 * Checks the themed tab control first as plain record arithmetic and then in a real dialog. The
 * first test feeds events to LThemedTab records without a window. The two window tests build the
 * same three tabs through BuildTabs, then compare the record with what the control answers and
 * with the colours on the screen. InsideTab turns a tab index into the point used for clicks and
 * pixel reads. In the window tests the steps build on one another, so moving one changes the state
 * the next starts from.
 */
#include <commctrl.h>
#include <gtest/gtest.h>

#include "../../controls/tests/KFactoryDialog.h"
#include "ui/controls/LControlFactories.h"
#include "ui/controls/LDialogBars.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/theme/LThemedTab.h"

namespace {

using ktest::FactoryDialog;

// The record's bookkeeping, event by event: each row starts from a record,
// applies one event and names the record it must leave.
TEST(ThemedTab, BookkeepingFollowsInsertsDeletesKeysAndTheMouse) {
  enum Event { kInsert, kDelete, kDeleteAll, kLeft, kRight, kOtherKey, kHover, kLeave, kSelect };
  struct Case {
    const char* name;
    // The initialisers run window, count, selected, hot and a last flag. An index of -1 means no
    // tab, so an empty record is 0, -1, -1 and not 0, 0, 0.
    LThemedTab before;
    Event event;
    // The tab index for kHover and kSelect; the other events ignore it.
    int argument;
    LThemedTab after;
    bool hoverChanged;
  } const cases[] = {
      {"first insert selects the first tab",
       {nullptr, 0, -1, -1, false},
       kInsert,
       0,
       {nullptr, 1, 0, -1, false},
       false},
      {"later insert keeps the selection", {nullptr, 2, 1, -1, false}, kInsert, 0, {nullptr, 3, 1, -1, false}, false},
      {"deleting the selected last tab selects the new last",
       {nullptr, 3, 2, -1, false},
       kDelete,
       0,
       {nullptr, 2, 1, -1, false},
       false},
      {"deleting below the selection keeps it",
       {nullptr, 3, 0, 1, false},
       kDelete,
       0,
       {nullptr, 2, 0, 1, false},
       false},
      {"a hot tab past the end is dropped", {nullptr, 3, 0, 2, false}, kDelete, 0, {nullptr, 2, 0, -1, false}, false},
      {"deleting the only tab leaves no selection",
       {nullptr, 1, 0, 0, false},
       kDelete,
       0,
       {nullptr, 0, -1, -1, false},
       false},
      {"deleting with nothing counted changes nothing",
       {nullptr, 0, -1, -1, false},
       kDelete,
       0,
       {nullptr, 0, -1, -1, false},
       false},
      {"delete all", {nullptr, 4, 3, 1, false}, kDeleteAll, 0, {nullptr, 0, -1, -1, false}, false},
      {"left arrow", {nullptr, 3, 2, -1, false}, kLeft, 0, {nullptr, 3, 1, -1, false}, false},
      {"left arrow at the first tab", {nullptr, 3, 0, -1, false}, kLeft, 0, {nullptr, 3, 0, -1, false}, false},
      {"right arrow", {nullptr, 3, 1, -1, false}, kRight, 0, {nullptr, 3, 2, -1, false}, false},
      {"right arrow at the last tab", {nullptr, 3, 2, -1, false}, kRight, 0, {nullptr, 3, 2, -1, false}, false},
      {"other keys", {nullptr, 3, 1, -1, false}, kOtherKey, 0, {nullptr, 3, 1, -1, false}, false},
      {"hover over a new tab", {nullptr, 3, 0, -1, false}, kHover, 2, {nullptr, 3, 0, 2, false}, true},
      {"hover over the hot tab again", {nullptr, 3, 0, 2, false}, kHover, 2, {nullptr, 3, 0, 2, false}, false},
      {"hover over no tab keeps the hot one", {nullptr, 3, 0, 2, false}, kHover, -1, {nullptr, 3, 0, 2, false}, false},
      {"hover past the counted tabs", {nullptr, 3, 0, -1, false}, kHover, 3, {nullptr, 3, 0, -1, false}, false},
      {"leave", {nullptr, 3, 0, 2, false}, kLeave, 0, {nullptr, 3, 0, -1, false}, false},
      {"select clamps high", {nullptr, 3, 0, -1, false}, kSelect, 7, {nullptr, 3, 2, -1, false}, false},
      {"select clamps low", {nullptr, 3, 2, -1, false}, kSelect, -4, {nullptr, 3, 0, -1, false}, false},
      {"select without tabs", {nullptr, 0, -1, -1, false}, kSelect, 1, {nullptr, 0, -1, -1, false}, false},
  };
  for (const Case& c : cases) {
    // A copy, so that the table stays const and a failure in one row can't reach the next.
    LThemedTab tab = c.before;
    // Stays false for events other than kHover, which is why those rows expect false in
    // hoverChanged.
    bool changed = false;
    switch (c.event) {
      case kInsert: ThemedTabOnInsert(&tab); break;
      // The event carries no index, so the record can only shrink: selected and hot are checked
      // against the new count. With 3 tabs and tab 2 selected, the count drops to 2 and the
      // selection to 1, while a hot tab 2 becomes -1 because it no longer exists.
      case kDelete: ThemedTabOnDelete(&tab); break;
      case kDeleteAll: ThemedTabOnDeleteAll(&tab); break;
      case kLeft: ThemedTabOnArrowKey(&tab, VK_LEFT); break;
      case kRight: ThemedTabOnArrowKey(&tab, VK_RIGHT); break;
      case kOtherKey: ThemedTabOnArrowKey(&tab, VK_DOWN); break;
      // True means the hot tab changed and the look with it. Index 2 on a record already hot at 2
      // gives false, and so do -1 and 3 with three tabs, which leave hot as it was.
      case kHover: changed = ThemedTabOnHover(&tab, c.argument); break;
      case kLeave: ThemedTabOnLeave(&tab); break;
      // Clamped to 0..count - 1: with three tabs 7 becomes 2 and -4 becomes 0. Without tabs there
      // is no valid index and the selection stays -1.
      case kSelect: ThemedTabSetSelection(&tab, c.argument); break;
    }
    EXPECT_EQ(tab.count, c.after.count) << c.name;
    EXPECT_EQ(tab.selected, c.after.selected) << c.name;
    EXPECT_EQ(tab.hot, c.after.hot) << c.name;
    EXPECT_EQ(changed, c.hoverChanged) << c.name;
  }
}

// TabInsertItems gets no count, so the nullptr marks the end of the names.
const wchar_t* const kTabs[] = {L"General", L"Video", L"Audio", nullptr};

// Runs as the dialog's init callback, so the tabs are in place by the time Create returns and the
// tests look up control 200.
void BuildTabs(FactoryDialog& d) {
  const HWND tab = AddTabControl(&d, 200);
  SetWindowPos(tab, nullptr, 10, 10, 300, 140, SWP_NOZORDER);
  TabInsertItems(&d, kTabs, 200);
}

// A point inside tab i, clear of its text and edges.
POINT InsideTab(HWND tab, int i) {
  RECT r = {};
  // The answer is in the tab control's client coordinates. They fit a mouse message sent to the
  // control, but need ClientToScreen before they can steer the real pointer.
  SendMessageW(tab, TCM_GETITEMRECT, WPARAM(i), reinterpret_cast<LPARAM>(&r));
  return {r.left + 4, r.top + 3};
}

// Runs the same dialog dark and then plain. The plain pass ends early, since without a record
// there is nothing further to compare.
TEST(ThemedTab, ThemedInADarkWindowOnlyAndCountsItsTabs) {
  for (const bool plain : {false, true}) {
    FactoryDialog dialog;
    dialog.init = &BuildTabs;
    ASSERT_TRUE(dialog.Create(320, 160, plain));
    const HWND tab = dialog.Item(200);
    LThemedTab* state = ThemedTabOf(tab);
    if (plain) {
      EXPECT_EQ(state, nullptr);
      EXPECT_FALSE(ThemedTabSelect(tab, 1)) << "a standard tab control has no record";
      continue;
    }
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->window, tab);
    EXPECT_EQ(state->count, 3);
    EXPECT_EQ(state->selected, 0);
    // Creating the control already themed it, so a second request must be refused and leave the
    // existing record alone.
    EXPECT_FALSE(ThemeTabControl(&dialog, 200)) << "themed once";
    // An insert the control refuses is not counted.
    TCITEMW item = {};
    // Index -5 is invalid and the control answers -1. Counting the message instead of its result
    // would leave the record at 4 with three tabs present.
    EXPECT_EQ(SendMessageW(tab, TCM_INSERTITEMW, WPARAM(-5), reinterpret_cast<LPARAM>(&item)), -1);
    EXPECT_EQ(state->count, 3);
    // A click with no hot tab (the pointer never moved over the control)
    // selects the clicked tab, as the control itself does.
    ASSERT_EQ(state->hot, -1);
    const POINT third = InsideTab(tab, 2);
    // Sent straight to the control, with no mouse move before it, so hot is still -1 when the
    // button goes down.
    SendMessageW(tab, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(third.x, third.y));
    SendMessageW(tab, WM_LBUTTONUP, 0, MAKELPARAM(third.x, third.y));
    EXPECT_EQ(state->selected, 2);
    EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 2);
    // Deleting a tab before the selection keeps the same tab selected.
    TabSetCurSel(&dialog, 200, 2);
    EXPECT_EQ(state->selected, 2);
    // The third tab slides from index 2 to index 1 when tab 0 goes. The record cuts its selection
    // from 2 to the new last index 1, which is that same tab.
    SendMessageW(tab, TCM_DELETEITEM, 0, 0);
    EXPECT_EQ(state->count, 2);
    EXPECT_EQ(state->selected, 1);
    SendMessageW(tab, TCM_DELETEALLITEMS, 0, 0);
    EXPECT_EQ(state->count, 0);
    EXPECT_EQ(state->selected, -1);
    EXPECT_EQ(ThemedTabOf(nullptr), nullptr);
  }
}

TEST(ThemedTab, TheScreenShowsTheSelectedAndTheHotTab) {
  FactoryDialog dialog;
  dialog.init = &BuildTabs;
  ASSERT_TRUE(dialog.Create(320, 160, false, 200, 150));
  const HWND tab = dialog.Item(200);
  // The first read has to wait until the dialog is painted; the next pixel can then be read
  // directly. A selected tab has the background colour, an unselected one the light line colour.
  ASSERT_TRUE(ktest::ShowAndWaitForPixel(dialog.Window(), tab, InsideTab(tab, 0), L_DARK_BACKGROUND));
  EXPECT_EQ(ktest::ScreenPixelOf(tab, InsideTab(tab, 1)), L_DARK_LIGHT_LINE);

  // The selection helper moves the selected look.
  TabSetCurSel(&dialog, 200, 2);
  EXPECT_TRUE(ktest::ShowAndWaitForPixel(dialog.Window(), tab, InsideTab(tab, 2), L_DARK_BACKGROUND));
  EXPECT_EQ(ktest::ScreenPixelOf(tab, InsideTab(tab, 0)), L_DARK_LIGHT_LINE);

  // The mouse over tab 1 makes it hot; a click selects it.
  POINT over = InsideTab(tab, 1);
  ClientToScreen(tab, &over);
  SetForegroundWindow(dialog.Window());
  INPUT input[3] = {};
  for (INPUT& i : input) i.type = INPUT_MOUSE;
  // Absolute mouse input runs from 0 to 65535 across the primary screen, so pixels are scaled by
  // the last pixel index. On a screen 1920 wide, x = 960 becomes 960 * 65535 / 1919, rounded to
  // 32785.
  input[0].mi.dx = MulDiv(over.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
  input[0].mi.dy = MulDiv(over.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
  input[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  input[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  input[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  // Sends the move alone, so that the hot look can be seen before the click replaces it.
  SendInput(1, &input[0], sizeof(INPUT));
  EXPECT_TRUE(ktest::ShowAndWaitForPixel(dialog.Window(), tab, InsideTab(tab, 1), L_DARK_HOT_TAB));
  EXPECT_EQ(ThemedTabOf(tab)->hot, 1);
  // The button events carry no position; they land where the move left the pointer.
  SendInput(2, &input[1], sizeof(INPUT));
  // Injected input arrives through the message queue, so the record changes only once messages
  // have been pumped.
  ktest::PumpFor(DWORD(100));
  EXPECT_EQ(ThemedTabOf(tab)->selected, 1);
  EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 1);
  // The pointer still rests on tab 1, so here the selected colour has to win over the hot one.
  EXPECT_TRUE(ktest::ShowAndWaitForPixel(dialog.Window(), tab, InsideTab(tab, 1), L_DARK_BACKGROUND));

  // The right arrow key moves on to the last tab.
  SendMessageW(tab, WM_KEYDOWN, VK_RIGHT, 0);
  EXPECT_EQ(ThemedTabOf(tab)->selected, 2);
  EXPECT_TRUE(ktest::ShowAndWaitForPixel(dialog.Window(), tab, InsideTab(tab, 2), L_DARK_BACKGROUND));

  // Deleting the selected last tab selects the new last one.
  SendMessageW(tab, TCM_DELETEITEM, 2, 0);
  EXPECT_EQ(ThemedTabOf(tab)->selected, 1);
  // The real pointer has not left, so the message is sent by hand to clear the hot tab.
  SendMessageW(tab, WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(ThemedTabOf(tab)->hot, -1);
  EXPECT_TRUE(ktest::ShowAndWaitForPixel(dialog.Window(), tab, InsideTab(tab, 1), L_DARK_BACKGROUND));
  EXPECT_EQ(ktest::ScreenPixelOf(tab, InsideTab(tab, 0)), L_DARK_LIGHT_LINE);
  // Takes the pointer off the dialog's place, so that it does not light up a control in a later
  // test.
  SetCursorPos(0, 0);
}

}  // namespace
