/*
 * Tests the dark edit controls: frame and field colours, Ctrl+A, the companion scroll bar of a
 * multi-line edit and the theming of the dB edit. Single-line edits are made by the factory and
 * judged by their pixels, their selection or the answer of the colour handler. The companion tests
 * share MultilineDialog, which sets the Windows version before its dialog is made, because the
 * factory adds no companion under Wine. Scrolling runs both ways there: the edit moves the bar,
 * and the bar's messages go through the dialog to the edit. After a scroll the first visible line
 * and the bar's position must agree.
 */
#include <gtest/gtest.h>

#include <string>

#include "KThemedFixture.h"
#include "gen/LSystemInfo.h"
#include "ui/controls/LControlFactories.h"
#include "ui/dialogs/LDBEdit.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/theme/LThemedEdit.h"
#include "ui/theme/LThemedScrollBar.h"

namespace {

using ktest::FactoryDialog;

constexpr DWORD kEditStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;

// Many numbered lines for the multi-line edits.
std::wstring EditLines(int count) {
  std::wstring text;
  // Each line ends in a line break, so an edit counts one more, empty, line after the last: a
  // count of 60 gives 61 lines.
  for (int i = 0; i < count; ++i) text += L"line " + std::to_wstring(i) + L"\r\n";
  return text;
}

TEST(ThemedEdit, FrameColoursOfBothStates) {
  const LEditFrameColours enabled = EditFrameColours(true), disabled = EditFrameColours(false);
  EXPECT_EQ(enabled.light, 0x646464u);
  EXPECT_EQ(enabled.outer, 0x000000u);
  EXPECT_EQ(enabled.inner, 0x303030u);
  EXPECT_EQ(disabled.light, 0x5C5C5Cu);
  EXPECT_EQ(disabled.outer, 0x303030u);
  EXPECT_EQ(disabled.inner, 0x4B4B4Bu);
}

TEST(ThemedEdit, FieldsAndFramesOnTheScreen) {
  FactoryDialog dialog;
  dialog.init = [](FactoryDialog& d) {
    AddEdit({kEditStyle, WS_EX_CLIENTEDGE}, &d, 100);
    // A read-only edit asks its parent for colours with a different message than an editable one,
    // so it needs its own case although the expected colours are the same.
    AddEdit({kEditStyle | ES_READONLY, WS_EX_CLIENTEDGE}, &d, 101);
    AddEdit({kEditStyle, WS_EX_CLIENTEDGE}, &d, 102);
    SetWindowPos(d.Item(100), nullptr, 10, 10, 150, 24, SWP_NOZORDER);
    SetWindowPos(d.Item(101), nullptr, 10, 50, 150, 24, SWP_NOZORDER);
    SetWindowPos(d.Item(102), nullptr, 10, 90, 150, 24, SWP_NOZORDER);
    EnableWindow(d.Item(102), FALSE);
  };
  ASSERT_TRUE(dialog.Create(200, 140, false, 80, 80));
  ktest::ShowAndSettle(dialog.Window());
  struct Case {
    const char* name;
    UINT id;
    bool enabled;
  } const cases[] = {{"edit", 100, true}, {"read-only", 101, true}, {"disabled", 102, false}};
  for (const Case& c : cases) {
    const HWND edit = dialog.Item(c.id);
    const LEditFrameColours frame = EditFrameColours(c.enabled);
    // Field: white text on the field colour, also when read-only (asked with
    // WM_CTLCOLORSTATIC).
    if (c.enabled) {
      // The edits have no text, so a point near the right end shows the bare field. The disabled
      // edit is left out here and checked only by its frame.
      EXPECT_TRUE(ktest::WaitForWindowPixel(edit, {140, 12}, L_DARK_FIELD, 0)) << c.name;
    }
    // The first frame pixel is waited for; once it is there the frame has been painted, and the
    // other points are read directly.
    EXPECT_TRUE(ktest::WaitForWindowPixel(edit, {0, 10}, frame.outer, 0)) << c.name;
    EXPECT_EQ(ktest::ScreenPixelOfWindow(edit, {1, 10}), frame.inner) << c.name;
    // The edit is 24 pixels high, so row 23 is its last one. The light colour belongs to the
    // bottom line only, while the top and left lines have the outer colour.
    EXPECT_EQ(ktest::ScreenPixelOfWindow(edit, {60, 23}), frame.light) << c.name << ": bottom line";
    EXPECT_EQ(ktest::ScreenPixelOfWindow(edit, {60, 0}), frame.outer) << c.name;
  }
  // The colour answer is its own edit's: another control id gets none.
  const HDC dc = GetDC(dialog.Item(100));
  // The first value is the control id the handler answers for. It is compared with the control in
  // the message, so edit 101 gets 0 and its colours are left to others.
  INT_PTR user[3] = {100, 0, 0};
  const LMessageParams own = {reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(dialog.Item(100))};
  const LMessageParams other = {reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(dialog.Item(101))};
  // The answer is the stock DC_BRUSH, whose colour belongs to the DC. No brush has to be made or
  // freed, but the handler must set the DC's brush colour each time, as checked below.
  EXPECT_EQ(OnThemedEditColour(&dialog, &own, user), reinterpret_cast<INT_PTR>(GetStockObject(DC_BRUSH)));
  EXPECT_EQ(GetTextColor(dc), L_DARK_TEXT);
  EXPECT_EQ(GetDCBrushColor(dc), L_DARK_FIELD);
  EXPECT_EQ(OnThemedEditColour(&dialog, &other, user), 0);
  ReleaseDC(dialog.Item(100), dc);
}

TEST(ThemedEdit, CtrlASelectsAllOnlyInTheThemedEdit) {
  FactoryDialog dialog;
  dialog.init = [](FactoryDialog& d) {
    AddEdit({kEditStyle, WS_EX_CLIENTEDGE}, &d, 100);
    SetDlgItemTextW(d.Window(), 100, L"select every word");
  };
  ASSERT_TRUE(dialog.Create(200, 100));
  const HWND edit = dialog.Item(100);
  // The caret is placed inside the text with nothing selected, so a full selection can only come
  // from the character sent next.
  SendMessageW(edit, EM_SETSEL, 3, 3);
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  const BYTE control = keys[VK_CONTROL];
  // The high bit marks a key as held down. SetKeyboardState changes the calling thread's key
  // table, which GetKeyState reads, so no real key press is needed.
  keys[VK_CONTROL] = 0x80;
  SetKeyboardState(keys);
  // Ctrl+A arrives as the character with code 1.
  SendMessageW(edit, WM_CHAR, 1, 0);
  // The old state is put back before any check, so that Ctrl does not stay down for the second
  // half or for later tests.
  keys[VK_CONTROL] = control;
  SetKeyboardState(keys);
  DWORD start = 0, end = 0;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  // "select every word" has 17 characters, so 0 to 17 is the whole text.
  EXPECT_EQ(end, 17u);
  // Without Ctrl the character 1 is not a command.
  SendMessageW(edit, EM_SETSEL, 3, 3);
  SendMessageW(edit, WM_CHAR, 1, 0);
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  // Only a full selection is ruled out. What the edit does with a bare control character is left
  // open.
  EXPECT_NE(end - start, 17u);
}

// Wine keeps a multi-line edit's own bar: the companion is tested as the
// program runs on Windows 10.
struct MultilineDialog {
  // Members are constructed in order and destroyed in reverse, so the version override is in force
  // before the dialog exists and until it is gone. It has to stay the first member.
  LWindowsVersionOverride windows10{10, 0, 19045, false};
  FactoryDialog dialog;
  HWND edit = nullptr;
  HWND companion = nullptr;
  bool Create() {
    dialog.init = [](FactoryDialog& d) {
      AddMultilineEdit(&d, 100);
      SetWindowPos(d.Item(100), nullptr, 10, 10, 200, 120, SWP_NOZORDER);
    };
    if (!dialog.Create(240, 160, false, 80, 80)) return false;
    edit = dialog.Item(100);
    companion = dialog.Item(100 + L_EDIT_COMPANION_ID_OFFSET);
    // Without a companion the dialog is unusable for these tests, so Create fails here instead of
    // leaving a null handle to the checks.
    if (!edit || !companion) return false;
    // The text is set after the companion exists. Sixty lines are far more than 120 pixels can
    // show, so there is always something to scroll.
    SetWindowTextW(edit, EditLines(60).c_str());
    return true;
  }
  int FirstLine() const { return static_cast<int>(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0)); }
  int BarPosition() const {
    // SB_CTL asks the companion itself, which is a scroll bar control; SB_VERT would ask for a
    // window's built-in bar. A failed call leaves the position at 0.
    SCROLLINFO info = {sizeof info, SIF_POS | SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
    GetScrollInfo(companion, SB_CTL, &info);
    return info.nPos;
  }
};

TEST(ThemedEdit, UnderWineAMultilineEditKeepsItsOwnBar) {
  // No version override is made here, so the factory sees the real platform. The test depends on
  // running under Wine and stops at once elsewhere.
  ASSERT_TRUE(IsRunningUnderWine());
  FactoryDialog dialog;
  dialog.init = [](FactoryDialog& d) { AddMultilineEdit(&d, 100); };
  ASSERT_TRUE(dialog.Create(200, 100));
  EXPECT_EQ(dialog.Item(100 + L_EDIT_COMPANION_ID_OFFSET), nullptr);
  EXPECT_TRUE(GetWindowLongPtrW(dialog.Item(100), GWL_STYLE) & WS_VSCROLL);
  EXPECT_TRUE(HasMessageHandler(dialog.Hooks(), WM_CTLCOLOREDIT, &OnThemedEditColour, 100)) << "colours only";
}

TEST(ThemedEdit, TheCompanionFollowsTheEditAndScrollsIt) {
  MultilineDialog f;
  ASSERT_TRUE(f.Create());
  EXPECT_EQ(GetPropW(f.edit, L_EDIT_COMPANION_PROPERTY), f.companion);
  EXPECT_FALSE(GetWindowLongPtrW(f.edit, GWL_STYLE) & WS_VSCROLL) << "its own bar is gone";
  // Placed inside the client edge at the right.
  RECT editRect, barRect;
  GetWindowRect(f.edit, &editRect);
  GetWindowRect(f.companion, &barRect);
  // The expected place comes from the same geometry function, so this checks that the bar was put
  // there, not that the arithmetic is right.
  const RECT expected = EditCompanionRect(editRect, true, GetSystemMetrics(SM_CXVSCROLL));
  EXPECT_TRUE(EqualRect(&barRect, &expected));

  // The edit scrolls: the bar follows, with the lines as its range.
  for (int i = 0; i < 7; ++i) SendMessageW(f.edit, WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(f.FirstLine(), 7);
  EXPECT_EQ(f.BarPosition(), 7);
  SCROLLINFO info = {sizeof info, SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
  GetScrollInfo(f.companion, SB_CTL, &info);
  // Lines count from 0, so the range ends at the line count less one: 61 lines give 60.
  EXPECT_EQ(info.nMax, static_cast<int>(SendMessageW(f.edit, EM_GETLINECOUNT, 0, 0)) - 1);
  EXPECT_GT(info.nPage, 3u);

  // The bar scrolls: a line step and a thumb position reach the edit as
  // lines (not as a percentage of the text).
  SendMessageW(f.dialog.Window(), WM_VSCROLL, SB_LINEDOWN, reinterpret_cast<LPARAM>(f.companion));
  EXPECT_EQ(f.FirstLine(), 8);
  SendMessageW(f.dialog.Window(), WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 30), reinterpret_cast<LPARAM>(f.companion));
  EXPECT_EQ(f.FirstLine(), 30);
  EXPECT_EQ(f.BarPosition(), 30);

  // Typing at the end scrolls the edit and the bar with it.
  SendMessageW(f.edit, EM_SETSEL, 0, 0);
  SendMessageW(f.edit, EM_SCROLLCARET, 0, 0);
  const int length = GetWindowTextLengthW(f.edit);
  SendMessageW(f.edit, EM_SETSEL, length, length);
  SendMessageW(f.edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"the last line"));
  EXPECT_GT(f.FirstLine(), 30);
  EXPECT_EQ(f.BarPosition(), f.FirstLine());

  // Over the bar's place the edit lets the mouse through to the bar.
  POINT over = {barRect.left + 3, (barRect.top + barRect.bottom) / 2};
  // HTTRANSPARENT makes Windows offer the point to the next window of the same thread below, here
  // the companion. The second point, 20 pixels from the left edge, must stay with the edit.
  EXPECT_EQ(SendMessageW(f.edit, WM_NCHITTEST, 0, MAKELPARAM(over.x, over.y)), HTTRANSPARENT);
  EXPECT_NE(SendMessageW(f.edit, WM_NCHITTEST, 0, MAKELPARAM(editRect.left + 20, over.y)), HTTRANSPARENT);
}

TEST(ThemedEdit, DraggingTheCompanionsThumbWithTheMouseScrollsTheEdit) {
  MultilineDialog f;
  ASSERT_TRUE(f.Create());
  ktest::BringToFront(f.dialog.Window());
  ktest::ShowAndSettle(f.dialog.Window());
  SCROLLBARINFO thumb = {};
  thumb.cbSize = sizeof thumb;
  ASSERT_TRUE(GetScrollBarInfo(f.companion, OBJID_CLIENT, &thumb));
  RECT bar;
  GetWindowRect(f.companion, &bar);
  // The pointer goes through the edit's right edge to the drawn bar under it.
  const int x = (bar.left + bar.right) / 2, y = bar.top + (thumb.xyThumbTop + thumb.xyThumbBottom) / 2;
  using Step = ktest::MouseStep;
  const Step drag[] = {{0, Step::kMove, x, y},        {100, Step::kDown, 0, 0}, {100, Step::kMove, x, y + 20},
                       {100, Step::kMove, x, y + 40}, {150, Step::kUp, 0, 0},   {0xFFFFFFFF, Step::kUp, 0, 0}};
  ktest::PlayMouse(drag);
  EXPECT_GT(f.FirstLine(), 5) << "the edit followed the thumb";
  EXPECT_EQ(f.BarPosition(), f.FirstLine());
}

// The lines the edit shows at once.
int VisibleLines(const MultilineDialog& f) {
  SCROLLINFO info = {sizeof info, SIF_PAGE, 0, 0, 0, 0, 0};
  GetScrollInfo(f.companion, SB_CTL, &info);
  return static_cast<int>(info.nPage);
}

TEST(ThemedEdit, AWheelNotchScrollsTheLinesOfTheSettingAndAPageAtMost) {
  // The wheel setting is system-wide, so it is saved here and written back after the cases. The 3
  // is used if the query fails.
  UINT saved = 3;
  SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &saved, 0);
  struct Case {
    const char* name;
    UINT setting;
    short delta;
    int from;
    bool page;  // expect a screen of lines
    // For page cases this counts screens, otherwise lines; the sign is the direction in both.
    int lines;
  } const cases[] = {
      {"three lines down", 3, -WHEEL_DELTA, 10, false, 3},
      {"three lines up", 3, WHEEL_DELTA, 10, false, -3},
      {"page scroll down", WHEEL_PAGESCROLL, -WHEEL_DELTA, 10, true, 1},
      {"page scroll up", WHEEL_PAGESCROLL, WHEEL_DELTA, 30, true, -1},
      {"wheel off", 0, -WHEEL_DELTA, 10, false, 0},
  };
  MultilineDialog f;
  ASSERT_TRUE(f.Create());
  RECT client;
  GetClientRect(f.edit, &client);
  // Counts the line steps the notch sends the edit.
  ktest::SentMessageCounter steps(f.edit, WM_VSCROLL);
  ASSERT_TRUE(steps.Active());
  for (const Case& c : cases) {
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, c.setting, nullptr, 0)) << c.name;
    SendMessageW(f.edit, EM_LINESCROLL, 0, c.from - f.FirstLine());
    ASSERT_EQ(f.FirstLine(), c.from);
    // The counter is cleared after the edit has been brought to its starting line, so only the
    // steps of the notch are counted.
    steps.Reset();
    EXPECT_EQ(SendMessageW(f.edit, WM_MOUSEWHEEL, MAKEWPARAM(0, c.delta), 0), 0);
    // One line step per line scrolled: a page setting is a screen of steps,
    // not one per line of the setting's huge count.
    EXPECT_LE(steps.Count(), c.page ? VisibleLines(f) : std::abs(c.lines)) << c.name << ": one notch is quick";
    if (c.page) {
      SCROLLINFO info = {sizeof info, SIF_PAGE, 0, 0, 0, 0, 0};
      GetScrollInfo(f.companion, SB_CTL, &info);
      // With seven lines in view, a page down from 10 ends at 17 and a page up from 30 at 23. Both
      // starting lines leave room for a full page, so no end of the text shortens the step.
      EXPECT_EQ(f.FirstLine(), c.from + c.lines * static_cast<int>(info.nPage)) << c.name;
    } else {
      EXPECT_EQ(f.FirstLine(), c.from + c.lines) << c.name;
    }
    EXPECT_EQ(f.BarPosition(), f.FirstLine()) << c.name;
  }
  SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, saved, nullptr, 0);
}

