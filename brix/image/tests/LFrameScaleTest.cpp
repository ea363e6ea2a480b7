/*
 * Checks the row kernels for bytes and BGRA pixels first, then the whole-frame scalers ScaleBGRA32
 * and ScaleI420. The expected values are worked out by hand from the weights in T, so a change in
 * rounding or in a weight fails here. Many destinations are filled beforehand with a value the
 * scaler would not produce, which exposes samples left unwritten. Frame and Planar allocate images
 * and hand out pointers into them.
 */
#include "image/LFrameScale.h"

#include "image/LImage.h"
#include "image/LPixelFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The expected values fit T[2] = 127, T[3] = 85 and T[4] = 63, which is 255 / n cut to a whole
// number and applied as w / 256.
const LLineStepTable& T = LineStepWeightTable;

std::vector<uint8_t> ScaleByteRow(const std::vector<uint8_t>& source, int width) {
  std::vector<uint8_t> out(size_t(width), 200);
  // Lengths go in as last indexes, not counts: two samples scaled to five pass 4 and 1.
  LineStepScaleByteRow(width - 1, int(source.size()) - 1, T, out.data(), source.data());
  return out;
}

TEST(LFrameScaleTest, ByteRowsFollowTheValueTable) {
  // Two reductions traced: four to two ends on 100 + ((100 x 127) >> 8) = 149, and 3:1 has 120 +
  // ((30 x 85) >> 8) = 129 in the middle.
  struct Case {
    const char* what;
    std::vector<uint8_t> source;
    int width;
    std::vector<uint8_t> expected;
  } cases[] = {
      {"at most double: copies and the last sample", {0, 255}, 3, {0, 255, 255}},
      {"one pending sample takes the exact mean", {0, 255}, 5, {0, 127, 255, 255, 255}},
      {"two pending samples near a quarter and three quarters", {0, 255}, 6, {0, 64, 190, 255, 255, 255}},
      {"three pending samples blend by T[4] steps", {0, 255}, 8, {0, 62, 125, 188, 255, 255, 255, 255}},
      {"a falling pair with two pending", {255, 0}, 6, {255, 191, 63, 0, 0, 0}},
      {"equal widths copy", {9, 8, 7}, 3, {9, 8, 7}},
      {"a one-sample source fills the row", {77}, 4, {77, 77, 77, 77}},
      {"four to two blends samples 2 and 3 by T[2]", {10, 20, 100, 200}, 2, {10, 149}},
      {"3:1 blends each kept sample by T[3]", {0, 30, 60, 90, 120, 150, 180, 210, 240}, 3, {0, 129, 219}},
      {"a one-sample destination takes the first", {5, 6, 7}, 1, {5}},
  };
  for (const Case& c : cases) EXPECT_EQ(ScaleByteRow(c.source, c.width), c.expected) << c.what;
}

// Runs of 256 and more samples between two source samples: every sample is
// written (the buffer starts at 200) and the ramp rises evenly.
TEST(LFrameScaleTest, ByteRowsEnlargedBy256AndMoreRampEvenly) {
  // In the cases above the second of two samples lands halfway, at index 4 for width 8. Width 600
  // therefore leaves about 300 steps between the two, and 1500 about 750.
  for (int width : {600, 1500}) {
    const std::vector<uint8_t> ramp = ScaleByteRow({0, 255}, width);
    EXPECT_EQ(ramp.front(), 0);
    EXPECT_EQ(ramp.back(), 255);
    for (int x = 1; x < width; ++x) {
      ASSERT_LE(ramp[x - 1], ramp[x]) << width << " at " << x;
      // Without this bound a ramp that stayed at 0 and then jumped to 255 would pass the other
      // checks.
      ASSERT_LE(ramp[x] - ramp[x - 1], 2) << width << " at " << x;
    }
  }
}

TEST(LFrameScaleTest, BlendByteRowsTakesTheExactMeanForTheHalfStep) {
  const uint8_t prev[2] = {0, 10}, next[2] = {255, 10};
  uint8_t out[2];
  // The next row comes before the previous one here, while BlendBgraRowsHalved takes them the
  // other way round. Swapped rows would turn the 84 below into 170.
  BlendByteRows(next, prev, out, 127, 2);
  EXPECT_EQ(out[0], 127) << "the mean, not 127/256 of the way (126)";
  BlendByteRows(next, prev, out, 85, 2);
  EXPECT_EQ(out[0], 84);
  EXPECT_EQ(out[1], 10);
}

