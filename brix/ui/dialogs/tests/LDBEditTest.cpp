/*
 * Checks the dB edit from its arithmetic up to the live window: track geometry and text parsing
 * first, then typing, keys, range, colours and the mouse on a shown control. ShownDBEdit builds
 * the dialog and the edit for the window tests, and DBEditDialog records the change commands,
 * which shows that changes made by the user are reported and those set by the program are not. The
 * box's text, the value and the thumb have to agree, so the tests change one and look at the
 * others. They force a repaint before reading the thumb's window word or a pixel, so that both
 * show the current state.
 */
#include "ui/dialogs/LDBEdit.h"

#include <gtest/gtest.h>

#include <vector>

#include "KMouseInput.h"
#include "../../draw/tests/KCustomWindowFixture.h"

namespace {

TEST(DBEdit, TrackValueAndPosition) {
  // A 200-pixel window with a 60-pixel box: the thumb's left edge runs over
  // 200 - 62 - 12 = 126 pixels from 62.
  const LDBEditTrack track = DBEditTrack(200, 60);
  // The 62 is the box's 60 pixels and a gap of 2. The 12 taken off at the right is the thumb's own
  // width: at the maximum its left edge is at 62 + 126 = 188 and its right edge at 200, the
  // window's end.
  EXPECT_EQ(track.left, 62);
  EXPECT_EQ(track.width, 126);
  EXPECT_EQ(DBEditTrack(100, 0).left, 0) << "compact: the track starts at the edge";
  // 5 - 12 would be negative. At least 1 keeps the width usable as a divisor when a position is
  // turned into a value.
  EXPECT_EQ(DBEditTrack(5, 0).width, 1) << "never an empty track";

  // The pointer stands for the thumb's middle, so half the thumb, 6, comes off x before the
  // track's start does. The rest is scaled by 48 values over 126 pixels: for x = 131, 131 - 6 - 62
  // = 63, and 63 x 48 / 126 = 24 above -36 is -12.
  const struct {
    int x, value;
    const char* what;
  } cases[] = {
      {62 + 6, -36, "the thumb centred on the track's start"},
      {0, -36, "left of the track: the minimum"},
      {62 + 6 + 126, 12, "the track's end"},
      {400, 12, "beyond the window: the maximum"},
      {62 + 6 + 63, -12, "the middle: -36 + 63 x 48 / 126"},
      {62 + 6 + 2, -35, "2 x 48 / 126 = 0.76 rounds to the next value"},
  };
  for (const auto& c : cases) EXPECT_EQ(DBEditValueAtX(c.x, track, -36, 12), c.value) << c.what;
  // Each value has 126 / 48 = 2.6 pixels of track, so rounding to whole pixels cannot make two
  // values share a position, and the way back finds the same value.
  for (int v = -36; v <= 12; ++v)
    ASSERT_EQ(DBEditValueAtX(DBEditXOfValue(v, track, -36, 12) + L_DBEDIT_THUMB_WIDTH / 2, track, -36, 12), v)
        << "the thumb of each value lies under the pointer that chose it";
  EXPECT_EQ(DBEditXOfValue(50, track, -36, 12), 62 + 126) << "clamped";
  // With equal ends there is no span to divide by; the thumb stays at the track's start.
  EXPECT_EQ(DBEditXOfValue(0, track, 5, 5), 62) << "an empty range";
}

TEST(DBEdit, ParsesTypedNumbers) {
  // Spaces around the number and a dB in either case shown are accepted, but anything after the
  // unit is not, and a sign or unit without digits is no number. A number too large for an int
  // still counts as valid and comes back as 1000, which the control then clamps to its range.
  const struct {
    const wchar_t* text;
    bool ok;
    int value;
  } cases[] = {{L"5", true, 5},     {L"-12", true, -12},  {L"5dB", true, 5},  {L" 3 dB ", true, 3},
               {L"-6DB", true, -6}, {L"", false, 0},      {L"-", false, 0},   {L"dB", false, 0},
               {L"5x", false, 0},   {L"5 dBm", false, 0}, {L"abc", false, 0}, {L"99999999999", true, 1000}};
  for (const auto& c : cases) {
    int value = 0;
    EXPECT_EQ(ParseDBEditText(c.text, &value), c.ok) << testing::PrintToString(std::wstring(c.text));
    if (c.ok) {
      EXPECT_EQ(value, c.value) << testing::PrintToString(std::wstring(c.text));
    }
  }
}

// A dB edit on a dialog that records the commands it receives.
class DBEditDialog : public LDialog {
 public:
  std::vector<WPARAM> commands;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Other commands are not recorded, so the count is that of value changes alone. All of them
    // still go on to the base class.
    if (message == WM_COMMAND && HIWORD(wParam) == L_DBEDIT_CHANGED) commands.push_back(wParam);
    return LDialog::DialogProc(message, wParam, lParam);
  }
};

