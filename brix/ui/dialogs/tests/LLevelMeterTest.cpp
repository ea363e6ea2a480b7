/*
 * Tests the level meter from its defaults and its pure arithmetic up to painting, partial
 * repainting and the tip on a real window. LevelToX is the base of the rest: the threshold column,
 * the repainted range and the painted bar ends all follow from it. Tests that need a window use
 * ShownMeter, which puts the control on a shared dialog and takes it away again. The expected
 * pixels there are computed with the meter's own functions, whose values the earlier tests have
 * pinned down.
 */
#include "ui/dialogs/LLevelMeter.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstring>
#include <string>

#include "../../draw/tests/KCustomWindowFixture.h"
#include "ui/draw/LBrush.h"

namespace {

TEST(LevelMeter, Defaults) {
  LLevelMeter meter;
  EXPECT_EQ(meter.channelCount, 1);
  EXPECT_EQ(meter.levels[0], -127) << "silence";
  // Only the first channel starts at silence. The others hold 0, which isn't shown as long as the
  // channel count is 1.
  for (int i = 1; i < LLevelMeter::kMaxChannels; ++i) ASSERT_EQ(meter.levels[i], 0) << i;
  EXPECT_EQ(meter.lowestLevel, -48);
  EXPECT_EQ(meter.highestLevel, 12);
  EXPECT_EQ(meter.tickStep, 3);
  EXPECT_EQ(meter.redThreshold, -6);
  EXPECT_EQ(meter.red, 0x2514FFu);
  EXPECT_FALSE(meter.scaleBelow);
  EXPECT_FALSE(meter.alternateColours);
  ASSERT_NE(meter.pen, nullptr);
  LOGPEN pen = {};
  // GetObjectW returns the number of bytes it stored, so this also proves that the handle is a
  // real pen.
  ASSERT_EQ(GetObjectW(meter.pen->Handle(), sizeof(pen), &pen), int(sizeof(pen)));
  EXPECT_EQ(pen.lopnStyle, UINT(PS_SOLID));
  EXPECT_EQ(pen.lopnColor, 0xA0A0A0u);
  ASSERT_NE(meter.font, nullptr);
  LOGFONTW font = {};
  ASSERT_EQ(GetObjectW(meter.font, sizeof(font), &font), int(sizeof(font)));
  EXPECT_EQ(font.lfQuality, CLEARTYPE_QUALITY);
  EXPECT_EQ(meter.Window(), nullptr);
}

TEST(LevelMeter, LevelToX) {
  const struct {
    int dB, width, minimum, maximum, x;
    const char* what;
  } cases[] = {
      {-48, 600, -48, 12, 0, "the minimum is the left edge"},
      {12, 600, -48, 12, 600, "the maximum is the full width"},
      {-6, 600, -48, 12, 420, "42 of 60 dB"},
      {-7, 100, -48, 12, 68, "41 x 100 / 60 = 68.3, truncated"},
      {-60, 600, -48, 12, 0, "below the range stays at the edge"},
      {-128, 600, -48, 12, 0, "silence"},
      {40, 600, -48, 12, 600, "above the range stays at the full width"},
      {0, 600, 12, 12, 0, "an empty range"},
      {0, 600, 12, -48, 0, "a reversed range"},
      {0, 0, -48, 12, 0, "no width"},
      {127, 30000, -128, 127, 30000, "the widest levels do not overflow"},
  };
  // The column is (dB - minimum) x width / (maximum - minimum), after the level is limited to the
  // range. For -6 dB that is 42 x 600 / 60 = 420. An empty or reversed range gives 0 instead of a
  // division.
  for (const auto& c : cases) EXPECT_EQ(LLevelMeter::LevelToX(c.dB, c.width, c.minimum, c.maximum), c.x) << c.what;
}

TEST(LevelMeter, ScaleStepAndTicks) {
  // Six pixels a character; the bars are the window less 1.5 + 0.5 characters.
  EXPECT_EQ(LLevelMeter::ScaleStepFor(30 * 6 - 12, 6.0f), 6) << "a meter 30 characters wide";
  // The window's 300 pixels less 12 leave 288, or 48 characters, which is above 45 and allows the
  // finest step. The 30-character meter has 28 left and gets 6.
  EXPECT_EQ(LLevelMeter::ScaleStepFor(50 * 6 - 12, 6.0f), 3) << "50 characters wide";
  EXPECT_EQ(LLevelMeter::ScaleStepFor(20 * 6, 6.0f), 12);
  EXPECT_EQ(LLevelMeter::ScaleStepFor(45 * 6, 6.0f), 6) << "45 characters exactly is not above 45";
  EXPECT_EQ(LLevelMeter::ScaleStepFor(0, 6.0f), 12);

  int ticks[64];
  // A range of 60 dB in steps of 12 has 60 / 12 + 1 = 6 ticks. The last would fall on 600, one
  // past the final column, so it is pulled back to 599.
  ASSERT_EQ(LLevelMeter::TickPositions(600, -48, 12, 12, ticks, 64), 6);
  const int expected[6] = {0, 120, 240, 360, 480, 599};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ticks[i], expected[i]) << "the last tick is the last column";
  EXPECT_EQ(LLevelMeter::TickPositions(600, -48, 12, 3, ticks, 64), 21);
  // A step of 1 dB would need 61 ticks, but the caller's table has 8 places and the count stops
  // there.
  EXPECT_EQ(LLevelMeter::TickPositions(600, -48, 12, 1, ticks, 8), 8) << "never beyond the table";
  // A step of 0 gives no ticks, so it never becomes a divisor.
  EXPECT_EQ(LLevelMeter::TickPositions(600, -48, 12, 0, ticks, 64), 0);
}

