#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "image/LImage.h"
#include "media/LDeinterlace.h"
#include "media/LDirectShowSinks.h"
#include "media/LFrameSource.h"

namespace {

int DeinterlaceExpected(int above, int self, int below, int saved, int twoBelow) {
  const int v = (4 * above + 2 * self + 4 * below - saved - twoBelow + 4) >> 3;
  return v < 0 ? 0 : (v > 255 ? 255 : v);
}

TEST(Deinterlace, FourRowPlaneWeightsAndClamping) {
  // Column 2 drives row 1's sum above 255, column 3 row 3's below 0.
  const uint8_t rows[4][4] = {{10, 0, 255, 0}, {200, 255, 255, 255}, {30, 0, 255, 0}, {90, 255, 0, 0}};
  uint8_t plane[4][6];
  memset(plane, 0xEE, sizeof plane);  // the stride's extra bytes must stay
  for (int r = 0; r < 4; ++r) memcpy(plane[r], rows[r], 4);
  DeinterlaceBottomField(&plane[0][0], 6, 4, 4);
  for (int x = 0; x < 4; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(plane[0][x], rows[0][x]);
    EXPECT_EQ(plane[2][x], rows[2][x]);
    // Row 1: the copy of row 0 stands for the missing row above.
    EXPECT_EQ(plane[1][x], DeinterlaceExpected(rows[0][x], rows[1][x], rows[2][x], rows[0][x], rows[3][x]));
    // Row 3: itself for the rows below, row 1 unfiltered two above.
    EXPECT_EQ(plane[3][x], (std::max)(0, (std::min)(255, (4 * rows[2][x] + 5 * rows[3][x] - rows[1][x] + 4) >> 3)));
  }
  EXPECT_EQ(plane[1][2], 255);
  EXPECT_EQ(plane[3][3], 0);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(plane[r][4], 0xEE);

  // Two rows: row 1 is the last line at once.
  uint8_t two[2][3] = {{40, 40, 40}, {100, 0, 255}};
  DeinterlaceBottomField(&two[0][0], 3, 3, 2);
  EXPECT_EQ(two[1][0], DeinterlaceExpected(40, 100, 100, 40, 100));
  EXPECT_EQ(two[1][1], DeinterlaceExpected(40, 0, 0, 40, 0));
  EXPECT_EQ(two[1][2], DeinterlaceExpected(40, 255, 255, 40, 255));
}

TEST(Deinterlace, FramesLeftAloneOrFilteredByFormat) {
  struct DeinterlaceCase {
    int format, width;
    int32_t aux;
    bool changed;
  };
  const DeinterlaceCase cases[] = {
      {L_PIXEL_FORMAT_BGRA32, 16, 0, true},
      {L_PIXEL_FORMAT_BGRA32, 718, 0, false},  // not a multiple of 4
      {L_PIXEL_FORMAT_BGRA32, 16, kDirectShowWeaveFlag, false},
      {L_PIXEL_FORMAT_YUY2, 16, 0, true},
      {L_PIXEL_FORMAT_I420, 16, 0, true},
      {L_PIXEL_FORMAT_RGB565, 16, 0, false},
  };
  for (const DeinterlaceCase& c : cases) {
    SCOPED_TRACE(c.format * 1000 + c.width);
    LVideoFrame frame;
    frame.image.Init(c.format, c.width, 8);
    ASSERT_NE(frame.image.LockBits(), nullptr);
    frame.aux = c.aux;
    // Stripes: even rows 0, odd rows 200, so a filtered odd row changes.
    uint8_t* bits = frame.image.LockBits();
    for (int r = 0; r < 8; ++r) memset(bits + r * frame.image.stride0, r % 2 ? 200 : 0, frame.image.stride0);
    if (c.format == L_PIXEL_FORMAT_I420) {
      for (int r = 0; r < 4; ++r) memset(frame.image.GetPlane1() + r * frame.image.stride1, r % 2 ? 200 : 0, c.width / 2);
    }
    DeinterlaceImage(&frame);
    EXPECT_EQ(bits[0], 0);
    EXPECT_EQ(bits[frame.image.stride0] != 200, c.changed);
    if (c.format == L_PIXEL_FORMAT_I420) {
      EXPECT_NE(frame.image.GetPlane1()[frame.image.stride1], 200);
    }
  }
}

}  // namespace
