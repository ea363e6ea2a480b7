/*
 * Checks the PNM reader and writer against byte strings spelled out in the tests, against each
 * other and against fixture pictures. ReadPnm and WritePnm adapt the codec to the shared raster
 * helpers, so a test hands over a string or an image and gets back an LResult with the decoded
 * picture or the written bytes. Tables fix exact pixels for given headers and exact bytes for each
 * output type. The round trip works out the expected colour of each pixel for itself, and the last
 * tests cover the encoder front end, fixtures and damaged input.
 */
#include "image/LPnmCodec.h"

#include "gen/LStream.h"
#include "image/LImageFile.h"

#include "LRasterTestSupport.h"

namespace {

using raster_test::Decode;
using raster_test::Encode;
using raster_test::Fixture;
using raster_test::SamePixels;

LResult ReadPnm(const std::string& bytes, LImage* image, int32_t* bits = nullptr) {
  return Decode(DecodePnmFile, bytes, image, bits);
}

// Types 0 to 2 give the text forms P1 to P3 and 3 to 5 the raw forms P4 to P6, so the digit in the
// magic is type + 1. The threshold matters only for the two bitmap types, 0 and 3.
LResult WritePnm(LImage& image, int type, int threshold, std::string* bytes) {
  LNeverCancel never;
  return Encode([&](IStream* s) { return EncodePnmFile(image, type, threshold, s, never); }, bytes);
}

TEST(LPnmCodec, ReadsHeadersAndSamples) {
  struct Case {
    const char* what;
    // Bytes with embedded zeros need the explicit length, because a plain literal would end at its
    // first zero. The 16-bit P6 case has 13 header bytes and 6 sample bytes, hence 19.
    std::string bytes;
    LResult result;
    // Depth of a pixel in the file, not in the decoded image: three 16-bit samples give 48, and a
    // maximum of 15 still counts as 8.
    int32_t bits;
    std::vector<uint32_t> pixels;  // BGRA words, row by row
  };
  const uint32_t white = 0xFFFFFFFF, black = 0xFF000000;
  // Samples are scaled to 0..255 and rounded down: 500 of 1000 and 50 of 100 are both 127.5 and
  // become 0x7F. In the P4 case 0x80 makes pixel 0 black and pixels 1 to 7 white; of 0x7f only the
  // top two bits, 0 and 1, belong to the row of 10, giving white and then black.
  const Case cases[] = {
      {"P1 with a comment, pixels run together", std::string("P1\n# made by hand\n2 1\n01"), L_DONE, 1, {white, black}},
      {"P1 pixel character other than 0 and 1", "P1\n2 1\n02", L_FAILED, 0, {}},
      {"P5 byte 128 at maximum 255", std::string("P5\n1 1\n255\n\x80", 12), L_DONE, 8, {0xFF808080}},
      {"P5 sample 15 at maximum 15", std::string("P5\n1 1\n15\n\x0f", 11), L_DONE, 8, {white}},
      {"P5 letter after the maximum", std::string("P5\n1 1\n255A\x80", 12), L_FAILED, 0, {}},
      {"P5 second newline is the first sample", std::string("P5\n1 1\n255\n\n", 12), L_DONE, 8, {0xFF0A0A0A}},
      {"P6 16-bit samples at maximum 65535",
       std::string("P6\n1 1\n65535\n\xff\xff\x80\x00\x00\x00", 19),
       L_DONE,
       48,
       {0xFFFF7F00}},
      {"P3 red, green, blue numbers", "P3\n1 1\n255\n1 2 3\n", L_DONE, 24, {0xFF010203}},
      {"P2 at maximum 1000 is 16-bit", "P2 1 1 1000 500", L_DONE, 16, {0xFF7F7F7F}},
      {"P4 bits, 1 black, row padding ignored",
       std::string("P4\n10 1\n\x80\x7f", 10),
       L_DONE,
       1,
       {black, white, white, white, white, white, white, white, white, black}},
      {"P6 cut short", std::string("P6\n2 1\n255\n\x01\x02\x03", 14), L_FAILED, 0, {}},
      {"P2 text ending early", "P2\n2 1\n255\n7", L_FAILED, 0, {}},
      {"comment running to the end", "P2\n1 1\n255\n# x", L_FAILED, 0, {}},
      {"magic P7", "P7\n1 1\n255\n", L_FAILED, 0, {}},
      {"maximum 65536", std::string("P5\n1 1\n65536\n\x00\x00", 15), L_FAILED, 0, {}},
      {"width 0", "P2\n0 1\n255\n", L_FAILED, 0, {}},
      // A maximum of 0 leaves no scale for the samples.
      {"maximum 0", "P2\n1 1\n0\n0\n", L_FAILED, 0, {}},
      // Samples above the maximum count as the maximum, never wrapping past 255.
      {"P5 sample above the maximum", std::string("P5\n2 1\n100\n\xc8\x32", 13), L_DONE, 8, {white, 0xFF7F7F7F}},
      {"P2 sample above the maximum", "P2\n1 1\n10\n20\n", L_DONE, 8, {white}},
  };
  for (const Case& c : cases) {
    LImage image;
    int32_t bits = 0;
    EXPECT_EQ(ReadPnm(c.bytes, &image, &bits), c.result) << c.what;
    // A refused file has no picture, so the depth and pixels in its row of the table are not
    // compared.
    if (c.result != L_DONE) continue;
    // The decoded format is the same for bitmap, grey and colour files, whatever their depth.
    EXPECT_EQ(image.format, L_PIXEL_FORMAT_BGR24) << c.what;
    EXPECT_EQ(bits, c.bits) << c.what;
    EXPECT_EQ(raster_test::Pixels(image), c.pixels) << c.what;
  }
}

TEST(LPnmCodec, WritesEachMagic) {
  LImage image;
  // Greys 31 and 32 either side of the default threshold, then others.
  raster_test::MakeImage(image, L_PIXEL_FORMAT_BGRA32, 10, 1, [](int x, int) {
    // From x = 2 on the greys are 50, 75 and so up to 225, far from the threshold of 32. Grey 31
    // is written as black and 32 as white, which pins the comparison as strictly below.
    const uint32_t g = x == 0 ? 31 : x == 1 ? 32 : uint32_t(x * 25);
    return 0xFF000000u | g * 0x010101u;
  });
  struct Case {
    int type;
    // In the bitmap types 1 means black, so only the first pixel is set: "1" in the text form, the
    // top bit of 0x80 in the raw one.
    std::string expected;
  };
  const Case cases[] = {
      {0, "P1\n10 1\n1 0 0 0 0 0 0 0 0 0\n"},
      {1, "P2\n10 1\n255\n31 32 50 75 100 125 150 175 200 225\n"},
      {3, std::string("P4\n10 1\n\x80\x00", 10)},
      {4, std::string("P5\n10 1\n255\n\x1f\x20\x32\x4b\x64\x7d\x96\xaf\xc8\xe1", 22)},
  };
  for (const Case& c : cases) {
    std::string bytes;
    ASSERT_EQ(WritePnm(image, c.type, 32, &bytes), L_DONE) << c.type;
    EXPECT_EQ(bytes, c.expected) << c.type;
  }
  LImage two;
  // The pixel words hold red in the higher byte, so 0x0A141E is red 10, green 20, blue 30. The
  // file must list them in that order although BGR24 memory starts with blue.
  raster_test::MakeImage(two, L_PIXEL_FORMAT_BGR24, 2, 1, [](int x, int) { return x ? 0xFF0A141Eu : 0xFF010203u; });
  std::string bytes;
  ASSERT_EQ(WritePnm(two, 2, 32, &bytes), L_DONE);
  EXPECT_EQ(bytes, "P3\n2 1\n255\n1 2 3 10 20 30\n");
  ASSERT_EQ(WritePnm(two, 5, 32, &bytes), L_DONE);
  EXPECT_EQ(bytes, std::string("P6\n2 1\n255\n\x01\x02\x03\x0a\x14\x1e", 17));
}

TEST(LPnmCodec, UnknownTypeIsRefusedBeforeWriting) {
  LImage image;
  raster_test::MakeImage(image, L_PIXEL_FORMAT_BGR24, 2, 2, [](int, int) { return 0xFF808080u; });
  // The valid types are 0 to 5, so -1 and 6 lie just outside either end.
  for (int type : {-1, 6, 9}) {
    std::string bytes;
    EXPECT_EQ(WritePnm(image, type, 32, &bytes), L_FAILED) << type;
    EXPECT_TRUE(bytes.empty()) << type;
  }
}

TEST(LPnmCodec, WrittenFilesReadBack) {
  LImage image;
  // A width of 11 leaves five padding bits at the end of each raw bitmap row. The products stay
  // within a byte (at most 230, 160 and 255), so no channel spills into its neighbour, and alpha
  // is opaque because PNM cannot store it.
  raster_test::MakeImage(image, L_PIXEL_FORMAT_BGRA32, 11, 3, [](int x, int y) {
    return 0xFF000000u | uint32_t(x * 23) << 16 | uint32_t(y * 80) << 8 | uint32_t(255 - x * 20);
  });
  for (int type = 0; type < 6; ++type) {
    std::string bytes;
    ASSERT_EQ(WritePnm(image, type, 128, &bytes), L_DONE) << type;
    LImage back;
    ASSERT_EQ(ReadPnm(bytes, &back), L_DONE) << type;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 11; ++x) {
        const uint32_t p = image_test::Pixel(image, x, y);
        // The weights add up to 256, so an equal-channel grey keeps its value after the shift.
        // Pixel 0,0 is pure blue 255: 25 * 255 >> 8 is 24, which is below 128 and so black in the
        // bitmap types.
        const uint32_t grey = (76 * ((p >> 16) & 0xFF) + 155 * ((p >> 8) & 0xFF) + 25 * (p & 0xFF)) >> 8;
        // Text and raw types repeat in the same order, so type % 3 tells bitmap (0), grey (1) and
        // colour (2); colour keeps the pixel as it is.
        uint32_t expected = p;
        if (type % 3 == 1) expected = 0xFF000000u | grey * 0x010101u;
        if (type % 3 == 0) expected = grey < 128 ? 0xFF000000u : 0xFFFFFFFFu;
        EXPECT_EQ(image_test::Pixel(back, x, y), expected) << type << " at " << x << "," << y;
      }
  }
}

