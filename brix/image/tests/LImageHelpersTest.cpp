#include "image/LImage.h"
#include "image/LImageHelpers.h"
#include "image/LImageSurface.h"

#include "gen/LCancelCheck.h"

#include <objidl.h>
#include <gdiplus.h>
#include <gtest/gtest.h>

#include "KCancelAfter.h"
#include "KTestSupport.h"

#include <cstring>

namespace {

TEST(LRandom, Xorshift128) {
  LRandom random;
  random.Seed(1, 2, 3, 4);
  // t = 1 ^ (1 << 11) = 0x801; w = 4 ^ 0 ^ 0x801 ^ 0x8 = 0x80D
  EXPECT_EQ(random.Next(), 0x80Du);
  EXPECT_EQ(random.x, 2u);
  EXPECT_EQ(random.y, 3u);
  EXPECT_EQ(random.z, 4u);
  EXPECT_EQ(random.w, 0x80Du);

  LRandom zero, one;
  zero.Seed(0, 0, 0, 0);
  one.Seed(1, 0, 0, 0);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(zero.Next(), one.Next());
  EXPECT_NE(zero.Next(), 0u);

  // Seeded from the runtime's generator, whose values are below 32768: x is
  // never 0, so the words are never all zero.
  LRandom seeded;
  seeded.SeedRandom();
  EXPECT_GE(seeded.x, 1u);
  EXPECT_LE(seeded.x, 32768u);
  EXPECT_LE(seeded.w, 32767u);
}

TEST(LProcessorFeatures, ProbedWithTheFlagsOfThisProcessor) {
  const LProcessorFeatures& features = GetProcessorFeatures();
  EXPECT_EQ(features.probed, 1);
  // Every x86-64 processor has MMX, SSE and SSE2.
  EXPECT_EQ(features.mmx, 1);
  EXPECT_EQ(features.sse, 1);
  EXPECT_EQ(features.sse2, 1);
  EXPECT_LE(features.sse3, 1);
}

TEST(ANGradientStop, OrderAndDifference) {
  ANGradientStop a(0xFF112233, 0.25f), b(0xFF112233, 0.25f + 1e-9f), c(0xFF112233, 1.5f);
  EXPECT_FLOAT_EQ(c.position, 1.0f);
  EXPECT_FLOAT_EQ(ANGradientStop(0, -3.0f).position, 0.0f);
  EXPECT_TRUE(ANGradientStop::IsAfter(c, a));
  EXPECT_FALSE(ANGradientStop::IsAfter(a, b));
  EXPECT_FALSE(ANGradientStop::Differs(a, b));
  EXPECT_TRUE(ANGradientStop::Differs(a, c));
  EXPECT_TRUE(ANGradientStop::Differs(a, ANGradientStop(0xFF112234, 0.25f)));
}

TEST(GradientColourTable, Stops) {
  uint32_t table[256];
  EXPECT_TRUE(BuildGradientColourTable(nullptr, table));
  for (uint32_t entry : table) ASSERT_EQ(entry, 0u);

  ANGradientStop single(0x00336699, 0.4f);
  ASSERT_TRUE(BuildGradientColourTable(&single, table));
  for (uint32_t entry : table) ASSERT_EQ(entry, 0xFF336699u);

  // Given out of order: white at 1, black at 0.
  ANGradientStop black(0xFF000000, 0.0f), white(0xFFFFFFFF, 1.0f);
  white.next = &black;
  ASSERT_TRUE(BuildGradientColourTable(&white, table));
  EXPECT_EQ(table[0], 0xFF000000u);
  EXPECT_EQ(table[128], 0xFF808080u);
  EXPECT_EQ(table[255], 0xFFFEFEFEu);
  EXPECT_EQ(white.next, &black);  // the caller's list is left alone

  // Three stops: red -> green in the first half, green -> blue after it.
  ANGradientStop red(0xFFFF0000, 0.0f), green(0xFF00FF00, 0.5f), blue(0xFF0000FF, 1.0f);
  red.next = &green;
  green.next = &blue;
  ASSERT_TRUE(BuildGradientColourTable(&red, table));
  EXPECT_EQ(table[64], 0xFF808000u);
  EXPECT_EQ(table[128], 0xFF00FF00u);
  EXPECT_EQ(table[192], 0xFF008080u);
}

TEST(GradientColourTable, KeepsTheLastColourBeyondTheLastStop) {
  // Stops ending at 0.5: entries past it stay white rather than running
  // past 255 into the neighbouring channels.
  ANGradientStop black(0xFF000000, 0.0f), white(0xFFFFFFFF, 0.5f);
  black.next = &white;
  uint32_t table[256];
  ASSERT_TRUE(BuildGradientColourTable(&black, table));
  EXPECT_EQ(table[64], 0xFF808080u);
  for (int i = 128; i < 256; ++i) ASSERT_EQ(table[i], 0xFFFFFFFFu) << i;
  // Before the first stop the first colour holds.
  ANGradientStop late(0xFF102030, 0.5f), end(0xFF405060, 1.0f);
  late.next = &end;
  ASSERT_TRUE(BuildGradientColourTable(&late, table));
  EXPECT_EQ(table[0], 0xFF102030u);
  EXPECT_EQ(table[127], 0xFF102030u);
}

TEST(ImageSurface, GdiplusPixelFormats) {
  const int32_t expected[L_PIXEL_FORMAT_COUNT] = {0x26200A, 0x21808, 0x21006, 0x61007, 0x21005,
                                                  0,        0,       0,       0,       0,
                                                  0,        0x30402, 0x30803};
  for (int f = 0; f < L_PIXEL_FORMAT_COUNT; ++f) EXPECT_EQ(GdiplusPixelFormatOf(f), expected[f]) << f;
  EXPECT_EQ(GdiplusPixelFormatOf(-1), 0);
}

TEST(ImageSurface, GdiDrawsIntoACopyThatComesBack) {
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 8, 6));
  memset(image.GetBits(), 0x40, image.GetDataSize32());
  {
    LGdiSurface surface;
    ASSERT_TRUE(surface.Bind(&image));
    EXPECT_EQ(surface.width, 8);
    EXPECT_EQ(surface.clip.bottom, 6);
    HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
    RECT rect = {2, 1, 4, 3};
    FillRect(surface.dc, &rect, brush);
    DeleteObject(brush);
  }  // copied back here
  const auto pixel = [&](int x, int y) {
    const uint8_t* p = image.GetBits() + y * image.stride0 + x * 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  };
  EXPECT_EQ(pixel(2, 1), 0xFF0000u);  // red, top-down rows
  EXPECT_EQ(pixel(3, 2), 0xFF0000u);
  EXPECT_EQ(pixel(4, 1), 0x404040u);
  EXPECT_EQ(pixel(2, 3), 0x404040u);
}

