/*
 * Checks the TGA reader and writer against headers built by hand, against images that are written
 * and read back, and against files from other programs. Hand-built files go through the reader to
 * cover origins, run packets, alpha bits, 16-bit colour and colour maps, including sizes that the
 * data does not bear out. The writer tests look at header bytes to see which layout was chosen and
 * then decode the result to compare pixels. Pixel values are written as 0xAARRGGBB, while the file
 * holds blue first.
 */
#include "image/LTgaCodec.h"

#include "KGuardedHeap.h"
#include "LRasterTestSupport.h"

namespace {

using raster_test::Bytes;
using raster_test::Fixture;
using raster_test::Pixels;
using raster_test::SamePixels;

// When bits is given, it receives the depth of a stored pixel, which can differ from the decoded
// format: a colour-mapped file reports 8 though its image is BGR24.
LResult ReadTga(const std::string& bytes, LImage* image, int32_t* bits = nullptr) {
  return raster_test::Decode(DecodeTgaFile, bytes, image, bits);
}

LResult WriteTga(LImage& image, std::string* bytes) {
  LNeverCancel never;
  // The helper supplies only a stream, so the lambda binds the image and a check that does not
  // cancel.
  return raster_test::Encode([&](IStream* s) { return EncodeTgaFile(image, s, never); }, bytes);
}

// An 18-byte header and whatever follows it.
std::string Tga(int mapType, int imageType, int mapFirst, int mapLength, int entryBits, int width, int height,
                int depth, int descriptor, const std::string& rest) {
  // Two-byte fields are stored low byte first: a map length of 300 becomes 44, 1. The first byte,
  // the length of the identification text, is 0, so the map or the pixels must begin right at byte
  // 18, where rest is appended.
  const uint8_t h[18] = {0,
                         uint8_t(mapType),
                         uint8_t(imageType),
                         uint8_t(mapFirst),
                         uint8_t(mapFirst >> 8),
                         uint8_t(mapLength),
                         uint8_t(mapLength >> 8),
                         uint8_t(entryBits),
                         0,
                         0,
                         0,
                         0,
                         uint8_t(width),
                         uint8_t(width >> 8),
                         uint8_t(height),
                         uint8_t(height >> 8),
                         uint8_t(depth),
                         uint8_t(descriptor)};
  return std::string(reinterpret_cast<const char*>(h), 18) + rest;
}

TEST(LTgaCodec, ReadsLayoutsAndOrigins) {
  // Four 24-bit pixels: A, B, C, D in file order.
  const std::string four = Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  // The bytes 1, 2, 3 are blue, green and red, so A reads as 0xFF030201, with the alpha filled in
  // as opaque.
  const uint32_t a = 0xFF030201, b = 0xFF060504, c = 0xFF090807, d = 0xFF0C0B0A;
  struct Case {
    const char* what;
    std::string bytes;
    LResult result;
    int format;
    std::vector<uint32_t> pixels;
  };
  // Descriptor bit 0x20 means top row first, 0x10 means right to left, and the low four bits count
  // the alpha bits. Thus 0x30 mirrors each row to B, A and D, C, and 0x28 declares 8 alpha bits.
  // In the run case 0x82 repeats A for 2 + 1 = 3 pixels, one of them in the second row, and the 0
  // that follows announces a single plain pixel, B.
  const Case cases[] = {
      {"bottom-up: the first data row is the last row",
       Tga(0, 2, 0, 0, 0, 2, 2, 24, 0, four),
       L_DONE,
       L_PIXEL_FORMAT_BGR24,
       {c, d, a, b}},
      {"descriptor 0x30: top down, right to left",
       Tga(0, 2, 0, 0, 0, 2, 2, 24, 0x30, four),
       L_DONE,
       L_PIXEL_FORMAT_BGR24,
       {b, a, d, c}},
      {"run packet over the end of a row",
       Tga(0, 10, 0, 0, 0, 2, 2, 24, 0x20, Bytes({0x82, 1, 2, 3, 0, 4, 5, 6})),
       L_DONE,
       L_PIXEL_FORMAT_BGR24,
       {a, a, a, b}},
      {"32 bits with alpha bits 8",
       Tga(0, 2, 0, 0, 0, 1, 1, 32, 0x28, Bytes({1, 2, 3, 4})),
       L_DONE,
       L_PIXEL_FORMAT_BGRA32,
       {0x04030201}},
      {"32 bits with alpha bits 0",
       Tga(0, 2, 0, 0, 0, 1, 1, 32, 0x20, Bytes({1, 2, 3, 4})),
       L_DONE,
       L_PIXEL_FORMAT_BGR24,
       {0xFF030201}},
      {"32 bits with alpha bits 4", Tga(0, 2, 0, 0, 0, 1, 1, 32, 0x24, Bytes({1, 2, 3, 4})), L_FAILED, 0, {}},
      {"grey and alpha",
       Tga(0, 3, 0, 0, 0, 1, 1, 16, 0x20, Bytes({0x40, 0x80})),
       L_DONE,
       L_PIXEL_FORMAT_BGRA32,
       {0x80404040}},
      {"16-bit 0x7FFF is white",
       Tga(0, 2, 0, 0, 0, 1, 1, 16, 0x20, Bytes({0xFF, 0x7F})),
       L_DONE,
       L_PIXEL_FORMAT_BGR24,
       {0xFFFFFFFF}},
      {"unknown image kind", Tga(0, 4, 0, 0, 0, 1, 1, 8, 0, Bytes({0})), L_FAILED, 0, {}},
      {"map type 0 with a length", Tga(0, 2, 0, 3, 24, 1, 1, 24, 0, Bytes({1, 2, 3})), L_FAILED, 0, {}},
      {"pixels cut short", Tga(0, 2, 0, 0, 0, 2, 2, 24, 0, four.substr(0, 11)), L_FAILED, 0, {}},
      {"width 0", Tga(0, 2, 0, 0, 0, 0, 2, 24, 0, four), L_FAILED, 0, {}},
  };
  for (const Case& k : cases) {
    LImage image;
    ASSERT_EQ(ReadTga(k.bytes, &image), k.result) << k.what;
    // A refused file has no expected format or pixels to compare.
    if (k.result != L_DONE) continue;
    EXPECT_EQ(image.format, k.format) << k.what;
    EXPECT_EQ(Pixels(image), k.pixels) << k.what;
  }
}

// Each 5-bit field widens on its own: no bit of a neighbouring field may
// reach a channel.
TEST(LTgaCodec, SixteenBitChannelsStayApart) {
  struct Case {
    uint32_t value;
    uint32_t bgra;
  };
  // A field is widened by repeating its top bits below: 1 becomes 8, and the 20 in each field of
  // 0x5294 becomes 20 * 8 + 20 / 4 = 165, or 0xA5. The top bit, alone in 0x8000, does not change
  // the opaque alpha.
  const Case cases[] = {{0x001F, 0xFF0000FF}, {0x03E0, 0xFF00FF00}, {0x7C00, 0xFFFF0000}, {0x8000, 0xFF000000},
                        {0x0421, 0xFF080808}, {0x7FFF, 0xFFFFFFFF}, {0x5294, 0xFFA5A5A5}};
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeTga16(c.value), c.bgra) << std::hex << c.value;
    LImage image;
    // The same value also goes through a whole file of depth 15, low byte first, so the file path
    // must agree with the direct call.
    ASSERT_EQ(ReadTga(Tga(0, 2, 0, 0, 0, 1, 1, 15, 0, Bytes({int(c.value & 0xFF), int(c.value >> 8)})), &image), L_DONE);
    EXPECT_EQ(image_test::Pixel(image, 0, 0), c.bgra) << std::hex << c.value;
  }
}