TEST(LFrameScaleTest, BgraRowKernels) {
  const uint8_t source[8] = {0, 0, 0, 0, 255, 255, 255, 255};
  uint8_t out[12];
  ResampleBgraRow(out, source, 3, 2);
  // w = 63, diff = -255: 255 + ((-255 x 63) >> 7) = 129, alpha included.
  EXPECT_EQ(std::vector<uint8_t>(out, out + 12), (std::vector<uint8_t>{0, 0, 0, 0, 129, 129, 129, 129, 255, 255, 255, 255}));
  const uint8_t one[4] = {1, 2, 3, 4};
  // With one source pixel there is no neighbour to blend with, so it is repeated across the row.
  ResampleBgraRow(out, one, 3, 1);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 12), (std::vector<uint8_t>{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}));
  const uint8_t white[4] = {255, 255, 255, 255}, black[4] = {0, 0, 0, 0};
  BlendBgraRowsHalved(out, white, white, 200, 1);
  EXPECT_EQ(out[0], 254) << "halving keeps results even";
  // Both rows are halved before blending: 255 >> 1 = 127, (127 x 127) >> 8 = 63, doubled to 126.
  BlendBgraRowsHalved(out, black, white, 127, 1);
  EXPECT_EQ(out[3], 126);
}

// The four-pixel vector path against the plain formula, at every weight
// and for pixel counts around the block size.
TEST(LFrameScaleTest, HalvedRowBlendMatchesThePlainFormula) {
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  uint32_t seed = 12345;
  std::vector<uint8_t> prev(48), next(48);
  for (size_t i = 0; i < prev.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    prev[i] = uint8_t(seed >> 16);
    next[i] = uint8_t(seed >> 24);
  }
  // Bytes 0 and 5 are forced to the full fall and the full rise. The largest product is then 255 x
  // 127 = 32385 either way, which still fits in signed 16 bits.
  prev[0] = 255;
  next[0] = 0;
  prev[5] = 0;
  next[5] = 255;
  // Counts 4, 8 and 12 are whole blocks, 1 and 3 are less than a block, and 5 and 11 leave a
  // remainder.
  for (int count : {1, 3, 4, 5, 8, 11, 12}) {
    for (int w = 0; w < 256; ++w) {
      std::vector<uint8_t> out(size_t(count) * 4 + 4, 0xEE);
      BlendBgraRowsHalved(out.data(), prev.data(), next.data(), uint8_t(w), count);
      for (int i = 0; i < count * 4; ++i) {
        const int h = prev[i] >> 1;
        // The shift rounds down for falling pairs as well: from 255 to 0 at w = 1, -127 >> 8 is
        // -1, which gives 2 x 126 = 252.
        ASSERT_EQ(out[i], 2 * (h + ((w * ((next[i] >> 1) - h)) >> 8))) << count << " pixels, w " << w << " byte " << i;
      }
      ASSERT_EQ(out[count * 4], 0xEE) << "written past the row";
    }
  }
}

// The position steps by 32767 per source pixel against 32768 in its
// advance; on rows wider than 32767 pixels it would run past the last pixel.
TEST(LFrameScaleTest, ResampleBgraRowStaysInsideWideRows) {
  const int width = 70000;
  // The 64 extra pixels keep an overrun inside the buffer, where it reads 255 instead of 0. The
  // drift is about one pixel per 32767, so roughly two at this width.
  std::vector<uint8_t> source(size_t(width + 64) * 4, 0);
  memset(source.data() + size_t(width) * 4, 255, 64 * 4);  // bytes past the row
  std::vector<uint8_t> out(size_t(width) * 4, 9);
  ResampleBgraRow(out.data(), source.data(), width, width);
  for (int x = 0; x < width; ++x) ASSERT_EQ(out[size_t(x) * 4], 0) << x;
}

// At counts four bytes per pixel, so it fits BGRA32 frames only.
struct Frame {
  Frame(int format, int width, int height) { image.Allocate(format, width, height); }
  uint8_t* At(int x, int y) { return image.GetBits() + intptr_t(y) * image.stride0 + 4 * intptr_t(x); }
  LImage image;
};

TEST(LFrameScaleTest, ScaleBgra32PixelExact) {
  Frame in(L_PIXEL_FORMAT_BGRA32, 2, 2), out(L_PIXEL_FORMAT_BGRA32, 4, 5);
  memset(in.At(1, 0), 255, 4);
  // Eight bytes cover both pixels of row 1, leaving only the top left pixel black.
  memset(in.At(0, 1), 255, 8);
  ScaleBGRA32(T, out.image, in.image);
  // Row 0 resampled 0, 85, 171, 255; source row 1 lands on row 2; row 1 is
  // the halved blend of rows 0 and 2 by T[2]; rows 3 and 4 copy row 2.
  const int expected[5][4] = {{0, 85, 171, 255}, {126, 168, 210, 254}, {255, 255, 255, 255},
                              {255, 255, 255, 255}, {255, 255, 255, 255}};
  // Row 1, second pixel: 85 and 255 halve to 42 and 127, and 2 x (42 + ((85 x 127) >> 8)) = 168.
  // Its last pixel is 254 although both rows hold 255, because halving drops the low bit.
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 4; ++x) {
      for (int c = 0; c < 4; ++c) EXPECT_EQ(out.At(x, y)[c], expected[y][x]) << x << "," << y << " channel " << c;
    }
  }
}

