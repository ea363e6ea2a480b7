/*
 * Tests colour helpers that work on numbers, rows or whole images: hue weights and matrices,
 * saturation, RGB565 rows, number parsing, vignette settings and fills. The hue tests build on
 * each other: HueWeights gives the weights by angle, BuildHueMatrix arranges them in a matrix, and
 * ApplyHueMatrix turns pixels with it in place. The noise test then holds the hue route and the
 * general ApplyColourMatrix to the same colours across pixel formats and processor feature sets.
 */
#include "image/LColourHelpers.h"

#include "image/LColourKernels.h"
#include "image/LImage.h"
#include "image/LPixelFormat.h"

#include "LImageTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Within each third one weight fades out while the next fades in, and every row adds up to 255. At
// 60 degrees the fading weight is 60 * 255 / 120 = 127.5, cut to 127, and the other takes the
// remaining 128.
TEST(LColourHelpersTest, HueWeightsByThirdOfTheCircle) {
  struct Case {
    int angle;
    int first, second, third;
  } cases[] = {
      {0, 255, 0, 0},     {60, 127, 128, 0}, {119, 2, 253, 0},   {120, 0, 255, 0},
      {180, 0, 127, 128}, {240, 0, 0, 255},  {300, 128, 0, 127}, {359, 253, 0, 2},
  };
  for (const Case& c : cases) {
    uint8_t a = 9, b = 9, d = 9;
    HueWeights(c.angle, &a, &b, &d);
    EXPECT_EQ(a, c.first) << c.angle;
    EXPECT_EQ(b, c.second) << c.angle;
    EXPECT_EQ(d, c.third) << c.angle;
  }
}

TEST(LColourHelpersTest, HueMatrix) {
  ANHueMatrix m;
  BuildHueMatrix(0, &m);
  EXPECT_EQ(std::vector<int>({m.m4, m.m5, m.m6, m.m7, m.m8, m.m9, m.m10, m.m11, m.m12}),
            std::vector<int>({255, 0, 0, 0, 255, 0, 0, 0, 255}));
  // Angles are brought into 0 to 359 before use: -30 is stored as 330, and 480 below as 120.
  BuildHueMatrix(-30, &m);
  EXPECT_EQ(m.angle, 330);
  BuildHueMatrix(120, &m);
  // Red feeds green, green feeds blue, blue feeds red.
  EXPECT_EQ(m.m5, 255);
  EXPECT_EQ(m.m9, 255);
  EXPECT_EQ(m.m10, 255);
  EXPECT_EQ(m.m4 + m.m6 + m.m7 + m.m8 + m.m11 + m.m12, 0);
  BuildHueMatrix(480, &m);
  EXPECT_EQ(m.angle, 120);
}

// The hue turn in two pixel formats: at 120 degrees each channel moves on to
// the next (red to green, green to blue, blue to red) at 255/256 of its
// value; at 60 degrees each output takes 127/256 of one channel and 128/256
// of the next.
TEST(LColourHelpersTest, HueMatrixTurnsPixelsInTheirOwnFormat) {
  // Products are added before the division by 256: white at 60 degrees gives (255 * 127 + 255 *
  // 128) / 256 = 254, where cutting each product first would give 126 + 127 = 253. Even at angle 0
  // the weight of 255 lowers 200 to 199.
  struct Case {
    int angle;
    uint8_t bgr[3], want[3];
  } cases[] = {
      {0, {10, 200, 90}, {9, 199, 89}}, {120, {10, 200, 90}, {199, 89, 9}},     {240, {10, 200, 90}, {89, 9, 199}},
      {60, {0, 0, 255}, {0, 127, 126}}, {60, {255, 255, 255}, {254, 254, 254}},
  };
  for (const Case& c : cases) {
    ANHueMatrix m;
    BuildHueMatrix(c.angle, &m);
    LNeverCancel never;
    LImage bgra;
    ASSERT_TRUE(bgra.Allocate(L_PIXEL_FORMAT_BGRA32, 1, 1));
    uint8_t* p = bgra.GetBits();
    // The matrix covers the three colours only, so the alpha of 77 must come through unchanged.
    p[0] = c.bgr[0], p[1] = c.bgr[1], p[2] = c.bgr[2], p[3] = 77;
    ASSERT_EQ(ApplyHueMatrix(m, bgra, never), L_DONE);
    EXPECT_EQ(std::vector<int>({p[0], p[1], p[2], p[3]}), std::vector<int>({c.want[0], c.want[1], c.want[2], 77}))
        << c.angle;
    LImage bgr;
    ASSERT_TRUE(bgr.Allocate(L_PIXEL_FORMAT_BGR24, 1, 1));
    p = bgr.GetBits();
    p[0] = c.bgr[0], p[1] = c.bgr[1], p[2] = c.bgr[2];
    ASSERT_EQ(ApplyHueMatrix(m, bgr, never), L_DONE);
    EXPECT_EQ(bgr.format, L_PIXEL_FORMAT_BGR24);
    EXPECT_EQ(std::vector<int>({p[0], p[1], p[2]}), std::vector<int>({c.want[0], c.want[1], c.want[2]})) << c.angle;
  }
  ANHueMatrix m;
  BuildHueMatrix(120, &m);
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 2));
  image_test::LCancelNow now;
  EXPECT_EQ(ApplyHueMatrix(m, image, now), L_CANCELLED);
  LImage empty;
  LNeverCancel never;
  EXPECT_EQ(ApplyHueMatrix(m, empty, never), L_FAILED);
}

