// Masks drawn into coverage images, their paths as GDI+ paths, segment hit
// tests and applying coverage to pixels. The drawn shapes themselves are
// compared with independently made images by ImageMagick in the renderer's
// tests; these check the values and the edge cases.
#include <gtest/gtest.h>

#include "KCancelAfter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "KPathSteps.h"
#include "KTestSupport.h"
#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "model/ANMask.h"
#include "model/ANMatrix.h"
#include "model/ANProperty.h"
#include "ui/draw/LGraphicsPath.h"

namespace {

class MaskDrawing : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gdiplus_.Started()); }
  ktest::GdiplusSession gdiplus_;
};

using ktest::PathSteps;

void SetCorners(ANPropertyShapePath& p, std::initializer_list<ANPoint> points) {
  p.ResetToEmpty();
  for (const ANPoint& q : points) p.AddVertex(q);
}

TEST_F(MaskDrawing, GraphicsPathOfEachForm) {
  ANPropertyShapePath p;
  LGraphicsPath path;
  path.AddLineXY(9, 9, 9, 9);  // replaced by every call

  p.MakeGraphicsPath(&path, 0);
  EXPECT_EQ(PathSteps(path), "");

  SetCorners(p, {{0.5, 2}});
  p.MakeGraphicsPath(&path, 0);
  EXPECT_EQ(PathSteps(path), "0:0.5,2|1:0.5,2|");

  // Bezier form: v0 then cn[i], cp[i+1], v[i+1] for every segment, the
  // closing one included unless the figure is open.
  SetCorners(p, {{0, 0}, {4, 0}, {4, 2}});
  p.SetVertexControlPoints(1, {3, -1}, {5, 1}, 0);
  p.MakeGraphicsPath(&path, 0);
  EXPECT_EQ(PathSteps(path), "0:0,0|3:0,0 3,-1 4,0|3:5,1 4,2 4,2|3:4,2 0,0 0,0|");
  p.openFigure = 1;
  p.MakeGraphicsPath(&path, 0);
  EXPECT_EQ(PathSteps(path), "0:0,0|3:0,0 3,-1 4,0|3:5,1 4,2 4,2|");
  p.openFigure = 0;

  // Segment form, curves through the control points: an open chain.
  uint8_t flags[2] = {0, 1};
  p.segmentFlags = flags;
  p.segmentCount = 2;
  p.controlPointsInVertices = 1;
  p.MakeGraphicsPath(&path, 0);
  EXPECT_EQ(PathSteps(path), "0:0,0|1:4,0|3:5,1 4,2 4,2|");

  // Older segment form: a curved segment takes four vertices as its points;
  // too few left gives straight lines.
  SetCorners(p, {{0, 0}, {1, 0}, {2, 1}, {3, 3}, {5, 3}, {6, 4}});
  uint8_t older[5] = {1, 0, 0, 0, 1};
  p.segmentFlags = older;
  p.segmentCount = 5;
  p.controlPointsInVertices = 0;
  p.MakeGraphicsPath(&path, 0);
  EXPECT_EQ(PathSteps(path), "0:0,0|3:1,0 2,1 3,3|1:5,3|1:6,4|");
  p.polyline = 1;
  p.segmentFlags = nullptr;
  p.segmentCount = 0;
  p.MakeGraphicsPath(&path, 0);
  EXPECT_EQ(PathSteps(path), "0:0,0|1:1,0|1:2,1|1:3,3|1:5,3|1:6,4|");
}

