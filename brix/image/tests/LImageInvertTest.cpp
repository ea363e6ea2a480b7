/*
 * Runs colour inversion over small images and compares the result byte by byte. The first test
 * goes through the packed RGB layouts with rows wider than their pixels; the second covers a
 * target that has only a header, then the combinations that must be refused. Source and target
 * have to agree in size and format, and a refused call must leave the target's pixels as they
 * were.
 */
#include "image/LImageInvert.h"

#include "image/LImage.h"
#include "image/LPixelFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Each format's first pixel bytes in and out; the row is three such pixels
// and the rows are 4 bytes wider than the pixels, so a routine that walked
// 4 bytes per pixel for every format would reach into the padding.
TEST(InvertImageColours, InvertsEachFormatInItsOwnLayoutAndKeepsAlpha) {
  // Bytes are in memory order, so 16-bit pixels read low byte first: RGB565 0x1234 becomes 0xEDCB.
  // ARGB1555 flips only the low 15 bits, 0x9234 ^ 0x7FFF = 0xEDCB, and RGB555 leaves its spare top
  // bit at 0, giving 0x7FFF.
  struct Case {
    int format;
    std::vector<uint8_t> in, out;
  } cases[] = {
      {L_PIXEL_FORMAT_BGRA32, {10, 20, 30, 40}, {245, 235, 225, 40}},
      {L_PIXEL_FORMAT_RGBA32, {0, 255, 128, 0}, {255, 0, 127, 0}},
      {L_PIXEL_FORMAT_BGR24, {10, 20, 30}, {245, 235, 225}},
      {L_PIXEL_FORMAT_RGB24, {0, 1, 255}, {255, 254, 0}},
      {L_PIXEL_FORMAT_RGB565, {0x34, 0x12}, {0xcb, 0xed}},
      {L_PIXEL_FORMAT_ARGB1555, {0x34, 0x92}, {0xcb, 0xed}},  // alpha bit 15 kept
      {L_PIXEL_FORMAT_RGB555, {0x00, 0x00}, {0xff, 0x7f}},
  };
  const int width = 3, height = 2;
  for (const Case& c : cases) {
    const int bytes = int(c.in.size());
    // BGR24 gives 3 x 3 + 4 = 13, which is no multiple of 4, so rows must be stepped by the stride
    // given and not by a computed one.
    const int stride = width * bytes + 4;
    LImageInfo header;
    header.Init(c.format, width, height);
    LImage source, destination;
    ASSERT_TRUE(source.CreateWithStrides(header, stride, 0, 0)) << c.format;
    ASSERT_TRUE(destination.CreateWithStrides(header, stride, 0, 0)) << c.format;
    std::memset(source.GetBits(), 0x5a, size_t(stride) * height);
    std::memset(destination.GetBits(), 0xa5, size_t(stride) * height);
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++) std::memcpy(source.GetBits() + y * stride + x * bytes, c.in.data(), bytes);
    ASSERT_EQ(InvertImageColours(destination, source), L_DONE) << c.format;
    for (int y = 0; y < height; y++) {
      const uint8_t* row = destination.GetBits() + y * stride;
      for (int x = 0; x < width; x++)
        EXPECT_EQ(std::vector<uint8_t>(row + x * bytes, row + (x + 1) * bytes), c.out) << c.format << " " << x;
      for (int i = width * bytes; i < stride; i++) EXPECT_EQ(row[i], 0xa5) << c.format << " padding " << i;
    }
  }
}

TEST(InvertImageColours, RefusesWhatItCannotInvertAndGivesPixelsToAnEmptyTarget) {
  LImage source;
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 2));
  std::memset(source.GetBits(), 0x10, 16);

  LImageInfo header;
  header.Init(L_PIXEL_FORMAT_BGRA32, 2, 2);
  LImage target;
  target.SetInfo(header);  // a header, no pixels yet
  ASSERT_EQ(InvertImageColours(target, source), L_DONE);
  // 255 - 0x10 = 0xef for a colour byte, while byte 3, the alpha, comes through unchanged.
  EXPECT_EQ(target.GetBits()[0], 0xef);
  EXPECT_EQ(target.GetBits()[3], 0x10);

  struct Refusal {
    int sourceFormat, targetFormat, targetWidth;
  } refusals[] = {
      {L_PIXEL_FORMAT_BGRA32, L_PIXEL_FORMAT_BGRA32, 3},  // other size
      {L_PIXEL_FORMAT_BGRA32, L_PIXEL_FORMAT_BGR24, 2},   // other format
      {L_PIXEL_FORMAT_INDEX8, L_PIXEL_FORMAT_INDEX8, 2},  // palette indexes
      {L_PIXEL_FORMAT_YUY2, L_PIXEL_FORMAT_YUY2, 2},
  };
  // The source is 2 x 2 in each round, so a refusal comes from the target's width, from differing
  // formats or from a format that holds no direct RGB values.
  for (const Refusal& r : refusals) {
    LImage from, to;
    ASSERT_TRUE(from.Allocate(r.sourceFormat, 2, 2));
    ASSERT_TRUE(to.Allocate(r.targetFormat, r.targetWidth, 2));
    std::memset(to.GetBits(), 0x77, 4);
    EXPECT_EQ(InvertImageColours(to, from), L_FAILED) << r.sourceFormat << "/" << r.targetFormat;
    EXPECT_EQ(to.GetBits()[0], 0x77);
  }
  // A source without pixels is an error, unlike the target above, which is given its pixels by the
  // call.
  LImage invalid, to;
  ASSERT_TRUE(to.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 2));
  EXPECT_EQ(InvertImageColours(to, invalid), L_FAILED);
}

}  // namespace
