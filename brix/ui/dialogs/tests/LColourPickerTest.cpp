/*
 * Checks a colour-picking dialog from its pure conversions up to real pointer input. The first
 * tests call the colour arithmetic, hexadecimal text, drag mapping, slider and screen sampling
 * directly. The swatch tests then build pickers without a window, and the last ones show the
 * dialog and drive its controls by messages and injected mouse events. The palette and the stored
 * answers live in the application's settings, which pickers read when constructed, so a test must
 * write them first and the fixture clears them around each test. Prompts and balloons go to a
 * subclass that answers and records them, which keeps a run from waiting for a user.
 */
#include "ui/dialogs/LColourPicker.h"

#include <commctrl.h>

#include "image/LColourHelpers.h"

#include <gtest/gtest.h>

#include "../../draw/tests/KCustomWindowFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <limits>
#include <string>
#include <utility>

#include "gen/LSettings.h"
#include "ui/controls/LDialogUnits.h"

namespace {

// The hue in degrees is scaled to 0..255 and rounded before it becomes a colour. For example, 120
// gives 85, and 85 / 255 is exactly a third of a turn, so pure green. 60 falls to 42, which is
// 0.988 of the way to yellow, so the green byte is 0.988 * 255 = 252, or 0xFC. COLORREF constants
// read blue, green, red from the left.
TEST(ColourPicker, PureHueColourGoesThroughAByteOfHue) {
  struct Case {
    double hue;
    COLORREF colour;
    const char* what;
  };
  const Case cases[] = {
      {0, 0x0000FF, "red"},
      {120, 0x00FF00, "green (85 of 255)"},
      {240, 0xFF0000, "blue (170 of 255)"},
      {360, 0x0000FF, "a full turn is red again"},
      {60, 0x00FCFF, "42.49999 rounds to 42: not quite yellow"},
      {-30, 0x0000FF, "below 0 is kept to 0"},
      {1e12, 0x0000FF, "far above is kept to 255"},
      {std::numeric_limits<double>::quiet_NaN(), 0x0000FF, "no hue at all"},
  };
  for (const Case& c : cases) {
    LColourPickerDialog picker;
    picker.hue = c.hue;
    // Starts at a value that no case expects, so a call that leaves the output unwritten fails,
    // even for the NaN hue.
    COLORREF colour = 1;
    picker.PureHueColour(&colour);
    EXPECT_EQ(colour, c.colour) << c.what;
  }
  // This function takes the hue as a fraction of a turn, not in degrees: 0.5 is 180 degrees.
  EXPECT_EQ(HsvToColour(0.5, 1, 1), 0xFFFF00u) << "cyan";
  EXPECT_EQ(HsvToColour(0.9, 0, 0.5), 0x808080u) << "no saturation: grey, 127.5 rounded up";
  EXPECT_EQ(HsvToColour(0.25, 2, -1), 0u) << "value clamped to 0";
}

// The two constructors differ in the middle flag as well as in the colour: a preview given a
// colour sets flags[1], a default one leaves all three flags at 0. Both fill the first and second
// colour alike.
TEST(ColourPicker, PreviewConstructors) {
  const LColourPreview plain;
  EXPECT_EQ(plain.flags[0] | plain.flags[1] | plain.flags[2], 0);
  EXPECT_EQ(plain.first.colour, 0xFFFFFFu);
  EXPECT_EQ(plain.first.alpha, 255);
  EXPECT_EQ(plain.second.colour, 0xFFFFFFu);
  EXPECT_EQ(plain.second.alpha, 255);
  const LColourPreview given(0x123456, 77);
  EXPECT_EQ(given.flags[0], 0);
  EXPECT_EQ(given.flags[1], 1);
  EXPECT_EQ(given.flags[2], 0);
  EXPECT_EQ(given.first.colour, 0x123456u);
  EXPECT_EQ(given.first.alpha, 77);
  EXPECT_EQ(given.second.colour, 0x123456u);
  EXPECT_EQ(given.second.alpha, 77);
  EXPECT_EQ(given.Window(), nullptr) << "a custom window not yet attached";
}

TEST(ColourPicker, FieldValuesRepaintTheArea) {
  ktest::ShownDialog& shown = ktest::SharedDialog();
  ASSERT_NE(shown.dialog.Window(), nullptr);
  const HWND control = shown.AddControl(4101, 10, 10, 60, 40);
  ASSERT_NE(control, nullptr);
  LColourField field;
  field.Attach(&shown.dialog, 4101);
  ASSERT_EQ(field.Window(), control);
  // Lets pending paint messages run, and then the control is validated by hand. Without a clean
  // start, the update rectangle found later could be left over from creating the control rather
  // than caused by the new values.
  ktest::DispatchMessagesFor(50);
  ValidateRect(control, nullptr);
  ASSERT_FALSE(GetUpdateRect(control, nullptr, FALSE));
  field.SetColourValues(0.25f, 0.5f, 0.75f, 1.0f);
  EXPECT_EQ(field.ColourValues()[0], 0.25f);
  EXPECT_EQ(field.ColourValues()[3], 1.0f);
  RECT update = {};
  EXPECT_TRUE(GetUpdateRect(control, &update, FALSE)) << "the area is invalidated";
  // The whole 60-pixel width of the control is expected in the update region, not just the part
  // around a marker.
  EXPECT_EQ(update.right - update.left, 60);
  DestroyWindow(control);

  LColourField unattached;
  unattached.SetColourValues(1, 2, 3, 4);  // no window: stored, nothing to repaint
  EXPECT_EQ(unattached.ColourValues()[2], 3.0f);
}

}  // namespace

// ---- Conversions, hexadecimal text, the field's mapping

