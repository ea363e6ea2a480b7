/*
 * Checks that LGLTexture splits an image into tiles, uploads them and draws them back without
 * changing a pixel. Images are filled with a pattern computed from the pixel's position, drawn
 * into an offscreen surface one frame pixel per image pixel, read back and compared with the same
 * formula, so no reference pictures are needed. The surface must be bound before its context is
 * used, and the tile limit must be set before the upload it should affect. The power-of-two switch
 * belongs to no texture, so the tests turn it off again after the upload.
 */
#include "render/LGLTexture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "image/LImage.h"
#include "render/LGLContext.h"

namespace {

// Maps frame pixels to clip space with the origin at the top left: x becomes 2x / width - 1 and y
// becomes 1 - 2y / height. For a width of 16, x = 0 gives -1, 8 gives 0 and 16 gives 1. Indices 0,
// 5, 10 and 15 are the diagonal; 12 and 13 hold the translation. The matrix must be complete
// before ApplyProjection.
void UseTexturePixelSpace(LGLContext& c, int width, int height) {
  float* m = c.objectMatrix;
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  m[0] = 2.0f / width;
  m[5] = -2.0f / height;
  m[12] = -1;
  m[13] = 1;
  c.ApplyProjection();
}

LImageInfo Bgra(int width, int height) {
  LImageInfo info;
  info.Init(L_PIXEL_FORMAT_BGRA32, width, height);
  return info;
}

// Opaque pixels that differ in every channel from their neighbours.
uint32_t PatternAt(int x, int y) {
  // The masks wrap each channel into a byte. Pixel (1, 0) has b = 37, g = 45 and r = 108, which
  // makes 0xFF6C2D25.
  const uint32_t b = (x * 37 + y * 11) & 0xFF;
  const uint32_t g = (x * 5 + y * 73 + 40) & 0xFF;
  const uint32_t r = (x * 101 + y * 3 + 7) & 0xFF;
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

void FillPattern(LImage& image) {
  const int bpp = image.format == L_PIXEL_FORMAT_BGR24 ? 3 : 4;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const uint32_t p = PatternAt(x, y);
      // The word lies in memory as B, G, R, A on a little-endian machine, so copying only 3 bytes
      // for BGR24 drops just the alpha. Rows are found through the stride because they may be
      // longer than width * bpp.
      memcpy(image.GetBits() + intptr_t(y) * image.stride0 + x * bpp, &p, bpp);
    }
  }
}

// Reads four bytes per pixel, so the image must be a 32-bit one. Alpha is part of the word, which
// means a BGR24 source has to come back opaque to match the pattern.
uint32_t TexturePixelAt(LImage& image, int x, int y) {
  uint32_t word = 0;
  memcpy(&word, image.GetBits() + intptr_t(y) * image.stride0 + x * 4, 4);
  return word;
}

// Counts the pixels of the frame (x0..x1, y0..y1 of the image, at frame
// offset dx, dy) that differ from the pattern.
int Mismatches(LImage& frame, int x0, int y0, int x1, int y1, int dx, int dy) {
  int bad = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) bad += TexturePixelAt(frame, x + dx, y + dy) != PatternAt(x, y);
  }
  return bad;
}

TEST(GetPowerOfTwoSide, IsTheLargerSidesNextPowerOfTwo) {
  // One side serves both dimensions: 7 x 129 gives 256 because of the 129. A side that is already
  // a power of two stays, as 64 does, while 65 goes up to 128.
  const int cases[][3] = {{300, 200, 512}, {1, 1, 1}, {2, 3, 4}, {64, 64, 64}, {65, 2, 128}, {7, 129, 256}};
  for (const auto& k : cases) EXPECT_EQ(GetPowerOfTwoSide(k[0], k[1]), k[2]) << k[0] << " x " << k[1];
}

struct DrawCase {
  const char* name;
  int format, width, height;
  int maxTile;           // 0: the driver's limit
  bool powerOfTwoOnly;   // the driver refuses other sizes
  int columns, bands;
  bool corners;          // DrawCorners instead of DrawRect
};

