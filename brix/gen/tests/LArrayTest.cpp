#include "gen/LArray.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(LArray, GrowthTakesTheLargerOfTwiceTheCapacityAndTheNeed) {
  struct Case {
    uint32_t capacity, count, newCount, expectedCapacity;
  } cases[] = {
      {0, 0, 1, 1},     // an empty array gets exactly what is needed
      {5, 5, 6, 10},    // one more than the capacity doubles it
      {4, 2, 20, 20},   // a big jump takes the count itself
      {8, 3, 8, 8},     // within the capacity nothing is reallocated
  };
  for (const Case& c : cases) {
    LArrayInt a;
    ASSERT_TRUE(a.SetCapacity(c.capacity));
    ASSERT_TRUE(a.SetCount(c.count));
    ASSERT_TRUE(a.SetCount(c.newCount));
    EXPECT_EQ(a.capacity, c.expectedCapacity) << c.capacity << " -> " << c.newCount;
    EXPECT_EQ(a.count, c.newCount);
  }
}

TEST(LArray, PushBackKeepsEveryElementAcrossGrowth) {
  LArrayInt64 a;
  for (int64_t i = 0; i < 1000; i++) ASSERT_TRUE(a.PushBack(i * 3 - 7));
  EXPECT_EQ(a.count, 1000u);
  EXPECT_EQ(a.capacity, 1024u);
  for (uint32_t i = 0; i < a.count; i++) ASSERT_EQ(a[i], int64_t(i) * 3 - 7);
}

TEST(LArray, SetCapacityBelowTheCountCutsTheCount) {
  LArrayFloat a;
  for (int i = 0; i < 6; i++) a.PushBack(float(i));
  ASSERT_TRUE(a.SetCapacity(3));
  EXPECT_EQ(a.count, 3u);
  EXPECT_EQ(a.capacity, 3u);
  EXPECT_EQ(a[2], 2.0f);
  ASSERT_TRUE(a.SetCapacity(0));
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.count, 0u);
}

TEST(LArray, ZeroPolicyClearsNewStorage) {
  LArrayPointD points;
  ASSERT_TRUE(points.PushBack(LPointD{1.5, -2}));
  ASSERT_TRUE(points.SetCount(7));
  EXPECT_EQ(points[0].x, 1.5);
  for (uint32_t i = 1; i < 7; i++) EXPECT_TRUE(points[i].x == 0 && points[i].y == 0) << i;

  LArrayQuad quads(3);
  ASSERT_NE(quads.data, nullptr);
  EXPECT_EQ(quads.count, 3u);
  for (const LPointD& p : quads[2].points) EXPECT_TRUE(p.x == 0 && p.y == 0);
}

TEST(LArray, ResetCapacityAndAssignDropTheOldContent) {
  LArrayInt a;
  for (int i = 1; i <= 4; i++) a.PushBack(i);
  ASSERT_TRUE(a.ResetCapacity(10));
  EXPECT_EQ(a.count, 0u);
  EXPECT_EQ(a.capacity, 10u);
  ASSERT_TRUE(a.SetCount(10));
  for (uint32_t i = 0; i < 10; i++) EXPECT_EQ(a[i], 0);

  const int32_t values[] = {9, 8, 7};
  ASSERT_TRUE(a.Assign(values, 3));
  EXPECT_EQ(a.count, 3u);
  EXPECT_EQ(a.capacity, 10u);
  EXPECT_EQ(a[2], 7);
  const int32_t many[25] = {5};
  ASSERT_TRUE(a.Assign(many, 25));
  EXPECT_EQ(a.capacity, 25u);  // max(2 x 10, 25)
  EXPECT_EQ(a[0], 5);
  EXPECT_EQ(a[24], 0);
}

// Elements that are not plain data are constructed in every slot and
// destroyed with their block, last first.
struct Tracked {
  static int live;
  static int lastDestroyed;
  int value = -1;
  Tracked() { live++; }
  Tracked& operator=(const Tracked& other) = default;
  ~Tracked() {
    live--;
    lastDestroyed = value;
  }
};
int Tracked::live = 0;
int Tracked::lastDestroyed = 0;

TEST(LArray, ConstructedElementsLiveExactlyAsLongAsTheirBlock) {
  {
    LArray<Tracked> a;
    ASSERT_TRUE(a.SetCount(3));
    EXPECT_EQ(Tracked::live, 3);
    for (uint32_t i = 0; i < 3; i++) a[i].value = int(i) + 10;
    ASSERT_TRUE(a.SetCount(4));  // grows to 6: a new block of 6, the old 3 go
    EXPECT_EQ(Tracked::live, 6);
    EXPECT_EQ(a[2].value, 12);
    EXPECT_EQ(a[3].value, -1);
    a[5].value = 99;
    a.Free();
    EXPECT_EQ(Tracked::live, 0);
    EXPECT_EQ(Tracked::lastDestroyed, 10);  // last first: slot 0 goes last
  }
}

TEST(LArray, RefusedAllocationLeavesAnEmptyArray) {
  LArrayQuad a;
  ASSERT_TRUE(a.SetCount(16));
  // 256 GB, far more than half of what the machine has free: refused up front.
  EXPECT_FALSE(a.SetCount(UINT32_MAX));
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.count, 0u);
  EXPECT_EQ(a.capacity, 0u);
  EXPECT_TRUE(a.PushBack(LQuad{}));
}

}  // namespace
