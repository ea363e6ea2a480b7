/*
 * Exercises the BMP reader and writer both ways, mostly on byte strings held in memory. Reading
 * tests fill a BmpSpec, let MakeBmp lay out the bytes, pass them to DecodeBytes and compare pixels
 * as 0xAARRGGBB words. Writing tests fill an image, call EncodeBytes and check header fields at
 * fixed offsets or decode the result again. The last tests use stored fixture files, comparing
 * memory with file streams and running damaged copies through the same decode path. Tests share no
 * mutable state, so they can run in any order.
 */
#include "image/LBmpCodec.h"

#include "image/LImage.h"
#include "image/LPixelFormat.h"

#include "gen/LCancelCheck.h"
#include "gen/LFileStream.h"
#include "gen/LStream.h"

#include <gtest/gtest.h>

#include "KCancelAfter.h"
#include "KDamagedInput.h"
#include "KRecordingCheck.h"
#include "KTestSupport.h"
#include "LImageTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using image_test::Pixel;
using image_test::SetPixel;

// ---- byte helpers ----------------------------------------------------

void Put16(std::string& s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
// Low half first, so the whole word is little-endian: 0x00020001 becomes 01 00 02 00.
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}
// The uint8_t casts matter where char is signed: a byte of 0xF8 would otherwise sign-extend and
// set every higher bit of the result. There is no range check, so callers assert the string's size
// before reading.
uint32_t Get16(const std::string& s, size_t at) { return uint8_t(s[at]) | (uint8_t(s[at + 1]) << 8); }
uint32_t Get32(const std::string& s, size_t at) { return Get16(s, at) | (Get16(s, at + 2) << 16); }

// A .bmp file assembled field by field.
struct BmpSpec {
  // Selects the layout in MakeBmp: 12 writes the short header with 16-bit sizes, 40 puts the masks
  // after the header, and 56 or more puts four masks inside it.
  uint32_t headerSize = 40;
  int32_t width = 1;
  int32_t height = 1;
  uint16_t bitCount = 24;
  uint32_t compression = 0;
  // Zero makes MakeBmp write the palette's size instead, so a file with a palette can't declare 0
  // colours through this field.
  uint32_t coloursUsed = 0;
  int32_t resolutionX = 0;
  int32_t resolutionY = 0;
  uint32_t masks[4] = {0, 0, 0, 0};
  std::vector<uint32_t> palette;  // BGR words
  std::string pixels;
  // Changes only the number stored in the header; no byte of the file moves. With -4 the offset
  // points at the last four bytes before the pixels.
  int64_t offsetAdjust = 0;  // added to the data offset of the file header
  std::string gap;           // bytes between the colour table and the pixels
};

// Builds everything between the file header and the pixels first, because the size and data offset
// fields of the file header depend on its length. Nothing is validated, so a test can describe a
// broken file as easily as a good one.
std::string MakeBmp(const BmpSpec& spec) {
  std::string dib;
  Put32(dib, spec.headerSize);
  // The 12-byte form has no room for compression, resolution, colour count or masks, so those
  // members of the spec are ignored here and the sizes are cut to 16 bits.
  if (spec.headerSize == 12) {
    Put16(dib, uint32_t(spec.width));
    Put16(dib, uint32_t(spec.height));
    Put16(dib, 1);
    Put16(dib, spec.bitCount);
  } else {
    Put32(dib, uint32_t(spec.width));
    Put32(dib, uint32_t(spec.height));
    Put16(dib, 1);
    Put16(dib, spec.bitCount);
    Put32(dib, spec.compression);
    Put32(dib, uint32_t(spec.pixels.size()));
    Put32(dib, uint32_t(spec.resolutionX));
    Put32(dib, uint32_t(spec.resolutionY));
    Put32(dib, spec.coloursUsed ? spec.coloursUsed : uint32_t(spec.palette.size()));
    Put32(dib, 0);
    // The fields above fill 40 bytes and four masks bring that to 56, so the resize only adds
    // zeros for the rest of a longer header, such as 68 more for size 124.
    if (spec.headerSize >= 56) {
      for (uint32_t m : spec.masks) Put32(dib, m);
      dib.resize(spec.headerSize, '\0');
    } else {
      dib.resize(spec.headerSize, '\0');
      // These 12 bytes are not counted in headerSize but do belong to dib, so the data offset
      // moves from 54 to 66.
      if (spec.headerSize == 40 && spec.compression == 3)
        for (int i = 0; i < 3; i++) Put32(dib, spec.masks[i]);
    }
  }
  for (uint32_t c : spec.palette) {
    dib += char(c & 0xFF);
    dib += char((c >> 8) & 0xFF);
    dib += char((c >> 16) & 0xFF);
    // Palette entries take three bytes after a 12-byte header and four after the others.
    if (spec.headerSize != 12) dib += '\0';
  }
  dib += spec.gap;
  std::string file = "BM";
  Put32(file, uint32_t(14 + dib.size() + spec.pixels.size()));
  Put32(file, 0);
  // The sum is done in 64 signed bits so that a negative adjustment works. The gap is already part
  // of dib, so the offset points past it.
  Put32(file, uint32_t(int64_t(14 + dib.size()) + spec.offsetAdjust));
  return file + dib + spec.pixels;
}

