#include "image/LImage.h"
#include "image/LImageConvert.h"
#include "image/LRgb16.h"
#include "image/LYuv.h"

#include "LImageInternal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

TEST(Rgb16, PackingAndWidening) {
  EXPECT_EQ(PackRgb565(0x08, 0x80, 0xFF), 0x0C1F);
  EXPECT_EQ(PackRgb555Opaque(0x08, 0x80, 0xFF), 0x861F);
  EXPECT_EQ(PackArgb1555(0x08, 0x80, 0xFF, 127), 0x061F);
  EXPECT_EQ(PackArgb1555(0x08, 0x80, 0xFF, 128), 0x861F);
  struct Case {
    uint16_t word;
    uint8_t r, g, b;
  } rgb565[] = {{0xFFFF, 255, 255, 255}, {0x0000, 0, 0, 0}, {0x07E0, 0, 255, 0},
                {0xF800, 255, 0, 0}, {0x0841, 8, 8, 8}};
  for (const Case& c : rgb565) {
    uint8_t r, g, b;
    UnpackRgb565(c.word, &r, &g, &b);
    EXPECT_EQ(r, c.r) << std::hex << c.word;
    EXPECT_EQ(g, c.g) << std::hex << c.word;
    EXPECT_EQ(b, c.b) << std::hex << c.word;
  }
  uint8_t r, g, b;
  UnpackRgb555(0x7FFF, &r, &g, &b);
  EXPECT_EQ(r + g + b, 3 * 255);
  EXPECT_EQ(UnpackArgb1555Alpha(0x7FFF), 0);
  EXPECT_EQ(UnpackArgb1555Alpha(0x8000), 255);
  EXPECT_EQ(RepackRgb555ToRgb565(0x03E0), 0x07E0);
  EXPECT_EQ(RepackRgb565ToRgb555(0x07E0), 0x03E0);
  EXPECT_EQ(RepackRgb565ToArgb1555(0x07E0), 0x83E0);
}

TEST(Rgb16, WideningKeepsTheEndsAndGivesEveryFieldBack) {
  // Known values: the ends map to the ends, and the low bits repeat the
  // field's top bits rather than rounding field x 255 / max (5-bit 3 would
  // round to 25, 6-bit 12 to 49).
  struct Case {
    uint32_t field;
    int wide;
  } five[] = {{0, 0}, {1, 8}, {3, 24}, {7, 57}, {15, 123}, {16, 132}, {24, 198}, {30, 247}, {31, 255}},
    six[] = {{0, 0}, {1, 4}, {12, 48}, {31, 125}, {32, 130}, {50, 203}, {62, 251}, {63, 255}};
  for (const Case& c : five) EXPECT_EQ(Widen5(c.field), c.wide) << "5-bit " << c.field;
  for (const Case& c : six) EXPECT_EQ(Widen6(c.field), c.wide) << "6-bit " << c.field;

  // Every field: rising, and within one level of its exact scaled value.
  for (uint32_t v = 1; v < 64; ++v) EXPECT_GT(Widen6(v), Widen6(v - 1)) << v;
  for (uint32_t v = 1; v < 32; ++v) EXPECT_GT(Widen5(v), Widen5(v - 1)) << v;
  for (uint32_t v = 0; v < 64; ++v) EXPECT_LT(std::abs(63 * Widen6(v) - 255 * int(v)), 63) << v;
  for (uint32_t v = 0; v < 32; ++v) EXPECT_LT(std::abs(31 * Widen5(v) - 255 * int(v)), 31) << v;

  // Widening then packing (which drops the low bits) gives back every word.
  for (uint32_t w = 0; w < 0x10000; ++w) {
    const uint16_t word = uint16_t(w);
    uint8_t r, g, b;
    UnpackRgb565(word, &r, &g, &b);
    ASSERT_EQ(PackRgb565(r, g, b), word) << std::hex << w;
    UnpackRgb555(word, &r, &g, &b);
    ASSERT_EQ(PackArgb1555(r, g, b, UnpackArgb1555Alpha(word)), word) << std::hex << w;
    ASSERT_EQ(PackRgb555Opaque(r, g, b), word | 0x8000) << std::hex << w;
  }
}

TEST(Yuv, SamplesOfThePrimaries) {
  struct Case {
    int r, g, b;
    int y, cb, cr;        // studio range
    int yf, cbf, crf;     // full range
  } cases[] = {
      {255, 255, 255, 235, 128, 128, 255, 128, 128},
      {0, 0, 0, 16, 128, 128, 0, 128, 128},
      {255, 0, 0, 81, 90, 240, 76, 85, 255},
      {0, 255, 0, 144, 54, 34, 150, 44, 21},
      {0, 0, 255, 41, 240, 110, 29, 255, 107},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
    EXPECT_EQ(RgbToY601(c.r, c.g, c.b), c.y);
    EXPECT_EQ(RgbToCb601(c.r, c.g, c.b, 0), c.cb);
    EXPECT_EQ(RgbToCr601(c.r, c.g, c.b, 0), c.cr);
    EXPECT_EQ(RgbToYFull(c.r, c.g, c.b), c.yf);
    EXPECT_EQ(RgbToCbFull(c.r, c.g, c.b, 0), c.cbf);
    EXPECT_EQ(RgbToCrFull(c.r, c.g, c.b, 0), c.crf);
    // Sums of four equal pixels give the same chroma.
    EXPECT_EQ(RgbToCb601(4 * c.r, 4 * c.g, 4 * c.b, 2), c.cb);
    EXPECT_EQ(RgbToCr601(4 * c.r, 4 * c.g, 4 * c.b, 2), c.cr);
    EXPECT_EQ(RgbToCbFull(2 * c.r, 2 * c.g, 2 * c.b, 1), c.cbf);
  }
}

TEST(Yuv, StudioRangeResultsStayInsideTheirRanges) {
  for (int r = 0; r < 256; r += 15)
    for (int g = 0; g < 256; g += 15)
      for (int b = 0; b < 256; b += 15)
        for (int s = 0; s <= 2; ++s) {
          const int n = 1 << s;
          ASSERT_GE(RgbToCb601(n * r, n * g, n * b, s), 16);
          ASSERT_LE(RgbToCb601(n * r, n * g, n * b, s), 240);
          ASSERT_GE(RgbToCr601(n * r, n * g, n * b, s), 16);
          ASSERT_LE(RgbToCr601(n * r, n * g, n * b, s), 240);
        }
}

