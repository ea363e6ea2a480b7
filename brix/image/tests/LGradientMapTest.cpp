#include "image/LGradientMap.h"

#include <gtest/gtest.h>

namespace {

TEST(ANGradientStop, OrderAndDifference) {
  ANGradientStop a(0xFF112233, 0.25f), b(0xFF112233, 0.25f + 1e-9f), c(0xFF112233, 1.5f);
  EXPECT_FLOAT_EQ(c.position, 1.0f);
  EXPECT_FLOAT_EQ(ANGradientStop(0, -3.0f).position, 0.0f);
  EXPECT_TRUE(ANGradientStop::IsAfter(c, a));
  EXPECT_FALSE(ANGradientStop::IsAfter(a, b));
  EXPECT_FALSE(ANGradientStop::Differs(a, b));
  EXPECT_TRUE(ANGradientStop::Differs(a, c));
  EXPECT_TRUE(ANGradientStop::Differs(a, ANGradientStop(0xFF112234, 0.25f)));
}

TEST(GradientColourTable, Stops) {
  uint32_t table[256];
  EXPECT_TRUE(BuildGradientColourTable(nullptr, table));
  for (uint32_t entry : table) ASSERT_EQ(entry, 0u);

  ANGradientStop single(0x00336699, 0.4f);
  ASSERT_TRUE(BuildGradientColourTable(&single, table));
  for (uint32_t entry : table) ASSERT_EQ(entry, 0xFF336699u);

  // Given out of order: white at 1, black at 0.
  ANGradientStop black(0xFF000000, 0.0f), white(0xFFFFFFFF, 1.0f);
  white.next = &black;
  ASSERT_TRUE(BuildGradientColourTable(&white, table));
  EXPECT_EQ(table[0], 0xFF000000u);
  EXPECT_EQ(table[128], 0xFF808080u);
  EXPECT_EQ(table[255], 0xFFFEFEFEu);
  EXPECT_EQ(white.next, &black);  // the caller's list is left alone

  // Three stops: red -> green in the first half, green -> blue after it.
  ANGradientStop red(0xFFFF0000, 0.0f), green(0xFF00FF00, 0.5f), blue(0xFF0000FF, 1.0f);
  red.next = &green;
  green.next = &blue;
  ASSERT_TRUE(BuildGradientColourTable(&red, table));
  EXPECT_EQ(table[64], 0xFF808000u);
  EXPECT_EQ(table[128], 0xFF00FF00u);
  EXPECT_EQ(table[192], 0xFF008080u);
}

TEST(GradientColourTable, KeepsTheLastColourBeyondTheLastStop) {
  // Stops ending at 0.5: entries past it stay white rather than running
  // past 255 into the neighbouring channels.
  ANGradientStop black(0xFF000000, 0.0f), white(0xFFFFFFFF, 0.5f);
  black.next = &white;
  uint32_t table[256];
  ASSERT_TRUE(BuildGradientColourTable(&black, table));
  EXPECT_EQ(table[64], 0xFF808080u);
  for (int i = 128; i < 256; ++i) ASSERT_EQ(table[i], 0xFFFFFFFFu) << i;
  // Before the first stop the first colour holds.
  ANGradientStop late(0xFF102030, 0.5f), end(0xFF405060, 1.0f);
  late.next = &end;
  ASSERT_TRUE(BuildGradientColourTable(&late, table));
  EXPECT_EQ(table[0], 0xFF102030u);
  EXPECT_EQ(table[127], 0xFF102030u);
}

}  // namespace
