/*
 * Checks the arithmetic between stored property values and what a user reads, types or drags, with
 * plain numbers and no window or model object. Formatters turn a stored value into label text, the
 * accepted-edit step turns raw typing into a number within limits, and the typed and dragged
 * functions turn a number or a pixel distance into the next stored value. The functions get the
 * current value as an argument and return the new one, so the cases need no set-up and no order.
 */
#include "ANPropertyValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using Format = void (*)(double, wchar_t*, size_t);

// Returning a string makes the comparison with the expected literal one of characters; two raw
// wide character pointers would be compared by address.
std::wstring Text(Format f, double v) {
  wchar_t out[64];
  f(v, out, 64);
  return out;
}

TEST(ANPropertyValuesTest, LabelTextsPerKind) {
  const struct {
    Format format;
    double v;
    const wchar_t* text;
    const char* what;
  } cases[] = {
      {FormatOneDecimal, 12.34, L"12.3", "a number: one decimal"},
      {FormatOneDecimal, -0.04, L"-0.0", "a small negative keeps its sign as printf does"},
      {FormatScalePercent, 1, L"100%", "whole percent: zeros and the point go"},
      {FormatScalePercent, 0.375, L"37.5%", "one decimal stays"},
      {FormatScalePercent, 0.3751, L"37.5%", "rounded to one decimal first"},
      {FormatScalePercent, 0, L"0%", "zero"},
      {FormatScalePercent, -2.5, L"-250%", "a mirrored scale"},
      {FormatRotationTurns, 450, L"1x", "450 degrees: one turn"},
      {FormatRotationDegrees, 450, L"+90.0\u00b0", "and 90 degrees, signed"},
      {FormatRotationTurns, -450, L"-1x", "turns truncate toward zero"},
      {FormatRotationDegrees, -450, L"-90.0\u00b0", "the rest keeps the sign"},
      {FormatRotationTurns, -30, L"0x", "less than a turn backwards"},
      {FormatRotationDegrees, -30, L"-30.0\u00b0", "negative rest"},
      {FormatRotationDegrees, 0, L"+0.0\u00b0", "zero reads positive"},
      {FormatOpacityPercent, 0.5, L"50%", "opacity in percent"},
      {FormatOpacityPercent, 0.999, L"100%", "rounded to whole percent"},
      {FormatVolumeDb, -3, L"-3.00dB", "a quieter sound"},
      {FormatVolumeDb, 0, L"+0.00dB", "unchanged sound reads positive"},
      {FormatVolumeDb, 12, L"+12.00dB", "the loudest"},
  };
  // Turns and degrees are two labels of one angle and have to add up to it: -450 is -1 turn, which
  // is -360, and a rest of -90. Both parts therefore truncate toward zero; rounding the turns down
  // would give -2 and a rest of +270.
  for (const auto& c : cases) EXPECT_EQ(Text(c.format, c.v), c.text) << c.what;
}

// The width of the range decides both the number of decimals and the drag speed, so a narrow range
// can be set finely.
TEST(ANPropertyValuesTest, EffectNumbersShowDecimalsByRange) {
  wchar_t out[32];
  FormatEffectNumber(0.25, 0, 1, out, 32);
  EXPECT_STREQ(out, L"0.25") << "a range of 1: two decimals";
  FormatEffectNumber(0.25, 0, 10, out, 32);
  EXPECT_STREQ(out, L"0.25") << "a range of exactly 10 still two";
  FormatEffectNumber(42.26, 0, 100, out, 32);
  EXPECT_STREQ(out, L"42.3") << "a range of 100: one decimal";
  EXPECT_DOUBLE_EQ(DraggedEffectNumber(0.5, 3, 0, 1), 0.53) << "0.01 per pixel";
  EXPECT_DOUBLE_EQ(DraggedEffectNumber(50, 3, 0, 100), 53) << "1 per pixel";
  // 5 pixels at 0.01 would give 1.04, so the upper limit applies.
  EXPECT_DOUBLE_EQ(DraggedEffectNumber(0.99, 5, 0, 1), 1) << "clamped to the range";
}