// ---- stream helpers --------------------------------------------------

LResult DecodeBytes(const std::string& bytes, LImage* image, int32_t* bits, LCancelCheck& cancel) {
  LMemoryReadStream* stream = new LMemoryReadStream(bytes.data(), bytes.size());
  const LResult result = DecodeBmpFile(stream, image, bits, cancel);
  stream->Release();
  return result;
}
LResult DecodeBytes(const std::string& bytes, LImage* image, int32_t* bits = nullptr) {
  LNeverCancel never;
  return DecodeBytes(bytes, image, bits, never);
}

// The bytes are copied out before the stream is released and the block freed; the block's memory
// belongs to this function, which must call free on it. The copy is made whatever the result,
// which lets tests check that a refused format wrote nothing.
LResult EncodeBytes(LImage& image, int format, std::string* bytes, LCancelCheck& cancel) {
  LByteBlock block;
  LMemoryWriteStream* stream = new LMemoryWriteStream(&block);
  const LResult result = EncodeBmpFile(image, format, stream, cancel);
  bytes->assign(reinterpret_cast<const char*>(block.data), block.length);
  stream->Release();
  free(block.data);
  return result;
}
LResult EncodeBytes(LImage& image, int format, std::string* bytes) {
  LNeverCancel never;
  return EncodeBytes(image, format, bytes, never);
}

// A small picture with every channel varying and a few alpha levels.
void MakePicture(LImage& image, int format, int width, int height) {
  // A failed ASSERT leaves only this helper, not the test that called it; the caller would carry
  // on with an unallocated image.
  ASSERT_TRUE(image.Allocate(format, width, height));
  // Each channel uses its own formula, so swapped channels, rows or columns show up. Pixel (1, 2)
  // gets blue 39, green 113, red 25 and alpha 255 - 3 * 60 = 75, which is 0x4B197127. Alpha cycles
  // through 255, 195, 135 and 75.
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      SetPixel(image, x, y,
               (uint32_t(x * 37 + y) & 0xFF) | (uint32_t(y * 53 + 7 * x) & 0xFF) << 8 |
                   (uint32_t(x * y * 11 + 3) & 0xFF) << 16 | uint32_t(255 - ((x + y) % 4) * 60) << 24);
}

// ---- writing ---------------------------------------------------------

TEST(LBmpCodec, ThreeByOneBgr24FileIsSixtySixBytes) {
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGR24, 3, 1));
  SetPixel(image, 0, 0, 0xFF030201);
  SetPixel(image, 1, 0, 0xFF060504);
  SetPixel(image, 2, 0, 0xFF090807);
  image.resolutionX = image.resolutionY = 2835;
  std::string bytes;
  ASSERT_EQ(EncodeBytes(image, L_PIXEL_FORMAT_BGR24, &bytes), L_DONE);
  // 14 bytes of file header, 40 of picture header and one row of 3 * 3 = 9 bytes padded to 12.
  ASSERT_EQ(bytes.size(), 66u);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  EXPECT_EQ(Get32(bytes, 2), 66u);   // file size
  EXPECT_EQ(Get32(bytes, 6), 0u);    // reserved
  EXPECT_EQ(Get32(bytes, 10), 54u);  // data offset
  EXPECT_EQ(Get32(bytes, 14), 40u);  // header size
  EXPECT_EQ(Get32(bytes, 18), 3u);
  EXPECT_EQ(Get32(bytes, 22), 1u);  // positive height: bottom-up
  EXPECT_EQ(Get16(bytes, 26), 1u);  // planes
  EXPECT_EQ(Get16(bytes, 28), 24u);
  EXPECT_EQ(Get32(bytes, 30), 0u);   // BI_RGB
  EXPECT_EQ(Get32(bytes, 34), 12u);  // image size
  EXPECT_EQ(Get32(bytes, 38), 2835u);
  EXPECT_EQ(Get32(bytes, 42), 2835u);
  EXPECT_EQ(Get32(bytes, 46), 0u);
  // The length of 12 is given because the literal holds zero bytes, at which a plain C string
  // would stop. The last three are row padding.
  EXPECT_EQ(bytes.substr(54), std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\0\0\0", 12));
}

TEST(LBmpCodec, Bgra32FileHasTheVersionFiveHeader) {
  LImage image;
  MakePicture(image, L_PIXEL_FORMAT_BGRA32, 5, 3);
  std::string bytes;
  ASSERT_EQ(EncodeBytes(image, L_PIXEL_FORMAT_BGRA32, &bytes), L_DONE);
  ASSERT_EQ(bytes.size(), 138u + 5 * 4 * 3);
  EXPECT_EQ(Get32(bytes, 2), bytes.size());
  EXPECT_EQ(Get32(bytes, 10), 138u);
  EXPECT_EQ(Get32(bytes, 14), 124u);
  EXPECT_EQ(Get16(bytes, 28), 32u);
  EXPECT_EQ(Get32(bytes, 30), 3u);
  EXPECT_EQ(Get32(bytes, 34), 60u);
  // The masks start at 14 + 40 = 54, the same place as in the 16-bit file tested below, but here
  // they are part of the 124-byte header.
  EXPECT_EQ(Get32(bytes, 54), 0x00FF0000u);
  EXPECT_EQ(Get32(bytes, 58), 0x0000FF00u);
  EXPECT_EQ(Get32(bytes, 62), 0x000000FFu);
  EXPECT_EQ(Get32(bytes, 66), 0xFF000000u);
  // The colour space word for sRGB, stored little-endian, so its characters appear in reverse.
  EXPECT_EQ(bytes.substr(70, 4), "BGRs");
  EXPECT_EQ(bytes.substr(74, 64), std::string(64, '\0'));
  // The first pixel written is the bottom row's.
  EXPECT_EQ(Get32(bytes, 138), Pixel(image, 0, 2));
}

