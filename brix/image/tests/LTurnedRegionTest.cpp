/*
 * Checks the turned-region copies by numbering the pixels of a small source, running the copy and
 * comparing the result with a separately written model of the turn. Number and NumberPlanes write
 * the position tags, Tag and Turned predict which tag belongs where, and ByteAt or the Planes
 * accessors read back what arrived. Packed formats go through CopyTurnedRegion and TransferRegion,
 * planar ones through CopyTurnedPlanarRegion. A rectangle is given in the coordinates of the
 * source after turning, so it may overhang that source or miss it, and the overhang must hold the
 * fill. Results start at the opposite of the expected value in many of the tests, so that the call
 * itself has to set them.
 */
#include "image/LTurnedRegion.h"

#include "image/LImage.h"
#include "image/LPixelFormat.h"

#include "LImageTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Corners may come in any order and angles outside 0 to 359 are wrapped: -90 becomes 270 and 720
// becomes 0. The corners (10, 20) and (5, 2) are sorted on each axis separately, which gives left
// 5, right 10, top 2 and bottom 20. Init leaves the luma fill at 0, while InitWithDefaults sets 16
// with neutral chroma of 128.
TEST(LTurnedRegionTest, InitOrdersTheRectangleAndBringsTheAngleIntoRange) {
  ANRegionTransform t;
  t.Init(-90, 10, 20, 5, 2);
  EXPECT_EQ(t.angle, 270);
  EXPECT_EQ(t.left, 5);
  EXPECT_EQ(t.top, 2);
  EXPECT_EQ(t.right, 10);
  EXPECT_EQ(t.bottom, 20);
  EXPECT_EQ(t.fillY, 0);
  t.InitWithDefaults(720, 0, 0, 4, 4);
  EXPECT_EQ(t.angle, 0);
  EXPECT_EQ(t.fillY, 16);
  EXPECT_EQ(t.fillU, 128);
  EXPECT_EQ(t.fillV, 128);
  t.SetRect(3, 9, 1, 2);
  EXPECT_EQ(t.left, 1);
  EXPECT_EQ(t.top, 2);
  EXPECT_EQ(t.right, 3);
  EXPECT_EQ(t.bottom, 9);
  EXPECT_EQ(t.angle, 0) << "SetRect keeps the angle";
}

// A packed image whose every byte tells its pixel: pixel (x, y) holds
// 1 + x + 16 y in each byte.
void Number(LImage& image) {
  // The tag has to fit a byte. The largest source used here is 21 x 13, whose last pixel gets 1 +
  // 20 + 192 = 213, and no tag is 0, so a tag can't be mistaken for zero fill. From 16 columns on
  // tags repeat: (16, 0) and (0, 1) both give 17.
  const int n = GetPixelStep(image.format);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      memset(image.GetBits() + intptr_t(y) * image.stride0 + intptr_t(x) * n, 1 + x + 16 * y, n);
    }
  }
}

// Reads the first byte of the pixel, which stands for the whole pixel because Number gives all its
// bytes the same value.
uint8_t ByteAt(LImage& image, int x, int y) {
  return image.GetBits()[intptr_t(y) * image.stride0 + intptr_t(x) * GetPixelStep(image.format)];
}

// Must stay the same formula as in Number, since expected values come from here and the pixels
// from there.
uint8_t Tag(int x, int y) { return uint8_t(1 + x + 16 * y); }

// The turned source as the copy defines it, for a source of W x H.
uint8_t Turned(int angle, int W, int H, int X, int Y) {
  // X and Y are positions in the turned picture, so for quarter turns X runs to H - 1 and Y to W -
  // 1. With a 3 x 2 source, (0, 0) at 90 reads source pixel (0, 1), the bottom-left one, and at
  // 270 it reads (2, 0), the top-right one. Callers must keep X and Y inside the turned picture.
  switch (angle) {
    case 90: return Tag(Y, H - 1 - X);
    case 180: return Tag(W - 1 - X, H - 1 - Y);
    case 270: return Tag(W - 1 - Y, X);
    default: return Tag(X, Y);
  }
}

