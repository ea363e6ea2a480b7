/*
 * Builds small LGraphicsPath objects on GDI+ and compares their steps, points, bounds and hit
 * answers with values worked out by hand. Paths are read back as text through PathSteps and Ends,
 * or step by step through LPathIterator: 0 starts a figure, 1 is a line, 3 a cubic Bezier with two
 * controls and an end, and 128 a close without points. The fixture has to start GDI+ before a path
 * is made. A refused call leaves its error on the path without blocking later calls.
 */
#include "ui/draw/LGraphicsPath.h"

#include <gtest/gtest.h>

#include "KPathSteps.h"
#include "KTestSupport.h"

#include <objidl.h>
#include <gdiplus.h>

#include <cmath>
#include <string>
#include <vector>

#include "gen/LMatrix4F.h"

namespace {

class GraphicsPath : public testing::Test {
 protected:
  // A fatal assertion in SetUp makes gtest skip the test body, so no path is made when GDI+ did
  // not start.
  void SetUp() override { ASSERT_TRUE(gdiplus_.Started()); }
  // As a member the session outlives the paths on a test body's stack; GDI+ objects have to be
  // gone before GDI+ shuts down.
  ktest::GdiplusSession gdiplus_;
};

using ktest::PathSteps;

TEST_F(GraphicsPath, StepsOfLinesAndBeziersAndTheirTransform) {
  LGraphicsPath path;
  EXPECT_EQ(PathSteps(path), "");
  path.AddLineXY(1, 2, 3, 4);
  // Seven points are 3 * 2 + 1: a start, then two controls and an end for each of two Beziers. The
  // start equals the end of the line before, so the expected text has no joining line.
  const LPointF curve[7] = {{3, 4}, {5, 4}, {6, 5}, {6, 7}, {6, 9}, {4, 9}, {3, 9}};
  path.AddBeziers(curve, 7);
  EXPECT_EQ(PathSteps(path), "0:1,2|1:3,4|3:5,4 6,5 6,7|3:6,9 4,9 3,9|");
  EXPECT_EQ(path.GetLastStatus(), 0);

  LGraphicsPath copy(path);
  LMatrix4F m;
  m.SetIdentity();
  // The translation sits in elements 12 and 13, as for row vectors. The start (1, 2) goes to (2 +
  // 10, -2 + 100) = (12, 98), and the control (6, 5) to (22, 95).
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
  // The refused call left no points behind, and the good call after it does not clear the kept
  // error.
  EXPECT_EQ(PathSteps(path), "0:0,0|1:5,0|");
  EXPECT_NE(path.GetLastStatus(), 0);
}

TEST_F(GraphicsPath, WidenedOutlineAndOutlineHits) {
  LGraphicsPath line;
  line.AddLineXY(0, 0, 100, 0);
  LPenStyle flat;
  // Half the width decides: a pen 2 wide reaches 1 from the line, so 0.9 hits and 1.5 misses; a
  // pen 10 wide reaches 5, so 4.5 hits and -5.5 misses.
  struct Case {
    float x, y, width;
    bool hit;
  } cases[] = {
      {50, 0, 2, true},     {50, 0.9f, 2, true},    {50, 1.5f, 2, false},
      {50, 4.5f, 10, true}, {50, -5.5f, 10, false}, {102, 0, 2, false},  // flat caps end at the end point
  };
  for (const Case& c : cases) EXPECT_EQ(line.IsOutlineVisible(c.x, c.y, c.width, flat), c.hit) << c.x << "," << c.y;
  LPenStyle round;
  round.startCap = round.endCap = 2;
  // A round cap adds half the width, 2, beyond the end at x = 100, so 101.5 is still inside.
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
  const LPointF quarter[4] = {{cx, cy - 1000}, {cx + k, cy - 1000}, {cx + 1000, cy - k}, {cx + 1000, cy}};
  LGraphicsPath path;
  path.AddBeziers(quarter, 4);
  // Without a new figure GDI+ would join the curve's end to (0, 0) with a line, and CloseFigure
  // would lead back to the curve's start.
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
    // Keeps the line ends of the flattened curve, whose x is 50000 or more, and passes over the
    // triangle below 1000. The curve's own start is a step of type 0 and is skipped too.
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
  // The point lies on the line, so the answer has to be true although the path still carries the
  // error of the refused call.
  EXPECT_TRUE(path.IsOutlineVisible(50, 0, 2, flat));
  LGraphicsPath copy(path);
  EXPECT_EQ(copy.GetLastStatus(), 0);
}

}  // namespace