TEST(LTgaCodec, ColourMapIsBoundedByTheFile) {
  // Map entries 0..3 of 24 bits; the first two are skipped.
  const std::string map = Bytes({1, 1, 1, 2, 2, 2, 10, 20, 30, 40, 50, 60});
  LImage image;
  // With a first entry of 2, pixel index 1 means file entry 3, the bytes 40, 50, 60, which read as
  // 0xFF3C3228. Index 2 would be entry 4, one past the end, so the next file is refused.
  ASSERT_EQ(ReadTga(Tga(1, 1, 2, 4, 24, 2, 1, 8, 0x20, map + Bytes({1, 0})), &image), L_DONE);
  EXPECT_EQ(Pixels(image), (std::vector<uint32_t>{0xFF3C3228, 0xFF1E140A}));
  EXPECT_EQ(ReadTga(Tga(1, 1, 2, 4, 24, 1, 1, 8, 0x20, map + Bytes({2})), &image), L_FAILED);

  // 300 entries after the first: the 8-bit indexes reach the first 256, the
  // rest is passed over and the pixels still start in the right place.
  std::string big;
  // The entries differ so that a wrong offset shows. If only 256 were passed over, the pixels
  // would be taken from entry 256, whose bytes 0, 1 would select colours 0 and 1 instead of 255
  // and 3.
  for (int i = 0; i < 300; ++i) big += Bytes({i & 0xFF, i >> 8, 7});
  ASSERT_EQ(ReadTga(Tga(1, 1, 0, 300, 24, 2, 1, 8, 0x20, big + Bytes({255, 3})), &image), L_DONE);
  EXPECT_EQ(Pixels(image), (std::vector<uint32_t>{0xFF0700FF, 0xFF070003}));

  struct Case {
    const char* what;
    std::string bytes;
  };
  // The first entry must lie below the length, and the map must fit in the data: 65535 entries of
  // 4 bytes claim 262140 bytes where only a few follow.
  const Case refused[] = {
      {"first entry beyond the length", Tga(1, 1, 5, 2, 24, 1, 1, 8, 0, map + Bytes({0}))},
      {"first entry equal to the length", Tga(1, 1, 4, 4, 24, 1, 1, 8, 0, map + Bytes({0}))},
      {"map longer than the file", Tga(1, 1, 0, 65535, 32, 1, 1, 8, 0, map + Bytes({0}))},
      {"map entries of 8 bits", Tga(1, 1, 0, 4, 8, 1, 1, 8, 0, Bytes({1, 2, 3, 4, 0}))},
  };
  for (const Case& c : refused) EXPECT_EQ(ReadTga(c.bytes, &image), L_FAILED) << c.what;
}

