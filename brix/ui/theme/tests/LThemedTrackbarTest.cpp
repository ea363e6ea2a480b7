/*
 * Checks the themed trackbar from its click arithmetic up to real mouse input. The first tests
 * cover the position formula and the kept answers of two feature switches, K02a for the new look
 * and OQBd for click to position. The others build a trackbar in a dialog under chosen switches
 * and read screen pixels or the resulting position. There the GDI+ session comes first, then the
 * switches, then the dialog, so that the control is created under the right answers and is gone
 * before they end.
 */
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>

#include "../../controls/tests/KFactoryDialog.h"
#include "KTestSupport.h"
#include "product/SVarTest.h"
#include "ui/controls/LControlFactories.h"
#include "ui/controls/LDialogBars.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/theme/LThemedTrackbar.h"

namespace {

using ktest::FactoryDialog;

TEST(ThemedTrackbar, AClickOnTheChannelPicksThePositionUnderIt) {
  // Channel 100..300 on the screen, thumb 20 wide: the thumb centre travels
  // from 110 to 290.
  struct Case {
    const char* name;
    int cursor, left, right, thumb, minimum, maximum, expected;
  } const cases[] = {
      {"start of travel", 110, 100, 300, 20, 0, 100, 0},
      {"end of travel", 290, 100, 300, 20, 0, 100, 100},
      {"middle", 200, 100, 300, 20, 0, 100, 50},
      {"truncated toward zero", 201, 100, 300, 20, 0, 100, 50},
      {"before the travel clamps to the minimum", 100, 100, 300, 20, 0, 100, 0},
      {"past the travel clamps to the maximum", 299, 100, 300, 20, 0, 100, 100},
      {"far outside", -5000, 100, 300, 20, 0, 100, 0},
      {"negative range", 200, 100, 300, 20, -50, 50, 0},
      {"negative range, truncated toward zero", 191, 100, 300, 20, -50, 50, -5},
      {"offset range", 155, 100, 300, 20, 10, 30, 15},
      {"channel no wider than the thumb, left", 100, 100, 110, 20, 0, 9, 0},
      {"channel no wider than the thumb, right", 120, 100, 110, 20, 0, 9, 9},
      {"empty range", 200, 100, 300, 20, 7, 7, 7},
  };
  // The result is the minimum plus the share of the 180 pixels of travel. Cursor 155 in 10..30
  // gives 45 * 20 / 180 = 5, so 15; cursor 201 in 0..100 gives 9100 / 180 = 50.5, cut to 50. In
  // the two narrow rows the travel would be 10 - 20 = -10, so there is nothing to divide by and
  // the cursor's side picks the end of the range.
  for (const Case& c : cases)
    EXPECT_EQ(TrackbarClickPosition(c.cursor, c.left, c.right, c.thumb, c.minimum, c.maximum), c.expected) << c.name;
}

// Turns on the feature switches named in codes: "K02a", "OQBd" or both.
class SwitchesOn {
 public:
  // Both switches are overridden whatever the string holds: a code that is missing is forced off,
  // so an empty string means both off and not the store's own answer.
  explicit SwitchesOn(const wchar_t* codes)
      : newLook_(L"K02a", wcsstr(codes, L"K02a") != nullptr),
        click_(L"OQBd", wcsstr(codes, L"OQBd") != nullptr) {
    // The overrides are in place by now, so the next question reads them and not an answer kept
    // from an earlier test.
    ForgetTrackbarSwitches();
  }
  // Without this the overridden answers would outlive the overrides. The body runs before the
  // members are destroyed, and nothing asks in between.
  ~SwitchesOn() { ForgetTrackbarSwitches(); }

