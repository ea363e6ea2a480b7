/*
 * Compares the pixel format helpers with written constants: classes and sizes, aspect ratios,
 * Windows bitmap headers, and the codes for OpenGL and bitmap compression. Several tables use bare
 * format numbers, so renumbering the formats breaks them. The tests share no state and can run in
 * any order.
 */
#include "image/LImage.h"
#include "image/LPixelFormat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cwchar>

namespace {

TEST(LPixelFormat, ClassesAndSizesOfEveryFormat) {
  struct Row {
    int format;
    bool rgb, yuv, planar, alpha;
    int bits, sampleBytes, step, defaultStrideOf5;
  } rows[] = {
      {0, true, false, false, true, 32, 4, 4, 20},  {1, true, false, false, false, 24, 3, 3, 16},
      {2, true, false, false, false, 16, 2, 2, 12}, {3, true, false, false, true, 16, 2, 2, 12},
      {4, true, false, false, false, 16, 2, 2, 12}, {5, true, false, false, true, 32, 4, 4, 20},
      {6, true, false, false, false, 24, 3, 3, 16}, {7, false, true, false, false, 16, 2, 1, 12},
      {8, false, true, true, false, 12, 0, 1, 5},   {9, false, true, true, false, 12, 0, 1, 5},
      {10, false, true, false, false, 0, 0, 1, 0},  {11, false, false, false, false, 4, 1, 1, 8},
      {12, false, false, false, false, 8, 1, 1, 8}, {13, false, false, false, false, 0, 0, 1, 0},
      {-1, false, false, false, false, 0, 0, 1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.format);
    EXPECT_EQ(IsRgbPixelFormat(r.format), r.rgb);
    EXPECT_EQ(IsYuvPixelFormat(r.format), r.yuv);
    EXPECT_EQ(IsPlanarYuvFormat(r.format), r.planar);
    EXPECT_EQ(HasAlphaPixelFormat(r.format), r.alpha);
    EXPECT_EQ(GetPixelFormatBits(r.format), r.bits);
    EXPECT_EQ(GetPixelFormatSampleBytes(r.format), r.sampleBytes);
    EXPECT_EQ(GetPixelStep(r.format), r.step);
    // Packed rows are width times sample bytes, rounded up to four: 5 x 3 = 15 gives 16. Format 11
    // has 4 bits a pixel but one sample byte, so it gets 8. The planar formats give the bare
    // width, 5, and formats without a size give 0.
    EXPECT_EQ(GetDefaultStride(5, r.format), r.defaultStrideOf5);
  }
}

TEST(LPixelFormat, AspectRatioTextAndEquality) {
  wchar_t text[260];
  LAspectRatio{16, 9}.ToText(text);
  EXPECT_STREQ(text, L"16:9");
  // A zero part leaves no ratio to print, and the text must be cleared, since it still holds
  // "16:9".
  LAspectRatio{0, 9}.ToText(text);
  EXPECT_STREQ(text, L"");
  EXPECT_TRUE((LAspectRatio{4, 3}.IsEqual({8, 6})));
  // Cross-multiplying alone would call these equal (4 x 0 = 0 x 3), so a zero needs its own check.
  EXPECT_FALSE((LAspectRatio{4, 3}.IsEqual({0, 0})));
  EXPECT_TRUE((LAspectRatio{0, 0}.IsEqual({0, 5})));
  EXPECT_FALSE((LAspectRatio{4, 3}.IsEqual({3, 4})));
}

TEST(LPixelFormat, BitmapInfoHeaderIsTopDownWithMasksForSixteenBitFormats) {
  LImageInfo info;
  info.Init(L_PIXEL_FORMAT_BGR24, 3, 2);
  // The caller owns the header and releases it with free.
  BITMAPINFOHEADER* header = MakeBitmapInfoHeader(info);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->biSize, 40u);
  EXPECT_EQ(header->biWidth, 3);
  EXPECT_EQ(header->biHeight, -2);
  EXPECT_EQ(header->biPlanes, 1);
  EXPECT_EQ(header->biBitCount, 24);
  EXPECT_EQ(header->biCompression, DWORD(BI_RGB));
  // Three pixels take 9 bytes, padded to 12, times two rows.
  EXPECT_EQ(header->biSizeImage, 24u);
  free(header);

