/*
 * Checks two ways of painting on an LImage: LGdiSurface lends it to GDI and writes the pixels back
 * when the surface is destroyed, while LOffscreenSurface lets GDI+ paint in the image's own
 * memory. The GDI tests therefore fill the image by hand, draw in an inner scope or through a
 * replaceable pointer, and read the bytes once the surface has gone. The GDI+ tests run in a
 * fixture that starts GDI+ first, and the drawing test flushes before it reads. SurfaceBytes and
 * FillRed are the shared read and paint steps.
 */
#include "ui/draw/LOffscreenSurface.h"

#include "image/LImage.h"
#include "ui/draw/LBrush.h"

#include <gtest/gtest.h>

#include "KTestSupport.h"

#include <cstring>

namespace {

// The bytes of pixel (x, y), up to four.
uint32_t SurfaceBytes(LImage& image, int x, int y, int step) {
  // Row 0 is the first in memory, and the first byte ends up lowest: bytes 10 20 30 read as
  // 0x302010. A 2-byte pixel fills only the low 16 bits.
  const uint8_t* p = image.GetBits() + y * image.stride0 + x * step;
  uint32_t v = 0;
  for (int i = 0; i < step; ++i) v |= uint32_t(p[i]) << (8 * i);
  return v;
}

// FillRect leaves out the right and bottom edges, so 2, 1, 4, 3 paints columns 2 and 3 of rows 1
// and 2. The brush is never selected into the DC and can be deleted at once.
void FillRed(LGdiSurface& surface, int left, int top, int right, int bottom) {
  HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
  RECT rect = {left, top, right, bottom};
  FillRect(surface.Context().Dc(), &rect, brush);
  DeleteObject(brush);
}

struct ChannelCase {
  int format;
  int step;
  uint32_t red;       // GDI's red as the format's bytes, first byte lowest
  uint32_t kept;      // a pixel painted before, as the format's bytes
  COLORREF keptSeen;  // that pixel as GDI reads it
};

TEST(LGdiSurface, GdiColoursLandInTheImagesOwnChannelOrder) {
  // Each image starts with the bytes 10 20 30. In the blue-first formats the last of them is red,
  // so GDI sees RGB(0x30, 0x20, 0x10); in the red-first formats it must see the reverse, which
  // needs a swap on the way in and again on the way out.
  const ChannelCase cases[] = {
      {L_PIXEL_FORMAT_BGRA32, 4, 0xFF0000, 0x302010, RGB(0x30, 0x20, 0x10)},
      {L_PIXEL_FORMAT_BGR24, 3, 0xFF0000, 0x302010, RGB(0x30, 0x20, 0x10)},
      {L_PIXEL_FORMAT_RGBA32, 4, 0x0000FF, 0x302010, RGB(0x10, 0x20, 0x30)},
      {L_PIXEL_FORMAT_RGB24, 3, 0x0000FF, 0x302010, RGB(0x10, 0x20, 0x30)},
  };
  for (const ChannelCase& c : cases) {
    LImage image;
    ASSERT_TRUE(image.Allocate(c.format, 8, 6));
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) memcpy(image.GetBits() + y * image.stride0 + x * c.step, &c.kept, size_t(c.step));
    {
      // The scope must close before the bytes are checked, as the image gets GDI's pixels only
      // when the surface ends.
      LGdiSurface surface(&image);
      ASSERT_TRUE(surface.IsValid());
      EXPECT_EQ(surface.width, 8);
      EXPECT_EQ(surface.Context().PaintRect().bottom, 6);
      // The last pixel lies outside the red fill, so its colour shows that the image's old content
      // reached GDI before any drawing.
      EXPECT_EQ(GetPixel(surface.Context().Dc(), 7, 5), c.keptSeen) << c.format;
      FillRed(surface, 2, 1, 4, 3);
    }                                                                 // copied back here
    const uint32_t mask = 0xFFFFFF;                                   // GDI does not keep the fourth byte
    // (2, 1) and (3, 2) are opposite corners of the fill; (4, 1) and (2, 3) lie just past its
    // right and bottom edges.
    EXPECT_EQ(SurfaceBytes(image, 2, 1, c.step) & mask, c.red) << c.format;  // top-down rows
    EXPECT_EQ(SurfaceBytes(image, 3, 2, c.step) & mask, c.red) << c.format;
    // The pixels GDI did not paint come back as they went in.
    EXPECT_EQ(SurfaceBytes(image, 4, 1, c.step) & mask, c.kept) << c.format;
    EXPECT_EQ(SurfaceBytes(image, 2, 3, c.step) & mask, c.kept) << c.format;
  }
}

