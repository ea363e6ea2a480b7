/*
 * Tests reading and writing PCX files. Hand-built files from Pcx go through DecodePcxFile to pin
 * down runs, planes, palettes and refusals, and an encoded image is checked byte by byte and then
 * read back. Fixture files are compared with the same pictures in other formats, and damaged
 * copies finish the set.
 */
#include "image/LPcxCodec.h"

#include "LRasterTestSupport.h"

namespace {

using raster_test::Bytes;
using raster_test::Fixture;
using raster_test::Pixels;
using raster_test::SamePixels;

LResult ReadPcx(const std::string& bytes, LImage* image, int32_t* bits = nullptr) {
  return raster_test::Decode(DecodePcxFile, bytes, image, bits);
}

// Builds a PCX file: a 128-byte header, zero where nothing is set, followed by rest. The 16-bit
// fields are low byte first, the far corner is stored as width - 1 and height - 1, and lineBytes
// counts one row of one plane.
std::string Pcx(int version, int encoding, int bits, int planes, int width, int height, int lineBytes,
                const std::string& rest, int dpiX = 0, int dpiY = 0) {
  std::string h(128, '\0');
  auto put16 = [&](int at, int v) {
    h[size_t(at)] = char(v);
    h[size_t(at) + 1] = char(v >> 8);
  };
  h[0] = 10;
  h[1] = char(version);
  h[2] = char(encoding);
  h[3] = char(bits);
  put16(8, width - 1);
  put16(10, height - 1);
  put16(12, dpiX);
  put16(14, dpiY);
  h[65] = char(planes);
  put16(66, lineBytes);
  return h + rest;
}

TEST(LPcxCodec, ReadsRunsPlanesAndPalettes) {
  // The palette is the marker byte 12 and 256 red, green, blue triples, so index 3 gives (3, 252,
  // 7).
  std::string palette = Bytes({12});
  for (int i = 0; i < 256; ++i) palette += Bytes({i, 255 - i, 7});
  const uint32_t white = 0xFFFFFFFF, black = 0xFF000000;
  struct Case {
    const char* what;
    std::string bytes;
    LResult result;
    std::vector<uint32_t> pixels;
    int32_t bits;
  };
  // In the first case each plane line is 4 bytes for 3 pixels, so the 0 and the 9s after each
  // plane are padding and must not show; the planes come as red, green, blue. In the 1-bit case
  // 0xA0 0x40 reads 10100000 01, with 1 as white. The open run gives 7 values where 3 planes of 2
  // bytes need 6.
  const Case cases[] = {
      {"run 0xC3 0x7F gives three values; 0xC0 and its byte give none",
       Pcx(5, 1, 8, 3, 3, 1, 4, Bytes({0xC0, 9, 0xC3, 0x7F, 0, 1, 2, 3, 9, 4, 5, 6, 9})),
       L_DONE,
       {0xFF7F0104, 0xFF7F0205, 0xFF7F0306},
       24},
      {"version 0, plain, 1 bit",
       Pcx(0, 0, 1, 1, 10, 1, 2, Bytes({0xA0, 0x40})),
       L_DONE,
       {white, black, white, black, black, black, black, black, black, white},
       1},
      {"8-bit palette",
       Pcx(5, 1, 8, 1, 2, 1, 2, Bytes({3, 0xC1, 0xC4}) + palette),
       L_DONE,
       {0xFF03FC07, 0xFFC43B07},
       8},
      {"palette marker other than 12",
       Pcx(5, 1, 8, 1, 2, 1, 2, Bytes({3, 4, 11}) + palette.substr(1)),
       L_FAILED,
       {},
       0},
      {"version 1", Pcx(1, 1, 8, 3, 1, 1, 2, Bytes({1, 2, 3, 4, 5, 6})), L_FAILED, {}, 0},
      {"version 6", Pcx(6, 1, 8, 3, 1, 1, 2, Bytes({1, 2, 3, 4, 5, 6})), L_FAILED, {}, 0},
      {"4 bits", Pcx(5, 1, 4, 1, 2, 1, 2, Bytes({1, 2})), L_FAILED, {}, 0},
      {"plane line shorter than the width", Pcx(5, 1, 8, 3, 3, 1, 2, Bytes({1, 2, 3, 4, 5, 6})), L_FAILED, {}, 0},
      {"a run still open after the last row", Pcx(5, 1, 8, 3, 1, 1, 2, Bytes({0xC7, 1})), L_FAILED, {}, 0},
      {"data cut short", Pcx(5, 1, 8, 3, 2, 1, 2, Bytes({1, 2, 3, 4, 5})), L_FAILED, {}, 0},
  };
  for (const Case& c : cases) {
    LImage image;
    int32_t bits = 0;
    ASSERT_EQ(ReadPcx(c.bytes, &image, &bits), c.result) << c.what;
    if (c.result != L_DONE) continue;
    // The decoded image is BGR24 whatever the file's depth; bits reports bits per plane times
    // planes.
    EXPECT_EQ(image.format, L_PIXEL_FORMAT_BGR24) << c.what;
    EXPECT_EQ(bits, c.bits) << c.what;
    EXPECT_EQ(Pixels(image), c.pixels) << c.what;
  }
  LImage image;
  // 100 dpi is 100 / 0.0254 = 3937 pixels per metre. The aspect is vertical over horizontal, 200 /
  // 100 = 2 to 1.
  ASSERT_EQ(ReadPcx(Pcx(5, 0, 8, 3, 1, 1, 2, Bytes({1, 0, 2, 0, 3, 0}), 100, 200), &image), L_DONE);
  EXPECT_EQ(image.resolutionX, 3937);
  EXPECT_EQ(image.resolutionY, 7874);
  EXPECT_EQ(image.aspectNumerator, 2);
  EXPECT_EQ(image.aspectDenominator, 1);
}

TEST(LPcxCodec, WritesEvenPlaneLinesInRuns) {
  LImage image;
  // 0xC8 has its top two bits set, so written bare it would read as a run of 8. 0x10, 0x20 and
  // 0x30 have no such clash.
  raster_test::MakeImage(image, L_PIXEL_FORMAT_BGRA32, 3, 2,
                         [](int x, int y) { return x == 2 && y == 1 ? 0xFFC8C8C8u : 0xFF102030u; });
  image.resolutionY = 3938;
  image.resolutionX = 1000;
  image.SetPixelAspect(2, 1);
  std::string bytes;
  LNeverCancel never;
  ASSERT_EQ(raster_test::Encode([&](IStream* s) { return EncodePcxFile(image, s, never); }, &bytes), L_DONE);
  ASSERT_GE(bytes.size(), 128u);
  EXPECT_EQ(bytes.substr(0, 4), Bytes({10, 5, 1, 8}));
  // 3938 per metre is 100 dpi. The horizontal 50 is that divided by the 2 to 1 aspect;
  // resolutionX, 1000 per metre, would give about 25.
  EXPECT_EQ(bytes.substr(8, 8), Bytes({2, 0, 1, 0, 50, 0, 100, 0}));
  EXPECT_EQ(bytes.substr(65, 5), Bytes({3, 4, 0, 1, 0}));
  // Row 0: each plane a run of three and the padding 0; row 1 ends on 0xC8,
  // written as a run of one.
  EXPECT_EQ(bytes.substr(128), Bytes({0xC3, 0x10, 0,    0xC3, 0x20, 0,    0xC3, 0x30, 0,    0xC2, 0x10, 0xC1,
                                      0xC8, 0,    0xC2, 0x20, 0xC1, 0xC8, 0,    0xC2, 0x30, 0xC1, 0xC8, 0}));
  LImage back;
  ASSERT_EQ(ReadPcx(bytes, &back), L_DONE);
  EXPECT_TRUE(SamePixels(back, image));
}

TEST(LPcxCodec, ReadsImageMagickAndNetpbmFiles) {
  struct Case {
    const char* file;
    const char* same;
    int32_t bits;
  };
  // Each PCX file is paired with a file that must decode to the same pixels, plus the depth the
  // reader should report.
  const Case cases[] = {{"im-rgb.pcx", "nb-raw.ppm", 24},
                        {"im-pal.pcx", "src12.ppm", 8},
                        {"im-mono.pcx", "im.wbmp", 24},
                        {"nb-mono.pcx", "nb-raw.pbm", 1},
                        {"nb-pal.pcx", "src12.ppm", 8}};
  for (const Case& c : cases) {
    LImage image, same;
    int32_t bits = 0;
    ASSERT_EQ(ReadPcx(Fixture(c.file), &image, &bits), L_DONE) << c.file;
    EXPECT_EQ(bits, c.bits) << c.file;
    ASSERT_TRUE(raster_test::LoadFixture(c.same, &same)) << c.same;
    EXPECT_TRUE(SamePixels(image, same)) << c.file;
  }
}

TEST(LPcxCodec, DamagedFilesDecodeOrFailCleanly) {
  // By the table above these files are 24, 8 and 1 bit, so damage reaches direct colour, palette
  // and single-bit rows.
  raster_test::RunDamaged(DecodePcxFile, "pcx", {"im-rgb.pcx", "im-pal.pcx", "nb-mono.pcx"}, 256, false);
}

}  // namespace
