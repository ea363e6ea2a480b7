/*
 * Encodes small generated pictures to JPEG in memory and judges the result by its header bytes,
 * its size and the pixels GDI+ decodes from it. EncodeToBytes and DecodeWithGdiplus form the round
 * trip, and LargestError reduces the comparison of source and result to one number. The
 * quantisation tables are checked directly, without an image. Tests that encode run in a fixture
 * that starts GDI+ first.
 */
#include "image/LJpegEncoder.h"

#include "image/LGdiplusCodec.h"
#include "image/LImage.h"
#include "image/LPixelFormat.h"

#include "gen/LCancelCheck.h"
#include "gen/LStream.h"

#include <gtest/gtest.h>

#include "KCancelAfter.h"
#include "KTestSupport.h"
#include "LImageTestSupport.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

namespace {

using image_test::Pixel;
using image_test::SetPixel;

// The block belongs to this helper, not to the stream: it is read after the stream is released and
// must be freed here.
LResult EncodeToBytes(LImage& image, int32_t quality, std::string* bytes, LCancelCheck& cancel) {
  LByteBlock block;
  LMemoryWriteStream* stream = new LMemoryWriteStream(&block);
  const LResult result = EncodeJpegStream(image, quality, stream, cancel);
  stream->Release();
  // The copy is made whatever the result, replacing what the string held, so a test can see that a
  // refused or cancelled encode left no output.
  bytes->assign(reinterpret_cast<const char*>(block.data), block.length);
  free(block.data);
  return result;
}
LResult EncodeToBytes(LImage& image, int32_t quality, std::string* bytes) {
  LNeverCancel never;
  return EncodeToBytes(image, quality, bytes, never);
}

LResult DecodeWithGdiplus(const std::string& bytes, LImage* image) {
  // The string outlives the stream, which is released before this function returns.
  LMemoryReadStream* stream = new LMemoryReadStream(bytes.data(), bytes.size());
  GdiplusDecodeRequest request;
  request.stream = stream;
  request.resolutionSource = L_GDIPLUS_RESOLUTION_DPI;
  request.image = image;
  LNeverCancel never;
  const LResult result = DecodeImageGdiplus(request, never);
  stream->Release();
  return result;
}

// A smooth picture with a sharp-edged square, so that every block type and
// the edge padding are exercised.
void FillPicture(LImage& image) {
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      // Red rises from left to right and green from top to bottom, while blue stays at 96.
      // Dividing by the side plus 1 keeps the ramps below 255: at width 100 the last column gets
      // 99 x 255 / 101 = 249.
      uint32_t p = 0xFF000000u | uint32_t(x * 255 / (image.width + 1)) << 16 |
                   uint32_t(y * 255 / (image.height + 1)) << 8 | 96;
      // The square covers columns and rows 4 to 7 of each 16 x 16 tile. A picture with a side of 4
      // or less, such as 100 x 3, gets the gradient alone.
      if (x % 16 >= 4 && x % 16 < 8 && y % 16 >= 4 && y % 16 < 8) p = 0xFFF0F0F0u;
      SetPixel(image, x, y, p);
    }
}

// Takes the largest difference in any one colour byte. The shifts 0, 8 and 16 leave out alpha,
// which JPEG does not store. The loops follow the size of a, so b must be at least as large.
int LargestError(LImage& a, LImage& b) {
  int worst = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      for (int c = 0; c < 24; c += 8)
        worst = std::max(worst, std::abs(int((Pixel(a, x, y) >> c) & 0xFF) - int((Pixel(b, x, y) >> c) & 0xFF)));
  return worst;
}

class LJpegEncoder : public testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test decodes without GDI+. The
  // session is a member and therefore lasts until the test ends.
  void SetUp() override { ASSERT_TRUE(gdiplus_.Started()); }
  ktest::GdiplusSession gdiplus_;
};

