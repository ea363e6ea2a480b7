/*
 * Checks the helpers that act on a dialog's controls by id: showing, enabling and focusing, text
 * and numbers, check marks, button rows, geometry and text measuring. Each test adds real controls
 * to a dialog of its own, calls the helpers and reads the outcome back from Windows or through a
 * matching reader. Focus changes are posted, so those tests pump messages before looking. Sizes
 * are derived from dialog units at run time, because their pixel values depend on the dialog's
 * font.
 */
#include "ui/controls/LDialogControls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "KControlDialog.h"
#include "gen/LString.h"
#include "gen/LSystemInfo.h"
#include "ui/controls/LDialogUnits.h"

namespace {

using ktest::ControlDialog;
using ktest::Pump;

TEST(DialogControlsShow, FlagsAndRangesIncludeBothEnds) {
  ControlDialog dialog;
  ASSERT_TRUE(dialog.created);
  for (int id = 10; id <= 14; ++id) dialog.Add(L"Button", L"b", id);
  struct Case {
    const char* what;
    void (*act)(LWindow*);
    // The state after the row's call. Rows build on one another and must stay in order: the last
    // one, acting on ids that do not exist, expects exactly what the fourth left. Mind the flags:
    // true hides in DlgShowItem and HideDlgItemRange, while false hides in ShowDlgItemRange.
    bool visible[5];  // ids 10..14
  } const cases[] = {
      {"DlgShowItem true hides", [](LWindow* w) { DlgShowItem(w, 12, true); }, {1, 1, 0, 1, 1}},
      {"ShowDlgItemRange false hides 11..13", [](LWindow* w) { ShowDlgItemRange(w, 11, 13, false); }, {1, 0, 0, 0, 1}},
      {"HideDlgItemRange false shows 10..14", [](LWindow* w) { HideDlgItemRange(w, 10, 14, false); }, {1, 1, 1, 1, 1}},
      {"HideDlgItemRange true hides 13..14", [](LWindow* w) { HideDlgItemRange(w, 13, 14, true); }, {1, 1, 1, 0, 0}},
      {"missing ids do nothing", [](LWindow* w) { ShowDlgItemRange(w, 90, 99, false); }, {1, 1, 1, 0, 0}},
  };
  // Shown first, because Windows counts a control as visible only when its parent is visible too.
  ShowWindow(dialog.Window(), SW_SHOWNOACTIVATE);
  for (const Case& c : cases) {
    c.act(&dialog);
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(DlgIsItemVisible(&dialog, 10 + i), c.visible[i]) << c.what << " id " << 10 + i;
  }
}

TEST(DialogControlsEnable, DisablingTheFocusedControlMovesTheFocusBack) {
  ControlDialog dialog;
  const HWND first = dialog.Add(L"Edit", L"", 20, WS_BORDER);
  const HWND second = dialog.Add(L"Edit", L"", 21, WS_BORDER);
  const HWND third = dialog.Add(L"Edit", L"", 22, WS_BORDER);
  ShowWindow(dialog.Window(), SW_SHOW);
  // The keyboard focus goes to a control reliably only while its window is active, so the dialog
  // is brought forward and the messages are pumped first.
  SetForegroundWindow(dialog.Window());
  Pump();
  SetFocus(second);
  // Stops here if the focus could not be set; the steps below would mean nothing.
  ASSERT_EQ(GetFocus(), second);

  // A control without the focus: disabled at once, nothing posted.
  DlgEnableItem(&dialog, 22, false);
  EXPECT_FALSE(IsWindowEnabled(third));
  MSG message;
  // Looks for the focus message without removing anything, so the queue is the same for the next
  // step.
  EXPECT_FALSE(PeekMessageW(&message, dialog.Window(), WM_NEXTDLGCTL, WM_NEXTDLGCTL, PM_NOREMOVE));

  // The focused one: disabled at once (which leaves the thread without
  // focus), the focus moves to the control before it when the posted
  // message is handled.
  DlgEnableItem(&dialog, 21, false);
  EXPECT_FALSE(IsWindowEnabled(second));
  Pump();
  // Edit 21 had the focus, and it moves back to 20, not on to 22, which is disabled at this point.
  EXPECT_EQ(GetFocus(), first);

  EnableDlgItemRange(&dialog, 20, 22, true);
  EXPECT_TRUE(IsWindowEnabled(second) && IsWindowEnabled(third));
  FocusDlgItem(&dialog, 22);
  EXPECT_NE(GetFocus(), third) << "the focus moves after the current message";
  Pump();
  EXPECT_EQ(GetFocus(), third);
  EXPECT_TRUE(FocusIsEdit());
}

// A text copied to an odd address inside a byte buffer.
struct OddText {
  // Room for 400 units, the terminator and the leading byte: 1 + 2 * 401 is 803 of the 804 bytes.
  // Set does not check the length, so longer texts must not be passed.
  char bytes[2 * 400 + 4];
  const wchar_t* Set(const std::wstring& text) {
    // Copies the terminator as well; lengths count UTF-16 units of two bytes each.
    memcpy(bytes + 1, text.c_str(), (text.size() + 1) * 2);
    return reinterpret_cast<const wchar_t*>(bytes + 1);
  }
  wchar_t* At() { return reinterpret_cast<wchar_t*>(bytes + 1); }
  // Stops at the first zero unit, so the buffer must hold a terminated text.
  std::wstring Get() const {
    std::wstring out;
    for (size_t i = 0;; ++i) {
      wchar_t unit;
      // Copies byte by byte instead of reading through a wchar_t pointer, which would need an
      // aligned address.
      memcpy(&unit, bytes + 1 + 2 * i, 2);
      if (!unit) return out;
      out += unit;
    }
  }
};

// Writes and reads edit text through unaligned pointers, and shows which helpers cut long text and
// which keep it whole.
TEST(DialogControlsText, OddAddressesAndLengths) {
  ControlDialog dialog;
  dialog.Add(L"Edit", L"", 30, ES_AUTOHSCROLL);
  // A limit of 0 stands for the largest the control allows, so a cut seen below comes from the
  // helper and not from the edit.
  SendMessageW(dialog.Item(30), EM_LIMITTEXT, 0, 0);
  const std::wstring longText(300, L'x');
  OddText odd;

  struct Case {
    const char* what;
    bool whole;  // DlgSetItemString, else DlgSetItemText
    size_t expected;
  } const cases[] = {{"fixed buffer cuts at 259", false, 259}, {"string keeps it whole", true, 300}};
  for (const Case& c : cases) {
    const wchar_t* text = odd.Set(longText);
    if (c.whole)
      DlgSetItemString(&dialog, 30, text);
    else
      DlgSetItemText(text, &dialog, 30);
    // Both ways of reading into an LString must agree on the length, so a shortened result is due
    // to the writer.
    LString read;
    ASSERT_TRUE(DlgGetItemString(&read, &dialog, 30));
    EXPECT_EQ(size_t(read.length), c.expected) << c.what;
    ASSERT_TRUE(DlgGetItemStringByMessage(&read, &dialog, 30));
    EXPECT_EQ(size_t(read.length), c.expected) << c.what;
  }

  // Readers into an odd destination, and a capacity that cuts.
  DlgSetItemString(&dialog, 30, L"Hello world");
  // The fill value shows which bytes a reader has touched.
  memset(odd.bytes, 0x55, sizeof odd.bytes);
  DlgGetItemText(&dialog, 30, odd.At());
  EXPECT_EQ(odd.Get(), L"Hello world");
  memset(odd.bytes, 0x55, sizeof odd.bytes);
  // The capacity of 6 includes the terminator, which leaves five characters: "Hello".
  DlgGetItemTextN(6, &dialog, 30, odd.At());
  EXPECT_EQ(odd.Get(), L"Hello");
  // Six units take 12 bytes starting at offset 1, so offset 13 is the first byte that must keep
  // the fill value.
  EXPECT_EQ(odd.bytes[1 + 12], 0x55) << "nothing written past the capacity";
  wchar_t buffer[260];
  DlgGetItemText(&dialog, 99, buffer);
  EXPECT_STREQ(buffer, L"") << "a missing control empties the buffer";
  // A null text clears the control.
  DlgSetItemText(nullptr, &dialog, 30);
  DlgGetItemText(&dialog, 30, buffer);
  EXPECT_STREQ(buffer, L"");
}

TEST(DialogControlsText, TheDrawnScrollBarOfADarkEditFollowsItsText) {
  ControlDialog dark(true);
  const HWND edit = dark.Add(L"Edit", L"", 160, ES_MULTILINE | WS_VSCROLL | ES_AUTOVSCROLL);
  // The drawn bar goes by the edit's id plus 10000, here 160 and 10160. It is a separate control,
  // so its range has to be brought up to date whenever the text changes.
  const HWND bar = dark.Add(L"ScrollBar", L"", 10160, SBS_VERT);
  SetWindowPos(edit, nullptr, 10, 10, 200, 60, SWP_NOZORDER);
  std::wstring lines;
  // Forty lines are far more than a box 60 pixels high can show, so there is a real range to copy.
  for (int i = 0; i < 40; ++i) lines += L"line\r\n";
  DlgSetItemTextAndScroll(&dark, 160, lines.c_str());
  SCROLLINFO own = {}, drawn = {};
  own.cbSize = drawn.cbSize = sizeof own;
  own.fMask = drawn.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(edit, SB_VERT, &own));
  ASSERT_TRUE(GetScrollInfo(bar, SB_CTL, &drawn));
  // Makes sure the edit has a range of its own first; two empty ranges would agree as well.
  EXPECT_GT(own.nMax, 30);
  EXPECT_EQ(drawn.nMax, own.nMax);
  EXPECT_EQ(drawn.nPage, own.nPage);
  DlgSetItemTextAndScroll(&dark, 160, nullptr);
  EXPECT_EQ(GetWindowTextLengthW(edit), 0);
}