TEST(LGLTexture, DrawsBackTheUploadedPixels) {
  // Columns and bands are the sizes divided by the tile limit, rounded up: 37 x 23 at 16 needs 3
  // columns and 2 bands, the last ones 5 wide and 7 high. A BGR row of 9 pixels takes 27 bytes,
  // which is not a multiple of 4.
  const DrawCase cases[] = {
      {"BGRA", L_PIXEL_FORMAT_BGRA32, 16, 16, 0, false, 1, 1, false},
      {"odd BGRA", L_PIXEL_FORMAT_BGRA32, 7, 5, 0, false, 1, 1, false},
      {"odd BGR rows padded", L_PIXEL_FORMAT_BGR24, 9, 3, 0, false, 1, 1, false},
      {"corners", L_PIXEL_FORMAT_BGRA32, 13, 9, 0, false, 1, 1, true},
      {"tiles", L_PIXEL_FORMAT_BGRA32, 37, 23, 16, false, 3, 2, false},
      {"tiles by corners", L_PIXEL_FORMAT_BGR24, 37, 23, 16, false, 3, 2, true},
      {"power-of-two copy", L_PIXEL_FORMAT_BGRA32, 13, 11, 0, false, 1, 1, false},
      {"padded tiles", L_PIXEL_FORMAT_BGRA32, 21, 10, 16, true, 2, 1, false},
  };
  for (const DrawCase& k : cases) {
    SCOPED_TRACE(k.name);
    LGLOffscreen surface;
    ASSERT_TRUE(surface.Bind(Bgra(k.width, k.height), 0));
    LGLContext& c = surface.Context();
    // With nearest filtering a pixel takes a single texel, so exact comparison works even at the
    // seams between tiles.
    c.textureFilter = GL_NEAREST;
    UseTexturePixelSpace(c, k.width, k.height);
    c.EnableTextures();

    LImage image;
    ASSERT_TRUE(image.Allocate(k.format, k.width, k.height));
    FillPattern(image);
    LGLTexture texture(&c);
    texture.SetMaxTileSize(k.maxTile);
    lgl_detail::ForcePowerOfTwoTextures(k.powerOfTwoOnly);
    // The result is kept until the switch is off again, since a failing ASSERT leaves the function
    // at once and would carry the switch into later tests.
    const bool uploaded = texture.Upload(image);
    lgl_detail::ForcePowerOfTwoTextures(false);
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(texture.Columns(), k.columns);
    EXPECT_EQ(texture.Bands(), k.bands);
    EXPECT_EQ(texture.TileCount(), uint32_t(k.columns * k.bands));
    // Both ways of drawing must cover the whole frame, so one comparison serves them. The source
    // is given in fractions of the image, the destination in frame pixels.
    const double whole[4] = {0, 0, 1, 1};
    if (k.corners) {
      texture.DrawCorners(whole, k.height, k.width, k.height, k.width, 1.0);
    } else {
      const double destination[4] = {0, double(k.height), double(k.width), 0};
      texture.DrawRect(whole, destination);
    }
    LImage frame;
    ASSERT_TRUE(c.ReadBack(&frame, true));
    EXPECT_EQ(Mismatches(frame, 0, 0, k.width, k.height, 0, 0), 0);
  }
}

