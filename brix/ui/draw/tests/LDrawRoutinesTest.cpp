/*
 * Checks free-standing drawing helpers by the pixels they leave, the pen still selected in the DC
 * afterwards, and whether GDI handles are still alive. The GDI tests draw on a DIB canvas and
 * flush before reading it, while the image test goes through GDI+ onto a surface laid over an
 * image's own memory. The pen style helper hands out one shared object, and the holder helpers
 * take over the handles given to them.
 */
#include "ui/draw/LDrawRoutines.h"

#include "image/LImage.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LGdiDrawContext.h"
#include "ui/draw/LOffscreenSurface.h"

#include <gtest/gtest.h>

#include "KDibCanvas.h"
#include "KTestSupport.h"

#include <cstring>

namespace {

using ktest::DibCanvas;

TEST(DrawRoutines, InsetFrameOutline) {
  DibCanvas canvas(8, 6);
  ASSERT_TRUE(canvas.Ok());
  // The frame is drawn with a pen of the routine's own, which must be swapped out again so that
  // the caller's selection survives.
  HGDIOBJ penBefore = GetCurrentObject(canvas.Dc(), OBJ_PEN);
  ASSERT_TRUE(DrawInsetFrame(canvas.Dc(), 0, 0, 8, 6));
  // GDI may batch its calls; the canvas memory is only up to date after a flush.
  GdiFlush();
  // From (1, 1) to (right - 2, bottom - 2) = (6, 3), closed.
  EXPECT_EQ(canvas.Mask(RGB(245, 184, 0)),
            "........|"
            ".######.|"
            ".#....#.|"
            ".#....#.|"
            ".######.|"
            "........|");
  EXPECT_EQ(GetCurrentObject(canvas.Dc(), OBJ_PEN), penBefore);
  // Moved by the rectangle's origin.
  DibCanvas moved(8, 6);
  // The arguments are edges, not a size: left + 1 = 3, top + 1 = 2, right - 2 = 5 and bottom - 2 =
  // 4 give the 3 by 3 outline below.
  ASSERT_TRUE(DrawInsetFrame(moved.Dc(), 2, 1, 7, 6));
  GdiFlush();
  EXPECT_EQ(moved.Mask(RGB(245, 184, 0)),
            "........|"
            "........|"
            "...###..|"
            "...#.#..|"
            "...###..|"
            "........|");
}

TEST(DrawRoutines, EllipseOutlineIsHollowAndRounded) {
  DibCanvas canvas(20, 20);
  ASSERT_TRUE(canvas.Ok());
  canvas.Clear(RGB(255, 255, 255));
  LGdiDrawContext context;
  context.SetDc(canvas.Dc());
  HGDIOBJ penBefore = GetCurrentObject(canvas.Dc(), OBJ_PEN);
  // 2.5 rounds half away from zero to 3; 2.4 + 13 = 15.4 to 15.
  ASSERT_TRUE(DrawEllipseOutline(&context, 2.5f, 2.4f, 12.0f, 13.0f, RGB(10, 20, 200)));
  GdiFlush();
  EXPECT_EQ(GetCurrentObject(canvas.Dc(), OBJ_PEN), penBefore);
  const RECT box = canvas.Extent(RGB(255, 255, 255));
  // GDI's ellipse leaves out the right and bottom edges of its rectangle
  // (3, 2)-(15, 15).
  EXPECT_EQ(box.left, 3);
  EXPECT_EQ(box.top, 2);
  // 2.5 + 12 = 14.5 rounds to 15. The box's right edge is exclusive, so the last drawn column is
  // 14.
  EXPECT_EQ(box.right, 15);
  EXPECT_EQ(box.bottom, 15);
  // The canvas has 20 x 20 = 400 pixels; if the two counts add up to that, no third colour
  // appeared.
  EXPECT_EQ(canvas.Count(RGB(255, 255, 255)) + canvas.Count(RGB(10, 20, 200)), 400) << "one colour, no fill";
  EXPECT_EQ(canvas.At(9, 8), RGB(255, 255, 255)) << "the inside is left alone";
  // A filled ellipse of 12 by 13 would cover about 122 pixels, so fewer than 60 means an outline.
  EXPECT_LT(canvas.Count(RGB(10, 20, 200)), 60) << "a one-pixel outline";
}

// Callers get the same pointer each time, and their changes last only until the next call rewrites
// the fields.
TEST(DrawRoutines, RoundPenStyleIsSharedAndSetAgainOnEveryCall) {
  LPenStyle* style = GetRoundPenStyle();
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(style->startCap, 2);
  EXPECT_EQ(style->endCap, 2);
  EXPECT_EQ(style->dashCap, 1);
  EXPECT_EQ(style->lineJoin, 2);
  style->startCap = 0;
  style->lineJoin = 3;
  style->dashCap = 0;
  // This call also resets the fields, which the checks after it read through the old pointer.
  EXPECT_EQ(GetRoundPenStyle(), style);
  EXPECT_EQ(style->startCap, 2);
  EXPECT_EQ(style->lineJoin, 2);
  EXPECT_EQ(style->dashCap, 1);
}

TEST(DrawRoutines, GdiObjectHoldersDeleteTheirObjects) {
  HBRUSH first = CreateSolidBrush(RGB(1, 2, 3));
  HBRUSH second = CreateSolidBrush(RGB(4, 5, 6));
  LGdiObject* slot = nullptr;
  ReplaceGdiObjectHolder(&slot, new LGdiObject(first));
  // GetObjectType answers 0 for a handle that no longer exists, which makes it a test for
  // deletion.
  ASSERT_NE(GetObjectType(first), 0u);
  ReplaceGdiObjectHolder(&slot, new LGdiObject(second));
  EXPECT_EQ(GetObjectType(first), 0u) << "the old holder's object is deleted";
  EXPECT_EQ(slot->Get(), second);
  // Deletes the holder together with its object; slot dangles from here on and must not be used.
  DeleteGdiObjectHolder(slot);
  EXPECT_EQ(GetObjectType(second), 0u);
}

}  // namespace