namespace {

// Each segment's type and end point, coordinates rounded to 1/1000:
// "0:10,0 1:90,0 3:100,10 128".
std::string Ends(const LGraphicsPath& path) {
  LPathIterator walk(path);
  std::string out;
  char text[64];
  for (; !walk.AtEnd(); walk.Next()) {
    const int n = walk.SegmentPointCount();
    // A close has no points, so its bare type is printed; index n - 1 would be -1 here.
    if (n == 0) {
      snprintf(text, sizeof text, "%s%d", out.empty() ? "" : " ", walk.SegmentType());
    } else {
      const LPointF q = walk.SegmentPoints()[n - 1];
      // Adding 0.0 turns a rounded -0 into 0, which %g would otherwise print as "-0".
      snprintf(text, sizeof text, "%s%d:%g,%g", out.empty() ? "" : " ", walk.SegmentType(),
               std::round(q.x * 1000) / 1000 + 0.0, std::round(q.y * 1000) / 1000 + 0.0);
    }
    out += text;
  }
  return out;
}

// Collects the points in path order, a Bezier's controls before its end, so one curve of n pieces
// gives 3n + 1 entries.
std::vector<LPointF> Points(const LGraphicsPath& path) {
  std::vector<LPointF> out;
  for (LPathIterator walk(path); !walk.AtEnd(); walk.Next())
    for (int i = 0; i < walk.SegmentPointCount(); ++i) out.push_back(walk.SegmentPoints()[i]);
  return out;
}

// Type 0 counts the figures, 128 the closed ones and 3 the Bezier pieces.
int CountSegments(const LGraphicsPath& path, int type) {
  int n = 0;
  for (LPathIterator walk(path); !walk.AtEnd(); walk.Next()) n += walk.SegmentType() == type;
  return n;
}

void ExpectRect(const LRectF& r, float left, float top, float right, float bottom, float tolerance, const char* what) {
  EXPECT_NEAR(r.left, left, tolerance) << what;
  EXPECT_NEAR(r.top, top, tolerance) << what;
  EXPECT_NEAR(r.right, right, tolerance) << what;
  EXPECT_NEAR(r.bottom, bottom, tolerance) << what;
}

// The sweep is cut into pieces of at most 45 degrees, one Bezier each: 100 gives 45, 45 and 10, so
// three, with 3 * 3 + 1 = 10 points. The sign does not change the count. A sweep of 0 adds nothing
// and still answers true.
TEST_F(GraphicsPath, EllipticArcSegmentCounts) {
  const struct {
    float start, sweep;
    int beziers;
  } cases[] = {
      {0, 90, 2},    {0, 100, 3}, {0, 0, 0},   {0, -100, 3},
      {10, 45, 1},   {0, 360, 8}, {0, 720, 8},  // sweep clamped to 360
      {0, 44.5f, 1},
  };
  for (const auto& c : cases) {
    LGraphicsPath path;
    EXPECT_TRUE(path.AddEllipticArc(0, 0, 200, 100, c.start, c.sweep, 0));
    EXPECT_EQ(CountSegments(path, 3), c.beziers) << c.start << " " << c.sweep;
    EXPECT_EQ(path.GetPointCount(), c.beziers ? 3 * c.beziers + 1 : 0) << c.sweep;
  }
}

TEST_F(GraphicsPath, EllipticArcPointsFollowTheParametricPieces) {
  // Expected points worked out apart from this code, from the pieces'
  // parametric angles and k = sin(d) (sqrt(4 + 3 tan^2(d / 2)) - 1) / 3.
  const struct {
    float x, y, w, h, start, sweep, rotation;
    std::vector<LPointF> points;
  } rows[] = {
      {0,
       0,
       200,
       100,
       0,
       90,
       0,
       {{200, 50},
        {200, 68.9090f},
        {178.5469f, 86.2650f},
        {144.7214f, 94.7214f},
        {130.8364f, 98.1926f},
        {115.5238f, 100},
        {100, 100}}},
      // A negative start counts from 360: -90 is the top of the circle.
      {10, 20, 100, 100, -90, 45, 0, {{60, 20}, {73.2557f, 20}, {85.9821f, 25.2714f}, {95.3553f, 34.6447f}}},
      {10, 20, 100, 100, 270, 45, 0, {{60, 20}, {73.2557f, 20}, {85.9821f, 25.2714f}, {95.3553f, 34.6447f}}},
      // Backwards on a turned ellipse: 45, 45 and 10 degrees.
      {0,
       0,
       200,
       100,
       30,
       -100,
       30,
       {{137.7964f, 115.4654f},
        {175.9204f, 119.8675f},
        {196.9330f, 102.4013f},
        {188.1412f, 73.6174f},
        {183.0572f, 56.9723f},
        {168.5867f, 38.4425f},
        {148.0384f, 22.2650f},
        {145.4696f, 20.2425f},
        {142.8206f, 18.2686f},
        {140.1017f, 16.3507f}}},
  };
  for (const auto& row : rows) {
    LGraphicsPath path;
    // The start angle counts from the ellipse's own turned axis: in the last row 30 + 30 puts the
    // first point at 60 degrees, (37.80, 65.47) from the centre.
    path.AddEllipticArc(row.x, row.y, row.w, row.h, row.start, row.sweep, row.rotation);
    const std::vector<LPointF> got = Points(path);
    ASSERT_EQ(got.size(), row.points.size()) << row.start << " " << row.sweep;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].x, row.points[i].x, 2e-3) << row.start << " " << row.sweep << " point " << i;
      EXPECT_NEAR(got[i].y, row.points[i].y, 2e-3) << row.start << " " << row.sweep << " point " << i;
    }
  }

  // A whole circle ends where it starts; later pieces continue the figure.
  LGraphicsPath circle;
  circle.AddEllipticArc(0, 0, 100, 100, 0, 360, 0);
  const std::vector<LPointF> ring = Points(circle);
  // Eight pieces of 45 degrees share their joints: 3 * 8 + 1 = 25 points, the last one repeating
  // the first.
  ASSERT_EQ(ring.size(), 25u);
  EXPECT_NEAR(ring.front().x, ring.back().x, 1e-3);
  EXPECT_NEAR(ring.front().y, ring.back().y, 1e-3);
  EXPECT_EQ(CountSegments(circle, 0), 1);
}

