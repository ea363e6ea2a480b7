#include "image/LRandom.h"

#include <gtest/gtest.h>

namespace {

TEST(LRandom, Xorshift128) {
  LRandom random;
  random.Seed(1, 2, 3, 4);
  // t = 1 ^ (1 << 11) = 0x801; w = 4 ^ 0 ^ 0x801 ^ 0x8 = 0x80D
  EXPECT_EQ(random.Next(), 0x80Du);
  EXPECT_EQ(random.x, 2u);
  EXPECT_EQ(random.y, 3u);
  EXPECT_EQ(random.z, 4u);
  EXPECT_EQ(random.w, 0x80Du);

  LRandom zero, one;
  zero.Seed(0, 0, 0, 0);
  one.Seed(1, 0, 0, 0);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(zero.Next(), one.Next());
  EXPECT_NE(zero.Next(), 0u);

  // Seeded from the runtime's generator, whose values are below 32768: x is
  // never 0, so the words are never all zero.
  LRandom seeded;
  seeded.SeedRandom();
  EXPECT_GE(seeded.x, 1u);
  EXPECT_LE(seeded.x, 32768u);
  EXPECT_LE(seeded.w, 32767u);
}

}  // namespace