// One pixel of (Y, Cb, Cr) converted to BGRA32 (the 16-bit path) and to
// BGR24 (the exact path).
struct Back {
  uint8_t fast[4], exact[3];
};

Back ConvertBack(int format, uint8_t y, uint8_t u, uint8_t v) {
  LImage yuv;
  EXPECT_TRUE(yuv.Allocate(format, 2, 2));
  memset(yuv.GetBits(), y, 4);
  *yuv.GetPlane1() = u;
  *yuv.GetPlane2() = v;
  LImage bgra, bgr;
  EXPECT_TRUE(bgra.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 2));
  EXPECT_TRUE(bgr.Allocate(L_PIXEL_FORMAT_BGR24, 2, 2));
  EXPECT_TRUE(ConvertImage(yuv, bgra));
  EXPECT_TRUE(ConvertImage(yuv, bgr));
  Back back;
  memcpy(back.fast, bgra.GetBits(), 4);
  memcpy(back.exact, bgr.GetBits(), 3);
  return back;
}

TEST(Yuv, BackToRgbOnBothPaths) {
  struct Case {
    int format;
    uint8_t y, u, v;
    uint8_t fast[3], exact[3];  // B, G, R
  } cases[] = {
      {L_PIXEL_FORMAT_I420, 81, 90, 240, {0, 0, 254}, {0, 0, 254}},
      {L_PIXEL_FORMAT_I420, 235, 128, 128, {253, 253, 253}, {255, 255, 255}},
      {L_PIXEL_FORMAT_I420, 126, 128, 128, {127, 127, 127}, {128, 128, 128}},
      {L_PIXEL_FORMAT_I420, 16, 128, 128, {0, 0, 0}, {0, 0, 0}},
      {L_PIXEL_FORMAT_I420, 0, 0, 0, {0, 138, 0}, {0, 136, 0}},       // out of range: clamped
      {L_PIXEL_FORMAT_I420, 255, 255, 255, {255, 122, 255}, {255, 125, 255}},
      {L_PIXEL_FORMAT_I420_FULL, 255, 128, 128, {255, 255, 255}, {255, 255, 255}},
      {L_PIXEL_FORMAT_I420_FULL, 76, 85, 255, {0, 0, 254}, {0, 0, 254}},
      {L_PIXEL_FORMAT_I420_FULL, 0, 128, 128, {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << ": " << int(c.y) << "," << int(c.u) << ","
                                    << int(c.v));
    const Back back = ConvertBack(c.format, c.y, c.u, c.v);
    EXPECT_EQ(std::vector<uint8_t>(back.fast, back.fast + 3),
              std::vector<uint8_t>(c.fast, c.fast + 3));
    EXPECT_EQ(back.fast[3], 255);
    EXPECT_EQ(std::vector<uint8_t>(back.exact, back.exact + 3),
              std::vector<uint8_t>(c.exact, c.exact + 3));
  }
}

// BT.601 as published, for the reference checks below: luma weights 0.299,
// 0.587 and 0.114, colour differences B - Y and R - Y divided by 1.772 and
// 1.402. Studio range puts luma on 16..235 and chroma on 16..240 around
// 128; full range spans 0..255 for both.
void Bt601ToRgb(bool full, double y, double u, double v, double rgb[3]) {
  const double luma = full ? y : (y - 16) * 255 / 219;
  const double pb = full ? u - 128 : (u - 128) * 255 / 224;
  const double pr = full ? v - 128 : (v - 128) * 255 / 224;
  const double r = luma + 1.402 * pr, b = luma + 1.772 * pb;
  const double g = (luma - 0.299 * r - 0.114 * b) / 0.587;
  const double channels[3] = {r, g, b};
  for (int i = 0; i < 3; ++i) rgb[i] = channels[i] < 0 ? 0 : channels[i] > 255 ? 255 : channels[i];
}

// How far from BT.601 a converter may land. The exact paths round to the
// nearest level, give or take their fixed-point coefficients; the BGRA32
// path from planar YUV rounds its coefficients to 1/32, which costs a few
// levels, more in the studio range whose luma scale it rounds further.
constexpr double kExactTolerance = 0.7;
double FastTolerance(bool full) { return full ? 2.5 : 4; }

// A solid 2 x 2 RGB24 image of one colour converted to a YUV format.
void SolidYuv(LImage& yuv, int format, int r, int g, int b) {
  LImage rgb;
  EXPECT_TRUE(rgb.Allocate(L_PIXEL_FORMAT_RGB24, 2, 2));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      uint8_t* p = rgb.GetBits() + y * rgb.stride0 + x * 3;
      p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b);
    }
  EXPECT_TRUE(yuv.Allocate(format, 2, 2));
  EXPECT_TRUE(ConvertImage(rgb, yuv));
}

TEST(Yuv, ReferenceColoursGiveTheirBt601Samples) {
  // Y, Cb, Cr worked out from BT.601 to a tenth; the converters give the
  // nearest level, give or take their fixed-point coefficients.
  struct Case {
    int r, g, b;
    double studio[3], full[3];
  } cases[] = {
      {0, 0, 0, {16.0, 128.0, 128.0}, {0.0, 128.0, 128.0}},           // black
      {255, 255, 255, {235.0, 128.0, 128.0}, {255.0, 128.0, 128.0}},  // white
      {128, 128, 128, {125.9, 128.0, 128.0}, {128.0, 128.0, 128.0}},  // grey
      {255, 0, 0, {81.5, 90.2, 240.0}, {76.2, 85.0, 255.0}},          // red
      {0, 255, 0, {144.6, 53.8, 34.2}, {149.7, 43.5, 21.2}},          // green
      {0, 0, 255, {41.0, 240.0, 109.8}, {29.1, 255.0, 107.3}},        // blue
      {255, 255, 0, {210.0, 16.0, 146.2}, {225.9, 0.5, 148.7}},       // yellow
      {0, 255, 255, {169.5, 165.8, 16.0}, {178.8, 171.0, 0.5}},       // cyan
      {255, 0, 255, {106.4, 202.2, 221.8}, {105.3, 212.5, 234.8}},    // magenta
      {255, 128, 0, {146.0, 53.0, 192.9}, {151.4, 42.6, 201.9}},      // orange
      {224, 172, 140, {173.9, 106.2, 153.1}, {183.9, 103.2, 156.6}},  // skin
      {64, 128, 192, {115.8, 165.6, 95.3}, {116.2, 170.8, 90.8}},     // steel blue
      {96, 96, 32, {92.2, 99.9, 132.6}, {88.7, 96.0, 133.2}},         // olive
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
    for (int format : {L_PIXEL_FORMAT_I420, L_PIXEL_FORMAT_I420_FULL}) {
      LImage yuv;
      SolidYuv(yuv, format, c.r, c.g, c.b);
      const double* expected = format == L_PIXEL_FORMAT_I420 ? c.studio : c.full;
      EXPECT_NEAR(yuv.GetBits()[0], expected[0], kExactTolerance) << format;
      EXPECT_NEAR(*yuv.GetPlane1(), expected[1], kExactTolerance) << format;
      EXPECT_NEAR(*yuv.GetPlane2(), expected[2], kExactTolerance) << format;
    }
    LImage yuy2;
    SolidYuv(yuy2, L_PIXEL_FORMAT_YUY2, c.r, c.g, c.b);
    const uint8_t* p = yuy2.GetBits();
    EXPECT_NEAR(p[0], c.studio[0], kExactTolerance);
    EXPECT_NEAR(p[1], c.studio[1], kExactTolerance);
    EXPECT_NEAR(p[2], c.studio[0], kExactTolerance);
    EXPECT_NEAR(p[3], c.studio[2], kExactTolerance);
  }
}