// A failed creation leaves edit null, which is why each test asserts on it first.
struct ShownDBEdit {
  DBEditDialog dialog;
  HWND edit = nullptr;
  explicit ShownDBEdit(DWORD style = 0) {
    if (!LDialog::CreateModeless(&dialog, nullptr)) return;
    // The light colours are checked by exact value, so the dialog must not follow a dark system
    // theme.
    DisableDarkTheme(&dialog);
    SetWindowPos(dialog.Window(), HWND_TOP, 60, 60, 360, 120, SWP_SHOWWINDOW);
    edit = CreateDBEdit(dialog.Window(), 300, 10, 10, 260, 24, style);
    ktest::DispatchMessagesFor(30);
  }
  // The window goes here, while the dialog object still exists: members are destroyed only after
  // this body. The pumping then clears what is left in the queue.
  ~ShownDBEdit() {
    if (dialog.Window()) DestroyWindow(dialog.Window());
    ktest::DispatchMessagesFor();
  }
  std::wstring BoxText() const {
    wchar_t text[64] = {};
    GetWindowTextW(DBEditEditBox(edit), text, 64);
    return text;
  }
};

TEST(DBEdit, ANewEditHasItsRangeAndBox) {
  ShownDBEdit shown;
  ASSERT_NE(shown.edit, nullptr);
  wchar_t className[32] = {};
  GetClassNameW(shown.edit, className, 32);
  EXPECT_STREQ(className, L"LDBEdit");
  EXPECT_EQ(DBEditMaximum(shown.edit), 12);
  EXPECT_EQ(DBEditMinimum(shown.edit), -36);
  // The word is 16 bits without a sign, so -36 is stored as 65536 - 36 = 65500. Whoever reads such
  // a word directly must cast it to short, as is done for the thumb below.
  EXPECT_EQ(GetWindowWord(shown.edit, L_DBEDIT_WORD_MINIMUM), 65500) << "-36 as the word stores it";
  EXPECT_EQ(DBEditValue(shown.edit), 0);
  const HWND box = DBEditEditBox(shown.edit);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(GetDlgCtrlID(box), int(L_DBEDIT_EDIT_ID));
  EXPECT_TRUE(GetWindowLongW(box, GWL_STYLE) & ES_RIGHT);
  EXPECT_TRUE(GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  EXPECT_EQ(shown.BoxText(), L"0dB");
  // The point (0, 0) of the screen lies outside this window, and the answer is still HTCLIENT.
  EXPECT_EQ(SendMessageW(shown.edit, WM_NCHITTEST, 0, 0), HTCLIENT);
  RECT r = {};
  GetWindowRect(box, &r);
  EXPECT_EQ(r.bottom - r.top, 24) << "the box is as high as the window";
  EXPECT_GT(r.right - r.left, 40) << "14 characters";

  // At 15 characters the text is longer than the selection, so the limit of 8 shows; with the 3 of
  // 0dB it would not.
  SetWindowTextW(box, L"twelve decibels");  // not a number: left as it is
  SetFocus(shown.edit);
  EXPECT_EQ(GetFocus(), box) << "the focus goes on to the box";
  DWORD from = 9, to = 9;
  SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  EXPECT_EQ(from, 0u);
  EXPECT_EQ(to, 8u) << "its first 8 characters selected";
  RedrawWindow(shown.edit, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  const int thumb = static_cast<short>(GetWindowWord(shown.edit, L_DBEDIT_WORD_THUMB_LEFT));
  EXPECT_EQ(ktest::WindowPixel(shown.edit, thumb + 2, 4), 0xCCCCCCu) << "the focused thumb";
  // A second control to take the focus, since the thumb's colour depends on who has it.
  const HWND other = CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE, 10, 60, 80, 20, shown.dialog.Window(),
                                     nullptr, nullptr, nullptr);
  SetFocus(other);
  ASSERT_EQ(GetFocus(), other);
  RedrawWindow(shown.edit, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(ktest::WindowPixel(shown.edit, thumb + 2, 4), 0xE6E6E6u) << "without the focus";

  // Each of these style bits alone gives an edit without a box; the range starts out the same.
  for (const DWORD compact : {0x1u, 0x2u, 0x8u}) {
    const HWND small = CreateDBEdit(shown.dialog.Window(), 301, 10, 40, 200, 20, compact);
    EXPECT_EQ(DBEditEditBox(small), nullptr) << compact;
    EXPECT_EQ(DBEditMaximum(small), 12);
    DestroyWindow(small);
  }
}

TEST(DBEdit, TypingMovesTheThumbAndNotifiesOnce) {
  ShownDBEdit shown;
  ASSERT_NE(shown.edit, nullptr);
  RedrawWindow(shown.edit, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  const int thumbBefore = static_cast<short>(GetWindowWord(shown.edit, L_DBEDIT_WORD_THUMB_LEFT));
  // Setting the text of a single-line edit sends EN_CHANGE to its parent just as typing does.
  SetWindowTextW(DBEditEditBox(shown.edit), L"5");
  EXPECT_EQ(DBEditValue(shown.edit), 5);
  EXPECT_EQ(shown.BoxText(), L"5") << "the text stays as typed";
  ASSERT_EQ(shown.dialog.commands.size(), 1u);
  EXPECT_EQ(shown.dialog.commands[0], MAKEWPARAM(300, L_DBEDIT_CHANGED));
  RedrawWindow(shown.edit, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_GT(static_cast<short>(GetWindowWord(shown.edit, L_DBEDIT_WORD_THUMB_LEFT)), thumbBefore);

  SetWindowTextW(DBEditEditBox(shown.edit), L"5dB");
  EXPECT_EQ(shown.dialog.commands.size(), 1u) << "the same value again says nothing";
  SetWindowTextW(DBEditEditBox(shown.edit), L"-");
  EXPECT_EQ(DBEditValue(shown.edit), 5) << "a half-typed number changes nothing";
  // Writing 12dB back into the box changes its text a second time, yet only one more command
  // arrives, since by then 12 is already the value.
  SetWindowTextW(DBEditEditBox(shown.edit), L"40");
  EXPECT_EQ(DBEditValue(shown.edit), 12) << "clamped to the maximum";
  EXPECT_EQ(shown.BoxText(), L"12dB") << "the box shows what was taken";
  EXPECT_EQ(shown.dialog.commands.size(), 2u);

  SetDBEditValue(shown.edit, -100);
  EXPECT_EQ(DBEditValue(shown.edit), -36);
  EXPECT_EQ(shown.BoxText(), L"-36dB");
  EXPECT_EQ(shown.dialog.commands.size(), 2u) << "a value the program sets is not reported";
}

TEST(DBEdit, CompactKeysStepTheValue) {
  ShownDBEdit shown(0x1);
  ASSERT_NE(shown.edit, nullptr);
  // One below the maximum, so the first key reaches it and the second has nowhere to go. In this
  // style there is no box, and the keys go to the control itself.
  SetDBEditValue(shown.edit, 11);
  SendMessageW(shown.edit, WM_KEYDOWN, VK_ADD, 0);
  EXPECT_EQ(DBEditValue(shown.edit), 12);
  SendMessageW(shown.edit, WM_KEYDOWN, VK_ADD, 0);
  EXPECT_EQ(DBEditValue(shown.edit), 12) << "at the maximum";
  SendMessageW(shown.edit, WM_KEYDOWN, VK_SUBTRACT, 0);
  EXPECT_EQ(DBEditValue(shown.edit), 11);
  EXPECT_EQ(shown.dialog.commands.size(), 2u) << "the two changes";
}

TEST(DBEdit, RangeAndDarkColours) {
  ShownDBEdit shown;
  ASSERT_NE(shown.edit, nullptr);
  SetDBEditValue(shown.edit, 10);
  // The maximum comes first, then the minimum.
  SetDBEditRange(shown.edit, 6, -20);
  EXPECT_EQ(DBEditMinimum(shown.edit), -20);
  EXPECT_EQ(DBEditMaximum(shown.edit), 6);
  EXPECT_EQ(DBEditValue(shown.edit), 6) << "the value follows the range";
  EXPECT_EQ(shown.BoxText(), L"6dB");

  // The value's part of the track in the light and then the dark colour.
  const int y = 12;
  RedrawWindow(shown.edit, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  // The box's real width is measured, since the track starts just after it. The value is at the
  // maximum, so the thumb stands at the far end and the track's first pixels belong to the value's
  // part.
  const int trackLeft = DBEditTrack(260,
                                    [&] {
                                      RECT r = {};
                                      GetWindowRect(DBEditEditBox(shown.edit), &r);
                                      return int(r.right - r.left);
                                    }())
                            .left;
  EXPECT_EQ(ktest::WindowPixel(shown.edit, trackLeft + 3, y), 0x66CC99u);
  SetDBEditDark(shown.edit, true);
  EXPECT_NE(GetPropW(shown.edit, kDBEditDarkProperty), nullptr);
  RedrawWindow(shown.edit, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(ktest::WindowPixel(shown.edit, trackLeft + 3, y), 0x46DE9Fu);
  EnableWindow(shown.edit, FALSE);
  RedrawWindow(shown.edit, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(ktest::WindowPixel(shown.edit, trackLeft + 3, y), 0x303030u) << "disabled, dark";
  EXPECT_FALSE(IsWindowEnabled(DBEditEditBox(shown.edit))) << "the box follows";
  DestroyWindow(shown.edit);
}

TEST(DBEdit, AClickOnTheTrackJumpsThereAndTheThumbTakesTheHover) {
  ShownDBEdit shown;
  ASSERT_NE(shown.edit, nullptr);
  // Real clicks go to whatever window lies under the pointer, so the dialog has to be on top.
  ktest::ShowOnTop(shown.dialog.Window(), 60, 60);
  RedrawWindow(shown.edit, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  RECT box = {};
  GetWindowRect(DBEditEditBox(shown.edit), &box);
  const LDBEditTrack track = DBEditTrack(260, box.right - box.left);
  // A quarter of the way along the track, near -36 + 48 / 4 = -24. Half the thumb is added because
  // DBEditValueAtX takes it off again.
  const int x = track.left + L_DBEDIT_THUMB_WIDTH / 2 + track.width / 4;
  ktest::ClickAt(ktest::ScreenPoint(shown.edit, x, 12));
  const int expected = DBEditValueAtX(x, track, -36, 12);
  ASSERT_TRUE(ktest::PumpUntil([&] { return DBEditValue(shown.edit) == expected; }))
      << "the click left the value at " << DBEditValue(shown.edit);
  // Leaves time for a second notice to turn up before the count is checked.
  ktest::PumpFor(100);
  EXPECT_EQ(shown.dialog.commands.size(), 1u) << "one change, one notice";
  EXPECT_EQ(shown.BoxText(), std::to_wstring(expected) + L"dB");
  EXPECT_NE(GetCapture(), shown.edit) << "the release let the mouse go";

  // Over the thumb the window holds the mouse for the hover look; off it, not.
  RedrawWindow(shown.edit, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  const int thumb = static_cast<short>(GetWindowWord(shown.edit, L_DBEDIT_WORD_THUMB_LEFT));
  const POINT over = ktest::ScreenPoint(shown.edit, thumb + 6, 12);
  const POINT away = ktest::ScreenPoint(shown.edit, thumb + 60, 12);
  // The click left the pointer on the thumb, which had jumped under it, so the hover check first
  // moves it away.
  ktest::MouseTo(away.x, away.y);
  ktest::PumpFor(100);
  EXPECT_NE(GetCapture(), shown.edit);
  ktest::MouseTo(over.x, over.y);
  EXPECT_TRUE(ktest::PumpUntil([&] { return GetCapture() == shown.edit; }));
  ktest::MouseTo(away.x, away.y);
  EXPECT_TRUE(ktest::PumpUntil([&] { return GetCapture() != shown.edit; }));
  EXPECT_EQ(DBEditValue(shown.edit), expected) << "hovering changes nothing";
}

}  // namespace
