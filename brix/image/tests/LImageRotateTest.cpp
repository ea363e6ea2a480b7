/*
 * Checks image rotation, whose angle is given in whole turns. Multiples of a quarter turn must
 * move pixels exactly, in the source's format, while other angles are drawn with GDI+ into the
 * bounding box of the turned picture. That box is also tested alone, through a function that takes
 * degrees instead of turns. The last test covers refused images and cancellation for both kinds of
 * angle.
 */
#include "image/LImageRotate.h"

#include "image/LImage.h"

#include "gen/LCancelCheck.h"

#include <gtest/gtest.h>

#include "LImageTestSupport.h"

#include "KTestSupport.h"

namespace {

using image_test::LCancelNow;
using image_test::Pixel;
using image_test::SetPixel;

// The free angles draw with GDI+.
class LImageRotate : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gdiplus_.Started()); }
  ktest::GdiplusSession gdiplus_;
};

TEST_F(LImageRotate, QuarterTurnsMovePixelsExactlyAndOnlyTheFractionCounts) {
  // 3 x 2 source, pixel value = 1 + x + 3y. Where each source pixel lands, per turn.
  struct Row {
    // Turns are clockwise, and 1.25 and -0.75 both reduce to 0.25. A quarter turn sends (x, y) to
    // (height - 1 - y, x), so (0, 0) lands at (1, 0); three quarters send it to (y, width - 1 -
    // x), here (0, 2).
    double turns;
    int width, height;
    int at[6][2];  // destination (x, y) of source pixels (0,0) (1,0) (2,0) (0,1) (1,1) (2,1)
  } rows[] = {
      {0.0, 3, 2, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
      {0.25, 2, 3, {{1, 0}, {1, 1}, {1, 2}, {0, 0}, {0, 1}, {0, 2}}},
      {1.25, 2, 3, {{1, 0}, {1, 1}, {1, 2}, {0, 0}, {0, 1}, {0, 2}}},
      {-0.75, 2, 3, {{1, 0}, {1, 1}, {1, 2}, {0, 0}, {0, 1}, {0, 2}}},
      {0.5, 3, 2, {{2, 1}, {1, 1}, {0, 1}, {2, 0}, {1, 0}, {0, 0}}},
      {0.75, 2, 3, {{0, 2}, {0, 1}, {0, 0}, {1, 2}, {1, 1}, {1, 0}}},
  };
  for (int format : {L_PIXEL_FORMAT_BGRA32, L_PIXEL_FORMAT_BGR24, L_PIXEL_FORMAT_RGB24})
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << "format " << format << " turns " << row.turns);
      LImage source, turned;
      ASSERT_TRUE(source.Allocate(format, 3, 2));
      // The three channels get different multiples, so swapped channels show up as well as
      // misplaced pixels: the last pixel is 0x060C12.
      for (int i = 0; i < 6; ++i) SetPixel(source, i % 3, i / 3, 0xFF000000u | uint32_t(i + 1) * 0x010203u);
      ASSERT_EQ(RotateImageNoCancel(source, turned, row.turns), L_DONE);
      ASSERT_EQ(turned.format, format);
      ASSERT_EQ(turned.width, row.width);
      ASSERT_EQ(turned.height, row.height);
      for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Pixel(turned, row.at[i][0], row.at[i][1]), 0xFF000000u | uint32_t(i + 1) * 0x010203u) << i;
    }
}

TEST_F(LImageRotate, AnEighthTurnGivesTheBoundingBoxWithTransparentCorners) {
  LImage source, turned;
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGRA32, 100, 100));
  ASSERT_EQ(source.Fill(0xFF3060C0u), L_DONE);
  ASSERT_EQ(RotateImageNoCancel(source, turned, 0.125), L_DONE);
  ASSERT_EQ(turned.format, L_PIXEL_FORMAT_BGRA32);
  // The diagonal is 100 x 1.4142 = 141.4, rounded up to 142, so the last column and row are 141.
  EXPECT_EQ(turned.width, 142);
  EXPECT_EQ(turned.height, 142);
  for (int corner = 0; corner < 4; ++corner)
    EXPECT_EQ(Pixel(turned, corner & 1 ? 141 : 0, corner & 2 ? 141 : 0), 0u) << corner;
  EXPECT_EQ(Pixel(turned, 71, 71), 0xFF3060C0u);
  // The diamond reaches the middle of every edge.
  EXPECT_EQ(Pixel(turned, 71, 2) >> 24, 255u);
  EXPECT_EQ(Pixel(turned, 2, 71) >> 24, 255u);
}

TEST_F(LImageRotate, BoundsOfTurnedRectangles) {
  // Sizes round up: 3 x 2 at 30 degrees needs 3 x 0.866 + 2 x 0.5 = 3.6 by 3 x 0.5 + 2 x 0.866 =
  // 3.2, hence 4 x 4. Right angles must still come out exact, although the cosine of 90 degrees is
  // not quite 0 in floating point and a bare ceiling could turn 50 into 51.
  struct Row {
    int width, height;
    double degrees;
    int boxWidth, boxHeight;
  } rows[] = {{100, 100, 45, 142, 142}, {100, 50, 90, 50, 100}, {100, 50, 180, 100, 50},
              {3, 2, 30, 4, 4},          {10, 1, 10, 11, 3}};
  for (const Row& row : rows) {
    int w = 0, h = 0;
    GetRotatedBounds(row.width, row.height, row.degrees, &w, &h);
    EXPECT_EQ(w, row.boxWidth) << row.degrees;
    EXPECT_EQ(h, row.boxHeight) << row.degrees;
  }
}

TEST_F(LImageRotate, RefusalsAndCancel) {
  LImage empty, turned, yuv, packed, source;
  EXPECT_EQ(RotateImageNoCancel(empty, turned, 0.25), L_FAILED);
  ASSERT_TRUE(yuv.Allocate(L_PIXEL_FORMAT_I420, 4, 4));
  EXPECT_EQ(RotateImageNoCancel(yuv, turned, 0.25), L_FAILED);
  ASSERT_TRUE(packed.Allocate(L_PIXEL_FORMAT_RGBA32, 4, 4));  // GDI+ cannot address it
  EXPECT_EQ(RotateImageNoCancel(packed, turned, 0.1), L_FAILED);
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGRA32, 4, 4));
  // Rotating an image into itself is refused, even by a quarter turn.
  EXPECT_EQ(RotateImageNoCancel(source, source, 0.25), L_FAILED);
  LCancelNow cancelNow;
  // A quarter turn and a free angle, so both ways of rotating must heed the cancel check.
  EXPECT_EQ(RotateImage(cancelNow, source, turned, 0.25), L_CANCELLED);
  EXPECT_EQ(RotateImage(cancelNow, source, turned, 0.1), L_CANCELLED);
}

}  // namespace
