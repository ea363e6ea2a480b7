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
  path.AddLine(1, 2, 3, 4);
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

  const LPointF bezier[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  path.Reset();
  path.AddBezier(bezier);
  EXPECT_EQ(PathSteps(path), "0:0,0|3:0,1 1,1 1,0|");
}

TEST_F(GraphicsPath, FailuresAreKeptAndLaterCallsGoOn) {
  LGraphicsPath path;
  const LPointF two[2] = {{0, 0}, {1, 1}};
  path.AddBeziers(two, 2);  // not 3n + 1 points
  EXPECT_NE(path.GetLastStatus(), 0);
  path.AddLine(0, 0, 5, 0);
  EXPECT_EQ(PathSteps(path), "0:0,0|1:5,0|");
  EXPECT_NE(path.GetLastStatus(), 0);
}

TEST_F(GraphicsPath, WidenedOutlineAndOutlineHits) {
  LGraphicsPath line;
  line.AddLine(0, 0, 100, 0);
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
  band.Widen(10, flat, 0.25f);
  EXPECT_EQ(band.GetLastStatus(), 0);
  float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
  LGraphicsPathWalker walker;
  ASSERT_TRUE(walker.Attach(band));
  LPathStep step;
  bool closed = false;
  while (walker.Next(&step)) {
    closed = closed || step.type == 128;
    for (int i = 0; i < step.count; ++i) {
      left = std::min(left, step.points[i].x);
      right = std::max(right, step.points[i].x);
      top = std::min(top, step.points[i].y);
      bottom = std::max(bottom, step.points[i].y);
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
  path.AddBezier(quarter);
  Gdiplus::DllExports::GdipStartPathFigure(path.Handle());
  path.AddLine(0, 0, 10, 0);
  path.AddLine(10, 0, 0, 10);
  Gdiplus::DllExports::GdipClosePathFigure(path.Handle());
  path.Flatten(0.25f);
  ASSERT_EQ(path.GetLastStatus(), 0);

  LGraphicsPathWalker walker;
  ASSERT_TRUE(walker.Attach(path));
  LPathStep step;
  std::string kinds;
  int curvePoints = 0;
  while (walker.Next(&step)) {
    kinds += std::to_string(step.type) + " ";
    if (step.type != 1 || step.points[0].x < 1000) continue;
    ++curvePoints;
    const double r = std::hypot(step.points[0].x - cx, step.points[0].y - cy);
    EXPECT_NEAR(r, 1000, 0.25 + 0.3);  // flatness plus the Bezier's own error
  }
  EXPECT_GE(curvePoints, 16);
  EXPECT_EQ(kinds.substr(kinds.size() - 10), "0 1 1 128 ");  // triangle, closed
  EXPECT_EQ(kinds.find('3'), std::string::npos);

  // A lone point stays a line to itself.
  LGraphicsPath dot;
  dot.AddLine(3, 4, 3, 4);
  dot.Flatten(0.25f);
  EXPECT_EQ(PathSteps(dot), "0:3,4|1:3,4|");
}

}  // namespace
