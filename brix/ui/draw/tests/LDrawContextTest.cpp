/*
 * Tests a drawing context built on GDI+ by drawing on small memory canvases and comparing single
 * pixels with ARGB values. The fixture keeps a GDI+ session open around each test, and a
 * ContextCanvas supplies a bound context together with the pixels it draws on. Tables of drawings
 * give each row a fresh canvas, so no pen, clip or transform carries over. GetLastStatus is read
 * beside the pixels, because many drawing calls return nothing and report failure only there.
 * Later tests cover conversions: GDI pens, bitmaps and fonts, image formats, and the brush a
 * parent window answers with.
 */
#include "ui/draw/LDrawContext.h"

#include <gtest/gtest.h>

#include "KContextCanvas.h"
#include "KDibCanvas.h"
#include "KTestSupport.h"

#include <objidl.h>
#include <gdiplus.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gen/LMatrix4F.h"
#include "image/LImage.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LFontSpec.h"
#include "ui/draw/LGraphicsPath.h"

namespace flat = Gdiplus::DllExports;

namespace {

using ktest::ContextCanvas;
using ktest::DibCanvas;

// These constants are 0xAARRGGBB as read from the canvas, while a COLORREF keeps red in its low
// byte: RGB(255, 0, 0) is 0x000000FF but must arrive as 0xFFFF0000. kClear has alpha 0 and marks a
// pixel that nothing has drawn on.
const uint32_t kClear = 0x00000000;
const uint32_t kArgbRed = 0xFFFF0000;
const uint32_t kArgbGreen = 0xFF00FF00;
const uint32_t kArgbBlue = 0xFF0000FF;

// The session is a member of the fixture, so it outlives the contexts, paths and fonts that a test
// body holds as locals. If it did not start, the ASSERT in SetUp keeps the test body from running.
class DrawContext : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gdiplus_.Started()); }
  ktest::GdiplusSession gdiplus_;
};

TEST_F(DrawContext, LifecycleOnADeviceContext) {
  DibCanvas canvas(8, 8);
  ASSERT_TRUE(canvas.Ok());
  LDrawContext context;
  EXPECT_EQ(context.Graphics(), nullptr);
  EXPECT_EQ(context.penWidth, 1.0f);
  EXPECT_EQ(context.penColour.alpha, 255);
  EXPECT_EQ(context.penStyle.miterLimit, 10.0f);

  // No DC: no graphics, and the failure is readable.
  EXPECT_FALSE(context.BindGdiplus());
  EXPECT_EQ(context.Graphics(), nullptr);
  EXPECT_NE(context.GetLastStatus(), 0);

  // The same context can be bound after a failed attempt, and the successful binding clears the
  // status that the failure left.
  context.SetDc(canvas.Dc());
  ASSERT_TRUE(context.BindGdiplus());
  EXPECT_EQ(context.GetLastStatus(), 0);
  // The start values differ from the expected ones, so a getter that fails and writes nothing
  // cannot pass. Asking GDI+ itself shows the settings that binding applied to the graphics
  // object.
  Gdiplus::SmoothingMode smoothing = Gdiplus::SmoothingModeInvalid;
  flat::GdipGetSmoothingMode(context.Graphics(), &smoothing);
  EXPECT_EQ(smoothing, Gdiplus::SmoothingModeAntiAlias);
  Gdiplus::Unit unit = Gdiplus::UnitWorld;
  flat::GdipGetPageUnit(context.Graphics(), &unit);
  EXPECT_EQ(unit, Gdiplus::UnitPixel);

  context.PushClip();
  context.PushClip();
  EXPECT_EQ(context.GetClipDepth(), 2);
  context.PopClip();
  EXPECT_EQ(context.GetClipDepth(), 1);
  // Binding again starts a new, empty clip stack.
  ASSERT_TRUE(context.BindGdiplus());
  EXPECT_EQ(context.GetClipDepth(), 0);
  // This push leaves one entry on the stack for ReleaseGdiplus to drop, so the depth of 0 below is
  // not simply what the rebinding left.
  context.PushClip();
  context.ReleaseGdiplus();
  EXPECT_EQ(context.Graphics(), nullptr);
  EXPECT_EQ(context.Font(), nullptr);
  EXPECT_EQ(context.GetClipDepth(), 0);
  context.PushClip();  // no stack outside a binding
  EXPECT_EQ(context.GetClipDepth(), 0);
  // A pop with no stack must be harmless too; here it is enough that the call returns.
  context.PopClip();
}