// One (Y, Cb, Cr) sample as a 2 x 2 image in a 4:2:0 format.
void SolidPlanar(LImage& yuv, int format, uint8_t y, uint8_t u, uint8_t v) {
  EXPECT_TRUE(yuv.Allocate(format, 2, 2));
  for (int row = 0; row < 2; ++row) memset(yuv.GetBits() + row * yuv.stride0, y, 2);
  *yuv.GetPlane1() = u;
  *yuv.GetPlane2() = v;
}

TEST(Yuv, ReferenceSamplesGiveTheirBt601Colours) {
  // R, G, B worked out from BT.601 to a tenth, clamped to 0..255.
  struct Case {
    bool full;
    uint8_t y, u, v;
    double rgb[3];
  } cases[] = {
      {false, 16, 128, 128, {0.0, 0.0, 0.0}},         // black
      {false, 235, 128, 128, {255.0, 255.0, 255.0}},  // white
      {false, 126, 128, 128, {128.1, 128.1, 128.1}},  // grey
      {false, 81, 90, 240, {254.4, 0.0, 0.0}},        // red
      {false, 145, 54, 34, {0.2, 255.0, 0.9}},        // green
      {false, 41, 240, 110, {0.4, 0.0, 255.0}},       // blue
      {false, 210, 16, 146, {254.6, 255.0, 0.0}},     // yellow
      {false, 174, 106, 153, {223.9, 172.3, 139.6}},  // skin
      {false, 116, 166, 95, {63.8, 128.4, 193.1}},    // steel blue
      {false, 128, 16, 240, {255.0, 83.2, 0.0}},      // outside RGB: clamped
      {true, 0, 128, 128, {0.0, 0.0, 0.0}},           // black
      {true, 255, 128, 128, {255.0, 255.0, 255.0}},   // white
      {true, 128, 128, 128, {128.0, 128.0, 128.0}},   // grey
      {true, 76, 85, 255, {254.1, 0.1, 0.0}},         // red
      {true, 150, 44, 21, {0.0, 255.0, 1.2}},         // green
      {true, 29, 255, 107, {0.0, 0.3, 254.0}},        // blue
      {true, 184, 103, 157, {224.7, 171.9, 139.7}},   // skin
      {true, 116, 171, 91, {64.1, 127.6, 192.2}},     // steel blue
      {true, 128, 0, 255, {255.0, 81.4, 0.0}},        // outside RGB: clamped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.full ? "full " : "studio ") << int(c.y) << "," << int(c.u) << ","
                                    << int(c.v));
    LImage yuv, bgr, bgra;
    SolidPlanar(yuv, c.full ? L_PIXEL_FORMAT_I420_FULL : L_PIXEL_FORMAT_I420, c.y, c.u, c.v);
    ASSERT_TRUE(bgr.Allocate(L_PIXEL_FORMAT_BGR24, 2, 2));
    ASSERT_TRUE(bgra.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 2));
    ASSERT_TRUE(ConvertImage(yuv, bgr));
    ASSERT_TRUE(ConvertImage(yuv, bgra));
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(bgr.GetBits()[2 - i], c.rgb[i], kExactTolerance) << "exact, channel " << i;
      EXPECT_NEAR(bgra.GetBits()[2 - i], c.rgb[i], FastTolerance(c.full)) << "BGRA32, channel " << i;
    }
    EXPECT_EQ(bgra.GetBits()[3], 255);
  }
}

TEST(Yuv, TheBgra32PathStaysCloseToBt601) {
  // Every luma level against a grid of chroma pairs across each range: no
  // channel past the path's tolerance, on average within a level (half a
  // level in full range), and every pixel opaque. The images are wide, so
  // nearly every pixel takes the eight-pixel groups.
  struct Range {
    int format, lowLuma, highLuma, lowChroma, highChroma, chromaStep;
    double meanTolerance;
  } ranges[] = {{L_PIXEL_FORMAT_I420, 16, 235, 16, 240, 8, 1.0}, {L_PIXEL_FORMAT_I420_FULL, 0, 255, 0, 255, 15, 0.5}};
  for (const Range& range : ranges) {
    const bool full = range.format == L_PIXEL_FORMAT_I420_FULL;
    SCOPED_TRACE(full ? "full" : "studio");
    const int pairs = (range.highChroma - range.lowChroma) / range.chromaStep + 1;
    const int levels = range.highLuma - range.lowLuma + 1;
    double worst = 0, sum[3] = {0, 0, 0};
    long count = 0;
    bool opaque = true;
    testing::Message first;  // the first sample past the tolerance
    for (int u = range.lowChroma; u <= range.highChroma; u += range.chromaStep) {
      // Row pair j holds luma lowLuma + j; chroma column i holds Cr number i.
      LImage yuv, bgra;
      ASSERT_TRUE(yuv.Allocate(range.format, 2 * pairs, 2 * levels));
      ASSERT_TRUE(bgra.Allocate(L_PIXEL_FORMAT_BGRA32, 2 * pairs, 2 * levels));
      for (int row = 0; row < 2 * levels; ++row)
        memset(yuv.GetBits() + row * yuv.stride0, range.lowLuma + row / 2, 2 * pairs);
      for (int row = 0; row < levels; ++row)
        for (int i = 0; i < pairs; ++i) {
          yuv.GetPlane1()[row * yuv.stride1 + i] = uint8_t(u);
          yuv.GetPlane2()[row * yuv.stride2 + i] = uint8_t(range.lowChroma + i * range.chromaStep);
        }
      ASSERT_TRUE(ConvertImage(yuv, bgra));
      for (int row = 0; row < 2 * levels; ++row)
        for (int x = 0; x < 2 * pairs; ++x) {
          const int y = range.lowLuma + row / 2, v = range.lowChroma + (x / 2) * range.chromaStep;
          double rgb[3];
          Bt601ToRgb(full, y, u, v, rgb);
          const uint8_t* p = bgra.GetBits() + row * bgra.stride0 + x * 4;
          for (int i = 0; i < 3; ++i) {
            const double error = std::fabs(p[2 - i] - rgb[i]);
            if (error > FastTolerance(full) && worst <= FastTolerance(full))
              first << "Y " << y << ", Cb " << u << ", Cr " << v << ": channel " << i << " is " << int(p[2 - i])
                    << ", BT.601 " << rgb[i];
            worst = std::max(worst, error);
            sum[i] += error;
          }
          opaque = opaque && p[3] == 255;
          ++count;
        }
    }
    EXPECT_LE(worst, FastTolerance(full)) << first;
    EXPECT_TRUE(opaque);
    for (int i = 0; i < 3; ++i) EXPECT_LE(sum[i] / count, range.meanTolerance) << "mean error, channel " << i;
  }
}