TEST(LTgaCodec, WriterChoosesTheSmallestLayout) {
  struct Case {
    const char* what;
    int w, h;
    std::function<uint32_t(int, int)> bgra;
    int imageType;
    int depth;
    int mapLength;
  };
  const Case cases[] = {
      {"one red colour: colour-mapped, run-length", 8, 8, [](int, int) { return 0xFFFF0000u; }, 9, 8, 1},
      {"one grey colour: grey", 8, 8, [](int, int) { return 0xFF404040u; }, 11, 8, 0},
      {"red and blue: a two-entry map", 5, 3, [](int x, int y) { return (x + y) & 1 ? 0xFFFF0000u : 0xFF0000FFu; }, 1,
       8, 2},
      {"many colours, opaque: true colour", 40, 20,
       [](int x, int y) { return 0xFF000000u | uint32_t(x * 5 + y * 300); }, 2, 24, 0},
      {"many colours with alpha", 40, 20,
       [](int x, int y) { return uint32_t(x * 6) << 24 | uint32_t(x * 5 + y * 300); }, 2, 32, 0},
      {"grey with alpha", 40, 20, [](int x, int y) { return uint32_t(y * 12) << 24 | uint32_t(x * 6) * 0x010101u; }, 3,
       16, 0},
  };
  for (const Case& c : cases) {
    LImage image;
    raster_test::MakeImage(image, L_PIXEL_FORMAT_BGRA32, c.w, c.h, c.bgra);
    std::string bytes;
    ASSERT_EQ(WriteTga(image, &bytes), L_DONE) << c.what;
    ASSERT_GE(bytes.size(), 18u);
    // Types from 8 up are the run-length forms of the same kinds. For a plain type in the table
    // only the kind is compared, so either form passes; a run-length type in the table must match
    // in full below.
    EXPECT_EQ(uint8_t(bytes[2]) & 7, c.imageType & 7) << c.what;
    if (c.imageType >= 8) {
      EXPECT_EQ(uint8_t(bytes[2]), c.imageType) << c.what;
    }
    EXPECT_EQ(uint8_t(bytes[16]), c.depth) << c.what;
    // Only the low byte of the map length is read, which is enough for the expected 0, 1 and 2.
    EXPECT_EQ(uint8_t(bytes[5]), c.mapLength) << c.what;
    EXPECT_EQ(uint8_t(bytes[17]) & 0x20, 0x20) << c.what;
    LImage back;
    ASSERT_EQ(ReadTga(bytes, &back), L_DONE) << c.what;
    // If the file came back without alpha, the mask leaves the alpha byte out and compares only
    // the colours.
    EXPECT_TRUE(SamePixels(back, image, back.format == L_PIXEL_FORMAT_BGRA32 ? 0xFFFFFFFF : 0xFFFFFF)) << c.what;
  }
  // The red square: each row a repeat packet of 7 and a raw packet of 1.
  LImage red;
  raster_test::MakeImage(red, L_PIXEL_FORMAT_BGR24, 8, 8, [](int, int) { return 0xFFFF0000u; });
  std::string bytes;
  ASSERT_EQ(WriteTga(red, &bytes), L_DONE);
  // The size is the 18-byte header, one 3-byte map entry and 8 rows of 4 bytes, 53 in all.
  ASSERT_EQ(bytes.size(), 18u + 3 + 32);
  EXPECT_EQ(bytes.substr(18, 3), Bytes({0, 0, 255}));
  // 0x86 repeats index 0 for 6 + 1 = 7 pixels, and the 0 after that index announces one plain
  // pixel, again index 0. Rows begin at 21 + row * 4 because packets do not run on into the next
  // row.
  for (int row = 0; row < 8; ++row) EXPECT_EQ(bytes.substr(21 + row * 4, 4), Bytes({0x86, 0, 0, 0})) << row;
  // Two colours sort blue first.
  LImage two;
  raster_test::MakeImage(two, L_PIXEL_FORMAT_BGR24, 8, 4,
                         [](int x, int y) { return (x + y) & 1 ? 0xFF0000FFu : 0xFFFF0000u; });
  ASSERT_EQ(WriteTga(two, &bytes), L_DONE);
  // The first pixel of the image is red, yet blue leads the map, so the order comes from sorting
  // the colours and not from where they first appear.
  EXPECT_EQ(bytes.substr(18, 6), Bytes({255, 0, 0, 0, 0, 255}));
}

