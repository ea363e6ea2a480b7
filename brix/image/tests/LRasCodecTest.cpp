/*
 * Checks the Sun raster reader and writer on files built in memory and on fixtures. Ras assembles
 * the header, colour map and pixel bytes that ReadRas decodes, and the writer test reuses it to
 * state the header it expects. The table pairs accepted depths, maps and byte runs with inputs
 * that must be refused. Fixture pictures are compared with the same picture loaded from other
 * formats, and damaged copies are run at the end.
 */
#include "image/LRasCodec.h"

#include "LRasterTestSupport.h"

namespace {

using raster_test::Bytes;
using raster_test::Fixture;
using raster_test::Pixels;
using raster_test::SamePixels;

LResult ReadRas(const std::string& bytes, LImage* image, int32_t* bits = nullptr) {
  return raster_test::Decode(DecodeRasFile, bytes, image, bits);
}

// The header is eight 32-bit words, highest byte first, 32 bytes in all. The map length is taken
// from the map itself, while the data length, the fifth word, is left 0, which the reader accepts.
// The magic can be replaced to build a file that must be refused.
std::string Ras(uint32_t width, uint32_t height, uint32_t depth, uint32_t type, uint32_t mapType,
                const std::string& map, const std::string& rest, uint32_t magic = L_RAS_MAGIC) {
  std::string s;
  for (uint32_t v : {magic, width, height, depth, 0u, type, mapType, uint32_t(map.size())})
    for (int shift = 24; shift >= 0; shift -= 8) s += char(v >> shift);
  return s + map + rest;
}

TEST(LRasCodec, ReadsDepthsMapsAndRuns) {
  // The map is stored in planes of 256 reds, greens and blues, so the green of entry 1 is at 257.
  // Entries 0 and 1 become pure red and pure green.
  std::string map(768, '\0');
  map[0] = char(255);        // entry 0 red
  map[256 + 1] = char(255);  // entry 1 green
  const uint32_t white = 0xFFFFFFFF, black = 0xFF000000;
  struct Case {
    const char* what;
    std::string bytes;
    LResult result;
    int format;
    std::vector<uint32_t> pixels;
  };
  // A set bit is black: 0x40 sets pixel 1, and the 0x80 in the third byte sets pixel 16. Seventeen
  // bits need 3 bytes, and padding rows to an even length makes it 4.
  std::vector<uint32_t> mono17(17, white);
  mono17[1] = black;
  mono17[16] = black;
  // Even padding explains the extra zero bytes in these rows. In the five-wide run case 0x80 3
  // 0x41 gives four pixels, 0x80 0 gives the single 0x80, and the last 0 is padding. In the
  // two-row case 0x80 2 9 yields three nines, of which the third starts row two. The cut-short
  // case needs two rows of 4 bytes and has only one.
  const Case cases[] = {
      {"1 bit, 17 wide: a row of 4 bytes, bit 0 white", Ras(17, 1, 1, 1, 0, "", Bytes({0x40, 0, 0x80, 0})), L_DONE,
       L_PIXEL_FORMAT_BGR24, mono17},
      {"byte runs: 0x80 3 v is four v, 0x80 0 one 0x80",
       Ras(5, 1, 8, 2, 0, "", Bytes({0x80, 3, 0x41, 0x80, 0, 0})),
       L_DONE,
       L_PIXEL_FORMAT_BGR24,
       {0xFF414141, 0xFF414141, 0xFF414141, 0xFF414141, 0xFF808080}},
      {"a run carries on into the next row",
       Ras(2, 2, 8, 2, 0, "", Bytes({0x80, 2, 9, 7})),
       L_DONE,
       L_PIXEL_FORMAT_BGR24,
       {0xFF090909, 0xFF090909, 0xFF090909, 0xFF070707}},
      {"8 bits with a 768-byte map",
       Ras(2, 1, 8, 1, 1, map, Bytes({0, 1})),
       L_DONE,
       L_PIXEL_FORMAT_BGR24,
       {0xFFFF0000, 0xFF00FF00}},
      {"24 bits, blue, green, red",
       Ras(1, 1, 24, 1, 0, "", Bytes({1, 2, 3, 0})),
       L_DONE,
       L_PIXEL_FORMAT_BGR24,
       {0xFF030201}},
      {"magic written little-endian", Ras(1, 1, 8, 1, 0, "", Bytes({0, 0}), 0x956AA659), L_FAILED, 0, {}},
      {"type 4", Ras(1, 1, 8, 4, 0, "", Bytes({0, 0})), L_FAILED, 0, {}},
      {"24 bits with a map", Ras(1, 1, 24, 1, 1, Bytes({1, 2, 3}), Bytes({1, 2, 3, 0})), L_FAILED, 0, {}},
      {"rows cut short", Ras(3, 2, 8, 1, 0, "", Bytes({1, 2, 3, 4})), L_FAILED, 0, {}},
      // Red, green, blue order is turned into the pixel's own order.
      {"type 3 stores red first",
       Ras(1, 1, 24, 3, 0, "", Bytes({1, 2, 3, 0})),
       L_DONE,
       L_PIXEL_FORMAT_BGR24,
       {0xFF010203}},
      {"32 bits: alpha, then blue, green, red",
       Ras(1, 1, 32, 1, 0, "", Bytes({0x80, 1, 2, 3})),
       L_DONE,
       L_PIXEL_FORMAT_BGRA32,
       {0x80030201}},
      // Depths without a conversion would leave the picture unwritten.
      {"depth 4", Ras(2, 1, 4, 1, 0, "", Bytes({0x12, 0})), L_FAILED, 0, {}},
      {"depth 16", Ras(1, 1, 16, 1, 0, "", Bytes({1, 2})), L_FAILED, 0, {}},
      {"raw colour map type", Ras(1, 1, 8, 1, 2, Bytes({1, 2, 3}), Bytes({0, 0})), L_FAILED, 0, {}},
      // A map of 2 entries has nothing at index 2.
      {"index beyond the map", Ras(1, 1, 8, 1, 1, Bytes({1, 2, 3, 4, 5, 6}), Bytes({2, 0})), L_FAILED, 0, {}},
      {"1 bit with a one-entry map", Ras(2, 1, 1, 1, 1, Bytes({1, 2, 3}), Bytes({0x40, 0})), L_FAILED, 0, {}},
  };
  for (const Case& c : cases) {
    LImage image;
    int32_t bits = 0;
    ASSERT_EQ(ReadRas(c.bytes, &image, &bits), c.result) << c.what;
    if (c.result != L_DONE) continue;
    // The reported depth is 24 for every accepted file here, including the 1-bit, 8-bit and 32-bit
    // ones.
    EXPECT_EQ(bits, 24) << c.what;
    EXPECT_EQ(image.format, c.format) << c.what;
    EXPECT_EQ(Pixels(image), c.pixels) << c.what;
  }
}

TEST(LRasCodec, WritesPaddedTwentyFourBitRows) {
  LImage image;
  // Only blue varies, from 0 to 87, and alpha is 0x80, so the written rows show the byte order and
  // the loss of alpha.
  raster_test::MakeImage(image, L_PIXEL_FORMAT_BGRA32, 3, 2,
                         [](int x, int y) { return 0x80000000u | uint32_t(x * 40 + y * 7); });
  std::string bytes;
  ASSERT_EQ(raster_test::Encode([&](IStream* s) { return EncodeRasFile(image, s); }, &bytes), L_DONE);
  // Three pixels take 9 bytes, padded to 10, and two such rows follow the 32-byte header.
  ASSERT_EQ(bytes.size(), 32u + 2 * 10);
  // The length field holds the 20 bytes of pixel data: readers refuse 0.
  std::string header = Ras(3, 2, 24, 1, 0, "", "");
  // Byte 19 is the lowest byte of the fifth header word, which Ras leaves at 0.
  header[19] = 20;
  EXPECT_EQ(bytes.substr(0, 32), header);
  // Blue comes first in each pixel: 0, 40 and 80 at every third byte, then one byte of padding.
  EXPECT_EQ(bytes.substr(32, 10), Bytes({0, 0, 0, 40, 0, 0, 80, 0, 0, 0}));
  LImage back;
  ASSERT_EQ(ReadRas(bytes, &back), L_DONE);
  // The mask leaves alpha out of the comparison, since a 24-bit file cannot carry the 0x80 of the
  // source.
  EXPECT_TRUE(SamePixels(back, image, 0xFFFFFF));
}

TEST(LRasCodec, ReadsImageMagickAndNetpbmFiles) {
  struct Case {
    const char* file;
    // The same picture in another format, so the expected pixels do not come from the RAS reader
    // itself.
    const char* same;
  };
  const Case cases[] = {{"im-rgb.ras", "nb-raw.ppm"}, {"nb-rle.ras", "nb-raw.ppm"},   {"im-pal.ras", "src12.ppm"},
                        {"nb-pal.ras", "src12.ppm"},  {"im-mono.ras", "im-mono.pcx"}, {"im-alpha.ras", "im-alpha.psd"}};
  for (const Case& c : cases) {
    LImage image, same;
    ASSERT_EQ(ReadRas(Fixture(c.file), &image), L_DONE) << c.file;
    ASSERT_TRUE(raster_test::LoadFixture(c.same, &same)) << c.same;
    // No tolerance is given: mapped, run-length, bitmap and alpha files all have to match.
    EXPECT_TRUE(SamePixels(image, same)) << c.file;
  }
}

TEST(LRasCodec, DamagedFilesDecodeOrFailCleanly) {
  raster_test::RunDamaged(DecodeRasFile, "ras", {"nb-rle.ras", "im-pal.ras", "im-alpha.ras"}, 256, true);
}

}  // namespace
