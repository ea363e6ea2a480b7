/*
 * Checks the still-image source and the blur/sharpen, pixelate and tiles filters by pulling frames
 * through short chains. A test makes a patterned image, wraps it in a source, puts a filter on top
 * and calls GetFrame on the last node. Parameters go into the effect by number before the filter
 * is constructed from it. For blur, sharpen and pixelate, the expected picture comes from calling
 * the image routine directly, so these tests pin down how a parameter selects the routine and its
 * arguments, not the routine's own arithmetic.
 */
#include "render/ANFilterNodes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "image/LImageFilters.h"
#include "image/LSmoothingPlan.h"
#include "model/ANProperty.h"
#include "model/ANPropertyTree.h"

namespace {

// Here x counts bytes, not pixels, so the four channels of a pixel differ, alpha included. Sums
// above 255 wrap: byte 10 of row 0 is 290, stored as 34. The uneven pattern lets a filter's effect
// show up in the comparison.
bool MakeFilterImage(LImage& image, int w, int h) {
  if (!image.Allocate(L_PIXEL_FORMAT_BGRA32, w, h) || !image.GetBits()) return false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 4; ++x) image.GetBits()[y * image.stride0 + x] = uint8_t(x * 29 + y * 71 + (x * y) % 5 * 30);
  return true;
}

// Compares only the width * 4 pixel bytes of each row, so the two images may have different
// strides and padding. Two invalid images count as different, which keeps a failed allocation from
// passing as a match.
bool SameFilterPixels(LImage& a, LImage& b) {
  if (!a.IsValid() || !b.IsValid() || !a.IsSameSize(b) || a.format != b.format) return false;
  for (int y = 0; y < a.height; ++y)
    if (memcmp(a.GetBits() + y * a.stride0, b.GetBits() + y * b.stride0, size_t(a.width) * 4)) return false;
  return true;
}

TEST(LStillImageSource, LendsItsPixelsAndNumbersFramesFromTheSeek) {
  LImage image;
  ASSERT_TRUE(MakeFilterImage(image, 6, 4));
  LFrameSourceRef source(new LStillImageSource(image));
  EXPECT_EQ(source->GetLength(), INT32_MAX);
  EXPECT_EQ(source->GetFormat().frameFormat.width, 6);
  EXPECT_DOUBLE_EQ(source->GetFormat().frameRate, 30.0);
  ASSERT_TRUE(source->Seek(1234));
  LVideoFrame first, second;
  ASSERT_TRUE(source->GetFrame(nullptr, &first, L_NO_WAIT_LIMIT));
  ASSERT_TRUE(source->GetFrame(nullptr, &second, L_NO_WAIT_LIMIT));
  EXPECT_EQ(first.time, 1234);
  EXPECT_EQ(second.time, 1235);
  EXPECT_EQ(first.image.GetBits(), second.image.GetBits());  // one set of pixels, not copies
  EXPECT_TRUE(SameFilterPixels(first.image, image));
  // Seeking to the length itself succeeds; it is the following pull that fails and leaves the
  // source ended.
  ASSERT_TRUE(source->Seek(INT32_MAX));
  EXPECT_FALSE(source->GetFrame(nullptr, &first, L_NO_WAIT_LIMIT));
  EXPECT_TRUE(static_cast<LStillImageSource*>(source.Get())->HasEnded());
}

// Blur / Sharpen over a still image: x = amount x scale x 2048.
TEST(LBlurSharpenFilter, AmountChoosesSharpenNothingOrBlur) {
  LImage image;
  ASSERT_TRUE(MakeFilterImage(image, 12, 9));
  LNeverCancel never;
  struct Case {
    double amount;  // with scale 1 / 2048, x is the amount
    int kind;       // 0 unchanged, 1 sharpened, 2 blurred
  } cases[] = {{0, 0}, {0.49, 0}, {-2.5, 1}, {0.5, 2}, {3.2, 2}};
  // With x equal to the amount, 0.49 still leaves the frame alone while 0.5 already takes the blur
  // path, and -2.5 sharpens.
  for (const Case& c : cases) {
    ANEffect effect(1);
    effect.effectId = 16;
    AddNumberParam(&effect, 40, c.amount, -100);
    LFrameSourceRef still(new LStillImageSource(image));
    LFrameSourceRef node(new LBlurSharpenFilter(still, &effect, 1.0 / 2048));
    ASSERT_TRUE(node.IsGood());
    ASSERT_TRUE(node->Seek(40));
    LVideoFrame frame;
    ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) << c.amount;
    EXPECT_EQ(frame.time, 40);
    LImage want;
    if (c.kind == 0) {
      ASSERT_TRUE(want.Assign(image));
    } else if (c.kind == 1) {
      ANSmoothingPlan plan;
      // The plan takes the strength as a positive number, so -2.5 is passed as 2.5.
      PrepareSmoothingPlan(true, -c.amount, &plan);
      want.SetInfo(image.Info());
      ASSERT_EQ(SmoothImage(&plan, never, want, image), L_DONE);
    } else {
      int sizes[3];
      BoxSizesForGauss(c.amount, sizes);
      ASSERT_EQ(GaussianBlurBoxes(sizes, never, want, image), L_DONE);
    }
    EXPECT_TRUE(SameFilterPixels(frame.image, want)) << c.amount;
    if (c.kind == 1 || c.amount > 1) {  // 0.5 gives boxes of 1
      EXPECT_FALSE(SameFilterPixels(frame.image, image)) << c.amount;
    }
  }
}