// Photographs have too many colours for a map and no runs, so every pixel
// is written plain; each pixel layout must write exactly its own bytes, or the
// last pixel lands past the end of the packed data.
TEST(LTgaCodec, PlainPixelsOfEveryLayoutStayInsideTheData) {
  // The product wraps at 32 bits, which is well defined for unsigned values, so the picture looks
  // random but is the same on every run.
  auto noise = [](int x, int y) { return uint32_t(x * 7919 + y * 104729) * 2654435761u; };
  struct Case {
    const char* what;
    int format;
    std::function<uint32_t(int, int)> bgra;
    int imageType;
    int depth;
  };
  const Case cases[] = {
      {"24-bit photograph", L_PIXEL_FORMAT_BGR24, [&](int x, int y) { return 0xFF000000u | noise(x, y); }, 2, 24},
      {"32-bit photograph with alpha", L_PIXEL_FORMAT_BGRA32, noise, 2, 32},
      {"grey photograph", L_PIXEL_FORMAT_BGR24,
       [&](int x, int y) { return 0xFF000000u | (noise(x, y) >> 24) * 0x010101u; }, 3, 8},
      {"grey photograph with alpha", L_PIXEL_FORMAT_BGRA32,
       [&](int x, int y) { return (noise(x, y) & 0xFF000000u) | (noise(y, x) >> 24) * 0x010101u; }, 3, 16},
  };
  for (const Case& c : cases) {
    LImage image;
    // 37 by 29 is 1073 pixels, an odd count in both directions, so no row or total is conveniently
    // aligned.
    raster_test::MakeImage(image, c.format, 37, 29, c.bgra);
    std::string bytes;
    {
      // The guard covers the writer alone. The encoded bytes are declared outside the scope
      // because the checks below still need them.
      ktest::GuardedHeapScope guarded;
      ASSERT_EQ(WriteTga(image, &bytes), L_DONE) << c.what;
    }
    ASSERT_GE(bytes.size(), 18u);
    // The whole type byte is compared here, so a run-length form of the right kind would fail.
    EXPECT_EQ(uint8_t(bytes[2]), c.imageType) << c.what;
    EXPECT_EQ(uint8_t(bytes[16]), c.depth) << c.what;
    LImage back;
    ASSERT_EQ(ReadTga(bytes, &back), L_DONE) << c.what;
    EXPECT_TRUE(SamePixels(back, image, back.format == L_PIXEL_FORMAT_BGRA32 ? 0xFFFFFFFF : 0xFFFFFF)) << c.what;
  }
}