namespace {

// One row of the conversion tables, used in both directions. Hue is in degrees from 0 to 360
// inclusive, saturation and value are whole percentages.
struct KColourPickerHsvCase {
  COLORREF rgb;
  int hue, saturation, value;
  const char* what;
};

// The results are rounded, not cut. For (64, 32, 16) the largest channel is 64 and the spread 48,
// so saturation is 48 / 64 = 75, value is 64 / 255 = 25.1, shown as 25, and hue is 60 * (32 - 16)
// / 48 = 20. For (255, 0, 1) the hue is 359.76, which rounds to 360, so callers must accept both 0
// and 360 as red.
TEST(ColourPicker, RgbGivesTheWholeHsvNumbersTheDialogShows) {
  const KColourPickerHsvCase cases[] = {
      {RGB(255, 0, 0), 0, 100, 100, "red"},
      {RGB(0, 0, 0), 0, 0, 0, "black: no hue, no saturation"},
      {RGB(128, 128, 128), 0, 0, 50, "grey 128: value 50.2 rounds to 50"},
      {RGB(255, 255, 255), 0, 0, 100, "white"},
      {RGB(255, 255, 0), 60, 100, 100, "yellow: red is the largest, sector 0"},
      {RGB(0, 255, 0), 120, 100, 100, "green: the second branch"},
      {RGB(0, 255, 255), 180, 100, 100, "cyan"},
      {RGB(0, 0, 255), 240, 100, 100, "blue: the third branch"},
      {RGB(255, 0, 255), 300, 100, 100, "magenta: a negative hue wraps"},
      {RGB(255, 0, 1), 360, 100, 100, "just below a full turn rounds to 360"},
      {RGB(64, 32, 16), 20, 75, 25, "a dark brown"},
  };
  for (const KColourPickerHsvCase& c : cases) {
    // None of the expected numbers is negative, so an output that was never written shows up.
    int h = -1, s = -1, v = -1;
    RgbToHsvWhole(c.rgb, &h, &s, &v);
    EXPECT_EQ(h, c.hue) << c.what;
    EXPECT_EQ(s, c.saturation) << c.what;
    EXPECT_EQ(v, c.value) << c.what;
  }
}

// The table is read backwards here, and several whole HSV triples may give the same colour: hue 0
// and hue 360 both have to produce red. Value 50 is 127.5 on the byte scale and becomes 128.
TEST(ColourPicker, HsvGivesRgbAndRgbComesBackThroughHsv) {
  const KColourPickerHsvCase cases[] = {
      {RGB(255, 0, 0), 360, 100, 100, "a full turn is red (sector 0, not 6)"},
      {RGB(255, 0, 0), 0, 100, 100, "red"},
      {RGB(128, 128, 128), 0, 0, 50, "no saturation: grey, 127.5 rounded up"},
      {RGB(128, 128, 0), 60, 100, 50, "dark yellow"},
      {RGB(0, 255, 0), 120, 100, 100, "green"},
      {RGB(0, 0, 255), 240, 100, 100, "blue"},
      {RGB(255, 0, 255), 300, 100, 100, "magenta: the last sector"},
      {RGB(0, 0, 0), 200, 100, 0, "no value: black whatever the hue"},
  };
  for (const KColourPickerHsvCase& c : cases) EXPECT_EQ(HsvWholeToRgb(c.hue, c.saturation, c.value), c.rgb) << c.what;

  // Every colour of a coarse lattice survives the float round trip exactly:
  // a wrong sector or a swapped channel shows up somewhere here.
  for (int r = 0; r < 256; r += 15)
    for (int g = 0; g < 256; g += 15)
      for (int b = 0; b < 256; b += 15) {
        // The step of 15 divides 255, so the loops reach both ends of a channel: 18 levels each,
        // 5832 colours in all.
        float h, s, v;
        RgbToHsv(r, g, b, &h, &s, &v);
        // RgbToHsv gives the value on the byte scale while HsvToRgb takes it from 0 to 1, hence
        // the division. Hue and saturation pass through unchanged.
        ASSERT_EQ(HsvToRgb(h, s, v / 255), RGB(r, g, b)) << r << "," << g << "," << b;
      }
}

// Digits are read in the order red, green, blue, although a COLORREF stores blue highest. Short
// text is filled with zeros on the right, so "1a2" means 1a 20 00 and not 00 01 a2.
TEST(ColourPicker, HexTextIsPaddedOrRefusedWithTheFirstBadCharacter) {
  struct Case {
    const wchar_t* text;
    bool ok;
    COLORREF colour;
    wchar_t bad;
    const char* what;
  };
  const Case cases[] = {
      {L"1a2", true, RGB(0x1a, 0x20, 0x00), 0, "padded on the right to 1a2000"},
      {L"FF8000", true, RGB(255, 128, 0), 0, "upper case"},
      {L"00ff7f", true, RGB(0, 255, 127), 0, "lower case"},
      {L"", true, RGB(0, 0, 0), 0, "empty: black"},
      {L"abcdef12", true, RGB(0xab, 0xcd, 0xef), 0, "only the first six count"},
      {L"12g4zz", false, 0x123456, L'g', "the first bad character is named"},
      {L" 12", false, 0x123456, L' ', "a space is not a digit"},
      {L"#ff0000", false, 0x123456, L'#', "no prefix"},
  };
  for (const Case& c : cases) {
    // A refused text must leave the caller's colour alone, so the refused cases expect this same
    // value back. The bad character likewise stays 0 on success.
    COLORREF colour = 0x123456;
    wchar_t bad = 0;
    EXPECT_EQ(ParseHexColour(c.text, &colour, &bad), c.ok) << c.what;
    EXPECT_EQ(colour, c.colour) << c.what;
    EXPECT_EQ(bad, c.bad) << c.what;
  }
  // Six digits and the terminator. The formatter writes lower case and keeps zero bytes as two
  // digits.
  wchar_t text[7];
  FormatHexColour(RGB(0x1a, 0x20, 0x00), text);
  EXPECT_STREQ(text, L"1a2000");
  FormatHexColour(RGB(255, 171, 9), text);
  EXPECT_STREQ(text, L"ffab09");
}

// The code selects the part that is dragged: 1 is the square, 2 is the bar beside it. The result
// tells the caller which triple was changed: true for hue, saturation and value, false for red,
// green and blue. The other triple is left stale, so the caller has to recompute it.
TEST(ColourPicker, FieldDragChangesTheChannelsOfItsMode) {
  struct Case {
    int mode, code, x, y;
    bool hsv;
    LColourChannels after;
    const char* what;
  };
  // A square of 255 pixels: one pixel is one step of a byte.
  LColourChannels start;
  // Six different numbers, so that a swapped channel or a write to one that should stay is caught.
  start.hue = 11, start.saturation = 22, start.value = 33, start.red = 44, start.green = 55, start.blue = 66;
  auto with = [&](int h, int s, int v, int r, int g, int b) {
    LColourChannels c;
    c.hue = h, c.saturation = s, c.value = v, c.red = r, c.green = g, c.blue = b;
    return c;
  };
  // Vertical channels count up from the last row and are cut to whole numbers. At y = 0 there are
  // 254 rows below, and 254 * 100 / 255 is 99, not 100; at y = 204 there are 50, which gives 19.
  // Horizontal channels divide x by the size, so x = 51 is hue 51 * 360 / 255 = 72. The hue bar
  // runs the other way, with 0 at the top. A y of 255 lies one row past the end and must give 0,
  // not a negative level.
  const Case cases[] = {
      {L_COLOUR_MODE_HUE, 1, 0, 0, true, with(11, 0, 99, 44, 55, 66), "hue: top left is white"},
      {L_COLOUR_MODE_HUE, 1, 127, 127, true, with(11, 49, 49, 44, 55, 66), "hue: the middle"},
      {L_COLOUR_MODE_SATURATION, 1, 51, 204, true, with(72, 22, 19, 44, 55, 66), "saturation: x hue, y value"},
      {L_COLOUR_MODE_VALUE, 1, 255, 254, true, with(360, 0, 33, 44, 55, 66), "value: x hue, y saturation"},
      {L_COLOUR_MODE_RED, 1, 10, 20, false, with(11, 22, 33, 44, 10, 234), "red: x green, y blue"},
      {L_COLOUR_MODE_GREEN, 1, 10, 20, false, with(11, 22, 33, 10, 55, 234), "green: x red, y blue"},
      {L_COLOUR_MODE_BLUE, 1, 10, 20, false, with(11, 22, 33, 234, 10, 66), "blue: x green, y red"},
      {L_COLOUR_MODE_HUE, 2, 0, 0, true, with(0, 22, 33, 44, 55, 66), "hue bar: red at the top"},
      {L_COLOUR_MODE_HUE, 2, 0, 85, true, with(120, 22, 33, 44, 55, 66), "hue bar: green a third down"},
      {L_COLOUR_MODE_SATURATION, 2, 0, 0, true, with(11, 99, 33, 44, 55, 66), "saturation bar: full at the top"},
      {L_COLOUR_MODE_VALUE, 2, 0, 255, true, with(11, 22, 0, 44, 55, 66), "value bar: the level below the end"},
      {L_COLOUR_MODE_RED, 2, 0, 254, false, with(11, 22, 33, 0, 55, 66), "red bar: none at the bottom"},
      {L_COLOUR_MODE_BLUE, 2, 0, 0, false, with(11, 22, 33, 44, 55, 254), "blue bar: the top"},
  };
  for (const Case& c : cases) {
    LColourChannels channels = start;
    EXPECT_EQ(ApplyFieldDrag(c.mode, 255, c.code, c.x, c.y, &channels), c.hsv) << c.what;
    EXPECT_EQ(channels.hue, c.after.hue) << c.what;
    EXPECT_EQ(channels.saturation, c.after.saturation) << c.what;
    EXPECT_EQ(channels.value, c.after.value) << c.what;
    EXPECT_EQ(channels.red, c.after.red) << c.what;
    EXPECT_EQ(channels.green, c.after.green) << c.what;
    EXPECT_EQ(channels.blue, c.after.blue) << c.what;
  }
}

// The largest difference over the three channels, so a tolerance on it bounds each channel
// separately instead of their sum.
int ChannelDistance(COLORREF a, COLORREF b) {
  const int d[3] = {std::abs(int(GetRValue(a)) - int(GetRValue(b))), std::abs(int(GetGValue(a)) - int(GetGValue(b))),
                    std::abs(int(GetBValue(a)) - int(GetBValue(b)))};
  return std::max(d[0], std::max(d[1], d[2]));
}

// The colour a drag picks is the colour the field shows under the pointer,
// on the square in every mode and along the bar (whose rainbow runs from red
// at the top).
TEST(ColourPicker, WhatTheFieldShowsIsWhatADragPicks) {
  const int modes[] = {L_COLOUR_MODE_HUE, L_COLOUR_MODE_SATURATION, L_COLOUR_MODE_VALUE,
                       L_COLOUR_MODE_RED, L_COLOUR_MODE_GREEN,      L_COLOUR_MODE_BLUE};
  const int size = 200;
  const LColourChannels start = LColourChannels::FromColour(RGB(200, 120, 40));
  for (int mode : modes) {
    for (int y = 0; y < size; y += 13) {
      for (int x = 0; x < size; x += 17) {
        LColourChannels picked = start;
        // The answer decides which triple is current: after an HSV drag the red, green and blue
        // members still hold the starting colour.
        const bool hsv = ApplyFieldDrag(mode, size, 1, x, y, &picked);
        const COLORREF got = hsv ? HsvWholeToRgb(picked.hue, picked.saturation, picked.value) : picked.Colour();
        // The field takes its vertical coordinate upwards from the bottom, while pixels count
        // downwards, so y is flipped.
        const COLORREF shown = ColourFieldSquareAt(mode, start, float(x) / size, 1.0f - float(y) / size);
        // Exact equality cannot hold, because the drag cuts to whole degrees and percentages while
        // the field works in fractions. One percent is 2.55 steps of a byte, and one degree of hue
        // moves a fully saturated channel by 255 / 60 = 4.25 steps.
        ASSERT_LE(ChannelDistance(got, shown), 12) << "mode " << mode << " at " << x << "," << y;
      }
      LColourChannels picked = start;
      const bool hsv = ApplyFieldDrag(mode, size, 2, 0, y, &picked);
      // In the red, green and blue modes the bar is not compared here.
      if (!hsv) continue;
      // The bar of an HSV mode shows the channel it sets; compare through
      // the level marker, which the bar follows.
      const float level = ColourFieldBarLevel(mode, picked);
      // The marker is measured down from the top over size - 1 rows, so the last row stands for 1.
      // The margin of 0.02 absorbs the cut to whole degrees or percentages.
      EXPECT_NEAR(level, float(y) / float(size - 1), 0.02f) << "mode " << mode << " bar at " << y;
    }
  }
  // size / 6 is 33, and 33 * 360 / 200 gives hue 59 after the cut, one degree short of yellow and
  // so within the tolerance.
  LColourChannels red = start;
  ApplyFieldDrag(L_COLOUR_MODE_HUE, size, 2, 0, size / 6, &red);
  EXPECT_LE(ChannelDistance(HsvWholeToRgb(red.hue, 100, 100), ColourFieldBarAt(L_COLOUR_MODE_HUE, start, 1.0f / 6)), 12)
      << "a sixth down the hue bar is yellow, and so is the pick there";
}

// Points map linearly onto the range: x = 100 of 200 gives 180. Points outside the control are
// held at the ends, as happens when a drag leaves it, and a width of 0 gives the minimum instead
// of a division by zero.
TEST(ColourPicker, SliderMapsPointsAndKeepsItsStops) {
  LColourSlider slider;
  slider.SetRange(0, 360);
  struct Case {
    int x, width;
    float value;
  };
  const Case cases[] = {{0, 200, 0}, {100, 200, 180}, {200, 200, 360}, {-15, 200, 0}, {999, 200, 360}, {5, 0, 0}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(slider.ValueAtX(c.x, c.width), c.value) << c.x << " of " << c.width;

  // Red stands at both ends because the hue circle closes there. The stops are spaced a sixth
  // apart, and ColourAt interpolates between neighbours.
  const COLORREF rainbow[7] = {0x0000FF, 0x00FFFF, 0x00FF00, 0xFFFF00, 0xFF0000, 0xFF00FF, 0x0000FF};
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(slider.AddStop(rainbow[i], float(i) / 6));
  ASSERT_EQ(slider.StopCount(), 7);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(slider.StopColour(i).colour, rainbow[i]) << "kept across growth, stop " << i;
    EXPECT_EQ(slider.StopColour(i).alpha, 255);
    EXPECT_FLOAT_EQ(slider.StopPosition(i), float(i) / 6);
  }
  EXPECT_EQ(slider.ColourAt(0), 0x0000FFu);
  // A twelfth lies midway between the first two stops, so green is 127.5 and rounds to 0x80.
  EXPECT_EQ(slider.ColourAt(1.0f / 12), 0x0080FFu) << "half way from red to yellow";
  EXPECT_EQ(slider.ColourAt(1), 0x0000FFu);
  EXPECT_EQ(slider.ColourAt(2), 0x0000FFu) << "past the end: the last stop";
}

// ---- Swatches

constexpr wchar_t kPalette[] = L"ColorPalette";

// A picker whose two user-facing calls are replaced. The test sets the answer and the tick before
// the call, then reads how often it was asked and the last balloon that was shown.
class KSwatchPicker : public LColourPickerDialog {
 public:
  explicit KSwatchPicker(COLORREF colour) : LColourPickerDialog(colour) {}
  bool answer = false;
  bool tick = false;
  int asked = 0;
  UINT balloonAt = 0;
  std::wstring balloon, balloonTitle;

