#include "ui/draw/LRichTextDraw.h"

#include "gen/LRichText.h"
#include "image/LImage.h"
#include "ui/draw/LFontSpec.h"
#include "ui/draw/LOffscreenSurface.h"

#include <gtest/gtest.h>

#include "KTestSupport.h"

#include <algorithm>

namespace {

struct InkBox {
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
  bool Empty() const { return right < 0; }
  void Add(int x, int y) {
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x + 1);
    bottom = std::max(bottom, y + 1);
  }
};

class DrawRichTextRunsTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gdiplus_.Started()); }
  ktest::GdiplusSession gdiplus_;
};

TEST_F(DrawRichTextRunsTest, RunsLandWhereTheLayoutSaysInTheirColours) {
  LRichText document;
  document.text.Assign(L"RedBlue");
  ASSERT_EQ(document.AddFont(L"DejaVu Sans"), 0);
  ASSERT_EQ(document.AddColor(RGB(255, 0, 0)), 0);
  ASSERT_EQ(document.AddColor(RGB(0, 0, 255)), 1);
  // 24 half points at scale 1.5: 18 points, an em of 24 pixels at 96 dpi.
  LRichTextRun runs[5];
  runs[0].count = 3;
  runs[0].halfPoints = 24;
  runs[1] = runs[0];
  runs[1].start = 3;
  runs[1].count = 40;  // cut at the text's end
  runs[1].line = 1;
  runs[1].x = 10;
  runs[1].colour = 1;
  runs[1].style = L_FONT_BOLD;
  runs[2] = runs[0];
  runs[2].count = 0;  // empty: left out
  runs[3] = runs[0];
  runs[3].start = 7;  // past the text: left out
  runs[4] = runs[0];
  runs[4].line = 2;  // no such line: left out
  const LRichTextLine lines[2] = {{0, 0}, {0, 30}};
  LRichTextLayout layout;
  layout.runs = runs;
  layout.runCount = 5;
  layout.lines = lines;
  layout.lineCount = 2;
  layout.scale = 1.5f;

  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 200, 80));
  {
    LOffscreenSurface surface(&image);
    ASSERT_TRUE(surface.IsValid());
    surface.Context().ClearAlpha(LColourAlpha{RGB(255, 255, 255), 255});
    EXPECT_EQ(DrawRichTextRuns(&surface.Context(), document, layout, RECT{5, 5, 200, 80}), 2);
    ASSERT_TRUE(surface.Flush());
  }
  InkBox red, blue;
  int other = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 200; ++x) {
      const uint8_t* p = image.GetBits() + y * image.stride0 + x * 4;
      if (p[2] > 200 && p[1] < 128 && p[0] < 128) {
        red.Add(x, y);
      } else if (p[0] > 200 && p[1] < 128 && p[2] < 128) {
        blue.Add(x, y);
      } else if (p[1] < 128) {
        ++other;
      }
    }
  ASSERT_FALSE(red.Empty());
  ASSERT_FALSE(blue.Empty());
  EXPECT_EQ(other, 0);
  // "Red" from (5, 5): its ink starts within the side bearing, and 'd' rises
  // about 0.76 em (18 pixels) above the baseline.
  EXPECT_GE(red.left, 5);
  EXPECT_LE(red.left, 9);
  EXPECT_GE(red.top, 5);
  EXPECT_LT(red.bottom, 35);
  EXPECT_NEAR(red.bottom - red.top, 18, 2);
  // "Blue" on the second line, 30 pixels down, 10 pixels in.
  EXPECT_GE(blue.left, 15);
  EXPECT_LE(blue.left, 19);
  EXPECT_GE(blue.top, 35);
  EXPECT_NEAR(blue.bottom - blue.top, 18, 2);
  EXPECT_GT(blue.right - blue.left, red.right - red.left);  // four bold letters against three
}

}  // namespace