class GdiplusSession : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gdiplus_.Started()); }
  ktest::GdiplusSession gdiplus_;
};

TEST_F(GdiplusSession, OffscreenSurfaceDrawsStraightIntoThePixels) {
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 10, 4));
  {
    LOffscreenSurface surface;
    ASSERT_TRUE(surface.AttachImage(&image));
    ASSERT_NE(surface.graphics, nullptr);
    EXPECT_EQ(surface.clip.right, 10);
    Gdiplus::GpSolidFill* brush = nullptr;
    ASSERT_EQ(Gdiplus::DllExports::GdipCreateSolidFill(0xFF00FF00, &brush), Gdiplus::Ok);
    Gdiplus::DllExports::GdipFillRectangleI(surface.graphics, brush, 5, 0, 5, 4);
    Gdiplus::DllExports::GdipDeleteBrush(brush);
    Gdiplus::DllExports::GdipFlush(surface.graphics, Gdiplus::FlushIntentionSync);
  }
  const uint8_t* left = image.GetBits();
  const uint8_t* right = image.GetBits() + 2 * image.stride0 + 7 * 4;
  EXPECT_EQ(left[3], 0);  // untouched: transparent black from the cleared store
  EXPECT_EQ(right[0], 0);
  EXPECT_EQ(right[1], 255);
  EXPECT_EQ(right[2], 0);
  EXPECT_EQ(right[3], 255);

  // Formats GDI+ cannot address leave the surface without graphics.
  LImage yuv;
  ASSERT_TRUE(yuv.Allocate(L_PIXEL_FORMAT_I420, 4, 4));
  LOffscreenSurface none;
  EXPECT_FALSE(none.AttachImage(&yuv));
  EXPECT_EQ(none.graphics, nullptr);
  EXPECT_EQ(none.bitmap, nullptr);
  LImage empty;
  EXPECT_FALSE(none.AttachImage(&empty));
}

}  // namespace