TEST(DialogControlsText, NumbersFromTheEditOfASpinPair) {
  ControlDialog dialog;
  // The readers are given the id of the spin control, 40, and read the edit numbered one higher.
  // The spin control itself is not needed here.
  dialog.Add(L"Edit", L"", 41);
  // Leading blanks are skipped and reading stops at the first character that does not fit: "-7px"
  // gives -7, and "3.75" gives 3 as an integer but 3.75 as a real. Text without a number, or none
  // at all, gives 0, so 0 cannot be told from a failure.
  struct Case {
    const wchar_t* text;
    int integer;
    double real;
  } const cases[] = {
      {L"42", 42, 42.0}, {L"-7px", -7, -7.0}, {L"3.75", 3, 3.75}, {L"abc", 0, 0.0}, {L"", 0, 0.0}, {L" 12", 12, 12.0},
  };
  for (const Case& c : cases) {
    SetWindowTextW(dialog.Item(41), c.text);
    // The narrow copy is for the failure message only.
    EXPECT_EQ(DlgGetItemInt(&dialog, 40), c.integer) << std::string(c.text, c.text + wcslen(c.text));
    EXPECT_DOUBLE_EQ(DlgGetItemFloat(&dialog, 40), c.real);
  }
}

TEST(DialogControlsCheck, PlainAndThemedPushLikeButtons) {
  ControlDialog plain;
  plain.Add(L"Button", L"check", 50, BS_AUTOCHECKBOX);
  plain.Add(L"Button", L"push", 51, BS_AUTOCHECKBOX | BS_PUSHLIKE);
  for (int id : {50, 51}) {
    DlgSetCheck(&plain, id, true);
    EXPECT_TRUE(DlgGetCheck(&plain, id));
    EXPECT_TRUE(DlgIsButtonChecked(&plain, id));
    EXPECT_EQ(SendMessageW(plain.Item(id), BM_GETCHECK, 0, 0), BST_CHECKED);
    DlgSetCheck(&plain, id, false);
    EXPECT_FALSE(DlgGetCheck(&plain, id));
  }
  // A missing control reads as not checked.
  EXPECT_FALSE(DlgGetCheck(&plain, 99));

  // A dark window's owner-drawn push-like button shows its check from bit 0
  // of its user data; the other bits stay.
  ControlDialog dark(true);
  const HWND push = dark.Add(L"Button", L"push", 52, BS_OWNERDRAW | BS_PUSHLIKE);
  // Bit 2 is set beforehand to show that other bits are kept: checking turns 4 into 5, and
  // clearing leaves 4.
  SetWindowLongPtrW(push, GWLP_USERDATA, 4);
  DlgSetCheck(&dark, 52, true);
  EXPECT_EQ(GetWindowLongPtrW(push, GWLP_USERDATA), 5);
  EXPECT_TRUE(DlgGetCheck(&dark, 52));
  // Clears bit 0 behind the helper's back, so the next read shows where the check is kept.
  SetWindowLongPtrW(push, GWLP_USERDATA, 4);
  EXPECT_FALSE(DlgGetCheck(&dark, 52)) << "the user data, not Windows' state, is the check";
  DlgSetCheck(&dark, 52, false);
  EXPECT_EQ(GetWindowLongPtrW(push, GWLP_USERDATA), 4);
}

