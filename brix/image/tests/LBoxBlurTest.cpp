/*
 * Tests a Gaussian blur built from three box blurs at both ends: the widths picked for a sigma,
 * and the pixels produced for given widths. The pixels are checked against a slow model: FillNoise
 * makes a repeatable picture, PixelsOf reads it without row padding, and ReferenceBlur sums each
 * window in full. The comparison is exact, so the model fixes the rounding and the order of passes
 * as well as the sums. Format conversion, cancelling and refused images come last.
 */
#include "image/LBoxBlur.h"

#include <gtest/gtest.h>

#include "KCancelAfter.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "gen/LCancelCheck.h"
#include "image/LImage.h"

namespace {

// For sigma 2 the ideal common width is sqrt(12 * 4 / 3 + 1) = 4.1, between the odd widths 3 and
// 5. Boxes 3, 3, 5 have variance 3.33 and 3, 5, 5 have 4.67, equally far from 4; the tie goes to
// two narrow boxes. Zero, negative and NaN sigmas give widths of 1, and 1e300, whose square
// overflows a double, gives the widths of 1e6.
TEST(GaussianBoxSizes, WidthsFollowTheSigma) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double sigma;
    int a, b, c;
  } cases[] = {
      {0, 1, 1, 1},          {-3, 1, 1, 1},         {nan, 1, 1, 1},
      {0.5, 1, 1, 1},        {1.536, 3, 3, 3},      {2, 3, 3, 5},  // m = 1.5 rounds up
      {3.3, 5, 7, 7},        {10, 19, 19, 21},      {25, 49, 49, 51},
      {1e6, 1999999, 1999999, 2000001},             {1e300, 1999999, 1999999, 2000001},
  };
  for (const Case& c : cases) {
    // -7 is no possible width, so an entry left unwritten fails the comparison.
    int sizes[3] = {-7, -7, -7};
    GaussianBoxSizes(c.sigma, sizes);
    EXPECT_EQ(sizes[0], c.a) << c.sigma;
    EXPECT_EQ(sizes[1], c.b) << c.sigma;
    EXPECT_EQ(sizes[2], c.c) << c.sigma;
  }
}

TEST(GaussianBoxSizes, VarianceOfTheBoxesApproachesSigmaSquared) {
  // A box of width w has variance (w^2 - 1) / 12; choosing m rounds the sum
  // to within half of one step from w to w + 2.
  for (double sigma = 0.75; sigma < 400; sigma *= 1.37) {
    int sizes[3];
    GaussianBoxSizes(sigma, sizes);
    double variance = 0;
    for (int s : sizes) {
      EXPECT_EQ(s % 2, 1) << sigma;
      variance += (double(s) * s - 1) / 12;
    }
    // One step adds ((w + 2)^2 - w^2) / 12 = (w + 1) / 3, so half of it is (w + 1) / 6; the 1e-9
    // absorbs floating-point error.
    EXPECT_LE(std::fabs(variance - sigma * sigma), (sizes[0] + 1) / 6.0 + 1e-9) << sigma;
  }
}

// The blur computed the plain way: every output pixel sums its whole window,
// edge pixels repeated.
std::vector<int> ReferenceBlur(std::vector<int> px, int w, int h, int c, const int sizes[3]) {
  std::vector<int> tmp(px.size());
  const auto at = [&](const std::vector<int>& v, int x, int y, int k) {
    x = x < 0 ? 0 : x >= w ? w - 1 : x;
    y = y < 0 ? 0 : y >= h ? h - 1 : y;
    return v[(y * w + x) * c + k];
  };
  for (int i = 0; i < 3; ++i) {
    const int r = (sizes[i] - 1) / 2, d = 2 * r + 1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < c; ++k) {
          long sum = 0;
          for (int j = -r; j <= r; ++j) sum += at(px, x + j, y, k);
          // d is odd, so adding d / 2 rounds to the nearest value without ties: for d = 3 a sum of
          // 5 gives 2 and a sum of 4 gives 1. The fraction is lost after each direction, so
          // swapping rows and columns could change the result.
          tmp[(y * w + x) * c + k] = int((sum + d / 2) / d);
        }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < c; ++k) {
          long sum = 0;
          for (int j = -r; j <= r; ++j) sum += at(tmp, x, y + j, k);
          px[(y * w + x) * c + k] = int((sum + d / 2) / d);
        }
  }
  return px;
}

