/*
 * Checks the conversion of RGB images to BGR24, with transparency resolved against a background
 * colour. FlattenChannel is tested on single bytes, and its rounding explains the blended pixels
 * expected from FlattenToBgr24. That function is run on one source image reallocated in format
 * after format, and must refuse empty and planar YUV sources.
 */
#include "image/LImageFlatten.h"

#include "image/LImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(LImageFlatten, ChannelRoundsTheWeightedDifferenceDown) {
  struct Row {
    uint8_t background, value, alpha, expected;
  } rows[] = {
      {10, 20, 128, 15},    // 329215 / 65536 = 5.02
      {0, 255, 255, 255},   // opaque: the value
      {200, 100, 0, 200},   // transparent: the background (255 / 65536 rounds to 0)
      // Negative differences round toward minus infinity, not toward zero:
      {255, 0, 255, 0},     // -16711170 / 65536 = -254.999 -> -255
      {255, 0, 128, 127},   // -127.99 -> -128
      {100, 0, 1, 99},      // -25445 / 65536 = -0.39 -> -1
      {100, 99, 255, 99},   // -65280 / 65536 -> -1
  };
  // The numerators above are (value - background) * alpha * 257 + 255, divided by 65536 and added
  // to the background. The extra 255 lets an opaque pixel reach its value: 255 * 255 * 257 + 255
  // is exactly 255 * 65536, where without it the floor would give 254.
  for (const Row& row : rows)
    EXPECT_EQ(FlattenChannel(row.background, row.value, row.alpha), row.expected)
        << int(row.background) << " " << int(row.value) << " " << int(row.alpha);
}

// Suits one-row images: the bytes are read in one run from the start, with no step over row
// padding.
std::vector<uint8_t> Pixels(LImage& image, int count) {
  return std::vector<uint8_t>(image.GetBits(), image.GetBits() + 3 * count);
}

TEST(LImageFlatten, EachSourceFormatBecomesBgr24) {
  LImage source, flat;
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 1));
  // Resolution and aspect must survive the conversion.
  source.resolutionX = 3780;
  source.resolutionY = 2835;
  source.SetPixelAspect(4, 3);
  const uint8_t bgra[8] = {0, 255, 20, 128, 9, 8, 7, 0};
  memcpy(source.GetBits(), bgra, 8);
  ASSERT_EQ(FlattenToBgr24(flat, source, 0x00FF640A), L_DONE);  // blue 10, green 100, red 255
  EXPECT_EQ(flat.format, L_PIXEL_FORMAT_BGR24);
  EXPECT_EQ(flat.width, 2);
  EXPECT_EQ(flat.resolutionX, 3780);
  EXPECT_EQ(flat.resolutionY, 2835);
  EXPECT_EQ(flat.aspectNumerator, 4);
  EXPECT_EQ(flat.aspectDenominator, 3);
  // Blue: 10 + floor(-328705 / 65536) = 4; transparent pixel: the background.
  EXPECT_EQ(Pixels(flat, 2), std::vector<uint8_t>({4, 177, 137, 10, 100, 255}));
  // Without a background the alpha is ignored, so even the fully transparent pixel yields its
  // stored 9, 8, 7.
  ASSERT_EQ(FlattenToBgr24(flat, source, L_FLATTEN_NO_BACKGROUND), L_DONE);
  EXPECT_EQ(Pixels(flat, 2), std::vector<uint8_t>({0, 255, 20, 9, 8, 7}));

  // 5-6-5 fields widen by replication: red 3 -> 24, green 2 -> 8, blue 31 -> 255.
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_RGB565, 1, 1));
  const uint16_t word565 = (3 << 11) | (2 << 5) | 31;
  memcpy(source.GetBits(), &word565, 2);
  ASSERT_EQ(FlattenToBgr24(flat, source, 0), L_DONE);
  EXPECT_EQ(Pixels(flat, 1), std::vector<uint8_t>({255, 8, 24}));

  // ARGB1555: a clear alpha bit shows the background, unless there is none.
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_ARGB1555, 2, 1));
  // The words differ in the top bit alone. Red 3, green 1 and blue 2 widen to 24, 8 and 16, stored
  // blue first.
  const uint16_t words1555[2] = {(3 << 10) | (1 << 5) | 2, 0x8000 | (3 << 10) | (1 << 5) | 2};
  memcpy(source.GetBits(), words1555, 4);
  ASSERT_EQ(FlattenToBgr24(flat, source, 0x00010203), L_DONE);
  EXPECT_EQ(Pixels(flat, 2), std::vector<uint8_t>({3, 2, 1, 16, 8, 24}));
  ASSERT_EQ(FlattenToBgr24(flat, source, L_FLATTEN_NO_BACKGROUND), L_DONE);
  EXPECT_EQ(Pixels(flat, 2), std::vector<uint8_t>({16, 8, 24, 16, 8, 24}));

  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_RGB24, 1, 1));
  const uint8_t rgb[3] = {1, 2, 3};
  memcpy(source.GetBits(), rgb, 3);
  ASSERT_EQ(FlattenToBgr24(flat, source, 0), L_DONE);
  EXPECT_EQ(Pixels(flat, 1), std::vector<uint8_t>({3, 2, 1}));
}

TEST(LImageFlatten, NonRgbAndEmptySourcesFail) {
  LImage flat, empty, yuv;
  EXPECT_EQ(FlattenToBgr24(flat, empty, 0), L_FAILED);
  ASSERT_TRUE(yuv.Allocate(L_PIXEL_FORMAT_I420, 2, 2));
  EXPECT_EQ(FlattenToBgr24(flat, yuv, 0), L_FAILED);
  EXPECT_EQ(FlattenToBgr24(yuv, yuv, 0), L_FAILED);
}

}  // namespace