TEST(LBmpCodec, Rgb565WritesSixteenBitBitFieldPixels) {
  LImage image;
  MakePicture(image, L_PIXEL_FORMAT_BGR24, 3, 2);
  std::string bytes;
  ASSERT_EQ(EncodeBytes(image, L_PIXEL_FORMAT_RGB565, &bytes), L_DONE);
  // 40-byte header and three masks; rows of 3 x 2 bytes padded to 8.
  ASSERT_EQ(bytes.size(), 66u + 2 * 8);
  EXPECT_EQ(Get32(bytes, 2), bytes.size());
  EXPECT_EQ(Get32(bytes, 10), 66u);
  EXPECT_EQ(Get32(bytes, 14), 40u);
  EXPECT_EQ(Get16(bytes, 28), 16u);
  EXPECT_EQ(Get32(bytes, 30), 3u);
  EXPECT_EQ(Get32(bytes, 34), 16u);
  EXPECT_EQ(Get32(bytes, 54), 0xF800u);
  EXPECT_EQ(Get32(bytes, 58), 0x07E0u);
  EXPECT_EQ(Get32(bytes, 62), 0x001Fu);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 3; x++) {
      // File row 0 is the bottom row, hence 1 - y.
      const uint32_t p = Pixel(image, x, 1 - y);
      // Drops the low 3, 2 and 3 bits of red, green and blue, without rounding. Pixel (1, 1) has
      // red 14, green 60 and blue 38, which give 1, 15 and 4 and pack to 0x09E4.
      const uint32_t packed = ((p >> 19) & 31) << 11 | ((p >> 10) & 63) << 5 | ((p >> 3) & 31);
      EXPECT_EQ(Get16(bytes, 66 + 8 * y + 2 * x), packed) << x << "," << y;
    }
  EXPECT_EQ(Get16(bytes, 66 + 6), 0u);  // padding
  // Read back, each channel keeps its top bits.
  LImage back;
  int32_t bits = 0;
  ASSERT_EQ(DecodeBytes(bytes, &back, &bits), L_DONE);
  EXPECT_EQ(bits, 16);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 3; x++) {
      const uint32_t p = Pixel(image, x, y);
      const uint32_t q = Pixel(back, x, y);
      // Only the top 5, 6 and 5 bits can be compared, since the reader fills the low bits when it
      // widens a channel: blue 128 is stored as 16 and comes back as 132.
      EXPECT_EQ(q & 0xF8FCF8, p & 0xF8FCF8) << x << "," << y;
    }
}

TEST(LBmpCodec, RefusedPixelFormatWritesNothing) {
  LImage image;
  MakePicture(image, L_PIXEL_FORMAT_BGRA32, 4, 4);
  // RGBA32 is refused only as a target; the round-trip test below uses it as a source. The numbers
  // at the end are there for values outside the writable formats.
  for (int format : {int(L_PIXEL_FORMAT_ARGB1555), int(L_PIXEL_FORMAT_RGB555), int(L_PIXEL_FORMAT_RGBA32), 7, -1, 99}) {
    SCOPED_TRACE(format);
    std::string bytes;
    EXPECT_EQ(EncodeBytes(image, format, &bytes), L_FAILED);
    EXPECT_EQ(bytes.size(), 0u);
  }
  // An image that was never allocated must be refused too, even though the target format is a
  // valid one.
  LImage empty;
  std::string bytes;
  EXPECT_EQ(EncodeBytes(empty, L_PIXEL_FORMAT_BGR24, &bytes), L_FAILED);
  EXPECT_EQ(bytes.size(), 0u);
}