TEST_F(MaskDrawing, HitTestSegment) {
  ANPropertyShapePath rect, ellipse, one;
  rect.SetRectangle(0, 0, 1, 1);
  ellipse.SetEllipse(0.5, 0.5, 0.5, 0.5);
  one.AddVertex({0.5, 0.5});
  ANMatrix toPixels;  // object units to pixels: x 100, moved by (10, 20)
  toPixels.Scale(100, 100);
  toPixels.Translate(10, 20);
  struct Case {
    ANPropertyShapePath* path;
    double x, y, tolerance;
    int segment;
  } cases[] = {
      {&rect, 60, 20, 3, 0},      {&rect, 60, 22.5, 3, 0},   {&rect, 60, 24, 3, -1},
      {&rect, 110, 70, 3, 1},     {&rect, 60, 120, 3, 2},    {&rect, 10, 70, 3, 3},
      {&rect, 11, 21, 3, 0},      // near vertex 0: the first segment in order
      {&rect, 60, 70, 3, -1},     {&rect, 60, 70, 60, 0},    // a wide pen reaches the middle
      {&ellipse, 95.35, 34.64, 1, 0},  // 45 degrees on the upper right quarter
      {&ellipse, 24.64, 105.35, 1, 2}, {&ellipse, 98, 31, 1, -1},
      {&one, 60, 70, 5, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.path->HitTestSegment({c.x, c.y}, toPixels, 0, c.tolerance), c.segment)
        << c.x << "," << c.y;
}

void MakeTarget(LImage* image, int width, int height) {
  ASSERT_TRUE(image->Allocate(L_PIXEL_FORMAT_BGRA32, width, height));
}

// Red, green, blue and alpha of a pixel as one word 0xRRGGBBAA.
uint32_t Pixel(LImage& image, int x, int y) {
  const uint8_t* p = image.GetBits() + y * image.stride0 + x * 4;
  return uint32_t(p[2]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 8 | p[3];
}

using ktest::CancelAfter;

TEST_F(MaskDrawing, RenderLevelsAndBands) {
  // A 0.5 x 0.5 square at (0.25, 0.25) drawn at 40 pixels per unit into 40 x 40.
  ANMatrix toPixels;
  toPixels.Scale(40, 40);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double opacity, expansion;
    uint32_t centre, inside, edge, outside;  // at x = 20, 12, 9, 5 on row 20
  } cases[] = {
      {1, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0x000000FF, 0x000000FF},
      {0.5, 0, 0x808080FF, 0x808080FF, 0x000000FF, 0x000000FF},  // 127.5 rounds to 128
      {0.2, 0, 0x333333FF, 0x333333FF, 0x000000FF, 0x000000FF},  // 51
      {0, 0, 0x000000FF, 0x000000FF, 0x000000FF, 0x000000FF},
      {7, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0x000000FF, 0x000000FF},    // beyond 1: full
      {1, 20, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x000000FF},   // grows 0.1 = 4 px
      {1, -20, 0xFFFFFFFF, 0x000000FF, 0x000000FF, 0x000000FF},  // shrinks 4 px
      {1, -100, 0x000000FF, 0x000000FF, 0x000000FF, 0x000000FF},  // a band of 1 covers all
      {1, nan, 0xFFFFFFFF, 0xFFFFFFFF, 0x000000FF, 0x000000FF},   // read from a file: none
      {nan, 0, 0x000000FF, 0x000000FF, 0x000000FF, 0x000000FF},
  };
  LNeverCancel never;
  for (const Case& c : cases) {
    ANMask mask;
    mask.GetPath()->SetRectangle(0.25, 0.25, 0.5, 0.5);
    mask.GetOpacity()->track.value = c.opacity;
    mask.GetExpansion()->track.value = c.expansion;
    LImage target;
    MakeTarget(&target, 40, 40);
    ASSERT_TRUE(mask.Render(never, &target, toPixels, 0, 0.004));
    EXPECT_EQ(Pixel(target, 20, 20), c.centre) << c.opacity << " " << c.expansion;
    EXPECT_EQ(Pixel(target, 12, 20), c.inside) << c.opacity << " " << c.expansion;
    EXPECT_EQ(Pixel(target, 9, 20), c.edge) << c.opacity << " " << c.expansion;
    EXPECT_EQ(Pixel(target, 5, 20), c.outside) << c.opacity << " " << c.expansion;
  }
}

// A damaged project can hold a mask whose outline lies millions of image
// widths away: GDI+ flattened such curves to a fraction of a pixel all along
// them, which took seconds per mask, and then drew the few visible pixels
// wrongly. What is drawn is bounded by what the coverage image can show: the
// part of the mask in the image comes out with its edge and band in place.
TEST_F(MaskDrawing, FarReachingOutlinesAreDrawnWithinTheImage) {
  ANMatrix toPixels;
  toPixels.Scale(40, 40);
  const double r = 1048576;  // units: 4e7 pixels; 2^20 keeps the edge exact in floats
  struct Case {
    const char* what;
    double cx, expansion;
    int firstCovered;  // on row 20: columns from here on are covered, those before not
  } cases[] = {
      {"the image inside", 0.5, 0, 0},
      {"the left edge at 10 px", 0.25 + r, 0, 10},
      {"the left edge at 10 px, grown by 4 px", 0.25 + r, 20, 6},
      {"the left edge at 10 px, shrunk by 4 px", 0.25 + r, -20, 14},
      {"the image outside", -2 * r, 20, 40},
  };
  LNeverCancel never;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ANMask mask;
    mask.GetPath()->SetEllipse(c.cx, 0.5, r, r);
    mask.GetExpansion()->track.value = c.expansion;
    LImage target;
    MakeTarget(&target, 40, 40);
    ASSERT_TRUE(mask.Render(never, &target, toPixels, 0, 0.004));
    for (int x = 0; x < 40; ++x) EXPECT_EQ(Pixel(target, x, 20), x >= c.firstCovered ? 0xFFFFFFFFu : 0x000000FFu) << x;
  }
}

