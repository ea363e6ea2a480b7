#include "image/LImageRect.h"

#include "image/LImage.h"

#include "gen/LCancelCheck.h"

#include <gtest/gtest.h>

#include "LImageTestSupport.h"

#include <cstring>

namespace {

using image_test::LCancelNow;
using image_test::Pixel;
using image_test::SetPixel;

// A colour per position that every format keeps exactly (multiples of 8 for
// the 5-bit fields, opaque).
uint32_t Colour(int x, int y) { return 0xFF000000u | uint32_t(x * 8 + 8) << 16 | uint32_t(y * 8 + 8) << 8 | 0xF8; }

TEST(LImageRect, CopyClipsTheSourceRectangleOnBothImages) {
  // The 10 x 10 rectangle at (-5, -5) of the source reaches only its lower
  // right quarter into the source; it lands at (5, 5), the rest stays.
  struct Row {
    int sourceFormat, destinationFormat;
  } rows[] = {{L_PIXEL_FORMAT_BGRA32, L_PIXEL_FORMAT_BGRA32}, {L_PIXEL_FORMAT_BGR24, L_PIXEL_FORMAT_BGR24},
              {L_PIXEL_FORMAT_RGB565, L_PIXEL_FORMAT_RGB565}, {L_PIXEL_FORMAT_RGB24, L_PIXEL_FORMAT_RGB24},
              {L_PIXEL_FORMAT_BGRA32, L_PIXEL_FORMAT_BGR24},  {L_PIXEL_FORMAT_RGB24, L_PIXEL_FORMAT_BGRA32},
              {L_PIXEL_FORMAT_RGBA32, L_PIXEL_FORMAT_BGRA32}, {L_PIXEL_FORMAT_ARGB1555, L_PIXEL_FORMAT_ARGB1555}};
  LNeverCancel never;
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.sourceFormat << " -> " << row.destinationFormat);
    LImage source, destination;
    ASSERT_TRUE(source.Allocate(row.sourceFormat, 10, 10));
    ASSERT_TRUE(destination.Allocate(row.destinationFormat, 10, 10));
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) SetPixel(source, x, y, Colour(x, y));
    ASSERT_EQ(CopyImageRect(never, source, destination, 0, 0, -5, -5, 10, 10), L_DONE);
    // What the destination's format makes of a source pixel.
    LImage scratch;
    ASSERT_TRUE(scratch.Allocate(row.destinationFormat, 1, 1));
    auto converted = [&](int x, int y) {
      SetPixel(scratch, 0, 0, Pixel(source, x, y));
      return Pixel(scratch, 0, 0);
    };
    const uint32_t untouched = Pixel(destination, 0, 0);
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x)
        EXPECT_EQ(Pixel(destination, x, y), x >= 5 && y >= 5 ? converted(x - 5, y - 5) : untouched) << x << "," << y;
  }
}

TEST(LImageRect, CopyClipsAtTheDestinationsFarEdges) {
  LImage source, destination;
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGRA32, 6, 6));
  ASSERT_TRUE(destination.Allocate(L_PIXEL_FORMAT_BGRA32, 4, 3));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) SetPixel(source, x, y, Colour(x, y));
  ASSERT_EQ(CopyImageRectNoCancel(source, destination, 2, 1, 1, 1, 5, 5), L_DONE);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(Pixel(destination, x, y), x >= 2 && y >= 1 ? Colour(x - 1, y) : 0u) << x << "," << y;
  // Nothing in common: done, nothing written.
  EXPECT_EQ(CopyImageRectNoCancel(source, destination, 4, 0, 0, 0, 6, 6), L_DONE);
  EXPECT_EQ(CopyImageRectNoCancel(source, destination, 0, 0, 6, 0, 3, 3), L_DONE);
  EXPECT_EQ(Pixel(destination, 0, 0), 0u);
}