TEST(LBmpCodec, WrittenFilesReadBackInEveryFormat) {
  struct Row {
    int source;
    int target;
    // The RGB565 row can demand every bit because SetPixel has already cut the source to 16-bit
    // precision, so writing loses nothing more. The BGRA32 to BGR24 row leaves out alpha, which
    // the file can't hold.
    uint32_t mask;  // bits that survive
  } rows[] = {{L_PIXEL_FORMAT_BGRA32, L_PIXEL_FORMAT_BGRA32, 0xFFFFFFFF},
              {L_PIXEL_FORMAT_BGR24, L_PIXEL_FORMAT_BGR24, 0xFFFFFFFF},
              {L_PIXEL_FORMAT_RGB565, L_PIXEL_FORMAT_RGB565, 0xFFFFFFFF},
              {L_PIXEL_FORMAT_RGBA32, L_PIXEL_FORMAT_BGRA32, 0xFFFFFFFF},
              {L_PIXEL_FORMAT_BGRA32, L_PIXEL_FORMAT_BGR24, 0x00FFFFFF}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.source << " as " << row.target);
    // At 24 bits these widths need 1, 2, 3, 0 and 3 padding bytes, so every possible row padding
    // occurs.
    for (int width : {1, 2, 3, 4, 7}) {
      LImage image;
      MakePicture(image, row.source, width, 5);
      image.resolutionX = 3000;
      image.resolutionY = 6000;
      // A BMP header stores resolutions but no aspect ratio. The 2:1 expected after reading
      // matches 6000 / 3000, vertical over horizontal, so these three settings must be changed
      // together.
      image.SetPixelAspect(2, 1);
      std::string bytes;
      ASSERT_EQ(EncodeBytes(image, row.target, &bytes), L_DONE);
      LImage back;
      ASSERT_EQ(DecodeBytes(bytes, &back), L_DONE);
      ASSERT_EQ(back.width, width);
      ASSERT_EQ(back.height, 5);
      EXPECT_EQ(back.resolutionX, 3000);
      EXPECT_EQ(back.resolutionY, 6000);
      EXPECT_EQ(back.aspectNumerator, 2);
      EXPECT_EQ(back.aspectDenominator, 1);
      for (int y = 0; y < 5; y++)
        for (int x = 0; x < width; x++)
          EXPECT_EQ(Pixel(back, x, y) & row.mask, Pixel(image, x, y) & row.mask) << x << "," << y;
    }
  }
}

TEST(LBmpCodec, EncodeReportsTextProgressAndCancel) {
  LImage image;
  MakePicture(image, L_PIXEL_FORMAT_BGR24, 4, 10);
  ktest::RecordingCheck check;
  std::string bytes;
  ASSERT_EQ(EncodeBytes(image, L_PIXEL_FORMAT_BGR24, &bytes, check), L_DONE);
  ASSERT_FALSE(check.texts.empty());
  EXPECT_EQ(check.texts[0], L"0:Encoding DIB image");
  // One report for each of the ten rows. The first, 0.28, equals 0.2 plus a tenth of the remaining
  // 0.8, and the tenth reaches 1.0.
  ASSERT_EQ(check.progress.size(), 10u);
  EXPECT_DOUBLE_EQ(check.progress[0], 0.28);
  EXPECT_DOUBLE_EQ(check.progress.back(), 1.0);
  ktest::CancelAfter cancel(3);
  EXPECT_EQ(EncodeBytes(image, L_PIXEL_FORMAT_BGR24, &bytes, cancel), L_CANCELLED);
}

// ---- reading ---------------------------------------------------------

std::string Rows24(const std::vector<std::vector<uint32_t>>& rows) {  // rows in file order
  // Pads each row to a multiple of four bytes, so two pixels take 6 + 2 bytes. The top byte of
  // each pixel word is ignored.
  std::string out;
  for (const auto& row : rows) {
    std::string r;
    for (uint32_t p : row) {
      r += char(p & 0xFF);
      r += char((p >> 8) & 0xFF);
      r += char((p >> 16) & 0xFF);
    }
    while (r.size() % 4) r += '\0';
    out += r;
  }
  return out;
}

TEST(LBmpCodec, RowOrderFollowsTheHeightSign) {
  BmpSpec spec;
  spec.width = 2;
  spec.height = 2;
  spec.pixels = Rows24({{0x010203, 0x040506}, {0x0A0B0C, 0x0D0E0F}});
  for (int32_t sign : {1, -1}) {
    spec.height = 2 * sign;
    LImage image;
    ASSERT_EQ(DecodeBytes(MakeBmp(spec), &image), L_DONE);
    const int first = sign < 0 ? 0 : 1;  // image row of the first file row
    EXPECT_EQ(Pixel(image, 0, first), 0xFF010203u);
    EXPECT_EQ(Pixel(image, 1, first), 0xFF040506u);
    EXPECT_EQ(Pixel(image, 0, 1 - first), 0xFF0A0B0Cu);
  }
}

TEST(LBmpCodec, CoreHeaderReadsSixteenBitSizesAndThreeBytePalette) {
  BmpSpec spec;
  spec.headerSize = 12;
  // Nine 1-bit pixels spill into a second byte, so the test also covers crossing a byte boundary
  // and skipping the unused bits and padding that follow.
  spec.width = 9;
  spec.height = 2;
  spec.bitCount = 1;
  spec.palette = {0x112233, 0xAABBCC};
  spec.pixels = std::string("\xA5\x80\0\0\x00\x00\0\0", 8);  // bottom row 1010 0101 1, top row 0
  LImage image;
  int32_t bits = 0;
  ASSERT_EQ(DecodeBytes(MakeBmp(spec), &image, &bits), L_DONE);
  EXPECT_EQ(bits, 1);
  EXPECT_EQ(image.format, L_PIXEL_FORMAT_BGR24);
  EXPECT_EQ(image.width, 9);
  const uint32_t a = 0xFF112233, b = 0xFFAABBCC;
  const uint32_t bottom[9] = {b, a, b, a, a, b, a, b, b};
  for (int x = 0; x < 9; x++) {
    EXPECT_EQ(Pixel(image, x, 1), bottom[x]) << x;
    EXPECT_EQ(Pixel(image, x, 0), a) << x;
  }
}

