// Snapping by tables: a moved shape's corners onto other corners (before any
// nearer edge), onto edges, across a corner by the two-edge fit, nothing out
// of reach; the grid's lines, its shown step as the view zooms out, and
// snapping to the shown lines only, inside the frame only.
#include <gtest/gtest.h>

#include <cmath>

#include "canvas/ANCanvasSnap.h"

namespace {

ANSnapQuad Square(double left, double top, double right, double bottom) {
  return ANSnapQuad{{{left, top}, {left, bottom}, {right, bottom}, {right, top}}};
}

ANCanvasView View(int width, int height, double zoom = 1) {
  ANCanvasView v;
  v.aspect = 16.0 / 9;
  v.width = width;
  v.height = height;
  v.zoom = zoom;
  return v;
}

TEST(ANCanvasSnapTest, PointsSnapToCornersFirstThenEdges) {
  const double reach = 0.02 * 0.02;
  const ANSnapQuad target = Square(0, 0, 1, 1);
  const ANSnapQuad other = Square(2, 2, 3, 3);
  struct Row {
    const char* fault;
    ANPoint points[2];
    int count;
    ANSnapQuad quads[2];
    int quadCount;
    ANPoint expected;
  } rows[] = {
      {"a corner within reach is taken", {{1.01, 1.015}}, 1, {target}, 1, {-0.01, -0.015}},
      {"a corner beats a nearer edge", {{1.012, 0.988}, {2.001, 2.5}}, 2, {target, other}, 2, {-0.012, 0.012}},
      {"an edge within reach pulls the point onto it", {{0.5, 1.01}}, 1, {target}, 1, {0, -0.01}},
      {"the nearest edge wins", {{0.5, 0.015}, {0.5, 0.99}}, 2, {target}, 1, {0, 0.01}},
      {"nothing within reach gives no offset", {{0.5, 0.5}}, 1, {target}, 1, {0, 0}},
      {"no points", {{0, 0}}, 0, {target}, 1, {0, 0}},
      {"no quads", {{1.01, 1.01}}, 1, {target}, 0, {0, 0}},
      // The segment between M (near the edge x = 0) and P (near y = 1)
      // moves across the corner (0, 1), keeping its direction and length.
      {"two points on the two edges of a corner fit across it", {{0.01, 0.8}, {0.2, 0.99}}, 2, {target}, 1,
       {-0.01, 0.01}},
  };
  for (const Row& r : rows) {
    const ANPoint offset = SnapPointsToQuads(r.points, r.count, r.quads, r.quadCount, reach);
    EXPECT_NEAR(offset.x, r.expected.x, 1e-9) << r.fault;
    EXPECT_NEAR(offset.y, r.expected.y, 1e-9) << r.fault;
  }
}

TEST(ANCanvasSnapTest, ReachIsTenPixelsOfTheView) {
  ANMatrix m;
  BuildViewMatrix(View(1600, 900), &m);
  EXPECT_NEAR(CanvasSnapThreshold(m), (10.0 / 900) * (10.0 / 900), 1e-15);
  BuildViewMatrix(View(1600, 900, 2), &m);
  EXPECT_NEAR(CanvasSnapThreshold(m), (5.0 / 900) * (5.0 / 900), 1e-15) << "zoomed in, the reach is smaller";
}

TEST(ANCanvasSnapTest, GridHasSquareCellsOfTheCellSize) {
  struct Row {
    int w, h, cell;
    uint32_t columns, rows;
  } rows[] = {
      {16, 9, 50, 61, 34},  // 60 columns, 33 whole rows and a partial one
      {16, 9, 100, 31, 17},
      {4, 3, 50, 46, 34},
      {1, 1, 50, 34, 34},
  };
  for (const Row& r : rows) {
    ANCanvasGrid grid(r.cell);
    ANCanvasView v = View(1600, 900);
    v.aspect = double(r.w) / r.h;
    grid.Update(r.w, r.h, v);
    EXPECT_EQ(grid.VerticalLines().count, r.columns) << r.w << ":" << r.h << " cell " << r.cell;
    EXPECT_EQ(grid.HorizontalLines().count, r.rows) << r.w << ":" << r.h << " cell " << r.cell;
    const double a = double(r.w) / r.h;
    EXPECT_DOUBLE_EQ(grid.VerticalLines()[0], -a / 2);
    EXPECT_DOUBLE_EQ(grid.HorizontalLines()[0], -0.5);
    EXPECT_NEAR(grid.VerticalLines()[1] - grid.VerticalLines()[0],
                grid.HorizontalLines()[1] - grid.HorizontalLines()[0], 1e-12)
        << "square cells";
  }
}

TEST(ANCanvasSnapTest, ZoomedOutGridShowsAndSnapsToEveryOtherLine) {
  ANCanvasGrid grid(50);
  struct Row {
    int width;
    double zoom;
    int step;
  } rows[] = {{1600, 1, 1}, {800, 1, 1}, {400, 1, 2}, {1600, 0.125, 4}, {1600, 0.015, 32}};
  for (const Row& r : rows) {
    ANCanvasView v = View(r.width, r.width * 9 / 16, r.zoom);
    grid.Update(16, 9, v);
    EXPECT_EQ(grid.Step(), r.step) << r.width << " px at zoom " << r.zoom;
    // Every drawn line lies at least 8 pixels from the next (but for the
    // last step that can be measured).
    if (r.step < 32) {
      const auto& s = grid.Segments();
      ASSERT_GE(s.count, 2u);
      EXPECT_GE(s[1].left - s[0].left, 8);
    }
  }
  // At 400 px, a point beside line 1 (hidden) snaps to line 0 or 2 only.
  const ANCanvasView v = View(400, 225);
  const double spacing = (16.0 / 9) / 60;
  const double left = -(16.0 / 9) / 2;
  const ANPoint nearHidden{left + spacing * 1.1, 0.1};
  const ANPoint snapped = grid.SnapPoint(nearHidden, 16, 9, v);
  const double x = nearHidden.x + snapped.x;
  EXPECT_TRUE(std::fabs(x - left) < 1e-9 || std::fabs(x - (left + 2 * spacing)) < 1e-9) << x;
  // At 1600 px the same point snaps to line 1.
  const ANPoint fine = grid.SnapPoint(nearHidden, 16, 9, View(1600, 900));
  EXPECT_NEAR(nearHidden.x + fine.x, left + spacing, 1e-9);
}

TEST(ANCanvasSnapTest, GridSnapsOnlyInsideTheFrame) {
  ANCanvasGrid grid(50);
  const ANCanvasView v = View(1600, 900);
  const double spacing = (16.0 / 9) / 60;
  const double left = -(16.0 / 9) / 2;
  const ANPoint inside{left + 10 * spacing + 0.002, -0.5 + 5 * spacing - 0.003};
  const ANPoint offset = grid.SnapPoint(inside, 16, 9, v);
  EXPECT_NEAR(offset.x, -0.002, 1e-9);
  EXPECT_NEAR(offset.y, 0.003, 1e-9);
  const ANPoint outside{left - 0.001, 0};
  const ANPoint none = grid.SnapPoint(outside, 16, 9, v);
  EXPECT_EQ(none.x, 0);
  EXPECT_EQ(none.y, 0);
  // A zero aspect gives no lines and no snap.
  const ANPoint flat = grid.SnapPoint(inside, 0, 0, v);
  EXPECT_EQ(flat.x, 0);
  EXPECT_EQ(grid.VerticalLines().count, 0u);
}

}  // namespace
