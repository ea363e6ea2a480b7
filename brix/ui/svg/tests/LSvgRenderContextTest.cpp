#include "ui/svg/LSvgRenderContext.h"

#include <gtest/gtest.h>

#include <objidl.h>
#include <gdiplus.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../../draw/tests/KContextCanvas.h"
#include "KCancelAfter.h"
#include "KTestSupport.h"
#include "image/svg/LSvgDocument.h"
#include "image/svg/LSvgServices.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LGraphicsPath.h"
#include "ui/draw/LPenStyle.h"

namespace {

constexpr uint32_t kSvgWhite = 0xFFFFFFFF;
constexpr uint32_t kSvgRed = 0xFFFF0000;
constexpr uint32_t kSvgBlue = 0xFF0000FF;

class SvgRender : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gdiplus_.Started()); }

  // Draws the document onto a white canvas at its own size.
  void Draw(LSvgDocument& document, ktest::ContextCanvas& canvas, LCancelCheck& cancel, LResult* result = nullptr) {
    canvas.context.ClearAlpha(LColourAlpha{RGB(255, 255, 255), 255});
    LSvgRenderContext state;
    state.Prepare(&document, &canvas.context, float(canvas.Image().width), float(canvas.Image().height), 96);
    const LResult r = DrawSvgElements(state, cancel);
    if (result) *result = r;
  }

  static void Solid(LSvgPaint* paint, uint32_t rgb) {
    LSvgPaint solid(rgb, 255);
    paint->Assign(solid);
  }

  static void Size(LSvgDocument* document, float w, float h) {
    document->width = document->viewBoxWidth = w;
    document->height = document->viewBoxHeight = h;
    document->unitX = document->unitY = 0.26458332f;
  }

  ktest::GdiplusSession gdiplus_;
};

// Document size, view box and target: the scale that fits the view box into
// the target.
TEST_F(SvgRender, PlacementFitsTheViewBoxIntoTheTarget) {
  struct Case {
    float w, h, vbx, vby, vbw, vbh, tw, th;
    float sx, sy;
    const char* what;
  } cases[] = {
      {100, 50, 0, 0, 100, 50, 100, 50, 1, 1, "view box equal to the size"},
      {100, 50, 0, 0, 200, 100, 100, 50, 0.5f, 0.5f, "view box twice the size"},
      {100, 50, 0, 0, 0, 0, 200, 100, 2, 2, "no view box: the size stands for it"},
      {100, 50, 0, 0, 100, 50, 0, 50, 1, 1, "target without width keeps the scale"},
      {100, 100, 0, 0, 100, 50, 100, 100, 1, 1, "wider view box fitted whole"},
  };
  for (const Case& c : cases) {
    LSvgDocument document;
    document.width = c.w;
    document.height = c.h;
    document.viewBoxX = c.vbx;
    document.viewBoxY = c.vby;
    document.viewBoxWidth = c.vbw;
    document.viewBoxHeight = c.vbh;
    document.unitX = document.unitY = 0.26458332f;
    ktest::ContextCanvas canvas(8, 8);
    LSvgRenderContext state;
    state.Prepare(&document, &canvas.context, c.tw, c.th, 96);
    EXPECT_NEAR(state.scaleX, c.sx, 1e-4) << c.what;
    EXPECT_NEAR(state.scaleY, c.sy, 1e-4) << c.what;
  }
}

// Every record drawn in order, the view box origin moved to the corner, the
// cancel check asked after each record.
TEST_F(SvgRender, RecordsInOrderWithViewBoxOriginAndCancel) {
  LSvgDocument document;
  Size(&document, 20, 20);
  document.viewBoxX = 100;
  document.viewBoxY = 100;
  auto* back = new LSvgRect(100, 100, 20, 20, 0, 0);
  Solid(&back->fillPaint, RGB(255, 0, 0));
  back->strokePaint.kind = L_SVG_PAINT_NONE;
  document.AppendElement(back);
  auto* front = new LSvgCircle(110, 110, 4);
  Solid(&front->fillPaint, RGB(0, 0, 255));
  front->strokePaint.kind = L_SVG_PAINT_NONE;
  document.AppendElement(front);
  {
    ktest::ContextCanvas canvas(20, 20);
    LNeverCancel never;
    LResult result = L_FAILED;
    Draw(document, canvas, never, &result);
    EXPECT_EQ(result, L_DONE);
    EXPECT_EQ(canvas.At(1, 1), kSvgRed);
    EXPECT_EQ(canvas.At(10, 10), kSvgBlue);
  }
  {
    ktest::ContextCanvas canvas(20, 20);
    ktest::CancelAfter cancel(0);
    LResult result = L_FAILED;
    Draw(document, canvas, cancel, &result);
    EXPECT_EQ(result, L_CANCELLED);
    EXPECT_EQ(canvas.At(1, 1), kSvgRed) << "the record drawn before the cancel stays";
    EXPECT_EQ(canvas.At(10, 10), kSvgRed) << "nothing after the cancel";
  }
}

