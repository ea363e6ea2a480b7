/*
 * Checks CrossFadeImages, which mixes two images of one size by a weight x, where 0 gives the
 * first image and 1 the second. The tests fill two images, mix them into a third and compare bytes
 * worked out by hand. They cover packed and planar formats, fractions that are cut off, the switch
 * of the output to BGRA32 and the inputs that are refused.
 */
#include "image/LImageCrossFade.h"

#include "image/LImage.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Two inputs and an output of one format and size. Make stops at the first allocation that fails,
// so a test asserts its result before touching pixels.
struct LTrio {
  LImage first, second, out;
  bool Make(int format, int width, int height) {
    return first.Allocate(format, width, height) && second.Allocate(format, width, height) &&
           out.Allocate(format, width, height);
  }
};

TEST(LImageCrossFade, ChannelsMixAndTruncate) {
  struct Row {
    int format;
    float x;
    uint8_t first[4], second[4], expected[4];
  } rows[] = {
      {L_PIXEL_FORMAT_BGRA32, 0.0f, {10, 20, 30, 40}, {200, 0, 255, 255}, {10, 20, 30, 40}},
      {L_PIXEL_FORMAT_BGRA32, 1.0f, {10, 20, 30, 40}, {200, 0, 255, 255}, {200, 0, 255, 255}},
      // 10 x 0.75 + 200 x 0.25 = 57.5, 20 x 0.75 = 15, 30 x 0.75 + 255 x 0.25 = 86.25, 40 x 0.75 + 63.75 = 93.75
      {L_PIXEL_FORMAT_BGRA32, 0.25f, {10, 20, 30, 40}, {200, 0, 255, 255}, {57, 15, 86, 93}},
      {L_PIXEL_FORMAT_BGR24, 0.5f, {1, 2, 3, 0}, {4, 4, 4, 0}, {2, 3, 3, 0}},
      // RGB565 fields one by one: red 31/0 -> 15, green 0/63 -> 31, blue 1/2 -> 1
      {L_PIXEL_FORMAT_RGB565, 0.5f, {0x01, 0xF8, 0, 0}, {0xE2, 0x07, 0, 0}, {0xE1, 0x7B, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "format " << row.format << " x " << row.x);
    LTrio t;
    ASSERT_TRUE(t.Make(row.format, 1, 1));
    // Formats with two or three bytes per pixel leave the tail of the four-byte rows unused, so
    // only this many bytes are copied and compared.
    const int bytes = GetPixelStep(row.format);
    memcpy(t.first.GetBits(), row.first, bytes);
    memcpy(t.second.GetBits(), row.second, bytes);
    ASSERT_EQ(CrossFadeImages(t.first, t.second, t.out, row.x), L_DONE);
    EXPECT_EQ(memcmp(t.out.GetBits(), row.expected, bytes), 0);
  }
}

TEST(LImageCrossFade, PlanarImagesMixEverySampleAndOthersMixInBgra32) {
  LTrio planar;
  ASSERT_TRUE(planar.Make(L_PIXEL_FORMAT_I420, 4, 2));
  planar.first.Fill(0xFF000000u);   // Y 16, U V 128
  planar.second.Fill(0xFFFFFFFFu);  // Y 235
  ASSERT_EQ(CrossFadeImages(planar.first, planar.second, planar.out, 0.5f), L_DONE);
  // Taken from the second row at the last column, so a mix that stops early or ignores the stride
  // shows.
  EXPECT_EQ(planar.out.GetBits()[planar.out.stride0 + 3], 125);  // 8 + 117.5
  EXPECT_EQ(planar.out.GetPlane2()[1], 128);

  LTrio packed;
  ASSERT_TRUE(packed.Make(L_PIXEL_FORMAT_RGBA32, 2, 1));
  // Red comes first here: red 100, green 50 and blue 200 halve to 50, 25 and 100.
  const uint8_t a[8] = {0, 0, 0, 255, 0, 0, 0, 255}, b[8] = {100, 50, 200, 255, 100, 50, 200, 255};
  memcpy(packed.first.GetBits(), a, 8);
  memcpy(packed.second.GetBits(), b, 8);
  ASSERT_EQ(CrossFadeImages(packed.first, packed.second, packed.out, 0.5f), L_DONE);
  ASSERT_EQ(packed.out.format, L_PIXEL_FORMAT_BGRA32);
  const uint8_t mixed[4] = {100, 25, 50, 255};  // blue first now
  EXPECT_EQ(memcmp(packed.out.GetBits() + 4, mixed, 4), 0);
}

TEST(LImageCrossFade, MismatchesAndOutOfRangeMixesFail) {
  LTrio t;
  ASSERT_TRUE(t.Make(L_PIXEL_FORMAT_BGRA32, 2, 2));
  EXPECT_EQ(CrossFadeImages(t.first, t.second, t.out, 1.5f), L_FAILED);
  EXPECT_EQ(CrossFadeImages(t.first, t.second, t.out, -0.1f), L_FAILED);
  LImage other;
  ASSERT_TRUE(other.Allocate(L_PIXEL_FORMAT_BGRA32, 3, 2));
  EXPECT_EQ(CrossFadeImages(t.first, other, t.out, 0.5f), L_FAILED);
  // The size fits again, so only the output's format is now at odds with the inputs.
  ASSERT_TRUE(other.Allocate(L_PIXEL_FORMAT_BGR24, 2, 2));
  EXPECT_EQ(CrossFadeImages(t.first, t.second, other, 0.5f), L_FAILED);
  LImage empty;
  EXPECT_EQ(CrossFadeImages(t.first, empty, t.out, 0.5f), L_FAILED);
}

}  // namespace
