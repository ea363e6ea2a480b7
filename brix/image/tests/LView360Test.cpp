/*
 * Checks the projection of a panorama to a flat view by using a panorama whose colours are its own
 * coordinates. MakePanorama writes the column and row into each pixel, Project runs ProjectView360
 * into an output of the same size and format, and Source reads from an output pixel which panorama
 * position it shows. This works because pixels are moved whole and not blended. The tests compare
 * such positions with a computed table and with hand-picked directions, then cover other packed
 * formats and the images that must be refused.
 */
#include "image/LView360.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "LView360Expected.h"
#include "image/LImage.h"
#include "image/LImageConvert.h"
#include "image/LPixelFormat.h"

namespace {

// A BGRA32 panorama whose pixel (x, y) holds B = x, G = y, R = 7, A = 255.
bool MakePanorama(LImage& image, int w, int h) {
  if (!image.Allocate(L_PIXEL_FORMAT_BGRA32, w, h) || !image.GetBits()) return false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The coordinates are stored in one byte each, so they're unambiguous only up to 256 columns
      // and rows.
      uint8_t* p = image.GetBits() + size_t(y) * image.stride0 + size_t(x) * 4;
      p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 7, p[3] = 255;
    }
  return true;
}

// The panorama position (column, row) the output pixel (i, j) shows.
void Source(LImage& output, int i, int j, int* column, int* row) {
  const uint8_t* p = output.GetBits() + size_t(j) * output.stride0 + size_t(i) * 4;
  *column = p[0];
  *row = p[1];
}

bool Project(int yaw, int pitch, LImage& panorama, LImage* output) {
  ANView360Params view;
  view.yaw = yaw;
  view.pitch = pitch;
  // The output gets the panorama's format and size but no pixels; a successful projection provides
  // them.
  output->SetInfo(panorama.Info());
  return ProjectView360(view, *output, panorama);
}

// Pixel positions map to the image plane without a half-pixel shift: column 32 of 64 gives exactly
// 0 and column 0 gives exactly -1. The result is a unit vector, so the corner (-2, -1, 1) is
// divided by its length, the square root of 6.
TEST(LView360, RaysThroughTheImagePlane) {
  LView360Frame frame;
  frame.width = 64;
  frame.height = 32;
  frame.halfWidth = 0.5f;
  frame.halfHeight = 1;
  const LView360Ray centre = ViewRayDirection(frame, 32, 16);
  EXPECT_FLOAT_EQ(centre.x, 0);
  EXPECT_FLOAT_EQ(centre.y, 0);
  EXPECT_FLOAT_EQ(centre.z, 1);
  // The top-left corner: (-1 / 0.5, -1, 1) normalised.
  const LView360Ray corner = ViewRayDirection(frame, 0, 0);
  EXPECT_NEAR(corner.x, -2 / std::sqrt(6.0), 1e-6);
  EXPECT_NEAR(corner.y, -1 / std::sqrt(6.0), 1e-6);
  EXPECT_NEAR(corner.z, 1 / std::sqrt(6.0), 1e-6);
}

// Every output pixel against the view worked out independently from the
// projection's formula in single precision: exact.
TEST(LView360, ViewsMatchTheIndependentlyComputedTable) {
  for (const view360_reference::Case& c : view360_reference::kCases) {
    SCOPED_TRACE("yaw " + std::to_string(c.yaw) + " pitch " + std::to_string(c.pitch));
    LImage panorama, output;
    ASSERT_TRUE(MakePanorama(panorama, c.width, c.height));
    ASSERT_TRUE(Project(c.yaw, c.pitch, panorama, &output));
    // The table holds a column and a row per pixel, row by row. Its size is checked first because
    // the loops below index it without further checks.
    ASSERT_EQ(c.columnRow.size(), size_t(c.width) * c.height * 2);
    for (int j = 0; j < c.height; ++j)
      for (int i = 0; i < c.width; ++i) {
        int column = -1, row = -1;
        Source(output, i, j, &column, &row);
        const size_t k = (size_t(j) * c.width + i) * 2;
        EXPECT_EQ(column, c.columnRow[k]) << "pixel " << i << "," << j;
        EXPECT_EQ(row, c.columnRow[k + 1]) << "pixel " << i << "," << j;
      }
  }
}

