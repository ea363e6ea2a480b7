/*
 * Draws into images through two kinds of surface and reads the image bytes afterwards. With
 * LGdiSurface, GDI works on a copy that is written back when the surface is destroyed; with
 * LOffscreenSurface, GDI+ works on the image's own memory. The surfaces therefore live in inner
 * blocks that end before the pixels are read.
 */
#include "image/LImage.h"
#include "image/LImageSurface.h"

#include <objidl.h>
#include <gdiplus.h>
#include <gtest/gtest.h>

#include "KTestSupport.h"

#include <cstring>

namespace {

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
    // FillRect leaves out the right and bottom edges: columns 2 and 3 and rows 1 and 2 are filled,
    // so (4, 1) and (2, 3) keep 0x40.
    RECT rect = {2, 1, 4, 3};
    FillRect(surface.dc, &rect, brush);
    DeleteObject(brush);
  }  // copied back here
  const auto pixel = [&](int x, int y) {
    const uint8_t* p = image.GetBits() + y * image.stride0 + x * 4;
    // Only the three colour bytes are compared, since GDI does not maintain alpha.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  };
  EXPECT_EQ(pixel(2, 1), 0xFF0000u);  // red, top-down rows
  EXPECT_EQ(pixel(3, 2), 0xFF0000u);
  EXPECT_EQ(pixel(4, 1), 0x404040u);
  EXPECT_EQ(pixel(2, 3), 0x404040u);
}

class GdiplusSession : public testing::Test {
 protected:
  // GDI+ calls fail until the library has been started.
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
    // GDI+ may batch its drawing; the synchronous flush waits until it has reached the pixels.
    Gdiplus::DllExports::GdipFlush(surface.graphics, Gdiplus::FlushIntentionSync);
  }
  const uint8_t* left = image.GetBits();
  // Pixel (7, 2) lies in the filled columns 5 to 9, so it holds opaque green as the bytes 0, 255,
  // 0, 255.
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