TEST(Yuv, EightPixelGroupsGiveWhatSinglePixelsGive) {
  // 19 x 3 of scattered samples: two groups of eight, three single pixels
  // and an odd row. Each pair of columns converted as an image of its own
  // (too narrow for a group) must give the same bytes.
  for (int format : {L_PIXEL_FORMAT_I420, L_PIXEL_FORMAT_I420_FULL}) {
    SCOPED_TRACE(format);
    LImage yuv, bgra;
    ASSERT_TRUE(yuv.Allocate(format, 19, 3));
    uint8_t* p = yuv.GetBits();
    for (uint32_t i = 0; i < yuv.GetDataSize32(); ++i) p[i] = uint8_t(i * 37 + 11);
    ASSERT_TRUE(bgra.Allocate(L_PIXEL_FORMAT_BGRA32, 19, 3));
    ASSERT_TRUE(ConvertImage(yuv, bgra));
    for (int x = 0; x < 19; x += 2) {
      const int width = x + 1 < 19 ? 2 : 1;
      LImage slice, out;
      ASSERT_TRUE(slice.Allocate(format, width, 3));
      ASSERT_TRUE(out.Allocate(L_PIXEL_FORMAT_BGRA32, width, 3));
      for (int y = 0; y < 3; ++y)
        memcpy(slice.GetBits() + y * slice.stride0, yuv.GetBits() + y * yuv.stride0 + x, width);
      for (int y = 0; y < 2; ++y) {
        slice.GetPlane1()[y * slice.stride1] = yuv.GetPlane1()[y * yuv.stride1 + x / 2];
        slice.GetPlane2()[y * slice.stride2] = yuv.GetPlane2()[y * yuv.stride2 + x / 2];
      }
      ASSERT_TRUE(ConvertImage(slice, out));
      for (int y = 0; y < 3; ++y)
        EXPECT_EQ(memcmp(out.GetBits() + y * out.stride0, bgra.GetBits() + y * bgra.stride0 + x * 4, width * 4), 0)
            << "columns from " << x << ", row " << y;
    }
  }
}

TEST(Yuv, SamplesFollowTheirChannels) {
  // Ramps of grey, red, green and blue, one level per 2 x 2 block: luma
  // never falls, greys stay neutral, and each colour difference moves the
  // way its channel pulls it.
  struct Ramp {
    const char* name;
    int r, g, b;  // 1 where the channel follows the ramp
    int cb, cr;   // +1 never falls, -1 never rises, 0 stays 128
  } ramps[] = {{"grey", 1, 1, 1, 0, 0}, {"red", 1, 0, 0, -1, 1}, {"green", 0, 1, 0, -1, -1}, {"blue", 0, 0, 1, 1, -1}};
  for (int format : {L_PIXEL_FORMAT_I420, L_PIXEL_FORMAT_I420_FULL, L_PIXEL_FORMAT_YUY2}) {
    for (const Ramp& ramp : ramps) {
      SCOPED_TRACE(testing::Message() << format << " " << ramp.name);
      LImage rgb, yuv;
      ASSERT_TRUE(rgb.Allocate(L_PIXEL_FORMAT_RGB24, 512, 2));
      for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 512; ++x) {
          uint8_t* p = rgb.GetBits() + row * rgb.stride0 + x * 3;
          p[0] = uint8_t(ramp.r * (x / 2)), p[1] = uint8_t(ramp.g * (x / 2)), p[2] = uint8_t(ramp.b * (x / 2));
        }
      ASSERT_TRUE(yuv.Allocate(format, 512, 2));
      ASSERT_TRUE(ConvertImage(rgb, yuv));
      int lastY = -1, lastCb = -1, lastCr = -1;
      for (int level = 0; level < 256; ++level) {
        int y, cb, cr;
        if (format == L_PIXEL_FORMAT_YUY2) {
          const uint8_t* p = yuv.GetBits() + level * 4;
          y = p[0], cb = p[1], cr = p[3];
          EXPECT_EQ(p[2], y);
        } else {
          y = yuv.GetBits()[2 * level];
          cb = yuv.GetPlane1()[level];
          cr = yuv.GetPlane2()[level];
        }
        EXPECT_GE(y, lastY) << level;
        const auto follows = [&](int value, int last, int way) {
          if (way == 0) return value == 128;
          return last < 0 || (way > 0 ? value >= last : value <= last);
        };
        EXPECT_TRUE(follows(cb, lastCb, ramp.cb)) << level << ": Cb " << cb << " after " << lastCb;
        EXPECT_TRUE(follows(cr, lastCr, ramp.cr)) << level << ": Cr " << cr << " after " << lastCr;
        lastY = y, lastCb = cb, lastCr = cr;
      }
      EXPECT_GT(lastY, yuv.GetBits()[0]);
    }
  }
}

