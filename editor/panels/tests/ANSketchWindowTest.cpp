#include "panels/ANSketchWindow.h"

#include <gtest/gtest.h>

namespace {

// The drawing's size follows the composition's single-precision aspect ratio.
TEST(SketchImageSize, FromTheAspectRatio) {
  const struct {
    float aspect;
    int width, height;
  } rows[] = {
      {1920.0f / 1080.0f, 1280, 719},  // 1280 / 1.77777779 is 719.99999...
      {1280.0f / 720.0f, 1280, 719}, {4.0f / 3.0f, 960, 720}, {1.0f, 720, 720},
      {9.0f / 16.0f, 405, 720},      {0.5f, 360, 720},       {2.0f, 1280, 640},
  };
  for (const auto& row : rows) {
    int w = 0, h = 0;
    SketchImageSize(row.aspect, &w, &h);
    EXPECT_EQ(w, row.width) << row.aspect;
    EXPECT_EQ(h, row.height) << row.aspect;
  }
}

uint8_t AlphaAt(LImage& image, int x, int y) { return image.GetBits()[size_t(y) * image.stride0 + 4 * x + 3]; }

// Pencil and eraser dabs, and the stored states walked back and forth.
TEST(SketchCanvas, DabsAndHistory) {
  ANSketchCanvas canvas(1.0f);
  canvas.width = 360;
  canvas.height = 360;
  ASSERT_TRUE(canvas.Prepare());
  EXPECT_EQ(canvas.CurrentState(), 1);
  LImage& image = canvas.Image();
  ASSERT_EQ(image.width, 720);
  EXPECT_EQ(AlphaAt(image, 360, 360), 0);

  canvas.Dab(180, 180);  // the middle of the window
  const float r = canvas.DabRadius();
  EXPECT_EQ(AlphaAt(image, 360, 360), 255);
  EXPECT_EQ(AlphaAt(image, 360 + int(0.5f * r), 360), 255);  // opaque to 0.6 R
  EXPECT_EQ(AlphaAt(image, 360 + int(0.75f * r) + 1, 360), 0);  // nothing beyond 0.7 R
  ASSERT_TRUE(canvas.StoreState());
  EXPECT_EQ(canvas.CurrentState(), 2);

  canvas.tool = 1;
  canvas.Dab(180, 180);
  EXPECT_EQ(AlphaAt(image, 360, 360), 0);
  ASSERT_TRUE(canvas.StoreState());

  EXPECT_TRUE(canvas.Undo());
  EXPECT_EQ(AlphaAt(image, 360, 360), 255);
  EXPECT_TRUE(canvas.Undo());
  EXPECT_EQ(AlphaAt(image, 360, 360), 0);
  EXPECT_EQ(canvas.CurrentState(), 1);
  EXPECT_FALSE(canvas.Undo());  // nothing before the blank state: unchanged
  EXPECT_EQ(canvas.CurrentState(), 1);
  EXPECT_TRUE(canvas.Redo());
  EXPECT_TRUE(canvas.Redo());
  EXPECT_FALSE(canvas.Redo());  // nothing after the last state
  EXPECT_EQ(canvas.CurrentState(), 3);

  LImage copy;
  ASSERT_TRUE(canvas.CopyImage(&copy));
  EXPECT_EQ(copy.width, 720);
  EXPECT_EQ(copy.height, 720);
}

}  // namespace
