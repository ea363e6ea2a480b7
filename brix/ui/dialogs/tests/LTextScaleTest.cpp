/*
 * Checks how the text scale factor is derived from a reader callback and how that factor becomes a
 * base font size. A table feeds Windows versions, Wine and reader results through system
 * overrides; cases that must ignore the reader expect factor 1.0 and size 8.
 */
#include "ui/dialogs/LTextScale.h"

#include <gtest/gtest.h>

#include "gen/LSystemInfo.h"

namespace {

TEST(TextScale, TheFactorAndTheBaseFontSize) {
  // Static, so the captureless lambda can use them while the loop changes them per case.
  static float given = 0;
  static bool answer = true;
  static int calls = 0;
  const LTextScaleReader reader = [](float* factor) {
    ++calls;
    *factor = given;
    return answer;
  };
  const struct {
    DWORD major, minor;
    bool wine;
    float given;
    bool answer;
    float factor;
    int fontSize;
    const char* what;
  } cases[] = {
      {10, 0, false, 1.25f, true, 1.25f, 10, "the text size at 125 %"},
      {10, 0, false, 1.5f, true, 1.5f, 12, ""},
      {10, 0, false, 2.25f, true, 2.25f, 18, "the largest setting"},
      {6, 4, false, 1.25f, true, 1.25f, 10, "6.4 counts as Windows 10"},
      {10, 0, true, 1.25f, true, 1.0f, 8, "under Wine"},
      {6, 3, false, 1.25f, true, 1.0f, 8, "Windows 8.1"},
      {10, 0, false, 1.25f, false, 1.0f, 8, "the runtime refuses"},
      {10, 0, false, 40.0f, true, 1.0f, 8, "a factor no setting gives"},
      {10, 0, false, 0.0f, true, 1.0f, 8, "no factor"},
  };
  for (const auto& c : cases) {
    LWindowsVersionOverride system(c.major, c.minor, 19045, c.wine);
    given = c.given;
    answer = c.answer;
    const float factor = GetTextScaleFactorWith(reader);
    EXPECT_FLOAT_EQ(factor, c.factor) << c.what;
    EXPECT_EQ(BaseFontSizeForTextScale(factor), c.fontSize) << c.what;
  }
  // The table's cases have already called the reader, so the count starts again here.
  calls = 0;
  {
    LWindowsVersionOverride wine(10, 0, 19045, true);
    GetTextScaleFactorWith(reader);
  }
  EXPECT_EQ(calls, 0) << "under Wine the runtime is not asked";
  // 8 * 1.3125 is exactly 10.5, which tells rounding up from truncation or rounding to even.
  EXPECT_EQ(BaseFontSizeForTextScale(1.3125f), 11) << "10.5 rounds away from zero";
  EXPECT_FLOAT_EQ(GetTextScaleFactor(), 1.0f) << "this system (Wine) has no text scale";
}

}  // namespace
