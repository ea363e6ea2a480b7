/*
 * Checks how bitmaps, images, icons and an off-screen DIB buffer reach a DC, comparing the result
 * with masks of 8 columns by 6 rows in which # marks a pixel of the colour asked for. The fixture
 * supplies the canvas and a draw context on it, and a test clears the canvas before reusing it.
 * The DIB buffer has a fixed order of calls: begin, draw into the replaced DC, optionally make it
 * opaque, then end to copy it back.
 */
#include "ui/draw/LGdiDraw.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "KDibCanvas.h"
#include "KGdiCanvasTest.h"
#include "image/LImage.h"
#include "ui/draw/LGdiDrawContext.h"

namespace {

using ktest::DibCanvas;
using ktest::MakeSection;

const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kRed = RGB(255, 0, 0);
const COLORREF kGreen = RGB(0, 255, 0);
const COLORREF kBlue = RGB(0, 0, 255);
const COLORREF kBlack = RGB(0, 0, 0);

using GdiDrawBitmaps = ktest::GdiCanvasTest;

TEST_F(GdiDrawBitmaps, StretchedBitmapsFillTheirRectangle) {
  // Rows run from the top: red and green above, blue and black below.
  const uint32_t quarters[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF000000};
  HBITMAP bitmap = MakeSection(2, 2, quarters);
  ASSERT_TRUE(bitmap);
  // The 4 by 4 target gives each source pixel a 2 by 2 block: red at columns and rows 1 to 2,
  // black at 3 to 4.
  EXPECT_TRUE(DrawBitmapToRect(canvas_.Dc(), bitmap, RECT{1, 1, 5, 5}));
  EXPECT_EQ(canvas_.Mask(kRed), "........|.##.....|.##.....|........|........|........|");
  EXPECT_EQ(canvas_.Mask(kBlack), "........|........|........|...##...|...##...|........|");

  // Halftone sampling may blend inside; a single colour comes out exact.
  const uint32_t one = 0xFF0000FF;
  HBITMAP single = MakeSection(1, 1, &one);
  ASSERT_TRUE(single);
  canvas_.Clear(kWhite);
  EXPECT_TRUE(DrawBitmapStretched(&context_, single, 2, 1, 5, 3));
  EXPECT_EQ(canvas_.Mask(kBlue), "........|..#####.|..#####.|..#####.|........|........|");
  EXPECT_EQ(GetStretchBltMode(canvas_.Dc()), BLACKONWHITE);  // the DC's own mode again

  EXPECT_FALSE(DrawBitmapStretched(&context_, nullptr, 0, 0, 2, 2));
  DeleteObject(bitmap);
  DeleteObject(single);
}

TEST_F(GdiDrawBitmaps, AlphaBitmapsBlendPerPixel) {
  // Premultiplied: opaque green, fully transparent, half-covered black.
  const uint32_t pixels[3] = {0xFF00FF00, 0x00000000, 0x80000000};
  HBITMAP bitmap = MakeSection(3, 1, pixels);
  ASSERT_TRUE(bitmap);
  EXPECT_TRUE(DrawBitmapAlpha(&context_, bitmap, 1, 2, 3, 1));
  EXPECT_EQ(canvas_.At(1, 2), kGreen);
  EXPECT_EQ(canvas_.At(2, 2), kWhite);
  // Black with alpha 0x80 = 128 over white leaves 255 - 128 = 127.
  EXPECT_NEAR(GetRValue(canvas_.At(3, 2)), 127, 1);
  DeleteObject(bitmap);
}

// The size passed is an upper limit. A 10 by 10 image limited to 4 by 3 covers 4 by 3, while a 5
// by 3 image limited to 100 by 100 keeps its own size.
TEST_F(GdiDrawBitmaps, ImagesDrawAtTheOriginUpToTheMaximumSize) {
  // Each format with its bytes for pure red.
  struct Case {
    int format;
    int bytes;
    uint8_t red[4];
  } cases[] = {
      {L_PIXEL_FORMAT_BGRA32, 4, {0, 0, 255, 255}},
      {L_PIXEL_FORMAT_BGR24, 3, {0, 0, 255}},
      {L_PIXEL_FORMAT_RGBA32, 4, {255, 0, 0, 255}},
      {L_PIXEL_FORMAT_RGB24, 3, {255, 0, 0}},
      {L_PIXEL_FORMAT_RGB565, 2, {0x00, 0xF8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    LImage image;
    ASSERT_TRUE(image.Allocate(c.format, 10, 10));
    uint8_t* bits = image.GetBits();
    ASSERT_TRUE(bits);
    // Rows are found by the image's stride, since a row of 10 pixels at 3 bytes each may be
    // followed by padding.
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) memcpy(bits + y * image.stride0 + x * c.bytes, c.red, c.bytes);
    canvas_.Clear(kWhite);
    EXPECT_TRUE(DrawImageAtOrigin(image, &context_, 4, 3));
    EXPECT_EQ(canvas_.Mask(kRed), "####....|####....|####....|........|........|........|");
  }

  // Rows padded past GDI's own stride: the padding (blue) never shows.
  LImageInfo header;
  header.Init(L_PIXEL_FORMAT_BGRA32, 5, 3);
  LImage padded;
  ASSERT_TRUE(padded.CreateAligned16(header));
  // Without extra bytes per row there would be no padding to test.
  ASSERT_GT(padded.stride0, 5 * 4);
  for (int y = 0; y < 3; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(padded.GetBits() + y * padded.stride0);
    // Fills the whole stride. A row of 32 bytes would hold 8 words, the last 3 of them blue.
    for (int x = 0; x < padded.stride0 / 4; ++x) row[x] = x < 5 ? 0xFFFF0000 : 0xFF0000FF;
  }
  canvas_.Clear(kWhite);
  EXPECT_TRUE(DrawImageAtOrigin(padded, &context_, 100, 100));
  EXPECT_EQ(canvas_.Mask(kRed), "#####...|#####...|#####...|........|........|........|");

  LImage empty;
  canvas_.Clear(kWhite);
  EXPECT_FALSE(DrawImageAtOrigin(empty, &context_, 4, 3));
  // A refused image must leave the canvas untouched.
  EXPECT_EQ(canvas_.Count(kWhite), 8 * 6);
}

TEST_F(GdiDrawBitmaps, IconsDrawAtTheirOwnSize) {
  uint32_t red[9];
  for (uint32_t& word : red) word = 0xFFFF0000;
  HBITMAP colour = MakeSection(3, 3, red);
  // CreateBitmap expects rows aligned to 16 bits, so 3 one-bit pixels still take 2 bytes a row.
  const uint8_t maskRows[3 * 2] = {};  // AND mask clear: the colour shows everywhere
  HBITMAP mask = CreateBitmap(3, 3, 1, 1, maskRows);
  ICONINFO info = {TRUE, 0, 0, mask, colour};
  // The icon gets copies of both bitmaps, so the originals remain the caller's to delete.
  HICON icon = CreateIconIndirect(&info);
  ASSERT_TRUE(icon);
  EXPECT_TRUE(DrawIconAt(&context_, icon, 4, 2));
  EXPECT_EQ(canvas_.Mask(kRed), "........|........|....###.|....###.|....###.|........|");
  EXPECT_FALSE(DrawIconAt(&context_, nullptr, 0, 0));
  DestroyIcon(icon);
  DeleteObject(colour);
  DeleteObject(mask);
}

TEST_F(GdiDrawBitmaps, DibBufferStandsInForTheDcAndComesOutOpaque) {
  for (bool opaque : {false, true}) {
    SCOPED_TRACE(opaque ? "made opaque" : "as drawn");
    // Alpha 0 everywhere lets the checks below tell where the buffer wrote alpha.
    canvas_.Clear(kWhite, 0);
    HDC dc = canvas_.Dc();
    LDibBuffer buffer;
    // The call swaps dc for the buffer's own DC and keeps the variable's address, as EndDibBuffer
    // puts the old DC back without being passed it. The variable must therefore live until the end
    // call.
    ASSERT_TRUE(BeginDibBuffer(dc, &dc, &buffer, 2, 1, 5, 3));
    ASSERT_NE(dc, canvas_.Dc());
    ASSERT_NE(dc, nullptr);
    // Drawing in the buffer starts at (0, 0), which lands at (2, 1) on the canvas.
    const RECT all = {0, 0, 5, 3};
    HBRUSH brush = CreateSolidBrush(kRed);
    FillRect(dc, &all, brush);  // plain GDI: alpha stays 0
    DeleteObject(brush);
    if (opaque) {
      // Has to happen after drawing and before the end call, which copies the alpha along with the
      // colour.
      EXPECT_TRUE(MakeDibBufferOpaque(&buffer));
    }
    EXPECT_TRUE(EndDibBuffer(&buffer));
    EXPECT_EQ(dc, canvas_.Dc());
    EXPECT_EQ(canvas_.Mask(kRed), "........|..#####.|..#####.|..#####.|........|........|");
    EXPECT_EQ(canvas_.AlphaAt(2, 1), opaque ? 255 : 0);
    EXPECT_EQ(canvas_.AlphaAt(6, 3), opaque ? 255 : 0);
    EXPECT_EQ(canvas_.AlphaAt(1, 1), 0);
  }
  // A buffer that cannot be made reports it, and the caller's DC comes back.
  HDC dc = canvas_.Dc();
  LDibBuffer buffer;
  // A width of 0 makes the call fail; the later calls on the same buffer must then fail as well.
  EXPECT_FALSE(BeginDibBuffer(dc, &dc, &buffer, 0, 0, 0, 3));
  EXPECT_FALSE(MakeDibBufferOpaque(&buffer));
  EXPECT_FALSE(EndDibBuffer(&buffer));
  EXPECT_EQ(dc, canvas_.Dc());
}

}  // namespace