 private:
  LFeatureSwitchOverride newLook_;
  LFeatureSwitchOverride click_;
};

void BuildTrackbar(FactoryDialog& d) {
  const HWND trackbar = AddTrackbar(&d, 300);
  SetWindowPos(trackbar, nullptr, 10, 20, 260, 30, SWP_NOZORDER);
  // The range goes first because the control clamps a position to the range in force. Position 50
  // then puts the thumb in the middle, with the points at 0.2 and 0.8 of the channel clear of it
  // on either side.
  TrackbarSetRange(&d, 300, 0, 100);
  TrackbarSetPos(&d, 300, 50);
}

// A point on the channel's middle row in client coordinates. The fraction is of the channel's
// whole width, not of the thumb's travel, so it matches a position only roughly. For a channel
// from 10 to 250, 0.5 gives x = 130.
POINT ChannelPoint(HWND trackbar, double fraction) {
  RECT channel = {};
  SendMessageW(trackbar, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
  return {channel.left + LONG((channel.right - channel.left) * fraction), (channel.top + channel.bottom) / 2};
}

TEST(ThemedTrackbar, TheSwitchesAreAskedOnceAndKeptForTheRun) {
  // Drops an answer kept from an earlier test, which would otherwise hide the override below.
  ForgetTrackbarSwitches();
  {
    LFeatureSwitchOverride on(L"K02a", true);
    EXPECT_TRUE(UseNewTrackbarStyle());
    EXPECT_FALSE(UseTrackbarClickToPosition());
  }
  EXPECT_TRUE(UseNewTrackbarStyle()) << "the first answer is kept";
  ForgetTrackbarSwitches();
  EXPECT_FALSE(UseNewTrackbarStyle()) << "the switch store answers off";
}

TEST(ThemedTrackbar, TheNewLookFillsTheChannelUpToTheThumbAndFollowsThePosition) {
  ktest::GdiplusSession gdiplus;
  SwitchesOn on(L"K02a");
  FactoryDialog dialog;
  dialog.init = &BuildTrackbar;
  ASSERT_TRUE(dialog.Create(280, 70, false, 120, 300));
  const HWND trackbar = dialog.Item(300);
  EXPECT_FALSE(GetWindowLongPtrW(trackbar, GWL_STYLE) & TBS_FIXEDLENGTH);
  // Left of the thumb the accent, right of it the channel colour.
  EXPECT_TRUE(ktest::ShowAndWaitForPixel(dialog.Window(), trackbar, ChannelPoint(trackbar, 0.2), L_DARK_ACCENT));
  EXPECT_EQ(ktest::ScreenPixelOf(trackbar, ChannelPoint(trackbar, 0.8)), L_DARK_FIELD);
  // Moved by TBM_SETPOS the filled part follows.
  TrackbarSetPos(&dialog, 300, 95);
  EXPECT_TRUE(ktest::ShowAndWaitForPixel(dialog.Window(), trackbar, ChannelPoint(trackbar, 0.8), L_DARK_ACCENT));
  // The thumb is white with an accent centre.
  RECT thumb = {};
  SendMessageW(trackbar, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  const POINT centre = {(thumb.left + thumb.right) / 2, ChannelPoint(trackbar, 0.5).y};
  EXPECT_EQ(ktest::ScreenPixelOf(trackbar, centre), L_DARK_ACCENT);
  // Between the accent disc (radius (D - 1) / 3) and the white one ((D - 1) / 2).
  const int diameter = thumb.right - thumb.left;
  // The rounded mean of the two radii. For a diameter of 19 they are 9 and 6, so the pixel lies 8
  // above the centre: outside the accent disc and still inside the white one.
  const int between = ((diameter - 1) / 2 + (diameter - 1) / 3 + 1) / 2;
  EXPECT_EQ(ktest::ScreenPixelOf(trackbar, {centre.x, centre.y - between}), L_DARK_TEXT) << diameter;
  // Disabled, the channel is covered with the grey overlay.
  EnableWindow(trackbar, FALSE);
  // Mixes 0x30 and 0x4B with weights 105 and 150 out of 255; the 127 rounds to nearest. (5040 +
  // 11250 + 127) / 255 gives 64, or 0x40.
  const COLORREF overlaid = RGB((0x30 * 105 + 0x4B * 150 + 127) / 255, (0x30 * 105 + 0x4B * 150 + 127) / 255,
                                (0x30 * 105 + 0x4B * 150 + 127) / 255);
  // Brings the filled part back to the left, so that the overlay at 0.8 lies on the channel colour
  // and not on the accent.
  TrackbarSetPos(&dialog, 300, 5);
  bool greyed = false;
  for (int i = 0; i < 40 && !greyed; ++i) {
    ktest::PumpFor(DWORD(50));
    const COLORREF seen = ktest::ScreenPixelOf(trackbar, ChannelPoint(trackbar, 0.8));
    // Allows 2 levels for rounding in the blend. Red must equal blue, so a tinted pixel of similar
    // red does not pass as grey.
    greyed = std::abs(int(GetRValue(seen)) - int(GetRValue(overlaid))) <= 2 && GetRValue(seen) == GetBValue(seen);
  }
  EXPECT_TRUE(greyed);
}

TEST(ThemedTrackbar, TheClassicLookDrawsABevelledChannel) {
  ktest::GdiplusSession gdiplus;
  SwitchesOn on(L"");
  FactoryDialog dialog;
  dialog.init = &BuildTrackbar;
  ASSERT_TRUE(dialog.Create(280, 70, false, 120, 300));
  const HWND trackbar = dialog.Item(300);
  RECT channel = {};
  SendMessageW(trackbar, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
  // Far from the thumb the channel runs from 0x303030 at its top towards
  // 0x4B4B4B; the dark outline lies just outside it.
  const POINT inside = {channel.left + 20, channel.top};
  bool drawn = false;
  // Topmost, because the test reads the screen and a window lying over the dialog would be read
  // instead.
  SetWindowPos(dialog.Window(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
  for (int i = 0; i < 40 && !drawn; ++i) {
    ktest::PumpFor(DWORD(50));
    const COLORREF top = ktest::ScreenPixelOf(trackbar, inside);
    // The gradient may already have moved a little at this row, so a band is accepted. Its upper
    // limit of 0x40 still shuts out the 0x4B the gradient runs towards.
    drawn = GetRValue(top) >= 0x30 && GetRValue(top) < 0x40 && GetRValue(top) == GetBValue(top);
  }
  EXPECT_TRUE(drawn);
  EXPECT_EQ(ktest::ScreenPixelOf(trackbar, {channel.left + 20, channel.top - 1}), RGB(0x20, 0x20, 0x20));
}

TEST(ThemedTrackbar, WithClickToPositionAClickMovesTheThumbUnderTheMouse) {
  for (const bool on : {true, false}) {
    ktest::GdiplusSession gdiplus;
    SwitchesOn switches(on ? L"OQBd" : L"");
    FactoryDialog dialog;
    dialog.init = &BuildTrackbar;
    ASSERT_TRUE(dialog.Create(280, 70, false, 120, 300));
    const HWND trackbar = dialog.Item(300);
    // With the switch off, a click on the channel moves by pages: from 10 to 20, and further if
    // the held button repeats. The point at 0.85 lies well above 70, so 70 tells the two
    // behaviours apart.
    SendMessageW(trackbar, TBM_SETPAGESIZE, 0, 10);
    TrackbarSetPos(&dialog, 300, 10);
    SetWindowPos(dialog.Window(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    SetForegroundWindow(dialog.Window());
    UpdateWindow(dialog.Window());
    ktest::PumpFor(DWORD(100));
    POINT target = ChannelPoint(trackbar, 0.85);
    ClientToScreen(trackbar, &target);
    // Takes plain screen pixels, unlike absolute SendInput, so no scaling is needed.
    SetCursorPos(target.x, target.y);
    INPUT press[2] = {};
    press[0].type = press[1].type = INPUT_MOUSE;
    press[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    press[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    // Press and release go out separately with messages pumped between them, so the control
    // handles the press while the button is really down.
    SendInput(1, &press[0], sizeof(INPUT));
    ktest::PumpFor(DWORD(150));
    SendInput(1, &press[1], sizeof(INPUT));
    ktest::PumpFor(DWORD(100));
    const int position = TrackbarGetPos(&dialog, 300);
    if (on)
      EXPECT_GT(position, 70) << "the thumb went to the click";
    else
      EXPECT_LT(position, 70) << "a page step, or a few while the button was held";
  }
}

}  // namespace