// The context has a DC but is not bound, so Graphics() is null throughout. Every call below must
// return early without touching the canvas, and those with a result must answer false.
TEST_F(DrawContext, EveryOperationWithoutGraphicsDoesNothing) {
  DibCanvas canvas(16, 16, RGB(1, 2, 3));
  ASSERT_TRUE(canvas.Ok());
  LDrawContext context;
  context.SetDc(canvas.Dc());
  context.SetPaintRect(RECT{0, 0, 16, 16});
  LBrush brush(RGB(255, 0, 0));
  LGraphicsPath path;
  path.AddLineXY(0, 0, 10, 10);
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 4, 4));
  LMatrix4F m;
  m.SetIdentity();
  const POINT points[5] = {{0, 0}, {9, 0}, {9, 9}, {0, 9}, {0, 0}};
  const RECT rect = {0, 0, 10, 10};
  LFontSpec spec;
  HFONT gdiFont = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));

  context.ResetTransform();
  context.SetTransform(m);
  context.MultiplyTransform(m);
  EXPECT_FALSE(context.GetTransform(&m));
  context.Translate(1, 1);
  context.Scale(2, 2);
  context.Rotate(30);
  context.PushClip();
  context.PopClip();
  context.ResetClip();
  context.IntersectClipPath(path);
  context.ExcludeClipPath(path);
  // On a bound context a null region leaves InvalidParameter, as the clip test shows. Here the
  // missing graphics is noticed first, so the status stays 0.
  context.IntersectClipRegion(nullptr);
  context.ExcludeClipRegion(nullptr);
  context.SetAntialias(false);
  context.SetClearType(true);
  EXPECT_FALSE(context.SetFont(spec));
  EXPECT_FALSE(context.SetFontFromGdi(gdiFont));
  context.Clear(RGB(255, 0, 0));
  context.ClearColour(RGB(255, 0, 0));
  context.ClearAlpha({RGB(255, 0, 0), 255});
  context.ClearToParentBackground(nullptr);
  context.FillRectF(brush, 0, 0, 9, 9);
  context.FillRectBrush(brush, 0, 0, 9, 9);
  context.FillRectLTRB(rect, brush);
  context.FillPaintRect(brush);
  context.FillRectColour(RGB(255, 0, 0), 0, 0, 9, 9);
  context.FillRectColourInt(RGB(255, 0, 0), 0, 0, 9, 9);
  context.FillEllipse(brush, 0, 0, 9, 9);
  context.FillEllipseBrush(brush, 0, 0, 9, 9);
  context.FillCircle(brush, 5, 5, 4);
  context.FillEllipseColour(RGB(255, 0, 0), 0, 0, 9, 9);
  context.FillTriangle(brush, 0.f, 0.f, 9.f, 0.f, 0.f, 9.f);
  context.FillTriangle(brush, 0, 0, 9, 0, 0, 9);
  context.FillPolygon5(brush, points);
  context.FillPath(path, brush);
  context.FillPathColour(path, RGB(255, 0, 0));
  context.FillRoundedRect(RGB(255, 0, 0), 0, 0, 9, 9, 2);
  context.FillGradientRect(0, 0, 9, 9, RGB(255, 0, 0), RGB(0, 0, 255));
  context.FillGradientRectV(9, 9, {RGB(255, 0, 0), 255}, {0, 255});
  context.FillGradientRectH(9, 9, {RGB(255, 0, 0), 255}, {0, 255});
  context.FillCheckerboard(16, 16, 4, RGB(255, 0, 0), 0);
  context.FillTransparencyGrid(16, 16, 4);
  context.DrawLine(brush, 0, 0, 9, 9, 2, &context.penStyle);
  context.DrawLineBetween({0, 0}, {9, 9}, brush, 2);
  context.DrawLineInt(0, 0, 9, 9);
  context.DrawPolyline(points, 5);
  context.StrokeRectF(brush, 1, 1, 8, 8, 2, nullptr);
  context.StrokeRect(brush, 1, 1, 8, 8, 2);
  context.StrokeRectLTRB(rect, brush, 2, nullptr);
  context.StrokeRect1(brush, 1.f, 1.f, 8.f, 8.f);
  context.StrokeRect1(brush, 1, 1, 8, 8);
  context.StrokeRectColour(RGB(255, 0, 0), 1, 1, 8, 8, 2);
  context.StrokeRectInside(rect, brush);
  context.DrawRectInt(1, 1, 8, 8);
  context.DrawRectCorners(1, 1, 8, 8);
  context.StrokeEllipse(brush, 1, 1, 8, 8, 2);
  context.StrokeEllipse1(brush, 1, 1, 8, 8);
  context.StrokeEllipseColour(RGB(255, 0, 0), 1, 1, 8, 8, 2);
  context.StrokeCircle(brush, 5, 5, 3, 2);
  context.StrokePath(brush, path, 2, nullptr);
  context.StrokePathColour(RGB(255, 0, 0), path, 2);
  context.StrokePath1(RGB(255, 0, 0), path);
  EXPECT_FALSE(context.DrawBitmapAt(canvas.Bitmap(), 0, 0));
  EXPECT_FALSE(context.DrawBitmap(canvas.Bitmap(), 0, 0, 9, 9, 0.5f));
  EXPECT_FALSE(context.DrawBitmapScaled(canvas.Bitmap(), 9, 9));
  EXPECT_FALSE(context.DrawImageBuffer(image, 0, 0, 9, 9, 1, 1));
  EXPECT_FALSE(context.DrawImageBufferAt(image, 0, 0, 1, 1));

  // Missing graphics is not recorded as a failure of an operation. A caller therefore cannot take
  // status 0 as proof that something was drawn; a failed BindGdiplus, by contrast, leaves a
  // nonzero status.
  EXPECT_EQ(context.GetLastStatus(), 0);
  EXPECT_EQ(context.GetFontStatus(), 0);
  EXPECT_EQ(canvas.Count(RGB(1, 2, 3)), 16 * 16);
}

// Whether the pixel at (x, y) of the canvas has the colour, for each probe.
struct Probe {
  int x, y;
  // Alpha is part of the comparison, so a probe tells an untouched pixel from one painted opaque
  // black.
  uint32_t argb;
};

// A drawing and the pixels it must leave on a fresh canvas.
struct ProbeRow {
  const char* name;
  // The drawings capture brushes of the test by reference, so a row can be run only while those
  // locals are alive.
  std::function<void(LDrawContext&)> draw;
  std::vector<Probe> probes;
};

// Draws each row on its own width x height canvas and checks its probes and
// that the context reports no failure.
template <size_t N>
void CheckProbeRows(const ProbeRow (&rows)[N], int width, int height) {
  for (const ProbeRow& row : rows) {
    SCOPED_TRACE(row.name);
    ContextCanvas canvas(width, height);
    // A failed ASSERT returns from this helper alone: the remaining rows are skipped, but the
    // calling test carries on.
    ASSERT_TRUE(canvas.Ok());
    row.draw(canvas.context);
    for (const Probe& p : row.probes) EXPECT_EQ(canvas.At(p.x, p.y), p.argb) << p.x << "," << p.y;
    EXPECT_EQ(canvas.context.GetLastStatus(), 0);
  }
}

