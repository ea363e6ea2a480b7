#include "image/LLineStepScale.h"

#include "image/LImage.h"
#include "image/LPixelFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

const LLineStepTable& T = LineStepWeightTable;

TEST(LLineStepScaleTest, StepTableHoldsFloorOf255OverN) {
  const int expected[] = {0, 255, 127, 85, 63, 51, 42, 36, 31};
  for (int n = 0; n < 9; ++n) EXPECT_EQ(T[n], expected[n]) << n;
  EXPECT_EQ(T[128], 1);
  EXPECT_EQ(T[255], 1);
}

// A one-row image of the format whose pixels are the given bytes.
struct Image {
  Image(int format, int width, int height) { image.Allocate(format, width, height); }
  uint8_t* Row(int y) { return image.GetBits() + intptr_t(y) * image.stride0; }
  uint8_t* At(int x, int y) { return Row(y) + intptr_t(x) * GetPixelStep(image.format); }
  LImage image;
};

std::vector<uint8_t> ScaleOneByteRows(const std::vector<uint8_t>& source, int width) {
  // One byte a component: a BGR24 row whose three bytes are equal.
  Image in(L_PIXEL_FORMAT_BGR24, int(source.size()), 2), out(L_PIXEL_FORMAT_BGR24, width, 2);
  for (int y = 0; y < 2; ++y) {
    for (size_t x = 0; x < source.size(); ++x) memset(in.At(int(x), y), source[x], 3);
  }
  LineStepScale(in.image, out.image, T);
  std::vector<uint8_t> result;
  for (int x = 0; x < width; ++x) {
    EXPECT_EQ(out.At(x, 0)[0], out.At(x, 0)[2]) << "components of one pixel differ at " << x;
    result.push_back(out.At(x, 0)[0]);
  }
  return result;
}

TEST(LLineStepScaleTest, RowsFollowTheValueTable) {
  struct Case {
    const char* what;
    std::vector<uint8_t> source;
    int width;
    std::vector<uint8_t> expected;
  } cases[] = {
      {"pixel 1 blended by T[2], the tail copies the last pixel", {0, 255}, 5, {0, 126, 255, 255, 255}},
      {"the last pixel is written although the final decision is 0", {0, 255}, 3, {0, 255, 255}},
      {"equal widths copy", {3, 200, 7, 90}, 4, {3, 200, 7, 90}},
      {"four to two blends pixels 2 and 3 by T[2] toward pixel 3", {10, 20, 100, 200}, 2, {10, 149}},
  };
  for (const Case& c : cases) EXPECT_EQ(ScaleOneByteRows(c.source, c.width), c.expected) << c.what;
}

// A 2 x 2 image enlarged to 3 x 3: source rows and columns land on 0 and 1,
// the last row and column copy the last source ones.
TEST(LLineStepScaleTest, EveryPackedFormatScalesPixelExact) {
  struct Case {
    int format;
    std::vector<uint8_t> a, b, c, d;  // the four source pixels in their own bytes
  } cases[] = {
      {L_PIXEL_FORMAT_BGRA32, {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}},
      {L_PIXEL_FORMAT_RGBA32, {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}},
      {L_PIXEL_FORMAT_BGR24, {1, 2, 3}, {5, 6, 7}, {9, 10, 11}, {13, 14, 15}},
      {L_PIXEL_FORMAT_RGB24, {1, 2, 3}, {5, 6, 7}, {9, 10, 11}, {13, 14, 15}},
      {L_PIXEL_FORMAT_RGB565, {0x12, 0x34}, {0x56, 0x78}, {0x9A, 0xBC}, {0xDE, 0xF0}},
      {L_PIXEL_FORMAT_ARGB1555, {0x12, 0x34}, {0x56, 0x78}, {0x9A, 0xBC}, {0xDE, 0xF0}},
      {L_PIXEL_FORMAT_RGB555, {0x12, 0x84}, {0x56, 0xF8}, {0x9A, 0xBC}, {0xDE, 0xF0}},
  };
  for (const Case& c : cases) {
    const int n = GetPixelStep(c.format);
    Image in(c.format, 2, 2), out(c.format, 3, 3);
    memcpy(in.At(0, 0), c.a.data(), n), memcpy(in.At(1, 0), c.b.data(), n);
    memcpy(in.At(0, 1), c.c.data(), n), memcpy(in.At(1, 1), c.d.data(), n);
    LResult result = L_CANCELLED;
    SelectLineStepMember(c.format)(T, &result, out.image, in.image);
    EXPECT_EQ(result, L_DONE) << c.format;
    const std::vector<uint8_t>* expected[3][3] = {{&c.a, &c.b, &c.b}, {&c.c, &c.d, &c.d}, {&c.c, &c.d, &c.d}};
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 3; ++x) {
        std::vector<uint8_t> want = *expected[y][x];
        if (c.format == L_PIXEL_FORMAT_RGB555) want[1] |= 0x80;
        EXPECT_EQ(std::vector<uint8_t>(out.At(x, y), out.At(x, y) + n), want) << c.format << " at " << x << "," << y;
      }
    }
  }
}

