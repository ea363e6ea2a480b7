/*
 * Checks the basic rectangle, quad and point helpers for integer, float and double coordinates.
 * The cases settle which edges belong to a rectangle, when it counts as empty or valid, and what
 * an intersection gives when nothing is shared. Each test builds its own values, so none depends
 * on another.
 */
#include "gen/LGeometry.h"

#include <gtest/gtest.h>

namespace {

TEST(LGeometry, IntegerRectangleEdges) {
  const RECT a = {0, 0, 10, 10};
  const RECT touching = {10, 0, 20, 10};  // shares the edge x = 10
  const RECT apart = {11, 0, 20, 10};
  EXPECT_TRUE(RectsIntersect(a, touching));
  EXPECT_FALSE(RectsIntersect(a, apart));
  // The corner (10, 10) belongs to the inclusive rectangle; the half-open test below drops the
  // right edge but keeps the corner (0, 0).
  EXPECT_TRUE(PointInRect(a, 10, 10));
  EXPECT_FALSE(PointInRectHalfOpen(a, 10, 5));
  EXPECT_TRUE(PointInRectHalfOpen(a, 0, 0));
  EXPECT_TRUE(RectContainsRect(a, RECT{0, 2, 10, 3}));
  EXPECT_FALSE(RectContainsRect(a, RECT{-1, 2, 10, 3}));
  const struct {
    RECT r;
    bool empty;
  } empties[] = {{{0, 0, 0, 5}, true}, {{0, 0, 5, -1}, true}, {{0, 0, 1, 1}, false},
                 {{-2147483647 - 1, 0, 2147483647, 1}, false}};  // no overflow in the width
  for (const auto& c : empties) EXPECT_EQ(RectIsEmpty(c.r), c.empty);
}

TEST(LGeometry, IntersectionOrZero) {
  // The larger left and top and the smaller right and bottom win: top is max(0, -5) = 0, bottom is
  // min(10, 7) = 7.
  const RECT i = IntersectRects(RECT{0, 0, 10, 10}, RECT{5, -5, 15, 7});
  EXPECT_TRUE(i.left == 5 && i.top == 0 && i.right == 10 && i.bottom == 7);
  // Without the fallback to zeros the same rule would give left 5 and right 1, an inverted
  // rectangle.
  const RECT none = IntersectRects(RECT{0, 0, 1, 1}, RECT{5, 5, 6, 6});
  EXPECT_TRUE(none.left == 0 && none.top == 0 && none.right == 0 && none.bottom == 0);

  const LRectD d = LRectD{0, 0, 1, 1}.Intersection(LRectD{0.5, 0.5, 2, 2});
  EXPECT_TRUE(d.left == 0.5 && d.top == 0.5 && d.right == 1 && d.bottom == 1);
  const LRectD dn = LRectD{0, 0, 1, 1}.Intersection(LRectD{2, 2, 3, 3});
  EXPECT_TRUE(dn.left == 0 && dn.right == 0 && dn.top == 0 && dn.bottom == 0);
}

TEST(LGeometry, FloatAndDoubleRectangles) {
  const LRectF f = {0, 0, 2, 2};
  EXPECT_FALSE(f.IsEmpty());
  EXPECT_TRUE((LRectF{1, 1, 1, 3}.IsEmpty()));
  EXPECT_TRUE(f.Intersects(LRectF{2, 2, 3, 3}));
  EXPECT_TRUE(f.Contains(2, 0));
  EXPECT_TRUE(f.ContainsRect(LRectF{0.5f, 0.5f, 2, 2}));
  EXPECT_FALSE(f.ContainsRect(LRectF{0.5f, 0.5f, 2.5f, 2}));

  LRectD d = {1, 1, 1, 1};
  EXPECT_TRUE(d.IsValid());
  EXPECT_TRUE(d.IsEmpty());
  // A single-point rectangle grows just enough to take in the new point: x = -1 moves left, y = 3
  // moves bottom, and the other two sides stay.
  d.Extend(-1, 3);
  EXPECT_TRUE(d.left == -1 && d.right == 1 && d.top == 1 && d.bottom == 3);
  EXPECT_FALSE(d.IsEmpty());
  // Valid means not inverted: left 2 lies beyond right 1 here, while the zero-sized rectangle
  // above was valid.
  EXPECT_FALSE((LRectD{2, 0, 1, 1}.IsValid()));
}

TEST(LGeometry, QuadAndPoints) {
  // The corners start nonzero so that a reset that skips one is noticed.
  LQuad q = {{{1, 2}, {3, 4}, {5, 6}, {7, 8}}};
  ResetQuad(&q);
  for (const LPointD& p : q.points) EXPECT_TRUE(p.x == 0 && p.y == 0);
  EXPECT_FALSE(PointsDiffer(LPointF{1, 2}, LPointF{1, 2}));
  EXPECT_TRUE(PointsDiffer(LPointF{1, 2}, LPointF{1, 2.5f}));
}

}  // namespace