// A 3 x 2 source a b c / d e f turned whole, spelled out.
TEST(LTurnedRegionTest, QuarterTurnsOfASmallImage) {
  // The tags are 1, 2, 3 for the top row and 17, 18, 19 for the bottom row. The expected rows
  // below are written by hand and don't use Turned, so they also serve as a check on its formulas.
  const uint8_t a = Tag(0, 0), b = Tag(1, 0), c = Tag(2, 0), d = Tag(0, 1), e = Tag(1, 1), f = Tag(2, 1);
  struct Case {
    int angle;
    int width, height;
    std::vector<uint8_t> rows;
  } cases[] = {
      {0, 3, 2, {a, b, c, d, e, f}},
      {90, 2, 3, {d, a, e, b, f, c}},  // top-left is the source's bottom-left
      {180, 3, 2, {f, e, d, c, b, a}},
      {270, 2, 3, {c, f, b, e, a, d}},
  };
  // The formats cover pixels of four, three, two and one byte, as the copy is told the pixel size
  // as an argument.
  for (int format : {L_PIXEL_FORMAT_BGRA32, L_PIXEL_FORMAT_BGR24, L_PIXEL_FORMAT_RGB565, L_PIXEL_FORMAT_INDEX8}) {
    for (const Case& k : cases) {
      LImage source, destination;
      ASSERT_TRUE(source.Allocate(format, 3, 2));
      Number(source);
      LImageInfo header;
      header.Init(format, k.width, k.height);
      // The destination gets only a description, with width and height already swapped for quarter
      // turns. The pixels read back below come from the call.
      destination.SetInfo(header);
      LResult result = L_FAILED;
      CopyTurnedRegion(destination, &result, source, k.angle, GetPixelStep(format), 0, 0, k.width, k.height);
      EXPECT_EQ(result, L_DONE);
      std::vector<uint8_t> got;
      for (int y = 0; y < k.height; ++y) {
        for (int x = 0; x < k.width; ++x) got.push_back(ByteAt(destination, x, y));
      }
      EXPECT_EQ(got, k.rows) << "format " << format << " angle " << k.angle;
    }
  }
}

// Rectangles that overhang the turned source on every side, over images
// larger than the copy's blocks: inside pixels follow the turn, the
// overhang is zero.
TEST(LTurnedRegionTest, OverhangingRectanglesFollowTheTurnAndZeroTheRest) {
  const int W = 21, H = 13;
  // The first rectangle is 21 x 21, so it overhangs the 21 x 13 picture by eight rows at 0 and
  // 180, and the 13 x 21 one by eight columns at 90 and 270. The others start left of or above the
  // picture or run past its right or bottom edge. In the last one only column 12 still lies inside
  // after a quarter turn.
  struct Rect {
    int left, top, right, bottom;
  } rects[] = {{0, 0, 21, 21}, {-2, -1, 24, 17}, {5, 3, 9, 20}, {-7, 10, 3, 40}, {12, -3, 30, 2}};
  for (int format : {L_PIXEL_FORMAT_BGRA32, L_PIXEL_FORMAT_BGR24, L_PIXEL_FORMAT_ARGB1555}) {
    LImage source;
    ASSERT_TRUE(source.Allocate(format, W, H));
    Number(source);
    for (int angle : {0, 90, 180, 270}) {
      // A quarter turn swaps the extents: 21 x 13 becomes 13 x 21. The inside test below must use
      // these and not W and H.
      const int tw = (angle % 180) ? H : W, th = (angle % 180) ? W : H;
      for (const Rect& r : rects) {
        LImage destination;
        ASSERT_TRUE(destination.Allocate(format, r.right - r.left, r.bottom - r.top));
        for (int y = 0; y < destination.height; ++y) {
          // 0xEE is 238, which is neither zero nor a tag of this source, so a pixel the copy
          // leaves unwritten fails the comparison whether it lies inside or in the overhang.
          memset(destination.GetBits() + intptr_t(y) * destination.stride0, 0xEE, destination.stride0);
        }
        LResult result = L_FAILED;
        CopyTurnedRegion(destination, &result, source, angle, GetPixelStep(format), r.left, r.top, r.right,
                         r.bottom);
        EXPECT_EQ(result, L_DONE);
        for (int y = 0; y < destination.height; ++y) {
          for (int x = 0; x < destination.width; ++x) {
            const int X = r.left + x, Y = r.top + y;
            const bool inside = X >= 0 && Y >= 0 && X < tw && Y < th;
            ASSERT_EQ(ByteAt(destination, x, y), inside ? Turned(angle, W, H, X, Y) : 0)
                << "format " << format << " angle " << angle << " rect " << r.left << "," << r.top << " at " << x
                << "," << y;
          }
        }
      }
    }
  }
}