TEST(LevelMeter, ColumnColours) {
  LLevelMeter meter;
  // 600 columns: the threshold (-6 dB) at 420, the middle of the gradient at
  // 210.
  const struct {
    int column;
    COLORREF colour;
    const char* what;
  } cases[] = {
      {0, RGB(7, 103, 0), "green at the left edge"},
      {105, RGB(120, 179, 0), "half the first segment: 7 + 227 / 2, 103 + 152 / 2"},
      {210, RGB(234, 255, 0), "yellow at the middle"},
      {315, RGB(237, 187, 0), "half the second segment: 234 + 3, 255 - 67.5"},
      {419, RGB(239, 120, 0), "orange just before the threshold"},
      {420, 0x2514FF, "red from the threshold's column"},
      {599, 0x2514FF, "red to the end"},
  };
  // Left of the threshold the colour runs through two equal segments, green to yellow and yellow
  // to orange; from the threshold's column on it is plain red with no blending.
  for (const auto& c : cases) EXPECT_EQ(meter.ColumnColour(c.column, 600), c.colour) << c.what;

  // A threshold above the maximum: the whole width is the gradient, squeezed
  // by 60 / 68 dB.
  meter.redThreshold = 20;
  // From -48 to 20 is 68 dB, so column 599 stands at 528.5 on the 600-wide gradient. That is 228.5
  // / 300 = 0.76 of the second segment: red 234 + 3.8 and green 255 - 102.8 give 238 and 152.
  EXPECT_EQ(meter.ColumnColour(599, 600), RGB(238, 152, 0)) << "c = 599 x 60 / 68 = 528.5 of a half of 300";
  EXPECT_EQ(meter.ColumnColour(0, 600), RGB(7, 103, 0));

  // Bars too narrow for a gradient: the threshold at column 0 makes them red.
  meter.redThreshold = -6;
  // With two columns the threshold is at 42 x 2 / 60 = 1 after truncation, so column 0 is still
  // left of it. With one column it truncates to 0 and red wins.
  EXPECT_EQ(meter.ColumnColour(0, 2), RGB(7, 103, 0));
  EXPECT_EQ(meter.ColumnColour(0, 1), 0x2514FFu);
  EXPECT_EQ(meter.ColumnColour(0, 0), 0x2514FFu);
}

TEST(LevelMeter, TipLevelAndText) {
  LLevelMeter meter;
  const struct {
    int count;
    int8_t first, second;
    int level;
  } cases[] = {{1, -20, 0, -20}, {2, -20, -3, -3}, {2, -3, -20, -3}, {0, 5, 5, -127}, {3, -30, -40, -30}};
  // The level is the larger of the first two channels, or the first alone when the count is 1, and
  // -127 when there are no channels.
  for (const auto& c : cases) {
    meter.channelCount = c.count;
    meter.levels[0] = c.first;
    meter.levels[1] = c.second;
    meter.levels[2] = 100;  // a third channel never counts
    EXPECT_EQ(meter.TipLevel(), c.level) << c.count << " channels";
  }
  wchar_t text[64];
  LLevelMeter::FormatTip(-12, text, 64);
  EXPECT_STREQ(text, L"Current level: -12dB");
  LLevelMeter::FormatTip(-128, text, 64);
  // Only -128 is written as dashes. The value -127, the meter's starting level, is still printed
  // as a number.
  EXPECT_STREQ(text, L"Current level: --dB");
  LLevelMeter::FormatTip(-127, text, 64);
  EXPECT_STREQ(text, L"Current level: -127dB");
}