// Hue turns and other colour matrices (one whose products pass 255) on a
// noise picture: pinned by a hash of every byte of the BGRA32 result on
// each vector path, and the same colours in RGBA32 and BGR24, which take the
// pixel-by-pixel road.
TEST(LColourHelpersTest, ColourMatricesPinnedOnANoisePicture) {
  const struct Case {
    int angle;  // a hue turn, or -1 for the weights below
    uint8_t weights[9];
    uint64_t hash;
  } cases[] = {
      {0, {}, 0xa19c3fad3cb6522a},
      {45, {}, 0xb2e0f1e03e45d419},
      {120, {}, 0x6bd44e19d0e20a},
      {200, {}, 0x67d130ac801ce0e9},
      {300, {}, 0xa8e9420008f47e18},
      {359, {}, 0x866e3d55ca2c5132},
      {-1, {255, 255, 255, 200, 100, 50, 0, 255, 9}, 0x533f4073d7912e59},
      {-1, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 0xd152889be4ba565a},
  };
  // A width of 203 is no multiple of 4, 8 or 16, so code working in blocks of those sizes has
  // pixels left over in each row.
  const int w = 203, h = 61;
  image_test::FeatureSets features;
  for (const LProcessorFeatures& set : features.Sets())
    for (const Case& c : cases) {
      SCOPED_TRACE(image_test::FeatureSets::Use(set));
      LColourMatrix matrix;
      if (c.angle >= 0) {
        ANHueMatrix m;
        BuildHueMatrix(c.angle, &m);
        // The nine hue weights are copied in order, so ApplyColourMatrix on the other formats must
        // match ApplyHueMatrix on BGRA32.
        matrix = {{m.m4, m.m5, m.m6, m.m7, m.m8, m.m9, m.m10, m.m11, m.m12}};
      } else {
        std::copy(c.weights, c.weights + 9, matrix.weights);
      }
      LImage bgra, rgba, bgr;
      ASSERT_TRUE(image_test::MakeNoisePicture(bgra, L_PIXEL_FORMAT_BGRA32, w, h, 3));
      ASSERT_TRUE(rgba.Allocate(L_PIXEL_FORMAT_RGBA32, w, h) && bgr.Allocate(L_PIXEL_FORMAT_BGR24, w, h));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // Copied before any matrix is applied, because the calls below overwrite their image.
          image_test::SetPixel(rgba, x, y, image_test::Pixel(bgra, x, y));
          image_test::SetPixel(bgr, x, y, image_test::Pixel(bgra, x, y));
        }
      LNeverCancel never;
      if (c.angle >= 0) {
        ANHueMatrix m;
        BuildHueMatrix(c.angle, &m);
        ASSERT_EQ(ApplyHueMatrix(m, bgra, never), L_DONE);
      } else {
        ASSERT_EQ(ApplyColourMatrix(matrix, bgra, never), L_DONE);
      }
      ASSERT_EQ(ApplyColourMatrix(matrix, rgba, never), L_DONE);
      ASSERT_EQ(ApplyColourMatrix(matrix, bgr, never), L_DONE);
      EXPECT_EQ(image_test::PixelHash(bgra), c.hash) << c.angle << std::hex << " got 0x" << image_test::PixelHash(bgra);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint32_t want = image_test::Pixel(bgra, x, y);
          ASSERT_EQ(image_test::Pixel(rgba, x, y), want) << c.angle << " at " << x << "," << y;
          // BGR24 stores no alpha, so its pixels are compared as opaque.
          ASSERT_EQ(image_test::Pixel(bgr, x, y), want | 0xFF000000u) << c.angle << " at " << x << "," << y;
        }
    }
}

// From 0 upwards the factor is 3^(s / 100), and below 0 it is 10^(s / 100). From -90 down the
// exponent falls much faster: -90 gives 10^-0.9, but -100 already gives 10^-10.9, almost grey.
TEST(LColourHelpersTest, SaturationFactor) {
  struct Case {
    int s;
    double factor;
  } cases[] = {{100, 3.0},
               {50, std::sqrt(3.0)},
               {0, 1.0},
               {-50, std::pow(10.0, -0.5)},
               {-89, std::pow(10.0, -0.89)},
               {-90, std::pow(10.0, -0.9)},     // s' = 0 - 90
               {-100, std::pow(10.0, -10.9)}};  // s' = -1000 - 90
  for (const Case& c : cases) {
    ANSaturationFactor f;
    SaturationFactor(&f, c.s);
    EXPECT_EQ(f.s, c.s);
    // The ratio is compared because the smallest factor is about 1.3e-11, against which an
    // absolute tolerance of 1e-12 would be loose.
    EXPECT_NEAR(f.factor / c.factor, 1.0, 1e-12) << c.s;
  }
}