// Corner radii, including those without a usable radius, which must give the
// plain rectangle instead of arcs of no size.
TEST_F(SvgRender, RoundedRectCornersAndRadiiOfNoSize) {
  struct Case {
    float rx, ry;
    bool cornerFilled;  // the path's own corner pixel inside the outline
    const char* what;
  } cases[] = {
      {0, 0, true, "square"},
      {6, 0, false, "rx alone rounds"},
      {2, 6, false, "the larger radius is taken"},
      {-5, 0, true, "negative radius"},
      {0, -3, true, "negative ry"},
      {-4, -2, true, "both negative"},
      {NAN, 0, true, "not a number"},
      {1e-9f, 0, true, "below the smallest float step"},
  };
  for (const Case& c : cases) {
    LSvgRect rect(2, 2, 20, 16, c.rx, c.ry);
    LGraphicsPath path;
    EXPECT_TRUE(AddSvgRectToPath(rect, &path)) << c.what;
    EXPECT_EQ(path.GetLastStatus(), 0) << c.what;
    const LRectF box = path.GetBounds();
    EXPECT_NEAR(box.left, 2, 0.01) << c.what;
    EXPECT_NEAR(box.top, 2, 0.01) << c.what;
    EXPECT_NEAR(box.right, 22, 0.01) << c.what;
    EXPECT_NEAR(box.bottom, 18, 0.01) << c.what;
    ktest::ContextCanvas canvas(24, 20);
    canvas.context.FillPath(path, LBrush(RGB(0, 0, 255)));
    EXPECT_EQ(canvas.At(2, 2) == kSvgBlue, c.cornerFilled) << c.what;
    EXPECT_EQ(canvas.At(12, 10), kSvgBlue) << c.what;
  }
}

// The solid fill of a rounded rect covers its bounding box; a radial fill
// lays its last stop colour under the gradient.
TEST_F(SvgRender, RectFillCoversTheBoxAndRadialEndColourFillsOutsideTheEllipse) {
  LSvgDocument document;
  Size(&document, 40, 20);
  auto* rounded = new LSvgRect(0, 0, 20, 20, 8, 8);
  Solid(&rounded->fillPaint, RGB(255, 0, 0));
  rounded->strokePaint.kind = L_SVG_PAINT_NONE;
  document.AppendElement(rounded);
  auto* radial = new LSvgRect(20, 0, 20, 20, 0, 0);
  radial->strokePaint.kind = L_SVG_PAINT_NONE;
  LSvgPaint& p = radial->fillPaint;
  p.kind = L_SVG_PAINT_RADIAL;
  p.geometry[0] = 30;
  p.geometry[1] = 10;
  p.geometry[2] = p.geometry[3] = 10;
  p.stopCount = 2;
  p.SetStop(0, 0, RGB(255, 255, 255), 255);
  p.SetStop(1, 1, RGB(0, 0, 255), 255);
  document.AppendElement(radial);
  ktest::ContextCanvas canvas(40, 20);
  LNeverCancel never;
  Draw(document, canvas, never);
  EXPECT_EQ(canvas.At(0, 0), kSvgRed) << "corner filled square";
  EXPECT_EQ(canvas.At(20, 0), kSvgBlue) << "outside the gradient's ellipse";
  EXPECT_EQ(canvas.At(39, 19), kSvgBlue);
}

