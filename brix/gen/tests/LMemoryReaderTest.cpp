#include "gen/LMemoryReader.h"

#include <gtest/gtest.h>

namespace {

TEST(LMemoryReader, InitRefusesEmptyBlocks) {
  const uint8_t block[4] = {};
  LMemoryReader r;
  EXPECT_FALSE(r.Init(nullptr, 4));
  EXPECT_FALSE(r.Init(block, 0));
  EXPECT_TRUE(r.Init(block, 4));
  EXPECT_EQ(r.remaining, 4u);
}

TEST(LMemoryReader, ReadsAreCutAtTheEnd) {
  const uint8_t block[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  LMemoryReader r;
  ASSERT_TRUE(r.Init(block, sizeof(block)));
  uint8_t out[16] = {};
  const struct {
    size_t ask, got;
    uint8_t first;
  } reads[] = {{1, 1, 1}, {2, 2, 2}, {4, 4, 4}, {10, 5, 8}, {3, 0, 0}};
  for (const auto& c : reads) {
    out[0] = 0;
    EXPECT_EQ(r.Read(out, c.ask), c.got) << c.ask;
    EXPECT_EQ(out[0], c.first) << c.ask;
  }
  EXPECT_EQ(r.remaining, 0u);
}

TEST(LMemoryReader, PositionAndSkipAreClamped) {
  const uint8_t block[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  LMemoryReader r;
  ASSERT_TRUE(r.Init(block, sizeof(block)));
  r.SetPosition(6);
  EXPECT_EQ(r.remaining, 4u);
  uint8_t b = 0;
  uint8_t ten[10];
  EXPECT_EQ(r.Read(ten, 10), 4u);
  r.SetPosition(1000);
  EXPECT_EQ(r.GetPosition(), 10u);
  r.Skip(-3);
  r.Read(&b, 1);
  EXPECT_EQ(b, 7);
  r.Skip(-100);
  EXPECT_EQ(r.GetPosition(), 0u);
  r.Skip(INT64_MAX);
  EXPECT_EQ(r.GetPosition(), 10u);
  EXPECT_EQ(r.remaining, 0u);
}

}  // namespace