TEST(LTgaCodec, ReadsImageMagickAndNetpbmFiles) {
  struct Case {
    const char* file;
    const char* same;  // the same picture in another format
    int format;
    // The depth stored in the file: 8 for mapped and grey pictures, although both decode to 24-bit
    // images.
    int32_t bits;
    // ImageMagick stores its rows top first under a bottom-left origin, so
    // the picture its files show is its source upside down.
    bool upsideDown;
  };
  const Case cases[] = {{"im-rgb.tga", "nb-raw.ppm", L_PIXEL_FORMAT_BGR24, 24, true},
                        {"im-rle.tga", "nb-raw.ppm", L_PIXEL_FORMAT_BGR24, 24, true},
                        {"im-pal.tga", "src12.ppm", L_PIXEL_FORMAT_BGR24, 8, true},
                        {"nb-cmap.tga", "src12.ppm", L_PIXEL_FORMAT_BGR24, 8, false},
                        {"im-grey.tga", "im-grey.psd", L_PIXEL_FORMAT_BGR24, 8, true},
                        {"im-alpha.tga", "im-alpha.psd", L_PIXEL_FORMAT_BGRA32, 32, true}};
  for (const Case& c : cases) {
    LImage image, same;
    int32_t bits = 0;
    ASSERT_EQ(ReadTga(Fixture(c.file), &image, &bits), L_DONE) << c.file;
    EXPECT_EQ(image.format, c.format) << c.file;
    EXPECT_EQ(bits, c.bits) << c.file;
    // The reference is flipped while it loads where the table asks for it, so both pictures have
    // the same row order when they are compared.
    ASSERT_TRUE(raster_test::LoadFixture(c.same, &same, c.upsideDown)) << c.same;
    EXPECT_TRUE(SamePixels(image, same)) << c.file;
  }
}

TEST(LTgaCodec, DamagedFilesDecodeOrFailCleanly) {
  // The three starting files decode in the test above, so a failure here comes from the damage and
  // not from the file itself.
  raster_test::RunDamaged(DecodeTgaFile, "tga", {"im-rle.tga", "im-pal.tga", "im-alpha.tga"}, 128, true);
}

}  // namespace
