#include "image/LSpriteDraw.h"

#include "image/LImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A sprite of varied straight pixels: colours from the position, alpha
// falling off to fully transparent at the borders.
void MakeSprite(LImage& sprite, int width, int height, int format = L_PIXEL_FORMAT_BGRA32) {
  ASSERT_TRUE(sprite.Allocate(format, width, height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = sprite.GetBits() + y * sprite.stride0 + x * 4;
      p[0] = uint8_t(37 * x + 11 * y), p[1] = uint8_t(53 * y + 7 * x), p[2] = uint8_t(200 - 13 * x);
      const bool border = x == 0 || y == 0 || x == width - 1 || y == height - 1;
      p[3] = border ? 0 : uint8_t(255 - 17 * ((x + y) % 9));
    }
  }
}

const uint8_t* LevelPixel(const LSpriteLevels& levels, int level, int x, int y) {
  return levels.Level(level).Row(y) + 4 * x;
}

// The bilinear sample in doubles, in byte levels: taps clamped at the edges.
void PlainSample(const LSpriteLevels& levels, int level, const LSpriteMapping& m, int x, int y, double out[4]) {
  const LSpriteLevel& l = levels.Level(level);
  const double u = (m.ux * x + m.uy * y + m.u0) * l.width / levels.Width() - 0.5;
  const double v = (m.vx * x + m.vy * y + m.v0) * l.height / levels.Height() - 0.5;
  const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
  const double tx = u - x0, ty = v - y0;
  auto at = [&](int i, int j, int c) {
    i = std::min(std::max(i, 0), l.width - 1), j = std::min(std::max(j, 0), l.height - 1);
    return double(LevelPixel(levels, level, i, j)[c]);
  };
  for (int c = 0; c < 4; ++c) {
    out[c] = (at(x0, y0, c) * (1 - tx) + at(x0 + 1, y0, c) * tx) * (1 - ty) +
             (at(x0, y0 + 1, c) * (1 - tx) + at(x0 + 1, y0 + 1, c) * tx) * ty;
  }
}