TEST(Yuv, GreysComeBackGreyAndGrowWithLuma) {
  // Every luma level with neutral chroma, through both paths back to RGB:
  // equal channels that never fall, black at the darkest level and white
  // at the lightest.
  for (int format : {L_PIXEL_FORMAT_I420, L_PIXEL_FORMAT_I420_FULL}) {
    const bool full = format == L_PIXEL_FORMAT_I420_FULL;
    SCOPED_TRACE(full ? "full" : "studio");
    LImage yuv, bgr, bgra;
    ASSERT_TRUE(yuv.Allocate(format, 512, 2));
    for (int row = 0; row < 2; ++row)
      for (int x = 0; x < 512; ++x) yuv.GetBits()[row * yuv.stride0 + x] = uint8_t(x / 2);
    memset(yuv.GetPlane1(), 128, 256);
    memset(yuv.GetPlane2(), 128, 256);
    ASSERT_TRUE(bgr.Allocate(L_PIXEL_FORMAT_BGR24, 512, 2));
    ASSERT_TRUE(bgra.Allocate(L_PIXEL_FORMAT_BGRA32, 512, 2));
    ASSERT_TRUE(ConvertImage(yuv, bgr));
    ASSERT_TRUE(ConvertImage(yuv, bgra));
    int lastExact = 0, lastFast = 0;
    for (int level = 0; level < 256; ++level) {
      const uint8_t* e = bgr.GetBits() + 2 * level * 3;
      const uint8_t* f = bgra.GetBits() + 2 * level * 4;
      EXPECT_TRUE(e[0] == e[1] && e[1] == e[2]) << level;
      EXPECT_TRUE(f[0] == f[1] && f[1] == f[2]) << level;
      EXPECT_GE(e[0], lastExact) << level;
      EXPECT_GE(f[0], lastFast) << level;
      lastExact = e[0], lastFast = f[0];
    }
    const int black = full ? 0 : 16, white = full ? 255 : 235;
    EXPECT_EQ(bgr.GetBits()[2 * black * 3], 0);
    EXPECT_EQ(bgra.GetBits()[2 * black * 4], 0);
    EXPECT_EQ(bgr.GetBits()[2 * white * 3], 255);
    // Full range keeps luma as it is, so white is white on the BGRA32 path too.
    if (full) {
      EXPECT_EQ(bgra.GetBits()[2 * white * 4], 255);
    }
  }
}

TEST(Yuv, RoundTripsComeBackWithinTheirRounding) {
  // 4096 colours (each channel in steps of 17), one per 2 x 2 block, to
  // each YUV format and back. Studio range quantises more coarsely than
  // full range; the BGRA32 path adds its own few levels.
  LImage rgb;
  ASSERT_TRUE(rgb.Allocate(L_PIXEL_FORMAT_RGB24, 128, 128));
  const auto colour = [](int x, int y, int channel) {
    const int index = (y / 2) * 64 + x / 2;
    return 17 * ((index >> (4 * channel)) & 15);
  };
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x)
      for (int channel = 0; channel < 3; ++channel)
        rgb.GetBits()[y * rgb.stride0 + x * 3 + channel] = uint8_t(colour(x, y, channel));
  struct Case {
    int format, back, tolerance;
  } cases[] = {
      {L_PIXEL_FORMAT_I420, L_PIXEL_FORMAT_BGR24, 2},        // studio steps: 255/219 and 255/224 of a level
      {L_PIXEL_FORMAT_I420_FULL, L_PIXEL_FORMAT_BGR24, 1},   // full-range steps: one level
      {L_PIXEL_FORMAT_YUY2, L_PIXEL_FORMAT_BGR24, 2},        // studio range, chroma per pair
      {L_PIXEL_FORMAT_I420, L_PIXEL_FORMAT_BGRA32, 4},       // plus the 1/32 coefficients
      {L_PIXEL_FORMAT_I420_FULL, L_PIXEL_FORMAT_BGRA32, 3},  // plus the 1/32 coefficients
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " to " << c.back);
    LImage yuv, out;
    ASSERT_TRUE(yuv.Allocate(c.format, 128, 128));
    ASSERT_TRUE(out.Allocate(c.back, 128, 128));
    ASSERT_TRUE(ConvertImage(rgb, yuv));
    ASSERT_TRUE(ConvertImage(yuv, out));
    const int step = c.back == L_PIXEL_FORMAT_BGRA32 ? 4 : 3;
    int worst = 0;
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 128; ++x)
        for (int channel = 0; channel < 3; ++channel) {
          const int got = out.GetBits()[y * out.stride0 + x * step + 2 - channel];
          worst = std::max(worst, std::abs(got - colour(x, y, channel)));
        }
    EXPECT_LE(worst, c.tolerance);
  }
}

TEST(Yuv, RangeConversionBetweenTheTwoI420Formats) {
  LImage studio, full, back;
  ASSERT_TRUE(studio.Allocate(L_PIXEL_FORMAT_I420, 256, 2));
  for (int x = 0; x < 256; ++x) studio.GetBits()[x] = studio.GetBits()[256 + x] = uint8_t(x);
  for (int x = 0; x < 128; ++x) {
    studio.GetPlane1()[x] = uint8_t(2 * x);
    studio.GetPlane2()[x] = uint8_t(2 * x + 1);
  }
  ASSERT_TRUE(full.Allocate(L_PIXEL_FORMAT_I420_FULL, 256, 2));
  ASSERT_TRUE(ConvertImage(studio, full));
  struct Map {
    int in, out;
  } luma[] = {{0, 0}, {15, 0}, {16, 0}, {17, 1}, {128, 130}, {235, 255}, {255, 255}},
    chroma[] = {{0, 0}, {14, 0}, {16, 1}, {128, 128}, {240, 255}, {254, 255}};
  for (const Map& m : luma) EXPECT_EQ(full.GetBits()[m.in], m.out) << "luma " << m.in;
  for (const Map& m : chroma) EXPECT_EQ(full.GetPlane1()[m.in / 2], m.out) << "Cb " << m.in;
  EXPECT_EQ(full.GetPlane2()[128 / 2], 129);  // Cr plane maps to Cr plane (129 in)

  LImage limited;
  ASSERT_TRUE(limited.Allocate(L_PIXEL_FORMAT_I420, 256, 2));
  studio.format = L_PIXEL_FORMAT_I420_FULL;  // the same bytes read as full range
  ASSERT_TRUE(ConvertImage(studio, limited));
  const Map toLuma[] = {{0, 16}, {255, 235}, {128, 126}};
  const Map toChroma[] = {{0, 16}, {2, 17}, {128, 128}, {254, 239}};
  for (const Map& m : toLuma) EXPECT_EQ(limited.GetBits()[m.in], m.out) << "luma " << m.in;
  for (const Map& m : toChroma) EXPECT_EQ(limited.GetPlane1()[m.in / 2], m.out) << "Cb " << m.in;
  EXPECT_EQ(LimitChromaFromFull(1), 16);
  EXPECT_EQ(LimitChromaFromFull(255), 240);
}