 protected:
  bool AskReplaceSwatch(bool* doNotAsk) override {
    // Counts the calls, so a test can prove that a remembered answer suppressed the question.
    ++asked;
    *doNotAsk = tick;
    return answer;
  }
  void ShowBalloon(UINT controlId, const wchar_t* text, int, const wchar_t* title) override {
    balloonAt = controlId;
    balloon = text;
    // The title may be null, and a std::wstring must not be assigned from a null pointer.
    balloonTitle = title ? title : L"";
  }
};

// A clean palette and no stored answers before and after each test.
class ColourPickerSwatches : public ::testing::Test {
 protected:
  void SetUp() override { Clean(); }
  void TearDown() override { Clean(); }
  // Static, so that a test running several cases can also call it between them; SetUp and TearDown
  // run just once per test.
  static void Clean() {
    DeleteSettingsSection(kPalette);
    DeleteSetting(L"Settings", L"SwatchesFullDoNotWarn");
    DeleteSetting(L"Settings", L"SwatchesFullReplace");
  }
  // Fills all twelve swatches so that each colour tells its slot: swatch i holds (i, 100 + i, 200
  // + i). A palette moved by one place is then visible in the values, since slot 0 would hold (1,
  // 101, 201). Alpha is not written.
  static void FillPalette() {
    for (int i = 0; i < 12; ++i) {
      wchar_t name[32];
      const int values[3] = {i, 100 + i, 200 + i};
      const wchar_t* suffix[3] = {L"R", L"G", L"B"};
      for (int k = 0; k < 3; ++k) {
        swprintf(name, 32, L"Swatch%d_%ls", i, suffix[k]);
        WriteSettingInt(kPalette, name, values[k]);
      }
    }
  }
  // Reads a swatch straight from the settings, past the picker. 0xFFFFFFFF marks an absent swatch
  // and cannot be mistaken for a colour, as RGB leaves the top byte at 0. The red entry alone
  // decides whether the swatch exists.
  static COLORREF Stored(int index) {
    wchar_t r[32], g[32], b[32];
    swprintf(r, 32, L"Swatch%d_R", index);
    swprintf(g, 32, L"Swatch%d_G", index);
    swprintf(b, 32, L"Swatch%d_B", index);
    if (!SettingExists(kPalette, r)) return 0xFFFFFFFF;
    return RGB(ReadSettingInt(kPalette, r, -1), ReadSettingInt(kPalette, g, -1), ReadSettingInt(kPalette, b, -1));
  }
};

TEST_F(ColourPickerSwatches, OkStoresTheColourInTheFirstEmptySwatchOnce) {
  {
    KSwatchPicker picker(RGB(10, 20, 30));
    EXPECT_EQ(picker.SelectedSwatch(), 0) << "the first empty swatch is selected";
    EXPECT_TRUE(picker.OnOK());
  }
  EXPECT_EQ(Stored(0), RGB(10, 20, 30));
  wchar_t text[260];
  ASSERT_TRUE(ReadSetting(kPalette, L"Swatch0_A", L"", text));
  EXPECT_STREQ(text, L"255") << "integers are decimal text";
  EXPECT_EQ(Stored(1), 0xFFFFFFFFu);

  // A new picker is needed to see the stored palette through the dialog's own loading. Swatch 0 is
  // now taken, so the selection moves on to swatch 1.
  KSwatchPicker again(RGB(10, 20, 30));
  EXPECT_TRUE(again.Swatch(0).Filled());
  EXPECT_EQ(again.Swatch(0).first.colour, RGB(10, 20, 30));
  EXPECT_EQ(again.SelectedSwatch(), 1);
  EXPECT_EQ(again.FindSwatch(LColourAlpha{RGB(10, 20, 30), 255}), 0);
  again.OnOK();
  EXPECT_EQ(Stored(1), 0xFFFFFFFFu) << "a colour already in a swatch is not stored twice";
}

// Replacing in a full palette moves the colours down one place: slot 0 is lost, slot 1 moves into
// it, and the new colour lands in slot 11. The answer is kept for later runs just when the box was
// ticked, and a remembered answer then decides without asking.
TEST_F(ColourPickerSwatches, FullPaletteAsksAndRemembersTheAnswerWhenTicked) {
  struct Case {
    bool answer, tick;
    bool shifted;
    const wchar_t* doNotWarn;
    const wchar_t* replace;
    bool shiftsLater;
    const char* what;
  };
  const Case cases[] = {
      {true, false, true, L"0", L"", false, "replace once: asked again next time"},
      {false, false, false, L"0", L"", false, "do not set, once"},
      {false, true, false, L"1", L"0", false, "do not set, never ask: later OKs store nothing"},
      {true, true, true, L"1", L"1", true, "replace, never ask: later OKs shift silently"},
  };
  for (const Case& c : cases) {
    // The fixture cleans around the whole test, not between cases, and an answer remembered by one
    // case would silence the question in the next.
    Clean();
    FillPalette();
    {
      KSwatchPicker picker(RGB(1, 2, 3));
      // With no empty swatch there is nothing to select by default, and -1 stands for that. This
      // is the state in which OK has to ask.
      EXPECT_EQ(picker.SelectedSwatch(), -1) << c.what;
      picker.answer = c.answer;
      picker.tick = c.tick;
      picker.OnOK();
      EXPECT_EQ(picker.asked, 1) << c.what;
    }
    EXPECT_EQ(Stored(11), c.shifted ? RGB(1, 2, 3) : RGB(11, 111, 211)) << c.what;
    EXPECT_EQ(Stored(0), c.shifted ? RGB(1, 101, 201) : RGB(0, 100, 200)) << c.what;
    wchar_t text[260];
    ReadSetting(L"Settings", L"SwatchesFullDoNotWarn", L"", text);
    EXPECT_STREQ(text, c.doNotWarn) << c.what;
    ReadSetting(L"Settings", L"SwatchesFullReplace", L"", text);
    EXPECT_STREQ(text, c.replace) << c.what;
    // Without the tick nothing was remembered, so there is no silent behaviour to check in a
    // second picker.
    if (!c.tick) continue;
    const COLORREF before11 = Stored(11);
    KSwatchPicker later(RGB(4, 5, 6));
    // The opposite answer makes an unwanted question visible in the stored colours as well as in
    // the count.
    later.answer = !c.answer;  // never asked, so never used
    later.OnOK();
    EXPECT_EQ(later.asked, 0) << c.what;
    EXPECT_EQ(Stored(11), c.shiftsLater ? RGB(4, 5, 6) : before11) << c.what;
  }
}

TEST_F(ColourPickerSwatches, SetToSwatchAndClicksOnSwatches) {
  FillPalette();
  KSwatchPicker picker(RGB(5, 105, 205));
  picker.SetToSwatch();
  // Swatch controls have consecutive ids from 2045, so swatch i is 2045 + i. The balloon points at
  // the swatch that already holds the colour, and nothing is stored.
  EXPECT_EQ(picker.balloonAt, UINT(2045 + 5)) << "already stored in swatch 5";
  EXPECT_EQ(picker.balloon, L"Selected color already set here.");

  // A colour that no swatch holds, so the call gets past the duplicate check and fails for want of
  // a selection. The balloon then sits on the last swatch, 2045 + 11.
  picker.SetNewColour(RGB(9, 9, 9));
  picker.SetToSwatch();
  EXPECT_EQ(picker.balloonAt, 2056u) << "nothing selected in a full palette";
  EXPECT_EQ(picker.balloon, L"Please select which swatch you want to replace.");
  EXPECT_EQ(picker.balloonTitle, L"No Empty Swatches");

  picker.SelectSwatch(3);
  EXPECT_EQ(picker.NewColour(), RGB(3, 103, 203)) << "a click loads the swatch";
  EXPECT_TRUE(picker.Swatch(3).Highlighted());
  picker.SetNewColour(RGB(9, 9, 9));
  picker.SelectSwatch(3);
  EXPECT_EQ(picker.NewColour(), RGB(9, 9, 9)) << "the selected swatch clicked again keeps the colour";
  // Swatch 0 behaves differently from swatch 3 above: a second click on it loads its colour again
  // and discards the edit. The loop below also confirms that the highlight left swatch 3.
  picker.SelectSwatch(0);
  picker.SetNewColour(RGB(9, 9, 9));
  picker.SelectSwatch(0);
  EXPECT_EQ(picker.NewColour(), RGB(0, 100, 200)) << "except the first one";
  for (int i = 1; i < 12; ++i) EXPECT_FALSE(picker.Swatch(i).Highlighted()) << i;

  picker.SetNewColour(RGB(7, 7, 7));
  picker.SelectSwatch(4);
  // Set again, because selecting swatch 4 has just loaded that swatch's own colour over the first
  // (7, 7, 7).
  picker.SetNewColour(RGB(7, 7, 7));
  picker.SetToSwatch();
  EXPECT_TRUE(picker.SwatchSetByUser());
  EXPECT_EQ(Stored(4), RGB(7, 7, 7));
  picker.SetNewColour(RGB(8, 8, 8));
  picker.OnOK();
  EXPECT_EQ(Stored(4), RGB(8, 8, 8)) << "after Set to Swatch, OK stores into the selected swatch again";
  // The palette is full, yet the explicit choice of a swatch lets OK overwrite it without the
  // question.
  EXPECT_EQ(picker.asked, 0);
}

// Values edited by hand in the registry are kept to a byte instead of
// wrapping around (300 would otherwise read as 44).
TEST_F(ColourPickerSwatches, StoredValuesOutsideAByteAreKeptToOne) {
  struct Case {
    const wchar_t* red;
    const wchar_t* green;
    const wchar_t* blue;
    COLORREF colour;
    const char* what;
  };
  const Case cases[] = {
      {L"300", L"-5", L"7", RGB(255, 0, 7), "above and below a byte"},
      {L"abc", L"", L"12x", RGB(0, 255, 12), "no digits: 0; empty: the default 255; digits then text"},
  };
  for (const Case& c : cases) {
    Clean();
    WriteSetting(kPalette, L"Swatch2_R", c.red);
    WriteSetting(kPalette, L"Swatch2_G", c.green);
    WriteSetting(kPalette, L"Swatch2_B", c.blue);
    KSwatchPicker picker(0);
    EXPECT_TRUE(picker.Swatch(2).Filled()) << c.what;
    EXPECT_EQ(picker.Swatch(2).first.colour, c.colour) << c.what;
    // No alpha entry was written for this swatch, so it loads as opaque.
    EXPECT_EQ(picker.Swatch(2).first.alpha, 255) << c.what;
    // Only swatch 2 is filled, so the first empty one is still swatch 0: loading copes with gaps
    // in the palette.
    EXPECT_EQ(picker.SelectedSwatch(), 0) << c.what;
  }
}

TEST_F(ColourPickerSwatches, ClickingAnEmptySwatchKeepsTheColourBeingEdited) {
  KSwatchPicker picker(RGB(50, 60, 70));
  picker.SelectSwatch(6);
  EXPECT_EQ(picker.NewColour(), RGB(50, 60, 70)) << "an empty swatch has no colour to load";
  // A click may choose any empty swatch, not just the first, and Set to Swatch then stores there
  // although swatches 0 to 5 are empty too.
  EXPECT_EQ(picker.SelectedSwatch(), 6);
  picker.SetToSwatch();
  EXPECT_EQ(Stored(6), RGB(50, 60, 70));
}

// ---- The eyedropper's screen copy

TEST(ColourPicker, EyedropperCopiesOnlyTheAreaAroundThePoint) {
  struct Case {
    POINT point;
    RECT screen;
    RECT area;
    const char* what;
  };
  // A radius of 4 around 100 covers 96 to 104, and the right and bottom edges are exclusive, hence
  // 105. In the last case a square around x = 1600 would still overlap columns 1596 to 1599; the
  // result is empty because the point itself lies off the screen. Negative coordinates are valid,
  // so they cannot be used as a sign of failure.
  const Case cases[] = {
      {{100, 100}, {0, 0, 1600, 1000}, {96, 96, 105, 105}, "nine by nine around the point"},
      {{0, 0}, {0, 0, 1600, 1000}, {0, 0, 5, 5}, "cut at the top-left corner"},
      {{1599, 999}, {0, 0, 1600, 1000}, {1595, 995, 1600, 1000}, "cut at the bottom-right corner"},
      {{-1200, 10}, {-1280, 0, 1600, 1000}, {-1204, 6, -1195, 15}, "a monitor left of the primary one"},
      {{1600, 10}, {0, 0, 1600, 1000}, {0, 0, 0, 0}, "off the screen: nothing"},
  };
  for (const Case& c : cases) {
    const RECT area = EyedropperCaptureRect(c.point, c.screen, 4);
    EXPECT_EQ(area.left, c.area.left) << c.what;
    EXPECT_EQ(area.top, c.area.top) << c.what;
    EXPECT_EQ(area.right, c.area.right) << c.what;
    EXPECT_EQ(area.bottom, c.area.bottom) << c.what;
  }
  LImage image;
  EXPECT_FALSE(CaptureScreenRect(RECT{5, 5, 5, 9}, &image)) << "an empty area";
  EXPECT_FALSE(image.IsValid());
}

// Fills its client area with one known colour that the sampling test can look for on the screen.
LRESULT CALLBACK KPaintedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    // BeginPaint also validates the update region. Without it the system would keep sending
    // WM_PAINT.
    const HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    const HBRUSH brush = CreateSolidBrush(RGB(40, 160, 220));
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST(ColourPicker, EyedropperSamplesAPaintedWindow) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = &KPaintedWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"KColourPickerPainted";
  // The result is not checked. If the test is repeated in one process the class is already
  // registered, and creating the window still works; any other failure shows as a null window
  // below.
  RegisterClassW(&wc);
  // Topmost, so that ordinary windows do not cover it. It spans 300 to 380 by 200 to 260, which
  // puts the sampled point (340, 230) at its centre.
  const HWND window = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"painted", WS_POPUP | WS_VISIBLE, 300, 200, 80,
                                      60, nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  UpdateWindow(window);
  COLORREF colour = 0;
  // What a window has painted may reach the screen a little later, so the test repaints and
  // samples until the colour appears or the wait runs out.
  const bool seen = ktest::PumpUntil([&] {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    return SampleScreenPixel(POINT{340, 230}, &colour) && colour == RGB(40, 160, 220);
  });
  EXPECT_TRUE(seen) << std::hex << colour;
  LImage image;
  // The screen rectangle is simply large enough not to cut the area: 336 to 345 and 226 to 235,
  // nine pixels each way.
  ASSERT_TRUE(CaptureScreenRect(EyedropperCaptureRect(POINT{340, 230}, RECT{0, 0, 4000, 4000}, 4), &image));
  EXPECT_EQ(image.width, 9);
  EXPECT_EQ(image.height, 9);
  DestroyWindow(window);
}

