/*
 * Pins the results of small numeric helpers at the inputs where implementations tend to differ:
 * tolerance edges, exact halves, inverted or 64-bit bounds, zeros, NaN and empty lists. The tests
 * share no state and can run in any order. Where cases sit in a table, the loop streams the input
 * into the failure message, so a new edge case is one more row.
 */
#include "gen/LNumbers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

TEST(LNumbers, ToleranceIsAbsolute) {
  // 2^-52 is the double epsilon: that difference still counts as equal, and one and a half times
  // it does not.
  const struct {
    double a, b;
    bool equal;
  } doubles[] = {
      {1.0, 1.0 + std::ldexp(1.0, -52), true},
      {0.0, std::ldexp(1.0, -52), true},
      {0.0, std::ldexp(1.5, -52), false},
      {1e10, 1e10 + 1e-5, false},  // large magnitudes get no relative slack
  };
  for (const auto& c : doubles) EXPECT_EQ(NearlyEqualDouble(c.a, c.b), c.equal) << c.a << " " << c.b;
  // 2^-23 is the float epsilon and plays the same part here.
  EXPECT_TRUE(NearlyEqualFloat(0.0f, std::ldexp(1.0f, -23)));
  EXPECT_FALSE(NearlyEqualFloat(0.0f, std::ldexp(1.5f, -23)));
  EXPECT_TRUE(IsAtMostEpsilon(std::ldexp(1.0, -52)));
  // 1e-15 looks tiny but is about 4.5 times 2^-52.
  EXPECT_FALSE(IsAtMostEpsilon(1e-15));
}