TEST(LColourHelpersTest, RowToRgb565DropsLowBitsAndAlpha) {
  // Seventeen pixels: two blocks of eight and one left over.
  std::vector<uint32_t> row(17, 0xFFF8FCF8u);
  row[0] = 0xFFFFFFFFu;
  row[1] = 0x00000000u;
  // Index 8 opens the second block and 16 is the pixel left over, so each path converts a telling
  // colour. The alphas 0x12, 0x34 and 0x56 must leave no trace.
  row[8] = 0x12FF0000u;   // red
  row[9] = 0x3400FF00u;   // green
  row[16] = 0x560000FFu;  // blue
  std::vector<uint16_t> out(17, 0);
  ConvertRowToRgb565(out.data(), row.data(), 17);
  EXPECT_EQ(out[0], 0xFFFF);
  EXPECT_EQ(out[1], 0x0000);
  EXPECT_EQ(out[2], 0xFFFF) << "red 248, green 252, blue 248 keep every stored bit";
  EXPECT_EQ(out[8], 0xF800);
  EXPECT_EQ(out[9], 0x07E0);
  EXPECT_EQ(out[16], 0x001F);
}

// Commas and blanks separate numbers, and a minus sign can start the next one directly, as in
// .25-3. When too few are found the call returns false, yet the values read so far stay written
// and the cursor stands after the last of them: "4 x" stops at 1, before the blank.
TEST(LColourHelpersTest, ReadNumbers) {
  struct Case {
    const wchar_t* text;
    int count;
    bool ok;
    std::vector<float> values;  // what is written
    int consumed;
  } cases[] = {
      {L"1,2 3", 3, true, {1, 2, 3}, 5},
      {L"1,2 3", 4, false, {1, 2, 3}, 5},
      {L" -1.5e2 , .25-3", 3, true, {-150, 0.25f, -3}, 15},
      {L"4 x", 2, false, {4}, 1},
      {L"1e", 1, true, {1}, 1},  // an exponent without digits is not part of the number
  };
  for (const Case& c : cases) {
    float values[4] = {-7, -7, -7, -7};
    const wchar_t* cursor = c.text;
    EXPECT_EQ(ReadNumbers(values, &cursor, c.count), c.ok) << c.text;
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_FLOAT_EQ(values[i], c.values[i]) << c.text << " " << i;
    // The element after the last number must still hold its -7.
    if (c.values.size() < 4) {
      EXPECT_EQ(values[c.values.size()], -7) << c.text;
    }
    EXPECT_EQ(cursor - c.text, c.consumed) << c.text;
  }
  const wchar_t* cursor = L"1";
  EXPECT_FALSE(ReadNumbers(nullptr, &cursor, 1));
}

// The width is held between 0 and 0.5, so 0.8 becomes 0.5 and -1 becomes 0, while a strength of -2
// loses its sign.
TEST(LColourHelpersTest, VignetteParams) {
  ANVignetteParams p;
  p.Init(0.8, -2, 0x123456);
  EXPECT_EQ(p.width, 0.5);
  EXPECT_EQ(p.strength, 2);
  EXPECT_EQ(p.colour, 0x123456);
  p.Init(-1, 3, 0);
  EXPECT_EQ(p.width, 0);
  EXPECT_EQ(p.strength, 3);
}

// A COLORREF keeps red in its lowest byte, while Pixel gives alpha, red, green, blue from the top,
// so 0x00112233 with alpha 0x80 reads back as 0x80332211.
TEST(LColourHelpersTest, FillImageColorReadsAColorref) {
  LImage image;
  LImageInfo header;
  header.Init(L_PIXEL_FORMAT_BGRA32, 3, 2);
  image.SetInfo(header);
  ASSERT_TRUE(FillImageColor(image, 0x00112233u, 0x80));  // red 0x33, green 0x22, blue 0x11
  EXPECT_EQ(image_test::Pixel(image, 2, 1), 0x80332211u);
  LImage yuv;
  header.Init(L_PIXEL_FORMAT_I420, 2, 2);
  yuv.SetInfo(header);
  ASSERT_TRUE(FillImageColor(yuv, 0, 255));
  // The first byte belongs to the luma plane, where black is 16 and not 0.
  EXPECT_EQ(yuv.GetBits()[0], 16) << "black in studio range";
  // An image that was never given a format or size cannot be filled.
  LImage none;
  EXPECT_FALSE(FillImageColor(none, 0, 255));
}

}  // namespace