// The numbers of a damaged project: a scale of 2^40 pixels per unit (the
// band's reach as far) and an expansion far past its range. The outline is
// flattened within the picture grown by its diagonal, in a number of points
// the picture bounds (it was split into millions: seconds and hundreds of
// megabytes a mask), and the picture comes out as the geometry says.
TEST_F(MaskDrawing, HugeNumbersCostWhatThePictureDoes) {
  const double s = 1099511627776.0;  // 2^40: the edges below stay exact
  ANMatrix toPixels;
  toPixels.Scale(s, s);
  struct Case {
    const char* what;
    double cx, cy, expansion;
    int firstCovered;  // on row 20: columns from here on are covered, those before not
  } cases[] = {
      {"inside, an expansion past its range", 0, 0, 1e300, 0},
      {"the left edge at 20 px", 1 + 20 / s, 20 / s, 0, 20},
      {"the left edge at 20 px, a band wider than the picture", 1 + 20 / s, 20 / s, 100, 0},
      {"the left edge at 20 px, a band narrowing it past the picture", 1 + 20 / s, 20 / s, -100, 40},
      {"outside, beyond the band's reach", -2, 0, 100, 40},
  };
  LNeverCancel never;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ANMask mask;
    mask.GetPath()->SetEllipse(c.cx, c.cy, 1, 1);
    mask.GetExpansion()->track.value = c.expansion;
    LGraphicsPath path, fill, band;
    mask.GetPath()->MakeGraphicsPath(&path, 0);
    const double reach = std::min(std::fabs(c.expansion), 100.0) / 100 / 2 * s * std::sqrt(2.0);
    if (BoundMaskOutline(path, toPixels, 40, 40, reach, &fill, &band)) {
      EXPECT_LE(size_t(fill.GetPointCount()), 2 * MaskOutlineSplitLimit(40, 40));
      EXPECT_LE(size_t(band.GetPointCount()), 2 * MaskOutlineSplitLimit(40, 40));
    }
    LImage target;
    MakeTarget(&target, 40, 40);
    ASSERT_TRUE(mask.Render(never, &target, toPixels, 0, 0.004));
    for (int x = 0; x < 40; ++x) EXPECT_EQ(Pixel(target, x, 20), x >= c.firstCovered ? 0xFFFFFFFFu : 0x000000FFu) << x;
  }
  EXPECT_LT(MaskOutlineSplitLimit(40, 40), size_t(1) << 20);
}