TEST(LBmpCodec, ThirtyTwoBitAlphaZeroEverywhereMeansOpaque) {
  BmpSpec spec;
  spec.width = 2;
  spec.bitCount = 32;
  spec.pixels = std::string("\x01\x02\x03\x00\x04\x05\x06\x00", 8);
  LImage image;
  ASSERT_EQ(DecodeBytes(MakeBmp(spec), &image), L_DONE);
  EXPECT_EQ(image.format, L_PIXEL_FORMAT_BGRA32);
  EXPECT_EQ(Pixel(image, 0, 0), 0xFF030201u);
  EXPECT_EQ(Pixel(image, 1, 0), 0xFF060504u);
  // Byte 7 is the second pixel's alpha. One non-zero alpha anywhere makes the reader take all of
  // them literally, so the first pixel turns from opaque to fully transparent though its own bytes
  // are unchanged.
  spec.pixels[7] = '\x10';
  ASSERT_EQ(DecodeBytes(MakeBmp(spec), &image), L_DONE);
  EXPECT_EQ(Pixel(image, 0, 0), 0x00030201u);
  EXPECT_EQ(Pixel(image, 1, 0), 0x10060504u);
}

TEST(LBmpCodec, SixteenBitFieldsScaleEachChannel) {
  // BI_RGB 16-bit is 5-5-5; bit fields 5-6-5 with 31 -> 255 and 16 -> 132.
  BmpSpec spec;
  spec.width = 2;
  spec.bitCount = 16;
  // 0x7C1F is red 31, green 0, blue 31. In 0x0010 blue is 16, and 16 * 255 / 31 = 131.6 rounds to
  // 132, or 0x84.
  spec.pixels = std::string("\x1F\x7C\x10\x00", 4);  // 0x7C1F, 0x0010
  LImage image;
  ASSERT_EQ(DecodeBytes(MakeBmp(spec), &image), L_DONE);
  EXPECT_EQ(Pixel(image, 0, 0), 0xFFFF00FFu);
  EXPECT_EQ(Pixel(image, 1, 0), 0xFF000084u);
  // With 40 the masks follow the header; with 108 and 124 they lie inside it, along with an alpha
  // mask left at zero, which must still give opaque pixels.
  for (uint32_t header : {40u, 108u, 124u}) {
    SCOPED_TRACE(header);
    spec.headerSize = header;
    spec.compression = 3;
    spec.masks[0] = 0xF800;
    spec.masks[1] = 0x07E0;
    spec.masks[2] = 0x001F;
    spec.pixels = std::string("\x1F\xF8\x10\x84", 4);  // 0xF81F, 0x8410
    ASSERT_EQ(DecodeBytes(MakeBmp(spec), &image), L_DONE);
    EXPECT_EQ(Pixel(image, 0, 0), 0xFFFF00FFu);
    EXPECT_EQ(Pixel(image, 1, 0), 0xFF848284u);  // red 16 -> 132, green 32 -> 130, blue 16 -> 132
  }
}

TEST(LBmpCodec, ThirtyTwoBitFieldsWithAlphaMask) {
  BmpSpec spec;
  spec.headerSize = 124;
  spec.width = 1;
  spec.bitCount = 32;
  spec.compression = 3;
  spec.masks[0] = 0x0000FF00;  // red
  spec.masks[1] = 0x00FF0000;  // green
  spec.masks[2] = 0xFF000000;  // blue
  spec.masks[3] = 0x000000FF;  // alpha
  // Read as the little-endian word 0x33221180: alpha 0x80, red 0x11, green 0x22, blue 0x33.
  spec.pixels = std::string("\x80\x11\x22\x33", 4);
  LImage image;
  ASSERT_EQ(DecodeBytes(MakeBmp(spec), &image), L_DONE);
  EXPECT_EQ(Pixel(image, 0, 0), 0x80112233u);
}

// Index i becomes grey i * 16, so a decoded pixel tells which index it came from. That holds for i
// up to 15; beyond it the channels overflow into each other.
std::vector<uint32_t> Greys(int n) {
  std::vector<uint32_t> palette;
  for (int i = 0; i < n; i++) palette.push_back(uint32_t(i * 0x101010));
  return palette;
}