// Each cubic control lies two thirds of the way from an end to the quadratic's control: from (0,
// 0) and (6, 0) towards (3, 3) that gives (2, 2) and (4, 2).
TEST_F(GraphicsPath, QuadraticsBecomeCubicsWithControlsAtTwoThirds) {
  const struct {
    LPointF start, control, end, c1, c2;
  } rows[] = {
      {{0, 0}, {3, 3}, {6, 0}, {2, 2}, {4, 2}},
      {{0, 0}, {0, 0}, {9, 0}, {0, 0}, {3, 0}},  // control on the start
      {{-3, 6}, {3, -6}, {9, 6}, {1, -2}, {5, -2}},
  };
  for (const auto& r : rows) {
    LGraphicsPath path;
    EXPECT_TRUE(path.AddQuadratic(r.start, r.control, r.end));
    LGraphicsPath continued;
    // A line of no length gives the path a last point for QuadraticTo to start from.
    continued.AddLine(r.start, r.start);
    EXPECT_TRUE(continued.QuadraticTo(r.control, r.end));
    for (const LGraphicsPath* p : {&path, &continued}) {
      const std::vector<LPointF> got = Points(*p);
      ASSERT_GE(got.size(), 4u);
      // Read from the back, because the two paths hold different numbers of points before the
      // curve's last three.
      const LPointF* bezier = got.data() + got.size() - 3;
      EXPECT_NEAR(bezier[0].x, r.c1.x, 1e-5);
      EXPECT_NEAR(bezier[0].y, r.c1.y, 1e-5);
      EXPECT_NEAR(bezier[1].x, r.c2.x, 1e-5);
      EXPECT_NEAR(bezier[1].y, r.c2.y, 1e-5);
      EXPECT_EQ(bezier[2].x, r.end.x);
      EXPECT_EQ(bezier[2].y, r.end.y);
    }
  }
}

