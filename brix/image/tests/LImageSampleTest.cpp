/*
 * Checks nearest-pixel sampling of a source rectangle into a destination whose size sets the
 * scale. Each source pixel carries its own number, so a value read back tells which pixel was
 * taken. The refusal test covers unsuitable formats, rectangles that start outside the source, and
 * cancellation.
 */
#include "image/LImageSample.h"

#include "image/LImage.h"

#include "gen/LCancelCheck.h"

#include <gtest/gtest.h>

#include "LImageTestSupport.h"

#include <cstring>

namespace {

using image_test::LCancelNow;

// Source pixel (x, y) holds the bytes 16y + x + 1 (and zeros).
void Number(LImage& image) {
  // The step depends on the format, and only the first byte carries the number. Numbers stay
  // distinct while the image is at most 16 pixels wide and they fit in a byte; the 4 x 2 source
  // ends at 20.
  const int step = GetPixelStep(image.format);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      uint8_t* p = image.GetBits() + y * image.stride0 + x * step;
      memset(p, 0, step);
      p[0] = uint8_t(16 * y + x + 1);
    }
}
int At(LImage& image, int x, int y) {
  return image.GetBits()[y * image.stride0 + x * GetPixelStep(image.format)];
}

TEST(LImageSample, DestinationPixelsTakeTheSourcePixelUnderTheirCentre) {
  LNeverCancel never;
  for (int format : {L_PIXEL_FORMAT_BGRA32, L_PIXEL_FORMAT_BGR24, L_PIXEL_FORMAT_RGB565, L_PIXEL_FORMAT_RGBA32}) {
    SCOPED_TRACE(format);
    LImage source, doubled, halved, part;
    ASSERT_TRUE(source.Allocate(format, 4, 2));
    Number(source);
    // Twice the size: each source pixel covers two columns and two rows.
    ASSERT_TRUE(doubled.Allocate(format, 8, 4));
    // The huge rectangle is cut to the 4 x 2 source before scaling. Column 1 then has its centre
    // at 1.5 x 4 / 8 = 0.75, source column 0, and column 2 at 1.25, source column 1.
    ASSERT_EQ(SampleNearest(never, source, doubled, 0, 0, 4294967295.0, 4294967295.0), L_DONE);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) EXPECT_EQ(At(doubled, x, y), 16 * (y / 2) + x / 2 + 1) << x << "," << y;
    // Half the width: centres 1 and 3 fall on source columns 1 and 3.
    ASSERT_TRUE(halved.Allocate(format, 2, 2));
    // Each destination column spans 4 / 2 = 2 source columns, so the centres are 0.5 x 2 = 1 and
    // 1.5 x 2 = 3.
    ASSERT_EQ(SampleNearest(never, source, halved, 0, 0, 4, 2), L_DONE);
    EXPECT_EQ(At(halved, 0, 0), 2);
    EXPECT_EQ(At(halved, 1, 1), 16 + 4);
    // A rectangle inside the source: (2, 1, 2, 1).
    ASSERT_TRUE(part.Allocate(format, 2, 1));
    ASSERT_EQ(SampleNearest(never, source, part, 2, 1, 2, 1), L_DONE);
    EXPECT_EQ(At(part, 0, 0), 16 + 3);
    EXPECT_EQ(At(part, 1, 0), 16 + 4);
  }
}

TEST(LImageSample, RefusalsAndCancel) {
  LNeverCancel never;
  LCancelNow cancelNow;
  LImage source, destination, other, yuv;
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGRA32, 4, 4));
  ASSERT_TRUE(destination.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 2));
  ASSERT_TRUE(other.Allocate(L_PIXEL_FORMAT_BGR24, 2, 2));
  ASSERT_TRUE(yuv.Allocate(L_PIXEL_FORMAT_I420, 2, 2));
  EXPECT_EQ(SampleNearest(never, source, other, 0, 0, 4, 4), L_FAILED);
  EXPECT_EQ(SampleNearest(never, yuv, yuv, 0, 0, 2, 2), L_FAILED);
  // A negative start is refused, not clipped, unlike a rectangle that runs past the far edges.
  EXPECT_EQ(SampleNearest(never, source, destination, -1, 0, 4, 4), L_FAILED);
  EXPECT_EQ(SampleNearest(never, source, destination, 4, 0, 4, 4), L_FAILED);  // nothing of the source left
  EXPECT_EQ(SampleNearest(cancelNow, source, destination, 0, 0, 4, 4), L_CANCELLED);
}

}  // namespace