// The panorama spans 360 degrees over 64 columns and 180 over 32 rows, so 90 degrees of yaw is 16
// columns and 45 degrees of pitch is 8 rows. Yaw 90 therefore moves the centre from column 32 to
// 48, and pitch 45 moves it from row 16 up to row 8. Where a case pins only the direction, it
// gives a range.
TEST(LView360, ViewDirectionsPickThePanoramaPixels) {
  LImage panorama;
  ASSERT_TRUE(MakePanorama(panorama, 64, 32));
  struct Case {
    int yaw, pitch;
    int i, j;                              // output pixel
    int columnLo, columnHi, rowLo, rowHi;  // where in the panorama it looks
    const char* what;
  } cases[] = {
      {0, 0, 32, 16, 32, 32, 16, 16, "straight ahead: the panorama's centre"},
      {90, 0, 32, 16, 48, 48, 16, 16, "a quarter turn right: three quarters across"},
      {-90, 0, 32, 16, 16, 16, 16, 16, "a quarter turn left: one quarter across"},
      {0, 0, 32, 0, 32, 32, 0, 15, "the top row looks upward"},
      {0, 0, 32, 31, 32, 32, 17, 31, "the bottom row looks downward"},
      {0, -45, 32, 16, 32, 32, 24, 24, "pitch -45: three quarters down the panorama"},
      {0, 45, 32, 16, 32, 32, 8, 8, "pitch 45: a quarter down the panorama"},
  };
  for (const Case& c : cases) {
    LImage output;
    ASSERT_TRUE(Project(c.yaw, c.pitch, panorama, &output)) << c.what;
    ASSERT_EQ(output.width, 64);
    ASSERT_EQ(output.height, 32);
    int column = -1, row = -1;
    Source(output, c.i, c.j, &column, &row);
    EXPECT_TRUE(column >= c.columnLo && column <= c.columnHi) << c.what << ": column " << column;
    EXPECT_TRUE(row >= c.rowLo && row <= c.rowHi) << c.what << ": row " << row;
  }
  // Turned right round, the centre looks at the seam of the panorama.
  LImage behind;
  ASSERT_TRUE(Project(180, 0, panorama, &behind));
  int column = -1, row = -1;
  Source(behind, 32, 16, &column, &row);
  // Half a turn moves the centre by 32 columns, from 32 to 64, which wraps to 0. Rounding just
  // below the seam gives 63, so both are accepted.
  EXPECT_TRUE(column == 0 || column == 63) << column;
  EXPECT_EQ(row, 16);
}

TEST(LView360, PixelsMoveWholeInEveryPackedFormat) {
  LImage wide;
  ASSERT_TRUE(MakePanorama(wide, 48, 24));
  LImage reference;
  ASSERT_TRUE(Project(40, 20, wide, &reference));
  // RGB565 can't hold the coordinates exactly, so positions aren't read back here. The two orders
  // of converting and projecting are compared instead, which agree only if pixels are moved
  // unchanged.
  for (int format : {L_PIXEL_FORMAT_BGR24, L_PIXEL_FORMAT_RGB565, L_PIXEL_FORMAT_RGBA32}) {
    LImage panorama, output, back;
    LImageInfo header = wide.Info();
    // The copied header still carries the stride of 48 four-byte pixels, which must not be kept
    // for a format with another pixel size.
    header.stride0 = 0;
    header.SetFormat(format, wide.width, wide.height);
    panorama.SetInfo(header);
    ASSERT_TRUE(ConvertImage(wide, panorama)) << format;
    ASSERT_TRUE(Project(40, 20, panorama, &output)) << format;
    ASSERT_EQ(output.format, format);
    // Projecting then converting equals converting then projecting.
    LImage expected;
    expected.SetInfo(header);
    ASSERT_TRUE(ConvertImage(reference, expected));
    for (int y = 0; y < output.height; ++y)
      ASSERT_EQ(0, std::memcmp(output.GetBits() + size_t(y) * output.stride0,
                               expected.GetBits() + size_t(y) * expected.stride0, size_t(output.stride0)))
          << format << " row " << y;
  }
}

// Each refusal returns false: a panorama without pixels, one of zero width, an output of another
// format, and a planar pair. The planar pair agrees in format and size, so it is the layout alone
// that is refused.
TEST(LView360, RefusesEmptyAndMismatchedImages) {
  LImage panorama;
  ASSERT_TRUE(MakePanorama(panorama, 16, 8));
  ANView360Params view;
  LImage output;
  output.SetInfo(panorama.Info());
  LImage empty;
  EXPECT_FALSE(ProjectView360(view, output, empty));
  EXPECT_EQ(output.GetStore(), nullptr) << "no new store on refusal";
  LImageInfo narrow = panorama.Info();
  narrow.width = 0;
  LImage zeroWide;
  zeroWide.SetInfo(narrow);
  EXPECT_FALSE(ProjectView360(view, output, zeroWide));
  LImageInfo other = panorama.Info();
  other.stride0 = 0;
  other.SetFormat(L_PIXEL_FORMAT_BGR24, 16, 8);
  LImage otherOutput;
  otherOutput.SetInfo(other);
  EXPECT_FALSE(ProjectView360(view, otherOutput, panorama)) << "formats differ";
  LImage yuv, yuvOutput;
  ASSERT_TRUE(yuv.Allocate(L_PIXEL_FORMAT_I420, 16, 8));
  yuvOutput.SetInfo(yuv.Info());
  EXPECT_FALSE(ProjectView360(view, yuvOutput, yuv)) << "planar pixels cannot move whole";
}

}  // namespace