// Without a last point these calls add nothing, not even a start step, and still answer true.
TEST_F(GraphicsPath, SegmentsFromTheLastPointNeedOne) {
  LGraphicsPath path;
  EXPECT_TRUE(path.LineToPoint({5, 5}));
  EXPECT_TRUE(path.BezierTo({1, 1}, {2, 2}, {3, 3}));
  EXPECT_TRUE(path.QuadraticTo({1, 1}, {2, 2}));
  EXPECT_EQ(PathSteps(path), "");
  path.AddLineXY(0, 0, 1, 0);
  path.LineToPoint({1, 1});
  path.BezierTo({2, 1}, {2, 2}, {1, 3});
  EXPECT_EQ(PathSteps(path), "0:0,0|1:1,0|1:1,1|3:2,1 2,2 1,3|");
}

TEST_F(GraphicsPath, RoundedRectangleRunsClockwiseFromTheTopEdge) {
  LGraphicsPath path;
  EXPECT_TRUE(AddRoundedRectToPath(&path, 0, 0, 100, 50, 10));
  EXPECT_EQ(Ends(path), "0:10,0 1:90,0 3:100,10 1:100,40 3:90,50 1:10,50 3:0,40 1:0,10 3:10,0");
  EXPECT_EQ(CountSegments(path, 128), 0);  // left open
  // Each corner bulges out by a quarter circle: the middle of the top right
  // arc lies on the circle of radius 10 around (90, 10).
  const std::vector<LPointF> q = Points(path);
  ASSERT_GE(q.size(), 6u);
  // The cubic at its middle weighs its points 1/8, 3/8, 3/8 and 1/8. q[1] is the end of the top
  // edge, (90, 0), where the arc starts, and q[4] is its end, (100, 10).
  const double t = 0.5, u = 0.5;
  const double mx = u * u * u * q[1].x + 3 * u * u * t * q[2].x + 3 * u * t * t * q[3].x + t * t * t * q[4].x;
  const double my = u * u * u * q[1].y + 3 * u * u * t * q[2].y + 3 * u * t * t * q[3].y + t * t * t * q[4].y;
  EXPECT_NEAR(std::hypot(mx - 90, my - 10), 10, 0.01);
}

// GDI+ stores a close as a flag on a figure's last point. The iterator hands it out as a step of
// its own after that point's segment, and the line added next opens a new figure.
TEST_F(GraphicsPath, IteratorReportsTheCloseBeforeMovingOn) {
  LGraphicsPath path;
  path.AddLineXY(0, 0, 4, 0);
  path.BezierTo({4, 2}, {2, 4}, {0, 4});
  path.CloseFigure();
  path.AddLineXY(10, 10, 11, 10);
  const struct {
    int type, points;
    float x, y;  // the segment's last point
  } expected[] = {{0, 1, 0, 0}, {1, 1, 4, 0}, {3, 3, 0, 4}, {128, 0, 0, 0}, {0, 1, 10, 10}, {1, 1, 11, 10}};
  LPathIterator walk(path);
  ASSERT_TRUE(walk.IsReadable());
  for (const auto& e : expected) {
    ASSERT_FALSE(walk.AtEnd());
    EXPECT_EQ(walk.SegmentType(), e.type);
    ASSERT_EQ(walk.SegmentPointCount(), e.points);
    if (e.points > 0) {
      EXPECT_EQ(walk.SegmentPoints()[e.points - 1].x, e.x);
      EXPECT_EQ(walk.SegmentPoints()[e.points - 1].y, e.y);
    }
    walk.Next();
  }
  EXPECT_TRUE(walk.AtEnd());
  walk.Next();  // nothing past the end
  EXPECT_TRUE(walk.AtEnd());

  LGraphicsPath empty;
  LPathIterator none(empty);
  EXPECT_TRUE(none.IsReadable());
  EXPECT_TRUE(none.AtEnd());
}