// A meter on a shown dialog, its window 300 x 40.
struct ShownMeter {
  // The dialog is shared and outlives this struct, so each ShownMeter has to remove its own
  // control for the id 4101 to be free for the next one.
  ktest::ShownDialog& shown = ktest::SharedDialog(true);
  LLevelMeter meter;
  HWND window = nullptr;
  explicit ShownMeter(int width = 300, int height = 40) {
    window = shown.AddControl(4101, 10, 10, width, height);
    meter.Attach(&shown.dialog, 4101);
    SetWindowPos(window, nullptr, 10, 10, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    ktest::DispatchMessagesFor(50);
  }
  ~ShownMeter() {
    // The body runs before the members are destroyed, so the meter is still there while its window
    // goes away.
    if (window) DestroyWindow(window);
  }
  // Reading the update rectangle doesn't empty it. A test has to call ValidateRect before the next
  // step, or it would measure the earlier damage too.
  RECT Update() {
    RECT r = {};
    GetUpdateRect(window, &r, FALSE);
    return r;
  }
};

TEST(LevelMeter, TheScaleAndTheBarsShareTheHeight) {
  LLevelMeter meter;  // no window: 6 pixels a character
  meter.width = 300;
  meter.height = 40;
  // At 6 pixels a character, 1.5 characters are 9 pixels on the left and 0.5 are 3 on the right.
  EXPECT_EQ(meter.BarsWidth(), 300 - 9 - 3);
  const struct {
    bool below;
    RECT bars, scale;
  } cases[] = {{false, {9, 20, 297, 40}, {0, 0, 300, 20}}, {true, {9, 0, 297, 20}, {0, 20, 300, 40}}};
  // The scale and the bars take 20 of the 40 pixels each, and scaleBelow only swaps the halves.
  // The scale keeps the full width, so its labels can reach past the ends of the bars.
  for (const auto& c : cases) {
    meter.scaleBelow = c.below;
    const RECT bars = meter.BarsRect(), scale = meter.ScaleRect();
    EXPECT_TRUE(EqualRect(&bars, &c.bars)) << c.below;
    EXPECT_TRUE(EqualRect(&scale, &c.scale)) << c.below;
  }
}

TEST(LevelMeter, SetLevelsInvalidatesOnlyWhatMoved) {
  ShownMeter shown;
  ASSERT_NE(shown.window, nullptr);
  ValidateRect(shown.window, nullptr);
  const RECT bars = shown.meter.BarsRect();
  const int width = shown.meter.BarsWidth();

  const int8_t same[1] = {-127};
  shown.meter.SetLevels(same, 1);
  RECT r = shown.Update();
  EXPECT_TRUE(IsRectEmpty(&r)) << "unchanged levels repaint nothing";

  // The bars are 288 wide, so -18 dB ends at 30 x 288 / 60 = 144. Only the stretch from the old
  // end at 0 to there has to be repainted, far short of the right edge.
  const int8_t louder[1] = {-18};
  shown.meter.SetLevels(louder, 1);
  r = shown.Update();
  EXPECT_EQ(r.top, bars.top);
  EXPECT_EQ(r.bottom, bars.bottom);
  EXPECT_LE(r.left, bars.left + 1) << "from the old level (the left edge)";
  EXPECT_GE(r.right, bars.left + LLevelMeter::LevelToX(-18, width, -48, 12) + 1);
  EXPECT_LT(r.right, bars.right) << "not beyond the new level";
  ValidateRect(shown.window, nullptr);

  int8_t many[300];
  memset(many, -20, sizeof many);
  // The input is longer than the levels array, so the count has to be cut to kMaxChannels.
  shown.meter.SetLevels(many, 300);
  EXPECT_EQ(shown.meter.channelCount, LLevelMeter::kMaxChannels) << "more channels than the meter holds";
  ValidateRect(shown.window, nullptr);

  const int8_t two[2] = {-18, -6};
  shown.meter.SetLevels(two, 2);
  r = shown.Update();
  EXPECT_EQ(r.left, 0) << "a new channel count repaints everything";
  EXPECT_EQ(r.right, 300);
  EXPECT_EQ(shown.meter.channelCount, 2);
  EXPECT_EQ(shown.meter.levels[1], -6);
}

TEST(LevelMeter, PaintsItsBarsInTheColumnColours) {
  ShownMeter shown(300, 40);
  ASSERT_NE(shown.window, nullptr);
  const int8_t levels[1] = {0};  // 0 dB, beyond the red threshold
  shown.meter.SetLevels(levels, 1);
  // RDW_UPDATENOW paints before the call returns, so the pixels can be read straight away.
  RedrawWindow(shown.window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  const RECT bars = shown.meter.BarsRect();
  const int width = shown.meter.BarsWidth();
  const int y = (bars.top + bars.bottom) / 2;
  EXPECT_EQ(ktest::WindowPixel(shown.window, bars.left + 1, y), shown.meter.ColumnColour(1, width)) << "green start";
  // The threshold is at 42 x 288 / 60 = 201 and the bar for 0 dB ends at 230, which leaves a red
  // stretch to sample. The small offsets keep the samples off the boundary columns.
  const int threshold = LLevelMeter::LevelToX(-6, width, -48, 12);
  EXPECT_EQ(ktest::WindowPixel(shown.window, bars.left + threshold + 2, y), 0x2514FFu) << "red above -6 dB";
  const int end = LLevelMeter::LevelToX(0, width, -48, 12);
  EXPECT_EQ(ktest::WindowPixel(shown.window, bars.left + end + 3, y), 0x414141u) << "the empty band beyond 0 dB";
  // Measuring 100 characters and dividing keeps the fraction of a pixel that measuring a single
  // one could lose to rounding.
  const float character = shown.meter.CharsToPixelsX(100.0f) / 100.0f;
  EXPECT_EQ(shown.meter.tickStep, LLevelMeter::ScaleStepFor(width, character)) << "the step follows the width";
  EXPECT_EQ(shown.meter.tickCount, 60 / shown.meter.tickStep + 1);
}

TEST(LevelMeter, TheTipShowsTheLevelOverTheBarsOnly) {
  ShownMeter shown(300, 40);
  ASSERT_NE(shown.window, nullptr);
  const int8_t levels[2] = {-20, -9};
  shown.meter.SetLevels(levels, 2);
  const RECT bars = shown.meter.BarsRect();
  const RECT scale = shown.meter.ScaleRect();
  // Returns what the user would read, or a marker text when no tip is visible or it has no tool.
  // The tool has to be enumerated first, because TTM_GETTEXTW finds the text by the window and id
  // that the enumeration fills in.
  const auto tipText = [&] {
    const HWND tip = shown.meter.LevelTip().Tip();
    if (!tip || !IsWindowVisible(tip)) return std::wstring(L"(none)");
    TTTOOLINFOW info = {};
    info.cbSize = sizeof info;
    if (!SendMessageW(tip, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&info))) return std::wstring(L"(no tool)");
    wchar_t text[80] = {};
    info.lpszText = text;
    SendMessageW(tip, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&info));
    return std::wstring(text);
  };
  // The handler is called directly, so the real pointer may be anywhere.
  shown.meter.OnMouseMove(bars.left + 20, (bars.top + bars.bottom) / 2);
  ktest::DispatchMessagesFor(30);
  EXPECT_EQ(tipText(), L"Current level: -9dB") << "the larger of the two channels";
  const int8_t silent[2] = {-128, -128};
  // Both channels are at -128, so their maximum is the one value that the tip writes as dashes.
  shown.meter.SetLevels(silent, 2);
  shown.meter.OnMouseMove(bars.left + 21, (bars.top + bars.bottom) / 2);
  ktest::DispatchMessagesFor(30);
  EXPECT_EQ(tipText(), L"Current level: --dB");
  shown.meter.OnMouseMove(bars.left + 20, (scale.top + scale.bottom) / 2);
  ktest::DispatchMessagesFor(30);
  EXPECT_EQ(tipText(), L"(none)") << "over the scale the tip goes";
}

}  // namespace