// ---- The dialog's controls

struct KShownPicker {
  KSwatchPicker picker;
  explicit KShownPicker(COLORREF colour) : picker(colour) {
    LDialog::CreateModeless(&picker, nullptr);
    const HWND window = picker.Window();
    // A constructor cannot use the fatal gtest assertions, so a failed creation is left for the
    // test to detect through Window().
    if (!window) return;
    // The size the modal run's template gives it: 65.5 characters by 43 lines.
    picker.SetClientSize(CharsToPixelsX(window, 65.5f), LinesToPixelsY(window, 43.0f));
    // SWP_NOSIZE makes the two zeros for the size ignored, which keeps the client size set just
    // before.
    SetWindowPos(window, HWND_TOP, 40, 40, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    ktest::DispatchMessagesFor();
  }
  ~KShownPicker() {
    // The body of the destructor runs before the picker member is destroyed, so the window goes
    // first, while the object that handles its messages still exists. The remaining messages are
    // dispatched for the same reason.
    if (picker.Window()) DestroyWindow(picker.Window());
    ktest::DispatchMessagesFor();
  }
  HWND Item(int id) const { return GetDlgItem(picker.Window(), id); }
  std::wstring Text(int id) const {
    wchar_t text[260] = {};
    GetWindowTextW(Item(id), text, 260);
    return text;
  }
};

TEST_F(ColourPickerSwatches, DialogControlsFollowEachOther) {
  KShownPicker shown(RGB(255, 0, 0));
  ASSERT_NE(shown.picker.Window(), nullptr);
  wchar_t title[64] = {};
  GetWindowTextW(shown.picker.Window(), title, 64);
  EXPECT_STREQ(title, L"Edit Colors");
  // The hexadecimal edit is 2043. Further down, 2006, 2012 and 2018 are the edits for hue,
  // saturation and value, and 2024 and 2030 those for red and green.
  EXPECT_EQ(shown.Text(2043), L"ff0000");
  EXPECT_EQ(shown.Text(2006), L"0");
  EXPECT_EQ(shown.Text(2012), L"100");
  EXPECT_EQ(shown.Text(2024), L"255");
  EXPECT_GT(shown.picker.Field().Size(), 50) << "the layout gave the field its square";

  // Typing hexadecimal text: padded, every channel follows, the text stays.
  SetWindowTextW(shown.Item(2043), L"1a2");
  // Setting the text of an edit control notifies its parent before the call returns, so the result
  // can be read without dispatching messages.
  EXPECT_EQ(shown.picker.NewColour(), RGB(0x1a, 0x20, 0));
  EXPECT_EQ(shown.Text(2024), L"26");
  EXPECT_EQ(shown.Text(2030), L"32");
  // The padded form 1a2000 must not be written back while the text is still acceptable, or it
  // would overwrite what the user is typing.
  EXPECT_EQ(shown.Text(2043), L"1a2");
  SetWindowTextW(shown.Item(2043), L"zz");
  EXPECT_EQ(shown.picker.NewColour(), RGB(0x1a, 0x20, 0)) << "refused: the colour stays";
  EXPECT_EQ(shown.picker.balloon,
            L"'z' is not a valid hexadecimal value. Hex digits must be numbers 0-9 or letters A-F.");
  EXPECT_EQ(shown.Text(2043), L"1a2000") << "the edit shows the colour again";

  // An HSV edit: RGB, hex and the slider follow.
  SetWindowTextW(shown.Item(2006), L"120");
  SetWindowTextW(shown.Item(2012), L"100");
  SetWindowTextW(shown.Item(2018), L"100");
  // The three edits arrive one at a time and the colour passes through intermediate values; the
  // check waits for the last one.
  EXPECT_EQ(shown.picker.NewColour(), RGB(0, 255, 0));
  EXPECT_EQ(shown.Text(2043), L"00ff00");
  EXPECT_FLOAT_EQ(shown.picker.Slider(0).Value(), 120);
  SetWindowTextW(shown.Item(2006), L"999");
  EXPECT_EQ(shown.Text(2006), L"120") << "out of range: rewritten from the slider";

  // An RGB slider moved.
  shown.picker.Slider(5).SetValue(255);
  // The command is sent by hand with 2034 as the control id and 0 as the notification code. Full
  // blue added to green gives cyan, which is why the hue reads 180.
  SendMessageW(shown.picker.Window(), WM_COMMAND, 2034, 0);
  EXPECT_EQ(shown.picker.NewColour(), RGB(0, 255, 255));
  EXPECT_EQ(shown.Text(2006), L"180");
  EXPECT_EQ(shown.Text(2043), L"00ffff");

  // A drag on the field's square in red mode: x green, y blue.
  SendMessageW(shown.Item(2020), BM_CLICK, 0, 0);
  ktest::DispatchMessagesFor();
  EXPECT_EQ(shown.picker.Field().Mode(), L_COLOUR_MODE_RED);
  // The size of the square depends on the layout and font metrics, so the bottom row is computed
  // rather than written as a number.
  const int s = shown.picker.Field().Size();
  // The offset from the base message is the drag code, 1 for the square, with x in wParam and y in
  // lParam, both in pixels of the square. Red was already 0, so clearing green and blue leaves
  // black.
  SendMessageW(shown.picker.Window(), LWM_NOTIFY_BASE + 1, 0, s - 1);
  EXPECT_EQ(shown.picker.NewColour(), RGB(0, 0, 0)) << "bottom left: no green, no blue";
  EXPECT_EQ(shown.Text(2043), L"000000");
}

// Opening the dialog and pressing OK gives the colour it started from: the
// whole HSV numbers are shown, but the colour is not rebuilt from them (that
// round trip would move a colour such as (64, 33, 17) by a step).
TEST_F(ColourPickerSwatches, OpeningKeepsTheStartingColourExactly) {
  // Colours that do not fit whole HSV numbers well. (250, 249, 1) has saturation 249 / 250 = 99.6,
  // shown as 100, and rebuilding from that would turn its blue of 1 into 0.
  const COLORREF colours[] = {RGB(64, 33, 17), RGB(1, 2, 3), RGB(250, 249, 1), RGB(128, 128, 129)};
  for (COLORREF colour : colours) {
    KShownPicker shown(colour);
    ASSERT_NE(shown.picker.Window(), nullptr);
    EXPECT_EQ(shown.picker.NewColour(), colour) << std::hex << colour;
    wchar_t hex[7];
    FormatHexColour(colour, hex);
    EXPECT_EQ(shown.Text(2043), hex);
    EXPECT_EQ(shown.picker.StartColour(), colour);
  }
}

// The tool-tip window the dialog owns, and the tip it keeps for a control.
BOOL CALLBACK KFindOwnedTips(HWND window, LPARAM found) {
  // The pair carries data both ways through the single LPARAM: first is the owner to look for,
  // second receives the window found.
  auto* slot = reinterpret_cast<std::pair<HWND, HWND>*>(found);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  // The owner and class test alone could match several tip windows of the same dialog, so one that
  // holds a single tool, or none, is passed over.
  if (GetWindow(window, GW_OWNER) == slot->first && lstrcmpiW(name, L"tooltips_class32") == 0 &&
      SendMessageW(window, TTM_GETTOOLCOUNT, 0, 0) > 1)
    slot->second = window;
  // Goes on to the end of the enumeration, so the last match wins.
  return TRUE;
}

std::wstring KPickerTip(HWND dialog, int id) {
  std::pair<HWND, HWND> slot(dialog, nullptr);
  // A tool-tip window is an owned top-level window, not a child of the dialog, so it has to be
  // looked for among the windows of this thread.
  EnumThreadWindows(GetCurrentThreadId(), &KFindOwnedTips, reinterpret_cast<LPARAM>(&slot));
  if (!slot.second) return L"<no tip window>";
  wchar_t text[1024] = {};
  TTTOOLINFOW tool = {};
  tool.cbSize = sizeof(TTTOOLINFOW);
  tool.hwnd = dialog;
  // The control is identified by its window handle, not by its numeric id. The pair of hwnd and
  // uId must equal the one the tip was registered with, or the text stays empty.
  tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(dialog, id));
  tool.lpszText = text;
  // wParam is the room in the buffer in characters, and the text comes back through lpszText.
  SendMessageW(slot.second, TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&tool));
  return text;
}

