/*
 * Draws small images onto a white canvas and reads single pixels back, inside the target and just
 * outside it. One test copies opaque rows to an offset, the other blends by alpha with what the
 * canvas holds.
 */
#include "image/LImage.h"

#include <gtest/gtest.h>

#include "KDibCanvas.h"

#include <cstring>

namespace {

// The canvas's pixel without its alpha byte, as 0xRRGGBB.
uint32_t Rgb(const ktest::DibCanvas& canvas, int x, int y) { return canvas.WordAt(x, y) & 0xFFFFFF; }

TEST(LImageDraw, RowsLandAtTheOffsetWithDefaultAndWiderStrides) {
  for (int extra : {0, 8}) {
    SCOPED_TRACE(extra);
    LImageInfo header;
    header.Init(L_PIXEL_FORMAT_BGR24, 3, 2);
    LImage image;
    // Three BGR24 pixels take 9 bytes, padded to 12. The second pass adds 8 spare bytes per row
    // that drawing must step over.
    ASSERT_TRUE(image.CreateWithStrides(header, 12 + extra, 0, 0));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        uint8_t* p = image.GetBits() + y * image.stride0 + 3 * x;
        p[0] = uint8_t(10 * x + y), p[1] = 0x40, p[2] = 0x80;
      }
    ktest::DibCanvas canvas(6, 4);
    ASSERT_TRUE(canvas.Ok());
    LImage::DrawToDC(canvas.Dc(), image, 2, 1);
    EXPECT_EQ(Rgb(canvas, 1, 1), 0xFFFFFFu);
    EXPECT_EQ(Rgb(canvas, 2, 1), 0x804000u);
    // Blue is 10 x 2 + 1 = 21, which is 0x15.
    EXPECT_EQ(Rgb(canvas, 4, 2), 0x804015u);  // x 2, row 1
    EXPECT_EQ(Rgb(canvas, 2, 3), 0xFFFFFFu);
  }
}

TEST(LImageDraw, BlendedDrawingMixesWithWhatIsThere) {
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 1));
  // A half-covering black pixel and an opaque one, both stored blue first.
  const uint8_t pixels[8] = {0, 0, 0, 128, 0x20, 0x40, 0x60, 255};
  memcpy(image.GetBits(), pixels, 8);
  ktest::DibCanvas canvas(4, 2);
  ASSERT_TRUE(canvas.Ok());
  LImage::DrawToDCBlended(canvas.Dc(), image, 1, 1);
  // Alpha 128 stays 128; 255 - 255 x 128 x 257 / 65536 rounded down = 127.
  EXPECT_EQ(Rgb(canvas, 1, 1), 0x7F7F7Fu);
  EXPECT_EQ(Rgb(canvas, 2, 1), 0x604020u);
  EXPECT_EQ(Rgb(canvas, 0, 1), 0xFFFFFFu);
  EXPECT_EQ(Rgb(canvas, 1, 0), 0xFFFFFFu);
  LImage empty;
  LImage::DrawToDCBlended(canvas.Dc(), empty, 0, 0);  // nothing drawn
  EXPECT_EQ(Rgb(canvas, 0, 0), 0xFFFFFFu);
}

}  // namespace
