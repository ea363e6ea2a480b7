#include "image/LImage.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A memory device context over a top-down 32-bit DIB section.
struct LTestCanvas {
  LTestCanvas(int width, int height, uint32_t colour) : width(width) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&pixels), nullptr, 0);
    if (bitmap) {
      previous = SelectObject(dc, bitmap);
      for (int i = 0; i < width * height; ++i) pixels[i] = colour;
    }
  }
  ~LTestCanvas() {
    if (bitmap) {
      SelectObject(dc, previous);
      DeleteObject(bitmap);
    }
    DeleteDC(dc);
  }
  uint32_t At(int x, int y) {
    GdiFlush();
    return pixels[y * width + x] & 0xFFFFFF;
  }
  int width;
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  uint32_t* pixels = nullptr;
};

TEST(LImageDraw, RowsLandAtTheOffsetWithDefaultAndWiderStrides) {
  for (int extra : {0, 8}) {
    SCOPED_TRACE(extra);
    LImageInfo header;
    header.Init(L_PIXEL_FORMAT_BGR24, 3, 2);
    LImage image;
    ASSERT_TRUE(image.CreateWithStrides(header, 12 + extra, 0, 0));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) {
        uint8_t* p = image.GetBits() + y * image.stride0 + 3 * x;
        p[0] = uint8_t(10 * x + y), p[1] = 0x40, p[2] = 0x80;
      }
    LTestCanvas canvas(6, 4, 0x00FFFFFF);
    ASSERT_TRUE(canvas.bitmap);
    LImage::DrawToDC(canvas.dc, image, 2, 1);
    EXPECT_EQ(canvas.At(1, 1), 0xFFFFFFu);
    EXPECT_EQ(canvas.At(2, 1), 0x804000u);
    EXPECT_EQ(canvas.At(4, 2), 0x804015u);  // x 2, row 1
    EXPECT_EQ(canvas.At(2, 3), 0xFFFFFFu);
  }
}

TEST(LImageDraw, BlendedDrawingMixesWithWhatIsThere) {
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 1));
  const uint8_t pixels[8] = {0, 0, 0, 128, 0x20, 0x40, 0x60, 255};
  memcpy(image.GetBits(), pixels, 8);
  LTestCanvas canvas(4, 2, 0x00FFFFFF);
  ASSERT_TRUE(canvas.bitmap);
  LImage::DrawToDCBlended(canvas.dc, image, 1, 1);
  // Alpha 128 stays 128; 255 - 255 x 128 x 257 / 65536 rounded down = 127.
  EXPECT_EQ(canvas.At(1, 1), 0x7F7F7Fu);
  EXPECT_EQ(canvas.At(2, 1), 0x604020u);
  EXPECT_EQ(canvas.At(0, 1), 0xFFFFFFu);
  EXPECT_EQ(canvas.At(1, 0), 0xFFFFFFu);
  LImage empty;
  LImage::DrawToDCBlended(canvas.dc, empty, 0, 0);  // nothing drawn
  EXPECT_EQ(canvas.At(0, 0), 0xFFFFFFu);
}

}  // namespace
