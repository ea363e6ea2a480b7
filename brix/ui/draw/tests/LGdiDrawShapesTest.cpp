/*
 * Checks the GDI shape helpers for brush fills and frames, lines, stock pens, triangles, ellipses
 * and gradients, pixel by pixel on a small canvas. Lines and the outlines of filled shapes use
 * whichever pen is selected in the DC, so tests select one first, or a null pen to see the fill
 * alone. A brush is passed per call and must not stay selected afterwards. Gradients are checked
 * at their first and last pixels and across their direction.
 */
#include "ui/draw/LGdiDraw.h"

#include <gtest/gtest.h>

#include "KDibCanvas.h"
#include "KGdiCanvasTest.h"
#include "KPopupWindow.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LGdiDrawContext.h"

namespace {

using ktest::DibCanvas;

const COLORREF kShapesWhite = RGB(255, 255, 255);
const COLORREF kShapesBlack = RGB(0, 0, 0);
const COLORREF kShapesRed = RGB(255, 0, 0);

using GdiDrawShapes = ktest::GdiCanvasTest;

TEST_F(GdiDrawShapes, BrushFillsAndFramesArePixelExact) {
  LBrush red(kShapesRed);
  ASSERT_TRUE(red.Handle());
  using Op = bool (*)(int, int, LGdiDrawContext*, const LBrush*, int, int);
  struct Case {
    const char* name;
    Op op;
    const char* mask;
  } cases[] = {
      {"fill", FillRectBrush, "........|.#####..|.#####..|.#####..|.#####..|........|"},
      {"frame", FrameRectBrush, "........|.#####..|.#...#..|.#...#..|.#####..|........|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas_.Clear(kShapesWhite);
    // Width 5 and height 4 from (1, 1) cover columns 1 to 5 and rows 1 to 4, in both the fill and
    // the frame.
    EXPECT_TRUE(c.op(1, 1, &context_, &red, 5, 4));  // y before x
    EXPECT_EQ(canvas_.Mask(kShapesRed), c.mask);
    EXPECT_FALSE(c.op(1, 1, &context_, nullptr, 5, 4));
  }
}

TEST_F(GdiDrawShapes, LinesLeaveTheirEndPointAndTheOutlineCloses) {
  // DrawLine takes no colour; the pen selected here decides it.
  SelectBlackPen(&context_);
  EXPECT_TRUE(DrawLine(&context_, 1, 1, 6, 1));
  // Drawn upwards from y = 5, the line covers rows 5, 4 and 3 and leaves out its end at row 2.
  EXPECT_TRUE(DrawLine(&context_, 0, 5, 0, 2));
  EXPECT_EQ(canvas_.Mask(kShapesBlack), "........|.#####..|........|#.......|#.......|#.......|");

  canvas_.Clear(kShapesWhite);
  // The corners (1, 1) and (6, 4) are both drawn. The path returns to its first point, so the end
  // pixel a GDI line leaves out was already drawn at the start.
  EXPECT_TRUE(DrawPolyline5(&context_, 1, 1, 6, 4));
  EXPECT_EQ(canvas_.Mask(kShapesBlack), "........|.######.|.#....#.|.#....#.|.######.|........|");
}

// The returned pen lets a caller restore it later. Stock pens belong to the system and need no
// deleting.
TEST_F(GdiDrawShapes, StockPensAreSelectedAndThePreviousAnswered) {
  HGDIOBJ original = GetCurrentObject(canvas_.Dc(), OBJ_PEN);
  EXPECT_EQ(SelectWhitePen(&context_), original);
  EXPECT_EQ(GetCurrentObject(canvas_.Dc(), OBJ_PEN), GetStockObject(WHITE_PEN));
  EXPECT_EQ(SelectBlackPen(&context_), GetStockObject(WHITE_PEN));
  EXPECT_EQ(GetCurrentObject(canvas_.Dc(), OBJ_PEN), GetStockObject(BLACK_PEN));
}

TEST_F(GdiDrawShapes, TrianglesAndEllipsesUseTheBrushOnlyForTheCall) {
  LBrush red(kShapesRed);
  HGDIOBJ brush = GetCurrentObject(canvas_.Dc(), OBJ_BRUSH);
  SelectObject(canvas_.Dc(), GetStockObject(NULL_PEN));
  // A null pen leaves the bottom and right edges open: the fill alone.
  EXPECT_TRUE(FillTriangle(&red, &context_, 0, 0, 8, 0, 0, 6));
  EXPECT_EQ(canvas_.At(1, 1), kShapesRed);
  // The slanted edge runs from (8, 0) to (0, 6). For (6, 4), 6/8 + 4/6 is above 1, so it lies
  // outside, while (1, 1) gives about 0.29 and lies inside.
  EXPECT_EQ(canvas_.At(6, 4), kShapesWhite);
  EXPECT_EQ(GetCurrentObject(canvas_.Dc(), OBJ_BRUSH), brush);

  // The selected pen outlines it.
  canvas_.Clear(kShapesWhite);
  SelectBlackPen(&context_);
  EXPECT_TRUE(FillTriangle(&red, &context_, 1, 1, 7, 1, 1, 5));
  EXPECT_EQ(canvas_.At(1, 1), kShapesBlack);
  // The top edge from (1, 1) to (7, 1) passes through here, so it takes the pen's black and not
  // the brush's red.
  EXPECT_EQ(canvas_.At(4, 1), kShapesBlack);
  EXPECT_EQ(canvas_.At(2, 2), kShapesRed);
  EXPECT_EQ(canvas_.At(6, 4), kShapesWhite);

  canvas_.Clear(kShapesWhite);
  SelectObject(canvas_.Dc(), GetStockObject(NULL_PEN));
  EXPECT_TRUE(DrawEllipseWithBrush(&red, &context_, 0, 0, 8, 6));
  EXPECT_EQ(canvas_.At(4, 3), kShapesRed);
  // Opposite corners of the bounding box stay white, which a filled rectangle would not leave.
  EXPECT_EQ(canvas_.At(0, 0), kShapesWhite);
  EXPECT_EQ(canvas_.At(7, 5), kShapesWhite);
  EXPECT_EQ(GetCurrentObject(canvas_.Dc(), OBJ_BRUSH), brush);
  EXPECT_FALSE(DrawEllipseWithBrush(nullptr, &context_, 0, 0, 8, 6));
}

TEST_F(GdiDrawShapes, GradientRectanglesRunAlongTheirDirection) {
  const COLORREF from = RGB(0, 0, 0), to = RGB(240, 240, 240);
  using Op = bool (*)(LGdiDrawContext*, COLORREF, COLORREF, int, int, int, int);
  // Adapts the RECT version to the common signature; without captures, the lambda converts to the
  // plain function pointer Op.
  auto ltrb = [](LGdiDrawContext* context, COLORREF c1, COLORREF c2, int x, int y, int w, int h) {
    return GradientRectLtrbGdi(context, c1, c2, RECT{x, y, x + w, y + h});
  };
  struct Case {
    const char* name;
    Op op;
    bool horizontal;
  } cases[] = {
      {"rect", GradientRectGdi, false},
      {"other", GradientRectGdiOther, true},
      {"ltrb", ltrb, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DibCanvas canvas(40, 40);
    LGdiDrawContext context;
    context.SetDc(canvas.Dc());
    EXPECT_TRUE(c.op(&context, from, to, 4, 4, 32, 32));
    EXPECT_EQ(canvas.At(3, 3), kShapesWhite);
    EXPECT_EQ(canvas.At(4, 4), from);
    // A 32-pixel rectangle from 4 ends at pixel 35. The horizontal case is read along x and the
    // others along y.
    const COLORREF end = c.horizontal ? canvas.At(35, 4) : canvas.At(4, 35);
    const COLORREF across = c.horizontal ? canvas.At(4, 35) : canvas.At(35, 4);
    // The last pixel is 31/32 of the way along: 240 x 31 / 32 = 232, less a margin for rounding.
    EXPECT_GE(GetRValue(end), 225);
    EXPECT_EQ(across, from);
    EXPECT_EQ(canvas.At(36, 36), kShapesWhite);
  }
}

TEST(GdiDrawClientGradient, FillsTheClientRectangleAndNothingWhenItIsEmpty) {
  const COLORREF from = RGB(200, 0, 0), to = RGB(0, 0, 200);
  struct Case {
    int width, height;
    bool horizontal;
    // Neither end colour nor a blend of them is white, so counting non-white pixels gives the
    // filled area.
    int drawn;  // pixels that change
  } cases[] = {
      {30, 20, true, 30 * 20},
      {30, 20, false, 30 * 20},
      {0, 20, true, 0},
      {30, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << (c.horizontal ? " H" : " V"));
    ktest::PopupWindow window(c.width, c.height);
    ASSERT_TRUE(window.Get());
    // Larger than the 30 by 20 client area, so a fill that ran past it would raise the count.
    DibCanvas canvas(40, 30);
    ASSERT_TRUE(canvas.Ok());
    const bool done = c.horizontal ? GradientFillClientH(window.Get(), canvas.Dc(), from, to)
                                   : GradientFillClientV(window.Get(), canvas.Dc(), from, to);
    // An empty client area is still a success; there is just nothing to draw.
    EXPECT_TRUE(done);
    EXPECT_EQ(40 * 30 - canvas.Count(kShapesWhite), c.drawn);
    if (c.drawn) {
      EXPECT_EQ(canvas.At(0, 0), from);
      const COLORREF end = c.horizontal ? canvas.At(29, 0) : canvas.At(0, 19);
      // At the last pixel blue reaches 200 x 29 / 30 = 193 across or 200 x 19 / 20 = 190 down, and
      // red has dropped to about 7 or 10.
      EXPECT_GE(GetBValue(end), 185);
      EXPECT_LE(GetRValue(end), 15);
    }
  }
  EXPECT_FALSE(GradientFillClientH(nullptr, nullptr, from, to));
}

}  // namespace
