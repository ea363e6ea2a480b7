/*
 * Checks the GDI side of a draw context: which objects it owns, how it finds its size, how it
 * takes part in window painting, and its solid and gradient fills. A DC reaches the context
 * through SetDc or through BeginWindowPaint, and the paint rectangle set beside it serves both as
 * a fallback size and as the area of a fill that names no rectangle. Fills without a DC report
 * failure.
 */
#include "ui/draw/LGdiDrawContext.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "KDibCanvas.h"
#include "KPopupWindow.h"

namespace {

using ktest::DibCanvas;

const COLORREF kContextWhite = RGB(255, 255, 255);
const COLORREF kContextRed = RGB(255, 0, 0);

TEST(GdiDrawContext, OwnedObjectsAreDeletedWithTheContext) {
  // Three kinds of GDI object, to show that ownership does not depend on the type.
  HGDIOBJ objects[3] = {CreateSolidBrush(kContextRed), CreatePen(PS_SOLID, 1, kContextRed), CreateBitmap(4, 4, 1, 32, nullptr)};
  {
    // The inner scope ends the context's life while the handles are still at hand to be queried.
    LGdiDrawContext context;
    for (HGDIOBJ object : objects) {
      ASSERT_NE(GetObjectType(object), 0u);
      EXPECT_TRUE(context.AddOwnedObject(object));
    }
    EXPECT_FALSE(context.AddOwnedObject(nullptr));
    for (HGDIOBJ object : objects) EXPECT_NE(GetObjectType(object), 0u);  // kept while the context lives
  }
  for (HGDIOBJ object : objects) EXPECT_EQ(GetObjectType(object), 0u);
}

TEST(GdiDrawContext, SizeIsTheWindowClientOrElseThePaintRectangle) {
  // Both count right - left + 1 by bottom - top + 1.
  ktest::PopupWindow window(120, 50);
  ASSERT_TRUE(window.Get());
  HDC windowDc = GetDC(window.Get());
  DibCanvas canvas(8, 8);
  ASSERT_TRUE(canvas.Ok());
  // Counted with both edges, this is 12 - 2 + 1 = 11 wide and 23 - 3 + 1 = 21 high.
  const RECT paint = {2, 3, 12, 23};
  struct Case {
    HDC dc;
    // The window's DC answers from its 120 by 50 client area, giving 121 by 51. A memory DC has no
    // window, so like a null DC it falls back to the paint rectangle.
    int width, height;
  } cases[] = {{windowDc, 121, 51}, {canvas.Dc(), 11, 21}, {nullptr, 11, 21}};
  for (const Case& c : cases) {
    LGdiDrawContext context;
    context.SetDc(c.dc);
    context.SetPaintRect(paint);
    int width = -1, height = -1;
    context.GetSize(&width, &height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
  }
  ReleaseDC(window.Get(), windowDc);
}

TEST(GdiDrawContext, WindowPaintIsTransparentAndKeptToTheClientWidth) {
  ktest::PopupWindow window(40, 30);
  ASSERT_TRUE(window.Get());
  // A hidden window collects no update region, so it must be visible for the paint rectangle to
  // mean anything. SW_SHOWNA shows it without activating it.
  ShowWindow(window.Get(), SW_SHOWNA);
  // Reaches past the 40-pixel client area on both sides.
  const RECT wide = {-10, 0, 100, 30};
  InvalidateRect(window.Get(), &wide, FALSE);
  LGdiDrawContext context;
  ASSERT_TRUE(context.BeginWindowPaint(window.Get()));
  EXPECT_EQ(GetBkMode(context.Dc()), TRANSPARENT);
  EXPECT_GE(context.PaintRect().left, 0);
  EXPECT_LE(context.PaintRect().right, 40);
  context.EndWindowPaint(window.Get());
  // The DC belongs to the paint cycle, so the context must drop it when painting ends.
  EXPECT_EQ(context.Dc(), nullptr);
}

TEST(GdiDrawContext, SolidFillsArePixelExact) {
  DibCanvas canvas(8, 6);
  ASSERT_TRUE(canvas.Ok());
  LGdiDrawContext context;
  context.SetDc(canvas.Dc());
  EXPECT_TRUE(context.FillRectGdi(kContextRed, 1, 2, 3, 2));
  EXPECT_EQ(canvas.Mask(kContextRed),
            "........|"
            "........|"
            ".###....|"
            ".###....|"
            "........|"
            "........|");
  canvas.Clear(kContextWhite);
  // Here the right and bottom edges are exclusive: columns 5 to 7 and rows 0 to 1 are filled, 3 by
  // 2 pixels, unlike the inclusive count of GetSize.
  context.SetPaintRect(RECT{5, 0, 8, 2});
  EXPECT_TRUE(context.FillRectColourGdi(kContextRed));
  EXPECT_EQ(canvas.Mask(kContextRed),
            ".....###|"
            ".....###|"
            "........|"
            "........|"
            "........|"
            "........|");
  context.SetDc(nullptr);
  EXPECT_FALSE(context.FillRectGdi(kContextRed, 0, 0, 2, 2));
  EXPECT_FALSE(context.FillRectColourGdi(kContextRed));
}

TEST(GdiDrawContext, GradientRunsFromTheFirstColourToTheSecond) {
  // Red and green rise while blue falls, so a swapped channel or a reversed direction shows up.
  const COLORREF from = RGB(0, 40, 255), to = RGB(255, 200, 0);
  for (bool horizontal : {true, false}) {
    SCOPED_TRACE(horizontal ? "horizontal" : "vertical");
    DibCanvas canvas(32, 32);
    ASSERT_TRUE(canvas.Ok());
    LGdiDrawContext context;
    context.SetDc(canvas.Dc());
    ASSERT_TRUE(context.GradientFillGdi(RECT{0, 0, 32, 32}, horizontal, from, to));
    // Along the gradient: the first colour at the start, the second (within
    // one step) at the end; across it: constant.
    auto at = [&](int along, int across) { return horizontal ? canvas.At(along, across) : canvas.At(across, along); };
    EXPECT_EQ(at(0, 0), from);
    EXPECT_EQ(at(0, 31), from);
    const COLORREF last = at(31, 5);
    // The last of 32 pixels sits 31/32 of the way along, so red ends near 255 x 31 / 32 = 247,
    // about 8 short of the full value.
    EXPECT_NEAR(GetRValue(last), GetRValue(to), 9);
    EXPECT_NEAR(GetGValue(last), GetGValue(to), 9);
    EXPECT_NEAR(GetBValue(last), GetBValue(to), 9);
    EXPECT_EQ(at(31, 5), at(31, 30));
    EXPECT_LT(GetRValue(at(10, 0)), GetRValue(at(20, 0)));
  }
}

}  // namespace
