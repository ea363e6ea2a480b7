#include "image/LImage.h"
#include "image/LImageConvert.h"
#include "image/LRgb16.h"
#include "image/LYuv.h"

#include <gtest/gtest.h>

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
  // Widening replicates the top bits and packing gives every field back.
  for (uint32_t v = 0; v < 64; ++v) {
    EXPECT_EQ(Widen6(v), (v << 2) | (v >> 4));
    EXPECT_EQ(Widen6(v) >> 2, v);
    if (v < 32) {
      EXPECT_EQ(Widen5(v), (v << 3) | (v >> 2));
      EXPECT_EQ(Widen5(v) >> 3, v);
    }
  }
  EXPECT_EQ(RepackRgb555ToRgb565(0x03E0), 0x07E0);
  EXPECT_EQ(RepackRgb565ToRgb555(0x07E0), 0x03E0);
  EXPECT_EQ(RepackRgb565ToArgb1555(0x07E0), 0x83E0);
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

TEST(Yuv, SixteenPixelRowsTakeTheVectorPathWithTheSameResults) {
  // 19 x 3: two groups of eight, three single pixels and an odd row.
  LImage yuv;
  ASSERT_TRUE(yuv.Allocate(L_PIXEL_FORMAT_I420, 19, 3));
  uint8_t* p = yuv.GetBits();
  for (uint32_t i = 0; i < yuv.GetDataSize32(); ++i) p[i] = uint8_t(i * 37 + 11);
  for (int format : {L_PIXEL_FORMAT_I420, L_PIXEL_FORMAT_I420_FULL}) {
    yuv.format = format;
    LImage bgra;
    ASSERT_TRUE(bgra.Allocate(L_PIXEL_FORMAT_BGRA32, 19, 3));
    ASSERT_TRUE(ConvertImage(yuv, bgra));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 19; ++x) {
        const int luma = yuv.GetBits()[y * yuv.stride0 + x];
        const int u = yuv.GetPlane1()[(y / 2) * yuv.stride1 + x / 2] - 128;
        const int v = yuv.GetPlane2()[(y / 2) * yuv.stride2 + x / 2] - 128;
        const bool full = format == L_PIXEL_FORMAT_I420_FULL;
        const int t = full ? 32 * luma : (luma - 16) * 37 + 16;
        const auto sat = [](int n) { return n < 0 ? 0 : n > 255 ? 255 : n; };
        const uint8_t* out = bgra.GetBits() + y * bgra.stride0 + x * 4;
        SCOPED_TRACE(testing::Message() << format << " at " << x << "," << y);
        EXPECT_EQ(out[0], sat((t + (full ? 57 : 65) * u) >> 5));
        EXPECT_EQ(out[1], sat((t - (full ? 11 : 13) * u - (full ? 23 : 26) * v) >> 5));
        EXPECT_EQ(out[2], sat((t + (full ? 45 : 51) * v) >> 5));
        EXPECT_EQ(out[3], 255);
      }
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
  EXPECT_EQ(*yuv.GetPlane1(), RgbToCb601(255, 0, 255, 1));
  EXPECT_EQ(*yuv.GetPlane2(), RgbToCr601(255, 0, 255, 1));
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
  EXPECT_EQ(bytes, (std::vector<uint8_t>{81, RgbToCb601(255, 255, 0, 1), 144,
                                         RgbToCr601(255, 255, 0, 1), 41, 240, 41, 110}));

  // Back to BGRA32: the third pixel takes the first luma of the second pair.
  yuy2.GetBits()[6] = 200;
  LImage bgra;
  ASSERT_TRUE(bgra.Allocate(L_PIXEL_FORMAT_BGRA32, 3, 1));
  ASSERT_TRUE(ConvertImage(yuy2, bgra));
  uint8_t expected[3];
  YuvToBgr601(41, YuvChromaTerms601(240, 110), GetClampTable(), expected);
  EXPECT_EQ(std::vector<uint8_t>(bgra.GetBits() + 8, bgra.GetBits() + 11),
            std::vector<uint8_t>(expected, expected + 3));
  EXPECT_EQ(bgra.GetBits()[11], 255);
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