TEST_F(MaskDrawing, RenderEdgeCasesAndFailures) {
  ANMatrix toPixels;
  toPixels.Scale(40, 40);
  LNeverCancel never;

  ANMask empty;  // no path: nothing covered, whatever the target held
  LImage target;
  MakeTarget(&target, 8, 8);
  memset(target.GetBits(), 0x77, size_t(target.stride0) * 8);
  ASSERT_TRUE(empty.Render(never, &target, toPixels, 0, 1));
  EXPECT_EQ(Pixel(target, 3, 3), 0x000000FFu);

  // Values follow the time.
  ANMask animated;
  animated.GetPath()->SetRectangle(0, 0, 1, 1);
  animated.GetOpacity()->AddKey(0, 0.0);
  animated.GetOpacity()->AddKey(1000, 1.0);
  ASSERT_TRUE(animated.Render(never, &target, toPixels, 500, 1));
  EXPECT_EQ(Pixel(target, 3, 3), 0x808080FFu);

  // Feathering keeps a large inside at its level and blurs the edge.
  ANMask soft;
  soft.GetPath()->SetRectangle(0.25, 0.25, 0.5, 0.5);
  soft.GetFeather()->track.value = 10;  // sigma = 0.1 x 0.01 x 2048 = 2.048 px
  LImage big;
  MakeTarget(&big, 40, 40);
  ASSERT_TRUE(soft.Render(never, &big, toPixels, 0, 0.01));
  EXPECT_EQ(Pixel(big, 20, 20), 0xFFFFFFFFu);
  const uint32_t edge = Pixel(big, 10, 20) >> 24;
  EXPECT_GT(edge, 60u);
  EXPECT_LT(edge, 200u);
  EXPECT_EQ(Pixel(big, 1, 20), 0x000000FFu);

  // Cancel: after drawing, and inside the blur.
  for (int polls = 0; polls < 3; ++polls) {
    CancelAfter cancel(polls);
    EXPECT_FALSE(soft.Render(cancel, &big, toPixels, 0, 0.01)) << polls;
  }
  // Targets that are not BGRA32 images.
  LImage none, bgr;
  ASSERT_TRUE(bgr.Allocate(L_PIXEL_FORMAT_BGR24, 4, 4));
  EXPECT_FALSE(soft.Render(never, &none, toPixels, 0, 1));
  EXPECT_FALSE(soft.Render(never, &bgr, toPixels, 0, 1));
  EXPECT_FALSE(soft.Render(never, nullptr, toPixels, 0, 1));
}

void SetPixel(LImage& image, int x, int y, uint32_t rgba) {
  uint8_t* p = image.GetBits() + y * image.stride0 + x * 4;
  p[2] = uint8_t(rgba >> 24), p[1] = uint8_t(rgba >> 16), p[0] = uint8_t(rgba >> 8), p[3] = uint8_t(rgba);
}

TEST_F(MaskDrawing, ApplyMaskCoverage) {
  struct Case {
    uint32_t source, coverage, result;
  } cases[] = {
      {0x102030FF, 0x808080FF, 0x10203080},  // 255 x 128 x 255 / 65025 = 128
      {0x102030FF, 0xFFFFFFFF, 0x102030FF},
      {0x10203080, 0xFFFFFFFF, 0x10203080},
      {0x10203080, 0x80808080, 0x10203020},  // 128 x 128 x 128 / 65025 = 32.25
      {0x102030FF, 0x00FFFFFF, 0x10203000},  // only red carries the level
      {0xA0B0C0FF, 0x000000FF, 0xA0B0C000},
      {0xA0B0C0FF, 0x01000001, 0xA0B0C000},  // truncated
  };
  const int n = int(sizeof cases / sizeof cases[0]);
  LImage source, coverage, destination;
  MakeTarget(&source, n, 2);
  MakeTarget(&coverage, n, 2);
  MakeTarget(&destination, n, 2);
  for (int i = 0; i < n; ++i)
    for (int y = 0; y < 2; ++y) {
      SetPixel(source, i, y, cases[i].source);
      SetPixel(coverage, i, y, cases[i].coverage);
    }
  LNeverCancel never;
  ASSERT_TRUE(ApplyMaskCoverage(&destination, &source, &coverage, never));
  for (int i = 0; i < n; ++i) EXPECT_EQ(Pixel(destination, i, 1), cases[i].result) << i;
  ASSERT_TRUE(ApplyMaskCoverage(&source, &source, &coverage, never));  // in place
  for (int i = 0; i < n; ++i) EXPECT_EQ(Pixel(source, i, 0), cases[i].result) << i;

  CancelAfter cancel(5);
  EXPECT_FALSE(ApplyMaskCoverage(&destination, &source, &coverage, cancel));
  LImage small, bgr;
  MakeTarget(&small, n, 1);
  ASSERT_TRUE(bgr.Allocate(L_PIXEL_FORMAT_BGR24, n, 2));
  EXPECT_FALSE(ApplyMaskCoverage(&destination, &source, &small, never));  // would read beyond
  EXPECT_FALSE(ApplyMaskCoverage(&small, &source, &coverage, never));
  EXPECT_FALSE(ApplyMaskCoverage(&destination, &bgr, &coverage, never));
  EXPECT_FALSE(ApplyMaskCoverage(nullptr, &source, &coverage, never));
}

}  // namespace