// TransferRegion starts from an empty destination and gives it the source's format and the size of
// the rectangle. For the 4 x 3 source the rectangle runs from (-2, -1) to (7, 7), which makes 9 x
// 8 pixels.
TEST(LTurnedRegionTest, PaddedRectangleHasTheStatedBorders) {
  const int W = 4, H = 3;
  LImage source, destination;
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGRA32, W, H));
  Number(source);
  ANRegionTransform t;
  t.Init(0, -2, -1, W + 3, H + 4);
  LResult result = L_FAILED;
  TransferRegion(source, destination, t, &result);
  ASSERT_EQ(result, L_DONE);
  ASSERT_EQ(destination.format, L_PIXEL_FORMAT_BGRA32);
  ASSERT_EQ(destination.width, W + 5);
  ASSERT_EQ(destination.height, H + 5);
  // One zero row on top, four at the bottom, two zero columns on the left
  // and three on the right.
  for (int y = 0; y < H + 5; ++y) {
    for (int x = 0; x < W + 5; ++x) {
      const bool inside = y >= 1 && y < 1 + H && x >= 2 && x < 2 + W;
      // The low byte is enough to identify the pixel, because its four bytes are equal.
      EXPECT_EQ(image_test::Pixel(destination, x, y) & 0xFF, inside ? Tag(x - 2, y - 1) : 0u) << x << "," << y;
    }
  }
}

TEST(LTurnedRegionTest, RectangleOutsideTheTurnedSourceGivesZero) {
  // 6 x 2 turned by 90 is 2 x 6: (3, 0, 5, 2) lies inside the source's own
  // extent but right of the turned one.
  LImage source, destination;
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGRA32, 6, 2));
  Number(source);
  ASSERT_TRUE(destination.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 2));
  // With no pixel in common the copy still has to write the whole destination, and it reports
  // success rather than failure.
  memset(destination.GetBits(), 0xEE, size_t(destination.stride0) * 2);
  LResult result = L_FAILED;
  CopyTurnedRegion(destination, &result, source, 90, 4, 3, 0, 5, 2);
  EXPECT_EQ(result, L_DONE);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) EXPECT_EQ(image_test::Pixel(destination, x, y), 0u);
  }
}

// The plain form refuses the three formats in the loop even though source and rectangle are valid.
// The cancelling form accepts RGB555, one of those three, and a cancelled check gives L_CANCELLED,
// which callers can tell apart from L_FAILED.
TEST(LTurnedRegionTest, TransferRegionTakesItsFormatsAndTheCancel) {
  LImage source, destination;
  ANRegionTransform t;
  t.Init(0, 0, 0, 2, 2);
  LResult result = L_DONE;
  for (int format : {L_PIXEL_FORMAT_RGB24, L_PIXEL_FORMAT_RGB555, L_PIXEL_FORMAT_I420}) {
    ASSERT_TRUE(source.Allocate(format, 2, 2));
    TransferRegion(source, destination, t, &result);
    EXPECT_EQ(result, L_FAILED) << format;
  }
  LNeverCancel never;
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_RGB555, 2, 2));
  TransferRegionWithCancel(never, source, destination, t, &result);
  EXPECT_EQ(result, L_DONE) << "the cancelling form takes RGB555";
  image_test::LCancelNow cancel;
  TransferRegionWithCancel(cancel, source, destination, t, &result);
  EXPECT_EQ(result, L_CANCELLED);
}