TEST(LPnmCodec, FrontEndUsesTypeAndThreshold) {
  LImage image;
  raster_test::MakeImage(image, L_PIXEL_FORMAT_BGR24, 2, 1, [](int x, int) { return x ? 0xFF646464u : 0xFF0A0A0Au; });
  LImageEncoderSettings settings;
  settings.PNMType = 3;
  // The greys are 10 and 100, so 101 makes both pixels black and the data byte 0xC0. A threshold
  // of 100 or less would leave the second one white and give 0x80, which shows whether the setting
  // reached the encoder.
  settings.PNMBinThreshold = 101;
  LByteBlock block;
  {
    LNeverCancel never;
    LComPtr<LMemoryWriteStream> stream(new LMemoryWriteStream(&block));
    ASSERT_EQ(EncodeImageToMemory(stream.Get(), L_IMAGE_FILE_PBM, image, &settings, never), L_DONE);
  }
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block.data), block.length), std::string("P4\n2 1\n\xc0", 8));
  LImage back;
  EXPECT_EQ(LoadImageFromMemory(6, &back, block.data, block.length), 1u);
  // The block's buffer outlives the stream that filled it and has to be released here, after the
  // last read from it.
  free(block.data);
}

// netpbm's own files: the text forms, 16-bit samples and an odd maximum
// agree with the raw forms of the same picture.
TEST(LPnmCodec, ReadsNetpbmFiles) {
  struct Case {
    const char* file;
    const char* same;
    // Largest difference allowed in a channel. Only the file with maximum 1000 needs 1, since
    // rescaling its samples can land one level away.
    int tolerance;
  };
  const Case cases[] = {{"nb-plain.ppm", "nb-raw.ppm", 0},
                        {"nb-16.ppm", "nb-raw.ppm", 0},
                        {"nb-plain.pgm", "nb-raw.pgm", 0},
                        {"nb-1000.pgm", "nb-raw.pgm", 1},
                        {"nb-plain.pbm", "nb-raw.pbm", 0}};
  for (const Case& c : cases) {
    LImage image, same;
    ASSERT_EQ(ReadPnm(Fixture(c.file), &image), L_DONE) << c.file;
    ASSERT_EQ(ReadPnm(Fixture(c.same), &same), L_DONE) << c.same;
    EXPECT_TRUE(SamePixels(image, same, 0xFFFFFFFF, c.tolerance)) << c.file;
  }
  LImage source;
  ASSERT_EQ(ReadPnm(Fixture("nb-raw.ppm"), &source), L_DONE);
  // The first pixel of the picture the fixtures were made from.
  EXPECT_EQ(image_test::Pixel(source, 0, 0), 0xFF0064FFu);
}

TEST(LPnmCodec, DamagedFilesDecodeOrFailCleanly) {
  raster_test::RunDamaged(DecodePnmFile, "pnm", {"nb-raw.ppm", "nb-16.ppm"}, 8, true);
  // Text forms: a cut that ends on a shorter last number is still a file.
  raster_test::RunDamaged(DecodePnmFile, "pnm", {"nb-plain.pgm", "nb-plain.pbm"}, 8, false);
}

}  // namespace