// Both sides must be walked with their own stride: copied as one block, row 1 would already be 12
// bytes off.
TEST(LGdiSurface, RowsWiderThanGdisComeBackInPlace) {
  // 6 pixels of 3 bytes: GDI's rows are 20 bytes, these 32.
  LImageInfo info;
  info.Init(L_PIXEL_FORMAT_BGR24, 6, 4);
  LImage image;
  ASSERT_TRUE(image.CreateAligned16(info));
  ASSERT_EQ(image.stride0, 32);
  // The 18 pixel bytes of a row carry its number, 0x20 to 0x23, so a row that lands in the wrong
  // place shows; the 14 padding bytes are marked 0xEE.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 32; ++x) image.GetBits()[y * 32 + x] = uint8_t(x < 18 ? 0x20 + y : 0xEE);
  {
    LGdiSurface surface(&image);
    ASSERT_TRUE(surface.IsValid());
    EXPECT_EQ(GetPixel(surface.Context().Dc(), 5, 3), RGB(0x23, 0x23, 0x23));
    FillRed(surface, 4, 2, 6, 4);
  }
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      const uint32_t want = x >= 4 && y >= 2 ? 0xFF0000u : 0x202020u + 0x010101u * uint32_t(y);
      EXPECT_EQ(SurfaceBytes(image, x, y, 3), want) << x << "," << y;
    }
    // Copying GDI's full 20-byte row would overwrite padding bytes 18 and 19.
    for (int x = 18; x < 32; ++x) EXPECT_EQ(image.GetBits()[y * 32 + x], 0xEE) << "padding of row " << y;
  }
}

// The surface is still valid and takes drawing for such a format, but the image keeps its bytes.
TEST(LGdiSurface, FormatsWithoutAGdiLayoutCopyNothing) {
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_RGB555, 8, 6));
  memset(image.GetBits(), 0x11, size_t(image.stride0) * 6);
  {
    LGdiSurface surface(&image);
    ASSERT_TRUE(surface.IsValid());
    // The fill covers the whole image, so a copy back would change the pixels checked below.
    FillRed(surface, 0, 0, 8, 6);
  }
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(SurfaceBytes(image, x, y, 2), 0x1111u);
}

// The session is a member, so it outlives the surfaces and brushes local to a test body. If GDI+
// does not start, the assertion in SetUp keeps the body from running.
class LOffscreenSurfaceTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gdiplus_.Started()); }
  ktest::GdiplusSession gdiplus_;
};

TEST_F(LOffscreenSurfaceTest, DrawsStraightIntoThePixels) {
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 10, 4));
  LOffscreenSurface surface(&image);
  ASSERT_TRUE(surface.IsValid());
  EXPECT_EQ(surface.width, 10);
  EXPECT_EQ(surface.height, 4);
  EXPECT_EQ(surface.Context().PaintRect().right, 10);
  LBrush green(RGB(0, 255, 0));
  surface.Context().FillRectF(green, 5, 0, 5, 4);
  ASSERT_TRUE(surface.Flush());
  // One pixel from each side of the fill's edge at x = 5: (0, 0) and (7, 2). The bytes run blue,
  // green, red, alpha, so opaque green is 0, 255, 0, 255.
  const uint8_t* left = image.GetBits();
  const uint8_t* right = image.GetBits() + 2 * image.stride0 + 7 * 4;
  EXPECT_EQ(left[3], 0);  // untouched: transparent black from the cleared store
  EXPECT_EQ(right[0], 0);
  EXPECT_EQ(right[1], 255);
  EXPECT_EQ(right[2], 0);
  EXPECT_EQ(right[3], 255);
}

TEST_F(LOffscreenSurfaceTest, ImagesGdiplusCannotDrawOnLeaveNoGraphics) {
  const int formats[] = {L_PIXEL_FORMAT_I420, L_PIXEL_FORMAT_YUY2, L_PIXEL_FORMAT_RGBA32, L_PIXEL_FORMAT_INDEX8};
  for (int format : formats) {
    LImage image;
    ASSERT_TRUE(image.Allocate(format, 4, 4));
    // 16 bytes fit even the format with one byte per pixel at 4 x 4; only the first is read back.
    memset(image.GetBits(), 0x5A, 16);
    LOffscreenSurface surface(&image);
    EXPECT_FALSE(surface.IsValid()) << format;
    EXPECT_FALSE(surface.Flush());
    LBrush white(RGB(255, 255, 255));
    surface.Context().FillRectF(white, 0, 0, 4, 4);  // does nothing
    EXPECT_EQ(image.GetBits()[0], 0x5A) << format;
  }
  // An image that was never allocated and a null image can both be passed to the constructor; the
  // surface is merely not valid.
  LImage empty;
  LOffscreenSurface none(&empty);
  EXPECT_FALSE(none.IsValid());
  LOffscreenSurface null(nullptr);
  EXPECT_FALSE(null.IsValid());
}

TEST_F(LOffscreenSurfaceTest, ReplacersDeleteWhatTheHolderHeld) {
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 3, 3));
  // Cleared first, so that red can only come from the copy back.
  memset(image.GetBits(), 0, image.GetDataSize32());
  LGdiSurface* gdi = new LGdiSurface(&image);
  FillRed(*gdi, 0, 0, 3, 3);
  ReplaceGdiSurface(&gdi, nullptr);  // the old one ends: its pixels come back
  EXPECT_EQ(gdi, nullptr);
  EXPECT_EQ(SurfaceBytes(image, 1, 1, 4) & 0xFFFFFF, 0xFF0000u);

  LOffscreenSurface* offscreen = new LOffscreenSurface(&image);
  LOffscreenSurface* next = new LOffscreenSurface(&image);
  // The holder now owns the new surface, and the call with null below ends it, so the test deletes
  // neither itself.
  ReplaceOffscreenSurface(&offscreen, next);
  EXPECT_EQ(offscreen, next);
  ReplaceOffscreenSurface(&offscreen, nullptr);
  EXPECT_EQ(offscreen, nullptr);
}

}  // namespace
