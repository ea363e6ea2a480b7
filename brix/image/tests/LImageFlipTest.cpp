/*
 * Checks mirroring and vertical flipping, into another image and in place, against a slow model
 * that moves one cell at a time. Number fills a source with known bytes, Shapes describes its
 * planes as rows of cells, and Expected uses both to work out the flipped bytes. The main test
 * runs formats, odd and even sizes and the four modes through that comparison. Smaller tests pin
 * hand-written cases, refused inputs and cancelling.
 */
#include "image/LImageFlip.h"

#include "image/LImage.h"

#include "gen/LCancelCheck.h"

#include <gtest/gtest.h>

#include "LImageTestSupport.h"

#include <cstring>
#include <vector>

namespace {

using image_test::LCancelNow;

// Every byte of every plane numbered, so any misplaced byte shows.
void Number(LImage& image) {
  // 7 is odd, so values repeat only after 256 bytes: byte 0 is 1, byte 36 is 253 and byte 37 wraps
  // to 4. Padding is numbered too.
  uint8_t* bits = image.GetBits();
  const uint64_t size = image.GetDataSize64();
  for (uint64_t i = 0; i < size; ++i) bits[i] = uint8_t(i * 7 + 1);
}

std::vector<uint8_t> Bytes(LImage& image) {
  const uint8_t* bits = image.GetBits();
  return std::vector<uint8_t>(bits, bits + image.GetDataSize64());
}

// One plane as the flip sees it: offset is in bytes from GetBits, and a cell of cellBytes moves as
// a unit. What lies between cells * cellBytes and stride is padding.
struct LPlaneShape {
  intptr_t offset, stride;
  int rows, cells, cellBytes;
};

std::vector<LPlaneShape> Shapes(LImage& image) {
  uint8_t* bits = image.GetBits();
  // A YUY2 cell is a pair of pixels sharing chroma, so width 5 gives 3 cells.
  if (image.format == L_PIXEL_FORMAT_YUY2) return {{0, image.stride0, image.height, (image.width + 1) / 2, 4}};
  if (IsPlanarYuvFormat(image.format))
    return {{0, image.stride0, image.height, image.width, 1},
            {image.GetPlane1() - bits, image.stride1, image.GetChromaHeight(), image.GetChromaWidth1(), 1},
            {image.GetPlane2() - bits, image.stride2, image.GetChromaHeight(), image.GetChromaWidth2(), 1}};
  return {{0, image.stride0, image.height, image.width, GetPixelFormatSampleBytes(image.format)}};
}

// The flip worked out cell by cell from the numbered source: the model the
// kernels (row swaps, in-row swaps) are checked against.
std::vector<uint8_t> Expected(LImage& image, const std::vector<uint8_t>& before, int mode) {
  // Starting from a copy leaves padding as it was, which the in-place check relies on.
  std::vector<uint8_t> out = before;
  const bool yuy2 = image.format == L_PIXEL_FORMAT_YUY2;
  for (const LPlaneShape& p : Shapes(image))
    for (int row = 0; row < p.rows; ++row)
      for (int cell = 0; cell < p.cells; ++cell) {
        // The 2 in mode reverses rows and the 1 reverses cells; mode 3 does both and mode 0
        // neither. Of 3 rows, row 0 takes row 2 and row 1 stays.
        const int fromRow = (mode & 2) ? p.rows - 1 - row : row;
        const int fromCell = (mode & 1) ? p.cells - 1 - cell : cell;
        for (int b = 0; b < p.cellBytes; ++b) {
          int fromByte = b;
          // Mirroring a YUY2 pair also swaps its luma at bytes 0 and 2, while chroma at 1 and 3
          // keeps its place.
          if (yuy2 && (mode & 1) && (b == 0 || b == 2)) fromByte = 2 - b;
          out[p.offset + row * p.stride + cell * p.cellBytes + b] =
              before[p.offset + fromRow * p.stride + fromCell * p.cellBytes + fromByte];
        }
      }
  return out;
}

TEST(LImageFlip, EveryFormatAndModeMovesEachCellToItsMirrorPlace) {
  const int formats[] = {L_PIXEL_FORMAT_BGRA32, L_PIXEL_FORMAT_BGR24, L_PIXEL_FORMAT_RGB565, L_PIXEL_FORMAT_ARGB1555,
                         L_PIXEL_FORMAT_RGB555, L_PIXEL_FORMAT_RGBA32, L_PIXEL_FORMAT_YUY2,   L_PIXEL_FORMAT_I420,
                         L_PIXEL_FORMAT_I420_FULL};
  LNeverCancel never;
  for (int format : formats)
    for (int width : {4, 5})  // odd widths leave padding and half pairs
      for (int height : {2, 3})
        for (int mode = 0; mode < 4; ++mode) {
          SCOPED_TRACE(testing::Message() << "format " << format << " " << width << "x" << height << " mode " << mode);
          LImage source;
          ASSERT_TRUE(source.Allocate(format, width, height));
          Number(source);
          const std::vector<uint8_t> before = Bytes(source);
          const std::vector<uint8_t> expected = Expected(source, before, mode);
          LImage copy;
          ASSERT_EQ(FlipImage(never, source, copy, mode), L_DONE);
          ASSERT_EQ(copy.format, format);
          std::vector<uint8_t> got = Bytes(copy);
          // Padding bytes of the new image are not part of the result.
          for (const LPlaneShape& p : Shapes(source))
            for (int row = 0; row < p.rows; ++row)
              for (int i = p.cells * p.cellBytes; i < p.stride; ++i)
                got[p.offset + row * p.stride + i] = expected[p.offset + row * p.stride + i];
          EXPECT_EQ(got, expected);
          EXPECT_EQ(Bytes(source), before);  // the source is untouched
          // In place comes last, since it overwrites the source. Here padding is compared as well
          // and must not have moved.
          ASSERT_EQ(FlipImageInPlace(source, mode), L_DONE);
          EXPECT_EQ(Bytes(source), expected);
        }
}

TEST(LImageFlip, ThreeRowsVerticallyFlippedSwapRowsZeroAndTwo) {
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGR24, 1, 3));
  for (int row = 0; row < 3; ++row) memset(image.GetBits() + row * image.stride0, 10 * (row + 1), 3);
  LNeverCancel never;
  // Source and destination are the same image, so a row must not be lost before it has been read.
  ASSERT_EQ(FlipImage(never, image, image, L_FLIP_VERTICAL), L_DONE);
  EXPECT_EQ(image.GetBits()[0], 30);
  EXPECT_EQ(image.GetBits()[image.stride0], 20);
  EXPECT_EQ(image.GetBits()[2 * image.stride0], 10);
}

