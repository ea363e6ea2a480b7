/*
 * Checks how LImage pixels are handed to GDI+. Format numbers are compared first; bitmaps are then
 * made over an image's own memory, queried through the flat GDI+ functions and disposed by the
 * test. The bitmap tests use a fixture that holds a GDI+ session, because those calls need GDI+
 * started. The refusal test carries one bitmap pointer through failure, cancellation and
 * replacement, so its steps depend on their order.
 */
#include "image/LImageGdiplus.h"

#include "image/LImage.h"

#include "gen/LCancelCheck.h"

#include <objidl.h>
#include <gdiplus.h>

#include <gtest/gtest.h>

#include "LImageTestSupport.h"

#include "KTestSupport.h"

#include <cstring>

namespace {

using image_test::LCancelNow;

namespace flat = Gdiplus::DllExports;

TEST(ImageGdiplusFormats, EveryImageFormat) {
  // Indexed by the L_PIXEL_FORMAT value, so reordering that enum breaks the table. 0 means no GDI+
  // format, the same answer as for the out-of-range -1.
  const int32_t expected[L_PIXEL_FORMAT_COUNT] = {0x26200A, 0x21808, 0x21006, 0x61007, 0x21005, 0,      0,
                                                  0,        0,       0,       0,       0x30402, 0x30803};
  for (int f = 0; f < L_PIXEL_FORMAT_COUNT; ++f) EXPECT_EQ(GdiplusPixelFormatOf(f), expected[f]) << f;
  EXPECT_EQ(GdiplusPixelFormatOf(-1), 0);
}

class LImageGdiplus : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gdiplus_.Started()); }
  // Lives until the test body has ended, so bitmaps must be disposed inside the body, while GDI+
  // is still running.
  ktest::GdiplusSession gdiplus_;
};

TEST_F(LImageGdiplus, TheBitmapSharesThePixelsAndTakesTheResolution) {
  struct Row {
    int format;
    Gdiplus::PixelFormat expected;
  } rows[] = {{L_PIXEL_FORMAT_BGRA32, PixelFormat32bppARGB},
              {L_PIXEL_FORMAT_BGR24, PixelFormat24bppRGB},
              {L_PIXEL_FORMAT_RGB565, PixelFormat16bppRGB565},
              {L_PIXEL_FORMAT_ARGB1555, PixelFormat16bppARGB1555}};
  LNeverCancel never;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    LImage image;
    ASSERT_TRUE(image.Allocate(row.format, 3, 2));
    image.resolutionX = 3937;  // 100 dpi
    image.resolutionY = 3937;
    image.SetPixelAspect(2, 1);
    Gdiplus::GpBitmap* bitmap = nullptr;
    ASSERT_EQ(MakeGdiplusBitmap(image, never, &bitmap, false), L_DONE);
    ASSERT_TRUE(bitmap);
    Gdiplus::PixelFormat format = 0;
    flat::GdipGetImagePixelFormat(bitmap, &format);
    EXPECT_EQ(format, row.expected);
    float dpiX = 0, dpiY = 0;
    flat::GdipGetImageHorizontalResolution(bitmap, &dpiX);
    flat::GdipGetImageVerticalResolution(bitmap, &dpiY);
    // 3937 pixels per metre x 0.0254 = 100 dpi. The 2:1 aspect leaves this figure alone and halves
    // the horizontal one.
    EXPECT_NEAR(dpiY, 100.0, 0.01);
    EXPECT_NEAR(dpiX, 50.0, 0.01);  // pixels twice as wide as tall
    if (row.format == L_PIXEL_FORMAT_BGRA32) {
      // Drawing into the bitmap writes the image's own memory.
      EXPECT_EQ(flat::GdipBitmapSetPixel(bitmap, 1, 1, 0xFF102030u), Gdiplus::Ok);
      uint32_t pixel = 0;
      memcpy(&pixel, image.GetBits() + image.stride0 + 4, 4);
      EXPECT_EQ(pixel, 0xFF102030u);
    }
    // The pixels belong to the image, so the bitmap goes first, before the image leaves scope.
    flat::GdipDisposeImage(bitmap);
  }
}

TEST_F(LImageGdiplus, RefusalsLeaveNoBitmap) {
  LNeverCancel never;
  LCancelNow cancelNow;
  // A non-null start value, so the null checks below prove that a refusal clears the pointer.
  Gdiplus::GpBitmap* bitmap = reinterpret_cast<Gdiplus::GpBitmap*>(1);
  LImage empty, rgba, image;
  EXPECT_EQ(MakeGdiplusBitmap(empty, never, &bitmap, false), L_FAILED);
  EXPECT_EQ(bitmap, nullptr);
  ASSERT_TRUE(rgba.Allocate(L_PIXEL_FORMAT_RGBA32, 2, 2));
  EXPECT_EQ(MakeGdiplusBitmap(rgba, never, &bitmap, false), L_FAILED);
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 2));
  EXPECT_EQ(MakeGdiplusBitmap(image, cancelNow, &bitmap, false), L_CANCELLED);
  EXPECT_EQ(bitmap, nullptr);
  ASSERT_EQ(ReplaceGdiplusBitmap(image, never, &bitmap, true), L_DONE);
  ASSERT_TRUE(bitmap);
  ASSERT_EQ(ReplaceGdiplusBitmap(image, never, &bitmap, true), L_DONE);  // the old one is disposed
  flat::GdipDisposeImage(bitmap);
}

}  // namespace