TEST(LSpriteLevels, PremultipliedHalvingLevelsWithTheirCoverage) {
  LImage sprite;
  MakeSprite(sprite, 7, 5);
  LSpriteLevels levels;
  ASSERT_TRUE(levels.Build(sprite));
  // 7 x 5, 4 x 3, 2 x 2, 1 x 1: odd sides round up.
  const int sizes[][2] = {{7, 5}, {4, 3}, {2, 2}, {1, 1}};
  ASSERT_EQ(levels.Count(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(levels.Level(i).width, sizes[i][0]) << i;
    EXPECT_EQ(levels.Level(i).height, sizes[i][1]) << i;
  }
  // Level 0: colour x alpha / 255 rounded; the transparent border is left
  // out of the coverage.
  const uint8_t* s = sprite.GetBits() + 2 * sprite.stride0 + 3 * 4;
  const uint8_t* p = LevelPixel(levels, 0, 3, 2);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(p[c], (s[c] * s[3] + 127) / 255) << c;
  EXPECT_EQ(p[3], s[3]);
  const LSpriteLevel& zero = levels.Level(0);
  EXPECT_EQ(zero.left, 1);
  EXPECT_EQ(zero.top, 1);
  EXPECT_EQ(zero.right, 6);
  EXPECT_EQ(zero.bottom, 4);
  // Level 1 pixel (3, 2) takes the last column and row of level 0 twice.
  EXPECT_EQ(LevelPixel(levels, 1, 3, 2)[3], (LevelPixel(levels, 0, 6, 4)[3] * 4 + 2) / 4);
  EXPECT_EQ(levels.LevelFor(0.5, 0.5), 1);    // 4 x 3 still holds 3.5 x 2.5
  EXPECT_EQ(levels.LevelFor(0.25, 0.25), 2);  // 2 x 2 holds 1.75 x 1.25
  EXPECT_EQ(levels.LevelFor(2.0, 2.0), 0);

  // Red-first sprites are stored blue-first; other formats are refused.
  LImage rgba;
  MakeSprite(rgba, 7, 5, L_PIXEL_FORMAT_RGBA32);
  LSpriteLevels swapped;
  ASSERT_TRUE(swapped.Build(rgba));
  EXPECT_EQ(LevelPixel(swapped, 0, 3, 2)[0], LevelPixel(levels, 0, 3, 2)[2]);
  LImage bgr;
  ASSERT_TRUE(bgr.Allocate(L_PIXEL_FORMAT_BGR24, 4, 4));
  EXPECT_FALSE(swapped.Build(bgr));
  EXPECT_EQ(swapped.Count(), 0);
}

// Samples against bilinear sampling in doubles over mappings that reach
// past every edge, so that both the inner (vector) path and the clamped
// edge path are taken: within half a level (weights of 1/256 of a pixel)
// and the roundings.
TEST(LSpriteSampling, RowsMatchPlainBilinearSampling) {
  LImage sprite;
  MakeSprite(sprite, 13, 9);
  LSpriteLevels levels;
  ASSERT_TRUE(levels.Build(sprite));
  struct Case {
    const char* what;
    double scale, degrees;
    int level;
  } cases[] = {
      {"as it is", 1.0, 0.0, 0},
      {"enlarged and turned", 2.7, 33.0, 0},
      {"shrunk", 0.6, 0.0, 1},
      {"shrunk and turned", 0.45, 290.0, 1},
      {"from the smallest level", 1.3, 145.0, 3},
  };
  for (const Case& c : cases) {
    const LSpriteMapping m = TurnedSpriteMapping(13, 9, 20.3, 15.6, c.scale, c.scale, c.degrees);
    std::vector<uint16_t> row(60 * 4);
    for (int y = 0; y < 32; ++y) {
      SampleSpriteRow(levels, c.level, m, y, 2, 40, row.data());
      for (int x = 2; x < 40; ++x) {
        double want[4];
        PlainSample(levels, c.level, m, x, y, want);
        for (int k = 0; k < 4; ++k) {
          ASSERT_NEAR(row[(x - 2) * 4 + k] / 128.0, want[k], 0.6)
              << c.what << " at " << x << "," << y << " channel " << k;
        }
      }
    }
  }
}

TEST(LSpriteSampling, QuarterTurnsAndWholeStepsSampleExactPixels) {
  LImage sprite;
  MakeSprite(sprite, 5, 3);
  LSpriteLevels levels;
  ASSERT_TRUE(levels.Build(sprite));
  // Turned about its centre on (10.5, 10.5), so that the box around it
  // (5 x 3, or 3 x 5 turned a quarter) starts on whole pixels: each box
  // pixel holds the sprite pixel the turn brings there, unblended.
  struct Case {
    double degrees;
    int boxWidth, boxHeight;
  } cases[] = {{0, 5, 3}, {90, 3, 5}, {180, 5, 3}, {270, 3, 5}};
  for (const Case& c : cases) {
    const LSpriteMapping m = TurnedSpriteMapping(5, 3, 10.5, 10.5, 1, 1, c.degrees);
    const int left = int(10.5 - c.boxWidth / 2.0), top = int(10.5 - c.boxHeight / 2.0);
    for (int j = 0; j < c.boxHeight; ++j) {
      uint16_t row[5 * 4];
      int from = 0, to = 0;
      ASSERT_TRUE(SpriteRowSpan(m, top + j, 0, 40, &from, &to)) << c.degrees;
      ASSERT_EQ(from, left) << c.degrees;
      ASSERT_EQ(to, left + c.boxWidth) << c.degrees;
      SampleSpriteRow(levels, 0, m, top + j, from, to, row);
      for (int i = 0; i < c.boxWidth; ++i) {
        // Clockwise: a quarter turn takes sprite (x, y) to box (H - 1 - y, x).
        int sx = i, sy = j;
        if (c.degrees == 90) sx = j, sy = 2 - i;
        if (c.degrees == 180) sx = 4 - i, sy = 2 - j;
        if (c.degrees == 270) sx = 4 - j, sy = i;
        for (int k = 0; k < 4; ++k)
          EXPECT_EQ(row[i * 4 + k], LevelPixel(levels, 0, sx, sy)[k] * 128) << c.degrees << " " << i << "," << j;
      }
    }
  }
}

// The span of each row is exactly the pixels whose point lies inside, at
// angles where the sprite's edges cross pixel centres at every slope; the
// trimmed mapping leaves out only pixels whose samples are transparent.
TEST(LSpriteSampling, SpansHoldExactlyThePixelsInside) {
  LImage sprite;
  MakeSprite(sprite, 11, 6);
  LSpriteLevels levels;
  ASSERT_TRUE(levels.Build(sprite));
  for (double degrees : {0.0, 10.0, 45.0, 90.0, 123.4, 200.0, 315.0}) {
    const LSpriteMapping m = TurnedSpriteMapping(11, 6, 12, 12.5, 1.4, 0.9, degrees);
    const LSpriteMapping trimmed = TrimToCoverage(levels, 0, m);
    for (int y = -2; y < 28; ++y) {
      int from = 0, to = 0, trimmedFrom = 0, trimmedTo = 0;
      const bool any = SpriteRowSpan(m, y, 1, 23, &from, &to);
      const bool anyTrimmed = SpriteRowSpan(trimmed, y, 1, 23, &trimmedFrom, &trimmedTo);
      std::vector<uint16_t> row(24 * 4);
      if (any) SampleSpriteRow(levels, 0, m, y, from, to, row.data());
      for (int x = 1; x < 23; ++x) {
        const double u = m.ux * x + m.uy * y + m.u0, v = m.vx * x + m.vy * y + m.v0;
        const bool inside = u >= 0 && u < 11 && v >= 0 && v < 6;
        EXPECT_EQ(any && x >= from && x < to, inside) << degrees << " at " << x << "," << y;
        const bool kept = anyTrimmed && x >= trimmedFrom && x < trimmedTo;
        if (inside && !kept) {
          EXPECT_EQ(row[(x - from) * 4 + 3], 0) << degrees << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(LSpriteDrawing, OverLaysPremultipliedSamplesOnStraightPixels) {
  // A 1 x 1 sprite drawn as it is on pixel (1, 1); factors tint and fade it.
  struct Case {
    const char* what;
    int format;
    uint8_t sprite[4];  // B, G, R, A
    uint32_t factors[4];
    uint8_t under[4];
    uint8_t want[4];
  } cases[] = {
      {"opaque covers",
       L_PIXEL_FORMAT_BGRA32,
       {10, 20, 30, 255},
       {65536, 65536, 65536, 65536},
       {200, 200, 200, 255},
       {10, 20, 30, 255}},
      {"half alpha blends",
       L_PIXEL_FORMAT_BGRA32,
       {0, 100, 200, 128},
       {65536, 65536, 65536, 65536},
       {100, 100, 100, 255},
       {50, 100, 150, 255}},
      {"tinted red only",
       L_PIXEL_FORMAT_BGRA32,
       {200, 200, 200, 255},
       {0, 0, 65536, 65536},
       {9, 9, 9, 255},
       {0, 0, 200, 255}},
      {"faded to a quarter",
       L_PIXEL_FORMAT_BGR24,
       {255, 255, 255, 255},
       {16384, 16384, 16384, 16384},
       {0, 0, 0, 0},
       {64, 64, 64, 0}},
      {"over a transparent pixel keeps its colour",
       L_PIXEL_FORMAT_BGRA32,
       {0, 100, 200, 128},
       {65536, 65536, 65536, 65536},
       {50, 50, 50, 0},
       {0, 100, 200, 128}},
      {"over a half-transparent pixel",
       L_PIXEL_FORMAT_BGRA32,
       {0, 0, 255, 128},
       {65536, 65536, 65536, 65536},
       {255, 0, 0, 128},
       {85, 0, 170, 192}},
  };
  for (const Case& c : cases) {
    LImage sprite, picture;
    ASSERT_TRUE(sprite.Allocate(L_PIXEL_FORMAT_BGRA32, 1, 1));
    std::memcpy(sprite.GetBits(), c.sprite, 4);
    LSpriteLevels levels;
    ASSERT_TRUE(levels.Build(sprite));
    ASSERT_TRUE(picture.Allocate(c.format, 3, 3));
    const int step = c.format == L_PIXEL_FORMAT_BGRA32 ? 4 : 3;
    for (int i = 0; i < 9; ++i)
      std::memcpy(picture.GetBits() + (i / 3) * picture.stride0 + (i % 3) * step, c.under, step);
    const LSpriteMapping m = TurnedSpriteMapping(1, 1, 1.5, 1.5, 1, 1, 0);
    ASSERT_TRUE(DrawSpriteOver(picture, levels, 0, m, c.factors, LSpriteClip{0, 0, 3, 3}));
    const uint8_t* got = picture.GetBits() + picture.stride0 + step;
    for (int k = 0; k < step; ++k) EXPECT_NEAR(got[k], c.want[k], 1) << c.what << " channel " << k;
    EXPECT_EQ(0, std::memcmp(picture.GetBits(), c.under, step)) << c.what << ": a pixel outside the sprite";
  }
  LImage rgb;
  ASSERT_TRUE(rgb.Allocate(L_PIXEL_FORMAT_RGB24, 3, 3));
  LImage sprite;
  MakeSprite(sprite, 3, 3);
  LSpriteLevels levels;
  ASSERT_TRUE(levels.Build(sprite));
  const uint32_t whole[4] = {65536, 65536, 65536, 65536};
  EXPECT_FALSE(
      DrawSpriteOver(rgb, levels, 0, TurnedSpriteMapping(3, 3, 1.5, 1.5, 1, 1, 0), whole, LSpriteClip{0, 0, 3, 3}));
}

}  // namespace
