/*
 * Exercises the editing of vertex paths and of mask lists. Most path tests build a small path,
 * apply an edit and compare points, handles, selection and segment flags with worked-out figures.
 * Vertices appended to a path with keys go into the keys and otherwise into the track's constant
 * value, and the selection array has to follow the vertex count through each edit. Further tests
 * convert segment-form paths to Bezier form and pass damaged path text through reading and
 * writing. The mask test takes one list through naming, selection, cloning and removal, so its
 * steps depend on their order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <string>

#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "model/ANMask.h"
#include "model/ANObject.h"

namespace {

// A tolerance of 0 makes EXPECT_NEAR demand exact equality, which some callers use on purpose.
void ExpectRect(const LRectD& r, double l, double t, double rr, double b, double tol) {
  EXPECT_NEAR(r.left, l, tol);
  EXPECT_NEAR(r.top, t, tol);
  EXPECT_NEAR(r.right, rr, tol);
  EXPECT_NEAR(r.bottom, b, tol);
}

TEST(ShapePath, BoundsTable) {
  ANPropertyShapePath p;
  // A path without vertices gives the zero rectangle, and the second argument does not widen it.
  ExpectRect(p.GetBounds(0, 0.1), 0, 0, 0, 0, 0);
  p.SetRectangle(0, 0, 0.5, 0.25);
  // Half of the second argument is added on each side: with 0.1 the left edge goes from 0 to -0.05
  // and the right from 0.5 to 0.55. The control bounds below take no such margin.
  ExpectRect(p.GetBounds(0, 0.1), -0.05, -0.05, 0.55, 0.3, 1e-12);
  ExpectRect(p.GetControlBounds(0), 0, 0, 0.5, 0.25, 0);
  p.SetEllipse(1, 2, 0.5, 0.25);
  // The ellipse arguments are centre and radii, so x spans 1 - 0.5 to 1 + 0.5 and y spans 2 - 0.25
  // to 2 + 0.25.
  ExpectRect(p.GetBounds(0, 0), 0.5, 1.75, 1.5, 2.25, 1e-3);
  ANPropertyShapePath one;
  // A single vertex has no extent of its own, yet still gets the margin: 1 - 0.1 to 1 + 0.1 for a
  // width of 0.2.
  one.AddVertex(ANPoint{1, 1});
  ExpectRect(one.GetBounds(0, 0.2), 0.9, 0.9, 1.1, 1.1, 1e-12);
}

TEST(ShapePath, AddVertexReachesEveryKeyNotTheConstant) {
  ANPropertyShapePath p;
  p.SetRectangle(0, 0, 1, 1);
  ANVertexArray a = p.track.value;
  p.AddKey(0, a);
  p.AddKey(100, a);
  p.AddKey(200, a);
  // The result is the index of the new vertex, which equals the old count of 4.
  EXPECT_EQ(p.AddVertex(ANPoint{2, 2}), 4);
  for (auto* k = p.track.keys; k; k = k->next) EXPECT_EQ(k->value.Count(), 5);
  EXPECT_EQ(p.track.value.Count(), 4);
  // The selection follows the keys, which now hold 5 vertices, and not the constant value, which
  // still holds 4.
  EXPECT_EQ(p.selectionCount, 5);
}

// Many corners at once give the path that as many single appends give: in
// the value without keys, in every key with them, and the selection sized
// with the flag of new vertices.
TEST(ShapePath, AddVerticesEqualsOneAppendAtATime) {
  ANPoint points[300];
  for (int i = 0; i < 300; ++i) points[i] = ANPoint{i * 0.01, std::sin(i * 0.1)};
  for (bool keyed : {false, true}) {
    SCOPED_TRACE(keyed ? "keys" : "value");
    ANPropertyShapePath one, all;
    for (ANPropertyShapePath* p : {&one, &all}) {
      // The first vertex goes in before newVertexSelection is set, so the flag of new vertices is
      // shown to apply to later appends without being taken from this one. It also makes the final
      // count 1 + 300 = 301.
      p->AddVertex(ANPoint{-1, -1});
      p->newVertexSelection = 1;
      if (keyed) {
        ANVertexArray a = p->track.value;
        p->AddKey(0, a);
        p->AddKey(100, a);
      }
    }
    for (const ANPoint& q : points) one.AddVertex(q);
    ASSERT_TRUE(all.AddVertices(points, 300));
    // An empty batch succeeds and must change nothing; the comparisons below would show a stray
    // vertex or selection flag.
    EXPECT_TRUE(all.AddVertices(points, 0));
    ASSERT_EQ(all.selectionCount, one.selectionCount);
    EXPECT_EQ(std::memcmp(all.selection, one.selection, size_t(one.selectionCount)), 0);
    EXPECT_TRUE(ANVertexArray::IsEqual(all.track.value, one.track.value));
    auto* k = one.track.keys;
    // Runs while either list still has a key, so lists of different length fail at the assertion
    // inside. That assertion also leaves the test before a null pointer is followed.
    for (auto* j = all.track.keys; j || k; j = j->next, k = k->next) {
      ASSERT_TRUE(j && k);
      EXPECT_EQ(j->value.Count(), 301);
      EXPECT_TRUE(ANVertexArray::IsEqual(j->value, k->value));
    }
  }
}

TEST(ShapePath, InsertSplitsTheSegmentInPlace) {
  ANPropertyShapePath p;
  p.AddVertex(ANPoint{0, 0});
  p.AddVertex(ANPoint{1, 0});
  // The point lies off the segment and only picks a place on it: (0.5, 0.3) lands on (0.5, 0), the
  // nearest point of the line from (0, 0) to (1, 0). The handles must stay on that line too, or
  // the split would change the shape.
  EXPECT_EQ(p.InsertVertexAt(ANPoint{0.5, 0.3}, 0, 0), 1);
  ASSERT_EQ(p.track.value.Count(), 3);
  const ANVertex& v = p.track.value[1];
  EXPECT_NEAR(v.v.x, 0.5, 1e-12);
  EXPECT_NEAR(v.v.y, 0, 1e-12);
  EXPECT_NEAR(v.cp.y, 0, 1e-12);
  EXPECT_NEAR(v.cn.y, 0, 1e-12);
  EXPECT_EQ(p.selectionCount, 3);
  // An index out of range appends instead.
  EXPECT_EQ(p.InsertVertexAt(ANPoint{9, 9}, 0, 7), 3);

  // On a unit square with vertices 0 and 2 selected: the new vertex takes
  // the place after the segment's start (vertex 0 on the closing segment),
  // the corners keep their own selection flags.
  const struct {
    // Row one splits the edge from corner 1 to corner 2: (1.2, 0.5) lands on (1, 0.5) as vertex 2,
    // and the selected corner 2 moves to index 3. Row two splits the closing edge from corner 3 to
    // corner 0: the new vertex becomes index 0 and shifts every corner up by one, so flags 1 0 1 0
    // turn into 0 1 0 1 0. The new vertex itself is unselected in both rows.
    int segment;
    ANPoint at;
    int index;
    ANPoint corners[5];
    uint8_t flags[5];
  } cases[] = {
      {1, {1.2, 0.5}, 2, {{0, 0}, {1, 0}, {1, 0.5}, {1, 1}, {0, 1}}, {1, 0, 0, 1, 0}},
      {3, {-0.1, 0.5}, 0, {{0, 0.5}, {0, 0}, {1, 0}, {1, 1}, {0, 1}}, {0, 1, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    ANPropertyShapePath square;
    square.SetRectangle(0, 0, 1, 1);
    // Passing false adds to the selection, so after the second call both vertices are selected.
    square.SelectVertex(0, false);
    square.SelectVertex(2, false);
    EXPECT_EQ(square.InsertVertexAt(c.at, 0, c.segment), c.index) << c.segment;
    ASSERT_EQ(square.track.value.Count(), 5);
    ASSERT_EQ(square.selectionCount, 5);
    for (int i = 0; i < 5; ++i) {
      EXPECT_NEAR(square.track.value[i].v.x, c.corners[i].x, 1e-12) << c.segment << " " << i;
      EXPECT_NEAR(square.track.value[i].v.y, c.corners[i].y, 1e-12) << c.segment << " " << i;
      EXPECT_EQ(square.selection[i], c.flags[i]) << c.segment << " " << i;
    }
  }
}

TEST(ShapePath, SelectionRules) {
  ANPropertyShapePath p;
  p.SetRectangle(0, 0, 1, 1);
  EXPECT_TRUE(p.SelectVertex(1, false));
  EXPECT_TRUE(p.SelectVertex(2, false));
  EXPECT_FALSE(p.SelectVertex(2, true));  // already selected: refused, others kept
  EXPECT_TRUE(p.IsVertexSelected(1));
  // The rectangle has vertices 0 to 3, so index 4 is refused.
  EXPECT_FALSE(p.SelectVertex(4, false));
  EXPECT_EQ(p.GetFirstSelectedVertex(), 1);
  // The point is an offset, not a destination: vertex 1 goes from x = 1 to x = 2, while the
  // unselected vertex 0 stays.
  p.MoveSelectedVertices(ANPoint{1, 0}, 0);
  EXPECT_DOUBLE_EQ(p.track.value[1].v.x, 2);
  EXPECT_DOUBLE_EQ(p.track.value[0].v.x, 0);
  // Takes out vertices 1 and 2 along with their flags, which leaves two unselected vertices and so
  // no first selected one.
  p.RemoveSelectedVertices();
  EXPECT_EQ(p.track.value.Count(), 2);
  EXPECT_EQ(p.selectionCount, 2);
  EXPECT_EQ(p.GetFirstSelectedVertex(), -1);
  ANPropertyShapePath empty;
  // With no vertex to contradict it, the answer for an empty path is true. The mask list answers
  // the same kind of question with false when it is empty.
  EXPECT_TRUE(empty.AreAllVerticesSelected());
}

TEST(ShapePath, ControlPointEdits) {
  ANPropertyShapePath p;
  p.SetRectangle(0, 0, 1, 1);
  EXPECT_FALSE(p.HasControlPoints(1));
  // The given point becomes cn, and cp is its reflection through the vertex at (1, 0): x = 2 - 1.2
  // = 0.8 and y = 0 - 0.1 = -0.1.
  p.SetMirroredControlPoints(1, 0, ANPoint{1.2, 0.1});
  EXPECT_TRUE(p.HasControlPoints(1));
  EXPECT_NEAR(p.track.value[1].cp.x, 0.8, 1e-12);
  EXPECT_NEAR(p.track.value[1].cp.y, -0.1, 1e-12);
  // The opposite handle turns to stay in line but keeps its own length. It was (0.2, 0.1) away
  // from the vertex, about 0.2236, so it now points straight up by that much although cn is 0.5
  // long.
  p.MoveControlPoint(1, 1, 0, ANPoint{1, 0.5}, false);  // cn straight down
  EXPECT_NEAR(p.track.value[1].cp.x, 1, 1e-12);
  EXPECT_NEAR(p.track.value[1].cp.y, -std::hypot(0.2, 0.1), 1e-12);
  p.RemoveControlPoints(1);
  EXPECT_FALSE(p.HasControlPoints(1));
  // The curve from vertex 0 to vertex 2 is the diagonal; its point nearest
  // to (1, 0) is (0.5, 0.5) at t = 0.5, whose split handles (0.25, 0.25)
  // and (0.75, 0.75) move by (1, 0) - (0.5, 0.5).
  p.SetDefaultControlPoints(1, 0);
  EXPECT_NEAR(p.track.value[1].cp.x, 0.75, 1e-12);
  EXPECT_NEAR(p.track.value[1].cp.y, -0.25, 1e-12);
  EXPECT_NEAR(p.track.value[1].cn.x, 1.25, 1e-12);
  EXPECT_NEAR(p.track.value[1].cn.y, 0.25, 1e-12);
  EXPECT_EQ(p.FindNearestVertex(0, ANPoint{0.9, 0.9}), 2);
}

// Pencil smoothing: four vertices are left alone; a near-duplicate later
// vertex drops the earlier one; zero coordinates do not make infinities.
TEST(ShapePath, SmoothPencilStroke) {
  ANPropertyShapePath four;
  for (int i = 0; i < 4; ++i) four.AddVertex(ANPoint{i * 0.1, 0.2});
  four.SmoothPencilStroke(1, 0.01);
  EXPECT_EQ(four.track.value.Count(), 4);

  ANPropertyShapePath p;
  const ANPoint pts[] = {{0.1, 0.1}, {0.2, 0.1}, {0.3, 0.2}, {0.4, 0.3},
                         {0.5, 0.5}, {0.501, 0.5002}, {0.7, 0.8}};
  for (const ANPoint& q : pts) p.AddVertex(q);
  // The fifth and sixth points are about 0.001 apart while all other neighbours are at least 0.1
  // apart, so exactly one vertex goes and seven become six.
  p.SmoothPencilStroke(1e9, 0.01);
  EXPECT_EQ(p.track.value.Count(), 6);
  EXPECT_EQ(p.controlPointsInVertices, 1);

  // Strokes run through the whole walk, against values worked out
  // independently from the same rules: vertices moved onto the spacing,
  // one dropped from the arc, previous handles of equal-handle vertices
  // taken from the vertex before, the segment flags.
  const struct {
    // The first stroke is an arc that loses one of its 12 vertices, the second a zigzag that keeps
    // all 10. Both are long enough for the first four vertices to stay put and the later ones to
    // be reworked.
    double scale, tolerance;
    int count;
    ANPoint in[12];
    int outCount;
    uint8_t flags[12];
    // Where the flag is 1, cp equals the v of the row above; where it is 0, cp equals the row's
    // own v. In the arc, row 4 has cp (0.3701, 0.3305), which is the v of row 3. The following
    // handle cn is not part of the table and is not compared.
    double out[12][4];  // cp x, cp y, v x, v y
  } strokes[] = {
      {0.002,
       0.2,
       12,
       {{0.40000000000000002, 0.20000000000000001},
        {0.39663132338081264, 0.24483143974207977},
        {0.38660094673768175, 0.28865606199840188},
        {0.37013413070580303, 0.33048966023336906},
        {0.34760068447290349, 0.36939274201851058},
        {0.31950666066214628, 0.40449162800700023},
        {0.28648299048119935, 0.43499807288824499},
        {0.24927131436751809, 0.46022696767820509},
        {0.2087073263430021, 0.47961172579016786},
        {0.16570200612791253, 0.49271700734799773},
        {0.12122116050031087, 0.49924849598121634},
        {0.07626373335797984, 0.49905950853617564}},
       11,
       {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0},
       {{0.40000000000000002, 0.20000000000000001, 0.40000000000000002, 0.20000000000000001},
        {0.39663132338081264, 0.24483143974207977, 0.39663132338081264, 0.24483143974207977},
        {0.38660094673768175, 0.28865606199840188, 0.38660094673768175, 0.28865606199840188},
        {0.37013413070580303, 0.33048966023336906, 0.37013413070580303, 0.33048966023336906},
        {0.37013413070580303, 0.33048966023336906, 0.37333548365063085, 0.32212053767671267},
        {0.37333548365063085, 0.32212053767671267, 0.28648299048119935, 0.43499807288824499},
        {0.28648299048119935, 0.43499807288824499, 0.34302535870204776, 0.36167072928404281},
        {0.34302535870204776, 0.36167072928404281, 0.2087073263430021, 0.47961172579016786},
        {0.2087073263430021, 0.47961172579016786, 0.29108764310551433, 0.41195751721371676},
        {0.29108764310551433, 0.41195751721371676, 0.12122116050031087, 0.49924849598121634},
        {0.07626373335797984, 0.49905950853617564, 0.07626373335797984, 0.49905950853617564}}},
      {0.004,
       0.05,
       10,
       {{0, 0.10000000000000001},
        {0.050000000000000003, 0.13},
        {0.10000000000000001, 0.10000000000000001},
        {0.15000000000000002, 0.13},
        {0.20000000000000001, 0.10000000000000001},
        {0.25, 0.13},
        {0.30000000000000004, 0.10000000000000001},
        {0.35000000000000003, 0.13},
        {0.40000000000000002, 0.10000000000000001},
        {0.45000000000000001, 0.13}},
       10,
       {0, 0, 0, 0, 1, 1, 1, 1, 1, 0},
       {{0, 0.10000000000000001, 0, 0.10000000000000001},
        {0.050000000000000003, 0.13, 0.050000000000000003, 0.13},
        {0.10000000000000001, 0.10000000000000001, 0.10000000000000001, 0.10000000000000001},
        {0.15000000000000002, 0.13, 0.15000000000000002, 0.13},
        {0.15000000000000002, 0.13, 0.14414062500000002, 0.12675188064575196},
        {0.14414062500000002, 0.12675188064575196, 0.14324020836502316, 0.12630555212058425},
        {0.14324020836502316, 0.12630555212058425, 0.30000000000000004, 0.10000000000000001},
        {0.30000000000000004, 0.10000000000000001, 0.17256406191010004, 0.12196925673040415},
        {0.17256406191010004, 0.12196925673040415, 0.40000000000000002, 0.10000000000000001},
        {0.45000000000000001, 0.13, 0.45000000000000001, 0.13}}},
  };
  for (const auto& c : strokes) {
    ANPropertyShapePath s;
    for (int i = 0; i < c.count; ++i) s.AddVertex(c.in[i]);
    s.SmoothPencilStroke(c.scale, c.tolerance);
    // Both counts are asserted, not just expected, because the loop below indexes the vertices and
    // segmentFlags up to outCount.
    ASSERT_EQ(s.track.value.Count(), c.outCount) << c.count;
    ASSERT_EQ(s.segmentCount, c.outCount) << c.count;
    for (int i = 0; i < c.outCount; ++i) {
      const ANVertex& v = s.track.value[i];
      EXPECT_NEAR(v.cp.x, c.out[i][0], 1e-12) << c.count << " " << i;
      EXPECT_NEAR(v.cp.y, c.out[i][1], 1e-12) << c.count << " " << i;
      EXPECT_NEAR(v.v.x, c.out[i][2], 1e-12) << c.count << " " << i;
      EXPECT_NEAR(v.v.y, c.out[i][3], 1e-12) << c.count << " " << i;
      EXPECT_EQ(s.segmentFlags[i], c.flags[i]) << c.count << " " << i;
    }
  }

  // Eight vertices are enough for the smoothing to run, and all have x = 0, so a division by that
  // coordinate would show up as a value that is not finite.
  ANPropertyShapePath z;
  for (int i = 0; i < 8; ++i) z.AddVertex(ANPoint{0, i * 0.1});
  z.SmoothPencilStroke(1e9, 0.01);
  for (int i = 0; i < z.track.value.Count(); ++i) {
    EXPECT_TRUE(std::isfinite(z.track.value[i].v.x));
    EXPECT_TRUE(std::isfinite(z.track.value[i].cp.y));
  }
}

TEST(ShapePath, BezierFormConversionLeavesBezierPathsAlone) {
  ANPropertyShapePath p;
  p.SetEllipse(0, 0, 1, 1);
  // The conversion works in place, so the comparison needs a copy taken beforehand.
  const ANVertexArray before = p.track.value;
  p.ConvertToBezierForm();
  EXPECT_TRUE(ANVertexArray::IsEqual(before, p.track.value));
}

// Segment-form paths (points P0, P1, ... at (i, i x i)): the last point is
// dropped, vertex 0 takes its handles from P(n-1) and P1, a curved segment
// flag at u makes (P(u-1), Pu, P(u+1)) and skips to u + 3, others corners.
TEST(ShapePath, BezierFormConversionOfSegmentPaths) {
  // In the third row 8 points become P0 to P6 once the last is dropped, so vertex 0 is (P6, P0,
  // P1). The walk then starts at u = 3: flag 0 gives the corner P3, flag 1 at u = 4 gives (P3, P4,
  // P5), and the skip to 7 ends it. With 2 or 3 points the walk has nowhere to start, so only
  // vertex 0 remains.
  const struct {
    int count;
    uint8_t polyline;
    int flagCount;
    uint8_t flags[8];
    int outCount;
    int out[3][3];  // point indexes of cp, v, cn
  } cases[] = {
      {2, 1, 0, {}, 1, {{0, 0, 1}}},
      {3, 1, 0, {}, 1, {{1, 0, 1}}},
      {8, 0, 8, {0, 0, 0, 0, 1, 0, 0, 0}, 3, {{6, 0, 1}, {3, 3, 3}, {3, 4, 5}}},
      {6, 0, 6, {0, 0, 0, 0, 0, 0}, 3, {{4, 0, 1}, {3, 3, 3}, {4, 4, 4}}},
  };
  // Each index gives a different point, so comparing coordinates is enough to tell which source
  // point ended up in a handle or vertex.
  auto point = [](int i) { return ANPoint{double(i), double(i * i)}; };
  for (const auto& c : cases) {
    ANPropertyShapePath p;
    for (int i = 0; i < c.count; ++i) p.AddVertex(point(i));
    p.polyline = c.polyline;
    if (c.flagCount) {
      // The path takes over this array, so it is allocated on the heap and the test does not free
      // it.
      p.segmentFlags = static_cast<uint8_t*>(std::malloc(c.flagCount));
      ASSERT_NE(p.segmentFlags, nullptr);
      std::memcpy(p.segmentFlags, c.flags, c.flagCount);
      p.segmentCount = c.flagCount;
    }
    p.ConvertToBezierForm();
    EXPECT_EQ(p.polyline, 0);
    EXPECT_EQ(p.segmentCount, 0);
    ASSERT_EQ(p.track.value.Count(), c.outCount) << c.count;
    for (int i = 0; i < c.outCount; ++i) {
      const ANVertex& v = p.track.value[i];
      EXPECT_TRUE(v.cp.Equals(point(c.out[i][0]))) << c.count << " " << i;
      EXPECT_TRUE(v.v.Equals(point(c.out[i][1]))) << c.count << " " << i;
      EXPECT_TRUE(v.cn.Equals(point(c.out[i][2]))) << c.count << " " << i;
    }
  }
}

// A shape path's text, damaged: whatever it gives, written out, reads back to
// a path that writes the same text (the numbers are written with six
// decimals, so the value a damaged text gave is compared once written).
TEST(ShapePath, DamagedShapePathTextsReadBackAsWritten) {
  ANPropertyShapePath property;
  property.SetRectangle(0.3, -0.1, 0.4, 0.2);
  ANVertexArray path = property.track.value;
  // Pulls one handle off its corner, so the text to be damaged also holds a vertex whose handle
  // differs from its point.
  path[1].cn = ANPoint{0.125, -0.5};
  LStringA text;
  ASSERT_TRUE(path.ToText(&text));
  // The first reading may give any path at all, so it is not compared with the undamaged one. Only
  // its written form is the reference: a coordinate of 0.12345678 is written as 0.123457, and
  // reading that back must write 0.123457 again with the same number of vertices.
  auto read = [](const std::string& bytes) {
    auto written = [](const ANVertexArray& a) {
      LStringA out;
      EXPECT_TRUE(a.ToText(&out));
      return std::string(out.Text());
    };
    ANVertexArray first;
    first.FromText(bytes.c_str());
    const std::string once = written(first);
    ANVertexArray again;
    again.FromText(once.c_str());
    EXPECT_EQ(again.Count(), first.Count());
    EXPECT_EQ(written(again), once);
    // The result of FromText is not consulted, so every input counts as accepted; a failure shows
    // through the expectations above.
    return ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "shape-path-text";
  options.cutsRefused = false;  // a cut text gives the vertices it still holds
  // Checking the number of inputs keeps the test from passing when hardly any damaged texts were
  // produced.
  EXPECT_GE(ktest::RunDamagedInputs(text.Text(), options, read).inputs, options.minimumInputs);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\shape-path-text"), "shape-path-text", read);
}

TEST(Masks, ListOperations) {
  ANMaskList list;
  // An empty list does not count as fully selected.
  EXPECT_FALSE(list.AreAllSelected());
  EXPECT_STREQ(list.MakeNewMaskName(), L"Mask 1");
  for (int i = 0; i < 2; ++i) {
    // The name is made before the mask is appended, so it depends on the masks already there: the
    // two rounds give Mask 1 and Mask 2, and the next free name is Mask 3.
    ANMask* m = ANMask::CreateWithRectangle(list.MakeNewMaskName(), LRectD{0, 0, 1, 1});
    ASSERT_NE(m, nullptr);
    ANPropertyNode::AppendChild(m, &list.children);
  }
  EXPECT_STREQ(list.MakeNewMaskName(), L"Mask 3");
  EXPECT_STREQ(list.First()->name, L"Mask 1");
  EXPECT_TRUE(ANPropertyNode::SelectChild(&list, list.First()));
  EXPECT_EQ(list.GetSelectedIndex(), 0);
  // The first argument picks the mask and the second its vertex; there is no mask 5, so the next
  // call is refused.
  EXPECT_TRUE(list.SelectVertex(1, 2, true));
  EXPECT_FALSE(list.SelectVertex(5, 0, true));
  EXPECT_TRUE(list.SelectAll());
  EXPECT_TRUE(list.AreAllSelected());
  // Gives the first mask two states to tell apart in the clone: it is selected and it is disabled.
  // The clone must carry over enabled and the name but start out unselected.
  list.First()->enabled = 0;
  ANMaskList* copy = static_cast<ANMaskList*>(ANNode::Clone(&list));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->ChildCount(), 2);
  EXPECT_EQ(copy->First()->selected, 0);
  EXPECT_EQ(copy->First()->enabled, 0);
  EXPECT_STREQ(copy->First()->name, L"Mask 1");
  delete copy;
  // The original list is still fully selected from SelectAll, as cloning and deleting the copy did
  // not touch it, so this removes both masks.
  list.RemoveSelected();
  EXPECT_EQ(list.ChildCount(), 0);
}

}  // namespace