TEST(Yuv, OddSizesTakeChromaFromTheirOwnPixels) {
  // 3 x 3 BGRA32 with four distinct colours in the chroma blocks.
  const uint8_t red[4] = {0, 0, 255, 255}, green[4] = {0, 255, 0, 255};
  const uint8_t blue[4] = {255, 0, 0, 255}, white[4] = {255, 255, 255, 255};
  LImage rgb;
  ASSERT_TRUE(rgb.Allocate(L_PIXEL_FORMAT_BGRA32, 3, 3));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) {
      const uint8_t* c = x < 2 ? (y < 2 ? red : blue) : (y < 2 ? green : white);
      memcpy(rgb.GetBits() + y * rgb.stride0 + x * 4, c, 4);
    }
  for (int format : {L_PIXEL_FORMAT_I420, L_PIXEL_FORMAT_I420_FULL}) {
    LImage yuv;
    ASSERT_TRUE(yuv.Allocate(format, 3, 3));
    ASSERT_TRUE(ConvertImage(rgb, yuv));
    const bool full = format == L_PIXEL_FORMAT_I420_FULL;
    const std::vector<uint8_t> cb(yuv.GetPlane1(), yuv.GetPlane1() + 4);
    const std::vector<uint8_t> cr(yuv.GetPlane2(), yuv.GetPlane2() + 4);
    if (full) {
      EXPECT_EQ(cb, (std::vector<uint8_t>{85, 44, 255, 128}));
      EXPECT_EQ(cr, (std::vector<uint8_t>{255, 21, 107, 128}));
    } else {
      EXPECT_EQ(cb, (std::vector<uint8_t>{90, 54, 240, 128}));
      EXPECT_EQ(cr, (std::vector<uint8_t>{240, 34, 110, 128}));
      EXPECT_EQ(yuv.GetBits()[2], 144);
      EXPECT_EQ(yuv.GetBits()[2 * yuv.stride0 + 2], 235);
    }
  }

  // Mixed blocks: the averages round to nearest, halves down.
  LImage pair;
  ASSERT_TRUE(pair.Allocate(L_PIXEL_FORMAT_RGB24, 1, 2));
  const uint8_t top[3] = {255, 0, 0}, bottom[3] = {0, 0, 255};
  memcpy(pair.GetBits(), top, 3);
  memcpy(pair.GetBits() + pair.stride0, bottom, 3);
  LImage yuv;
  ASSERT_TRUE(yuv.Allocate(L_PIXEL_FORMAT_I420, 1, 2));
  ASSERT_TRUE(ConvertImage(pair, yuv));
  EXPECT_EQ(*yuv.GetPlane1(), 165);  // BT.601: 165.1 for the average (127.5, 0, 127.5)
  EXPECT_EQ(*yuv.GetPlane2(), 175);  // 174.9
}

TEST(Yuv, Yuy2PairsAndOddWidths) {
  // RGB24 3 x 1: red, green, blue.
  LImage rgb;
  ASSERT_TRUE(rgb.Allocate(L_PIXEL_FORMAT_RGB24, 3, 1));
  const uint8_t row[9] = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  memcpy(rgb.GetBits(), row, 9);
  LImage yuy2;
  ASSERT_TRUE(yuy2.Allocate(L_PIXEL_FORMAT_YUY2, 3, 1));
  EXPECT_EQ(yuy2.stride0, 8);
  ASSERT_TRUE(ConvertImage(rgb, yuy2));
  const std::vector<uint8_t> bytes(yuy2.GetBits(), yuy2.GetBits() + 8);
  // The pair's chroma is that of its average (127.5, 127.5, 0): 72.0, 137.1.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{81, 72, 144, 137, 41, 240, 41, 110}));

  // Back to BGRA32: the third pixel takes the first luma of the second pair.
  yuy2.GetBits()[6] = 200;
  LImage bgra;
  ASSERT_TRUE(bgra.Allocate(L_PIXEL_FORMAT_BGRA32, 3, 1));
  ASSERT_TRUE(ConvertImage(yuy2, bgra));
  EXPECT_EQ(std::vector<uint8_t>(bgra.GetBits() + 8, bgra.GetBits() + 11),
            (std::vector<uint8_t>{255, 0, 0}));  // blue: BT.601 gives B 255, G 0, R 0.4
  EXPECT_EQ(bgra.GetBits()[11], 255);
}

TEST(Yuv, FillsOfOddWidthsReachTheLastPixel) {
  // A new image is filled with one colour on first access; YUY2 stores two
  // pixels per four bytes, so an odd width ends in a pair of its own. Every
  // pixel must come back as the colour a two-pixel image of it gives.
  const uint32_t colours[] = {L_OPAQUE_MAGENTA, 0xFF000000, 0xFFFFFFFF, 0xFF2080E0, 0xFFC04010};
  for (int format : {L_PIXEL_FORMAT_YUY2, L_PIXEL_FORMAT_I420, L_PIXEL_FORMAT_I420_FULL}) {
    for (uint32_t colour : colours) {
      LImage reference, referenceBgra;
      ASSERT_TRUE(reference.Allocate(format, 2, 2));
      limage_detail::FillWithWord(reference, colour);
      ASSERT_TRUE(referenceBgra.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 2));
      ASSERT_TRUE(ConvertImage(reference, referenceBgra));
      uint32_t expected;
      memcpy(&expected, referenceBgra.GetBits(), 4);
      for (int channel = 0; channel < 3; ++channel)
        EXPECT_NEAR(int(expected >> (8 * channel) & 0xFF), int(colour >> (8 * channel) & 0xFF), 4)
            << format << ", colour " << std::hex << colour;
      for (int width : {1, 3, 5, 7}) {
        SCOPED_TRACE(testing::Message() << "format " << format << ", width " << width << ", colour " << std::hex
                                        << colour);
        LImage yuv, bgra;
        ASSERT_TRUE(yuv.Allocate(format, width, 3));
        limage_detail::FillWithWord(yuv, colour);
        ASSERT_TRUE(bgra.Allocate(L_PIXEL_FORMAT_BGRA32, width, 3));
        ASSERT_TRUE(ConvertImage(yuv, bgra));
        for (int y = 0; y < 3; ++y)
          for (int x = 0; x < width; ++x) {
            uint32_t got;
            memcpy(&got, bgra.GetBits() + y * bgra.stride0 + x * 4, 4);
            EXPECT_EQ(got, expected) << x << "," << y << ": " << std::hex << got << ", not " << expected;
          }
      }
    }
  }
  // The two fills that happen on their own: opaque magenta for a header-only
  // image, black for a placeholder's pixels.
  for (int width : {1, 3, 5, 7}) {
    SCOPED_TRACE(width);
    LImageInfo info;
    info.Init(L_PIXEL_FORMAT_YUY2, width, 2);
    LImage magenta(info, false), black;
    black.AttachStore(info, new LImageStore(L_IMAGE_STORE_PLACEHOLDER));
    ASSERT_NE(magenta.GetBits(), nullptr);
    ASSERT_NE(black.GetBits(), nullptr);
    const uint8_t* last = magenta.GetBits() + magenta.stride0 + (width - 1) / 2 * 4;
    EXPECT_EQ(std::vector<uint8_t>(last, last + 4), (std::vector<uint8_t>{106, 202, 106, 222}));
    last = black.GetBits() + black.stride0 + (width - 1) / 2 * 4;
    EXPECT_EQ(std::vector<uint8_t>(last, last + 4), (std::vector<uint8_t>{16, 128, 16, 128}));
  }
}