TEST(LBmpCodec, RunLengthDataDecodes) {
  BmpSpec spec;
  spec.width = 5;
  spec.height = 2;
  spec.bitCount = 8;
  spec.compression = 1;
  spec.palette = Greys(8);
  // Row 0 (bottom): run of 2 x index 3, absolute run 4 5 6 (padded); row 1: 5 x 7.
  spec.pixels = std::string("\x02\x03\x00\x03\x04\x05\x06\x00\x00\x00\x05\x07\x00\x01", 14);
  LImage image;
  ASSERT_EQ(DecodeBytes(MakeBmp(spec), &image), L_DONE);
  const uint32_t bottom[5] = {3, 3, 4, 5, 6};
  for (int x = 0; x < 5; x++) {
    EXPECT_EQ(Pixel(image, x, 1), 0xFF000000u | bottom[x] * 0x101010) << x;
    EXPECT_EQ(Pixel(image, x, 0), 0xFF707070u) << x;
  }
  // Runs over the row's padding (to 8 pixels) are dropped; beyond it they fail.
  BmpSpec padded = spec;
  padded.pixels = std::string("\x08\x03\x00\x00\x05\x07\x00\x01", 8);
  ASSERT_EQ(DecodeBytes(MakeBmp(padded), &image), L_DONE);
  EXPECT_EQ(Pixel(image, 4, 1), 0xFF303030u);
  // Row 1 starting with its own 7 shows that the three dropped pixels did not spill into it.
  EXPECT_EQ(Pixel(image, 0, 0), 0xFF707070u);
  padded.pixels[0] = 9;
  EXPECT_EQ(DecodeBytes(MakeBmp(padded), &image), L_FAILED);
  // The same picture as 4-bit runs: nibbles alternate, high first.
  spec.bitCount = 4;
  // In the data below, the absolute run of three indexes takes two bytes, 45 60, with the last
  // nibble unused. Two is already even, so no padding byte follows as it did in the 8-bit version.
  spec.compression = 2;
  spec.pixels = std::string("\x02\x33\x00\x03\x45\x60\x00\x00\x05\x77\x00\x01", 12);
  ASSERT_EQ(DecodeBytes(MakeBmp(spec), &image), L_DONE);
  for (int x = 0; x < 5; x++) {
    EXPECT_EQ(Pixel(image, x, 1), 0xFF000000u | bottom[x] * 0x101010) << x;
    EXPECT_EQ(Pixel(image, x, 0), 0xFF707070u) << x;
  }
}