TEST(LImageFlip, YuyvMirrorExchangesPairsAndTheLumaInsideEach) {
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_YUY2, 4, 1));
  const uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};  // Y0 U Y1 V, Y2 U Y3 V
  memcpy(image.GetBits(), pixels, 8);
  // The second pair 5, 6, 7, 8 comes first and turns into 7, 6, 5, 8.
  ASSERT_EQ(FlipImageInPlace(image, L_FLIP_MIRROR), L_DONE);
  const uint8_t mirrored[8] = {7, 6, 5, 8, 3, 2, 1, 4};
  EXPECT_EQ(memcmp(image.GetBits(), mirrored, 8), 0);
}

TEST(LImageFlip, RefusalsAndCancel) {
  LNeverCancel never;
  LCancelNow cancelNow;
  LImage empty, destination;
  EXPECT_EQ(FlipImage(never, empty, destination, L_FLIP_MIRROR), L_FAILED);
  EXPECT_EQ(FlipImageInPlace(empty, L_FLIP_MIRROR), L_FAILED);
  for (int format : {L_PIXEL_FORMAT_RGB24, L_PIXEL_FORMAT_INDEX4, L_PIXEL_FORMAT_INDEX8}) {
    LImage image;
    ASSERT_TRUE(image.Allocate(format, 4, 4)) << format;
    EXPECT_EQ(FlipImage(never, image, destination, L_FLIP_MIRROR), L_FAILED) << format;
    EXPECT_EQ(FlipImageInPlace(image, L_FLIP_MIRROR), L_FAILED) << format;
  }
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 4, 1));
  EXPECT_EQ(FlipImageInPlace(image, L_FLIP_VERTICAL), L_FAILED);  // one packed row in place
  // Modes run from 0 to 3; 4 and -1 lie just outside.
  EXPECT_EQ(FlipImageInPlace(image, 4), L_FAILED);
  EXPECT_EQ(FlipImageInPlace(image, -1), L_FAILED);
  // One row is enough for the cancel to be seen, and the destination is left without an image, not
  // with half of one.
  EXPECT_EQ(FlipImage(cancelNow, image, destination, L_FLIP_MIRROR), L_CANCELLED);
  EXPECT_FALSE(destination.IsValid());
}

}  // namespace
