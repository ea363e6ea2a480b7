/*
 * Checks that filling an image writes the right bytes for its pixel format. The tests fill or
 * erase an image, read raw bytes back through the plane pointers and strides, and compare them
 * with values worked out by hand. Packed RGB, planar YUV and YUY2 layouts are covered, as are an
 * unallocated image and a fill stopped by a cancel check.
 */
#include "image/LImage.h"

#include "gen/LCancelCheck.h"

#include <gtest/gtest.h>

#include "LImageTestSupport.h"

#include <cstring>
#include <vector>

namespace {

using image_test::LCancelNow;

// Copies the first bytes of one row. Stepping by stride0 and not by width matters because rows can
// carry padding.
std::vector<uint8_t> Row(LImage& image, int row, int bytes) {
  const uint8_t* p = image.GetBits() + row * image.stride0;
  return std::vector<uint8_t>(p, p + bytes);
}

TEST(LImageFillColour, EveryRgbFormatGetsTheColourInItsOwnBytes) {
  // The colour is 0xAARRGGBB and pixel lists the bytes in memory order. 16-bit words are stored
  // low byte first: RGB565 red is 31 << 11 = 0xF800, stored 00 F8, and ARGB1555 blue with its
  // alpha bit is 0x801F, stored 1F 80.
  struct Case {
    int format;
    uint32_t colour;
    std::vector<uint8_t> pixel;
  } cases[] = {
      {L_PIXEL_FORMAT_BGRA32, 0x80112233u, {0x33, 0x22, 0x11, 0x80}},
      {L_PIXEL_FORMAT_BGRA32, 0x80000000u, {0, 0, 0, 0x80}},  // black keeps its alpha
      {L_PIXEL_FORMAT_BGR24, 0x80112233u, {0x33, 0x22, 0x11}},
      {L_PIXEL_FORMAT_RGBA32, 0x80112233u, {0x11, 0x22, 0x33, 0x80}},
      {L_PIXEL_FORMAT_RGB24, 0x00112233u, {0x11, 0x22, 0x33}},
      {L_PIXEL_FORMAT_RGB565, 0xFFFF0000u, {0x00, 0xF8}},
      {L_PIXEL_FORMAT_ARGB1555, 0xFF0000FFu, {0x1F, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " colour " << std::hex << c.colour);
    LImage image;
    ASSERT_TRUE(image.Allocate(c.format, 3, 4));
    ASSERT_EQ(image.Fill(c.colour), L_DONE);
    std::vector<uint8_t> expected;
    for (int x = 0; x < 3; ++x) expected.insert(expected.end(), c.pixel.begin(), c.pixel.end());
    for (int row = 0; row < 4; ++row) EXPECT_EQ(Row(image, row, int(expected.size())), expected) << row;
  }
}

TEST(LImageFillColour, BlackWithoutAlphaClearsTheWholeBlock) {
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGR24, 3, 2));  // 9 bytes of 12 a row: padding too
  // Dirty bytes first, so that padding the fill skipped would show as 0xAA.
  memset(image.GetBits(), 0xAA, image.GetDataSize32());
  ASSERT_EQ(image.Fill(0x80000000u), L_DONE);
  const std::vector<uint8_t> zero(image.GetDataSize32(), 0);
  EXPECT_EQ(std::vector<uint8_t>(image.GetBits(), image.GetBits() + image.GetDataSize32()), zero);
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 2));
  // FillBlack gives opaque black, alpha 255, while Erase below leaves BGRA32 with zero in all four
  // bytes.
  ASSERT_EQ(image.FillBlack(), L_DONE);
  EXPECT_EQ(Row(image, 1, 8), std::vector<uint8_t>({0, 0, 0, 255, 0, 0, 0, 255}));
  image.Erase();
  EXPECT_EQ(Row(image, 1, 8), std::vector<uint8_t>(8, 0));
}

TEST(LImageFillColour, YuvFormatsGetTheColoursLumaAndChroma) {
  LImage studio, full;
  ASSERT_TRUE(studio.Allocate(L_PIXEL_FORMAT_I420, 4, 4));
  ASSERT_TRUE(full.Allocate(L_PIXEL_FORMAT_I420_FULL, 4, 4));
  ASSERT_EQ(studio.Fill(0xFFFFFFFFu), L_DONE);
  ASSERT_EQ(full.Fill(0xFFFFFFFFu), L_DONE);
  EXPECT_EQ(studio.GetBits()[3 * studio.stride0 + 3], 235);  // studio white
  EXPECT_EQ(full.GetBits()[3 * full.stride0 + 3], 255);
  // A 4x4 I420 image has 2x2 chroma planes, so stride + 1 is the last sample of each; 128 is
  // neutral chroma.
  EXPECT_EQ(studio.GetPlane1()[studio.stride1 + 1], 128);
  EXPECT_EQ(studio.GetPlane2()[studio.stride2 + 1], 128);
  studio.Erase();  // black, not zero bytes
  EXPECT_EQ(studio.GetBits()[0], 16);
  EXPECT_EQ(studio.GetPlane2()[0], 128);

  // YUY2 of odd width: the last pixel's pair is written whole.
  LImage packed;
  ASSERT_TRUE(packed.Allocate(L_PIXEL_FORMAT_YUY2, 3, 1));
  memset(packed.GetBits(), 0x55, packed.stride0);
  ASSERT_EQ(packed.Fill(0xFF000000u), L_DONE);
  EXPECT_EQ(Row(packed, 0, 8), std::vector<uint8_t>({16, 128, 16, 128, 16, 128, 16, 128}));
}

TEST(LImageFillColour, InvalidImagesFailAndCancelStopsOnACheckedRow) {
  LImage empty;
  EXPECT_EQ(empty.Fill(0xFF000000u), L_FAILED);
  LCancelNow cancelNow;
  LImage tall;
  ASSERT_TRUE(tall.Allocate(L_PIXEL_FORMAT_BGRA32, 1, 1200));
  EXPECT_EQ(tall.FillWithProgress(0xFF010203u, cancelNow), L_CANCELLED);
  // Rows are checked every 500: the first 500 are filled, the rest not.
  EXPECT_EQ(Row(tall, 499, 4), std::vector<uint8_t>({3, 2, 1, 255}));
  EXPECT_EQ(Row(tall, 500, 4), std::vector<uint8_t>(4, 0));
  LImage small;
  ASSERT_TRUE(small.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 2));
  EXPECT_EQ(small.FillWithProgress(0xFF010203u, cancelNow), L_DONE);  // no check is reached
}

}  // namespace