TEST_F(DrawContext, FillsLandWhereTheirArgumentsSay) {
  LBrush red(RGB(255, 0, 0));
  // Probes sit on both sides of an edge. FillRectF(2, 3, 4, 5) covers columns 2 to 5 and rows 3 to
  // 7, so (5, 7) is the last pixel inside, while (6, 3) and (2, 8) are the first ones outside.
  const ProbeRow rows[] = {
      {"FillRectF", [&](LDrawContext& c) { c.FillRectF(red, 2, 3, 4, 5); },
       {{2, 3, kArgbRed}, {5, 7, kArgbRed}, {6, 3, kClear}, {2, 8, kClear}, {1, 3, kClear}}},
      {"FillRectLTRB is x, y, right - left, bottom - top",
       [&](LDrawContext& c) { c.FillRectLTRB(RECT{2, 3, 6, 8}, red); },
       {{2, 3, kArgbRed}, {5, 7, kArgbRed}, {6, 3, kClear}, {2, 8, kClear}}},
      {"FillPaintRect", [&](LDrawContext& c) { c.SetPaintRect(RECT{1, 1, 3, 2}); c.FillPaintRect(red); },
       {{1, 1, kArgbRed}, {2, 1, kArgbRed}, {3, 1, kClear}, {1, 2, kClear}}},
      {"FillRectColourInt is opaque", [&](LDrawContext& c) { c.FillRectColourInt(RGB(0, 0, 255), 0, 0, 3, 3); },
       {{0, 0, kArgbBlue}, {2, 2, kArgbBlue}, {3, 3, kClear}}},
      {"FillCircle uses the box around the centre", [&](LDrawContext& c) { c.FillCircle(red, 8, 8, 4); },
       {{8, 8, kArgbRed}, {5, 8, kArgbRed}, {8, 11, kArgbRed}, {4, 4, kClear}, {13, 8, kClear}}},
      {"FillEllipseColour from corner to corner",
       [&](LDrawContext& c) { c.FillEllipseColour(RGB(0, 255, 0), 2, 2, 14, 8); },
       {{8, 5, kArgbGreen}, {3, 5, kArgbGreen}, {8, 9, kClear}, {2, 2, kClear}}},
      {"FillTriangle", [&](LDrawContext& c) { c.FillTriangle(red, 0, 0, 12, 0, 0, 12); },
       {{1, 1, kArgbRed}, {10, 0, kArgbRed}, {10, 10, kClear}}},
      {"FillPolygon5 in point order",
       [&](LDrawContext& c) {
         // The outline is a box with a tip pointing down at (4, 8). Its slanted sides run from (8,
         // 4) and (0, 4) to that tip, so (4, 6) is inside while (7, 7) and (0, 7) fall outside.
         const POINT p[5] = {{0, 0}, {8, 0}, {8, 4}, {4, 8}, {0, 4}};
         c.FillPolygon5(red, p);
       },
       {{1, 1, kArgbRed}, {7, 3, kArgbRed}, {4, 6, kArgbRed}, {7, 7, kClear}, {0, 7, kClear}}},
      {"FillRoundedRect cuts its corners",
       [&](LDrawContext& c) { c.FillRoundedRect(RGB(255, 0, 0), 0, 0, 16, 16, 6); },
       {{8, 8, kArgbRed}, {8, 0, kArgbRed}, {0, 8, kArgbRed}, {0, 0, kClear}, {15, 15, kClear}}},
      {"FillCheckerboard (25, 10, 10)",
       [&](LDrawContext& c) { c.FillCheckerboard(25, 10, 10, RGB(255, 255, 255), RGB(0, 0, 255)); },
       {{0, 0, kArgbBlue}, {9, 9, kArgbBlue}, {10, 0, 0xFFFFFFFF}, {20, 0, kArgbBlue}, {24, 9, kArgbBlue}, {25, 0, kClear},
        {10, 10, kClear}, {0, 10, kClear}}},
      {"FillTransparencyGrid", [&](LDrawContext& c) { c.FillTransparencyGrid(8, 8, 4); },
       {{0, 0, 0xFFDFDFDF}, {4, 0, 0xFFFFFFFF}, {4, 4, 0xFFDFDFDF}, {0, 4, 0xFFFFFFFF}, {8, 8, kClear}}},
  };
  // The canvas is wider than the 25-pixel checkerboard, so the probe at (25, 0) can show that the
  // board stops there.
  CheckProbeRows(rows, 32, 16);
}

TEST_F(DrawContext, CheckerboardCellsAreThoseOfEvenRowPlusColumn) {
  ContextCanvas canvas(25, 12);
  ASSERT_TRUE(canvas.Ok());
  // The first colour goes to the cells with an odd sum of row and column, the second to those with
  // an even sum, so the top left cell is grey. The last column is cut to 25 - 20 = 5 pixels.
  canvas.context.FillCheckerboard(25, 10, 10, RGB(255, 255, 255), RGB(128, 128, 128));
  // Three columns and two rows: (0, 0) and (20, 0) grey, (10, 10) has no
  // height; rows 10 and 11 lie outside the board.
  const std::string row0 = "##########..........#####|";
  std::string want;
  for (int y = 0; y < 10; ++y) want += row0;
  want += std::string(25, '.') + "|" + std::string(25, '.') + "|";
  // The mask marks grey pixels and shows a dot for anything else, white or clear. The probe after
  // it settles that the gap between the grey cells is really white.
  EXPECT_EQ(canvas.Mask(0xFF808080), want);
  EXPECT_EQ(canvas.At(12, 5), 0xFFFFFFFFu);
}

TEST_F(DrawContext, GradientsRunAlongTheirAxis) {
  ContextCanvas canvas(64, 64);
  ASSERT_TRUE(canvas.Ok());
  canvas.context.FillGradientRect(0, 0, 8, 64, RGB(0, 0, 0), RGB(0, 0, 255));
  // This band covers the top 8 rows and so paints over the start of the vertical gradient in
  // columns 0 to 7. That is why the vertical probes begin at row 10.
  canvas.context.FillGradientRectH(64, 8, {RGB(255, 0, 0), 255}, {RGB(0, 255, 0), 255});
  // Vertical: blue grows downwards, red and green stay 0.
  const uint32_t top = canvas.At(4, 10), bottom = canvas.At(4, 60);
  EXPECT_LT(top & 0xFF, bottom & 0xFF);
  EXPECT_EQ(bottom & 0xFFFF00, 0u);
  // Horizontal: red falls and green rises from left to right.
  const uint32_t left = canvas.At(2, 4), right = canvas.At(61, 4);
  // Over 64 columns, x = 2 gives red about 247 and green about 8, and x = 61 gives red about 12
  // and green about 243. The limits of 240 and 16 leave some room for rounding.
  EXPECT_GT((left >> 16) & 0xFF, 0xF0u);
  EXPECT_LT((left >> 8) & 0xFF, 0x10u);
  EXPECT_LT((right >> 16) & 0xFF, 0x10u);
  EXPECT_GT((right >> 8) & 0xFF, 0xF0u);
  EXPECT_EQ(canvas.context.GetLastStatus(), 0);
}

