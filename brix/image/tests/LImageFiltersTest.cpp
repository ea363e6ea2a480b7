/*
 * Tests the box blur, the Gaussian blur built from it and pixelation on small images.
 * BoxSizesForGauss turns a deviation into three box sizes, GaussianBlurBoxes blurs with them, and
 * the result is compared with a table of exactly computed pixels. Single passes run on flat,
 * dotted and two-tone images whose answers can be worked out by hand. Refused formats, cancelling
 * and bad pixelation arguments are checked as well.
 */
#include "image/LImageFilters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "KCancelAfter.h"
#include "gen/LCancelCheck.h"
#include "image/LImage.h"

namespace {

// The test images of smoothing_reference.py, which also works out the
// blurred images below in exact arithmetic.
uint8_t TestByte(int x, int y, int c, int seed) {
  // With seed 3, byte 0 of pixel (1, 1) is 37 + 91 + 0 + 87 + 40 = 255. A change here makes
  // kBlurred stale.
  return static_cast<uint8_t>((x * 37 + y * 91 + c * 53 + seed * 29 + (x * y) % 7 * 40) % 256);
}

// Returns false if there is no pixel memory. With clearEvery 4, pixels whose x + y is a multiple
// of 4 become transparent but keep their colour bytes, so a blur that ignored alpha would mix
// those colours in.
bool MakeTestImage(LImage& image, int w, int h, int seed, int clearEvery = 0) {
  if (!image.Allocate(L_PIXEL_FORMAT_BGRA32, w, h) || !image.GetBits()) return false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = image.GetBits() + y * image.stride0 + 4 * x;
      for (int c = 0; c < 4; ++c) p[c] = TestByte(x, y, c, seed);
      if (clearEvery && (x + y) % clearEvery == 0) p[3] = 0;
    }
  return true;
}

TEST(BoxSizesForGauss, ThreeBoxRule) {
  struct Case {
    double s;
    int sizes[3];
  } cases[] = {{1.0, {1, 1, 3}}, {1.5, {3, 3, 3}}, {4, {7, 7, 9}}, {0, {1, 1, 1}}};
  for (const Case& c : cases) {
    int sizes[3] = {0, 0, 0};
    // Three equal boxes would need the width sqrt(4 * s * s + 1) to match the deviation. For s = 4
    // that is 8.06, between the odd sizes 7 and 9, hence {7, 7, 9}; for s = 0 it is 1, which blurs
    // nothing.
    BoxSizesForGauss(c.s, sizes);
    EXPECT_EQ(memcmp(sizes, c.sizes, sizeof(sizes)), 0) << c.s << ": " << sizes[0] << " " << sizes[1] << " " << sizes[2];
  }
  EXPECT_DOUBLE_EQ(GaussianToBoxHalfWidth(1.0), 0.5 * std::sqrt(5.0));
}

// One table per deviation, 6 rows of 10 pixels, each word 0xAARRGGBB: the first, 0x446D8391, is
// blue 0x91, green 0x83, red 0x6D, alpha 0x44.
const std::vector<uint32_t> kBlurred[] = {
    // sizes [3, 3, 3]
    {0x446D8391, 0x486F8A92, 0x4F6F8D8E, 0x5972857F, 0x687D7865, 0x768B6E50, 0x7E976C46, 0x79997048, 0x75947653, 0x708C795E, 0x46727B80, 0x4A738284, 0x50748685, 0x5975837D, 0x657C796A, 0x6F876F58, 0x74916B4B, 0x71936A4C, 0x71906D56, 0x708A6F60, 0x48787069, 0x4C797671, 0x52797B79, 0x59777F7B, 0x607A7A71, 0x64807264, 0x66876955, 0x67896452, 0x6B896258, 0x6E876160, 0x4D7F624E, 0x517D675D, 0x557A6E6F, 0x5876767A, 0x59787978, 0x5B7B756B, 0x5E816C5D, 0x62816257, 0x68825B5B, 0x6D825761, 0x5A81573E, 0x5D7D5952, 0x5C785F6A, 0x58736B7B, 0x5375757D, 0x557C786D, 0x5A81705E, 0x64806457, 0x6A7D585B, 0x707C5160, 0x67825137, 0x687D524C, 0x61765668, 0x5870627D, 0x4F75727F, 0x53807A6B, 0x5A85755B, 0x67826756, 0x6E7C585C, 0x75784E62},
    // sizes [7, 7, 9]
    {0x4F757760, 0x52777661, 0x55797661, 0x597B7562, 0x5D7D7463, 0x617F7364, 0x65807265, 0x68817166, 0x6B827067, 0x6D827068, 0x5276735D, 0x5477725E, 0x5779725F, 0x5A7B7261, 0x5E7D7162, 0x627E7064, 0x65806F66, 0x68806E68, 0x6B816D69, 0x6D826C6A, 0x55776F5B, 0x57786F5C, 0x597A6F5E, 0x5C7B6F60, 0x5F7D6E62, 0x627E6D65, 0x667F6D67, 0x69806C69, 0x6B816A6A, 0x6D81696C, 0x58786B58, 0x59796C5A, 0x5B7A6C5C, 0x5D7B6C5F, 0x607D6B62, 0x637E6B65, 0x667F6A68, 0x697F696A, 0x6B80676C, 0x6D80666E, 0x5A786856, 0x5B796858, 0x5D7A695B, 0x5F7B695E, 0x617C6961, 0x647D6865, 0x667E6768, 0x697F666B, 0x6B7F656D, 0x6E80636F, 0x5D796454, 0x5E7A6556, 0x5F7B6659, 0x607C665D, 0x627C6661, 0x647D6565, 0x677E6469, 0x697E636C, 0x6C7E626F, 0x6E7F6071},

};