TEST(DialogControlsButtons, WidthsAreFiftyOrEightyUnits) {
  ControlDialog dialog;
  const HWND window = dialog.Window();
  const int fifty = DlgUnitsToPixelsX(window, 50), eighty = DlgUnitsToPixelsX(window, 80);
  // If the two widths came out equal, the cases below could not tell them apart.
  ASSERT_GT(eighty, fifty);
  // There are only two outcomes. A caption that fits with its padding gets the 50-unit button, and
  // anything wider gets 80 units, even the last text, which is wider than that.
  struct Case {
    const wchar_t* text;
    int expected;
  } const cases[] = {
      {L"OK", fifty},
      {L"Abbrechen und schliessen", eighty},
      {L"A translation far wider than eighty dialog units would ever allow", eighty},
  };
  dialog.Add(L"Button", L"", IDOK);
  dialog.Add(L"Button", L"", IDCANCEL);
  for (const Case& c : cases) {
    SetWindowTextW(dialog.Item(IDOK), c.text);
    SetWindowTextW(dialog.Item(IDCANCEL), c.text);
    EXPECT_EQ(OkButtonWidth(&dialog), c.expected);
    EXPECT_EQ(CancelButtonWidth(&dialog), c.expected);
  }
  // The padding is 20 units over the text's own width.
  EXPECT_EQ(DlgMeasureItemTextPadded(&dialog, IDOK), DlgMeasureItemText(&dialog, IDOK) + DlgUnitsToPixelsX(window, 20));
}

