/*
 * Checks the PSD reader and writer on documents assembled byte by byte, on the writer's own output
 * and on fixtures. Psd joins big-endian fields from Be into a minimal document that ReadPsd
 * decodes, while WritePsd encodes an image whose bytes are then examined at fixed offsets with U32
 * and substr. The layout test depends on the section length at offset 34, from which the place of
 * the merged picture is worked out. PackBitsRows is also called directly, to pin when packing is
 * refused.
 */
#include "image/LPsdCodec.h"

#include "LRasterTestSupport.h"

namespace {

using raster_test::Bytes;
using raster_test::Fixture;
using raster_test::Pixels;
using raster_test::SamePixels;

LResult ReadPsd(const std::string& bytes, LImage* image, int32_t* bits = nullptr) {
  return raster_test::Decode(DecodePsdFile, bytes, image, bits);
}

// Appends the low bytes of the value, highest first: Be(100, 4) is 0, 0, 0, 100. Bits above the
// requested size are dropped.
std::string Be(uint32_t v, int bytes) {
  std::string s;
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) s += char(v >> shift);
  return s;
}

// A document: header, colour-mode data, two empty sections, compression
// and the image data.
std::string Psd(int channels, int height, int width, int depth, int mode, const std::string& data, int compression = 0,
                const std::string& colourData = "") {
  // The fixed header is 26 bytes, with height stored before width. The two zero lengths stand for
  // the empty resource and layer sections, so the compression field follows directly. Image data
  // is planar: all samples of one channel come before the next channel begins.
  return "8BPS" + Be(1, 2) + std::string(6, '\0') + Be(channels, 2) + Be(height, 4) + Be(width, 4) + Be(depth, 2) +
         Be(mode, 2) + Be(uint32_t(colourData.size()), 4) + colourData + Be(0, 4) + Be(0, 4) + Be(compression, 2) +
         data;
}

// Each char goes through uint8_t first, since a signed char such as 0x80 would otherwise spread
// its sign into the higher bytes. The caller must make sure that four bytes exist at the offset.
uint32_t U32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint8_t(s[at + 3]);
}

TEST(LPsdCodec, ReadsModesDepthsAndPackBits) {
  // The palette is three planes of 256 bytes, reds, greens, blues, so entry 5 lies at 5, 261 and
  // 517. With green left at 0, the indexed case decodes to 0xFFC80064.
  std::string palette(768, '\0');
  palette[5] = char(200);        // red of entry 5
  palette[512 + 5] = char(100);  // blue of entry 5
  struct Case {
    const char* what;
    std::string bytes;
    LResult result;
    // One channel more than the colour mode needs is taken as alpha and gives BGRA32; without one
    // the image is BGR24. CMYK uses up all four of its channels, so it stays BGR24.
    int format;
    std::vector<uint32_t> pixels;
    // Channels times depth as stored in the file: five 8-bit channels report 40 although only four
    // are kept.
    int32_t bits;
  };
  // CMYK samples are stored inverted, so 255 means no ink, and a black sample of 0 turns the pixel
  // black whatever the other three hold. In the PackBits case 0x02 copies the next three bytes and
  // 0xFE, which is -2, repeats the following byte three times, making six pixels.
  const Case cases[] = {
      {"RGB with an extra channel after alpha",
       Psd(5, 1, 1, 8, 3, Bytes({1, 2, 3, 4, 5})),
       L_DONE,
       L_PIXEL_FORMAT_BGRA32,
       {0x04010203},
       40},
      {"16 bits keep the high byte",
       Psd(3, 1, 1, 16, 3, Bytes({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC})),
       L_DONE,
       L_PIXEL_FORMAT_BGR24,
       {0xFF12569A},
       48},
      {"CMYK with no ink keeps the stored colour",
       Psd(4, 1, 1, 8, 4, Bytes({255, 255, 255, 255})),
       L_DONE,
       L_PIXEL_FORMAT_BGR24,
       {0xFFFFFFFF},
       32},
      {"CMYK black 0 is black",
       Psd(4, 1, 1, 8, 4, Bytes({200, 100, 50, 0})),
       L_DONE,
       L_PIXEL_FORMAT_BGR24,
       {0xFF000000},
       32},
      {"grey and alpha", Psd(2, 1, 1, 8, 1, Bytes({0x40, 0x80})), L_DONE, L_PIXEL_FORMAT_BGRA32, {0x80404040}, 16},
      {"indexed", Psd(1, 1, 1, 8, 2, Bytes({5}), 0, palette), L_DONE, L_PIXEL_FORMAT_BGR24, {0xFFC80064}, 8},
      {"PackBits literal and repeat packets",
       Psd(1, 1, 6, 8, 1, Be(5, 2) + Bytes({0x02, 'a', 'b', 'c', 0xFE, 'x'}), 1),
       L_DONE,
       L_PIXEL_FORMAT_BGR24,
       {0xFF616161, 0xFF626262, 0xFF636363, 0xFF787878, 0xFF787878, 0xFF787878},
       8},
      {"bitmap mode", Psd(1, 1, 8, 1, 0, Bytes({0})), L_FAILED, 0, {}, 0},
      {"Lab mode", Psd(3, 1, 1, 8, 9, Bytes({1, 2, 3})), L_FAILED, 0, {}, 0},
      {"indexed colour data not 768 bytes", Psd(1, 1, 1, 8, 2, Bytes({5}), 0, palette.substr(1)), L_FAILED, 0, {}, 0},
      {"compression 2", Psd(3, 1, 1, 8, 3, Bytes({1, 2, 3}), 2), L_FAILED, 0, {}, 0},
      {"width 30001", Psd(1, 1, 30001, 8, 1, std::string(30001, '\0')), L_FAILED, 0, {}, 0},
      {"samples cut short", Psd(3, 1, 2, 8, 3, Bytes({1, 2, 3, 4, 5})), L_FAILED, 0, {}, 0},
  };
  for (const Case& c : cases) {
    LImage image;
    int32_t bits = 0;
    ASSERT_EQ(ReadPsd(c.bytes, &image, &bits), c.result) << c.what;
    if (c.result != L_DONE) continue;
    EXPECT_EQ(image.format, c.format) << c.what;
    EXPECT_EQ(bits, c.bits) << c.what;
    EXPECT_EQ(Pixels(image), c.pixels) << c.what;
  }
  // The largest accepted width is 30000; the table above has 30001 refused.
  LImage wide;
  EXPECT_EQ(ReadPsd(Psd(1, 1, 30000, 8, 1, std::string(30000, '\0')), &wide), L_DONE);
}

