#include "ui/draw/LBitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "KBitmapPixels.h"
#include "KTestSupport.h"
#include "image/LImage.h"

namespace {

using ktest::BitmapBits;
using ktest::BitmapPixels;
using ktest::MakeSection;

struct Rgba {
  uint8_t r, g, b, a;
};

// 5-bit and 6-bit channels as GDI widens them to 8 bits.
uint32_t Widen5(uint8_t c) { return uint32_t(c >> 3) << 3 | (c >> 3) >> 2; }
uint32_t Widen6(uint8_t c) { return uint32_t(c >> 2) << 2 | (c >> 2) >> 4; }

// Writes the pixel in the format's own byte layout.
void PutPixel(uint8_t* at, int format, Rgba p) {
  uint16_t word = 0;
  switch (format) {
    case L_PIXEL_FORMAT_BGRA32: at[0] = p.b, at[1] = p.g, at[2] = p.r, at[3] = p.a; return;
    case L_PIXEL_FORMAT_BGR24: at[0] = p.b, at[1] = p.g, at[2] = p.r; return;
    case L_PIXEL_FORMAT_RGBA32: at[0] = p.r, at[1] = p.g, at[2] = p.b, at[3] = p.a; return;
    case L_PIXEL_FORMAT_RGB24: at[0] = p.r, at[1] = p.g, at[2] = p.b; return;
    case L_PIXEL_FORMAT_RGB565: word = uint16_t((p.r >> 3) << 11 | (p.g >> 2) << 5 | p.b >> 3); break;
    default: word = uint16_t((p.a ? 0x8000 : 0) | (p.r >> 3) << 10 | (p.g >> 3) << 5 | p.b >> 3); break;
  }
  at[0] = uint8_t(word), at[1] = uint8_t(word >> 8);
}

// What GetDIBits gives back for the pixel as 32 bits: alpha survives only
// in the 32-bit formats.
uint32_t Expected(int format, Rgba p) {
  switch (format) {
    case L_PIXEL_FORMAT_BGRA32:
    case L_PIXEL_FORMAT_RGBA32: return uint32_t(p.a) << 24 | p.r << 16 | p.g << 8 | p.b;
    case L_PIXEL_FORMAT_BGR24:
    case L_PIXEL_FORMAT_RGB24: return uint32_t(p.r) << 16 | p.g << 8 | p.b;
    case L_PIXEL_FORMAT_RGB565: return Widen5(p.r) << 16 | Widen6(p.g) << 8 | Widen5(p.b);
    default: return Widen5(p.r) << 16 | Widen5(p.g) << 8 | Widen5(p.b);
  }
}

// Red, green and blue all differ in every pixel, so a swap of any two shows.
const Rgba kPixels[6] = {{0xFF, 0x00, 0x00, 0xFF}, {0x00, 0xFF, 0x00, 0x80}, {0x00, 0x00, 0xFF, 0x01},
                         {0x12, 0x34, 0x56, 0x78}, {0xC8, 0x64, 0x32, 0xFF}, {0x21, 0x84, 0xE7, 0x00}};

TEST(Bitmap, FromImageKeepsEveryRgbFormatsPixelsInGdiOrder) {
  for (int format = L_PIXEL_FORMAT_BGRA32; format <= L_PIXEL_FORMAT_RGB24; format++) {
    for (const int padding : {0, 8}) {  // default stride (one call) and padded rows (row by row)
      SCOPED_TRACE(testing::Message() << "format " << format << " padding " << padding);
      LImage image;
      LImageInfo header;
      header.Init(format, 3, 2);
      ASSERT_TRUE(image.CreateWithStrides(header, header.stride0 + padding, 0, 0));
      uint8_t* bits = image.LockBits();
      ASSERT_NE(bits, nullptr);
      std::vector<uint32_t> expected;
      for (int i = 0; i < 6; i++) {
        PutPixel(bits + (i / 3) * image.stride0 + (i % 3) * GetPixelStep(format), format, kPixels[i]);
        expected.push_back(Expected(format, kPixels[i]));
      }
      LBitmap bitmap;
      ASSERT_TRUE(bitmap.FromImage(image));
      EXPECT_EQ(BitmapBits(bitmap.Handle()), GetPixelFormatBits(format));
      EXPECT_EQ(BitmapPixels(bitmap.Handle()), expected);
    }
  }
}

TEST(Bitmap, FromImageConvertsOtherFormatsAndRefusesInvalidImages) {
  LImage grey;
  ASSERT_TRUE(grey.Allocate(L_PIXEL_FORMAT_I420_FULL, 2, 2));
  uint8_t* bits = grey.LockBits();
  ASSERT_NE(bits, nullptr);
  std::memset(bits, 128, grey.GetDataSize());  // mid grey, no colour
  bits[0] = 255;                               // the first luma sample white
  LBitmap bitmap;
  ASSERT_TRUE(bitmap.FromImage(grey));
  EXPECT_EQ(BitmapBits(bitmap.Handle()), 32);
  const std::vector<uint32_t> pixels = BitmapPixels(bitmap.Handle());
  ASSERT_EQ(pixels.size(), 4u);
  EXPECT_EQ(pixels[0] & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(pixels[1] & 0xFF, (pixels[1] >> 8) & 0xFF);  // grey: blue = green = red
  EXPECT_EQ(pixels[1] & 0xFF, (pixels[1] >> 16) & 0xFF);

  LImage invalid;
  EXPECT_FALSE(bitmap.FromImage(invalid));
  EXPECT_NE(bitmap.Handle(), nullptr);  // an invalid image leaves the holder alone
}

TEST(Bitmap, PrepareAlphaPremultipliesThirtyTwoBitPictures) {
  struct Case {
    uint32_t in, out;
  } const cases[] = {
      {0x803264C8, 0x80193264},  // B 200, G 100, R 50, A 128 -> 100, 50, 25
      {0x00FFFFFF, 0x00000000},  // transparent
      {0xFFFFFFFF, 0xFFFFFFFF},  // opaque stays
      {0xFE030201, 0xFE020100},  // rounded down: 3 x 254 / 255 = 2.98 -> 2
  };
  std::vector<uint32_t> in;
  std::vector<uint32_t> out;
  for (const Case& c : cases) in.push_back(c.in), out.push_back(c.out);
  LBitmap bitmap;
  bitmap.Attach(MakeSection(int(in.size()), 1, 32, in.data()));
  EXPECT_TRUE(bitmap.PrepareAlpha());
  EXPECT_EQ(BitmapPixels(bitmap.Handle()), out);
}

TEST(Bitmap, PrepareAlphaMakesThePaletteGreyTransparent) {
  const uint8_t indexes[4] = {0, 1, 2, 0};
  LBitmap bitmap;
  bitmap.Attach(MakeSection(4, 1, 8, indexes, {0xC0C0C0, 0x1E140A, 0xC0C0C1}));
  EXPECT_TRUE(bitmap.PrepareAlpha());
  EXPECT_EQ(BitmapBits(bitmap.Handle()), 32);
  EXPECT_EQ(BitmapPixels(bitmap.Handle()), (std::vector<uint32_t>{0, 0xFF1E140A, 0xFFC0C0C1, 0}));

  // Other depths stay as they are.
  const uint8_t rgb[4] = {1, 2, 3, 0};
  bitmap.Attach(MakeSection(1, 1, 24, rgb));
  const HBITMAP before = bitmap.Handle();
  EXPECT_TRUE(bitmap.PrepareAlpha());
  EXPECT_EQ(bitmap.Handle(), before);
  bitmap.Free();
  EXPECT_FALSE(bitmap.PrepareAlpha());
}

TEST(Bitmap, DimmedTwinIsGreyAndHalfTransparent) {
  struct Case {
    int bits;
    uint32_t in, out;
  } const cases[] = {
      // grey = (0.11 B + 0.59 G + 0.30 R) x a' / 255, a' = a / 2, both truncated
      {24, 0x000064, 0x7F050505},    // B 100: 11 x 127 / 255 = 5.48
      {24, 0x00C800, 0x7F3A3A3A},    // G 200: 118 x 127 / 255 = 58.8
      {24, 0xFA0000, 0x7F252525},    // R 250: 75 x 127 / 255 = 37.4
      {32, 0xC8006400, 0x64171717},  // A 200 -> 100; G 100: 59 x 100 / 255 = 23.1
      {32, 0x01FFFFFF, 0x00000000},  // A 1 -> 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, " << std::hex << c.in);
    const uint32_t word = c.in;
    LBitmap bitmap;
    bitmap.Attach(MakeSection(1, 1, c.bits, &word));
    HBITMAP twin = MakeSection(1, 1, 32, &word);  // a previous twin, deleted by the call
    const HBITMAP old = twin;
    ASSERT_TRUE(bitmap.MakeDimmed(&twin));
    EXPECT_EQ(GetObjectType(old), 0u);
    EXPECT_EQ(BitmapBits(twin), 32);
    EXPECT_EQ(BitmapPixels(twin), std::vector<uint32_t>{c.out});
    DeleteObject(twin);
  }
  const uint16_t word[2] = {0x7FFF, 0};
  LBitmap sixteen;
  sixteen.Attach(MakeSection(1, 1, 16, word));
  HBITMAP twin = nullptr;
  EXPECT_FALSE(sixteen.MakeDimmed(&twin));
  EXPECT_EQ(twin, nullptr);
}

TEST(Bitmap, ResizeCopyCopyResizedAndSize) {
  const uint32_t pixels[4] = {1, 2, 3, 4};
  LBitmap bitmap;
  bitmap.Attach(MakeSection(2, 2, 32, pixels));
  const HBITMAP before = bitmap.Handle();
  ASSERT_TRUE(bitmap.ResizeCopy(1, 20));
  EXPECT_EQ(GetObjectType(before), 0u);
  int width = 0, height = 0;
  EXPECT_TRUE(GetBitmapSize(bitmap.Handle(), &width, &height));
  EXPECT_EQ(width, 2);  // never narrower than 2
  EXPECT_EQ(height, 20);

  // A 32-bit picture keeps its alpha through the resize (GDI's stretching
  // drops it): the opaque top stays opaque, the clear bottom clear.
  const uint32_t opaque[4] = {0xFFFF0000, 0xFFFF0000, 0x00000000, 0x00000000};
  LBitmap picture;
  picture.Attach(MakeSection(2, 2, 32, opaque));
  ASSERT_TRUE(picture.ResizeCopy(4, 4));
  const std::vector<uint32_t> resized = BitmapPixels(picture.Handle());
  ASSERT_EQ(resized.size(), 16u);
  EXPECT_GT(resized.front() >> 24, 0x80u);
  EXPECT_LT(resized.back() >> 24, 0x80u);

  LBitmap copy;
  ASSERT_TRUE(copy.CopyResized(bitmap.Handle(), 7, 3));
  EXPECT_TRUE(GetBitmapSize(copy.Handle(), &width, &height));
  EXPECT_EQ(width, 7);
  EXPECT_EQ(height, 3);

  const HGDIOBJ brush = GetStockObject(WHITE_BRUSH);
  EXPECT_FALSE(GetBitmapSize(static_cast<HBITMAP>(brush), &width, &height));
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  EXPECT_FALSE(GetBitmapSize(nullptr, &width, &height));
}

TEST(Bitmap, BlitAlphaBlendAndTransparentDrawing) {
  const uint32_t grey = 0xC0C0C0;
  const uint32_t picture[4] = {grey, 0x00FF0000, 0x123456, grey};
  LBitmap bitmap;
  bitmap.Attach(MakeSection(2, 2, 32, picture));
  const uint32_t fill = 0x00336699;

  ktest::Target32 transparent(3, 2, fill);
  ASSERT_TRUE(bitmap.DrawTransparent(transparent.Dc()));
  EXPECT_EQ(transparent.Pixels(), (std::vector<uint32_t>{fill, 0xFF0000, fill, 0x123456, fill, fill}));

  ktest::Target32 blit(3, 2, fill);
  ASSERT_TRUE(bitmap.Blit(blit.Dc(), 1, 0));
  const std::vector<uint32_t> copied = blit.Pixels();
  EXPECT_EQ(copied[0], fill);
  EXPECT_EQ(copied[1] & 0xFFFFFF, grey);
  EXPECT_EQ(copied[2] & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(copied[4] & 0xFFFFFF, 0x123456u);

  // A premultiplied half-transparent pixel over white: 100 + 255 x 127 / 255.
  const uint32_t half = 0x80193264;
  LBitmap blended;
  blended.Attach(MakeSection(1, 1, 32, &half));
  ktest::Target32 target(2, 2, 0xFFFFFF);
  ASSERT_TRUE(blended.AlphaBlendAt(target.Dc(), 1, 1));
  const uint32_t got = target.Pixels()[3];
  EXPECT_NEAR(int(got & 0xFF), 0x64 + 127, 1);
  EXPECT_NEAR(int((got >> 8) & 0xFF), 0x32 + 127, 1);
  EXPECT_NEAR(int((got >> 16) & 0xFF), 0x19 + 127, 1);
  EXPECT_EQ(target.Pixels()[0] & 0xFFFFFF, 0xFFFFFFu);

  ktest::Target32 stretched(4, 2, 0xFFFFFF);
  ASSERT_TRUE(blended.AlphaBlendStretched(stretched.Dc(), 0, 0, 4, 2));
  for (const uint32_t p : stretched.Pixels()) EXPECT_NEAR(int(p & 0xFF), 0x64 + 127, 1);

  LBitmap empty;
  EXPECT_FALSE(empty.Blit(target.Dc(), 0, 0));
  EXPECT_FALSE(empty.AlphaBlendAt(target.Dc(), 0, 0));
  EXPECT_FALSE(empty.DrawTransparent(target.Dc()));
}

TEST(Bitmap, FromIconColourAndMonochrome) {
  // 2 x 2 colour icon, top row opaque by mask (mask bit 0), bottom row transparent.
  const uint8_t andBits[2 * 2] = {0x00, 0x00, 0xC0, 0x00};  // rows padded to 16 bits
  const uint32_t noAlpha[4] = {0x112233, 0x445566, 0x778899, 0xAABBCC};
  const uint32_t withAlpha[4] = {0x80112233, 0x00445566, 0xFF778899, 0x10AABBCC};
  struct Case {
    const char* name;
    const uint32_t* colour;
    std::vector<uint32_t> expected;
  } const cases[] = {
      {"alpha from the mask", noAlpha, {0xFF112233, 0xFF445566, 0x778899, 0xAABBCC}},
      {"own alpha", withAlpha, {0x80112233, 0x00445566, 0xFF778899, 0x10AABBCC}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ICONINFO info = {TRUE, 0, 0, CreateBitmap(2, 2, 1, 1, andBits), MakeSection(2, 2, 32, c.colour)};
    const HICON icon = CreateIconIndirect(&info);
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);
    ASSERT_NE(icon, nullptr);
    LBitmap bitmap;
    ASSERT_TRUE(bitmap.FromIcon(icon));
    DestroyIcon(icon);
    EXPECT_EQ(BitmapBits(bitmap.Handle()), 32);
    EXPECT_EQ(BitmapPixels(bitmap.Handle()), c.expected);
  }

  // Monochrome: the AND mask above the XOR image. AND set -> white; else the
  // XOR pixel, made opaque.
  const uint8_t monoBits[4 * 2] = {0x40, 0, 0x80, 0,   // AND rows: 0 1 / 1 0
                                   0x80, 0, 0x40, 0};  // XOR rows: 1 0 / 0 1
  ICONINFO mono = {TRUE, 0, 0, CreateBitmap(2, 4, 1, 1, monoBits), nullptr};
  const HICON icon = CreateIconIndirect(&mono);
  DeleteObject(mono.hbmMask);
  ASSERT_NE(icon, nullptr);
  LBitmap bitmap;
  ASSERT_TRUE(bitmap.FromIcon(icon));
  DestroyIcon(icon);
  EXPECT_EQ(BitmapPixels(bitmap.Handle()), (std::vector<uint32_t>{0xFFFFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0xFFFFFFFF}));
  EXPECT_FALSE(bitmap.FromIcon(nullptr));
}

TEST(Bitmap, ResourceLoads) {
  LBitmap byId(101);
  EXPECT_EQ(BitmapBits(byId.Handle()), 24);
  const std::vector<uint32_t> pixels = BitmapPixels(byId.Handle());
  ASSERT_EQ(pixels.size(), 12u);
  EXPECT_EQ(pixels[0] & 0xFFFFFF, 0xFF0000u);  // the file's top row: red, green, blue, white
  EXPECT_EQ(pixels[2] & 0xFFFFFF, 0x0000FFu);

  LBitmap bitmap;
  EXPECT_TRUE(bitmap.LoadById(101));
  EXPECT_TRUE(bitmap.LoadByName(L"PALETTED"));
  EXPECT_EQ(BitmapBits(bitmap.Handle()), 8);
  EXPECT_FALSE(bitmap.LoadByName(L"NOSUCHPICTURE"));
  EXPECT_EQ(bitmap.Handle(), nullptr);

  // Named pictures: a BITMAP resource is prepared for AlphaBlend.
  ASSERT_TRUE(bitmap.LoadNamed(L"PALETTED"));
  EXPECT_EQ(BitmapPixels(bitmap.Handle()),
            (std::vector<uint32_t>{0, 0xFF1E140A, 0xFFC0C0C1, 0xFFC0C0C1, 0xFF1E140A, 0}));
  // An RCDATA picture goes to the image reader: a 1 x 1 red PNG without
  // alpha, which stays a 24-bit bitmap.
  ASSERT_TRUE(bitmap.LoadNamed(L"PICTURE"));
  EXPECT_EQ(BitmapPixels(bitmap.Handle()), std::vector<uint32_t>{0xFF0000});
  ASSERT_TRUE(bitmap.LoadRcdataImage(L"PICTURE", 4, 4));
  EXPECT_EQ(BitmapPixels(bitmap.Handle()), std::vector<uint32_t>(16, 0xFF0000));
  EXPECT_FALSE(bitmap.LoadRcdataImage(L"PALETTED", 4, 4));  // not RCDATA
  EXPECT_FALSE(bitmap.LoadNamed(L"NOSUCHPICTURE"));

  // The same picture as a file; the test data folder is the library's, the picture lies in draw's.
  const std::wstring data = ktest::FolderFromEnvironment(L"KESTROVA_TEST_DATA");
  const std::wstring file = data.substr(0, data.rfind(L"\\tests\\data")) + L"\\draw\\tests\\data\\bitmap24.bmp";
  EXPECT_TRUE(bitmap.LoadFromFile(file.c_str()));
  EXPECT_EQ(BitmapPixels(bitmap.Handle()), pixels);
  EXPECT_FALSE(bitmap.LoadFromFile((file + L".missing").c_str()));
}

TEST(Bitmap, PictureAndDimmableVariants) {
  LPictureBitmap picture;
  EXPECT_TRUE(picture.LoadById(101));  // through LoadNamed: a 24-bit bitmap is not changed by the alpha step
  EXPECT_EQ(BitmapBits(picture.Handle()), 24);
  EXPECT_TRUE(static_cast<LBitmap&>(picture).LoadByName(L"PALETTED"));
  EXPECT_EQ(BitmapBits(picture.Handle()), 32);  // prepared
  EXPECT_TRUE(picture.LoadScaled(L"PICTURE", 4, 4));

  LDimmableBitmap dimmable;
  ASSERT_TRUE(dimmable.LoadById(101));
  ASSERT_NE(dimmable.Dimmed(), nullptr);
  for (const uint32_t p : BitmapPixels(dimmable.Dimmed())) {
    EXPECT_EQ(p >> 24, 127u);
    EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF);
    EXPECT_EQ(p & 0xFF, (p >> 16) & 0xFF);
  }
  // A holder that has its picture keeps it.
  const HBITMAP held = dimmable.Handle();
  const HBITMAP twin = dimmable.Dimmed();
  EXPECT_TRUE(dimmable.LoadByName(L"PALETTED"));
  EXPECT_EQ(dimmable.Handle(), held);
  EXPECT_EQ(dimmable.Dimmed(), twin);

  LDimmableBitmap missing;
  EXPECT_FALSE(missing.LoadById(999));
  EXPECT_EQ(missing.Dimmed(), nullptr);
}

TEST(Bitmap, ObjectPairDeletesBoth) {
  GdiObjectPair pair;
  const HGDIOBJ first = CreateSolidBrush(1);
  const HGDIOBJ second = CreateSolidBrush(2);
  pair.first.Replace(first);
  pair.second.Replace(second);
  pair.Destroy();
  EXPECT_EQ(GetObjectType(first), 0u);
  EXPECT_EQ(GetObjectType(second), 0u);
  EXPECT_EQ(pair.first.Get(), nullptr);
  EXPECT_EQ(pair.second.Get(), nullptr);
}

}  // namespace
