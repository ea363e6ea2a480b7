/*
 * Checks the integer arithmetic that decides where a picture lands: the frame size limit,
 * centring, letterbox fitting, square-pixel sizes and rotation. Each test walks a table of inputs
 * with hand-worked results and labels failures with the row's text or numbers. The functions are
 * called with plain numbers and share no state, so the tests can run in any order. The tables
 * favour values where rounding direction, sign or 32-bit overflow would change the answer.
 */
#include "media/LFrameGeometry.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

void ExpectRect(const LFrameRect& r, int left, int top, int right, int bottom, const char* what) {
  EXPECT_EQ(r.left, left) << what;
  EXPECT_EQ(r.top, top) << what;
  EXPECT_EQ(r.right, right) << what;
  EXPECT_EQ(r.bottom, bottom) << what;
}

// The byte count is width x height x 4 and has to stay below 2^31. 23171 x 23171 x 4 is
// 2147580964, just past 2147483647.
TEST(LFrameGeometry, FrameSizesAreLimitedIn64Bits) {
  struct Row {
    int width, height;
    bool allowed;
  } rows[] = {
      {1, 1, true},
      {1920, 1080, true},
      {23170, 23170, true},   // 2147395600 bytes, just below the limit
      {23171, 23171, false},  // just above
      {65536, 65536, false},  // x 4 is 2^34: a 32-bit product wraps to 0
      {65536, 16384, false},  // 2^32 exactly: wraps to 0 as well
      {0, 10, false},
      {10, -1, false},
      {INT_MAX, INT_MAX, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(IsFrameSizeAllowed(row.width, row.height), row.allowed) << row.width << "x" << row.height;
  }
}

// The rectangle is in source coordinates, so a negative edge means padding. Left is (from - to) /
// 2 cut towards zero: 643 into 640 gives 1, 637 into 640 gives -1, and 405 into 576 gives -85
// where rounding down would give -86.
TEST(LFrameGeometry, CentredRectCutsAndPadsWithTheSurplusRightAndBottom) {
  struct Row {
    int fromWidth, fromHeight, toWidth, toHeight, left, top, right, bottom;
    const char* what;
  } rows[] = {
      {640, 480, 640, 480, 0, 0, 640, 480, "same size"},
      {800, 600, 640, 480, 80, 60, 720, 540, "even crop"},
      {640, 480, 800, 600, -80, -60, 720, 540, "even pad"},
      {641, 481, 640, 480, 0, 0, 640, 480, "one over: the last column and row go"},
      {639, 479, 640, 480, 0, 0, 640, 480, "one under: padding on the right and bottom"},
      {643, 483, 640, 480, 1, 1, 641, 481, "three over"},
      {637, 477, 640, 480, -1, -1, 639, 479, "three under"},
      {720, 405, 720, 576, 0, -85, 720, 491, "letterboxed 16:9 in PAL"},
  };
  for (const Row& row : rows) {
    ExpectRect(GetCenteredRect(row.fromWidth, row.fromHeight, row.toWidth, row.toHeight), row.left, row.top,
               row.right, row.bottom, row.what);
  }
}

// A picture framed by the crop-pad sink must land where the crop-pad source
// puts it, for every parity of the two sizes.
TEST(LFrameGeometry, CropPadSinkAndSourceAgree) {
  const int sizes[] = {1, 2, 7, 8, 637, 638, 639, 640, 641, 642, 643};
  for (int from : sizes) {
    for (int to : sizes) {
      // Width goes from one size to the other and height the opposite way, so each pair tests a
      // crop and a pad in a single call.
      const LFrameRect source = GetCenteredRect(from, to, to, from);
      const LFrameRect sink = GetCropPadSinkRect(from, to, to, from);
      EXPECT_EQ(sink.left, source.left) << from << " into " << to;
      EXPECT_EQ(sink.top, source.top) << to << " into " << from;
      EXPECT_EQ(sink.Width(), to);
      EXPECT_EQ(sink.Height(), from);
    }
  }
}

// One side fills the box and the other is rounded: 1000x801 at 576 rows is 719.1 wide, so 719,
// which is one short of 720 and snaps. 1000x803 gives 717, too far off to snap.
TEST(LFrameGeometry, LetterboxFitSnapsOnePixelMisses) {
  struct Row {
    int frameWidth, frameHeight, boxWidth, boxHeight, width, height;
    bool ok;
    const char* what;
  } rows[] = {
      {1920, 1080, 720, 576, 720, 405, true, "16:9 into PAL"},
      {720, 576, 1920, 1080, 1350, 1080, true, "PAL into 16:9: bars left and right"},
      {1000, 801, 720, 576, 720, 576, true, "719 wide snapped to 720"},
      {1001, 800, 720, 576, 720, 576, true, "575 high snapped to 576"},
      {1000, 803, 720, 576, 717, 576, true, "three short: kept"},
      {720, 576, 720, 576, 720, 576, true, "same size"},
      {4000, 1, 720, 576, 720, 1, true, "at least one row"},
      {0, 576, 720, 576, 0, 0, false, "empty frame"},
      {720, 576, 0, 576, 0, 0, false, "empty box"},
      {720, 576, 720, -576, 0, 0, false, "negative box"},
  };
  for (const Row& row : rows) {
    // Starting from -1 proves that a refused call still writes its outputs, as the failing rows
    // expect 0.
    int width = -1, height = -1;
    EXPECT_EQ(GetLetterboxFit(row.frameWidth, row.frameHeight, row.boxWidth, row.boxHeight, &width, &height),
              row.ok)
        << row.what;
    EXPECT_EQ(width, row.width) << row.what;
    EXPECT_EQ(height, row.height) << row.what;
  }
}

// num:den is the display aspect. 720x480 at 4:3 would need a width of 640, less than 720, so the
// height grows to 720 x 3 / 4 = 540 instead and no side shrinks.
TEST(LFrameGeometry, SquarePixelSizeGrowsOneSide) {
  struct Row {
    int width, height, num, den, newWidth, newHeight;
    bool ok;
    const char* what;
  } rows[] = {
      {720, 576, 16, 9, 1024, 576, true, "PAL wide"},
      {720, 576, 4, 3, 768, 576, true, "PAL"},
      {720, 480, 4, 3, 720, 540, true, "NTSC: the height grows"},
      {1920, 1080, 16, 9, 1920, 1080, true, "already square"},
      {720, 575, 16, 9, 1022, 576, true, "odd sides rounded up to even"},
      {-720, -576, 16, 9, 1024, 576, true, "magnitudes"},
      {0, 576, 16, 9, 0, 576, true, "unknown size kept"},
      {720, 576, 0, 9, 0, 0, false, "no aspect"},
      {720, 576, -16, 9, 0, 0, false, "negative aspect"},
      {720, 576, 16, -9, 0, 0, false, "negative aspect"},
      {720, 576, 1000000000, 1, 0, 0, false, "576e9 wide: a 32-bit product wraps"},
      {65536, 32768, 2, 1, 0, 0, false, "8 GiB: a 32-bit size wraps to 0"},
      {4, 1000000000, 1, 1, 0, 0, false, "the width term overflows 32 bits"},
  };
  for (const Row& row : rows) {
    int width = -1, height = -1;
    EXPECT_EQ(GetSquarePixelSize(row.width, row.height, row.num, row.den, &width, &height), row.ok) << row.what;
    EXPECT_EQ(width, row.newWidth) << row.what;
    EXPECT_EQ(height, row.newHeight) << row.what;
  }
}

// Here only the width may change: 576 x 16 / 9 = 1024. An aspect of 0:0 keeps the width, and a
// refusal writes 0.
TEST(LFrameGeometry, SquarePixelSinkWidth) {
  struct Row {
    int width, height, num, den, result;
    bool ok;
  } rows[] = {
      {720, 576, 16, 9, 1024, true},
      {720, 576, 4, 3, 768, true},
      {720, 576, 0, 0, 720, true},
      {720, 576, -4, 3, 0, false},
      {720, 576, 1000000000, 1, 0, false},
  };
  for (const Row& row : rows) {
    int width = -1;
    EXPECT_EQ(GetSquarePixelSinkWidth(row.width, row.height, row.num, row.den, &width), row.ok) << row.num;
    EXPECT_EQ(width, row.result) << row.num;
  }
}

TEST(LFrameGeometry, RotationAnglesAndRects) {
  // Angles fold into 0 to 359. C++ keeps the dividend's sign, so -450 % 360 is -90 and needs
  // another 360 to become 270, while -360 must end at 0 and not 360.
  const int angles[][2] = {{0, 0}, {90, 90}, {-90, 270}, {720, 0}, {450, 90}, {-360, 0}, {-450, 270}, {359, 359}};
  for (const auto& a : angles) EXPECT_EQ(NormalizeFrameAngle(a[0]), a[1]) << a[0];
  EXPECT_TRUE(IsRightAngle(-270));
  EXPECT_TRUE(IsRightAngle(540));
  EXPECT_FALSE(IsRightAngle(45));
  EXPECT_FALSE(IsRightAngle(91));

  // An empty rectangle stands for the whole turned frame, so a quarter turn swaps 1280x720 to
  // 720x1280. A given rectangle is only put in order and is not clipped to the frame.
  struct Row {
    int angle;
    LFrameRect rect;
    int width, height;
    int left, top, right, bottom;
    const char* what;
  } rows[] = {
      {90, {}, 1280, 720, 0, 0, 720, 1280, "whole frame, quarter turn"},
      {-90, {}, 1280, 720, 0, 0, 720, 1280, "whole frame, negative quarter"},
      {180, {}, 1280, 720, 0, 0, 1280, 720, "whole frame, half turn"},
      {0, {10, 20, 5, 2}, 1280, 720, 5, 2, 10, 20, "given rect ordered"},
      {90, {-2, -1, 723, 1284}, 1280, 720, -2, -1, 723, 1284, "given rect kept, also outside"},
  };
  for (const Row& row : rows) {
    ExpectRect(GetRotateRect(row.angle, row.rect, row.width, row.height), row.left, row.top, row.right, row.bottom,
               row.what);
  }
}

}  // namespace