std::string WritePsd(LImage& image) {
  LNeverCancel never;
  std::string bytes;
  // EXPECT is used because ASSERT can only stand in a function returning void. A failed encode is
  // therefore reported, but its bytes still go back to the caller.
  EXPECT_EQ(raster_test::Encode([&](IStream* s) { return EncodePsdFile(image, s, never); }, &bytes), L_DONE);
  return bytes;
}

TEST(LPsdCodec, WritesOneLayerAndTheMergedPicture) {
  LImage image;
  raster_test::MakeImage(image, L_PIXEL_FORMAT_BGRA32, 100, 1, [](int, int) { return 0x80102030u; });
  const std::string bytes = WritePsd(image);
  // Stops here if the output is too short, because U32 does not check its offsets and substr
  // throws when it starts past the end.
  ASSERT_GT(bytes.size(), 200u);
  EXPECT_EQ(bytes.substr(0, 26),
            "8BPS" + Be(1, 2) + std::string(6, '\0') + Be(4, 2) + Be(1, 4) + Be(100, 4) + Be(8, 2) + Be(3, 2));
  // Zero lengths of the colour-mode data and the image resources, 4 bytes each.
  EXPECT_EQ(bytes.substr(26, 8), std::string(8, '\0'));
  const uint32_t section = U32(bytes, 34);
  // The layer information has its own length field inside the section, and that field does not
  // count itself, hence 4 less.
  EXPECT_EQ(U32(bytes, 38), section - 4);
  EXPECT_EQ(bytes.substr(42, 2), Be(1, 2));
  // Each channel: a row byte count of 2 and one repeat packet of 100.
  const size_t record = 44;
  // A record starts with a 16-byte rectangle and a 2-byte channel count, then has a 2-byte id and
  // a 4-byte length for each channel. The length of 6 is 2 bytes of compression, 2 of row count
  // and 2 of packet.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(U32(bytes, record + 18 + i * 6 + 2), 6u) << i;
  EXPECT_EQ(bytes.substr(record + 42, 8), "8BIMnorm");
  // The length of the extra data sits at offset 54 of the record and does not count itself, so
  // channel data starts at 58 + 66.
  EXPECT_EQ(U32(bytes, record + 54), 66u);
  EXPECT_EQ(bytes.substr(record + 66, 8), Bytes({7, 'L', 'a', 'y', 'e', 'r', ' ', '0'}));
  // The section is 6 bytes more than the one layer's record and data.
  const size_t layer = 58 + 66 + 4 * 6;
  // The layer takes 58 + 66 + 24 = 148 bytes. The 4-byte information length and the 2-byte layer
  // count bring the section to 154.
  EXPECT_EQ(section, 6 + layer);
  // The packet byte 0x9D is -99, which repeats the next byte 100 times, one whole row. The value
  // 0x10 shows that red is the first channel, and the last two bytes are already the compression
  // field of the next one.
  EXPECT_EQ(bytes.substr(record + 58 + 66, 8), Be(1, 2) + Be(2, 2) + Bytes({0x9D, 0x10}) + Be(1, 2));
  // The merged picture: compression 1, four row counts, four packets.
  EXPECT_EQ(bytes.substr(38 + section), Be(1, 2) + Be(2, 2) + Be(2, 2) + Be(2, 2) + Be(2, 2) + Bytes({0x9D, 0x10}) +
                                            Bytes({0x9D, 0x20}) + Bytes({0x9D, 0x30}) + Bytes({0x9D, 0x80}));
  LImage back;
  ASSERT_EQ(ReadPsd(bytes, &back), L_DONE);
  EXPECT_TRUE(SamePixels(back, image));
}