// Black to white over five pixels in every format: the blended pixel is the
// blend of 0 and 255 by T[2] = 126, packed back by the format's rule.
TEST(LLineStepScaleTest, BlendedPixelsArePackedByTheFormatRule) {
  struct Case {
    int format;
    std::vector<uint8_t> black, white, blended;
  } cases[] = {
      {L_PIXEL_FORMAT_BGRA32, {0, 0, 0, 0}, {255, 255, 255, 255}, {126, 126, 126, 126}},
      {L_PIXEL_FORMAT_RGB24, {0, 0, 0}, {255, 255, 255}, {126, 126, 126}},
      // r 126 -> 15, g 126 -> 31, b 126 -> 15.
      {L_PIXEL_FORMAT_RGB565, {0, 0}, {0xFF, 0xFF}, {0xEF, 0x7B}},
      // 5 bits each 15; alpha 126 stays clear.
      {L_PIXEL_FORMAT_ARGB1555, {0, 0}, {0xFF, 0xFF}, {0xEF, 0x3D}},
      {L_PIXEL_FORMAT_RGB555, {0, 0}, {0xFF, 0x7F}, {0xEF, 0xBD}},
  };
  for (const Case& c : cases) {
    const int n = GetPixelStep(c.format);
    Image in(c.format, 2, 2), out(c.format, 5, 2);
    for (int y = 0; y < 2; ++y) memcpy(in.At(0, y), c.black.data(), n), memcpy(in.At(1, y), c.white.data(), n);
    LineStepScale(in.image, out.image, T);
    EXPECT_EQ(std::vector<uint8_t>(out.At(1, 1), out.At(1, 1) + n), c.blended) << c.format;
    std::vector<uint8_t> white = c.white;
    if (c.format == L_PIXEL_FORMAT_RGB555) white[1] |= 0x80;
    EXPECT_EQ(std::vector<uint8_t>(out.At(4, 1), out.At(4, 1) + n), white) << c.format;
  }
}

TEST(LLineStepScaleTest, Argb1555AlphaTurnsOpaqueFromWeight129) {
  const uint8_t transparent[2] = {0, 0}, opaque[2] = {0, 0x80};
  uint8_t out[2];
  LerpPixel(L_PIXEL_FORMAT_ARGB1555, out, opaque, transparent, 128);
  EXPECT_EQ(out[1] & 0x80, 0);
  LerpPixel(L_PIXEL_FORMAT_ARGB1555, out, opaque, transparent, 129);
  EXPECT_EQ(out[1] & 0x80, 0x80);
  LerpPixel(L_PIXEL_FORMAT_RGB555, out, transparent, transparent, 0);
  EXPECT_EQ(out[1] & 0x80, 0x80) << "RGB555 output always has bit 15";
}

TEST(LLineStepScaleTest, BlendRoundsTowardMinusInfinity) {
  const uint8_t prev[4] = {200, 0, 100, 255}, next[4] = {0, 200, 101, 0};
  uint8_t out[4];
  BlendRows(L_PIXEL_FORMAT_BGRA32, next, prev, out, 85, 1);
  // 200 - 200 x 85 / 256 = 133.59 -> 133; 200 x 85 / 256 = 66.4 -> 66;
  // 100 + 85 / 256 -> 100; 255 - 255 x 85 / 256 = 170.3 -> 170.
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{133, 66, 100, 170}));
}

TEST(LLineStepScaleTest, RefusesWhatItCannotScale) {
  Image a(L_PIXEL_FORMAT_BGRA32, 4, 4), b(L_PIXEL_FORMAT_BGR24, 4, 4);
  LResult result = L_DONE;
  SelectLineStepMember(L_PIXEL_FORMAT_BGRA32)(T, &result, b.image, a.image);
  EXPECT_EQ(result, L_FAILED) << "formats differ";
  LImage empty;
  SelectLineStepMember(L_PIXEL_FORMAT_BGRA32)(T, &result, a.image, empty);
  EXPECT_EQ(result, L_FAILED) << "source not valid";
  EXPECT_EQ(SelectLineStepMember(L_PIXEL_FORMAT_YUY2), nullptr);
  EXPECT_EQ(SelectLineStepMember(L_PIXEL_FORMAT_I420), nullptr);
}