TEST(Yuv, Yuy2AndI420ShareChromaRows) {
  // YUY2 3 x 3: the chroma of rows 0 and 2 is kept, that of row 1 dropped.
  LImage yuy2;
  ASSERT_TRUE(yuy2.Allocate(L_PIXEL_FORMAT_YUY2, 3, 3));
  for (int y = 0; y < 3; ++y) {
    uint8_t* p = yuy2.GetBits() + y * yuy2.stride0;
    const uint8_t r[8] = {uint8_t(10 * y), uint8_t(100 + y), uint8_t(10 * y + 1), uint8_t(150 + y),
                          uint8_t(10 * y + 2), uint8_t(110 + y), uint8_t(10 * y + 3),
                          uint8_t(160 + y)};
    memcpy(p, r, 8);
  }
  LImage i420;
  ASSERT_TRUE(i420.Allocate(L_PIXEL_FORMAT_I420, 3, 3));
  ASSERT_TRUE(ConvertImage(yuy2, i420));
  EXPECT_EQ(std::vector<uint8_t>(i420.GetBits(), i420.GetBits() + 9),
            (std::vector<uint8_t>{0, 1, 2, 10, 11, 12, 20, 21, 22}));
  EXPECT_EQ(std::vector<uint8_t>(i420.GetPlane1(), i420.GetPlane1() + 4),
            (std::vector<uint8_t>{100, 110, 102, 112}));
  EXPECT_EQ(std::vector<uint8_t>(i420.GetPlane2(), i420.GetPlane2() + 4),
            (std::vector<uint8_t>{150, 160, 152, 162}));

  // And back: both rows of a pair take the same chroma row; the unowned
  // luma of an odd width repeats the last pixel's.
  LImage again;
  ASSERT_TRUE(again.Allocate(L_PIXEL_FORMAT_YUY2, 3, 3));
  ASSERT_TRUE(ConvertImage(i420, again));
  const uint8_t* row1 = again.GetBits() + again.stride0;
  EXPECT_EQ(std::vector<uint8_t>(row1, row1 + 8),
            (std::vector<uint8_t>{10, 100, 11, 150, 12, 110, 12, 160}));
  const uint8_t* row2 = again.GetBits() + 2 * again.stride0;
  EXPECT_EQ(std::vector<uint8_t>(row2, row2 + 8),
            (std::vector<uint8_t>{20, 102, 21, 152, 22, 112, 22, 162}));
}

TEST(Yuv, Nv12SplitsItsInterleavedChroma) {
  LImage nv12;
  nv12.SetLayout(L_PIXEL_FORMAT_NV12, 4, 2, 4, 4, 0, 0);
  LImageInfo header = nv12;
  ASSERT_TRUE(nv12.Create(header));
  const uint8_t bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 0xA0, 0xB0, 0xA1, 0xB1};
  memcpy(nv12.GetBits(), bytes, 12);
  LImageInfo i420;
  i420.Init(L_PIXEL_FORMAT_I420, 4, 2);
  LImage out;
  out.SetInfo(i420);
  ASSERT_TRUE(ConvertImage(nv12, out));
  EXPECT_EQ(out.format, L_PIXEL_FORMAT_I420);
  EXPECT_EQ(out.stride0 % 16, 0);
  EXPECT_EQ(std::vector<uint8_t>(out.GetBits(), out.GetBits() + 4),
            (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(std::vector<uint8_t>(out.GetBits() + out.stride0, out.GetBits() + out.stride0 + 4),
            (std::vector<uint8_t>{5, 6, 7, 8}));
  EXPECT_EQ(std::vector<uint8_t>(out.GetPlane1(), out.GetPlane1() + 2),
            (std::vector<uint8_t>{0xA0, 0xA1}));
  EXPECT_EQ(std::vector<uint8_t>(out.GetPlane2(), out.GetPlane2() + 2),
            (std::vector<uint8_t>{0xB0, 0xB1}));

  LImage notNv12;
  ASSERT_TRUE(notNv12.Allocate(L_PIXEL_FORMAT_I420, 4, 2));
  EXPECT_FALSE(ConvertNv12ToI420(out, notNv12));
}

TEST(Yuv, VectorChromaSplitMatchesThePlainLoop) {
  // Every alignment member over runs around the 32-pair block size.
  alignas(16) uint8_t source[2 * 200 + 16];
  for (size_t i = 0; i < sizeof(source); ++i) source[i] = uint8_t(i * 13 + 5);
  for (int member = 0; member < 8; ++member) {
    const bool s = member & 4, p1 = member & 2, p2 = member & 1;
    const LSplitChromaFn split = SelectSplitInterleavedChromaSse2(s, p1, p2);
    for (size_t pairs : {size_t(0), size_t(31), size_t(32), size_t(33), size_t(64), size_t(199)}) {
      SCOPED_TRACE(testing::Message() << "member " << member << ", " << pairs << " pairs");
      alignas(16) uint8_t u[224], v[224], uRef[224], vRef[224];
      memset(u, 0xEE, sizeof(u));
      memset(v, 0xEE, sizeof(v));
      memset(uRef, 0xEE, sizeof(uRef));
      memset(vRef, 0xEE, sizeof(vRef));
      const uint8_t* from = source + (s ? 0 : 1);
      uint8_t* to1 = u + (p1 ? 0 : 3);
      uint8_t* to2 = v + (p2 ? 0 : 5);
      split(to2, to1, from, pairs);
      SplitInterleavedChroma(vRef + (p2 ? 0 : 5), uRef + (p1 ? 0 : 3), from, pairs);
      EXPECT_EQ(memcmp(u, uRef, sizeof(u)), 0);
      EXPECT_EQ(memcmp(v, vRef, sizeof(v)), 0);
    }
  }
  const uint8_t pairs[4] = {1, 2, 3, 4};
  uint8_t a[2], b[2];
  SplitInterleavedChroma(b, a, pairs, 2);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a[1], 3);
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(b[1], 4);
}