TEST_F(DrawContext, ClipsNarrowAndThePoppedClipComesBack) {
  ContextCanvas canvas(16, 8);
  ASSERT_TRUE(canvas.Ok());
  LDrawContext& c = canvas.context;
  LGraphicsPath left;
  // Three lines give three sides of the left 8 x 8 half; the side from (0, 8) back to (0, 0) is
  // left open, and GDI+ closes it when the path is used as an area.
  left.AddLineXY(0, 0, 8, 0);
  left.AddLineXY(8, 0, 8, 8);
  left.AddLineXY(8, 8, 0, 8);
  c.PushClip();
  c.IntersectClipPath(left);
  // The fill asks for the full width, so the clip alone can keep column 12 clear.
  c.FillRectColourInt(RGB(255, 0, 0), 0, 0, 16, 8);
  c.PopClip();
  EXPECT_EQ(canvas.At(3, 3), kArgbRed);
  EXPECT_EQ(canvas.At(12, 3), kClear);
  // The clip of before the push is whole again; now keep out the left half.
  c.ExcludeClipPath(left);
  // The pixel at (3, 3) is still red from the first fill. If the exclusion had no effect it would
  // turn blue.
  c.FillRectColourInt(RGB(0, 0, 255), 0, 0, 16, 8);
  EXPECT_EQ(canvas.At(3, 3), kArgbRed);
  EXPECT_EQ(canvas.At(12, 3), kArgbBlue);
  // The exclusion was made without a push, so there is no saved clip to pop; ResetClip removes it
  // and green reaches the left half again.
  c.ResetClip();
  c.FillRectColourInt(RGB(0, 255, 0), 0, 0, 16, 8);
  EXPECT_EQ(canvas.At(3, 3), kArgbGreen);

  // A region that cannot be used is a readable failure; drawing goes on.
  c.IntersectClipRegion(nullptr);
  // A null region is refused by status alone, since the call returns nothing. The clip in force
  // stays as it was, which the next fill relies on.
  EXPECT_EQ(c.GetLastStatus(), Gdiplus::InvalidParameter);
  c.FillRectColourInt(RGB(0, 0, 255), 0, 0, 1, 1);
  EXPECT_EQ(canvas.At(0, 0), kArgbBlue);
}

TEST_F(DrawContext, TransformsPrependAndReadBackTheirAffinePart) {
  ContextCanvas canvas(32, 32);
  ASSERT_TRUE(canvas.Ok());
  LDrawContext& c = canvas.context;
  LMatrix4F m;
  m.SetIdentity();
  // Translation lies in elements 12 and 13, the fourth row, as for points written as row vectors.
  m.m[12] = 10;  // translate by (10, 4)
  m.m[13] = 4;
  c.SetTransform(m);
  // The scale goes in front of the translation: (1, 1) becomes (2, 3) and then (12, 7). In the
  // opposite order it would be (11, 5) and then (22, 15).
  c.Scale(2, 3);  // applied first
  LMatrix4F got;
  // The -7 marks show which elements GetTransform writes. Only 0, 1, 4, 5, 12 and 13 change, so a
  // caller who needs a full matrix must set the others beforehand.
  for (float& e : got.m) e = -7;
  ASSERT_TRUE(c.GetTransform(&got));
  const float want[16] = {2, 0, -7, -7, 0, 3, -7, -7, -7, -7, -7, -7, 10, 4, -7, -7};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(got.m[i], want[i]) << "element " << i;
  c.FillRectColourInt(RGB(255, 0, 0), 1, 1, 2, 2);  // lands on (12, 7)-(16, 13)
  EXPECT_EQ(canvas.At(12, 7), kArgbRed);
  EXPECT_EQ(canvas.At(15, 12), kArgbRed);
  EXPECT_EQ(canvas.At(16, 12), kClear);
  EXPECT_EQ(canvas.At(11, 7), kClear);

  LMatrix4F shift;
  shift.SetIdentity();
  shift.m[12] = 1;
  c.ResetTransform();
  c.Translate(0, 5);
  c.MultiplyTransform(shift);  // x + 1 first, then y + 5
  c.Rotate(90);                // (x, y) -> (-y, x) first of all
  // Together the three calls take (x, y) to (-y, x), then to (1 - y, x), then to (1 - y, x + 5).
  ASSERT_TRUE(c.GetTransform(&got));
  // The sine and cosine of 90 degrees carry rounding errors, so these four are compared with a
  // tolerance. The rotation is applied first and leaves the translation alone, so 1 and 5 can be
  // compared exactly.
  EXPECT_NEAR(got.m[0], 0, 1e-6);
  EXPECT_NEAR(got.m[1], 1, 1e-6);
  EXPECT_NEAR(got.m[4], -1, 1e-6);
  EXPECT_NEAR(got.m[5], 0, 1e-6);
  EXPECT_EQ(got.m[12], 1);
  EXPECT_EQ(got.m[13], 5);
}