TEST(LPsdCodec, SmallRowsAreNeverPacked) {
  LImage image;
  raster_test::MakeImage(image, L_PIXEL_FORMAT_BGR24, 2, 2, [](int, int) { return 0xFF000000u; });
  const std::string bytes = WritePsd(image);
  const uint32_t section = U32(bytes, 34);
  EXPECT_EQ(bytes.substr(38 + section, 2), Be(0, 2));
  // After the compression field of 0 come 16 raw bytes, four for each of the 4 pixels.
  EXPECT_EQ(bytes.size(), 38 + section + 2 + 16);
  LArray<uint8_t> out;
  size_t size = 0;
  LNeverCancel never;
  const uint8_t plane[8] = {1, 1, 1, 1, 2, 2, 2, 2};
  // Two rows of 4 would take 4 bytes of row counts and 4 of packets, no fewer than the 8 raw
  // bytes. As one row of 8 the same data takes 2 + 4 = 6, and 0xFD is -3, a run of four.
  EXPECT_EQ(PackBitsRows(plane, 4, 2, &out, &size, never), L_FAILED);
  EXPECT_EQ(PackBitsRows(plane, 8, 1, &out, &size, never), L_DONE);
  EXPECT_EQ(std::vector<uint8_t>(out.data, out.data + out.count), (std::vector<uint8_t>{0, 4, 0xFD, 1, 0xFD, 2}));
  // Incompressible rows answer that packing does not pay.
  const uint8_t varied[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(PackBitsRows(varied, 8, 1, &out, &size, never), L_FAILED);

  LImage rgb555;
  ASSERT_TRUE(rgb555.Allocate(L_PIXEL_FORMAT_RGB555, 8, 8));
  std::string ignored;
  LNeverCancel check;
  EXPECT_EQ(raster_test::Encode([&](IStream* s) { return EncodePsdFile(rgb555, s, check); }, &ignored), L_FAILED);
}

TEST(LPsdCodec, WrittenPicturesReadBack) {
  LImage image;
  // The channels mix the kinds of packet: red is constant along a row, green changes every five
  // pixels, and alpha differs at every pixel, so runs and literals both have to survive.
  raster_test::MakeImage(image, L_PIXEL_FORMAT_BGRA32, 37, 11, [](int x, int y) {
    return uint32_t(x * 7) << 24 | uint32_t(y / 3 * 60) << 16 | uint32_t(x / 5 * 30) << 8 | uint32_t(x * y);
  });
  LImage back;
  ASSERT_EQ(ReadPsd(WritePsd(image), &back), L_DONE);
  EXPECT_TRUE(SamePixels(back, image));
}

TEST(LPsdCodec, ReadsPsdToolsAndImageMagickFiles) {
  struct Case {
    const char* file;
    const char* same;
    int tolerance;
    bool upsideDown;  // ImageMagick's TGA rows (see the TGA reader's tests)
  };
  const Case cases[] = {{"pt-rgb.psd", "nb-raw.ppm", 0, false},    {"im-rgb.psd", "nb-raw.ppm", 0, false},
                        {"im-16.psd", "nb-raw.ppm", 0, false},     {"pt-alpha.psd", "im-alpha.tga", 0, false},
                        {"im-alpha.psd", "im-alpha.tga", 0, true}, {"pt-grey.psd", "nb-raw.pgm", 1, false},
                        {"im-grey.psd", "im-grey.tga", 0, true},   {"im-cmyk.psd", "nb-raw.ppm", 1, false}};
  for (const Case& c : cases) {
    LImage image, same;
    ASSERT_EQ(ReadPsd(Fixture(c.file), &image), L_DONE) << c.file;
    ASSERT_TRUE(raster_test::LoadFixture(c.same, &same, c.upsideDown)) << c.same;
    EXPECT_TRUE(SamePixels(image, same, 0xFFFFFFFF, c.tolerance)) << c.file;
  }
}

TEST(LPsdCodec, DamagedFilesDecodeOrFailCleanly) {
  raster_test::RunDamaged(DecodePsdFile, "psd", {"pt-alpha.psd", "im-16.psd", "im-cmyk.psd"}, 128, true);
}

}  // namespace