// An image with access to its planes by position. C2 is for the formats with a third plane; an
// NV12 image made here has its U and V together in plane 1 and must be read through C1.
struct Planes {
  Planes(int format, int width, int height) {
    if (format != L_PIXEL_FORMAT_NV12) {
      image.Allocate(format, width, height);
      return;
    }
    // NV12 has no default strides: luma rows, then rows of U,V pairs.
    LImageInfo header;
    header.InitPlain(format, width, height);
    header.stride0 = width;
    // Each pair covers two luma columns, so an odd width is rounded up to a full pair: width 5
    // needs 6 bytes and width 8 needs 8.
    header.stride1 = (width + 1) / 2 * 2;
    image.Create(header);
  }
  uint8_t* Y(int x, int y) { return image.GetBits() + intptr_t(y) * image.stride0 + x; }
  // Here x counts bytes, not chroma samples. In NV12 sample k has its U at 2k and its V at 2k + 1.
  uint8_t* C1(int x, int y) { return image.GetPlane1() + intptr_t(y) * image.stride1 + x; }
  uint8_t* C2(int x, int y) { return image.GetPlane2() + intptr_t(y) * image.stride2 + x; }
  LImage image;
};

// Tags luma as Tag does and chroma from 100 and 200 upwards, with chroma sizes rounded up for odd
// images. In the 8 x 6 source used below no chroma byte equals 128 and no luma byte equals 16 or
// 0, so those values in a result can only be fill.
void NumberPlanes(Planes& p, int chromaBytes) {
  for (int y = 0; y < p.image.height; ++y) {
    for (int x = 0; x < p.image.width; ++x) *p.Y(x, y) = Tag(x, y);
  }
  for (int y = 0; y < (p.image.height + 1) / 2; ++y) {
    for (int x = 0; x < (p.image.width + 1) / 2 * chromaBytes; ++x) {
      *p.C1(x, y) = uint8_t(100 + x + 16 * y);
      if (chromaBytes == 1) *p.C2(x, y) = uint8_t(200 + x + 16 * y);
    }
  }
}

// Padding fills luma with the black of the format's range (16 studio, 0
// full) and chroma with 128; the inside follows the turn on every plane.
TEST(LTurnedRegionTest, PlanarCopyFillsWithTheFormatsBlack) {
  struct Case {
    int format;
    int fillY;
  } cases[] = {{L_PIXEL_FORMAT_I420, 16}, {L_PIXEL_FORMAT_I420_FULL, 0}, {L_PIXEL_FORMAT_NV12, 16}};
  for (const Case& c : cases) {
    const int chromaBytes = c.format == L_PIXEL_FORMAT_NV12 ? 2 : 1;
    for (int angle : {0, 90}) {
      Planes source(c.format, 8, 6);
      NumberPlanes(source, chromaBytes);
      ANRegionTransform t;
      // The rectangle adds two luma columns on each side of the turned picture, 12 x 6 at angle 0
      // and 10 x 8 at 90. Two is even, so the border is exactly one chroma column wide.
      t.Init(angle, -2, 0, (angle ? 6 : 8) + 2, angle ? 8 : 6);
      Planes destination(c.format, t.Width(), t.Height());
      LResult result = L_FAILED;
      CopyTurnedPlanarRegion(t, &result, destination.image, source.image);
      ASSERT_EQ(result, L_DONE);
      // Init leaves fillY at 0, so the 16 expected for the studio formats was put into t by the
      // copy. The caller's transform is changed by the call.
      EXPECT_EQ(t.fillY, c.fillY);
      EXPECT_EQ(t.fillU, 128);
      EXPECT_EQ(t.fillV, 128);
      const int tw = angle ? 6 : 8;
      for (int y = 0; y < t.Height(); ++y) {
        for (int x = 0; x < t.Width(); ++x) {
          const int X = x - 2;
          const int want = (X < 0 || X >= tw) ? c.fillY : Turned(angle, 8, 6, X, y);
          ASSERT_EQ(*destination.Y(x, y), want) << c.format << " angle " << angle << " at " << x << "," << y;
        }
      }
      // Chroma: one column of fill on each side, then the turned samples.
      for (int y = 0; y < (t.Height() + 1) / 2; ++y) {
        for (int b = 0; b < chromaBytes; ++b) {
          EXPECT_EQ(*destination.C1(b, y), 128) << c.format << " left " << y;
          // The last chroma column starts at byte (width / 2 - 1) * chromaBytes. For NV12 at width
          // 12 that is 10, so bytes 10 and 11 are checked.
          EXPECT_EQ(*destination.C1((t.Width() / 2 - 1) * chromaBytes + b, y), 128) << c.format << " right " << y;
        }
        if (chromaBytes == 1) {
          EXPECT_EQ(*destination.C2(0, y), 128) << c.format << " V left " << y;
        }
      }
      // The 4 x 3 chroma plane turns like the luma, so at 90 its top-left sample comes from the
      // bottom-left one, in row 2. In the destination it sits just after the one column of fill.
      const uint8_t firstInside = angle ? *source.C1(0, 2) : *source.C1(0, 0);
      EXPECT_EQ(*destination.C1(chromaBytes, 0), firstInside) << c.format << " angle " << angle;
    }
  }
}