TEST(LGLTexture, TilesAndExtentsFollowTheSizeRules) {
  LGLOffscreen surface;
  ASSERT_TRUE(surface.Bind(Bgra(4, 4), 0));
  LGLContext& c = surface.Context();
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 300, 200));
  LGLTexture texture(&c);

  // A refused 300 x 200 becomes a 512 square.
  lgl_detail::ForcePowerOfTwoTextures(true);
  ASSERT_TRUE(texture.Upload(image));
  lgl_detail::ForcePowerOfTwoTextures(false);
  ASSERT_EQ(texture.TileCount(), 1u);
  EXPECT_DOUBLE_EQ(texture.Tiles()[0].uExtent, 300.0 / 512);
  EXPECT_DOUBLE_EQ(texture.Tiles()[0].vExtent, 200.0 / 512);
  // Uploading again into the same texture replaces the tile; its extent of 1.0 shows that the
  // padding to 512 is gone.
  ASSERT_TRUE(texture.Upload(image));
  EXPECT_DOUBLE_EQ(texture.Tiles()[0].uExtent, 1.0) << "accepted sizes are kept";

  // 3000 x 1000 with a limit of 2048: two columns, one band.
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGR24, 3000, 1000));
  texture.SetMaxTileSize(2048);
  ASSERT_TRUE(texture.Upload(image));
  EXPECT_EQ(texture.Columns(), 2);
  EXPECT_EQ(texture.Bands(), 1);
  // The columns are 2048 and 952 wide. An extent of 1.0 for both means that the narrower one got a
  // texture of its own size.
  for (uint32_t i = 0; i < texture.TileCount(); ++i) {
    EXPECT_NE(texture.Tiles()[i].texture, 0u);
    EXPECT_DOUBLE_EQ(texture.Tiles()[i].uExtent, 1.0);
  }
  EXPECT_EQ(texture.Info().width, 3000);

  // Refused formats and images leave everything released.
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_RGB565, 8, 8));
  EXPECT_FALSE(texture.Upload(image));
  // The two tiles are still those of the 3000 x 1000 upload; the count reaches 0 only after
  // Release.
  EXPECT_EQ(texture.TileCount(), 2u) << "a refused image touches nothing";
  LImage empty;
  EXPECT_FALSE(texture.Upload(empty));
  texture.Release();
  EXPECT_EQ(texture.TileCount(), 0u);
  EXPECT_EQ(texture.Info().format, L_PIXEL_FORMAT_NONE);
  c.ReadBack(nullptr, false);

  // A context that was never made uploads nothing.
  LGLContext unmade;
  LGLTexture orphan(&unmade);
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 8, 8));
  EXPECT_FALSE(orphan.Upload(image));
  EXPECT_EQ(orphan.TileCount(), 0u);

  // Starting from 0 proves that the call itself writes the 1.0 values. Unlike LGLTexture::Upload,
  // this function reports success for an empty image.
  double u = 0, v = 0;
  LImage none;
  EXPECT_TRUE(UploadTextureImage(none, &u, &v));
  EXPECT_EQ(u, 1.0);
  EXPECT_EQ(v, 1.0);
}

TEST(LGLTexture, APartOfATiledImagePaintsOnlyItsDestination) {
  // A 32 x 8 image in tiles of 8; its left half drawn into the middle of a
  // 24 x 8 frame: the tiles outside the source must leave the frame alone.
  LGLOffscreen surface;
  ASSERT_TRUE(surface.Bind(Bgra(24, 8), 0));
  LGLContext& c = surface.Context();
  c.textureFilter = GL_NEAREST;
  UseTexturePixelSpace(c, 24, 8);
  const uint8_t black[5] = {0, 0, 0, 0, 255};
  c.ClearToColor(black);
  c.EnableTextures();
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 32, 8));
  FillPattern(image);
  LGLTexture texture(&c);
  texture.SetMaxTileSize(8);
  ASSERT_TRUE(texture.Upload(image));
  ASSERT_EQ(texture.Columns(), 4);
  // The left half is 16 pixels wide, tiles 0 and 1, and goes to x 4..20, also 16 wide, so nothing
  // is scaled. Continued at that scale, tile 2 would begin at x = 20, inside the frame, where the
  // count below would notice it.
  const double leftHalf[4] = {0, 0, 0.5, 1};
  const double destination[4] = {4, 8, 20, 0};
  texture.DrawRect(leftHalf, destination);
  LImage frame;
  ASSERT_TRUE(c.ReadBack(&frame, true));
  EXPECT_EQ(Mismatches(frame, 0, 0, 16, 8, 4, 0), 0);
  int painted = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x : {0, 1, 2, 3, 20, 21, 22, 23}) painted += TexturePixelAt(frame, x, y) != 0xFF000000u;
  }
  EXPECT_EQ(painted, 0);
}

}  // namespace
