/*
 * Checks the fitting of a source size into a box at the source's aspect, in a whole-number form
 * that rounds and keeps at least 1, and in a floating form that does neither.
 */
#include "image/LImageFit.h"

#include <gtest/gtest.h>

namespace {

TEST(LImageFit, SizesFitTheBoxWithTheSourceAspect) {
  struct Row {
    int sourceWidth, sourceHeight, boxWidth, boxHeight, width, height;
  } rows[] = {
      {1920, 1080, 100, 100, 100, 56},  // 56.25 rounds to 56
      {1080, 1920, 100, 100, 56, 100},
      {640, 480, 100, 100, 100, 75},
      {100, 100, 30, 30, 30, 30},       // equal aspects: the width binds
      {1000, 1, 10, 10, 10, 1},         // 0.01 rounds to 0, then at least 1
      {1, 1000, 10, 10, 1, 10},
      {4, 3, 9, 100, 9, 7},             // 6.75 rounds up
      {0, 3, 9, 100, 0, 0},
      {4, 3, 0, 100, 0, 0},
  };
  for (const Row& row : rows) {
    int width = -1, height = -1;
    // The height pointer comes first in both functions. Both outputs start at -1, so one that is
    // not written shows, and a zero source or box side must give 0x0, not the minimum of 1.
    FitSizeToAspect(&height, &width, row.sourceWidth, row.sourceHeight, row.boxWidth, row.boxHeight);
    EXPECT_EQ(width, row.width) << row.sourceWidth << "x" << row.sourceHeight << " in " << row.boxWidth;
    EXPECT_EQ(height, row.height) << row.sourceWidth << "x" << row.sourceHeight << " in " << row.boxWidth;
  }
  double width = -1, height = -1;
  FitSizeToAspectF(&height, &width, 1920, 1080, 100, 100);
  EXPECT_DOUBLE_EQ(width, 100);
  EXPECT_DOUBLE_EQ(height, 56.25);
  FitSizeToAspectF(&height, &width, 1000, 1, 10, 10);
  EXPECT_DOUBLE_EQ(height, 0.01);  // no minimum
  FitSizeToAspectF(&height, &width, 4, 0, 10, 10);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
}

}  // namespace
