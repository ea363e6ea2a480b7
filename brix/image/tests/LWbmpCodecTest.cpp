/*
 * Checks the WBMP reader on hand-made bytes and fixtures, and the writer by reading its files
 * back. ReadWbmp and WriteWbmp adapt the codec to strings, and the writer also takes a random
 * source, which it uses to dither greys to black and white. Tests of the dither count white pixels
 * or compare files made with different seeds, while pure black and white has to come back
 * unchanged.
 */
#include "image/LWbmpCodec.h"

#include "image/LRandom.h"

#include "LRasterTestSupport.h"

namespace {

using raster_test::Bytes;
using raster_test::Pixels;
using raster_test::SamePixels;

LResult ReadWbmp(const std::string& bytes, LImage* image, int32_t* bits = nullptr) {
  return raster_test::Decode(DecodeWbmpFile, bytes, image, bits);
}

std::string WriteWbmp(LImage& image, uint32_t seed) {
  LRandom random;
  // Only the first seed value varies, so the bytes written depend on nothing but the image and
  // this argument.
  random.Seed(seed, 7, 11, 13);
  std::string bytes;
  // EXPECT is used because a fatal assertion can't stand in a function that returns a value. After
  // a failure the caller gets whatever was written so far.
  EXPECT_EQ(raster_test::Encode([&](IStream* s) { return EncodeWbmpFile(image, s, random); }, &bytes), L_DONE);
  return bytes;
}

TEST(LWbmpCodec, ReadsHeadersAndBits) {
  const uint32_t white = 0xFFFFFFFF, black = 0xFF000000;
  struct Case {
    const char* what;
    std::string bytes;
    LResult result;
    std::vector<uint32_t> pixels;
  };
  // Rows are packed with the leftmost pixel in the top bit. In the 10 x 1 image 0x80 sets pixel 0
  // and 0x40 sets the second bit of the next byte, pixel 9. The 1 x 2 image needs a byte per row
  // and has just one, and 0x81 has its top bit set, which promises another byte that never comes.
  const Case cases[] = {
      {"10 x 1, bit 1 white",
       Bytes({0, 0, 10, 1, 0x80, 0x40}),
       L_DONE,
       {white, black, black, black, black, black, black, black, black, white}},
      {"type 1", Bytes({1, 0, 1, 1, 0x80}), L_FAILED, {}},
      {"fixed header byte not 0", Bytes({0, 1, 1, 1, 0x80}), L_FAILED, {}},
      {"width 0", Bytes({0, 0, 0, 1}), L_FAILED, {}},
      {"rows cut short", Bytes({0, 0, 1, 2, 0x80}), L_FAILED, {}},
      {"integer without its last group", Bytes({0, 0, 0x81}), L_FAILED, {}},
  };
  for (const Case& c : cases) {
    LImage image;
    int32_t bits = 0;
    ASSERT_EQ(ReadWbmp(c.bytes, &image, &bits), c.result) << c.what;
    if (c.result != L_DONE) continue;
    EXPECT_EQ(bits, 2);
    EXPECT_EQ(Pixels(image), c.pixels) << c.what;
  }
  // A width of 300 is the multi-byte integer 0x82 0x2C.
  LImage wide;
  // The integer is 2 * 128 + 44 = 300. A row of 300 bits takes 37.5 bytes, rounded up to the 38
  // supplied.
  ASSERT_EQ(ReadWbmp(Bytes({0, 0, 0x82, 0x2C, 1}) + std::string(38, '\xff'), &wide), L_DONE);
  EXPECT_EQ(wide.width, 300);
}

TEST(LWbmpCodec, DitherKeepsTheBrightnessShare) {
  struct Case {
    uint8_t grey;
    double lowest, highest;  // share of white pixels
  };
  // Brightness 0.05 is always black, 0.95 always white, 0.5 about half; at
  // 0.25 only the pattern half of the pixels can turn white.
  const Case cases[] = {{13, 0, 0}, {242, 1, 1}, {128, 0.45, 0.55}, {64, 0.09, 0.17}};
  for (const Case& c : cases) {
    LImage image;
    raster_test::MakeImage(image, L_PIXEL_FORMAT_BGRA32, 64, 64,
                           [&](int, int) { return 0xFF000000u | c.grey * 0x010101u; });
    // The fixed seed makes the share of white the same on each run, so the bounds can't fail by
    // chance.
    const std::string bytes = WriteWbmp(image, 5);
    // A size below 128 fits one header byte, so 64 appears as itself.
    ASSERT_EQ(bytes.substr(0, 4), Bytes({0, 0, 64, 64}));
    LImage back;
    ASSERT_EQ(ReadWbmp(bytes, &back), L_DONE);
    int whites = 0;
    for (uint32_t p : Pixels(back)) whites += p == 0xFFFFFFFF;
    const double share = whites / 4096.0;
    EXPECT_GE(share, c.lowest) << int(c.grey);
    EXPECT_LE(share, c.highest) << int(c.grey);
  }
}

// The random source is the caller's: the same seed gives the same file.
TEST(LWbmpCodec, DitherFollowsTheCallersRandomSource) {
  // The greys run from 60 to 60 + 128 + 8 = 196. In this middle range the random source decides
  // pixels, whereas near black or white two seeds could give the same file.
  LImage image;
  raster_test::MakeImage(image, L_PIXEL_FORMAT_BGR24, 33, 9,
                         [](int x, int y) { return 0xFF000000u | uint32_t(60 + x * 4 + y) * 0x010101u; });
  const std::string first = WriteWbmp(image, 99);
  EXPECT_EQ(WriteWbmp(image, 99), first);
  EXPECT_NE(WriteWbmp(image, 100), first);
}

// Black and white lie beyond the limits where the dither has a choice, so the seed doesn't matter.
// A width of 13 leaves the last byte of each row partly used.
TEST(LWbmpCodec, BlackAndWhiteSurviveARoundTrip) {
  LImage image;
  raster_test::MakeImage(image, L_PIXEL_FORMAT_BGR24, 13, 5,
                         [](int x, int y) { return (x * y + x) % 3 ? 0xFFFFFFFFu : 0xFF000000u; });
  LImage back;
  ASSERT_EQ(ReadWbmp(WriteWbmp(image, 1), &back), L_DONE);
  EXPECT_TRUE(SamePixels(back, image));
}

TEST(LWbmpCodec, ReadsImageMagickAndNetpbmFiles) {
  for (const char* name : {"im.wbmp", "nb.wbmp"}) {
    LImage image, same;
    ASSERT_EQ(ReadWbmp(raster_test::Fixture(name), &image), L_DONE) << name;
    // The reference is the same picture in another format, read by a different decoder.
    ASSERT_TRUE(raster_test::LoadFixture(std::string(name) == "im.wbmp" ? "im-mono.ras" : "nb-raw.pbm", &same));
    EXPECT_TRUE(SamePixels(image, same)) << name;
  }
}

TEST(LWbmpCodec, DamagedFilesDecodeOrFailCleanly) {
  raster_test::RunDamaged(DecodeWbmpFile, "wbmp", {"im.wbmp", "nb.wbmp"}, 8, true);
}

}  // namespace
