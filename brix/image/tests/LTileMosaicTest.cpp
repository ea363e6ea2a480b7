#include "image/LTileMosaic.h"

#include "image/LImage.h"

#include "gen/LCancelCheck.h"

#include <gtest/gtest.h>

#include "KCancelAfter.h"
#include "KTestSupport.h"

#include <cstring>

namespace {

using ktest::CancelAfter;

// The mosaic draws its tile shapes with GDI+.
class TileMosaic : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gdiplus_.Started()); }
  ktest::GdiplusSession gdiplus_;
};

// A BGRA32 picture: red on the left half, blue on the right, alpha 77.
void MakeHalves(LImage& image, int width, int height) {
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, width, height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = image.GetBits() + y * image.stride0 + x * 4;
      p[0] = x < width / 2 ? 0 : 255;
      p[1] = 0;
      p[2] = x < width / 2 ? 255 : 0;
      p[3] = 77;
    }
}

TEST_F(TileMosaic, Bricks) {
  LImage image;
  MakeHalves(image, 80, 40);
  LTileMosaicParams params;
  params.tileSize = 4;  // tiles 20 x 10
  params.bevel = 0.2f;
  LNeverCancel never;
  ASSERT_EQ(ApplyTileMosaic(image, params, never), 0);
  ASSERT_EQ(image.format, L_PIXEL_FORMAT_BGRA32);
  ASSERT_EQ(image.width, 80);
  const auto at = [&](int x, int y) { return image.GetBits() + y * image.stride0 + x * 4; };
  // Rows of tiles start at y -10: the row at y 0 starts at x 0, so the tile
  // at (0, 0) lies in the red half and the one at (60, 0) in the blue half.
  // Their centres are flat shading.
  const uint8_t* red = at(10, 5);
  const uint8_t* blue = at(70, 5);
  EXPECT_GT(red[2], red[0]);
  EXPECT_GT(blue[0], blue[2]);
  EXPECT_EQ(red[2], blue[0]);  // same shading, mirrored colours
  EXPECT_EQ(red[3], 77);       // the picture's alpha is kept
  EXPECT_EQ(memcmp(at(9, 4), red, 4), 0);
  // On the bevel the tile's colour gives way to shaded grey.
  EXPECT_EQ(at(0, 5)[0], at(0, 5)[2]);
  EXPECT_NE(at(0, 5)[2], red[2]);
}

TEST_F(TileMosaic, HexagonsAndLimits) {
  LImage image;
  MakeHalves(image, 64, 48);
  LNeverCancel never;
  LTileMosaicParams hexagons;
  hexagons.shape = 1;
  hexagons.tileSize = 3;
  ASSERT_EQ(ApplyTileMosaic(image, hexagons, never), 0);
  EXPECT_GT(image.GetBits()[20 * image.stride0 + 8 * 4 + 2], image.GetBits()[20 * image.stride0 + 8 * 4]);

  // Huge tile counts still give tiles of at least 6 x 3 pixels.
  LTileMosaicParams tiny;
  tiny.tileSize = 1e6f;
  EXPECT_EQ(ApplyTileMosaic(image, tiny, never), 0);

  LTileMosaicParams none;
  none.tileSize = 0;
  EXPECT_EQ(ApplyTileMosaic(image, none, never), 2);

  // Cancelled before anything: untouched. Cancelled while stamping: 1.
  LImage grey;
  ASSERT_TRUE(grey.Allocate(L_PIXEL_FORMAT_BGR24, 40, 20));
  memset(grey.GetBits(), 9, grey.GetDataSize32());
  CancelAfter now(0), later(1);
  EXPECT_EQ(ApplyTileMosaic(grey, hexagons, now), 1);
  EXPECT_EQ(ApplyTileMosaic(grey, hexagons, later), 1);
  EXPECT_EQ(grey.format, L_PIXEL_FORMAT_BGR24);
  EXPECT_EQ(grey.GetBits()[0], 9);
  LImage empty;
  EXPECT_EQ(ApplyTileMosaic(empty, hexagons, never), 2);
}

}  // namespace