TEST(LBmpCodec, HostileHeadersAndDataFail) {
  BmpSpec good;
  good.width = 4;
  good.height = 2;
  good.bitCount = 8;
  good.palette = Greys(4);
  good.coloursUsed = 4;
  good.pixels = std::string("\x00\x01\x02\x03\x03\x02\x01\x00", 8);
  {
    // The unchanged specs must decode first; otherwise a case below could fail for a reason other
    // than the change it names.
    LImage image;
    ASSERT_EQ(DecodeBytes(MakeBmp(good), &image), L_DONE);
  }
  BmpSpec rle = good;
  rle.compression = 1;
  rle.pixels = std::string("\x04\x01\x00\x00\x04\x02\x00\x01", 8);
  {
    LImage image;
    ASSERT_EQ(DecodeBytes(MakeBmp(rle), &image), L_DONE);
  }
  struct Case {
    const char* name;
    BmpSpec spec;
  };
  std::vector<Case> cases;
  // Works on a copy of the base, so cases don't affect one another.
  auto add = [&](const char* name, const BmpSpec& base, auto change) {
    BmpSpec s = base;
    change(s);
    cases.push_back({name, s});
  };
  add("index at the colour count", good, [](BmpSpec& s) { s.pixels[3] = 4; });
  // An 8-bit index can reach 256 entries at most. The palette grows as well, so the count agrees
  // with the table and only its size is wrong.
  add("257 colours", good, [](BmpSpec& s) {
    s.coloursUsed = 257;
    s.palette = Greys(257);
  });
  add("compression 4", good, [](BmpSpec& s) { s.compression = 4; });
  add("RLE8 with 4 bits", rle, [](BmpSpec& s) { s.bitCount = 4; });
  add("RLE4 with 8 bits", rle, [](BmpSpec& s) { s.compression = 2; });
  add("bit fields with 24 bits", good, [](BmpSpec& s) {
    s.compression = 3;
    s.bitCount = 24;
    s.palette.clear();
    s.coloursUsed = 0;
  });
  add("bit count 2", good, [](BmpSpec& s) { s.bitCount = 2; });
  // The palette is emptied so that the bit count remains the only reason to refuse.
  add("bit count 0", good, [](BmpSpec& s) {
    s.bitCount = 0;
    s.palette.clear();
    s.coloursUsed = 0;
  });
  add("zero width", good, [](BmpSpec& s) { s.width = 0; });
  add("negative width", good, [](BmpSpec& s) { s.width = -4; });
  add("zero height", good, [](BmpSpec& s) { s.height = 0; });
  // INT32_MIN has no positive counterpart in 32 bits, so simply negating a top-down height would
  // overflow.
  add("height INT_MIN", good, [](BmpSpec& s) { s.height = INT32_MIN; });
  add("top-down RLE", rle, [](BmpSpec& s) { s.height = -2; });
  add("RLE line ends early", rle, [](BmpSpec& s) { s.pixels[0] = 3; });
  // Width 4 is already a multiple of four, so there is no padding to absorb the fifth pixel,
  // unlike the 5-wide picture in the run-length test.
  add("RLE line too long", rle, [](BmpSpec& s) { s.pixels[0] = 5; });
  add("RLE delta", rle, [](BmpSpec& s) { s.pixels = std::string("\x00\x02\x01\x01\x00\x01", 6); });
  add("RLE ends before every pixel", rle, [](BmpSpec& s) { s.pixels = std::string("\x04\x01\x00\x01", 4); });
  // The six bytes left still describe all eight pixels; only the end marker is gone, and that
  // alone must fail.
  add("RLE without end", rle, [](BmpSpec& s) { s.pixels.resize(6); });
  add("RLE index beyond colours", rle, [](BmpSpec& s) { s.pixels[5] = 9; });
  // All five indexes and their padding byte are present, but the row holds only four pixels.
  add("RLE absolute run past the end", rle,
      [](BmpSpec& s) { s.pixels = std::string("\x00\x05\x01\x01\x01\x01\x01\x00", 8); });
  add("rows cut short", good, [](BmpSpec& s) { s.pixels.resize(6); });
  add("data offset inside the colour table", good, [](BmpSpec& s) { s.offsetAdjust = -4; });
  add("data offset past the end", good, [](BmpSpec& s) { s.offsetAdjust = 1000; });
  // 0xF800 and 0x0FE0 share bit 11.
  add("overlapping masks", good, [](BmpSpec& s) {
    s.compression = 3;
    s.bitCount = 16;
    s.palette.clear();
    s.coloursUsed = 0;
    s.masks[0] = 0xF800;
    s.masks[1] = 0x0FE0;
    s.masks[2] = 0x1F;
  });
  add("16-bit mask beyond 16 bits", good, [](BmpSpec& s) {
    // The larger header is needed because MakeBmp writes only three masks after a 40-byte one,
    // which would leave out the alpha mask under test.
    s.headerSize = 124;
    s.compression = 3;
    s.bitCount = 16;
    s.palette.clear();
    s.coloursUsed = 0;
    s.masks[0] = 0xF800;
    s.masks[1] = 0x7E0;
    s.masks[2] = 0x1F;
    s.masks[3] = 0x10000;
  });
  // 60000 * 60000 is 3.6 billion pixels, more than a signed 32-bit product can hold, with eight
  // bytes of data behind it.
  add("huge picture, few bytes", good, [](BmpSpec& s) {
    s.width = 60000;
    s.height = 60000;
  });
  add("huge RLE picture, few bytes", rle, [](BmpSpec& s) {
    s.width = 30000;
    s.height = 30000;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LImage image;
    EXPECT_EQ(DecodeBytes(MakeBmp(c.spec), &image), L_FAILED);
  }
  std::string notBm = MakeBmp(good);
  notBm[1] = 'A';
  LImage image;
  EXPECT_EQ(DecodeBytes(notBm, &image), L_FAILED);
  EXPECT_FALSE(image.IsValid());  // refused before any pixel
  // Four bytes have the right signature but end well inside the 14-byte file header.
  EXPECT_EQ(DecodeBytes(std::string("BM\0\0", 4), &image), L_FAILED);
}

TEST(LBmpCodec, DataOffsetPastTheColourTableSkipsTheGap) {
  BmpSpec spec;
  spec.width = 1;
  // The offset becomes 54 + 6 = 60. A reader that ignored it would take the letters "gap" as the
  // pixel and return 0xFF706167.
  spec.gap = "gapgap";
  spec.pixels = std::string("\x01\x02\x03\x00", 4);
  LImage image;
  ASSERT_EQ(DecodeBytes(MakeBmp(spec), &image), L_DONE);
  EXPECT_EQ(Pixel(image, 0, 0), 0xFF030201u);
}

TEST(LBmpCodec, DibWithoutFileHeaderReadsFromTheStreamPosition) {
  // A DIB on its own (a resource or the clipboard's form): no data offset,
  // the pixels follow the colour table.
  BmpSpec spec;
  spec.width = 2;
  spec.bitCount = 4;
  spec.palette = {0x010203, 0x040506};
  // The high nibble is the left pixel, so 0x10 is index 1 followed by index 0.
  spec.pixels = std::string("\x10\0\0\0", 4);
  const std::string dib = MakeBmp(spec).substr(14);
  LMemoryReadStream* stream = new LMemoryReadStream(dib.data(), dib.size());
  LImage image;
  DibReadRequest request;
  request.source = stream;
  request.image = &image;
  LNeverCancel never;
  EXPECT_EQ(DecodeDib(request, never), L_DONE);
  stream->Release();
  EXPECT_EQ(request.bitCount, 4);
  EXPECT_EQ(Pixel(image, 0, 0), 0xFF040506u);
  EXPECT_EQ(Pixel(image, 1, 0), 0xFF010203u);
}

TEST(LBmpCodec, DecodeReportsTextProgressAndCancel) {
  BmpSpec spec;
  spec.width = 3;
  spec.height = 200;
  spec.pixels = std::string(12 * 200, '\x11');
  const std::string bytes = MakeBmp(spec);
  ktest::RecordingCheck check;
  LImage image;
  ASSERT_EQ(DecodeBytes(bytes, &image, nullptr, check), L_DONE);
  ASSERT_FALSE(check.texts.empty());
  EXPECT_EQ(check.texts[0], L"1:Decoding DIB image");  // one level down under the file's range
  // A lower bound rather than a count: the picture has 200 rows, and the reader may report less
  // often than once per row.
  ASSERT_GE(check.progress.size(), 90u);
  EXPECT_EQ(check.progress[0], 0.0);
  EXPECT_DOUBLE_EQ(check.progress.back(), 1.0);
  for (int polls : {0, 1, 5}) {
    ktest::CancelAfter cancel(polls);
    LImage cancelled;
    EXPECT_EQ(DecodeBytes(bytes, &cancelled, nullptr, cancel), L_CANCELLED) << polls;
  }
}

// ---- fixtures made by another program ---------------------------------

struct Fixture {
  const wchar_t* name;
  int bits;
};
const Fixture kFixtures[] = {
    {L"core24.bmp", 24},   {L"v3-rgb24.bmp", 24},  {L"v3-bitfields16.bmp", 16},
    {L"v4-rgb24.bmp", 24}, {L"v5-argb32.bmp", 32}, {L"rle4.bmp", 4},
    {L"rle8.bmp", 8},      {L"topdown24.bmp", 24}, {L"pal1.bmp", 1},
    {L"pal4.bmp", 4},      {L"pal8.bmp", 8},       {L"v3-rgb555.bmp", 16},
    {L"core4.bmp", 4},
};

std::string FixtureBytes(const wchar_t* name) {
  std::string bytes;
  // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
  EXPECT_TRUE(ktest::ReadFileBytes(ktest::DataPath(std::wstring(L"bmp\\") + name), &bytes)) << name;
  return bytes;
}

TEST(LBmpCodec, FixturesReadTheSameFromMemoryAndFile) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(testing::Message() << f.name);
    LImage fromMemory;
    int32_t bits = 0;
    ASSERT_EQ(DecodeBytes(FixtureBytes(f.name), &fromMemory, &bits), L_DONE);
    EXPECT_EQ(bits, f.bits);
    // All fixtures share the size 33 x 17. The odd width leaves padding or unused bits at the end
    // of a row at each depth.
    EXPECT_EQ(fromMemory.width, 33);
    EXPECT_EQ(fromMemory.height, 17);
    LFileReadStream* file = new LFileReadStream();
    ASSERT_TRUE(file->Open(ktest::DataPath(std::wstring(L"bmp\\") + f.name).c_str()));
    LImage fromFile;
    LNeverCancel never;
    ASSERT_EQ(DecodeBmpFile(file, &fromFile, nullptr, never), L_DONE);
    file->Release();
    ASSERT_EQ(fromFile.format, fromMemory.format);
    // Rows are compared one at a time and only over their pixels, because the two images may
    // differ in stride and the bytes after a row's last pixel carry no meaning.
    for (int y = 0; y < 17; y++)
      EXPECT_EQ(memcmp(fromFile.GetBits() + y * fromFile.stride0, fromMemory.GetBits() + y * fromMemory.stride0,
                       size_t(33 * GetPixelStep(fromFile.format))),
                0);
  }
}

