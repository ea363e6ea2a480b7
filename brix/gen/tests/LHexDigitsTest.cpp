#include "gen/LHexDigits.h"

#include <gtest/gtest.h>

namespace {

TEST(LHexDigits, ValuesOfDigitsInEitherCase) {
  const struct {
    uint32_t unit;
    int value;
  } cases[] = {
      {'0', 0},
      {'9', 9},
      {'a', 10},
      {'f', 15},
      {'A', 10},
      {'F', 15},
      {'/', -1},
      {':', -1},
      {'`', -1},
      {'g', -1},
      {'@', -1},
      {'G', -1},  // the neighbours of each range
      {0, -1},
      {' ', -1},
      {'x', -1},
      {0x130, -1},                 // '0' + 0x100: a wide unit is not cut to its low byte
      {0xFF10, -1},                // the full-width digit zero
      {uint32_t(char(0xE1)), -1},  // a signed byte from 0x80 up
  };
  for (const auto& c : cases) EXPECT_EQ(HexDigitValue(c.unit), c.value) << c.unit;
}

TEST(LHexDigits, DigitsOfValuesReadBack) {
  EXPECT_EQ(HexDigitUpper(0), '0');
  EXPECT_EQ(HexDigitUpper(9), '9');
  EXPECT_EQ(HexDigitUpper(10), 'A');
  EXPECT_EQ(HexDigitUpper(15), 'F');
  EXPECT_EQ(HexDigitUpper(0x1B), 'B');  // only the low four bits count
  for (int v = 0; v < 16; ++v) EXPECT_EQ(HexDigitValue(HexDigitUpper(v)), v) << v;
}

}  // namespace
