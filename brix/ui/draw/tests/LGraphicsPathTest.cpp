#include "ui/draw/LGraphicsPath.h"

#include <gtest/gtest.h>

#include "KPathSteps.h"
#include "KTestSupport.h"

#include <objidl.h>
#include <gdiplus.h>

#include <cmath>
#include <string>

#include "gen/LMatrix4F.h"

namespace {

class GraphicsPath : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gdiplus_.Started()); }
  ktest::GdiplusSession gdiplus_;
};

using ktest::PathSteps;

TEST_F(GraphicsPath, StepsOfLinesAndBeziersAndTheirTransform) {
  LGraphicsPath path;
  EXPECT_EQ(PathSteps(path), "");
  path.AddLineXY(1, 2, 3, 4);
  const LPointF curve[7] = {{3, 4}, {5, 4}, {6, 5}, {6, 7}, {6, 9}, {4, 9}, {3, 9}};
  path.AddBeziers(curve, 7);
  EXPECT_EQ(PathSteps(path), "0:1,2|1:3,4|3:5,4 6,5 6,7|3:6,9 4,9 3,9|");
  EXPECT_EQ(path.GetLastStatus(), 0);

  LGraphicsPath copy(path);
  LMatrix4F m;
  m.SetIdentity();
  m.m[0] = 2;   // x' = 2x + 10
  m.m[5] = -1;  // y' = -y + 100
  m.m[12] = 10;
  m.m[13] = 100;
  copy.Transform(m);
  EXPECT_EQ(PathSteps(copy), "0:12,98|1:16,96|3:20,96 22,95 22,93|3:22,91 18,91 16,91|");
  EXPECT_EQ(PathSteps(path), "0:1,2|1:3,4|3:5,4 6,5 6,7|3:6,9 4,9 3,9|");  // the original stays

  path.Reset();
  path.AddBezier({0, 0}, {0, 1}, {1, 1}, {1, 0});
  EXPECT_EQ(PathSteps(path), "0:0,0|3:0,1 1,1 1,0|");
}

TEST_F(GraphicsPath, FailuresAreKeptAndLaterCallsGoOn) {
  LGraphicsPath path;
  const LPointF two[2] = {{0, 0}, {1, 1}};
  path.AddBeziers(two, 2);  // not 3n + 1 points
  EXPECT_NE(path.GetLastStatus(), 0);
  path.AddLineXY(0, 0, 5, 0);
  EXPECT_EQ(PathSteps(path), "0:0,0|1:5,0|");
  EXPECT_NE(path.GetLastStatus(), 0);
}

TEST_F(GraphicsPath, WidenedOutlineAndOutlineHits) {
  LGraphicsPath line;
  line.AddLineXY(0, 0, 100, 0);
  LPenStyle flat;
  struct Case {
    float x, y, width;
    bool hit;
  } cases[] = {
      {50, 0, 2, true},    {50, 0.9f, 2, true},  {50, 1.5f, 2, false}, {50, 4.5f, 10, true},
      {50, -5.5f, 10, false}, {102, 0, 2, false},  // flat caps end at the end point
  };
  for (const Case& c : cases)
    EXPECT_EQ(line.IsOutlineVisible(c.x, c.y, c.width, flat), c.hit) << c.x << "," << c.y;
  LPenStyle round;
  round.startCap = round.endCap = 2;
  EXPECT_TRUE(line.IsOutlineVisible(101.5f, 0, 4, round));

  // Widening a line 100 long with a pen 10 wide and flat caps gives its
  // 100 x 10 box.
  LGraphicsPath band(line);
  EXPECT_TRUE(band.Widen(&flat, 10));
  EXPECT_EQ(band.GetLastStatus(), 0);
  float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
  LPathIterator walk(band);
  ASSERT_TRUE(walk.IsReadable());
  bool closed = false;
  for (; !walk.AtEnd(); walk.Next()) {
    closed = closed || walk.SegmentType() == 128;
    for (int i = 0; i < walk.SegmentPointCount(); ++i) {
      const LPointF& q = walk.SegmentPoints()[i];
      left = std::min(left, q.x);
      right = std::max(right, q.x);
      top = std::min(top, q.y);
      bottom = std::max(bottom, q.y);
    }
  }
  EXPECT_TRUE(closed);
  EXPECT_NEAR(left, 0, 1e-3);
  EXPECT_NEAR(right, 100, 1e-3);
  EXPECT_NEAR(top, -5, 1e-3);
  EXPECT_NEAR(bottom, 5, 1e-3);
}

}  // namespace

namespace {

TEST_F(GraphicsPath, FlattenKeepsFiguresAndStaysNearTheCurve) {
  // A quarter circle of radius 1000 far from the origin, as one Bezier, and
  // a closed triangle: the curve becomes lines within the flatness, lines
  // stay as they are.
  const float k = 0.5522847498307935f * 1000, cx = 50000, cy = 50000;
  const LPointF quarter[4] = {{cx, cy - 1000}, {cx + k, cy - 1000}, {cx + 1000, cy - k},
                              {cx + 1000, cy}};
  LGraphicsPath path;
  path.AddBeziers(quarter, 4);
  path.StartFigure();
  path.AddLineXY(0, 0, 10, 0);
  path.AddLineXY(10, 0, 0, 10);
  path.CloseFigure();
  path.Flatten(0.25f);
  ASSERT_EQ(path.GetLastStatus(), 0);

  LPathIterator walk(path);
  ASSERT_TRUE(walk.IsReadable());
  std::string kinds;
  int curvePoints = 0;
  for (; !walk.AtEnd(); walk.Next()) {
    kinds += std::to_string(walk.SegmentType()) + " ";
    if (walk.SegmentType() != 1 || walk.SegmentPoints()[0].x < 1000) continue;
    ++curvePoints;
    const double r = std::hypot(walk.SegmentPoints()[0].x - cx, walk.SegmentPoints()[0].y - cy);
    EXPECT_NEAR(r, 1000, 0.25 + 0.3);  // flatness plus the Bezier's own error
  }
  EXPECT_GE(curvePoints, 16);
  EXPECT_EQ(kinds.substr(kinds.size() - 10), "0 1 1 128 ");  // triangle, closed
  EXPECT_EQ(kinds.find('3'), std::string::npos);

  // A lone point stays a line to itself.
  LGraphicsPath dot;
  dot.AddLineXY(3, 4, 3, 4);
  dot.Flatten(0.25f);
  EXPECT_EQ(PathSteps(dot), "0:3,4|1:3,4|");
}

}  // namespace

namespace {

TEST_F(GraphicsPath, AnEarlierFailureIsNotTakenForALaterOne) {
  LGraphicsPath path;
  const LPointF two[2] = {{0, 0}, {1, 1}};
  path.AddBeziers(two, 2);  // refused, and kept as the path's status
  ASSERT_NE(path.GetLastStatus(), 0);
  path.AddLineXY(0, 0, 100, 0);
  const LPenStyle flat;
  EXPECT_TRUE(path.IsOutlineVisible(50, 0, 2, flat));
  LGraphicsPath copy(path);
  EXPECT_EQ(copy.GetLastStatus(), 0);
}

}  // namespace