namespace {

TEST(DrawRoutines, ImageDrawnThroughTheGraphicsDC) {
  ktest::GdiplusSession gdiplus;
  ASSERT_TRUE(gdiplus.Started());
  LImage target;
  ASSERT_TRUE(target.Allocate(L_PIXEL_FORMAT_BGRA32, 12, 10));
  memset(target.GetBits(), 0, target.GetDataSize());
  LImage red;
  ASSERT_TRUE(red.Allocate(L_PIXEL_FORMAT_BGRA32, 3, 2));
  // Byte 2 of a BGRA pixel is red and byte 3 is alpha.
  for (uint32_t i = 0; i < red.GetDataSize(); i += 4) red.GetBits()[i + 2] = 255, red.GetBits()[i + 3] = 255;
  {
    // The surface draws straight into target's memory, so it is flushed and gone before the pixels
    // are read.
    LOffscreenSurface surface(&target);
    ASSERT_TRUE(surface.IsValid());
    ASSERT_TRUE(surface.Context().DrawImageOnGraphics(red, 2, 3));
    EXPECT_EQ(surface.Context().GetLastStatus(), 0);
    surface.Flush();
  }
  const auto rgb = [&](int x, int y) {
    return *reinterpret_cast<uint32_t*>(target.GetBits() + y * target.stride0 + x * 4) & 0xFFFFFFu;
  };
  // The 3 by 2 image at (2, 3) covers x 2 to 4 and y 3 to 4. Two opposite corners are checked,
  // then a neighbour just outside on the right, below and on the left.
  EXPECT_EQ(rgb(2, 3), 0xFF0000u);
  EXPECT_EQ(rgb(4, 4), 0xFF0000u);
  EXPECT_EQ(rgb(5, 4), 0u);
  EXPECT_EQ(rgb(2, 5), 0u);
  EXPECT_EQ(rgb(1, 3), 0u);

  LDrawContext bare;
  EXPECT_FALSE(bare.DrawImageOnGraphics(red, 0, 0)) << "no graphics";
}

}  // namespace