TEST_F(ColourPickerSwatches, ControlsCarryTheirTips) {
  KShownPicker shown(RGB(255, 0, 0));
  ASSERT_NE(shown.picker.Window(), nullptr);
  const struct {
    int id;
    const wchar_t* tip;
  } cases[] = {
      {2002, L"Select this to adjust the Hue independently of Saturation and Value"},
      {2012, L"How vivid or intense the color appears"},
      {2017, L"How light or dark the color appears"},
      {2033, L"The amount of Blue in the color"},
      {2039, L"This will allow you to use the eyedropper to sample a color from anywhere on the screen"},
      {2044, L"The hexadecimal value of the newly selected color"},
      {2050, L"Swatches can be used to store and retrieve commonly used colors"},
      {2061, L"Store the currently selected color in the highlighted swatch"},
  };
  for (const auto& c : cases) EXPECT_EQ(KPickerTip(shown.picker.Window(), c.id), c.tip) << c.id;
}

// Queues a button change as system-wide input without moving the pointer. It acts wherever the
// pointer is at that time, so the pointer has to be placed first, and its messages still have to
// be pumped afterwards.
void KPickerButton(DWORD flags) {
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  SendInput(1, &input, sizeof input);
}

// Real pointer input: a drag that starts on the bar stays on the bar when
// the pointer then crosses the square, and a click on a filled swatch loads
// its colour.
TEST_F(ColourPickerSwatches, DragsKeepTheirFirstPartAndSwatchesAnswerClicks) {
  // Written before the picker is constructed, because the palette is loaded then.
  WriteSettingInt(kPalette, L"Swatch4_R", 0);
  WriteSettingInt(kPalette, L"Swatch4_G", 128);
  WriteSettingInt(kPalette, L"Swatch4_B", 255);
  KShownPicker shown(RGB(255, 0, 0));
  const HWND dialog = shown.picker.Window();
  ASSERT_NE(dialog, nullptr);
  SetForegroundWindow(dialog);
  ktest::DispatchMessagesFor(100);
  LColourField& field = shown.picker.Field();
  const int s = field.Size();
  ASSERT_GT(s, 50);
  // Brings the offsets up to date with the current size of the control before they are used to aim
  // the pointer.
  field.ComputeOffsets(field.width, field.height);
  // To the right of the square come a gap of one character and then half of the bar's 7.5
  // characters, which is the middle of the bar.
  const int barX = field.OffsetX() + s + field.CharsToPixelsX(1.0f) + field.CharsToPixelsX(7.5f) / 2;
  const int levelY = field.OffsetY() + s / 3;  // a third down the rainbow: green

  ktest::MovePointer(ktest::ScreenPoint(field.Window(), barX, levelY));
  ktest::DispatchMessagesFor(50);
  KPickerButton(MOUSEEVENTF_LEFTDOWN);
  // The drag state is numbered differently from the message codes: here 1 is the bar, which is
  // code 2 in ApplyFieldDrag, and -1 means that no drag is under way.
  EXPECT_TRUE(ktest::PumpUntil([&] { return field.DragMode() == 1; })) << "the press lies on the bar";
  // Near the bottom middle of the square, where a drag of the square itself would give a
  // saturation of about 50 and a very low value. Both staying at 100 proves that the bar kept the
  // drag.
  ktest::MovePointer(ktest::ScreenPoint(field.Window(), field.OffsetX() + s / 2, field.OffsetY() + s - 5));
  ktest::DispatchMessagesFor(100);
  KPickerButton(MOUSEEVENTF_LEFTUP);
  EXPECT_TRUE(ktest::PumpUntil([&] { return field.DragMode() == -1; })) << "the release ends the drag";
  const LColourChannels after = shown.picker.Channels();
  EXPECT_EQ(after.saturation, 100) << "the square was never dragged";
  EXPECT_EQ(after.value, 100);
  // The exact hue depends on the last pointer position and the layout, so the test asks just that
  // it left the starting 0 and that the colour agrees with it.
  EXPECT_NE(after.hue, 0) << "the bar was";
  EXPECT_EQ(shown.picker.NewColour(), HsvWholeToRgb(after.hue, 100, 100));

  const HWND swatch = shown.Item(2045 + 4);
  RECT rect;
  GetClientRect(swatch, &rect);
  ktest::MovePointer(ktest::ScreenPoint(swatch, rect.right / 2, rect.bottom / 2));
  ktest::DispatchMessagesFor(50);
  KPickerButton(MOUSEEVENTF_LEFTDOWN);
  KPickerButton(MOUSEEVENTF_LEFTUP);
  // Press and release are queued together, so the test pumps messages until the click has taken
  // effect.
  EXPECT_TRUE(ktest::PumpUntil([&] { return shown.picker.NewColour() == RGB(0, 128, 255); }))
      << std::hex << shown.picker.NewColour();
  EXPECT_EQ(shown.picker.SelectedSwatch(), 4);
  EXPECT_EQ(shown.Text(2043), L"0080ff");
}