// A polyline is never filled; a polygon follows its fill rule.
TEST_F(SvgRender, PolylineUnfilledAndPolygonFillRule) {
  struct Case {
    int32_t kind;
    uint32_t rule;
    uint32_t centre;
    const char* what;
  } cases[] = {
      {L_SVG_POLYGON, L_SVG_FILL_NONZERO, kSvgRed, "star filled whole"},
      {L_SVG_POLYGON, L_SVG_FILL_EVENODD, kSvgWhite, "even-odd star has a hole"},
      {L_SVG_POLYLINE, L_SVG_FILL_NONZERO, kSvgWhite, "polyline not filled"},
  };
  const float star[5][2] = {{20, 2}, {31, 36}, {2, 15}, {38, 15}, {9, 36}};
  for (const Case& c : cases) {
    LSvgDocument document;
    Size(&document, 40, 40);
    auto* shape = new LSvgPolyShape(c.kind == L_SVG_POLYGON);
    for (const auto& pt : star) {
      LSvgPoint point;
      point.x = pt[0];
      point.y = pt[1];
      shape->points.PushBack(point);
    }
    if (c.kind == L_SVG_POLYGON) Solid(&shape->fillPaint, RGB(255, 0, 0));
    shape->strokePaint.kind = L_SVG_PAINT_NONE;
    shape->fillRule = c.rule;
    document.AppendElement(shape);
    ktest::ContextCanvas canvas(40, 40);
    LNeverCancel never;
    Draw(document, canvas, never);
    EXPECT_EQ(canvas.At(20, 20), c.centre) << c.what;
  }
}

// Arcs whose radius is 0 are straight lines to their end; nothing divides by
// the radius.
TEST_F(SvgRender, PathArcsWithRadiusZeroAreLines) {
  struct Case {
    float rx, ry;
    const char* what;
  } cases[] = {{0, 0, "both radii 0"}, {0, 5, "rx 0"}, {5, 0, "ry 0"}, {1e-12f, 1e-12f, "radii below a float step"}};
  for (const Case& c : cases) {
    LSvgPath record;
    record.MoveTo(10, 10);
    record.ArcTo(c.rx, c.ry, 0, false, true, 30, 20);
    LGraphicsPath path;
    EXPECT_TRUE(BuildSvgPathGeometry(record, &path)) << c.what;
    LArray<LPointF> points;
    ASSERT_TRUE(path.GetFlatPoints(&points)) << c.what;
    ASSERT_GE(points.count, 2u) << c.what;
    for (uint32_t i = 0; i < points.count; ++i) {
      EXPECT_TRUE(std::isfinite(points.data[i].x) && std::isfinite(points.data[i].y)) << c.what;
      // On the segment from (10, 10) to (30, 20).
      EXPECT_NEAR(points.data[i].y, 10 + (points.data[i].x - 10) / 2, 0.01) << c.what;
    }
    EXPECT_NEAR(points.data[points.count - 1].x, 30, 0.01) << c.what;
  }
  // A real arc still bulges: the half circle from (10, 10) to (30, 10).
  LSvgPath record;
  record.MoveTo(10, 10);
  record.ArcTo(10, 10, 0, false, true, 30, 10);
  LGraphicsPath path;
  EXPECT_TRUE(BuildSvgPathGeometry(record, &path));
  const LRectF box = path.GetBounds();
  EXPECT_NEAR(box.top, 0, 0.1);
  EXPECT_NEAR(box.bottom, 10, 0.1);
}

// Dash lengths are divided by the stroke width; an odd list repeats; long
// lists are taken whole; a width of 0 leaves the pen solid.
TEST_F(SvgRender, DashPatternsInPenWidths) {
  struct Case {
    std::vector<float> dashes;
    float width;
    std::vector<float> expected;  // empty: solid
    const char* what;
  } cases[] = {
      {{6, 3}, 3, {2, 1}, "lengths in pen widths"},
      {{4}, 2, {2, 2}, "odd list repeated"},
      {{6, 3, 3}, 3, {2, 1, 1, 2, 1, 1}, "odd list of three"},
      {{6, 3}, 0, {}, "width 0 divides nothing"},
      {{}, 2, {}, "no dashes"},
  };
  for (const Case& c : cases) {
    LSvgLine line(0, 0, 10, 0);
    line.strokeWidth = c.width;
    line.dashStyle = c.dashes.empty() ? L_SVG_DASH_SOLID : L_SVG_DASH_CUSTOM;
    for (float d : c.dashes) line.dashes.PushBack(d);
    LPenStyle style;
    SetSvgPenStyle(line, &style);
    if (c.expected.empty()) {
      EXPECT_EQ(style.dashStyle, L_DASH_SOLID) << c.what;
      continue;
    }
    ASSERT_EQ(style.dashStyle, L_DASH_CUSTOM) << c.what;
    ASSERT_EQ(style.dashCount, int(c.expected.size())) << c.what;
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_FLOAT_EQ(style.dashArray[i], c.expected[i]) << c.what;
  }
  // A list far longer than any pattern a file would need is taken whole.
  LSvgLine line(0, 0, 10, 0);
  line.strokeWidth = 2;
  line.dashStyle = L_SVG_DASH_CUSTOM;
  for (int i = 0; i < 20001; ++i) line.dashes.PushBack(float(i % 7 + 1));
  LPenStyle style;
  SetSvgPenStyle(line, &style);
  ASSERT_EQ(style.dashCount, 40002);
  EXPECT_FLOAT_EQ(style.dashArray[40001], float(20000 % 7 + 1) / 2);
}