// At quality 10 the scale is 5000 / 10 = 500 percent, so 16 becomes 80 and 17 becomes 85. At 75 it
// is 200 - 150 = 50 percent, so 16 becomes 8. At 99 it is 2 percent, so 10 becomes 0.2, rounds to
// 0 and is raised to 1.
TEST(LJpegQuantTable, QualityScalesTheStandardTables) {
  // Row-order steps: the standard luminance table starts 16 11 10, its last
  // step is 99; the chrominance table starts 17 18 24 and ends 99.
  const struct {
    int32_t quality;
    int table;
    int index;
    int step;
    // Printed on failure, it names the mistake that the row is there to reveal.
    const char* catches;
  } cases[] = {
      {50, 0, 0, 16, "quality 50 is not the standard table"},
      {50, 0, 63, 99, "the luminance table is not in row order"},
      {50, 1, 2, 24, "the chrominance table is not in row order"},
      {10, 0, 0, 80, "low qualities are not scaled by 5000 / quality"},
      {10, 1, 0, 85, "the chrominance table is not scaled"},
      {75, 0, 0, 8, "high qualities are not scaled by 200 - 2 x quality"},
      {90, 0, 2, 2, "the scaled step is not rounded to nearest"},
      {99, 0, 2, 1, "a step rounding to 0 is not raised to 1"},
      {100, 1, 63, 1, "quality 100 is not all ones"},
      {1, 0, 2, 255, "a step above 255 is not held to 255"},
      {0, 0, 2, 255, "quality 0 is not taken as 1"},
      {-7, 1, 63, 255, "a negative quality is not taken as 1"},
      {INT_MIN, 0, 0, 255, "the smallest quality is not taken as 1"},
      {101, 0, 0, 1, "a quality above 100 is not taken as 100"},
      {INT_MAX, 1, 0, 1, "the largest quality is not taken as 100"},
  };
  for (const auto& row : cases) {
    uint8_t steps[64];
    MakeJpegQuantTable(row.table, row.quality, steps);
    EXPECT_EQ(steps[row.index], row.step) << row.catches;
  }
}

TEST(LJpegQuantTable, StepsStayInRangeAndShrinkAsQualityRises) {
  uint8_t previous[2][64];
  // The range runs past 1 and 100 on both sides to take in the held qualities, where neighbouring
  // tables are equal. That is why the comparison below allows equal steps.
  for (int32_t quality = -2; quality <= 102; ++quality)
    for (int table = 0; table < 2; ++table) {
      uint8_t steps[64];
      MakeJpegQuantTable(table, quality, steps);
      for (int i = 0; i < 64; ++i) {
        // Quantising divides by the step, so 0 must not occur. The upper limit of 255 is given by
        // the byte type.
        ASSERT_GE(steps[i], 1) << quality << " " << i;
        // The first quality has nothing to be compared with; previous is not filled until its
        // steps are stored below.
        if (quality > -2) {
          ASSERT_LE(steps[i], previous[table][i]) << quality << " " << i;
        }
        previous[table][i] = steps[i];
      }
    }
}

TEST_F(LJpegEncoder, SizesAndFormatsDecodeCloseToTheSource) {
  // Sides around the 16-pixel unit and the 8-pixel block; every packed
  // format the GDI+ bridge hands over.
  const struct {
    int format, width, height;
  } cases[] = {
      {L_PIXEL_FORMAT_BGR24, 1, 1},    {L_PIXEL_FORMAT_BGR24, 16, 16}, {L_PIXEL_FORMAT_BGR24, 17, 9},
      {L_PIXEL_FORMAT_BGRA32, 33, 31}, {L_PIXEL_FORMAT_RGB565, 8, 40}, {L_PIXEL_FORMAT_ARGB1555, 23, 7},
      {L_PIXEL_FORMAT_BGR24, 100, 3},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::Message() << row.format << " " << row.width << "x" << row.height);
    LImage source;
    ASSERT_TRUE(source.Allocate(row.format, row.width, row.height));
    FillPicture(source);
    std::string bytes;
    ASSERT_EQ(EncodeToBytes(source, 100, &bytes), L_DONE);
    // Two bytes each for the start and end markers. The check also keeps size() - 2 below from
    // wrapping round.
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9");
    LImage back;
    ASSERT_EQ(DecodeWithGdiplus(bytes, &back), L_DONE);
    // The sizes must match before LargestError reads both images at the same coordinates.
    ASSERT_EQ(back.width, row.width);
    ASSERT_EQ(back.height, row.height);
    // Quality 100 leaves the chroma averaging of 2 x 2 pixels across the
    // square's edges as the only large error.
    EXPECT_LE(LargestError(source, back), 80);
  }
}

TEST_F(LJpegEncoder, ErrorFallsAsQualityRises) {
  LImage source;
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGR24, 48, 48));
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x)
      SetPixel(source, x, y, 0xFF000000u | uint32_t(x * 5) << 16 | uint32_t(y * 5) << 8 | 128);
  // No channel can differ by more than 255 and no file is smaller than 1 byte, so the first
  // quality passes both comparisons.
  int lastError = 256;
  size_t lastSize = 0;
  for (int32_t quality : {5, 50, 90, 100}) {
    SCOPED_TRACE(quality);
    std::string bytes;
    ASSERT_EQ(EncodeToBytes(source, quality, &bytes), L_DONE);
    LImage back;
    ASSERT_EQ(DecodeWithGdiplus(bytes, &back), L_DONE);
    const int error = LargestError(source, back);
    // The error may stay level between two qualities, but the file has to grow each time.
    EXPECT_LE(error, lastError);
    EXPECT_GT(bytes.size(), lastSize);
    lastError = error;
    lastSize = bytes.size();
  }
  // A smooth picture at quality 100 comes back within a few levels.
  EXPECT_LE(lastError, 4);
}

