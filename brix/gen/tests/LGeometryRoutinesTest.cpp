/*
 * Checks rectangle arithmetic, overlap, aspect fitting and hit tests, mostly through tables of
 * inputs and expected answers. Edges get the most attention: the strict tests exclude a shared
 * edge or an exact distance, while the inclusive rectangle test accepts touching. Where the order
 * of the arguments or the winding of the corners should not matter, the same row is checked both
 * ways. The tests share no state and can run in any order.
 */
#include "gen/LGeometryRoutines.h"

#include <gtest/gtest.h>

namespace {

TEST(GeometryRoutines, DoubleRectanglesMoveScaleAndDivide) {
  const LRectD source = {1, 2, 3, 4};
  LRectD out = {};
  OffsetRectD(10, 100, &out, source);
  EXPECT_EQ(out.left, 11);
  EXPECT_EQ(out.top, 102);
  EXPECT_EQ(out.right, 13);
  EXPECT_EQ(out.bottom, 104);
  // Each coordinate is multiplied, so the rectangle scales about the origin and its corner moves
  // too: left 1 * 2 = 2, top 2 * 3 = 6.
  ScaleRectD(2, 3, &out, source);
  EXPECT_EQ(out.left, 2);
  EXPECT_EQ(out.top, 6);
  EXPECT_EQ(out.right, 6);
  EXPECT_EQ(out.bottom, 12);
  // In place: the source is read whole before out is written.
  out = source;
  // The x coordinates 1 and 3 are divided by 2, and the y coordinates 2 and 4 by 4. These results
  // are exact in binary, so plain equality holds.
  DivideRectD(2, 4, &out, out);
  EXPECT_EQ(out.left, 0.5);
  EXPECT_EQ(out.top, 0.5);
  EXPECT_EQ(out.right, 1.5);
  EXPECT_EQ(out.bottom, 1.0);
}

TEST(GeometryRoutines, RectangleOverlapAndDifference) {
  struct Case {
    RECT a, b;
    bool overlap;
    const char* what;
  };
  // The last row needs more than four strict edge comparisons: 5 < 10 and 0 < 5 hold across, 5 <
  // 10 and 0 < 9 hold down, yet a rectangle of zero width overlaps nothing.
  const Case cases[] = {
      {{0, 0, 10, 10}, {5, 5, 15, 15}, true, "corner overlap"},
      {{0, 0, 10, 10}, {10, 0, 20, 10}, false, "shared vertical edge"},
      {{0, 0, 10, 10}, {0, 10, 10, 20}, false, "shared horizontal edge"},
      {{0, 0, 10, 10}, {9, 9, 20, 20}, true, "one pixel in common"},
      {{0, 0, 10, 10}, {2, 2, 3, 3}, true, "contained"},
      {{0, 0, 10, 10}, {20, 20, 30, 30}, false, "apart"},
      {{5, 5, 5, 9}, {0, 0, 10, 10}, false, "empty inside"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RectsOverlapStrict(c.a, c.b), c.overlap) << c.what;
    EXPECT_EQ(RectsOverlapStrict(c.b, c.a), c.overlap) << c.what << " (swapped)";
  }
  // Touching rectangles still intersect by the inclusive rule.
  EXPECT_TRUE(RectsIntersect(RECT{0, 0, 10, 10}, RECT{10, 0, 20, 10}));

  const RECT base = {1, 2, 3, 4};
  EXPECT_FALSE(RectsDiffer(base, RECT{1, 2, 3, 4}));
  // One side at a time is changed by 1, so a comparison that leaves out a side fails on that
  // side's turn.
  for (int side = 0; side < 4; ++side) {
    RECT other = base;
    (&other.left)[side] += 1;
    EXPECT_TRUE(RectsDiffer(base, other)) << "side " << side;
  }
}

TEST(GeometryRoutines, FitAspectInBox) {
  struct Case {
    float sw, sh, bw, bh;
    LFitBox fit;
  };
  // In the first row the width fills the box, the height is 100 * 9 / 16 = 56.25, and the offset
  // is half the rest, (100 - 56.25) / 2 = 21.875. A source without height gets width 0 and so is
  // centred at 80 / 2 = 40.
  const Case cases[] = {
      {16, 9, 100, 100, {100, 56.25f, 0, 21.875f}},  // wider: shortened, centred vertically
      {9, 16, 100, 100, {56.25f, 100, 21.875f, 0}},  // taller: narrowed
      {4, 3, 80, 60, {80, 60, 0, 0}},                // same aspect: the whole box
      {4, 0, 80, 60, {0, 60, 40, 0}},                // no source height: aspect 0, no width
      {4, 3, 80, 0, {80, 0, 0, 0}},                  // no box height: nothing to fill
      {0, 0, 0, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const LFitBox fit = FitAspectInBox(c.sw, c.sh, c.bw, c.bh);
    // The aspect 16 / 9 has no exact float value, so the comparison allows a few units in the last
    // place.
    EXPECT_FLOAT_EQ(fit.width, c.fit.width) << c.sw << "x" << c.sh << " in " << c.bw << "x" << c.bh;
    EXPECT_FLOAT_EQ(fit.height, c.fit.height) << c.sw << "x" << c.sh << " in " << c.bw << "x" << c.bh;
    EXPECT_FLOAT_EQ(fit.x, c.fit.x) << c.sw << "x" << c.sh << " in " << c.bw << "x" << c.bh;
    EXPECT_FLOAT_EQ(fit.y, c.fit.y) << c.sw << "x" << c.sh << " in " << c.bw << "x" << c.bh;
  }
}

// Both halves are tested strictly, so a point on the diagonal belongs to neither and counts as
// outside, even at the centre (5, 5).
TEST(GeometryRoutines, PointInQuadExcludesEdgesAndDiagonal) {
  // A square with corners in order; the diagonal p0-p2 splits it.
  const LQuad square = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
  // The same square wound the other way.
  const LQuad reversed = {{{0, 0}, {0, 10}, {10, 10}, {10, 0}}};
  struct Case {
    LPointD p;
    bool inside;
    const char* what;
  };
  const Case cases[] = {
      {{7, 2}, true, "inside the first half"},
      {{2, 7}, true, "inside the second half"},
      {{5, 5}, false, "on the diagonal"},
      {{0.001, 0.001}, false, "on the diagonal near p0"},
      {{5, 0}, false, "on the top edge"},
      {{10, 5}, false, "on the right edge"},
      {{0, 5}, false, "on the left edge"},
      {{0, 0}, false, "a corner"},
      {{11, 5}, false, "outside"},
      {{5, -0.5}, false, "just above"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PointInQuad(square, c.p), c.inside) << c.what;
    // Reversing the corners flips the sign of each side test, so the answer must not depend on one
    // fixed sign.
    EXPECT_EQ(PointInQuad(reversed, c.p), c.inside) << c.what << " (reversed winding)";
  }
}

TEST(GeometryRoutines, PointsWithinIsStrict) {
  struct Case {
    POINT a, b;
    int distance;
    bool within;
  };
  // The limit applies to each axis separately: (3, 3) is within 4, although its straight distance
  // is about 4.24. In the last row the difference is 4294967295, which would wrap to -1 in 32 bits
  // and look close.
  const Case cases[] = {
      {{0, 0}, {3, 3}, 4, true},
      {{0, 0}, {4, 0}, 4, false},
      {{0, 0}, {0, -4}, 4, false},
      {{0, 0}, {-3, 3}, 4, true},
      {{5, 5}, {5, 5}, 0, false},
      {{5, 5}, {5, 5}, 1, true},
      {{-2147483647 - 1, 0}, {2147483647, 0}, 2147483647, false},  // no overflow
  };
  for (const Case& c : cases)
    EXPECT_EQ(PointsWithin(c.a, c.b, c.distance), c.within)
        << "(" << c.a.x << "," << c.a.y << ") (" << c.b.x << "," << c.b.y << ") within " << c.distance;
}

}  // namespace
