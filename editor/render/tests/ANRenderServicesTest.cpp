#include "render/ANRenderServices.h"

#include "gen/LResult.h"
#include "image/LColourKernels.h"
#include "image/LImage.h"
#include "image/LPixelFormat.h"
#include "image/LTurnedRegion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

uint32_t ServicePixelAt(LImage& image, int x, int y) {
  uint32_t value = 0;
  std::memcpy(&value, image.GetBits() + static_cast<intptr_t>(y) * image.stride0 + x * 4, 4);
  return value;
}

// A 3 x 2 source whose pixels name their place: 0x00YY00XX + 1.
void MakeNumberedSource(LImage* source) {
  ASSERT_TRUE(source->Allocate(L_PIXEL_FORMAT_BGRA32, 3, 2));
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      const uint32_t value = (static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x)) + 1;
      std::memcpy(source->GetBits() + static_cast<intptr_t>(y) * source->stride0 + x * 4, &value, 4);
    }
  }
}

// The colour kernels' placement reaches the turned region copy once the
// renderer's services are installed: a quarter turn of a 3 x 2 source read
// through a rectangle one pixel larger than the turned source, whose extra
// column is zero.
TEST(RasterPlacement, InstalledServicesPlaceTurnedRegions) {
  InstallRenderServices();
  LImage source, destination;
  MakeNumberedSource(&source);
  ASSERT_TRUE(destination.Allocate(L_PIXEL_FORMAT_BGRA32, 3, 3));
  ANRegionTransform place;
  place.Init(90, 0, 0, 3, 3);
  int status = L_FAILED;
  ASSERT_TRUE(RunRasterPlacement(source, &status, &place, destination));
  EXPECT_EQ(status, L_DONE);
  // Turned clockwise by 90 degrees, T(X, Y) = S(Y, H - 1 - X) for X < 2.
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 2; ++x) {
      const uint32_t expected = (static_cast<uint32_t>(1 - x) << 16 | static_cast<uint32_t>(y)) + 1;
      EXPECT_EQ(ServicePixelAt(destination, x, y), expected) << x << "," << y;
    }
    EXPECT_EQ(ServicePixelAt(destination, 2, y), 0u) << y;
  }
}

TEST(RasterPlacement, WithoutParametersItFails) {
  LImage source, destination;
  MakeNumberedSource(&source);
  ASSERT_TRUE(destination.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 2));
  int status = L_DONE;
  PlaceRaster(destination, nullptr, &status, source, 4);
  EXPECT_EQ(status, L_FAILED);
}

}  // namespace