// The dB edit of the toolkit, whose input edit sits in its DWLP_USER slot.
TEST(ThemedEdit, TheDbEditAnswersDarkColoursAndFramesItsInput) {
  FactoryDialog dialog;
  dialog.init = [](FactoryDialog& d) { CreateDBEdit(d.Window(), 200, 10, 10, 120, 26); };
  ASSERT_TRUE(dialog.Create(200, 100, false, 80, 80));
  const HWND db = dialog.Item(200);
  // The handle in the slot is checked against the toolkit's own accessor first, since the rest of
  // the test rests on it being the input edit.
  const HWND input = reinterpret_cast<HWND>(GetWindowLongPtrW(db, DWLP_USER));
  ASSERT_EQ(input, DBEditEditBox(db));
  EXPECT_TRUE(ThemeDbEdit(&dialog, 200));
  EXPECT_EQ(GetPropW(db, L"DarkDBEdit"), db);
  // Theming subclasses the input edit as well as the dB edit, and the procedure it replaced is
  // kept in this property.
  EXPECT_NE(GetPropW(input, L"OldInputWndProc"), nullptr);
  const HDC dc = GetDC(input);
  EXPECT_EQ(SendMessageW(db, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(input)),
            reinterpret_cast<LRESULT>(GetStockObject(DC_BRUSH)));
  EXPECT_EQ(GetBkColor(dc), L_DARK_FIELD);
  ReleaseDC(input, dc);
  // SWP_FRAMECHANGED makes Windows recompute and repaint the non-client area without moving or
  // resizing the edit; the frame sampled below is drawn there.
  SetWindowPos(input, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  ktest::ShowAndSettle(dialog.Window());
  EXPECT_TRUE(ktest::WaitForWindowPixel(input, {30, 0}, RGB(0x71, 0x7B, 0x6F), 0)) << "top line";
  EXPECT_EQ(ktest::ScreenPixelOfWindow(input, {30, 1}), L_DARK_FIELD) << "inner outline";
  DestroyWindow(db);  // both procedures go back: no property is left behind on a live window
}

}  // namespace
