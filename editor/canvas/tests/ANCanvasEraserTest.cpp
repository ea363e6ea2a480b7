// The eraser and the restore brush without the window: the dabs a click or
// a drag lays in the object's own units (size, spacing, smoothing), what
// restoring takes away, and the round cursor's picture.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "canvas/ANCanvasEraser.h"
#include "image/LImage.h"
#include "model/ANObject.h"
#include "model/ANProperty.h"
#include "model/ANTransform.h"

namespace {

// A shape whose own space is the composition's, scaled by `scale` about
// the origin.
std::unique_ptr<ANObjectShape> MakeShape(double scale) {
  auto shape = std::make_unique<ANObjectRectangle>(L"Box", ANPoint{0, 0});
  ANTransform* t = shape->GetTransform();
  t->GetAnchor()->track.value = ANPoint{0, 0};
  t->GetPosition()->track.value = ANPoint{0, 0};
  t->GetScale()->track.value = ANPoint{scale, scale};
  return shape;
}

struct StrokeCase {
  const char* name;
  float size;
  int smoothing;
  bool fineStrokes;
  double scale;
  bool drag;
  ANPoint from, to;  // composition coordinates
  std::vector<ANPoint> dabs;  // local units, in the order laid
  int smoothingAfter;
  double softness;
};

TEST(ANCanvasEraser, DabsOfAClickAndAStrokeBySizeSpacingAndSmoothing) {
  const StrokeCase cases[] = {
      // A click: one dab at the point, radius size x 0.002.
      {"click", 10, 20, false, 1, false, {}, {0.1, 0.05}, {{0.1, 0.05}}, 20, 8.0},
      // 0.045 local units with the switch off: the end point first, then
      // every 0.01 from the start while more than a step remains.
      {"drag of 0.045", 10, 20, false, 1, true, {0, 0}, {0.045, 0},
       {{0.045, 0}, {0.01, 0}, {0.02, 0}, {0.03, 0}, {0.04, 0}}, 20, 8.0},
      // The spacing is in the object's units: a drag of 0.09 on an object
      // scaled twice is 0.045 of its own.
      {"drag on a doubled object", 25, 20, false, 2, true, {0, 0}, {0.09, 0},
       {{0.045, 0}, {0.01, 0}, {0.02, 0}, {0.03, 0}, {0.04, 0}}, 20, 8.0},
      // Along the direction of the drag.
      {"diagonal drag", 10, 20, false, 1, true, {0, 0}, {0.03, 0.04},
       {{0.03, 0.04}, {0.006, 0.008}, {0.012, 0.016}, {0.018, 0.024}, {0.024, 0.032}}, 20, 8.0},
      // Shorter than a step: the end point alone.
      {"drag under a step", 10, 20, false, 1, true, {0, 0}, {0.005, 0}, {{0.005, 0}}, 20, 8.0},
      // With the switch on the step is 0.25 / smoothing; smoothing 0
      // becomes 1 (the setting itself), the step 0.25.
      {"smoothing 0, switch on", 10, 0, true, 1, true, {0, 0}, {0.6, 0}, {{0.6, 0}, {0.25, 0}, {0.5, 0}}, 1, 9.9},
      {"smoothing 50, switch on", 10, 50, true, 1, true, {0, 0}, {0.012, 0},
       {{0.012, 0}, {0.005, 0}, {0.01, 0}}, 50, 5.0},
      // The switch off ignores the smoothing for the step, not for the
      // softness.
      {"smoothing 50, switch off", 10, 50, false, 1, true, {0, 0}, {0.025, 0},
       {{0.025, 0}, {0.01, 0}, {0.02, 0}}, 50, 5.0},
      // A negative smoothing would step backwards for ever: it becomes 1.
      {"negative smoothing", 10, -5, true, 1, true, {0, 0}, {0.3, 0}, {{0.3, 0}, {0.25, 0}}, 1, 9.9},
  };
  for (const StrokeCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto shape = MakeShape(c.scale);
    ANDrawingToolSettings settings;
    settings.brushSize = c.size;
    settings.smoothing = c.smoothing;
    const int placed = ApplyEraser(shape.get(), 0, c.to, c.drag ? &c.from : nullptr, true, &settings, c.fineStrokes);
    EXPECT_EQ(placed, int(c.dabs.size()));
    ASSERT_EQ(shape->EraserDotCount(), int(c.dabs.size()));
    ASSERT_EQ(shape->eraserRadii.count, c.dabs.size());
    for (size_t i = 0; i < c.dabs.size(); ++i) {
      EXPECT_NEAR(shape->eraserCentres[uint32_t(i)].x, c.dabs[i].x, 1e-9) << i;
      EXPECT_NEAR(shape->eraserCentres[uint32_t(i)].y, c.dabs[i].y, 1e-9) << i;
      EXPECT_FLOAT_EQ(shape->eraserRadii[uint32_t(i)], c.size * 0.002f) << i;
    }
    EXPECT_DOUBLE_EQ(shape->eraserSize, c.size * 0.002);
    EXPECT_EQ(settings.smoothing, c.smoothingAfter);
    EXPECT_NEAR(shape->eraserSoftness, c.softness, 1e-12);
  }
}

// Restoring takes away the dabs within the eraser size (size x 0.002) of
// each place, each with its own radius, and leaves the others in order.
TEST(ANCanvasEraser, RestoreRemovesTheDabsWithinTheBrushOfEachPlace) {
  struct Case {
    const char* name;
    float size;
    bool drag;
    ANPoint from, to;
    std::vector<double> kept;  // x of the dabs left, in order
  } cases[] = {
      {"farther than the brush from every dab", 10, false, {}, {0.5, 0.5}, {0.0, 0.1, 0.2, 0.3}},
      {"one dab under the brush", 10, false, {}, {0.11, 0}, {0.0, 0.2, 0.3}},
      {"a larger brush takes two", 40, false, {}, {0.15, 0}, {0.0, 0.3}},
      {"a drag takes the dabs on its way", 10, true, {0.0, 0}, {0.2, 0}, {0.3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto shape = MakeShape(1);
    // Dabs of different radii, so that a radius left unpaired shows.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(shape->AddEraserDot(ANPoint{0.1 * i, 0}, 10.0 + i));
    ANDrawingToolSettings settings;
    settings.brushSize = c.size;
    ApplyEraser(shape.get(), 0, c.to, c.drag ? &c.from : nullptr, false, &settings, false);
    ASSERT_EQ(shape->EraserDotCount(), int(c.kept.size()));
    ASSERT_EQ(shape->eraserRadii.count, c.kept.size());
    for (size_t i = 0; i < c.kept.size(); ++i) {
      EXPECT_NEAR(shape->eraserCentres[uint32_t(i)].x, c.kept[i], 1e-12);
      EXPECT_FLOAT_EQ(shape->eraserRadii[uint32_t(i)], float((10 + std::lround(c.kept[i] * 10)) * 0.002));
    }
  }
}

// A drag on an object shrunk a millionfold is 100,000 units of its own: the
// stroke stops at the limit instead of laying ten million dabs.
TEST(ANCanvasEraser, AStrokeStopsAtItsLimit) {
  auto shape = MakeShape(1e-6);
  ANDrawingToolSettings settings;
  const ANPoint from{0, 0};
  EXPECT_EQ(ApplyEraser(shape.get(), 0, ANPoint{0.1, 0}, &from, true, &settings, false), kEraserStrokeLimit);
  EXPECT_EQ(shape->EraserDotCount(), kEraserStrokeLimit);
}

TEST(ANCanvasEraser, CursorDiameterFollowsSizeCanvasAndZoom) {
  struct Case {
    float size;
    int width, height;
    double zoom;
    int diameter;
  } cases[] = {
      {10, 800, 450, 1, 8},      // 450 x 0.00505 x 10 / 3 = 7.58, rounded up
      {10, 800, 450, 2, 16},     // twice the zoom
      {10, 2000, 450, 1, 11},    // the width decides: 2000 x 0.00151 x 10 / 3 = 10.07
      {1000, 800, 450, 1, 450},  // no larger than the smaller side
      {0, 800, 450, 1, 0},       // nothing to show
      {10, 0, 450, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BrushCursorDiameter(c.size, c.width, c.height, c.zoom), c.diameter)
        << c.size << " " << c.width << "x" << c.height << " at " << c.zoom;
}

TEST(ANCanvasEraser, CursorPictureIsARingWithAWhiteLineOrADisc) {
  // 'w' opaque white, 'b' opaque black, '.' see-through; edges are smoothed
  // over a pixel, so opaque means alpha from 240 and a level within 15.
  auto look = [](LImage& image, int x, int y) {
    const uint8_t* p = image.GetBits() + intptr_t(y) * image.stride0 + 4 * x;
    if (p[3] == 0) return '.';
    if (p[3] >= 240 && p[0] >= 240 && p[1] >= 240 && p[2] >= 240) return 'w';
    if (p[3] >= 240 && p[0] <= 15 && p[1] <= 15 && p[2] <= 15) return 'b';
    return '?';
  };
  LImage ring;
  ASSERT_TRUE(DrawBrushCursorImage(&ring, 30, false));  // a ring of 3 pixels, 13.5 from the centre
  EXPECT_EQ(ring.width, 30);
  EXPECT_EQ(look(ring, 15, 15), '.') << "see-through inside";
  EXPECT_EQ(look(ring, 0, 0), '.') << "see-through outside";
  EXPECT_EQ(look(ring, 27, 15), 'b') << "black inside the line";
  EXPECT_EQ(look(ring, 28, 15), 'w') << "the white line along the middle";
  EXPECT_EQ(look(ring, 29, 15), 'b') << "black outside the line";
  EXPECT_EQ(look(ring, 15, 0), 'b') << "round: the same at the top";
  EXPECT_EQ(look(ring, 15, 1), 'w');
  EXPECT_EQ(look(ring, 15, 2), 'b');
  LImage small;
  ASSERT_TRUE(DrawBrushCursorImage(&small, 8, false));  // a ring of 1 pixel: no white line
  int white = 0, dark = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const uint8_t* p = small.GetBits() + intptr_t(y) * small.stride0 + 4 * x;
      white += p[3] > 0 && p[0] > 128;
      dark += p[3] >= 128 && p[0] == 0;
    }
  EXPECT_EQ(white, 0);
  EXPECT_GE(dark, 12);
  LImage disc;
  ASSERT_TRUE(DrawBrushCursorImage(&disc, 30, true));
  EXPECT_EQ(look(disc, 15, 15), 'b') << "filled";
  EXPECT_EQ(look(disc, 28, 15), 'w') << "the white line at its edge";
  EXPECT_EQ(look(disc, 0, 0), '.');
  EXPECT_FALSE(DrawBrushCursorImage(&disc, 0, true));
}

}  // namespace
