/*
 * Reduces a table of ratios in place and compares both terms with the expected lowest ones.
 */
#include <gtest/gtest.h>

#include <climits>

#include "media/LMediaFormat.h"

namespace {

TEST(ReduceFraction, Table) {
  struct Case {
    LRational in;
    LRational out;
  };
  // {32, 18} divides by 2 to {16, 9}. Signs are not cancelled between the terms, so {INT_MIN,
  // INT_MIN} gives {-1, -1}.
  const Case cases[] = {
      {{32, 18}, {16, 9}},
      {{16, 9}, {16, 9}},
      {{1920, 1080}, {16, 9}},
      {{30000, 1001}, {30000, 1001}},
      {{-4, 6}, {-2, 3}},                // the sign stays where it was
      {{4, -6}, {2, -3}},
      {{0, 5}, {0, 1}},
      {{5, 0}, {5, 0}},                  // zero denominator: unchanged
      {{0, 0}, {0, 0}},
      {{INT_MIN, 2}, {INT_MIN / 2, 1}},  // no overflow taking the magnitude
      {{INT_MIN, INT_MIN}, {-1, -1}},
  };
  for (const Case& c : cases) {
    LRational r = c.in;
    ReduceFraction(&r);
    EXPECT_EQ(r.num, c.out.num) << c.in.num << "/" << c.in.den;
    EXPECT_EQ(r.den, c.out.den) << c.in.num << "/" << c.in.den;
  }
  // A null pointer must simply return.
  ReduceFraction(nullptr);
}

}  // namespace