// Works out the expected row independently, from the right edge leftwards, for different sets of
// buttons.
TEST(DialogControlsButtons, LayoutPlacesTheRowRightAligned) {
  struct Case {
    const char* what;
    bool help, cancel, ok;
  } const cases[] = {
      {"OK and Cancel", false, true, true},
      {"all three", true, true, true},
      {"OK alone", false, false, true},
      {"Cancel and Help", true, true, false},
  };
  for (const Case& c : cases) {
    ControlDialog dialog;
    const HWND window = dialog.Window();
    if (c.ok) dialog.Add(L"Button", L"OK", IDOK);
    if (c.cancel) dialog.Add(L"Button", L"Cancel", IDCANCEL);
    if (c.help) dialog.Add(L"Button", L"Help", 9);
    const int left = 5, top = 8, width = 380, height = 260;
    LayoutDialogButtons(&dialog, left, top, width, height);

    const int dx = [&](int u) { return DlgUnitsToPixelsX(window, u); }(7);
    const int gap = DlgUnitsToPixelsX(window, 4);
    const int buttonWidth = DlgUnitsToPixelsX(window, 50);
    const int rowHeight = DlgUnitsToPixelsY(window, 14);
    // Up from the bottom edge, 8 + 260 = 268, by the margin of 7 units and the row's own height.
    const int rowTop = top + height - DlgUnitsToPixelsY(window, 7) - rowHeight;
    // The right edge of the next button to check. It starts at 5 + 380 = 385 less the margin. If
    // the margin were 12 pixels, a button 88 and the gap 7, the right edges would be 373, 278 and
    // 183.
    int right = left + width - dx;
    // From right to left: Help (9) is outermost, then Cancel, then OK.
    for (int id : {9, IDCANCEL, IDOK}) {
      // A missing button leaves the position unchanged, so the others close up and no hole
      // remains.
      if (!dialog.Item(id)) continue;
      int x, y, w, h;
      ASSERT_TRUE(DlgGetItemRect(&dialog, id, &x, &y, &w, &h));
      EXPECT_EQ(x + w, right) << c.what << " id " << id;
      EXPECT_EQ(w, buttonWidth) << c.what << " id " << id;
      EXPECT_EQ(y, rowTop) << c.what;
      EXPECT_EQ(h, rowHeight) << c.what;
      right -= buttonWidth + gap;
    }
  }
}

