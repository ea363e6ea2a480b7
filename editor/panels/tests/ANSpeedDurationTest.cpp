/*
 * Checks the number parsing and the limits behind the speed, duration and timecode fields, then
 * the two dialogs themselves. The table tests call free functions and need no window. The dialog
 * tests create a modeless dialog without a parent, drive it through control ids and messages, read
 * back the field's text and call OnOK directly, so they pump no messages themselves. Their steps
 * build on each other: each drag or OnOK starts from the state the one before it left.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "panels/ANDurationDialog.h"
#include "panels/ANSpeedDialog.h"
#include "panels/ANTimecodeEdit.h"
#include "ui/controls/LDialogControls.h"

namespace {

TEST(SpeedDialog, PercentAndFactorBothWays) {
  struct {
    double factor;
    int percent;
    bool reverse;
  } const shown[] = {
      {1.0, 100, false}, {-0.5, 50, true}, {0.333, 33, false},  // truncated
      {8.0, 800, false}, {-0.009, 0, false},                     // below 1 %: 0, no sign left
      {0.0, 0, false},   {1e300, 2147483647, false},
  };
  for (const auto& s : shown) {
    // Starts as the opposite of the expected flag, so a call that never writes it fails the check
    // below.
    bool reverse = !s.reverse;
    EXPECT_EQ(SpeedPercentOf(s.factor, &reverse), s.percent) << s.factor;
    EXPECT_EQ(reverse, s.reverse) << s.factor;
  }
  // Text that is not a plain whole number, such as "5a" or "-5", gives 0, while "801" and a number
  // too long for an int give the cap of 800.
  struct {
    const wchar_t* text;
    int percent;
  } const typed[] = {
      {L"50", 50}, {L" 800 ", 800}, {L"801", 800}, {L"99999999999999", 800},  // the up-down's highest
      {L"0", 0},   {L"", 0},        {L"5a", 0},    {L"-5", 0},  {L"1", 1},
  };
  for (const auto& t : typed) EXPECT_EQ(ParseSpeedPercent(t.text), t.percent) << std::wstring(t.text);
  EXPECT_EQ(SpeedFactorOf(50, true), -0.5);
  EXPECT_EQ(SpeedFactorOf(100, false), 1.0);
  EXPECT_EQ(SpeedFactorOf(800, false), 8.0);
}

TEST(DurationDialog, SecondsAndDragsWithTheirLimits) {
  struct {
    const wchar_t* text;
    int result;
    int32_t ms;
  } const seconds[] = {
      {L"2.5", kDurationSecondsOk, 2500},
      {L" 0.001 ", kDurationSecondsOk, 1},
      {L"0.0004", kDurationTooShort, -1},  // truncates to 0 ms
      {L"0", kDurationTooShort, -1},
      {L"-3", kDurationTooShort, -1},  // below the field's 0
      {L"20000", kDurationSecondsOk, 10000000},  // above the field's 10,000 s
      {L"1.5s", kDurationInvalidCharacters, -1},
      {L"", kDurationInvalidCharacters, -1},
      {L"abc", kDurationInvalidCharacters, -1},
  };
  for (const auto& s : seconds) {
    // The refused rows expect this -1 back, so a refusal that stored a duration, even 0, would
    // show.
    int32_t ms = -1;
    EXPECT_EQ(ParseDurationSeconds(s.text, &ms), s.result) << std::wstring(s.text);
    EXPECT_EQ(ms, s.ms) << std::wstring(s.text);
  }
  constexpr int32_t kThreeHours = 10800000;
  struct {
    int32_t ms;
    int pixels;
    int32_t maximum;
    int32_t expected;
  } const drags[] = {
      {5000, 20, kThreeHours, 25000},             // 20 pixels: 20 seconds more
      {5000, -3, kThreeHours, 2000},
      {5000, -10, kThreeHours, 0},                // not below 0
      {kThreeHours - 1000, 5, kThreeHours, kThreeHours},  // stops at 3 hours
      {0, 2147483647, kThreeHours, kThreeHours},  // no overflow on the way
  };
  // One pixel is 1000 ms: 5000 - 3 x 1000 = 2000. The last row's product, 2147483647 x 1000, does
  // not fit in 32 bits, so it must be widened or limited before the clamp.
  for (const auto& d : drags)
    EXPECT_EQ(DraggedDuration(d.ms, d.pixels, d.maximum), d.expected) << d.ms << " " << d.pixels;
}

TEST(TimecodeEdit, NumbersAreClampedToTheLimits) {
  struct {
    const wchar_t* text;
    double stored, minimum, maximum, expected;
  } const cases[] = {
      {L"250", 5, 0, 100, 100},  // a typed 250 becomes 100
      {L"-4", 5, 0, 100, 0},
      {L"42.5", 5, 0, 100, 42.5},
      {L"x", 5, 0, 100, 5},  // not a number: the stored value
      {L"", 7, 0, 100, 7},
      {L"1e9", 0, -DBL_MAX, DBL_MAX, 1e9},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ClampEditNumber(c.text, c.stored, c.minimum, c.maximum), c.expected) << std::wstring(c.text);
}

// The speed dialog as it opens for a reversed half speed, and what "Set"
// answers for what the field holds.
TEST(SpeedDialog, SetRefusesZeroAndKeepsTheSign) {
  ANSpeedDialog dialog(-0.5);
  ASSERT_TRUE(LDialog::CreateModeless(&dialog, nullptr));
  const HWND window = dialog.Window();
  wchar_t text[32] = L"";
  GetDlgItemTextW(window, ANSpeedDialog::kField, text, 32);
  EXPECT_STREQ(text, L"50");
  EXPECT_TRUE(DlgGetCheck(&dialog, ANSpeedDialog::kReverse));
  EXPECT_TRUE(dialog.OnOK());
  EXPECT_EQ(dialog.Factor(), -0.5);
  SetDlgItemTextW(window, ANSpeedDialog::kField, L"0");
  EXPECT_FALSE(dialog.OnOK());
  EXPECT_EQ(dialog.Factor(), -0.5);
  // Reset has to clear the reverse box as well as restore 100: with the box still checked, the
  // next OnOK would give -1.0.
  dialog.OnCommand(ANSpeedDialog::kReset, BN_CLICKED);
  EXPECT_TRUE(dialog.OnOK());
  EXPECT_EQ(dialog.Factor(), 1.0);
  DestroyWindow(window);
}

// A drag of the value text (its code 6001) moves the duration a second per
// pixel, within 0 and the caller's maximum; OK answers what it shows.
TEST(DurationDialog, DraggingTheTimecodeMovesItASecondPerPixel) {
  ANDurationDialog dialog(L"Edit Object Duration", L"object_duration", 60000, false, 25, 5000);
  ASSERT_TRUE(LDialog::CreateModeless(&dialog, nullptr));
  const HWND window = dialog.Window();
  struct {
    int pixels;
    // Each drag starts from the clamped result of the one before: 5 + 20 = 25, 25 - 30 stops at 0,
    // 0 + 100 stops at the 60 s maximum, 60 - 2 = 58. Were the overshoot kept, 100 - 2 would still
    // be held at 60.
    const wchar_t* shown;
  } const drags[] = {{20, L"00:00:25.00"}, {-30, L"00:00:00.00"}, {100, L"00:01:00.00"}, {-2, L"00:00:58.00"}};
  for (const auto& d : drags) {
    SendMessageW(window, LWM_NOTIFY_BASE + 6001, ANDurationDialog::kValue, LPARAM(d.pixels));
    wchar_t text[64] = L"";
    GetDlgItemTextW(window, ANDurationDialog::kValue, text, 64);
    EXPECT_STREQ(text, d.shown) << d.pixels;
  }
  EXPECT_TRUE(dialog.OnOK());
  EXPECT_EQ(dialog.Duration(), 58000);
  DestroyWindow(window);
}

}  // namespace