TEST_F(GraphicsPath, Bounds) {
  LGraphicsPath empty;
  // An empty path has a zero box at the origin, and the pen width does not grow it.
  ExpectRect(empty.GetWidenedBounds(10), 0, 0, 0, 0, 0, "widened empty");
  ExpectRect(empty.GetBounds(), 0, 0, 0, 0, 0, "empty");
  LArray<LPointF> points;
  EXPECT_TRUE(empty.GetFlatPoints(&points));
  EXPECT_EQ(points.count, 0u);

  LGraphicsPath line;
  line.AddLineXY(10, 20, 110, 20);
  ExpectRect(line.GetBounds(), 10, 20, 110, 20, 1e-4f, "line");
  // Half the pen goes to each side, 20 - 5 and 20 + 5, while the flat ends leave x at 10 to 110.
  ExpectRect(line.GetWidenedBounds(10), 10, 15, 110, 25, 1e-3f, "widened line");

  // The curve's control points reach beyond the circle; flattened, the
  // bounds hug it.
  LGraphicsPath circle;
  EXPECT_TRUE(circle.AddCircle(50, 50, 40));
  ExpectRect(circle.GetFlatBounds(), 10, 10, 90, 90, 0.3f, "flat circle");
  EXPECT_TRUE(circle.GetFlatPoints(&points));
  EXPECT_GT(points.count, 16u);
  for (uint32_t i = 0; i < points.count; ++i) EXPECT_NEAR(std::hypot(points[i].x - 50, points[i].y - 50), 40, 0.3) << i;

  LGraphicsPath ellipse;
  ellipse.AddEllipseCentre(0, 0, 30, 10);
  ExpectRect(ellipse.GetFlatBounds(), -30, -10, 30, 10, 0.3f, "ellipse");
  LGraphicsPath box;
  box.AddRectangle(5, 6, 10, 20);
  EXPECT_TRUE(box.Translate(-5, 4));
  ExpectRect(box.GetBounds(), 0, 10, 10, 30, 0, "moved rectangle");
  EXPECT_EQ(Ends(box), "0:0,10 1:10,10 1:10,30 1:0,30 128");
}

TEST_F(GraphicsPath, AppendingClonesAndFillMode) {
  LGraphicsPath a, b;
  a.AddLineXY(0, 0, 1, 0);
  b.AddLineXY(2, 0, 3, 0);
  LGraphicsPath joined(a), apart(a);
  // The flag decides how b's first point enters: true makes it a line from a's end, false keeps it
  // as the start of a new figure.
  EXPECT_TRUE(joined.AddPath(b, true));
  EXPECT_TRUE(apart.AddPath(b, false));
  EXPECT_EQ(Ends(joined), "0:0,0 1:1,0 1:2,0 1:3,0");
  EXPECT_EQ(Ends(apart), "0:0,0 1:1,0 0:2,0 1:3,0");

  // The caller owns the clone. Resetting the source before reading the clone shows that it holds
  // points of its own.
  LGraphicsPath* clone = apart.Clone();
  ASSERT_NE(clone, nullptr);
  apart.Reset();
  EXPECT_EQ(Ends(*clone), "0:0,0 1:1,0 0:2,0 1:3,0");
  EXPECT_TRUE(apart.CopyFrom(*clone));
  EXPECT_EQ(Ends(apart), Ends(*clone));
  delete clone;

  // Starts as the other mode, so the check below holds only if the call really wrote Alternate.
  Gdiplus::GpFillMode mode = Gdiplus::FillModeWinding;
  Gdiplus::DllExports::GdipGetPathFillMode(a.Handle(), &mode);
  EXPECT_EQ(mode, Gdiplus::FillModeAlternate);
  EXPECT_TRUE(a.SetFillMode(true));
  Gdiplus::DllExports::GdipGetPathFillMode(a.Handle(), &mode);
  EXPECT_EQ(mode, Gdiplus::FillModeWinding);
  LGraphicsPath copy(a);  // the fill mode travels with the clone
  Gdiplus::DllExports::GdipGetPathFillMode(copy.Handle(), &mode);
  EXPECT_EQ(mode, Gdiplus::FillModeWinding);
  EXPECT_TRUE(a.SetFillMode(false));
  Gdiplus::DllExports::GdipGetPathFillMode(a.Handle(), &mode);
  EXPECT_EQ(mode, Gdiplus::FillModeAlternate);
}

// Refused are a count that is not 3n + 1, an empty list, an arc in a box without size, a NaN angle
// and a negative pen width. None of them leaves points in the path.
TEST_F(GraphicsPath, RefusedCallsAnswerFalse) {
  LGraphicsPath path;
  const LPointF two[2] = {{0, 0}, {1, 1}};
  EXPECT_FALSE(path.AddBeziers(two, 2));
  EXPECT_FALSE(path.AddLines(two, 0));
  EXPECT_FALSE(path.AddArc90(0, 0, 0, 0, 0));
  EXPECT_FALSE(path.AddEllipticArc(0, 0, 10, 10, std::nanf(""), 90, 0));
  LGraphicsPath other;
  EXPECT_FALSE(other.Widen(nullptr, -1));
  EXPECT_NE(path.GetLastStatus(), 0);
  EXPECT_TRUE(path.AddLines(two, 2));
  EXPECT_EQ(PathSteps(path), "0:0,0|1:1,1|");
}

}  // namespace