TEST(DialogControlsGeometry, PlacingAndReading) {
  ControlDialog dialog;
  dialog.Add(L"Static", L"s", 60);
  SetDlgItemPosSize(&dialog, 60, 12, 34, 56, 78);
  int x, y, w, h;
  ASSERT_TRUE(DlgGetItemRect(&dialog, 60, &x, &y, &w, &h));
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{12, 34, 56, 78}));
  // Moving keeps the size and setting the height keeps the rest, so the width of 56 must come
  // through both calls.
  DlgMoveItem(&dialog, 60, 20, 30);
  DlgSetItemHeight(&dialog, 60, 40);
  ASSERT_TRUE(DlgGetItemRect(&dialog, 60, &x, &y, &w, &h));
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{20, 30, 56, 40}));
  POINT inParent, onScreen, origin = {0, 0};
  ASSERT_TRUE(DlgGetItemPosInParent(&dialog, 60, &inParent));
  ASSERT_TRUE(DlgGetItemScreenPos(&dialog, 60, &onScreen));
  // The screen position of the client area's corner depends on where the dialog opened, so the
  // checks use the distance from it.
  ClientToScreen(dialog.Window(), &origin);
  EXPECT_EQ(inParent.x, 20);
  EXPECT_EQ(onScreen.x - origin.x, 20);
  EXPECT_EQ(onScreen.y - origin.y, 30);
  EXPECT_EQ(GetDlgItemWidth(&dialog, 60), 56);
  EXPECT_EQ(DlgGetItemHeight(&dialog, 60), 40);
  EXPECT_FALSE(DlgGetItemRect(&dialog, 99, &x, &y, &w, &h));

  DlgMoveItemDlgUnits(&dialog, 60, 4, 8, 40, 16);
  // MapDialogRect takes edges, not sizes: 4 + 40 = 44 and 8 + 16 = 24. The helper is given
  // position and size in dialog units, and its result must match the difference of the mapped
  // edges.
  RECT units = {4, 8, 44, 24};
  MapDialogRect(dialog.Window(), &units);
  ASSERT_TRUE(DlgGetItemRect(&dialog, 60, &x, &y, &w, &h));
  EXPECT_EQ((std::vector<int>{x, y, w, h}),
            (std::vector<int>{units.left, units.top, units.right - units.left, units.bottom - units.top}));

  SetDlgItemPosSize(&dialog, 60, 0, 0, 100, 21);
  EXPECT_EQ(DlgGetItemHeight(&dialog, 60), 21);
}

TEST(DialogControlsMeasure, WrappingAndEllipsis) {
  ControlDialog dialog;
  const wchar_t* text = L"several words that wrap onto more than one line in a narrow box";
  dialog.Add(L"Static", text, 1001);
  const int oneLine = DlgMeasureItemText(&dialog, 1001);
  int ascent, descent;
  ASSERT_TRUE(DlgGetItemFontMetrics(&dialog, 1001, &ascent, &descent));
  // Ascent plus descent is the height of one line in the control's font, the unit for the height
  // checks below.
  const int line = ascent + descent;
  EXPECT_GT(oneLine, 0);
  // A box slightly wider than the text needs exactly one line; at a third of the width, breaking
  // at words takes more than two.
  EXPECT_EQ(DlgFitTextHeight(&dialog, 1001, oneLine + 10), line);
  EXPECT_GT(DlgFitTextHeight(&dialog, 1001, oneLine / 3), 2 * line);
  EXPECT_LE(MeasureWrappedTextWidth(&dialog, text), oneLine + 1);
  EXPECT_EQ(DlgMeasureItemWrappedWidth(&dialog, 1001) - DlgUnitsToPixelsX(dialog.Window(), 13),
            DlgMeasureItemText(&dialog, 1001));

  // Shortened in place to what fits one line, within the caller's capacity.
  wchar_t buffer[80];
  wcscpy(buffer, text);
  // Half the width on a single line cannot hold the text, so it must come back shorter and with
  // dots in it.
  DlgEllipsizeText(&dialog, RECT{0, 0, oneLine / 2, line}, buffer, 80);
  const std::wstring shortened = buffer;
  EXPECT_LT(shortened.size(), wcslen(text));
  EXPECT_NE(shortened.find(L"..."), std::wstring::npos) << std::string(shortened.begin(), shortened.end());
  wcscpy(buffer, L"short");
  // Text that fits the box is left exactly as it was.
  DlgEllipsizeText(&dialog, RECT{0, 0, oneLine, line * 2}, buffer, 80);
  EXPECT_STREQ(buffer, L"short");

  // An ellipsis longer than the text itself ("ab" becomes "...", four
  // units with the terminator) stays inside the caller's buffer.
  wchar_t guarded[6] = {L'a', L'b', 0, L'#', L'#', L'#'};
  // The box is one pixel wide and the capacity is three units, so the terminator has to sit at
  // index 2 at the latest; the marks from index 3 on are outside the stated capacity.
  DlgEllipsizeText(&dialog, RECT{0, 0, 1, line}, guarded, 3);
  EXPECT_EQ(guarded[2], 0);
  EXPECT_EQ(guarded[3], L'#');

  wchar_t tight[8];
  wcscpy(tight, L"abcdefg");
  // Seven letters and the terminator fill the capacity of 8 exactly. Ten pixels are too narrow for
  // them, and the result must still end inside the buffer.
  EllipsizeToWidthMenuFont(dialog.Window(), tight, 8, 10);
  EXPECT_LT(wcslen(tight), 8u);
}

}  // namespace