TEST(LFrameScaleTest, ScaleBgra32NarrowDestinationsWriteEveryRow) {
  for (int width : {1, 2}) {
    for (int height : {1, 3, 7}) {
      Frame in(L_PIXEL_FORMAT_BGRA32, 3, 4), out(L_PIXEL_FORMAT_BGRA32, width, height);
      for (int y = 0; y < 4; ++y) {
        // Each value names its place: row 0, column 2 holds 12 and row 3, column 0 holds 40. The
        // largest is 42, so no blend can reach the 0xEE fill.
        for (int x = 0; x < 3; ++x) memset(in.At(x, y), 10 * (y + 1) + x, 4);
      }
      for (int y = 0; y < height; ++y) memset(out.At(0, y), 0xEE, size_t(width) * 4);
      ScaleBGRA32(T, out.image, in.image);
      EXPECT_EQ(out.At(0, 0)[0], 10) << width << "x" << height << ": row 0 from source row 0";
      if (width == 2) {
        EXPECT_EQ(out.At(1, 0)[0], 12) << "the second pixel is the row's last";
      }
      for (int y = 0; y < height; ++y) EXPECT_NE(out.At(0, y)[0], 0xEE) << width << "x" << height << " row " << y;
      // Only height 7 enlarges the four source rows; the smaller heights need not reach the last
      // one.
      if (height > 4) {
        EXPECT_EQ(out.At(0, height - 1)[0], 40) << "the last row ends on the last source row";
      }
    }
  }
}

// Frames one pixel high (source or destination) scale like any other.
TEST(LFrameScaleTest, ScaleBgra32OnePixelHighFrames) {
  Frame line(L_PIXEL_FORMAT_BGRA32, 2, 1), tall(L_PIXEL_FORMAT_BGRA32, 3, 4);
  memset(line.At(1, 0), 255, 4);
  ScaleBGRA32(T, tall.image, line.image);
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(tall.At(0, y)[0], 0) << y;
    EXPECT_EQ(tall.At(1, y)[1], 129) << y;
    EXPECT_EQ(tall.At(2, y)[2], 255) << y;
  }
  Frame flat(L_PIXEL_FORMAT_BGRA32, 3, 1);
  // Row 3 now differs from row 0, so the 129 below can only come from row 0.
  memset(tall.At(0, 3), 7, 12);
  ScaleBGRA32(T, flat.image, tall.image);
  EXPECT_EQ(flat.At(1, 0)[1], 129) << "a one-row destination takes source row 0";
}

// U and V take chroma coordinates, not luma ones.
struct Planar {
  Planar(int format, int width, int height) { image.Allocate(format, width, height); }
  uint8_t* Y(int x, int y) { return image.GetBits() + intptr_t(y) * image.stride0 + x; }
  uint8_t* U(int x, int y) { return image.GetPlane1() + intptr_t(y) * image.stride1 + x; }
  uint8_t* V(int x, int y) { return image.GetPlane2() + intptr_t(y) * image.stride2 + x; }
  LImage image;
};

TEST(LFrameScaleTest, ScaleI420PixelExactInBothRanges) {
  for (int format : {L_PIXEL_FORMAT_I420, L_PIXEL_FORMAT_I420_FULL}) {
    for (bool taller : {true, false}) {
      // 2 x 2 with one chroma sample; 5 x 3 (chroma 3 x 2) or 5 x 1 (3 x 1).
      Planar in(format, 2, 2), out(format, 5, taller ? 3 : 1);
      // Both luma rows are 0, 255, so blending between rows changes nothing and each output row
      // equals the five-wide byte row case.
      for (int y = 0; y < 2; ++y) *in.Y(1, y) = 255;
      *in.U(0, 0) = 100, *in.V(0, 0) = 200;
      ScaleI420(T, out.image, in.image);
      const int rows = out.image.height;
      for (int y = 0; y < rows; ++y) {
        const uint8_t want[5] = {0, 127, 255, 255, 255};
        EXPECT_EQ(std::vector<uint8_t>(out.Y(0, y), out.Y(0, y) + 5), std::vector<uint8_t>(want, want + 5))
            << format << " row " << y;
      }
      // Chroma height rounds up: 3 luma rows have 2 chroma rows, and 1 has 1.
      for (int y = 0; y < (rows + 1) / 2; ++y) {
        for (int x = 0; x < 3; ++x) {
          EXPECT_EQ(*out.U(x, y), 100) << format << " U " << x << "," << y;
          EXPECT_EQ(*out.V(x, y), 200) << format << " V " << x << "," << y;
        }
      }
    }
  }
}

TEST(LFrameScaleTest, ScalersLeaveMismatchedFramesAlone) {
  Planar i420(L_PIXEL_FORMAT_I420, 4, 4), full(L_PIXEL_FORMAT_I420_FULL, 2, 2);
  *i420.Y(0, 0) = 42;
  // Each range scales by itself, but a full-range source is not converted into a plain I420
  // destination; nothing is written.
  ScaleI420(T, i420.image, full.image);
  EXPECT_EQ(*i420.Y(0, 0), 42);
  Frame bgra(L_PIXEL_FORMAT_BGRA32, 2, 2);
  memset(bgra.At(0, 0), 42, 4);
  ScaleBGRA32(T, bgra.image, i420.image);
  EXPECT_EQ(bgra.At(0, 0)[0], 42);
}

}  // namespace