// A 3:1 reduction gives each destination pixel a third of its kept pixel
// and two thirds of the one before it (T[3] = 85), the first one too.
TEST(LLineStepScaleTest, ThreeToOneShrinkBlendsEveryKeptPixelByAThird) {
  const std::vector<uint8_t> row = {0, 30, 60, 90, 120, 150, 180, 210, 240};
  // blend(120, 150, 85) = 129, blend(210, 240, 85) = 219.
  EXPECT_EQ(ScaleOneByteRows(row, 3), (std::vector<uint8_t>{0, 129, 219}));
  // Rows step the same way as columns.
  Image in(L_PIXEL_FORMAT_BGRA32, 2, 9), out(L_PIXEL_FORMAT_BGRA32, 2, 3);
  for (int y = 0; y < 9; ++y) memset(in.Row(y), row[y], 8);
  LineStepScale(in.image, out.image, T);
  EXPECT_EQ(out.At(1, 1)[0], 129);
  EXPECT_EQ(out.At(1, 2)[3], 219);
}

// Factors of 256 and more: the run of pixels between two source pixels is
// longer than an 8-bit count. Every pixel of it must still be written and
// ramp up evenly toward the next source pixel. The destination starts at
// 200 so that a pixel left out shows in the ramp.
std::vector<uint8_t> EnlargeOverStale(int width) {
  Image in(L_PIXEL_FORMAT_BGR24, 2, 2), out(L_PIXEL_FORMAT_BGR24, width, 2);
  for (int y = 0; y < 2; ++y) memset(in.At(1, y), 255, 3);
  for (int y = 0; y < 2; ++y) memset(out.Row(y), 200, size_t(width) * 3);
  LineStepScale(in.image, out.image, T);
  std::vector<uint8_t> result;
  for (int x = 0; x < width; ++x) result.push_back(out.At(x, 1)[1]);
  return result;
}

TEST(LLineStepScaleTest, EnlargingBy256AndMoreRampsEvenly) {
  for (int width : {520, 600, 2000}) {
    const std::vector<uint8_t> ramp = EnlargeOverStale(width);
    EXPECT_EQ(ramp.front(), 0) << width;
    EXPECT_EQ(ramp.back(), 255) << width;
    for (int x = 1; x < width; ++x) {
      ASSERT_LE(ramp[x - 1], ramp[x]) << "width " << width << " at " << x;
      ASSERT_LE(ramp[x] - ramp[x - 1], 2) << "width " << width << " at " << x;
    }
  }
  Image in(L_PIXEL_FORMAT_BGRA32, 2, 2), out(L_PIXEL_FORMAT_BGRA32, 2, 700);
  memset(in.Row(1), 255, 8);
  for (int y = 0; y < 700; ++y) memset(out.Row(y), 200, 8);
  LineStepScale(in.image, out.image, T);
  for (int y = 1; y < 700; ++y) {
    ASSERT_LE(out.At(0, y - 1)[0], out.At(0, y)[0]) << y;
    ASSERT_LE(out.At(0, y)[0] - out.At(0, y - 1)[0], 2) << y;
  }
  EXPECT_EQ(out.At(1, 699)[2], 255);
}

// Sides of exactly one pixel scale like any other: a one-pixel source
// fills the destination, a one-pixel destination takes the first pixel.
TEST(LLineStepScaleTest, SidesOfOnePixelScale) {
  struct Case {
    int sw, sh, dw, dh;
  } cases[] = {{1, 1, 3, 2}, {1, 4, 5, 4}, {4, 1, 4, 3}, {4, 4, 1, 4}, {4, 4, 4, 1}, {3, 3, 1, 1}, {1, 1, 1, 1}};
  for (const Case& c : cases) {
    for (int format : {L_PIXEL_FORMAT_BGRA32, L_PIXEL_FORMAT_BGR24, L_PIXEL_FORMAT_RGB565}) {
      const int n = GetPixelStep(format);
      Image in(format, c.sw, c.sh), out(format, c.dw, c.dh);
      for (int y = 0; y < c.sh; ++y) {
        for (int x = 0; x < c.sw; ++x) memset(in.At(x, y), 0x42, n);
      }
      LResult result = L_FAILED;
      SelectLineStepMember(format)(T, &result, out.image, in.image);
      EXPECT_EQ(result, L_DONE) << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh << " format " << format;
      for (int y = 0; y < c.dh; ++y) {
        for (int x = 0; x < c.dw; ++x) {
          EXPECT_EQ(out.At(x, y)[0], 0x42) << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh << " at " << x
                                           << "," << y << " format " << format;
        }
      }
    }
  }
  // A one-pixel-wide destination takes the first column.
  Image in(L_PIXEL_FORMAT_BGRA32, 3, 2), out(L_PIXEL_FORMAT_BGRA32, 1, 2);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) memset(in.At(x, y), 10 * (x + 1) + y, 4);
  }
  LineStepScale(in.image, out.image, T);
  EXPECT_EQ(out.At(0, 0)[0], 10);
  EXPECT_EQ(out.At(0, 1)[0], 11);
}

}  // namespace
