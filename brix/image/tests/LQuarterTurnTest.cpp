/*
 * Checks the quarter-turn kernels for blocks of 1 to 4 bytes a pixel, and the small vector
 * normalizer. Block supplies pixel buffers with guard bytes, FillDistinct gives them repeatable
 * contents, and Turn calls the kernel for one direction while TurnByFormula builds the expected
 * result pixel by pixel. Comparing the whole buffers then catches both misplaced pixels and writes
 * outside the block. Further tests turn whole images there and back and pass arguments that must
 * leave the destination untouched.
 */
#include "image/LQuarterTurn.h"

#include "image/LImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Initial value of every buffer byte. Expected and actual buffers both start from it, so a stray
// write shows as a difference between them.
constexpr uint8_t kSentinel = 0xA5;

// A block of `width` x `height` pixels of `step` bytes in a buffer with
// spare bytes at every row's end and around the whole block, so that any
// write outside the block shows.
struct Block {
  Block(int width, int height, int step, int spare)
      : width(width), height(height), step(step), stride(intptr_t(width) * step + spare),
        bytes(size_t(stride * (height + 2)), kSentinel) {}
  // Skips the guard row that precedes the block. Coordinates are not checked, and x = width
  // already lands in the spare bytes or the next row.
  uint8_t* Pixel(int x, int y) { return bytes.data() + stride + intptr_t(y) * stride + intptr_t(x) * step; }
  // Members are initialized in the order of declaration, not of the constructor's list, so stride
  // must stay declared before bytes, whose size is computed from it. A 3 x 2 block of 1-byte
  // pixels with 5 spare bytes has a stride of 8 and a buffer of 4 rows, 32 bytes.
  int width, height, step;
  intptr_t stride;
  std::vector<uint8_t> bytes;
};

void FillDistinct(Block& block) {
  // The seed depends only on the block's size, so a failing case repeats exactly. Unsigned
  // arithmetic wraps by definition, and bits 16 to 23 are used because the low bits of such a
  // generator repeat after short periods.
  uint32_t seed = 0x1234u + uint32_t(block.width * 31 + block.height);
  for (int y = 0; y < block.height; ++y) {
    for (int x = 0; x < block.width; ++x) {
      for (int b = 0; b < block.step; ++b) {
        seed = seed * 1103515245u + 12345u;
        block.Pixel(x, y)[b] = static_cast<uint8_t>(seed >> 16);
      }
    }
  }
}

// The plain per-pixel rule the kernels must reproduce.
void TurnByFormula(Block& source, Block& destination, bool clockwise) {
  const int w = source.width, h = source.height;
  // The turned block is h wide and w high, so y runs up to the source's width and x up to its
  // height.
  for (int y = 0; y < w; ++y) {
    for (int x = 0; x < h; ++x) {
      // For destination 0,0 this picks the source's bottom-left pixel when turning clockwise and
      // its top-right pixel otherwise.
      const uint8_t* from = clockwise ? source.Pixel(y, h - 1 - x) : source.Pixel(w - 1 - y, x);
      memcpy(destination.Pixel(x, y), from, size_t(source.step));
    }
  }
}

// The kernels expect a pointer to the source pixel that ends up at the destination's top-left, not
// to the start of the source, together with the size of the source. For a 3 x 2 block that is
// pixel 0,1 clockwise and pixel 2,0 counter-clockwise.
bool Turn(Block& source, Block& destination, bool clockwise) {
  const int w = source.width, h = source.height;
  if (clockwise) {
    return RotateBlockClockwise(source.stride, destination.stride, destination.Pixel(0, 0), w, h,
                                source.Pixel(0, h - 1), source.step);
  }
  return RotateBlockCounterClockwise(source.stride, destination.stride, destination.Pixel(0, 0), w, h,
                                     source.Pixel(w - 1, 0), source.step);
}

// Takes only the first byte of each pixel, which is the whole pixel for the 1-byte blocks used
// here.
std::string Rows(Block& block) {
  std::string text;
  for (int y = 0; y < block.height; ++y) {
    if (y) text += '/';
    for (int x = 0; x < block.width; ++x) text += static_cast<char>(block.Pixel(x, y)[0]);
  }
  return text;
}

TEST(QuarterTurn, ThreeByTwoLettersTurnBothWays) {
  for (bool clockwise : {true, false}) {
    Block source(3, 2, 1, 0), destination(2, 3, 1, 0);
    memcpy(source.Pixel(0, 0), "abc", 3);
    memcpy(source.Pixel(0, 1), "def", 3);
    ASSERT_TRUE(Turn(source, destination, clockwise));
    // Clockwise, the first column read upwards, d then a, becomes the first row.
    // Counter-clockwise, the last column read downwards, c then f, does.
    EXPECT_EQ(Rows(destination), clockwise ? "da/eb/fc" : "cf/be/ad");
  }
}

TEST(QuarterTurn, EveryPixelSizeMatchesTheFormulaAroundTheTileSize) {
  // 6 is one whole tile, 7 and 13 leave one pixel over, 12 two tiles.
  const int sides[] = {1, 2, 3, 5, 6, 7, 12, 13};
  for (int step = 1; step <= 4; ++step) {
    for (int w : sides) {
      for (int h : sides) {
        for (bool clockwise : {true, false}) {
          // Source and destination have different spare bytes, so swapping the two strides shows
          // even for square blocks.
          Block source(w, h, step, 5);
          FillDistinct(source);
          Block got(h, w, step, 3), want(h, w, step, 3);
          TurnByFormula(source, want, clockwise);
          ASSERT_TRUE(Turn(source, got, clockwise));
          // Compares guard rows and row ends as well as pixels; the two buffers must therefore be
          // built with the same spare size.
          ASSERT_EQ(got.bytes, want.bytes) << "step " << step << ", " << w << " x " << h
                                           << (clockwise ? " clockwise" : " counter-clockwise");
        }
      }
    }
  }
}