// An odd-width rectangle has one chroma column more than its halved
// rectangle; it must be filled like the rest, not left as it was.
TEST(LTurnedRegionTest, PlanarCopyWritesTheLastChromaColumnOfOddRectangles) {
  Planes source(L_PIXEL_FORMAT_I420, 4, 4);
  NumberPlanes(source, 1);
  ANRegionTransform t;
  // A 5 x 5 rectangle has three chroma columns and rows, while 5 / 2 gives two. The 4 x 4 source
  // supplies only two of each, so column 2 and row 2 must be fill.
  t.Init(0, 0, 0, 5, 5);
  Planes destination(L_PIXEL_FORMAT_I420, 5, 5);
  for (int y = 0; y < 3; ++y) {
    // 7 is neither the fill nor a source tag, so a sample the copy skips shows up.
    for (int x = 0; x < 3; ++x) *destination.C1(x, y) = *destination.C2(x, y) = 7;
  }
  LResult result = L_FAILED;
  CopyTurnedPlanarRegion(t, &result, destination.image, source.image);
  ASSERT_EQ(result, L_DONE);
  for (int y = 0; y < 3; ++y) {
    EXPECT_EQ(*destination.C1(2, y), 128) << y;
    EXPECT_EQ(*destination.C2(2, y), 128) << y;
    EXPECT_EQ(*destination.C1(0, 2), 128);
  }
  EXPECT_EQ(*destination.C1(1, 1), *source.C1(1, 1));
}

TEST(LTurnedRegionTest, PlanarCopyOutsideGivesOpaqueBlackAndRefusesOtherFormats) {
  for (int format : {L_PIXEL_FORMAT_I420, L_PIXEL_FORMAT_I420_FULL}) {
    Planes source(format, 6, 2);
    NumberPlanes(source, 1);
    ANRegionTransform t;
    // The 6 x 2 source turned by 90 is two columns wide, so columns 3 and 4 lie wholly outside it.
    // Zero chroma would show as a colour, which is why 128 is expected.
    t.Init(90, 3, 0, 5, 2);
    Planes destination(format, 2, 2);
    LResult result = L_FAILED;
    CopyTurnedPlanarRegion(t, &result, destination.image, source.image);
    EXPECT_EQ(result, L_DONE);
    EXPECT_EQ(*destination.Y(1, 1), format == L_PIXEL_FORMAT_I420 ? 16 : 0);
    EXPECT_EQ(*destination.C1(0, 0), 128);
    EXPECT_EQ(*destination.C2(0, 0), 128);
  }
  Planes a(L_PIXEL_FORMAT_I420, 2, 2), b(L_PIXEL_FORMAT_I420_FULL, 2, 2);
  ANRegionTransform t;
  t.Init(0, 0, 0, 2, 2);
  LResult result = L_DONE;
  // Both images have the same plane layout but a different luma range. The copy doesn't convert
  // between ranges, so it refuses the pair.
  CopyTurnedPlanarRegion(t, &result, b.image, a.image);
  EXPECT_EQ(result, L_FAILED);
  LImage packed, packed2;
  packed.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 2);
  packed2.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 2);
  CopyTurnedPlanarRegion(t, &result, packed2, packed);
  EXPECT_EQ(result, L_FAILED);
}

}  // namespace