  info.Init(L_PIXEL_FORMAT_ARGB1555, 2, 2);
  header = MakeBitmapInfoHeader(info);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->biCompression, DWORD(BI_BITFIELDS));
  // The red, green and blue masks follow directly after the header, in the same block.
  const uint32_t* masks = reinterpret_cast<const uint32_t*>(header + 1);
  EXPECT_EQ(masks[0], 0x7C00u);
  EXPECT_EQ(masks[1], 0x03E0u);
  EXPECT_EQ(masks[2], 0x001Fu);
  free(header);

  info.Init(L_PIXEL_FORMAT_I420, 2, 2);
  // Planar pictures get no header, so there is nothing to free.
  EXPECT_EQ(MakeBitmapInfoHeader(info), nullptr);
}

TEST(LPixelFormat, BitmapV4HeaderByFormat) {
  // Formats 4 and 8 have no description here: their bit count and masks are 0, though the size
  // fields are still filled in.
  struct Row {
    int format, bits;
    DWORD compression, red, green, blue, alpha;
  } rows[] = {
      {0, 32, BI_RGB, 0, 0, 0, 0},
      {5, 32, BI_RGB, 0, 0, 0, 0},
      {1, 24, BI_RGB, 0, 0, 0, 0},
      {6, 24, BI_RGB, 0, 0, 0, 0},
      {2, 16, BI_BITFIELDS, 0xF800, 0x07E0, 0x001F, 0},
      {3, 16, BI_BITFIELDS, 0x7C00, 0x03E0, 0x001F, 0x8000},
      {4, 0, BI_RGB, 0, 0, 0, 0},
      {8, 0, BI_RGB, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.format);
    BITMAPV4HEADER h;
    // Height comes before width. The structure starts uninitialised, so each field checked below
    // must be written by the call.
    MakeBitmapV4Header(7, &h, r.format, 5);
    EXPECT_EQ(h.bV4Size, 108u);
    EXPECT_EQ(h.bV4Width, 5);
    EXPECT_EQ(h.bV4Height, -7);
    EXPECT_EQ(h.bV4BitCount, r.bits);
    EXPECT_EQ(h.bV4V4Compression, r.compression);
    EXPECT_EQ(h.bV4RedMask, r.red);
    EXPECT_EQ(h.bV4GreenMask, r.green);
    EXPECT_EQ(h.bV4BlueMask, r.blue);
    EXPECT_EQ(h.bV4AlphaMask, r.alpha);
  }
}

TEST(LPixelFormat, InterfaceCodes) {
  EXPECT_EQ(GetGLPixelFormat(0), 0x80E1u);
  EXPECT_EQ(GetGLPixelFormat(1), 0x80E0u);
  // 0 is the answer for a format that has no code.
  EXPECT_EQ(GetGLPixelFormat(5), 0u);
  EXPECT_EQ(GetGLInternalFormat(0), 0x8058u);
  EXPECT_EQ(GetGLInternalFormat(1), 0x8051u);
  EXPECT_EQ(GetGLInternalFormat(6), 0u);
  uint32_t code = 0;
  ASSERT_TRUE(GetPixelFormatCompression(L_PIXEL_FORMAT_I420, &code));
  EXPECT_EQ(code, 0x56555949u);
  ASSERT_TRUE(GetPixelFormatCompression(L_PIXEL_FORMAT_I420_FULL, &code));
  EXPECT_EQ(code, 0x56555449u);
  ASSERT_TRUE(GetPixelFormatCompression(L_PIXEL_FORMAT_RGB565, &code));
  EXPECT_EQ(code, uint32_t(BI_BITFIELDS));
  EXPECT_FALSE(GetPixelFormatCompression(L_PIXEL_FORMAT_NV12, &code));
  EXPECT_FALSE(GetPixelFormatCompression(L_PIXEL_FORMAT_RGB24, &code));
}

}  // namespace