TEST(ANPropertyValuesTest, AcceptedEditTexts) {
  const struct {
    const wchar_t* typed;
    double start, minimum, maximum;
    const wchar_t* text;
    const char* what;
  } cases[] = {
      {L"42", 5, 0, 100, L"42.000000", "a number"},
      {L"abc", 5, 0, 100, L"5.000000", "letters give the value the edit began with"},
      {L"", 5, 0, 100, L"5.000000", "an empty text too"},
      {L"250", 5, 0, 100, L"100.000000", "clamped to the maximum"},
      {L"-7.5", 5, -5, 5, L"-5.000000", "clamped to the minimum"},
      {L"12abc", 5, 0, 100, L"12.000000", "a number followed by letters reads the number"},
      {L"1e999", 5, 0, 100, L"5.000000", "an overflow is no number"},
      {L"nan", 5, 0, 100, L"5.000000", "nor is nan"},
  };
  for (const auto& c : cases) {
    wchar_t out[64];
    // The start value is used when no number can be read, and the limits apply to a number that
    // was read: 250 becomes 100, while abc gives 5. The text has six decimals whatever was typed.
    FormatAcceptedEdit(c.typed, c.start, c.minimum, c.maximum, out, 64);
    EXPECT_STREQ(out, c.text) << c.what;
  }
}

TEST(ANPropertyValuesTest, PointTypedAndDragged) {
  // Display factor 100: the labels show composition units x 100.
  const ANPoint v = ANPoint{0.5, 0.25};
  // Typed values are divided by the display factor before they are stored: 80 / 100 = 0.8.
  ANPoint p = TypedPointComponent(v, true, 80, 100, -10, 10);
  EXPECT_DOUBLE_EQ(p.x, 0.8);
  EXPECT_DOUBLE_EQ(p.y, 0.25) << "the other component stays";
  // The limits are in stored units, not shown ones: 5000 / 100 = 50, which is then cut to 10.
  p = TypedPointComponent(v, false, 5000, 100, -10, 10);
  EXPECT_DOUBLE_EQ(p.y, 10) << "a changed component is clamped";
  // A pixel is worth 0.1 of the shown value, so the stored step is 10 x 0.1 / 100 = 0.01 and 0.5
  // becomes 0.51.
  p = DraggedPointComponent(v, true, 10, 100, -10, 10);
  EXPECT_DOUBLE_EQ(p.x * 100, 51) << "10 pixels add 1.0 to the shown value";
  p = DraggedPointComponent(v, true, 5 + -5, 100, -10, 10);
  EXPECT_DOUBLE_EQ(p.x, 0.5) << "5 right and 5 up add nothing";
  // The full step would be 100 x 0.1 / 100 = 0.1, giving 10.0995.
  p = DraggedPointComponent(ANPoint{9.9995, 0}, true, 100, 100, -10, 10);
  EXPECT_DOUBLE_EQ(p.x, 10) << "a drag stops at the maximum";
}

TEST(ANPropertyValuesTest, ScaleWithAndWithoutConstrain) {
  const struct {
    ANPoint current;
    bool xAxis;
    double typed;
    bool constrain;
    ANPoint expected;
    const char* what;
  } typed[] = {
      {ANPoint{2, 1}, true, 100, true, ANPoint{1, 0.5}, "constrained: the height keeps the proportion"},
      {ANPoint{2, 1}, true, 100, false, ANPoint{1, 1}, "free: the height stays"},
      {ANPoint{1, 0}, true, 50, true, ANPoint{0.5, 0.5}, "a zero height takes the new width"},
      {ANPoint{0, 1}, false, 30, true, ANPoint{0.3, 0.3}, "a zero width takes the new height"},
      {ANPoint{1, 1}, true, 100, true, ANPoint{1, 1}, "unchanged: nothing moves"},
      {ANPoint{1, 2}, false, 10000, true, ANPoint{10, 10}, "each component clamped after the proportion"},
  };
  for (const auto& c : typed) {
    // The typed percentage becomes a factor, and the other component is multiplied by new / old:
    // for {2, 1} with 100 typed, 1 x 1 / 2 = 0.5. The order of clamping shows in the last case:
    // 10000 gives a height of 100 and a width of 1 x 100 / 2 = 50, and both are cut to 10.
    // Clamping the height first would leave the width at 5.
    const ANPoint p = TypedScaleComponent(c.current, c.xAxis, c.typed, c.constrain, -10, 10);
    EXPECT_DOUBLE_EQ(p.x, c.expected.x) << c.what;
    EXPECT_DOUBLE_EQ(p.y, c.expected.y) << c.what;
  }
  ANPoint p = DraggedScaleComponent(ANPoint{1, 1}, true, 1, false, -10, 10);
  EXPECT_DOUBLE_EQ(p.x, 1.01) << "one percent per pixel";
  // The width grows by 10 x 0.01 to 2.1, and the height becomes 1 x 2.1 / 2 = 1.05.
  p = DraggedScaleComponent(ANPoint{2, 1}, true, 10, true, -10, 10);
  EXPECT_DOUBLE_EQ(p.x, 2.1);
  EXPECT_DOUBLE_EQ(p.y, 1.05) << "the other follows the ratio";
  // The arguments are the other component, the new value and the old value. A zero in the first
  // would stay zero for good and a zero in the last cannot be divided by, so both cases answer the
  // new value.
  EXPECT_DOUBLE_EQ(ScaleByRatio(0, 3, 2), 3);
  EXPECT_DOUBLE_EQ(ScaleByRatio(4, 3, 0), 3);
}

