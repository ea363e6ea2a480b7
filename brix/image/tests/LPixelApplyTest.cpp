/*
 * Checks that a callback visits every pixel of a 32-bit image, with its result written back, and
 * that other images return 2 without a single call.
 */
#include "image/LPixelApply.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

uint32_t InvertColour(uint32_t pixel, void* context) {
  ++*static_cast<int*>(context);
  return pixel ^ 0x00FFFFFFu;  // alpha kept
}

TEST(LPixelApply, EveryPixelOfA32BitImageIsVisitedOnce) {
  for (int format : {L_PIXEL_FORMAT_BGRA32, L_PIXEL_FORMAT_RGBA32}) {
    LImage image;
    ASSERT_TRUE(image.Allocate(format, 5, 3));
    uint8_t* bits = image.GetBits();
    for (int y = 0; y < 3; y++)
      for (int x = 0; x < 5; x++) {
        const uint32_t pixel = 0x80000000u | uint32_t(y * 16 + x);
        memcpy(bits + y * image.stride0 + 4 * x, &pixel, 4);
      }
    int calls = 0;
    EXPECT_EQ(ApplyToEveryPixel(&image, InvertColour, &calls), 0);
    EXPECT_EQ(calls, 15);
    // The last pixel, x 4 of row 2, starts 16 bytes into its row; it held 0x80000024 and must
    // become 0x80FFFFDB.
    uint32_t last;
    memcpy(&last, bits + 2 * image.stride0 + 16, 4);
    EXPECT_EQ(last, 0x80000000u | (uint32_t(2 * 16 + 4) ^ 0x00FFFFFFu));
  }
}

TEST(LPixelApply, InvalidAndNon32BitImagesAreRefused) {
  // One counter runs through all three refusals, so any callback made before refusing would show.
  int calls = 0;
  LImage empty;
  EXPECT_EQ(ApplyToEveryPixel(&empty, InvertColour, &calls), 2);
  LImage rgb;
  ASSERT_TRUE(rgb.Allocate(L_PIXEL_FORMAT_BGR24, 4, 4));
  EXPECT_EQ(ApplyToEveryPixel(&rgb, InvertColour, &calls), 2);
  EXPECT_EQ(ApplyToEveryPixel(nullptr, InvertColour, &calls), 2);
  EXPECT_EQ(calls, 0);
}

}  // namespace