// The effect holds parameter 54 alone, so blur lacks 40, pixelate lacks 38 and tiles lacks 55.
// Construction still yields an object; the failure shows in its status and in every pull.
TEST(FilterNodes, MissingParametersFailTheNode) {
  LImage image;
  ASSERT_TRUE(MakeFilterImage(image, 4, 4));
  ANEffect empty(1);
  AddNumberParam(&empty, 54, 0.001, 0);  // Tiles lacks its bevel (55)
  LFrameSourceRef still(new LStillImageSource(image));
  LFrameSourceRef nodes[] = {LFrameSourceRef(new LBlurSharpenFilter(still, &empty, 1)),
                             LFrameSourceRef(new LPixelateFilter(still, &empty, 1)),
                             LFrameSourceRef(new LTilesFilter(still, &empty, 1))};
  for (LFrameSourceRef& node : nodes) {
    EXPECT_EQ(node->GetStatus(), L_SOURCE_UPSTREAM_FAILED);
    LVideoFrame frame;
    EXPECT_FALSE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  }
}

TEST(LPixelateFilter, BlockSizeFromTheParameter) {
  LImage image;
  ASSERT_TRUE(MakeFilterImage(image, 10, 7));
  // At scale 1 the expected sizes match the parameter times 10,000: 0.0003 gives 3 and 0.01 gives
  // 100, while 0 is raised to 1.
  for (double size : {0.0, 0.0003, 0.01}) {  // blocks of 1, 3 and 100 (the whole image)
    ANEffect effect(1);
    AddNumberParam(&effect, 38, size, 0);
    LFrameSourceRef node(new LPixelateFilter(LFrameSourceRef(new LStillImageSource(image)), &effect, 1));
    LVideoFrame frame;
    ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT)) << size;
    LImage want;
    ASSERT_TRUE(want.Allocate(L_PIXEL_FORMAT_BGRA32, 10, 7));
    ASSERT_TRUE(PixelateImage(image, size == 0 ? 1 : size < 0.001 ? 3 : 100, want));
    EXPECT_TRUE(SameFilterPixels(frame.image, want)) << size;
  }
}

TEST(LTilesFilter, SizeZeroPassesTheFrameAndTheOperationChecksFirst) {
  LImage image;
  ASSERT_TRUE(MakeFilterImage(image, 8, 8));
  ANEffect effect(1);
  AddNumberParam(&effect, 54, 0, 0);
  // The bevel must be present even at size 0, since a missing parameter fails the node before any
  // frame passes.
  AddNumberParam(&effect, 55, 0.2, 0);
  LFrameSourceRef node(new LTilesFilter(LFrameSourceRef(new LStillImageSource(image)), &effect, 1));
  LVideoFrame frame;
  ASSERT_TRUE(node->GetFrame(nullptr, &frame, L_NO_WAIT_LIMIT));
  EXPECT_TRUE(SameFilterPixels(frame.image, image));
  EXPECT_NE(frame.image.GetBits(), image.GetBits());  // a copy the caller may change

  class CancelNow : public LNeverCancel {
   public:
    bool IsCancelled() override { return true; }
  } cancelled;
  LNeverCancel never;
  LTileMosaicParams tiles;
  LImage none;
  EXPECT_EQ(RunTilesOperation(tiles, cancelled, image), L_CANCELLED);
  // Uses the token that never cancels, so L_FAILED can only come from the image without pixels.
  EXPECT_EQ(RunTilesOperation(tiles, never, none), L_FAILED);
}

}  // namespace