TEST(ANPropertyValuesTest, RotationTurnsAndDegrees) {
  const struct {
    double v;
    bool turns;
    double typed;
    double expected;
    const char* what;
  } cases[] = {
      {45, true, 2, 765, "two turns added to 45 degrees"},
      {400, false, 10, 370, "the rest of 400 becomes 10"},
      {450, false, 90, 450, "the rest accepted unchanged"},
      {450, true, 1, 450, "the turns accepted unchanged"},
      {-30, true, -1, -390, "a turn backwards"},
      {45, true, 2.9, 765, "typed turns are whole"},
      {45, true, 100, 3600, "clamped to the range"},
  };
  // An edit replaces one part of the angle and keeps the other: 400 is one turn and 40 degrees, so
  // typing 10 degrees gives 360 + 10 = 370. The limits apply to the whole angle, so 100 turns and
  // 45 degrees, 36045, end at 3600.
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(TypedRotation(c.v, c.turns, c.typed, -3600, 3600), c.expected) << c.what;
  EXPECT_DOUBLE_EQ(DraggedRotation(10, true, 2, -3600, 3600), 730) << "360 degrees per pixel on the turns";
  // A drag adds to the whole angle, so it can pass through zero: 10 - 15 = -5.
  EXPECT_DOUBLE_EQ(DraggedRotation(10, false, -15, -3600, 3600), -5) << "a degree per pixel";
  EXPECT_DOUBLE_EQ(DraggedRotation(3590, false, 50, -3600, 3600), 3600);
}

TEST(ANPropertyValuesTest, NumbersOpacityAndIntegers) {
  EXPECT_DOUBLE_EQ(TypedNumber(1, 300, 100), 3) << "typed at display factor 100";
  // The pixel step is divided by the factor as for points: 1 + 10 x 0.1 / 1 = 2.
  EXPECT_DOUBLE_EQ(DraggedNumber(1, 10, 1, 0, 100), 2) << "0.1 per pixel at factor 1";
  EXPECT_DOUBLE_EQ(DraggedNumber(0, -10, 1, 0, 100), 0) << "kept at the minimum";
  EXPECT_DOUBLE_EQ(TypedOpacity(0.2, 100), 1) << "typed percent";
  EXPECT_DOUBLE_EQ(DraggedOpacity(0.5, 10), 0.6) << "one percent per pixel";
  EXPECT_DOUBLE_EQ(DraggedOpacity(0.95, 10), 1) << "never above 1";
  EXPECT_DOUBLE_EQ(DraggedOpacity(0.05, -10), 0) << "never below 0";
  EXPECT_EQ(TypedInteger(3, 7.9), 7) << "the whole part";
  EXPECT_EQ(TypedInteger(3, -2.5), -2);
  // The range has to be checked before the conversion, since converting a double that does not fit
  // an integer is undefined in C++.
  EXPECT_EQ(TypedInteger(3, 1e20), 3) << "beyond an integer: unchanged";
  // 3 + 5 = 8 is cut to 6, and below, 3 - 9 = -6 is raised to 0.
  EXPECT_EQ(DraggedInteger(3, 5, 0, 6), 6) << "a pixel a step, within the range";
  EXPECT_EQ(DraggedInteger(3, -9, 0, 6), 0);
}

}  // namespace
