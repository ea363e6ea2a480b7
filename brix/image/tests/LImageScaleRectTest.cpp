/*
 * Scales a rectangle of a source image into a destination and checks the pixels, the copied header
 * fields, the chosen size and the result code. The fixture starts a GDI+ session before each test
 * and fails the test if that does not start. Each call gives the rectangle as left, top, width and
 * height, then the new size and a flag that keeps the rectangle's aspect. An empty new size counts
 * as done, yet leaves no pixels, so the result code alone does not show that there is a picture.
 */
#include "image/LImageScaleRect.h"

#include "image/LImage.h"

#include "gen/LCancelCheck.h"

#include <gtest/gtest.h>

#include "LImageTestSupport.h"

#include "KTestSupport.h"

#include <cstdlib>
#include <cstring>

namespace {

using image_test::LCancelNow;
using image_test::Pixel;

class LImageScaleRect : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gdiplus_.Started()); }
  ktest::GdiplusSession gdiplus_;
};

TEST_F(LImageScaleRect, TheRectangleFillsTheWholeDestination) {
  // Left half blue, right half red; scaling only the right half gives red
  // everywhere, edges included (the border is mirrored, not blended with black).
  LImage source, scaled;
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGRA32, 8, 4));
  source.resolutionX = 2000;
  source.SetPixelAspect(3, 2);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      // The word holds alpha, red, green, blue from its top byte down; stored low byte first it
      // gives the B, G, R, A order of the format.
      const uint32_t colour = x < 4 ? 0xFF0000FFu : 0xFFFF0000u;
      memcpy(source.GetBits() + y * source.stride0 + 4 * x, &colour, 4);
    }
  // The rectangle starts at x = 4, the first red column. Without the aspect flag each axis has its
  // own factor, here 1.5 and 2.5.
  ASSERT_EQ(ScaleImageRectNoCancel(source, scaled, 4, 0, 4, 4, 6, 10, false), L_DONE);
  ASSERT_EQ(scaled.format, L_PIXEL_FORMAT_BGRA32);
  ASSERT_EQ(scaled.width, 6);
  ASSERT_EQ(scaled.height, 10);
  EXPECT_EQ(scaled.resolutionX, 2000);
  EXPECT_EQ(scaled.aspectNumerator, 3);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 6; ++x) {
      const uint32_t p = Pixel(scaled, x, y);
      EXPECT_GE((p >> 16) & 0xFF, 250u) << x << "," << y;
      // A taste of the blue column beside the rectangle would show here first.
      EXPECT_LE(p & 0xFF, 5u) << x << "," << y;
      EXPECT_GE(p >> 24, 250u) << x << "," << y;
    }
}

TEST_F(LImageScaleRect, FitKeepsTheRectanglesAspect) {
  struct Row {
    int width, height, newWidth, newHeight, fitWidth, fitHeight;
  } rows[] = {
      {640, 480, 100, 100, 100, 75},
      {480, 640, 100, 100, 75, 100},
      {300, 3, 10, 10, 100, 1},  // height 0.1 -> 1 and width 300 / 3
      {3, 300, 10, 10, 1, 100},  // width 0.1 -> 1 and height 300 / 3
  };
  for (const Row& row : rows) {
    LImage source, scaled;
    ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGR24, row.width, row.height));
    // For 300 x 3 the raised height wins over the box: the width becomes 100 although 10 was asked
    // for.
    ASSERT_EQ(ScaleImageRectNoCancel(source, scaled, 0, 0, row.width, row.height, row.newWidth, row.newHeight, true),
              L_DONE);
    EXPECT_EQ(scaled.width, row.fitWidth) << row.width << "x" << row.height;
    EXPECT_EQ(scaled.height, row.fitHeight) << row.width << "x" << row.height;
  }
}

TEST_F(LImageScaleRect, RefusalsClearOrKeepTheDestinationAsTheyShould) {
  LImage source, scaled, rgba;
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGRA32, 4, 4));
  ASSERT_TRUE(scaled.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 2));
  EXPECT_EQ(ScaleImageRectNoCancel(source, scaled, 0, 0, 4, 4, 0, 5, false), L_DONE);  // empty size: cleared
  EXPECT_FALSE(scaled.IsValid());
  EXPECT_EQ(ScaleImageRectNoCancel(source, scaled, 2, 2, 4, 4, 2, 2, false), L_FAILED);  // outside the source
  EXPECT_FALSE(scaled.IsValid());
  ASSERT_TRUE(rgba.Allocate(L_PIXEL_FORMAT_RGBA32, 4, 4));
  EXPECT_EQ(ScaleImageRectNoCancel(rgba, scaled, 0, 0, 4, 4, 2, 2, false), L_FAILED);
  // An empty rectangle is a failure, unlike the empty new size above.
  EXPECT_EQ(ScaleImageRectNoCancel(source, scaled, 0, 0, 0, 4, 2, 2, false), L_FAILED);
  LCancelNow cancelNow;
  // The other arguments are valid, so only the cancel check can explain this result.
  EXPECT_EQ(ScaleImageRect(cancelNow, source, scaled, 0, 0, 4, 4, 2, 2, false), L_CANCELLED);
}

}  // namespace
