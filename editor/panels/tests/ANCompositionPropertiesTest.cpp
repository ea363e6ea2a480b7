// Composition Properties: what the Video page makes of the aspect-ratio
// box's text, the entries of that box, and the duration fields.
#include <gtest/gtest.h>

#include <cwchar>

#include "KTestSupport.h"
#include "model/ANCompositionServices.h"
#include "panels/ANCompositionProperties.h"

namespace {

TEST(ANCompositionPropertiesTest, AspectRatioTextTable) {
  struct Case {
    const wchar_t* text;
    bool accepted;
    int num, den;
    bool preset;
  } cases[] = {
      {L"16:10", true, 8, 5, false},       // reduced
      {L"16 : 10", true, 8, 5, false},     // spaces inside
      {L"  16:10  ", true, 8, 5, false},   // spaces around
      {L"32:20", true, 8, 5, false},       // reduced by the common divisor
      {L"5:4", true, 5, 4, false},         //
      {L"16:9", true, 16, 9, true},        // a preset
      {L"32:18", true, 16, 9, true},       // a preset once reduced
      {L"16 : 9 Widescreen TV", true, 16, 9, true},  // descriptive names hold letters
      {L"4 : 5 Vertical", true, 4, 5, true},
      {L"16:10:1", false, 0, 0, false},    // two colons
      {L"16-10", false, 0, 0, false},      // no colon
      {L"", false, 0, 0, false},           //
      {L"0:9", false, 0, 0, false},        // a zero term
      {L"16:0", false, 0, 0, false},
      {L":9", false, 0, 0, false},         // no numerator
      {L"16:", false, 0, 0, false},        // no denominator
      {L"x5:4", false, 0, 0, false},       // a letter in a custom ratio
      {L"5:4x", false, 0, 0, false},
      {L"-5:4", false, 0, 0, false},       // not a digit first
      {L"99999999999:1", false, 0, 0, false},  // past the largest term: refused, not cut
      {L"2147483647:1", true, 2147483647, 1, false},
  };
  for (const Case& c : cases) {
    int num = -1, den = -1;
    bool preset = !c.preset;
    const ANAspectTextVerdict verdict = ReadAspectRatioText(c.text, &num, &den, &preset);
    EXPECT_EQ(verdict == kAspectTextRatio, c.accepted) << testing::PrintToString(std::wstring(c.text));
    if (!c.accepted || verdict != kAspectTextRatio) continue;
    EXPECT_EQ(num, c.num) << testing::PrintToString(std::wstring(c.text));
    EXPECT_EQ(den, c.den) << testing::PrintToString(std::wstring(c.text));
    EXPECT_EQ(preset, c.preset) << testing::PrintToString(std::wstring(c.text));
  }
  EXPECT_TRUE(CheckSingleColon(L"a:b"));
  EXPECT_FALSE(CheckSingleColon(L"a::b"));
  EXPECT_FALSE(CheckSingleColon(L"ab"));
}

TEST(ANCompositionPropertiesTest, AspectRatioBoxEntries) {
  ktest::PrivateUserHive hive(L"KTestCompositionPropertiesBox");
  LoadRecentAspectRatios();
  AddRecentAspectRatio({5, 4});
  AddRecentAspectRatio({3, 2});
  wchar_t entries[12][64];
  int count = 0;
  struct Case {
    bool shortNames, custom;
    int num, den;
    int selected, count;
    const wchar_t* first;
    const wchar_t* last;
  } cases[] = {
      {false, false, 16, 9, 0, 8, L"16 : 9 Widescreen TV", L"5 : 4"},
      {true, false, 32, 18, 0, 8, L"16 : 9", L"5 : 4"},
      {true, true, 9, 16, 3, 9, L"16 : 9", L"Custom"},
      {true, false, 3, 2, 6, 8, L"16 : 9", L"5 : 4"},   // the most recent ratio first
      {true, false, 10, 8, 7, 8, L"16 : 9", L"5 : 4"},  // equal once reduced
      {true, false, 7, 2, 0, 8, L"16 : 9", L"5 : 4"},   // none: the first entry
  };
  for (const Case& c : cases) {
    const int selected = AspectRatioBoxEntries(c.shortNames, c.custom, c.num, c.den, entries, 12, &count);
    EXPECT_EQ(selected, c.selected) << c.num << ":" << c.den;
    ASSERT_EQ(count, c.count);
    EXPECT_STREQ(entries[0], c.first);
    EXPECT_STREQ(entries[count - 1], c.last);
  }
  EXPECT_STREQ(entries[6], L"3 : 2");
}

TEST(ANCompositionPropertiesTest, DurationFieldsTable) {
  struct Case {
    int32_t ms;
    double rate;
    int h, m, s, f;
  } cases[] = {
      {30000, 30, 0, 0, 30, 0},
      {3723480, 25, 1, 2, 3, 12},  // 1:02:03 and 12 frames at 25 fps
      {1019, 30, 0, 0, 1, 1},       // rounded to the nearest frame (1,016.7 ms)
      {1060, 30, 0, 0, 1, 2},
      {0, 30, 0, 0, 0, 0},
      {-5, 30, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    int fields[4];
    SplitDurationFields(c.ms, c.rate, fields);
    EXPECT_EQ(fields[0], c.h) << c.ms;
    EXPECT_EQ(fields[1], c.m) << c.ms;
    EXPECT_EQ(fields[2], c.s) << c.ms;
    EXPECT_EQ(fields[3], c.f) << c.ms;
  }
}

}  // namespace