// Stop counts beyond the record's stop arrays never reach past them.
TEST_F(SvgRender, GradientStopCountsBeyondTheArrays) {
  for (uint32_t count : {0u, 1u, 20u, 21u, 1000u, 0xFFFFFFFFu}) {
    LSvgPaint paint;
    paint.kind = L_SVG_PAINT_LINEAR;
    paint.geometry[2] = 10;
    paint.stopCount = count;
    for (int i = 0; i < L_SVG_MAX_STOPS; ++i) paint.SetStop(i, float(i) / 19, RGB(i * 10, 0, 0), 255);
    LBrush* holder = nullptr;
    LBrush* brush = MakeSvgPaintBrush(paint, &holder, L_SVG_SPREAD_PAD);
    EXPECT_EQ(brush != nullptr, count > 0) << count;
    EXPECT_EQ(brush, holder);
    if (brush) {
      EXPECT_EQ(brush->GetLastStatus(), 0) << count;
    }
    delete holder;
  }
}

// Text runs handed over by the reader are copied into a piece-sized buffer:
// a longer length is cut, never copied whole.
TEST_F(SvgRender, TextServicesCutLongRuns) {
  InstallSvgDrawServices();
  LSvgServices* services = GetSvgServices();
  ASSERT_NE(services, nullptr);
  LSvgFontSpec font;
  std::wstring longRun(100000, L'W');
  float w = 0, h = 0;
  ASSERT_TRUE(services->MeasureText(font, longRun.c_str(), int(longRun.size()), &w, &h));
  float w259 = 0, h259 = 0;
  ASSERT_TRUE(services->MeasureText(font, longRun.c_str(), L_SVG_PIECE_CHARS, &w259, &h259));
  EXPECT_GT(w259, 0);
  EXPECT_FLOAT_EQ(w, w259);
  LSvgOutline outline;
  EXPECT_TRUE(services->AddTextOutline(font, longRun.c_str(), int(longRun.size()), 0, 0, &outline));
  EXPECT_FALSE(outline.IsEmpty());
  EXPECT_TRUE(services->MeasureText(font, L"", -5, &w, &h));
  EXPECT_EQ(w, 0);
}

// Text without a fill and without a stroke is drawn black.
TEST_F(SvgRender, TextWithoutFillIsBlack) {
  LSvgDocument document;
  Size(&document, 60, 30);
  auto* text = new LSvgText();
  text->fillPaint.kind = L_SVG_PAINT_NONE;
  text->strokePaint.kind = L_SVG_PAINT_NONE;
  text->font.size = 20;
  auto* piece = new LSvgTextPiece();
  piece->SetText(L"\x2588\x2588\x2588", 3);  // full blocks
  piece->x = 0;
  piece->y = 20;
  text->AppendPiece(piece);
  document.AppendElement(text);
  ktest::ContextCanvas canvas(60, 30);
  LNeverCancel never;
  Draw(document, canvas, never);
  int black = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 60; ++x) black += (canvas.At(x, y) & 0xFFFFFF) < 0x404040;
  EXPECT_GT(black, 50);
}

// A picture whose bytes are no PNG draws nothing.
TEST_F(SvgRender, ImageOfUndecodableBytesDrawsNothing) {
  LSvgDocument document;
  Size(&document, 10, 10);
  auto* image = new LSvgImageElement();
  const char junk[] = "\x89PNG not really";
  image->SetBytes(junk, sizeof(junk));
  image->drawnWidth = image->drawnHeight = 10;
  document.AppendElement(image);
  ktest::ContextCanvas canvas(10, 10);
  LNeverCancel never;
  LResult result = L_FAILED;
  Draw(document, canvas, never, &result);
  EXPECT_EQ(result, L_DONE);
  std::string white;
  for (int y = 0; y < 10; ++y) white += std::string(10, '#') + "|";
  EXPECT_EQ(canvas.Mask(kSvgWhite), white);
}

}  // namespace