namespace {

using ktest::CancelAfter;

// A BGRA32 picture: red on the left half, blue on the right, alpha 77.
void MakeHalves(LImage& image, int width, int height) {
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, width, height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = image.GetBits() + y * image.stride0 + x * 4;
      p[0] = x < width / 2 ? 0 : 255;
      p[1] = 0;
      p[2] = x < width / 2 ? 255 : 0;
      p[3] = 77;
    }
}

TEST_F(GdiplusSession, TileMosaicBricks) {
  LImage image;
  MakeHalves(image, 80, 40);
  LTileMosaicParams params;
  params.tileSize = 4;  // tiles 20 x 10
  params.bevel = 0.2f;
  LNeverCancel never;
  ASSERT_EQ(ApplyTileMosaic(image, params, never), 0);
  ASSERT_EQ(image.format, L_PIXEL_FORMAT_BGRA32);
  ASSERT_EQ(image.width, 80);
  const auto at = [&](int x, int y) { return image.GetBits() + y * image.stride0 + x * 4; };
  // Rows of tiles start at y -10: the row at y 0 starts at x 0, so the tile
  // at (0, 0) lies in the red half and the one at (60, 0) in the blue half.
  // Their centres are flat shading.
  const uint8_t* red = at(10, 5);
  const uint8_t* blue = at(70, 5);
  EXPECT_GT(red[2], red[0]);
  EXPECT_GT(blue[0], blue[2]);
  EXPECT_EQ(red[2], blue[0]);  // same shading, mirrored colours
  EXPECT_EQ(red[3], 77);       // the picture's alpha is kept
  EXPECT_EQ(memcmp(at(9, 4), red, 4), 0);
  // On the bevel the tile's colour gives way to shaded grey.
  EXPECT_EQ(at(0, 5)[0], at(0, 5)[2]);
  EXPECT_NE(at(0, 5)[2], red[2]);
}

TEST_F(GdiplusSession, TileMosaicHexagonsAndLimits) {
  LImage image;
  MakeHalves(image, 64, 48);
  LNeverCancel never;
  LTileMosaicParams hexagons;
  hexagons.shape = 1;
  hexagons.tileSize = 3;
  ASSERT_EQ(ApplyTileMosaic(image, hexagons, never), 0);
  EXPECT_GT(image.GetBits()[20 * image.stride0 + 8 * 4 + 2], image.GetBits()[20 * image.stride0 + 8 * 4]);

  // Huge tile counts still give tiles of at least 6 x 3 pixels.
  LTileMosaicParams tiny;
  tiny.tileSize = 1e6f;
  EXPECT_EQ(ApplyTileMosaic(image, tiny, never), 0);

  LTileMosaicParams none;
  none.tileSize = 0;
  EXPECT_EQ(ApplyTileMosaic(image, none, never), 2);

  // Cancelled before anything: untouched. Cancelled while stamping: 1.
  LImage grey;
  ASSERT_TRUE(grey.Allocate(L_PIXEL_FORMAT_BGR24, 40, 20));
  memset(grey.GetBits(), 9, grey.GetDataSize32());
  CancelAfter now(0), later(1);
  EXPECT_EQ(ApplyTileMosaic(grey, hexagons, now), 1);
  EXPECT_EQ(ApplyTileMosaic(grey, hexagons, later), 1);
  EXPECT_EQ(grey.format, L_PIXEL_FORMAT_BGR24);
  EXPECT_EQ(grey.GetBits()[0], 9);
  LImage empty;
  EXPECT_EQ(ApplyTileMosaic(empty, hexagons, never), 2);
}

}  // namespace