TEST(LImageRect, CopyRefusesNonRgbImagesAndStopsWhenCancelled) {
  LNeverCancel never;
  LCancelNow cancelNow;
  LImage rgb, yuv, empty;
  ASSERT_TRUE(rgb.Allocate(L_PIXEL_FORMAT_BGRA32, 4, 4));
  ASSERT_TRUE(yuv.Allocate(L_PIXEL_FORMAT_I420, 4, 4));
  EXPECT_EQ(CopyImageRect(never, yuv, rgb, 0, 0, 0, 0, 4, 4), L_FAILED);
  EXPECT_EQ(CopyImageRect(never, rgb, yuv, 0, 0, 0, 0, 4, 4), L_FAILED);
  EXPECT_EQ(CopyImageRect(never, empty, rgb, 0, 0, 0, 0, 4, 4), L_FAILED);
  LImage other;
  ASSERT_TRUE(other.Allocate(L_PIXEL_FORMAT_BGRA32, 4, 4));
  SetPixel(rgb, 0, 0, 0xFF102030u);
  EXPECT_EQ(CopyImageRect(cancelNow, rgb, other, 0, 0, 0, 0, 4, 4), L_CANCELLED);
  EXPECT_EQ(Pixel(other, 0, 0), 0u);
}

TEST(LImageRect, BlendWeighsBySourceAlphaAndAddsAlphas) {
  struct Row {
    uint32_t source, destination, expected;
  } rows[] = {
      // B = (200 x 128) / 255, G = (100 x 128 + 50 x 127) / 255, R = 255 x 127 / 255; alpha capped
      {0x800064C8u, 0xC8FF3200u, 0xFF7F4B64u},
      {0x00FFFFFFu, 0x10203040u, 0x10203040u},  // transparent source: colours stay
      {0xFF010203u, 0x00FFFFFFu, 0xFF010203u},  // opaque source replaces
      {0x40000000u, 0x20FFFFFFu, 0x60BFBFBFu},  // 255 x 191 / 255
  };
  for (const Row& row : rows) {
    LImage source, destination;
    ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 2));
    ASSERT_TRUE(destination.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 2));
    SetPixel(source, 1, 1, row.source);
    SetPixel(destination, 1, 0, row.destination);
    SetPixel(destination, 0, 1, 0x11111111u);
    BlendImageRect(source, destination, 1, 0, 1, 1, 1, 1);
    EXPECT_EQ(Pixel(destination, 1, 0), row.expected) << std::hex << row.source << " over " << row.destination;
    EXPECT_EQ(Pixel(destination, 0, 1), 0x11111111u);  // outside the rectangle
  }
  // A source without alpha reads as opaque and replaces the colour.
  LImage bgr, bgra;
  ASSERT_TRUE(bgr.Allocate(L_PIXEL_FORMAT_BGR24, 1, 1));
  ASSERT_TRUE(bgra.Allocate(L_PIXEL_FORMAT_BGRA32, 1, 1));
  SetPixel(bgr, 0, 0, 0xFF405060u);
  SetPixel(bgra, 0, 0, 0x10FFFFFFu);
  BlendImageRect(bgr, bgra, 0, 0, 0, 0, 1, 1);
  EXPECT_EQ(Pixel(bgra, 0, 0), 0xFF405060u);
}

TEST(LImageRect, CompositeOverFollowsTheStraightAlphaRule) {
  struct Row {
    uint32_t source, destination, expected;
  } rows[] = {
      {0x00FFFFFFu, 0x80102030u, 0x80102030u},  // alpha 0 leaves the destination
      {0xFF123456u, 0x80102030u, 0xFF123456u},  // alpha 255 replaces it
      // L 128, M 127, N 200: O = 99 + 128; B = 100 x 255 / 227, G = (19 + 50) x 255 / 227, R = 99 x 255 / 227
      {0x800064C8u, 0xC8FF3200u, 0xE36F4D70u},
      {0x800064C8u, 0x00FF3200u, 0x800063C7u},  // transparent destination: the source, down a step by the divisions
  };
  for (const Row& row : rows) {
    LImage source, destination;
    ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 2));
    ASSERT_TRUE(destination.Allocate(L_PIXEL_FORMAT_BGRA32, 3, 3));
    SetPixel(source, 0, 0, row.source);
    SetPixel(source, 1, 1, 0xFF00FF00u);
    SetPixel(destination, 2, 1, row.destination);
    // (0, 0, 2, 2) placed at (2, 1): only the source's left column fits.
    CompositeImageOver(source, destination, 2, 1, 2, 2);
    EXPECT_EQ(Pixel(destination, 2, 1), row.expected) << std::hex << row.source << " over " << row.destination;
    EXPECT_EQ(Pixel(destination, 2, 2), 0u);
  }
}

}  // namespace