TEST_F(LJpegEncoder, AlphaIsDroppedAndTheColourKept) {
  // The GDI+ encoders wrote the colour bytes of a transparent pixel as they
  // stand; flattening onto a background would change every file.
  LImage source;
  // The whole picture is one colour with alpha 0, so a flattened result would show only the
  // background. With no edges, the tolerance of 3 need cover only colour conversion and rounding.
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGRA32, 16, 16));
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) SetPixel(source, x, y, 0x00E02010u);
  std::string bytes;
  ASSERT_EQ(EncodeToBytes(source, 100, &bytes), L_DONE);
  LImage back;
  ASSERT_EQ(DecodeWithGdiplus(bytes, &back), L_DONE);
  const uint32_t p = Pixel(back, 5, 5);
  EXPECT_NEAR(int((p >> 16) & 0xFF), 0xE0, 3);
  EXPECT_NEAR(int((p >> 8) & 0xFF), 0x20, 3);
  EXPECT_NEAR(int(p & 0xFF), 0x10, 3);
}

TEST_F(LJpegEncoder, DensityFollowsTheResolution) {
  // JFIF header: "JFIF\0" at 6, version at 11, unit at 13, densities at 14 and 16.
  const struct {
    // Resolutions are in pixels per metre: 2835 x 0.0254 = 72. In the fourth row the 2:1 aspect
    // then halves the dots across, 72 / 2 = 36, though both resolutions are equal.
    int32_t resolutionX, resolutionY, aspectNumerator, aspectDenominator;
    int densityX, densityY;
  } cases[] = {
      {0, 0, 1, 1, 96, 96},            // none: GDI+'s 96 dpi
      {11811, 11811, 1, 1, 300, 300},  // 300 dpi in pixels per metre
      {2835, 5670, 2, 1, 72, 144},     // unequal resolutions and their pixel aspect
      {2835, 2835, 2, 1, 36, 72},      // the aspect, not the horizontal resolution, sets the dots across
      {11811, 0, 1, 1, 96, 96},        // one resolution alone is none
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::Message() << row.resolutionX << " " << row.resolutionY);
    LImage source;
    ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGR24, 4, 4));
    source.resolutionX = row.resolutionX;
    source.resolutionY = row.resolutionY;
    source.SetPixelAspect(row.aspectNumerator, row.aspectDenominator);
    std::string bytes;
    ASSERT_EQ(EncodeToBytes(source, 80, &bytes), L_DONE);
    ASSERT_GT(bytes.size(), 20u);
    // The explicit length of 9 is needed because the literal holds zero bytes; without it the
    // string would end after two.
    EXPECT_EQ(bytes.substr(2, 9), std::string("\xFF\xE0\x00\x10JFIF\x00", 9));
    EXPECT_EQ(uint8_t(bytes[13]), 1) << "dots per inch";
    // Densities are stored high byte first: 300 is 1 and 44, or 1 x 256 + 44.
    EXPECT_EQ(uint8_t(bytes[14]) << 8 | uint8_t(bytes[15]), row.densityX);
    EXPECT_EQ(uint8_t(bytes[16]) << 8 | uint8_t(bytes[17]), row.densityY);
  }
}

TEST_F(LJpegEncoder, RefusalsAndCancelsWriteNothing) {
  LImage rgb24, wide, good;
  ASSERT_TRUE(rgb24.Allocate(L_PIXEL_FORMAT_RGB24, 8, 8));
  // JPEG stores each side in 16 bits, so 65535 is the largest width it can express.
  ASSERT_TRUE(wide.Allocate(L_PIXEL_FORMAT_BGR24, 65536, 1));
  ASSERT_TRUE(good.Allocate(L_PIXEL_FORMAT_BGR24, 40, 40));
  LImage empty;
  // Starting with content makes the first emptiness check meaningful.
  std::string bytes = "x";
  EXPECT_EQ(EncodeToBytes(rgb24, 75, &bytes), L_FAILED);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(EncodeToBytes(wide, 75, &bytes), L_FAILED);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(EncodeToBytes(empty, 75, &bytes), L_FAILED);
  EXPECT_TRUE(bytes.empty());
  LNeverCancel never;
  // Called directly because EncodeToBytes supplies a stream of its own.
  EXPECT_EQ(EncodeJpegStream(good, 75, nullptr, never), L_FAILED);
  // Cancelled before the first row of units, after it and after the last.
  for (int polls = 0; polls <= 3; ++polls) {
    // A height of 40 needs three rows of 16-pixel units. Even a cancel after the last of them must
    // leave the stream empty, so no row may be written out early.
    ktest::CancelAfter cancel(polls);
    EXPECT_EQ(EncodeToBytes(good, 75, &bytes, cancel), L_CANCELLED) << polls;
    EXPECT_TRUE(bytes.empty()) << polls;
  }
}

}  // namespace