// The topic opener is a plain function pointer without a context argument, so what it receives has
// to be kept in a global. Tests clear it before use.
std::wstring g_colourPickerTopic;
void KRecordTopic(const wchar_t* topic) { g_colourPickerTopic = topic; }

TEST_F(ColourPickerSwatches, HelpExplainsTheFieldUnderThePointerOrOpensTheTopic) {
  KShownPicker shown(RGB(255, 0, 0));
  ASSERT_NE(shown.picker.Window(), nullptr);
  // The opener is shared by the whole process, so the previous one is kept and put back at the
  // end. The fatal assertion comes before the exchange, so that an early return cannot leave the
  // recorder installed.
  const LHelpTopicOpener previous = SetHelpTopicOpener(&KRecordTopic);
  g_colourPickerTopic.clear();
  RECT ok;
  GetWindowRect(shown.Item(1), &ok);
  // Help depends on where the pointer rests. The OK button, id 1, has no explanation of its own,
  // so the general topic opens and no balloon appears.
  SetCursorPos((ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2);
  shown.picker.OnHelp();
  EXPECT_EQ(g_colourPickerTopic, L"colorpickerdlgadvanced");
  EXPECT_TRUE(shown.picker.balloon.empty());

  g_colourPickerTopic.clear();
  // Switches the field to the mode in which the bar sets the value, so the explanation must name
  // Value for the bar and Hue and Saturation for the axes.
  SendMessageW(shown.Item(2014), BM_CLICK, 0, 0);
  RECT field;
  GetWindowRect(shown.Item(2001), &field);
  SetCursorPos((field.left + field.right) / 2, (field.top + field.bottom) / 2);
  ktest::DispatchMessagesFor();
  shown.picker.OnHelp();
  EXPECT_TRUE(g_colourPickerTopic.empty());
  EXPECT_EQ(shown.picker.balloonAt, 2001u);
  EXPECT_EQ(shown.picker.balloon,
            L"The color slider on the right allows you to adjust the Value.\nThe box on the left has Hue on the "
            L"horizontal axis, and Saturation on the vertical axis.\nThe radio buttons below determine what value "
            L"is edited by the slider.");
  SetHelpTopicOpener(previous);
}

}  // namespace