void FillNoise(LImage& image, uint32_t seed) {
  const int c = image.format == L_PIXEL_FORMAT_BGRA32 ? 4 : 3;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width * c; ++x) {
      // The top byte is used because the low bits of such a generator repeat after short periods.
      seed = seed * 1664525u + 1013904223u;
      image.GetBits()[y * image.stride0 + x] = uint8_t(seed >> 24);
    }
}

std::vector<int> PixelsOf(LImage& image, int c) {
  std::vector<int> px;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width * c; ++x) px.push_back(image.GetBits()[y * image.stride0 + x]);
  return px;
}

TEST(BlurByThreeBoxes, MatchesTheWindowSumsInBothFormats) {
  struct Case {
    int format, w, h;
    int sizes[3];
  } cases[] = {
      {L_PIXEL_FORMAT_BGRA32, 13, 9, {3, 3, 5}},
      {L_PIXEL_FORMAT_BGR24, 11, 7, {3, 3, 3}},  // rows padded to 4 bytes
      {L_PIXEL_FORMAT_BGRA32, 6, 17, {1, 5, 1}},
      {L_PIXEL_FORMAT_BGR24, 7, 5, {41, 41, 43}},  // boxes wider than the image
      {L_PIXEL_FORMAT_BGRA32, 1, 1, {9, 9, 9}},
      {L_PIXEL_FORMAT_BGRA32, 5, 4, {1, 1, 1}},  // nothing to blur: a plain copy
  };
  LNeverCancel never;
  for (const Case& c : cases) {
    const int channels = c.format == L_PIXEL_FORMAT_BGRA32 ? 4 : 3;
    LImage source, target;
    ASSERT_TRUE(source.Allocate(c.format, c.w, c.h));
    FillNoise(source, uint32_t(c.w * 31 + c.h));
    const std::vector<int> expected = ReferenceBlur(PixelsOf(source, channels), c.w, c.h,
                                                    channels, c.sizes);
    ASSERT_EQ(BlurByThreeBoxes(c.sizes, never, &target, &source), 0);
    EXPECT_EQ(target.format, c.format);
    EXPECT_EQ(PixelsOf(target, channels), expected) << c.w << "x" << c.h;
  }
}

TEST(BlurByThreeBoxes, CopiesIntoTheTargetsFormat) {
  LImage source, target;
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGRA32, 4, 2));
  for (int i = 0; i < 8; ++i) {
    uint8_t* p = source.GetBits() + (i / 4) * source.stride0 + (i % 4) * 4;
    p[0] = 10, p[1] = 20, p[2] = uint8_t(30 + i), p[3] = 99;
  }
  // The target keeps its format, while its 1x1 size gives way to the source's 4x2.
  ASSERT_TRUE(target.Allocate(L_PIXEL_FORMAT_BGR24, 1, 1));
  const int none[3] = {1, 1, 1};
  LNeverCancel never;
  ASSERT_EQ(BlurByThreeBoxes(none, never, &target, &source), 0);
  ASSERT_EQ(target.format, L_PIXEL_FORMAT_BGR24);
  ASSERT_EQ(target.width, 4);
  ASSERT_EQ(target.height, 2);
  // Second row, fourth pixel at three bytes each: this is i = 7, so red is 30 + 7 = 37.
  const uint8_t* p = target.GetBits() + target.stride0 + 3 * 3;
  EXPECT_EQ(p[0], 10);
  EXPECT_EQ(p[1], 20);
  EXPECT_EQ(p[2], 37);
}

using ktest::CancelAfter;

TEST(BlurByThreeBoxes, CancelAndRefusals) {
  LImage source, target;
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGRA32, 8, 8));
  FillNoise(source, 5);
  const int sizes[3] = {3, 3, 3};
  for (int polls = 0; polls < 3; ++polls) {
    CancelAfter cancel(polls);
    // The blur returns 0 when done, 1 when cancelled and 2 when it refuses its arguments.
    EXPECT_EQ(BlurByThreeBoxes(sizes, cancel, &target, &source), 1) << polls;
  }
  LNeverCancel never;
  LImage empty, yuv, out;
  EXPECT_EQ(BlurByThreeBoxes(sizes, never, &out, &empty), 2);
  EXPECT_EQ(BlurByThreeBoxes(sizes, never, &out, nullptr), 2);
  EXPECT_EQ(BlurByThreeBoxes(sizes, never, nullptr, &source), 2);
  ASSERT_TRUE(yuv.Allocate(L_PIXEL_FORMAT_I420, 8, 8));
  EXPECT_EQ(BlurByThreeBoxes(sizes, never, &out, &yuv), 2);  // nothing it can blur
}

}  // namespace