TEST_F(DrawContext, StrokesAndTheCurrentPen) {
  LBrush blue(RGB(0, 0, 255));
  // The box {2, 2, 8, 6} has exclusive right and bottom edges, so StrokeRectInside must draw on
  // columns 2 and 7 and rows 2 and 5. A stroke centred on the box's edge would reach column 8.
  const ProbeRow rows[] = {
      {"StrokeRectInside keeps within the LTRB box", [&](LDrawContext& c) { c.StrokeRectInside({2, 2, 8, 6}, blue); },
       {{2, 2, kArgbBlue}, {7, 2, kArgbBlue}, {7, 5, kArgbBlue}, {2, 5, kArgbBlue}, {8, 2, kClear}, {2, 6, kClear}, {4, 4, kClear}}},
      {"DrawLine with a square-capped style reaches past its ends",
       [&](LDrawContext& c) {
         LPenStyle square;
         // The value 1 gives square caps here. They add half the pen width at each end, so a line
         // from 4 to 12 of width 4 reaches from 2 to 14 and covers the probes at 3 and 13.
         square.startCap = square.endCap = 1;
         c.DrawLine(blue, 4, 8, 12, 8, 4, &square);
       },
       {{3, 8, kArgbBlue}, {13, 8, kArgbBlue}, {8, 6, kArgbBlue}, {8, 11, kClear}}},
      {"DrawLine without a style ends flat",
       [&](LDrawContext& c) { c.DrawLine(blue, 4, 8, 12, 8, 4, nullptr); },
       {{5, 8, kArgbBlue}, {3, 8, kClear}, {13, 8, kClear}}},
      {"DrawLineInt takes the pen colour and width",
       [&](LDrawContext& c) {
         c.penColour = {RGB(255, 0, 0), 255};
         // The pen fields are plain state read when a line is drawn. A width of 3 centred on row 8
         // covers rows 7 to 9.
         c.penWidth = 3;
         c.DrawLineInt(0, 8, 16, 8);
       },
       {{5, 7, kArgbRed}, {5, 9, kArgbRed}, {5, 11, kClear}}},
      {"DrawRectCorners has w = x2 - x1",
       [&](LDrawContext& c) {
         c.penColour = {RGB(0, 255, 0), 255};
         // The outline lies on the far corner itself: width 10 - 2 = 8 puts the right side on
         // column 10, and height 12 - 2 = 10 puts the bottom on row 12.
         c.DrawRectCorners(2, 2, 10, 12);
       },
       {{2, 2, kArgbGreen}, {10, 5, kArgbGreen}, {5, 12, kArgbGreen}, {11, 5, kClear}, {5, 5, kClear}}},
      {"DrawPolyline", [&](LDrawContext& c) {
         const POINT p[3] = {{1, 1}, {14, 1}, {14, 14}};
         c.penColour = {RGB(255, 0, 0), 255};
         c.DrawPolyline(p, 3);
       },
       {{7, 1, kArgbRed}, {14, 7, kArgbRed}, {7, 7, kClear}}},
  };
  CheckProbeRows(rows, 16, 16);
}

TEST_F(DrawContext, PenFromGdi) {
  // One context serves the whole table, so whatever a pen does not set carries over. The PS_NULL
  // and PS_INSIDEFRAME rows expect the dash style left by the PS_DASHDOTDOT row, which makes the
  // order of the rows matter.
  LDrawContext c;
  const struct {
    int style;
    int dash;
    uint8_t alpha;
  } rows[] = {
      {PS_SOLID, L_DASH_SOLID, 255}, {PS_DASH, L_DASH_DASH, 255},
      {PS_DOT, L_DASH_DOT, 255},     {PS_DASHDOT, L_DASH_DASH_DOT, 255},
      {PS_DASHDOTDOT, L_DASH_DASH_DOT_DOT, 255},
      // A null pen keeps the dash style but cannot be seen.
      {PS_NULL, L_DASH_DASH_DOT_DOT, 0},
      {PS_INSIDEFRAME, L_DASH_DASH_DOT_DOT, 255},
  };
  for (const auto& row : rows) {
    HPEN pen = CreatePen(row.style, 1, RGB(10, 20, 30));
    ASSERT_TRUE(pen);
    EXPECT_TRUE(c.SetPenFromGdi(pen)) << row.style;
    EXPECT_EQ(c.penStyle.dashStyle, row.dash) << row.style;
    EXPECT_EQ(c.penColour.alpha, row.alpha) << row.style;
    // With alpha 0 the colour of a null pen makes no visible difference, so it is left unchecked.
    if (row.style != PS_NULL) {
      EXPECT_EQ(c.penColour.colour, RGB(10, 20, 30));
    }
    // The pen can be deleted straight away, because the context keeps the pen's values in its own
    // fields and not the handle.
    DeleteObject(pen);
  }
  HPEN wide = CreatePen(PS_SOLID, 5, RGB(1, 2, 3));
  EXPECT_TRUE(c.SetPenFromGdi(wide));
  EXPECT_EQ(c.penWidth, 5.0f);
  DeleteObject(wide);
  const LOGBRUSH brush = {BS_SOLID, RGB(4, 5, 6), 0};
  const DWORD dashes[2] = {4, 2};
  // GDI describes a pen from ExtCreatePen with an EXTLOGPEN, not a LOGPEN, so its style, width and
  // colour have to be read from a different structure. A user style maps to the custom dash.
  HPEN user = ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE, 3, &brush, 2, dashes);
  ASSERT_TRUE(user);
  EXPECT_TRUE(c.SetPenFromGdi(user));
  EXPECT_EQ(c.penStyle.dashStyle, L_DASH_CUSTOM);
  EXPECT_EQ(c.penColour.colour, RGB(4, 5, 6));
  EXPECT_EQ(c.penWidth, 3.0f);
  DeleteObject(user);

  // Not a pen: nothing changes.
  HBRUSH notPen = CreateSolidBrush(RGB(9, 9, 9));
  // A brush is a valid GDI object of the wrong type, which tests more than a null handle does.
  EXPECT_FALSE(c.SetPenFromGdi(reinterpret_cast<HPEN>(notPen)));
  EXPECT_FALSE(c.SetPenFromGdi(nullptr));
  EXPECT_EQ(c.penColour.colour, RGB(4, 5, 6));
  DeleteObject(notPen);

  // Strokes of a null pen leave no trace.
  ContextCanvas canvas(8, 8);
  ASSERT_TRUE(canvas.Ok());
  EXPECT_TRUE(canvas.context.SetPenFromGdi(static_cast<HPEN>(GetStockObject(NULL_PEN))));
  EXPECT_EQ(canvas.context.penColour.alpha, 0);
  // The wide pen makes sure that a stroke would be noticed if the alpha of 0 were ignored.
  canvas.context.penWidth = 3;
  canvas.context.DrawLineInt(0, 4, 8, 4);
  EXPECT_EQ(canvas.Mask(kClear), "########|########|########|########|########|########|########|########|");
}