namespace {

// Records reaching far out. GDI+ once recursed until the stack was gone on
// small curves far from the origin (a circle of radius 10 a million pixels
// out, of radius 0.1 a hundred thousand out) and on strokes reaching some
// thirty million pixels, and dashing a stroke ten million pixels long took
// minutes. Each is drawn or, out of reach, left out, and the drawing goes on
// to the record after it.
TEST_F(SvgRender, FarAndHugeRecordsEndAndTheRestIsDrawn) {
  LSvgOutline farClip;
  ASSERT_TRUE(farClip.AddEllipse(1e6f, 10, 10, 10));
  auto dashed = [](LSvgShape* shape) {
    shape->dashStyle = L_SVG_DASH_CUSTOM;
    shape->dashes.PushBack(2);
    shape->dashes.PushBack(2);
    return shape;
  };
  struct Case {
    const char* what;
    std::function<LSvgShape*()> make;
    bool lineAt10;  // the record itself shows on row 10
  } cases[] = {
      {"small circle a million out", [] { return new LSvgCircle(1e6f, 10, 10); }, false},
      {"tiny circle a hundred thousand out", [] { return new LSvgCircle(1e5f, 10, 0.1f); }, false},
      {"line to thirty million", [] { return new LSvgLine(0, 10, 3e7f, 10); }, false},
      {"rounded rect thirty million out", [] { return new LSvgRect(3e7f, 0, 50, 50, 5, 5); }, false},
      {"curve out to thirty million",
       [] {
         auto* path = new LSvgPath;
         path->MoveTo(0, 10);
         path->CurveTo(1e7f, 10, 2e7f, 10, 3e7f, 10);
         return path;
       },
       false},
      {"dashed line ten million long", [&] { return dashed(new LSvgLine(0, 10, 1e7f, 10)); }, true},
      {"dashed circle a million wide", [&] { return dashed(new LSvgCircle(10, 1e6f + 10, 1e6f)); }, true},
      {"circle under a clip a million out",
       [&] {
         auto* circle = new LSvgCircle(10, 10, 5);
         circle->clipPath = &farClip;
         return circle;
       },
       false},
  };
  for (const Case& c : cases) {
    LSvgDocument document;
    Size(&document, 20, 20);
    LSvgShape* shape = c.make();
    Solid(&shape->strokePaint, RGB(255, 0, 0));
    shape->strokeWidth = 2;
    document.AppendElement(shape);
    auto* after = new LSvgRect(0, 0, 4, 4, 0, 0);
    Solid(&after->fillPaint, RGB(0, 0, 255));
    after->strokePaint.kind = L_SVG_PAINT_NONE;
    document.AppendElement(after);
    ktest::ContextCanvas canvas(20, 20);
    LNeverCancel never;
    LResult result = L_FAILED;
    Draw(document, canvas, never, &result);
    EXPECT_EQ(result, L_DONE) << c.what;
    EXPECT_EQ(canvas.At(1, 1), kSvgBlue) << c.what;
    if (c.lineAt10) {
      bool red = false;
      for (int x = 5; x < 20; ++x) red = red || canvas.At(x, 10) == kSvgRed;
      EXPECT_TRUE(red) << c.what;
    }
  }
}

// Pattern pictures: the outline is painted at its own coordinates in the
// colour, the rest stays as the caller cleared it; outlines and paths carry
// the same figures both ways.
TEST_F(SvgRender, OutlinesPaintedAndCarriedBothWays) {
  InstallSvgDrawServices();
  LSvgOutline outline;
  ASSERT_TRUE(outline.AddRect(2, 2, 6, 6));
  LImage picture;
  ASSERT_TRUE(picture.Allocate(L_PIXEL_FORMAT_BGRA32, 12, 12));
  memset(picture.GetBits(), 0, size_t(picture.stride0) * 12);
  ASSERT_TRUE(GetSvgServices()->PaintOutline(outline, RGB(200, 0, 0), 255, &picture));
  const uint8_t* inside = picture.GetBits() + 5 * picture.stride0 + 5 * 4;
  EXPECT_EQ(inside[2], 200);
  EXPECT_EQ(inside[3], 255);
  const uint8_t* outside = picture.GetBits() + 11 * picture.stride0 + 11 * 4;
  EXPECT_EQ(outside[3], 0);

  LGraphicsPath path;
  ASSERT_TRUE(AddSvgOutlineToPath(outline, &path));
  LSvgOutline back;
  ASSERT_TRUE(AddPathToSvgOutline(path, &back));
  float a[4], b[4];
  ASSERT_TRUE(outline.Bounds(a));
  ASSERT_TRUE(back.Bounds(b));
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(a[i], b[i]);
}

}  // namespace
