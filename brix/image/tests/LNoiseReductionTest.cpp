#include "image/LNoiseReduction.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "LNoiseReductionExpected.h"
#include "gen/LCancelCheck.h"
#include "image/LImage.h"

namespace {

using namespace noise_reduction_reference;

bool MakeNoisy(LImage& image) {
  if (!image.Allocate(L_PIXEL_FORMAT_BGRA32, kWidth, kHeight) || !image.GetBits()) return false;
  for (int y = 0; y < kHeight; ++y) memcpy(image.GetBits() + y * image.stride0, kNoisy[y * kWidth], kWidth * 4);
  return true;
}

bool SameAsNoisy(LImage& image) {
  for (int y = 0; y < kHeight; ++y)
    if (memcmp(image.GetBits() + y * image.stride0, kNoisy[y * kWidth], kWidth * 4) != 0) return false;
  return true;
}

// Answers "not cancelled" to the first `clear` questions, then "cancelled".
class CancelAfter : public LNeverCancel {
 public:
  explicit CancelAfter(int clear) : clear_(clear) {}
  bool IsCancelled() override { return asked_++ >= clear_; }
  int asked_ = 0;

 private:
  int clear_;
};

// The single-precision reference of the formula; colours within 1 (the
// exponential of the library and of the reference may differ in the last
// bit), alpha exact.
TEST(LNoiseReduction, MatchesTheIndependentReference) {
  for (const Case& c : kCases) {
    SCOPED_TRACE("strength " + std::to_string(c.strength) + " smoothing " + std::to_string(c.smoothing));
    LImage image;
    ASSERT_TRUE(MakeNoisy(image));
    LNeverCancel never;
    ASSERT_EQ(ReduceNoise(image, {c.strength, c.smoothing, c.patchRadius, c.searchExtent}, never), L_DONE);
    for (int i = 0; i < kWidth * kHeight; ++i) {
      const uint8_t* p = image.GetBits() + (i / kWidth) * image.stride0 + (i % kWidth) * 4;
      for (int k = 0; k < 3; ++k) EXPECT_LE(std::abs(p[k] - c.expected[i][k]), 1) << "pixel " << i << " byte " << k;
      EXPECT_EQ(p[3], c.expected[i][3]) << "pixel " << i;
    }
  }
}

TEST(LNoiseReduction, SmoothsTheNoiseOfFlatAreas) {
  LImage image;
  ASSERT_TRUE(MakeNoisy(image));
  LNeverCancel never;
  ASSERT_EQ(ReduceNoise(image, {0.5f, 0.5f, 3, 10}, never), L_DONE);
  // The spread of the top-left corner's blue (noise of +-20 around 40) shrinks.
  int before[2] = {255, 0}, after[2] = {255, 0};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const int b0 = kNoisy[y * kWidth + x][0], b1 = image.GetBits()[y * image.stride0 + x * 4];
      before[0] = std::min(before[0], b0), before[1] = std::max(before[1], b0);
      after[0] = std::min(after[0], b1), after[1] = std::max(after[1], b1);
    }
  EXPECT_LT(after[1] - after[0], before[1] - before[0]);
}

// The search window is the same in every direction, so the filter commutes
// with a mirror: a picture mirrored, cleaned and mirrored back is the picture
// cleaned (within 1 for the different order of the float sums). The noisy
// picture's edge runs along a diagonal, which a window of one quadrant
// compares along in one mirror image only.
TEST(LNoiseReduction, MirroredPicturesCleanTheSame) {
  LNeverCancel never;
  const ANNoiseReductionParams params = {0.5f, 0.5f, 3, 10};
  LImage straight, mirrored;
  ASSERT_TRUE(MakeNoisy(straight) && MakeNoisy(mirrored));
  const auto pixel = [](LImage& image, int x, int y) { return image.GetBits() + y * image.stride0 + x * 4; };
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) memcpy(pixel(mirrored, kWidth - 1 - x, y), kNoisy[y * kWidth + x], 4);
  ASSERT_EQ(ReduceNoise(straight, params, never), L_DONE);
  ASSERT_EQ(ReduceNoise(mirrored, params, never), L_DONE);
  int worst = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int k = 0; k < 4; ++k)
        worst = std::max(worst, std::abs(pixel(straight, x, y)[k] - pixel(mirrored, kWidth - 1 - x, y)[k]));
  EXPECT_LE(worst, 1);
}

// Small, foreign and cancelled images come back unchanged.
TEST(LNoiseReduction, RefusalsLeaveTheImage) {
  LNeverCancel never;
  const ANNoiseReductionParams params = {0.5f, 0.5f, 3, 10};
  const struct {
    int width, height;
  } small[] = {{11, 500}, {500, 11}, {1, 1}};
  for (const auto& s : small) {
    LImage image;
    ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, s.width, s.height));
    for (int y = 0; y < s.height; ++y)
      for (int x = 0; x < s.width * 4; ++x) image.GetBits()[y * image.stride0 + x] = uint8_t(x * 7 + y * 3);
    LImage copy;
    ASSERT_TRUE(copy.Assign(image));
    EXPECT_EQ(ReduceNoise(image, params, never), L_DONE);
    EXPECT_EQ(memcmp(image.GetBits(), copy.GetBits(), size_t(image.stride0) * s.height), 0) << s.width;
  }
  LImage bgr;
  ASSERT_TRUE(bgr.Allocate(L_PIXEL_FORMAT_BGR24, 20, 20));
  EXPECT_EQ(ReduceNoise(bgr, params, never), L_FAILED);
  // Cancelled at the start, at an offset and after an offset's distances.
  for (int clear : {0, 1, 2, 40}) {
    LImage image;
    ASSERT_TRUE(MakeNoisy(image));
    CancelAfter cancel(clear);
    EXPECT_EQ(ReduceNoise(image, params, cancel), L_CANCELLED) << clear;
    EXPECT_TRUE(SameAsNoisy(image)) << clear;
  }
}

}  // namespace
