/*
 * Feeds line segments to a batch over a 32-bit bitmap and reads the pixels back before and after
 * Flush, to see when segments reach the bitmap and which pixels they cover.
 */
#include "ui/draw/LSegmentBatch.h"

#include "KBitmapPixels.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kPixelWhite = 0xFFFFFF, kPixelRed = 0xFF0000;  // pixels as 0x00RRGGBB

// Pixels lie row after row, so row y starts at y * width; the mask drops the top byte, which is no
// part of the colour.
uint32_t At(const std::vector<uint32_t>& pixels, int width, int x, int y) { return pixels[y * width + x] & 0xFFFFFF; }

TEST(LSegmentBatch, DrawsEverySegmentWithOneCallPerBatch) {
  // Wide enough for columns 0 to 1000, one more than a batch holds, and for the horizontal segment
  // that ends at 1020.
  constexpr int kWidth = 1100, kHeight = 12;
  ktest::Target32 target(kWidth, kHeight, kPixelWhite);
  int owner = 0;
  LSegmentBatch batch(&owner, target.Dc(), RGB(255, 0, 0));
  EXPECT_EQ(batch.Owner(), &owner);
  // One vertical line a column: a full batch, and one more.
  for (int x = 0; x <= int(LSegmentBatch::kCapacity); ++x) batch.Add(x, 2, x, 8);
  std::vector<uint32_t> pixels = target.Pixels();
  ASSERT_FALSE(pixels.empty());
  EXPECT_EQ(At(pixels, kWidth, 0, 2), kPixelRed) << "a full batch is drawn before the next segment goes in";
  EXPECT_EQ(At(pixels, kWidth, 999, 7), kPixelRed);
  EXPECT_EQ(At(pixels, kWidth, 1000, 5), kPixelWhite) << "the next batch waits for Flush";
  EXPECT_TRUE(batch.Flush());
  // Used again after a Flush, the batch has to start empty and accept more segments.
  batch.Add(1010, 10, 1020, 10);
  EXPECT_TRUE(batch.Flush());
  EXPECT_TRUE(batch.Flush()) << "an empty batch draws nothing and succeeds";
  pixels = target.Pixels();
  struct {
    const char* what;
    int x, y;
    uint32_t colour;
  } const probes[] = {
      {"the last segment after Flush", 1000, 5, kPixelRed},
      {"segments start at their first point", 500, 2, kPixelRed},
      {"their end point is not drawn", 500, 8, kPixelWhite},
      {"nothing between a segment's end and the next's start", 1005, 9, kPixelWhite},
      {"a horizontal segment", 1015, 10, kPixelRed},
      {"and its end point", 1020, 10, kPixelWhite},
  };
  for (const auto& p : probes) EXPECT_EQ(At(pixels, kWidth, p.x, p.y), p.colour) << p.what;
}

}  // namespace