TEST(LNumbers, RoundingGoesHalfAwayFromZero) {
  // The halves tell this rule from rounding to even, which would give 2 for 2.5 and 0 for -0.5.
  // The values 0.49 and -1.49 stay just short of a half.
  const struct {
    double x, rounded;
  } cases[] = {{2.5, 3}, {-2.5, -3}, {0.49, 0}, {1.5, 2}, {-1.49, -1}, {-0.5, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(RoundDouble(c.x), c.rounded) << c.x;
    EXPECT_EQ(RoundFloat(float(c.x)), float(c.rounded)) << c.x;
  }
  EXPECT_TRUE(std::signbit(RoundDouble(-0.4)));  // -0, not +0
  EXPECT_TRUE(std::signbit(RoundFloat(-0.4f)));
  EXPECT_EQ(TruncFloat(-2.7f), -2.0f);
}

TEST(LNumbers, ClampsLetTheLowBoundWin) {
  EXPECT_EQ(ClampInt(5, 5, 3), 5);  // low >= high and x <= low
  EXPECT_EQ(ClampInt(9, 5, 3), 3);  // above both: the high bound
  EXPECT_EQ(ClampInt(4, 0, 10), 4);
  EXPECT_EQ(ClampInt(10, 0, 10), 10);
  EXPECT_EQ(ClampDouble(-1.0, 0.0, 1.0), 0.0);
  EXPECT_EQ(ClampFloat(2.0f, 0.0f, 1.0f), 1.0f);
  // 64 bits throughout: no bound or value is cut to 32 bits on the way.
  EXPECT_EQ(ClampInt64(INT64_MIN, INT32_MIN, INT32_MAX), INT32_MIN);
  // The low 32 bits of 2^32 are all zero, so a value cut on the way would come out as 0 instead of
  // INT32_MAX.
  EXPECT_EQ(ClampInt64(int64_t(1) << 32, INT32_MIN, INT32_MAX), INT32_MAX);
  // -2^40 lies between -2^41 and 0 and must come back unchanged.
  EXPECT_EQ(ClampInt64(-(int64_t(1) << 40), -(int64_t(1) << 41), 0), -(int64_t(1) << 40));
  const struct {
    int x;
    uint8_t byte;
  } bytes[] = {{INT32_MIN, 0}, {-1, 0}, {0, 0}, {1, 1}, {254, 254}, {255, 255}, {256, 255}, {INT32_MAX, 255}};
  for (const auto& c : bytes) EXPECT_EQ(ClampToByte(c.x), c.byte) << c.x;
}

TEST(LNumbers, ClampTo255SaturatesWideValues) {
  // 65536 has a zero low byte and 2^40 has 32 zero low bits, so narrowing before the clamp would
  // give 0 where 255 is due.
  const struct {
    int64_t x;
    uint8_t byte;
  } cases[] = {{65536, 255}, {-1, 0},         {255, 255},       {256, 255},
               {INT_MAX, 255}, {INT_MIN, 0}, {int64_t(1) << 40, 255}, {0, 0}, {128, 128}};
  for (const auto& c : cases) EXPECT_EQ(ClampTo255(c.x), c.byte) << c.x;
}

TEST(LNumbers, GreatestCommonDivisorOfMagnitudes) {
  const struct {
    int64_t a, b;
    // Unsigned, because the magnitude of INT64_MIN is 2^63; negating that value as an int64_t
    // would overflow.
    uint64_t gcd;
  } cases[] = {
      {0, 0, 0},  // nothing divides out
      {0, 7, 7},
      {7, 0, 7},  // zero on either side
      {12, 18, 6},
      {18, 12, 6},  // either order
      {-12, 18, 6},
      {12, -18, 6},
      {-12, -18, 6},  // signs do not count
      {17, 5, 1},
      {1, 1, 1},
      {INT32_MIN, INT32_MIN, uint64_t(1) << 31},  // beyond 32 signed bits
      {INT64_MIN, 0, uint64_t(1) << 63},          // the one magnitude beyond int64
      {INT64_MAX, INT64_MAX, uint64_t(INT64_MAX)},
  };
  for (const auto& c : cases) EXPECT_EQ(GreatestCommonDivisor(c.a, c.b), c.gcd) << c.a << ", " << c.b;
}

TEST(LNumbers, SmallHelpers) {
  // A power of two maps to itself and 0 stays 0. 0x80000000 is the highest power of two that 32
  // bits can hold.
  const struct {
    uint32_t v, next;
  } powers[] = {{0, 0}, {1, 1}, {3, 4}, {64, 64}, {65, 128}, {0x80000000u, 0x80000000u}};
  for (const auto& c : powers) EXPECT_EQ(NextPowerOfTwo(c.v), c.next) << c.v;
  EXPECT_NEAR(Log2Float(8.0f), 3.0f, 1e-5f);
  // acos(0) is a quarter turn: taken as points, (1, 1) and (1, 3) lie on one vertical line.
  EXPECT_NEAR(VectorAngle(1, 1, 1, 3), std::acos(0.0), 1e-12);
  float x = 3, y = 4;
  // The length of (3, 4) is 5, which gives 3/5 and 4/5.
  NormalizeVector(&x, &y);
  EXPECT_FLOAT_EQ(x, 0.6f);
  EXPECT_FLOAT_EQ(y, 0.8f);
  x = y = 0;
  NormalizeVector(&x, &y);  // no division by zero
  EXPECT_EQ(x, 0.0f);
}

TEST(LNumbers, LevelBytes) {
  // The range is symmetric: 200 stops at 127 and -300 at -127, not -128. NaN ends at the low
  // limit, and -0.5 rounds away from zero to -1.
  EXPECT_EQ(ToLevelByte(200.0), 127);
  EXPECT_EQ(ToLevelByte(-0.5), -1);
  EXPECT_EQ(ToLevelByte(-300.0), -127);
  EXPECT_EQ(ToLevelByte(std::numeric_limits<double>::quiet_NaN()), -127);
  // Characters that are neither digits nor '-' are passed over, so the digits of x-3y4 join up to
  // -34.
  const struct {
    const wchar_t* text;
    int level;
  } parses[] = {
      {L"-12", -12}, {L"12 dB", 12}, {L"9999", 127}, {L"-9999", -127}, {L"x-3y4", -34},
      {L"-5-", -127},  // a second '-' resets the value to 127
      {L"", 0},
  };
  for (const auto& c : parses) EXPECT_EQ(ParseLevelByte(c.text), c.level) << c.text;
}

TEST(LNumbers, CountedLevelLists) {
  LLevelList empty = {};
  LLevelList one = {1, {-20}};
  LLevelList three = {3, {-30, -5, 40}};
  // An empty list reports -127 for its minimum, maximum and pair level alike, the same floor as
  // ToLevelByte.
  EXPECT_EQ(LevelListMin(empty), -127);
  EXPECT_EQ(LevelListMax(empty), -127);
  EXPECT_EQ(LevelListMin(three), -30);
  EXPECT_EQ(LevelListMax(three), 40);
  EXPECT_EQ(LevelListPairLevel(empty), -127);
  EXPECT_EQ(LevelListPairLevel(one), -20);
  // -5 is the larger of -30 and -5; the 40 in third place has no say.
  EXPECT_EQ(LevelListPairLevel(three), -5);  // only the first two count
  LLevelList copy;
  // Filling the target with 0x55 first means equality can't come from memory that happened to
  // match: the copy has to set both the count and the values in use.
  memset(&copy, 0x55, sizeof(copy));
  CopyLevelList(&copy, three);
  EXPECT_TRUE(LevelListsEqual(copy, three));
  copy.values[2] = 41;
  EXPECT_FALSE(LevelListsEqual(copy, three));
  EXPECT_FALSE(LevelListsEqual(one, empty));
}

}  // namespace
