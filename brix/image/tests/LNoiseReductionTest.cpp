#include "image/LNoiseReduction.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "LNoiseReductionExpected.h"
#include "LNoiseReductionInternal.h"
#include "gen/LCancelCheck.h"
#include "image/LImage.h"

namespace {

// Named one by one: a unity batch may hold a sibling's own kWidth, which
// would hide a name brought in by a using-directive.
using noise_reduction_reference::Case;
using noise_reduction_reference::kCases;
using noise_reduction_reference::kHeight;
using noise_reduction_reference::kNoisy;
using noise_reduction_reference::kWidth;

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

// A noisy picture of two colours meeting along a curve, cleaned at several
// strengths, patch sizes and windows, gives the same bytes it always gave:
// the fingerprint of the whole output is pinned.
TEST(LNoiseReduction, KeepsItsOutputBitForBit) {
  const struct {
    ANNoiseReductionParams params;
    uint64_t fingerprint;
  } cases[] = {
      {{0.5f, 0.5f, 3, 10}, 12399876335716165310ull},
      {{0.2f, 0.8f, 3, 10}, 12254055421349077373ull},
      {{0.9f, 0.3f, 2, 6}, 10973187398655038066ull},
      {{0.05f, 1.0f, 1, 3}, 9870165546066014957ull},
      {{0.12f, 0.25f, 4, 12}, 13944736227759080535ull},
  };
  const int width = 45, height = 38;
  uint32_t seed = 2024;
  const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  LImage noisy;
  ASSERT_TRUE(noisy.Allocate(L_PIXEL_FORMAT_BGRA32, width, height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = noisy.GetBits() + y * noisy.stride0 + 4 * x;
      const bool warm = (x - 20) * (x - 20) + 3 * y * y < 900;
      for (int c = 0; c < 3; ++c) p[c] = uint8_t((warm ? 60 + 60 * c : 200 - 50 * c) + int(next() % 41) - 20);
      p[3] = uint8_t(next());
    }
  const unsigned controlWord = _mm_getcsr();
  for (const auto& c : cases) {
    SCOPED_TRACE("strength " + std::to_string(c.params.strength) + " smoothing " + std::to_string(c.params.smoothing));
    LImage image;
    ASSERT_TRUE(image.Assign(noisy));
    LNeverCancel never;
    ASSERT_EQ(ReduceNoise(image, c.params, never), L_DONE);
    uint64_t fingerprint = 14695981039346656037ull;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width * 4; ++x)
        fingerprint = (fingerprint ^ image.GetBits()[y * image.stride0 + x]) * 1099511628211ull;
    EXPECT_EQ(fingerprint, c.fingerprint);
    EXPECT_EQ(_mm_getcsr(), controlWord) << "the caller's floating-point setting";
  }
}

// Offsets past the picture's edges pair no pixels: a search window wider and
// higher than the picture cleans as the largest window inside it does.
TEST(LNoiseReduction, SearchPastThePictureAddsNothing) {
  LNeverCancel never;
  LImage inside, past;
  ASSERT_TRUE(MakeNoisy(inside) && MakeNoisy(past));
  ASSERT_EQ(ReduceNoise(inside, {0.5f, 0.5f, 2, std::max(kWidth, kHeight) - 1}, never), L_DONE);
  ASSERT_EQ(ReduceNoise(past, {0.5f, 0.5f, 2, 3 * kWidth}, never), L_DONE);
  for (int y = 0; y < kHeight; ++y)
    EXPECT_EQ(memcmp(inside.GetBits() + y * inside.stride0, past.GetBits() + y * past.stride0, kWidth * 4), 0) << y;
}

// The filter's own exponential gives the C library's expf, bit for bit, for
// every weight that can reach an output byte (and 0 below the smallest normal
// float): values spread over the whole range, values next to the edges of
// its shortcuts, values where its series alone rounds the other way, and runs
// of neighbouring floats about the ends of its reduced range.
TEST(LNoiseReduction, ExponentialIsTheLibrarys) {
  const auto asFloat = [](uint32_t bits) {
    float f;
    memcpy(&f, &bits, 4);
    return f;
  };
  std::vector<float> xs = {-0.0f, 0.0f, -1e-30f, -1e-8f, -5.9604645e-8f, -0.5f, -1.0f, -87.0f, -87.33654f, -87.33655f,
                           -88.0f, -104.0f, -1000.0f,
                           // The series' own value rounds to the float next
                           // to the library's for these.
                           -0.218164399f, -0.253968835f, -0.26023066f, -0.276325166f, -0.290017843f, -0.302753419f,
                           -0.311423868f, -0.314040065f, -0.318804085f, -0.322019458f, -0.324878573f, -0.326702982f};
  for (uint32_t bits = 0x80000000u; bits < 0xC3000000u; bits += 4099) xs.push_back(asFloat(bits));
  for (float centre : {-0.3465736f, -0.3465735f, -1e-4f, -0.69314718f, -20.794415f})
    for (int i = -300; i <= 300; ++i) {
      uint32_t bits;
      memcpy(&bits, &centre, 4);
      xs.push_back(asFloat(bits + i));
    }
  while (xs.size() % 4) xs.push_back(-1.0f);
  int wrong = 0;
  for (size_t i = 0; i < xs.size(); i += 4) {
    float out[4];
    NoiseWeightExp4(&xs[i], out);
    for (int k = 0; k < 4; ++k) {
      const float x = xs[i + k], expected = x < -87.33654f ? 0.0f : std::exp(x);
      if (memcmp(&out[k], &expected, 4) != 0 && ++wrong <= 10)
        ADD_FAILURE() << "e^" << x << ": " << out[k] << " against the library's " << expected;
    }
  }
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
    const unsigned controlWord = _mm_getcsr();
    EXPECT_EQ(ReduceNoise(image, params, cancel), L_CANCELLED) << clear;
    EXPECT_TRUE(SameAsNoisy(image)) << clear;
    EXPECT_EQ(_mm_getcsr(), controlWord) << clear;
  }
}

}  // namespace