namespace {

TEST_F(GraphicsPath, WideningFollowsDashesAndTheMiterLimit) {
  // A line 100 long, pen 10 wide: each dash is a closed box of its own.
  const struct {
    int32_t dashStyle;
    std::vector<float> pattern;
    int figures;
  } dashes[] = {
      {L_DASH_SOLID, {}, 1},
      {L_DASH_CUSTOM, {2, 1}, 4},  // dashes of 20 with gaps of 10: 0, 30, 60, 90
      {L_DASH_CUSTOM, {}, 1},      // custom without a pattern draws solid
  };
  for (const auto& d : dashes) {
    LPenStyle style;
    if (!d.pattern.empty()) {
      ASSERT_TRUE(style.SetDashPattern(d.pattern.data(), int32_t(d.pattern.size())));
    }
    style.dashStyle = d.dashStyle;
    style.dashOffset = 15;  // widening leaves the offset alone
    LGraphicsPath line;
    line.AddLineXY(0, 0, 100, 0);
    EXPECT_TRUE(line.Widen(&style, 10)) << d.pattern.size();
    // Pattern lengths count in pen widths, so 2 and 1 mean 20 and 10. The dash that starts at 90
    // is cut off at 100 and still counts as the fourth figure.
    EXPECT_EQ(CountSegments(line, 128), d.figures) << d.pattern.size();
    ExpectRect(line.GetBounds(), 0, -5, 100, 5, 1e-3f, "dashed line");
  }
  LPenStyle dashed;
  dashed.dashStyle = L_DASH_DASH;
  LGraphicsPath line;
  line.AddLineXY(0, 0, 100, 0);
  EXPECT_TRUE(line.Widen(&dashed, 10));
  EXPECT_GT(CountSegments(line, 128), 1);

  // A sharp corner: its miter reaches about 5 / sin(5.7 degrees) = 50 above
  // the tip when the limit allows it, and is cut back to a bevel when not.
  const LPointF v[3] = {{0, 100}, {10, 0}, {20, 100}};
  // Miter length over pen width is 1 / sin(5.7 degrees), about 10, so a limit of 20 lets the spike
  // stand and 2 does not. The bevel rises just 5 * sin(5.7 degrees) = 0.5 above the tip at y = 0.
  const struct {
    float limit;
    float top;
  } miters[] = {{20, -50.2f}, {2, -0.5f}};
  for (const auto& m : miters) {
    LPenStyle style;
    style.miterLimit = m.limit;
    LGraphicsPath corner;
    corner.AddLines(v, 3);
    EXPECT_TRUE(corner.Widen(&style, 10));
    EXPECT_NEAR(corner.GetBounds().top, m.top, 1.0f) << m.limit;
  }
}

}  // namespace

namespace {

TEST_F(GraphicsPath, QuarterArcsMatchTheLibrarysArcs) {
  // Our quarter arc is GDI+'s own cubic without the zero-length pieces and
  // stray joining lines some GDI+ versions add.
  const struct {
    float x, y, w, h, start;
  } rows[] = {{0, 0, 20, 20, 0}, {0, 0, 20, 20, 30}, {5, 7, 60, 20, 90}, {5, 7, 60, 20, 200}, {-3, 0, 10, 40, 315}};
  for (const auto& r : rows) {
    LGraphicsPath ours, theirs;
    ASSERT_TRUE(ours.AddArc90(r.x, r.y, r.w, r.h, r.start));
    ASSERT_EQ(Gdiplus::DllExports::GdipAddPathArc(theirs.Handle(), r.x, r.y, r.w, r.h, r.start, 90), Gdiplus::Ok);
    const std::vector<LPointF> a = Points(ours), b = Points(theirs);
    ASSERT_EQ(a.size(), 4u);
    ASSERT_GE(b.size(), 4u);
    // Compares the first four points, the arc itself, as the GDI+ path may hold more after them.
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(a[i].x, b[i].x, 1e-3) << r.start << " point " << i;
      EXPECT_NEAR(a[i].y, b[i].y, 1e-3) << r.start << " point " << i;
    }
  }
}

}  // namespace