TEST(LBmpCodec, WritingToAFileGivesTheMemoryBytes) {
  LImage image;
  MakePicture(image, L_PIXEL_FORMAT_BGRA32, 6, 4);
  ktest::TempDir dir;
  for (int format : {int(L_PIXEL_FORMAT_BGRA32), int(L_PIXEL_FORMAT_BGR24), int(L_PIXEL_FORMAT_RGB565)}) {
    SCOPED_TRACE(format);
    std::string memory;
    ASSERT_EQ(EncodeBytes(image, format, &memory), L_DONE);
    const std::wstring path = dir.File(L"out.bmp");
    LFileWriteStream* file = new LFileWriteStream();
    // The same path is reused, and each format gives a smaller file than the one before: 234, 134,
    // then 114 bytes. Old contents left behind would show up as extra bytes at the end.
    ASSERT_TRUE(file->File().Recreate(path.c_str()));
    LNeverCancel never;
    EXPECT_EQ(EncodeBmpFile(image, format, file, never), L_DONE);
    file->Release();
    std::string written;
    ASSERT_TRUE(ktest::ReadFileBytes(path, &written));
    EXPECT_EQ(written, memory);
  }
}

// Damaged copies of every fixture: read cleanly or refused, never a crash, a
// hang or an image larger than the bytes could fill.
TEST(LBmpCodec, DamagedFilesDecodeOrFailCleanly) {
  auto read = [](const std::string& bytes) {
    LImage image;
    const LResult r = DecodeBytes(bytes, &image);
    if (r == L_FAILED) return ktest::ReadOutcome::kRefused;
    EXPECT_EQ(r, L_DONE);
    EXPECT_TRUE(image.IsValid());
    // Every pixel needs at least one bit of input, or an RLE run byte per 128.
    EXPECT_LE(uint64_t(image.width) * image.height, uint64_t(bytes.size()) * 128);
    return ktest::ReadOutcome::kAccepted;
  };
  size_t inputs = 0;
  for (const Fixture& f : kFixtures) {
    ktest::DamagedInputOptions options;
    options.reader = "bmp";
    // Derived from the fixture, so a failure can be repeated: core24.bmp gives 24 * 7919 + 10 =
    // 190066. Fixtures with equal depth and name length share a seed, but each is applied to
    // different bytes.
    options.seed = uint32_t(f.bits * 7919 + wcslen(f.name));
    options.minimumInputs = 2000;
    options.seededInputs = 1000;
    options.allBitFlipsUpTo = 0;
    options.cutsRefused = true;
    const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(FixtureBytes(f.name), options, read);
    // Both outcomes must occur, or a reader that refused everything, or accepted everything, would
    // pass unnoticed.
    EXPECT_GT(tally.accepted, 0u) << f.name;
    EXPECT_GT(tally.refused, 0u) << f.name;
    inputs += tally.inputs;
  }
  EXPECT_GE(inputs, 10000u);
  // The stored damaged files go through the same callback and so meet the same checks on result
  // and size.
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\bmp"), "bmp", read);
}

}  // namespace
