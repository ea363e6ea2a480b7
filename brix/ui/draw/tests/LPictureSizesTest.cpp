// The render a picture is loaded at for the display's scaling.
#include "ui/draw/LPictureSizes.h"

#include <gtest/gtest.h>

namespace {

// The 16-pixel height is scaled by dpi / 96 and the first stored height not below the result is
// expected. At 168 dpi that asks for 28, which is not stored, so 32 is taken.
TEST(PictureSizes, ChoosesTheSmallestRenderAtLeastTheScaledSize) {
  const int all[] = {16, 20, 24, 32};
  const int some[] = {16, 24};
  const struct {
    const int* stored;
    int count;
    int dpi;
    int expected;
    const char* what;
  } cases[] = {
      {all, 4, 96, 16, "100 percent: the picture itself"},
      {all, 4, 120, 20, "125 percent"},
      {all, 4, 144, 24, "150 percent"},
      {all, 4, 192, 32, "200 percent"},
      {all, 4, 168, 32, "175 percent: the next larger, not a smaller one stretched"},
      {all, 4, 288, 32, "300 percent: the largest there is"},
      {all, 4, 72, 16, "below 100 percent: the picture itself"},
      {some, 2, 120, 24, "125 percent without its render: the next larger"},
      {some, 1, 192, 16, "no larger render: the picture itself"},
      {all, 4, 0, 16, "no dpi known: as at 96"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChooseRenderHeight(16, c.dpi, c.stored, c.count), c.expected) << c.what;
  EXPECT_EQ(ScaledPictureSize(16, 144), 24);
  // 24 * 120 / 96 = 30, a height neither array holds: this function only does the arithmetic.
  EXPECT_EQ(ScaledPictureSize(24, 120), 30);
}

TEST(PictureSizes, AMissingPictureLoadsNothing) {
  // A null module name gives the handle of the running test program, so the id 31999 has to stay
  // unused in its resources.
  EXPECT_EQ(LoadBitmapForDpiAt(GetModuleHandleW(nullptr), 31999, 16, 144), nullptr);
  EXPECT_EQ(LoadGlyphIconAt(GetModuleHandleW(nullptr), 31999, 16, 16, 144), nullptr);
}

}  // namespace