TEST(Yuv, WideNv12FramesSplitWithTheVectorPath) {
  // Padded rows split row by row; a frame whose chroma rows follow each
  // other without gaps splits in one run.
  struct Case {
    int width, padding;
  } cases[] = {{130, 14}, {128, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const int width = c.width, padding = c.padding, height = 6;
    LImage nv12;
    nv12.SetLayout(L_PIXEL_FORMAT_NV12, width, height, width + padding, width + padding, 0, 0);
    LImageInfo header = nv12;
    ASSERT_TRUE(nv12.Create(header));
    for (uint32_t i = 0; i < nv12.GetDataSize32(); ++i) nv12.GetBits()[i] = uint8_t(i * 7);
    LImage i420;
    ASSERT_TRUE(ConvertNv12ToI420(i420, nv12));
    for (int row = 0; row < 3; ++row)
      for (int k = 0; k < (width + 1) / 2; ++k) {
        const uint8_t* pair = nv12.GetPlane1() + row * nv12.stride1 + 2 * k;
        ASSERT_EQ(i420.GetPlane1()[row * i420.stride1 + k], pair[0]) << row << "," << k;
        ASSERT_EQ(i420.GetPlane2()[row * i420.stride2 + k], pair[1]) << row << "," << k;
      }
    for (int row = 0; row < height; ++row)
      ASSERT_EQ(memcmp(i420.GetBits() + row * i420.stride0, nv12.GetBits() + row * nv12.stride0,
                       width),
                0);
  }
}

// An image with rows padded past their pixels, every byte of its store set.
void PaddedImage(LImage& image, int format, int width, int height, uint8_t fill) {
  LImageInfo header;
  header.Init(format, width, height);
  const bool planar = format != L_PIXEL_FORMAT_BGRA32;
  const int stride0 = planar ? width + 7 : width * 4 + 12, chromaStride = (width + 1) / 2 + 5;
  ASSERT_TRUE(image.CreateWithStrides(header, stride0, planar ? chromaStride : 0, planar ? chromaStride : 0));
  memset(image.GetBits(), fill, image.GetDataSize32());
}

// Bytes weighted to the ends, where the clamps and the rounding of the sums
// are decided.
void RandomBytes(LImage& image, uint32_t seed) {
  uint32_t state = seed * 2654435761u + 1;
  uint8_t* bytes = image.GetBits();
  for (uint32_t i = 0; i < image.GetDataSize32(); ++i) {
    state = state * 1664525u + 1013904223u;
    const uint32_t r = state >> 24;
    bytes[i] = r < 40 ? 0 : r < 80 ? 255 : uint8_t(state >> 13);
  }
}

TEST(Yuv, VectorLevelsMatchThePlainLoops) {
  // Widths over every remainder of the 16-, 32- and 64-pixel groups, so that each
  // edge column falls to the plain loop at some width; odd heights end in a
  // row without a partner. The destination rows are padded with a sentinel
  // that both levels must leave alone, so comparing the whole stores also
  // shows any write past a row.
  std::vector<int> widths;
  for (int w = 1; w <= 130; ++w) widths.push_back(w);
  for (int w : {191, 192, 193, 1921}) widths.push_back(w);
  const LYuvVectorLevel best = BestYuvVectorLevel();
  if (best < L_YUV_AVX2) std::printf("[   NOTE   ] this processor has no AVX2: that level is not compared\n");
  if (best < L_YUV_AVX512) std::printf("[   NOTE   ] this processor has no AVX-512: that level is not compared\n");
  for (LYuvVectorLevel level : {L_YUV_SSE2, L_YUV_AVX2, L_YUV_AVX512}) {
    if (level > best) continue;
    for (int format : {L_PIXEL_FORMAT_I420, L_PIXEL_FORMAT_I420_FULL})
      for (int width : widths)
        for (int height : {1, 2, 5}) {
          SCOPED_TRACE(testing::Message()
                       << "level " << level << ", format " << format << ", " << width << " x " << height);
          const uint32_t seed = uint32_t(width * 8 + height);
          LImage bgra, plainYuv, vectorYuv;
          PaddedImage(bgra, L_PIXEL_FORMAT_BGRA32, width, height, 0);
          RandomBytes(bgra, seed);
          PaddedImage(plainYuv, format, width, height, 0xEE);
          PaddedImage(vectorYuv, format, width, height, 0xEE);
          ASSERT_TRUE(ConvertBgra32ToPlanarAt(plainYuv, bgra, L_YUV_PLAIN));
          ASSERT_TRUE(ConvertBgra32ToPlanarAt(vectorYuv, bgra, level));
          ASSERT_EQ(memcmp(plainYuv.GetBits(), vectorYuv.GetBits(), plainYuv.GetDataSize32()), 0) << "to YUV";

          LImage yuv, plainBgra, vectorBgra;
          PaddedImage(yuv, format, width, height, 0);
          RandomBytes(yuv, seed);
          PaddedImage(plainBgra, L_PIXEL_FORMAT_BGRA32, width, height, 0xEE);
          PaddedImage(vectorBgra, L_PIXEL_FORMAT_BGRA32, width, height, 0xEE);
          ASSERT_TRUE(ConvertPlanarToBgra32At(plainBgra, yuv, L_YUV_PLAIN));
          ASSERT_TRUE(ConvertPlanarToBgra32At(vectorBgra, yuv, level));
          ASSERT_EQ(memcmp(plainBgra.GetBits(), vectorBgra.GetBits(), plainBgra.GetDataSize32()), 0) << "to BGRA32";
        }
  }
}

TEST(Yuv, ClampTable) {
  const uint8_t* clamp = GetClampTable();
  EXPECT_EQ(clamp[-1024], 0);
  EXPECT_EQ(clamp[-1], 0);
  EXPECT_EQ(clamp[0], 0);
  EXPECT_EQ(clamp[200], 200);
  EXPECT_EQ(clamp[255], 255);
  EXPECT_EQ(clamp[1279], 255);
  EXPECT_EQ(GetClampTable(), clamp);
}

}  // namespace
