#include "ui/dialogs/LColourPicker.h"

#include "image/LColourHelpers.h"

#include <gtest/gtest.h>

#include "../../draw/tests/KCustomWindowFixture.h"

#include <cmath>
#include <limits>

namespace {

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
    COLORREF colour = 1;
    picker.PureHueColour(&colour);
    EXPECT_EQ(colour, c.colour) << c.what;
  }
  EXPECT_EQ(HsvToColour(0.5, 1, 1), 0xFFFF00u) << "cyan";
  EXPECT_EQ(HsvToColour(0.9, 0, 0.5), 0x808080u) << "no saturation: grey, 127.5 rounded up";
  EXPECT_EQ(HsvToColour(0.25, 2, -1), 0u) << "value clamped to 0";
}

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
  ktest::Pump(50);
  ValidateRect(control, nullptr);
  ASSERT_FALSE(GetUpdateRect(control, nullptr, FALSE));
  field.SetColourValues(0.25f, 0.5f, 0.75f, 1.0f);
  EXPECT_EQ(field.ColourValues()[0], 0.25f);
  EXPECT_EQ(field.ColourValues()[3], 1.0f);
  RECT update = {};
  EXPECT_TRUE(GetUpdateRect(control, &update, FALSE)) << "the area is invalidated";
  EXPECT_EQ(update.right - update.left, 60);
  DestroyWindow(control);

  LColourField unattached;
  unattached.SetColourValues(1, 2, 3, 4);  // no window: stored, nothing to repaint
  EXPECT_EQ(unattached.ColourValues()[2], 3.0f);
}

}  // namespace