// Doubles summed by running windows against exact sums: within 1 per byte.
TEST(GaussianBlurBoxes, MatchesExactArithmeticWithinOne) {
  // The order must match kBlurred, since i picks both the deviation and its table.
  const double deviations[] = {1.5, 4};
  for (int i = 0; i < 2; ++i) {
    LImage source, destination;
    ASSERT_TRUE(MakeTestImage(source, 10, 6, 3, 4));
    int sizes[3];
    BoxSizesForGauss(deviations[i], sizes);
    LNeverCancel never;
    ASSERT_EQ(GaussianBlurBoxes(sizes, never, destination, source), L_DONE);
    ASSERT_EQ(destination.format, L_PIXEL_FORMAT_BGRA32);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 10; ++x)
        for (int c = 0; c < 4; ++c) {
          const int got = destination.GetBits()[y * destination.stride0 + 4 * x + c];
          const int want = (kBlurred[i][y * 10 + x] >> (8 * c)) & 0xFF;
          EXPECT_LE(std::abs(got - want), 1) << deviations[i] << " at " << x << "," << y << " byte " << c;
        }
  }
}

// Near the edges a window holds 2 min(r, n - 1) + 1 pixels (the edge pixel
// repeated), and that is what it is divided by: an opaque image stays
// opaque and a flat one flat whatever the radius.
TEST(BoxBlurPass, EdgesAndSmallImagesKeepTheirOpacity) {
  // The radii run far past the widths: at width 3 and radius 10 the window is 2 * 2 + 1 = 5
  // pixels.
  for (int radius : {0, 1, 2, 10, 1000}) {
    for (int w : {1, 2, 3, 17}) {
      LImage flat, out;
      ASSERT_TRUE(flat.Allocate(L_PIXEL_FORMAT_BGRA32, w, 2));
      flat.Fill(0xFF3C7DB4u);
      LNeverCancel never;
      ASSERT_EQ(BoxBlurPassBGRA32(never, out, radius, flat), L_DONE);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < w; ++x) {
          uint32_t v;
          memcpy(&v, out.GetBits() + y * out.stride0 + 4 * x, 4);
          ASSERT_EQ(v, 0xFF3C7DB4u) << "radius " << radius << " width " << w << " at " << x;
        }
    }
  }
  // A transparent neighbourhood lends no colour: the blurred colour of one
  // opaque pixel among transparent ones stays its own.
  LImage dot, out;
  ASSERT_TRUE(dot.Allocate(L_PIXEL_FORMAT_BGRA32, 5, 1));
  dot.Fill(0x00FFFFFFu);
  const uint8_t red[4] = {0, 0, 255, 255};
  memcpy(dot.GetBits() + 8, red, 4);
  LNeverCancel never;
  ASSERT_EQ(BoxBlurPassBGRA32(never, out, 1, dot), L_DONE);
  // Pixels 1 to 3 have the red one in their window of 3: alpha is 255 / 3 = 85, while red,
  // weighted by alpha and divided by the summed alpha, stays 255. Pixels 0 and 4 see no alpha and
  // come out as zero bytes, not as the white stored there.
  const uint8_t want[20] = {0, 0, 0, 0, 0, 0, 255, 85, 0, 0, 255, 85, 0, 0, 255, 85, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(out.GetBits(), want, 20), 0);
}