// A 4 x 4 DIB section whose rows, seen from the top, have the colours given
// as 0xAARRGGBB (straight alpha), whichever way its rows lie in memory.
HBITMAP MakeBandedDib(int bits, bool topDown, const uint32_t (&shownRows)[4]) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 4;
  // A negative height tells GDI that the first row in memory is the top one; a positive height
  // means the bottom row comes first.
  info.bmiHeader.biHeight = topDown ? -4 : 4;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = WORD(bits);
  info.bmiHeader.biCompression = BI_RGB;
  uint8_t* pixels = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&pixels), nullptr, 0);
  // Null tells the caller that no section was made; otherwise the caller owns the bitmap and must
  // delete it.
  if (!bitmap) return nullptr;
  // DIB rows are padded to a multiple of 4 bytes: 4 pixels at 24 bits give (12 + 3) & ~3 = 12, and
  // at 32 bits 16.
  const int bytes = bits / 8, stride = (4 * bytes + 3) & ~3;
  for (int row = 0; row < 4; ++row) {
    // In a bottom-up section memory row 0 is the lowest one shown, so it takes shownRows[3].
    const uint32_t argb = shownRows[topDown ? row : 3 - row];
    for (int x = 0; x < 4; ++x) {
      uint8_t* p = pixels + row * stride + x * bytes;
      // The bytes lie in the order blue, green, red, so 0xFFFF0000 is stored as 00 00 FF. Alpha
      // follows only in 32-bit pixels; at 24 bits it is lost, which is why those rows are expected
      // to be opaque.
      p[0] = uint8_t(argb), p[1] = uint8_t(argb >> 8), p[2] = uint8_t(argb >> 16);
      if (bytes == 4) p[3] = uint8_t(argb >> 24);
    }
  }
  // GDI may hold back batched calls, so they are flushed for a section whose bits are written
  // directly.
  GdiFlush();
  return bitmap;
}

TEST_F(DrawContext, GdiBitmapsKeepTheirRowOrderAndAlpha) {
  const uint32_t kHalfBlue = 0x800000FF;
  const struct {
    const char* name;
    int bits;
    bool topDown;
    uint32_t rows[4];
    uint32_t drawn[4];
  } rows[] = {
      {"32-bit bottom-up keeps its straight alpha", 32, false, {kArgbRed, kArgbRed, kHalfBlue, kHalfBlue},
       {kArgbRed, kArgbRed, kHalfBlue, kHalfBlue}},
      {"32-bit top-down is not drawn upside down", 32, true, {kArgbRed, kArgbRed, kHalfBlue, kHalfBlue},
       {kArgbRed, kArgbRed, kHalfBlue, kHalfBlue}},
      // First and last rows alike: the order shows only inside.
      {"32-bit top-down with equal ends", 32, true, {kArgbRed, kHalfBlue, kArgbGreen, kArgbRed}, {kArgbRed, kHalfBlue, kArgbGreen, kArgbRed}},
      {"32-bit bottom-up with equal ends", 32, false, {kArgbRed, kHalfBlue, kArgbGreen, kArgbRed},
       {kArgbRed, kHalfBlue, kArgbGreen, kArgbRed}},
      {"24-bit is drawn opaque", 24, false, {kArgbRed, kArgbRed, kHalfBlue, kHalfBlue}, {kArgbRed, kArgbRed, kArgbBlue, kArgbBlue}},
      {"24-bit top-down", 24, true, {kArgbRed, kArgbRed, kHalfBlue, kHalfBlue}, {kArgbRed, kArgbRed, kArgbBlue, kArgbBlue}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    HBITMAP bitmap = MakeBandedDib(row.bits, row.topDown, row.rows);
    ASSERT_TRUE(bitmap);
    ContextCanvas canvas(8, 8);
    ASSERT_TRUE(canvas.Ok());
    // A 4 x 4 bitmap placed at (2, 2) covers pixels 2 to 5 each way, so (1, 1) and (6, 6) are its
    // nearest diagonal neighbours outside.
    EXPECT_TRUE(canvas.context.DrawBitmapAt(bitmap, 2, 2));
    // Drawing over fully transparent pixels leaves a straight-alpha colour as it is, so half blue
    // must come back as exactly 0x800000FF. If its alpha were taken as premultiplied or ignored,
    // the value would differ.
    for (int y = 0; y < 4; ++y) EXPECT_EQ(canvas.At(3, 2 + y), row.drawn[y]) << "row " << y;
    EXPECT_EQ(canvas.At(1, 1), kClear);
    EXPECT_EQ(canvas.At(6, 6), kClear);
    // Scaled into a box twice the size.
    ContextCanvas scaled(8, 8);
    ASSERT_TRUE(scaled.Ok());
    EXPECT_TRUE(scaled.context.DrawBitmapScaled(bitmap, 8, 8));
    // Only the outermost rows are compared, since scaling may blend neighbouring bands where they
    // meet.
    EXPECT_EQ(scaled.At(4, 0), row.drawn[0]);
    EXPECT_EQ(scaled.At(4, 7), row.drawn[3]);
    DeleteObject(bitmap);
  }
  // Something that is not a bitmap draws nothing and says so.
  ContextCanvas canvas(4, 4);
  ASSERT_TRUE(canvas.Ok());
  EXPECT_FALSE(canvas.context.DrawBitmap(nullptr, 0, 0, 4, 4, 1));
  EXPECT_NE(canvas.context.GetLastStatus(), 0);
}

TEST_F(DrawContext, ImageBuffersWithOpacityAndFormats) {
  const struct {
    int format;
    int bytes;
    bool drawn;
  } rows[] = {
      {L_PIXEL_FORMAT_BGRA32, 4, true},    {L_PIXEL_FORMAT_BGR24, 3, true},  {L_PIXEL_FORMAT_RGB565, 2, true},
      {L_PIXEL_FORMAT_ARGB1555, 2, true},  {L_PIXEL_FORMAT_RGB555, 2, true}, {L_PIXEL_FORMAT_RGBA32, 4, false},
      {L_PIXEL_FORMAT_RGB24, 3, false},    {L_PIXEL_FORMAT_YUY2, 2, false},  {L_PIXEL_FORMAT_INDEX8, 1, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "format " << row.format);
    LImage image;
    // Allocation must succeed for each format in the table, including those the context refuses,
    // so a false result further down comes from the drawing and not from the image.
    ASSERT_TRUE(image.Allocate(row.format, 4, 4));
    // All bits set: opaque white in every RGB format.
    for (int y = 0; y < 4; ++y) memset(image.GetBits() + y * image.stride0, 0xFF, size_t(4 * row.bytes));
    ContextCanvas canvas(8, 8);
    ASSERT_TRUE(canvas.Ok());
    EXPECT_EQ(canvas.context.DrawImageBufferAt(image, 2, 2, 1.0f, L_INTERPOLATION_NEAREST), row.drawn);
    EXPECT_EQ(canvas.At(3, 3), row.drawn ? 0xFFFFFFFFu : kClear);
    EXPECT_EQ(canvas.At(6, 6), kClear);
    // A refused format gives false, an untouched canvas and InvalidParameter together, so here the
    // status does explain the result.
    EXPECT_EQ(canvas.context.GetLastStatus(), row.drawn ? 0 : int(Gdiplus::InvalidParameter));
  }

  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 2));
  for (int i = 0; i < 4; ++i) {
    // Index i runs through the 2 x 2 pixels row by row: i = 3 is row 1, column 1, at offset
    // stride0 + 4. Going through stride0 keeps this right when rows are padded.
    uint8_t* p = image.GetBits() + (i / 2) * image.stride0 + (i % 2) * 4;
    // Blue comes first in memory, so these bytes read back as colour 0x804020 with alpha 200.
    p[0] = 0x20, p[1] = 0x40, p[2] = 0x80, p[3] = 200;
  }
  const struct {
    float opacity;
    uint32_t alpha;
  } opacities[] = {{1.0f, 200}, {0.5f, 100}, {1.0000001f, 200}, {0.0f, 0}};
  for (const auto& o : opacities) {
    ContextCanvas canvas(8, 8);
    ASSERT_TRUE(canvas.Ok());
    // The pixels of the image are all alike, so enlarging it cannot change the colour and the
    // opacity is what affects the result. Opacity 0 still counts as a successful draw.
    EXPECT_TRUE(canvas.context.DrawImageBuffer(image, 0, 0, 8, 8, o.opacity, L_INTERPOLATION_NEAREST));
    const uint32_t pixel = canvas.At(4, 4);
    // Opacity scales the alpha that is already there, 200 * 0.5 = 100, and rounding may move it by
    // one. The colour must stay the same, except at alpha 0, where it has no meaning.
    EXPECT_NEAR(double(pixel >> 24), double(o.alpha), 1.0) << o.opacity;
    if (o.alpha != 0) {
      EXPECT_EQ(pixel & 0xFFFFFF, 0x804020u) << o.opacity;
    }
  }
}

