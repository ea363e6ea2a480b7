/*
 * Tests the comparers for single channels of three-byte colour records, both directly and as qsort
 * callbacks.
 */
#include "image/LColourCompare.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace {

TEST(CompareColor, EachChannelOrdersAscending) {
  // Records are red, green, blue.
  const uint8_t a[3] = {10, 200, 5};
  const uint8_t b[3] = {20, 100, 5};
  EXPECT_EQ(CompareColorRed(a, b), -1);
  EXPECT_EQ(CompareColorRed(b, a), 1);
  EXPECT_EQ(CompareColorGreen(a, b), 1);
  EXPECT_EQ(CompareColorGreen(b, a), -1);
  EXPECT_EQ(CompareColorBlue(a, b), 0);
  // Bytes compare unsigned: 255 sorts last.
  const uint8_t high[3] = {255, 255, 255};
  EXPECT_EQ(CompareColorRed(high, a), 1);

  uint8_t records[4][3] = {{3, 9, 0}, {1, 7, 0}, {2, 8, 0}, {0, 6, 0}};
  // The element size of 3 moves whole records, so greens 9, 7, 8, 6 end up as 6, 7, 8, 9.
  qsort(records, 4, 3, CompareColorGreen);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(records[i][1], 6 + i);
}

}  // namespace