TEST(BoxBlurPass, Bgr24IsOpaqueAndOthersAreRefused) {
  LImage rgb, out, bgra, grey;
  ASSERT_TRUE(rgb.Allocate(L_PIXEL_FORMAT_BGR24, 4, 3) && rgb.GetBits());
  // x counts bytes here, so the first 6 are two pixels of 30. The second output pixel is then (30
  // + 30 + 90) / 3 = 50.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 12; ++x) rgb.GetBits()[y * rgb.stride0 + x] = uint8_t(x < 6 ? 30 : 90);
  LNeverCancel never;
  ASSERT_EQ(BoxBlurPassBGR24(never, out, 1, rgb), L_DONE);
  ASSERT_EQ(out.format, L_PIXEL_FORMAT_BGR24);
  // columns 30, 30, 90, 90: means of the windows with the ends repeated
  const uint8_t row[12] = {30, 30, 30, 50, 50, 50, 70, 70, 70, 90, 90, 90};
  for (int y = 0; y < 3; ++y) EXPECT_EQ(memcmp(out.GetBits() + y * out.stride0, row, 12), 0) << y;

  ASSERT_TRUE(MakeTestImage(bgra, 4, 3, 0));
  // Each pass takes just its own format, and grey, which was never allocated, is refused as well.
  EXPECT_EQ(BoxBlurPassBGR24(never, out, 1, bgra), L_FAILED);
  EXPECT_EQ(BoxBlurPassBGRA32(never, out, 1, rgb), L_FAILED);
  EXPECT_EQ(BoxBlurPassBGRA32(never, out, 1, grey), L_FAILED);
  ktest::CancelAfter stop(0);
  EXPECT_EQ(BoxBlurPassBGRA32(stop, out, 1, bgra), L_CANCELLED);
  int sizes[3] = {3, 3, 3};
  ktest::CancelAfter secondPass(1);
  EXPECT_EQ(GaussianBlurBoxes(sizes, secondPass, out, bgra), L_CANCELLED);
}

TEST(PixelateImage, BlocksFromTheTopLeft) {
  LImage source, out;
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGRA32, 3, 3) && out.Allocate(L_PIXEL_FORMAT_BGRA32, 3, 3));
  // Pixel 4, the centre, is transparent but keeps its colour 40, 251, 0. The expected means count
  // it fully, so pixelation averages the channels without alpha weighting, unlike the blur.
  for (int i = 0; i < 9; ++i) {
    uint8_t* p = source.GetBits() + (i / 3) * source.stride0 + 4 * (i % 3);
    p[0] = uint8_t(i * 10);
    p[1] = uint8_t(255 - i);
    p[2] = uint8_t(i % 2 * 100);
    p[3] = uint8_t(i == 4 ? 0 : 255);
  }
  struct Case {
    int block;
    uint8_t topLeft[4], bottomRight[4], topRight[4];
  } cases[] = {
      // blocks {0,1,3,4} {2,5} {6,7} {8}: (0+10+30+40)/4 = 20, (255+254+252+251)/4 = 253,
      // (0+100+100+0)/4 = 50, (255+255+255+0)/4 = 191
      {2, {20, 253, 50, 191}, {80, 247, 0, 255}, {35, 251, 50, 255}},
      // the whole image: 360 / 9 = 40, 2259 / 9 = 251, 400 / 9 = 44, 2040 / 9 = 226
      {5, {40, 251, 44, 226}, {40, 251, 44, 226}, {40, 251, 44, 226}},
      {1, {0, 255, 0, 255}, {80, 247, 0, 255}, {20, 253, 0, 255}},
  };
  for (const Case& c : cases) {
    // Means round down: with block 2 the top right block holds pixels 2 and 5, whose green is (253
    // + 250) / 2 = 251.5 and gives 251. A block of 1 leaves the image as it is.
    ASSERT_TRUE(PixelateImage(source, c.block, out)) << c.block;
    EXPECT_EQ(memcmp(out.GetBits(), c.topLeft, 4), 0) << c.block;
    EXPECT_EQ(memcmp(out.GetBits() + 2 * out.stride0 + 8, c.bottomRight, 4), 0) << c.block;
    EXPECT_EQ(memcmp(out.GetBits() + 8, c.topRight, 4), 0) << c.block;
  }
  LImage small;
  ASSERT_TRUE(small.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 3));
  // The destination must already have the source's size; this one is a column short.
  EXPECT_FALSE(PixelateImage(source, 2, small));
  EXPECT_FALSE(PixelateImage(source, 0, out));
}

}  // namespace
