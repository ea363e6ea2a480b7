/*
 * Checks a distance comparison at the limits of int coordinates, window class name matching on a
 * real window, and the cursor position against the system's own answer.
 */
#include "ui/draw/LWindowPoints.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(WindowPoints, WithinDistanceIsStrictAndExactForAnyPoints) {
  // Two squares of 46340 add up to 4294791200, just below 65536 squared, 4294967296. From INT_MIN
  // to INT_MAX on both axes the sum of squares no longer fits 64 bits, and the answer must still
  // be false.
  struct Case {
    POINT a, b;
    int distance;
    bool within;
  } const cases[] = {
      {{0, 0}, {3, 4}, 5, false},  // 25 is not below 25
      {{0, 0}, {3, 4}, 6, true},
      {{3, 4}, {0, 0}, 5, false},
      {{7, 7}, {7, 7}, 0, false},
      {{7, 7}, {7, 7}, 1, true},
      {{0, 0}, {65536, 0}, 1, false},  // 65536^2 wraps to 0 in 32 bits
      {{0, 0}, {46340, 46340}, 65536, true},
      {{-2000000000, 0}, {2000000000, 0}, 2000000000, false},  // the difference needs 33 bits
      {{INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, INT_MAX, false},
      {{0, 0}, {INT_MAX, 0}, INT_MAX, false},
      {{1, 0}, {INT_MAX, 0}, INT_MAX, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsWithinDistance(c.a, c.b, c.distance), c.within)
        << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y << " " << c.distance;
  }
}

TEST(WindowPoints, ClassNamesAndCursorPosition) {
  const HWND window = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // Case does not matter, but the whole name must match, and a null name matches nothing.
  EXPECT_TRUE(IsWindowClass(window, L"STATIC"));
  EXPECT_TRUE(IsWindowClass(window, L"static"));
  EXPECT_FALSE(IsWindowClass(window, L"Stati"));
  EXPECT_FALSE(IsWindowClass(window, L"Button"));
  EXPECT_FALSE(IsWindowClass(window, nullptr));
  DestroyWindow(window);
  // The handle is stale by now, and the answer must be false.
  EXPECT_FALSE(IsWindowClass(window, L"Static"));

  POINT point = {-1, -1};
  ASSERT_TRUE(GetCursorScreenPos(&point));
  POINT expected = {};
  ASSERT_TRUE(GetCursorPos(&expected));
  EXPECT_EQ(point.x, expected.x);
  EXPECT_EQ(point.y, expected.y);
}

}  // namespace