TEST_F(DrawContext, ImageKindMappings) {
  const struct {
    int format;
    int32_t gdiplus;
  } formats[] = {{L_PIXEL_FORMAT_BGRA32, PixelFormat32bppARGB},     {L_PIXEL_FORMAT_BGR24, PixelFormat24bppRGB},
                 {L_PIXEL_FORMAT_RGB565, PixelFormat16bppRGB565},   {L_PIXEL_FORMAT_ARGB1555, PixelFormat16bppARGB1555},
                 {L_PIXEL_FORMAT_RGB555, PixelFormat16bppRGB555},   {L_PIXEL_FORMAT_RGBA32, 0},
                 {L_PIXEL_FORMAT_RGB24, 0},                         {L_PIXEL_FORMAT_NV12, 0},
                 {L_PIXEL_FORMAT_INDEX4, 0},                        {L_PIXEL_FORMAT_NONE, 0},
                 {13, 0}};
  // The answer 0 stands for a format that cannot be handed to GDI+. RGBA32 and RGB24 are among
  // them, and the image buffer test sees both refused.
  for (const auto& f : formats) EXPECT_EQ(LDrawContext::GdiplusFormatOf(f.format), f.gdiplus) << f.format;

  const struct {
    int kind;
    int mode;
  } kinds[] = {{0, Gdiplus::InterpolationModeNearestNeighbor},  {1, Gdiplus::InterpolationModeBilinear},
               {2, Gdiplus::InterpolationModeHighQualityBilinear}, {3, Gdiplus::InterpolationModeBicubic},
               {4, Gdiplus::InterpolationModeHighQualityBicubic}, {5, Gdiplus::InterpolationModeBilinear},
               {-1, Gdiplus::InterpolationModeBilinear}};
  // Kinds 0 to 4 each have their own mode; the values on either side, -1 and 5, fall back to
  // bilinear and are not rejected.
  for (const auto& k : kinds) EXPECT_EQ(LDrawContext::GdiplusInterpolationOf(k.kind), k.mode) << k.kind;

  // Opacity 1 within one step of float precision (2^-23) needs no matrix.
  const struct {
    float opacity;
    bool matrix;
  } opacities[] = {{1.0f, false}, {1.0000001f, false}, {1.0f - 1.1920929e-7f, false}, {1.0000003f, true},
                   {0.9999997f, true}, {0.5f, true}, {0.0f, true}, {2.0f, true}};
  // 1.0000001f is stored as 1 + 2^-23, exactly on the limit, and still counts as opaque.
  // 1.0000003f and 0.9999997f are more than twice that far from 1 and need the matrix.
  for (const auto& o : opacities) EXPECT_EQ(LDrawContext::OpacityNeedsMatrix(o.opacity), o.matrix) << o.opacity;
}

// The family name of the context's font.
std::wstring FamilyOf(Gdiplus::GpFont* font) {
  // GdipGetFamily hands out a family object that has to be deleted here. If it fails, the name
  // stays empty and cannot match the non-empty name the font test expects.
  Gdiplus::GpFontFamily* family = nullptr;
  WCHAR name[LF_FACESIZE] = {};
  if (flat::GdipGetFamily(font, &family) == Gdiplus::Ok) {
    flat::GdipGetFamilyName(family, name, LANG_NEUTRAL);
    flat::GdipDeleteFontFamily(family);
  }
  return name;
}

std::wstring GenericSansSerifName() {
  int status = 0;
  // The family belongs to this function and is deleted once its name is copied. A null family
  // gives an empty string, which the font test turns into a failure before going on.
  Gdiplus::GpFontFamily* family = CreateSansSerifFamily(&status);
  WCHAR name[LF_FACESIZE] = {};
  if (family) {
    flat::GdipGetFamilyName(family, name, LANG_NEUTRAL);
    flat::GdipDeleteFontFamily(family);
  }
  return name;
}

