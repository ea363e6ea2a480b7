/*
 * Checks FisheyeWarp on small generated pictures. MakePattern fills a BGRA32 source, the warp runs
 * with a strength, a zoom and a zoom flag, and Bytes or PixelAt read the result back for exact
 * comparison. An empty destination image is allocated by the warp, while one already allocated is
 * drawn into and must fit the source.
 */
#include "image/LFisheyeWarp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/LImage.h"
#include "image/LImageConvert.h"
#include "image/LPixelFormat.h"

namespace {

// At the sizes used here x * 9 and y * 13 stay below 256 (20 * 9 = 180, 14 * 13 = 182), so no two
// pixels are alike and a moved one shows. Alpha is 255 throughout, which tells a source pixel from
// an erased 0.
bool MakePattern(LImage& image, int w, int h) {
  if (!image.Allocate(L_PIXEL_FORMAT_BGRA32, w, h) || !image.GetBits()) return false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = image.GetBits() + size_t(y) * image.stride0 + size_t(x) * 4;
      p[0] = uint8_t(x * 9), p[1] = uint8_t(y * 13), p[2] = uint8_t((x * y) & 255), p[3] = 255;
    }
  return true;
}

// Takes whole strides, so padding at the row ends is compared too. The stride must not be
// negative.
std::vector<uint8_t> Bytes(LImage& image) {
  std::vector<uint8_t> out;
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* row = image.GetBits() + size_t(y) * image.stride0;
    out.insert(out.end(), row, row + size_t(image.stride0));
  }
  return out;
}

// Reads four bytes, so it suits 32-bit formats only, with x and y inside the image.
uint32_t PixelAt(LImage& image, int x, int y) {
  uint32_t v;
  std::memcpy(&v, image.GetBits() + size_t(y) * image.stride0 + size_t(x) * 4, 4);
  return v;
}

TEST(LFisheyeWarp, StrengthZeroCopiesAndTheCentreStays) {
  LImage source;
  ASSERT_TRUE(MakePattern(source, 21, 15));
  LImage copy;
  // Strength 0 gives a plain copy even though zoom 3 is switched on.
  ASSERT_EQ(FisheyeWarp(source, LFisheyeParams{0, 3, true}, copy), L_DONE);
  EXPECT_EQ(Bytes(copy), Bytes(source));
  for (float strength : {-8.0f, -1.0f, 2.0f, 9.0f}) {
    LImage warped;
    ASSERT_EQ(FisheyeWarp(source, LFisheyeParams{strength, 1.25f, true}, warped), L_DONE) << strength;
    // Odd sides give 21 x 15 a true middle pixel, (20 / 2, 14 / 2) = (10, 7), which no strength
    // may move.
    EXPECT_EQ(PixelAt(warped, 10, 7), PixelAt(source, 10, 7)) << strength;
    EXPECT_NE(Bytes(warped), Bytes(source)) << strength;
  }
}

// A made destination starts erased, and points that fall outside the
// source leave it so: zooming far out shows transparent corners.
TEST(LFisheyeWarp, PointsOutsideLeaveTheDestination) {
  LImage source;
  ASSERT_TRUE(MakePattern(source, 20, 12));
  LImage made;
  ASSERT_EQ(FisheyeWarp(source, LFisheyeParams{1, 4, true}, made), L_DONE);
  EXPECT_EQ(PixelAt(made, 0, 0), 0u);
  EXPECT_EQ(PixelAt(made, 19, 11), 0u);
  LImage kept;
  ASSERT_TRUE(kept.Allocate(L_PIXEL_FORMAT_BGRA32, 20, 12));
  kept.Fill(0xFF112233u);
  ASSERT_EQ(FisheyeWarp(source, LFisheyeParams{1, 4, true}, kept), L_DONE);
  EXPECT_EQ(PixelAt(kept, 0, 0), 0xFF112233u);
  // Without the zoom flag the zoom is not applied.
  LImage unzoomed, one;
  ASSERT_EQ(FisheyeWarp(source, LFisheyeParams{1, 4, false}, unzoomed), L_DONE);
  ASSERT_EQ(FisheyeWarp(source, LFisheyeParams{1, 1, true}, one), L_DONE);
  EXPECT_EQ(Bytes(unzoomed), Bytes(one));
}

TEST(LFisheyeWarp, FormatsAndSizes) {
  LImage source;
  ASSERT_TRUE(MakePattern(source, 16, 10));
  LImage wideResult;
  ASSERT_EQ(FisheyeWarp(source, LFisheyeParams{3, 1, true}, wideResult), L_DONE);
  // The 24-bit formats warp byte by byte like BGRA32; the 16-bit ones through
  // a BGRA32 copy, so converting either way round gives the same picture.
  for (int format : {L_PIXEL_FORMAT_BGR24, L_PIXEL_FORMAT_RGB24, L_PIXEL_FORMAT_RGB565, L_PIXEL_FORMAT_RGBA32}) {
    LImage narrow, warped, expected;
    LImageInfo header = source.Info();
    // The copied header still holds the BGRA32 stride, 4 bytes a pixel, so it is cleared before
    // the new format is set.
    header.stride0 = 0;
    header.SetFormat(format, 16, 10);
    narrow.SetInfo(header);
    expected.SetInfo(header);
    ASSERT_TRUE(ConvertImage(source, narrow)) << format;
    ASSERT_TRUE(ConvertImage(wideResult, expected)) << format;
    ASSERT_EQ(FisheyeWarp(narrow, LFisheyeParams{3, 1, true}, warped), L_DONE) << format;
    EXPECT_EQ(warped.format, format);
    // RGB565 loses low bits before the warp in one picture and after it in the other, so the bytes
    // need not agree.
    if (format != L_PIXEL_FORMAT_RGB565) {
      EXPECT_EQ(Bytes(warped), Bytes(expected)) << format;
    }
  }
  LImage yuv, out;
  ASSERT_TRUE(yuv.Allocate(L_PIXEL_FORMAT_YUY2, 16, 10));
  EXPECT_EQ(FisheyeWarp(yuv, LFisheyeParams{3, 1, true}, out), L_FAILED);
  LImage smaller;
  ASSERT_TRUE(smaller.Allocate(L_PIXEL_FORMAT_BGRA32, 8, 10));
  // A destination of another size is refused, not reallocated.
  EXPECT_EQ(FisheyeWarp(source, LFisheyeParams{3, 1, true}, smaller), L_FAILED);
  LImage none;
  EXPECT_EQ(FisheyeWarp(none, LFisheyeParams{3, 1, true}, out), L_FAILED);
}

}  // namespace