TEST(QuarterTurn, ImagesOfEveryPackedFormatTurnWhole) {
  // A quarter turn of a whole image, as the raster code calls it, for the
  // pixel size of each packed format; four turns give the image back.
  const int formats[] = {L_PIXEL_FORMAT_BGRA32,   L_PIXEL_FORMAT_BGR24,  L_PIXEL_FORMAT_RGB565,
                         L_PIXEL_FORMAT_ARGB1555, L_PIXEL_FORMAT_RGB555, L_PIXEL_FORMAT_RGBA32,
                         L_PIXEL_FORMAT_RGB24,    L_PIXEL_FORMAT_INDEX8};
  for (int format : formats) {
    const int step = GetPixelStep(format);
    LImage image;
    ASSERT_TRUE(image.Allocate(format, 9, 5)) << format;
    uint8_t* bits = image.GetBits();
    // Stepping by 7 runs through all 256 byte values before repeating, so neighbouring pixels
    // differ, and the format number shifts the pattern for each format.
    for (uint32_t i = 0; i < image.GetDataSize32(); ++i) bits[i] = static_cast<uint8_t>(i * 7 + format);
    LImage turned;
    ASSERT_TRUE(turned.Allocate(format, 5, 9));
    // The start is the first pixel of the last row, row 4 of 5, and is found through the stride
    // because rows may be longer than their pixels.
    ASSERT_TRUE(RotateBlockClockwise(image.stride0, turned.stride0, turned.GetBits(), 9, 5,
                                     image.GetBits() + 4 * image.stride0, step));
    // The top-left pixel lands in the top-right corner, the bottom-left in
    // the top-left.
    EXPECT_EQ(memcmp(turned.GetBits() + 4 * step, image.GetBits(), size_t(step)), 0) << format;
    EXPECT_EQ(memcmp(turned.GetBits(), image.GetBits() + 4 * image.stride0, size_t(step)), 0) << format;
    for (int row = 0; row < 9; ++row) {
      for (int col = 0; col < 5; ++col) {
        // Column col of the result comes from source row 4 - col, and row of the result from the
        // source column of the same number.
        ASSERT_EQ(memcmp(turned.GetBits() + row * turned.stride0 + col * step,
                         image.GetBits() + (4 - col) * image.stride0 + row * step, size_t(step)), 0)
            << "format " << format << " at " << col << ", " << row;
      }
    }
    LImage back;
    ASSERT_TRUE(back.Allocate(format, 9, 5));
    // The turned image is 5 wide and 9 high, so turning it back starts from its top-right pixel, 4
    // pixels into the first row.
    ASSERT_TRUE(RotateBlockCounterClockwise(turned.stride0, back.stride0, back.GetBits(), 5, 9,
                                            turned.GetBits() + 4 * step, step));
    for (int row = 0; row < 5; ++row) {
      // Only the 9 pixels of a row are compared, as bytes after them are not part of the turned
      // block.
      ASSERT_EQ(memcmp(back.GetBits() + row * back.stride0, image.GetBits() + row * image.stride0, 9u * step), 0)
          << format;
    }
  }
}

TEST(QuarterTurn, BadArgumentsCopyNothing) {
  Block source(2, 2, 4, 0), destination(2, 2, 4, 0);
  FillDistinct(source);
  const std::vector<uint8_t> before = destination.bytes;
  const uint8_t* from = source.Pixel(0, 1);
  uint8_t* to = destination.Pixel(0, 0);
  const intptr_t s = source.stride, d = destination.stride;
  // Pixel sizes run from 1 to 4, so 0 and 5 are the nearest values outside. The calls that follow
  // spoil one other argument at a time.
  EXPECT_FALSE(RotateBlockClockwise(s, d, to, 2, 2, from, 0));
  EXPECT_FALSE(RotateBlockClockwise(s, d, to, 2, 2, from, 5));
  EXPECT_FALSE(RotateBlockClockwise(s, d, nullptr, 2, 2, from, 4));
  EXPECT_FALSE(RotateBlockCounterClockwise(s, d, to, 2, 2, nullptr, 4));
  EXPECT_FALSE(RotateBlockCounterClockwise(s, d, to, -1, 2, from, 4));
  EXPECT_FALSE(RotateBlockCounterClockwise(s, d, to, 2, -1, from, 4));
  EXPECT_EQ(destination.bytes, before);
  // An empty block is no error and writes nothing.
  EXPECT_TRUE(RotateBlockClockwise(s, d, to, 0, 2, from, 4));
  EXPECT_EQ(destination.bytes, before);
}

TEST(QuarterTurn, NormalizeVector2) {
  const LPointF unit = NormalizeVector2(3.0f, -4.0f);
  EXPECT_FLOAT_EQ(unit.x, 0.6f);
  EXPECT_FLOAT_EQ(unit.y, -0.8f);
  // 1e-30 squared is 1e-60, which is 0 in a float, so a length computed in float would be 0 and
  // the direction lost.
  const LPointF tiny = NormalizeVector2(1e-30f, 1e-30f);  // squares underflow a float
  EXPECT_FLOAT_EQ(tiny.x, 0.70710678f);
  // A zero vector has no direction and must come back as zeros; dividing by its length would give
  // NaN, which fails the comparisons.
  const LPointF zero = NormalizeVector2(0.0f, 0.0f);
  EXPECT_EQ(zero.x, 0.0f);
  EXPECT_EQ(zero.y, 0.0f);
}

}  // namespace