TEST_F(DrawContext, FontsFromSpecsAndFromGdi) {
  ContextCanvas canvas(4, 4);
  ASSERT_TRUE(canvas.Ok());
  LDrawContext& c = canvas.context;
  // This name serves both as a face known to exist and as the expected fallback, so the test does
  // not depend on a particular font being installed.
  const std::wstring sansSerif = GenericSansSerifName();
  ASSERT_FALSE(sansSerif.empty());
  const struct {
    int unit;
    float size;
    uint32_t style;
    int wantUnit;
    float wantSize;
  } rows[] = {
      {L_FONT_UNIT_POINT, 12, 0, Gdiplus::UnitPoint, 12},
      {L_FONT_UNIT_PIXEL, 20, L_FONT_BOLD, Gdiplus::UnitPixel, 20},
      {L_FONT_UNIT_MILLIMETRE, 5, L_FONT_ITALIC | L_FONT_UNDERLINE, Gdiplus::UnitMillimeter, 5},
      {L_FONT_UNIT_WORLD, 30, L_FONT_STRIKEOUT, Gdiplus::UnitWorld, 30},
      // Units the font description does not name give 8 points whatever the size.
      {L_FONT_UNIT_NONE, 20, 0, Gdiplus::UnitPoint, 8},
      {5, 20, L_FONT_BOLD, Gdiplus::UnitPoint, 8},
      {-1, 3, 0, Gdiplus::UnitPoint, 8},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "unit " << row.unit);
    LFontSpec spec;
    spec.Init(row.unit, sansSerif.c_str(), row.size, row.style | 0x30, 1.0f);  // bits above 8 are not styles
    ASSERT_TRUE(c.SetFont(spec));
    // The start values occur in no row, so a getter that fails cannot seem to agree with the
    // table.
    Gdiplus::Unit unit = Gdiplus::UnitDisplay;
    Gdiplus::REAL size = 0;
    INT style = -1;
    flat::GdipGetFontUnit(c.Font(), &unit);
    flat::GdipGetFontSize(c.Font(), &size);
    flat::GdipGetFontStyle(c.Font(), &style);
    EXPECT_EQ(unit, row.wantUnit);
    EXPECT_EQ(size, row.wantSize);
    EXPECT_EQ(uint32_t(style), row.style);
  }

  LFontSpec unknown;
  unknown.Init(L_FONT_UNIT_PIXEL, L"No Such Face Anywhere", 14, 0, 1.0f);
  // An unknown face is not an error: SetFont answers true and uses the sans serif family, so a
  // caller who cares must look at the family it got.
  ASSERT_TRUE(c.SetFont(unknown));
  EXPECT_EQ(FamilyOf(c.Font()), sansSerif);

  // From a GDI font; a null font or one GDI+ cannot use keeps the old font.
  LOGFONTW log = {};
  // A negative height asks GDI for a character height of 17 units, while a positive one would mean
  // the height of the whole cell.
  log.lfHeight = -17;
  // The name was read through a buffer of LF_FACESIZE characters, the size of lfFaceName, so the
  // copy fits.
  wcscpy(log.lfFaceName, sansSerif.c_str());
  HFONT gdiFont = CreateFontIndirectW(&log);
  ASSERT_TRUE(gdiFont);
  EXPECT_TRUE(c.SetFontFromGdi(gdiFont));
  // The pointer is kept to compare identity: after both failed calls the context must still hold
  // this very font, neither released nor replaced by a fallback.
  Gdiplus::GpFont* fromGdi = c.Font();
  EXPECT_EQ(FamilyOf(fromGdi), sansSerif);
  EXPECT_FALSE(c.SetFontFromGdi(nullptr));
  HBRUSH notFont = CreateSolidBrush(0);
  EXPECT_FALSE(c.SetFontFromGdi(reinterpret_cast<HFONT>(notFont)));
  EXPECT_NE(c.GetFontStatus(), 0);
  EXPECT_EQ(c.Font(), fromGdi);
  DeleteObject(notFont);
  DeleteObject(gdiFont);
}

// A parent window that answers WM_CTLCOLORSTATIC with the brush in its user
// data, and a static child.
LRESULT CALLBACK AnswerBrush(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The user data goes back as it is, whether it is a brush or not, so the test can choose answers
  // that a well-behaved parent would not give.
  if (message == WM_CTLCOLORSTATIC) return GetWindowLongPtrW(window, GWLP_USERDATA);
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(DrawContext, ClearToParentBackground) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = AnswerBrush;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"KestrovaTestBrushParent";
  RegisterClassW(&wc);
  HWND parent = CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, wc.hInstance,
                                nullptr);
  ASSERT_TRUE(parent);
  // The control must be a child of the window above, because the clear starts from the control and
  // asks its parent for the brush.
  HWND control = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, parent, nullptr, wc.hInstance, nullptr);
  ASSERT_TRUE(control);
  HBRUSH solid = CreateSolidBrush(RGB(10, 20, 30));
  const struct {
    const char* name;
    LONG_PTR answer;
    uint32_t argb;
  } rows[] = {
      {"a brush gives its colour", reinterpret_cast<LONG_PTR>(solid), 0xFF0A141E},
      {"no brush gives grey", 0, 0xFF808080},
      {"something else gives grey", 12345, 0xFF808080},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The answer is changed in place, so the same two windows serve the whole table. 12345 stands
    // for a nonzero answer that is not a brush and must end in grey, like 0.
    SetWindowLongPtrW(parent, GWLP_USERDATA, row.answer);
    ContextCanvas canvas(4, 4);
    ASSERT_TRUE(canvas.Ok());
    canvas.context.ClearToParentBackground(control);
    // The colour (10, 20, 30) reads as 0A 14 1E in hexadecimal. Opposite corners are probed to
    // show that the clear reaches across the whole canvas.
    EXPECT_EQ(canvas.At(0, 0), row.argb);
    EXPECT_EQ(canvas.At(3, 3), row.argb);
  }
  // Destroying the parent destroys its child as well. This has to come before UnregisterClassW,
  // which fails while a window of the class exists, and it ends any use of the brush before the
  // brush is deleted.
  DestroyWindow(parent);
  DeleteObject(solid);
  UnregisterClassW(wc.lpszClassName, wc.hInstance);
}

}  // namespace
