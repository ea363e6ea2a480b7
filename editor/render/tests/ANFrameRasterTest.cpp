#include "render/ANFrameRaster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "image/LImage.h"
#include "model/ANValueTypes.h"

namespace {

constexpr int kRasterW = 40, kRasterH = 30, kPad = 8;  // pad: sentinel bytes after each row

// A frame whose rows end in sentinel bytes, cleared to transparent black.
void MakeFrame(LImage* frame) {
  LImageInfo header;
  header.Init(L_PIXEL_FORMAT_BGRA32, kRasterW, kRasterH);
  ASSERT_TRUE(frame->CreateWithStrides(header, kRasterW * 4 + kPad, 0, 0));
  for (int y = 0; y < kRasterH; ++y) {
    memset(frame->GetBits() + y * frame->stride0, 0, kRasterW * 4);
    memset(frame->GetBits() + y * frame->stride0 + kRasterW * 4, 0xA5, kPad);
  }
}

bool SentinelsIntact(LImage& frame) {
  for (int y = 0; y < kRasterH; ++y)
    for (int i = 0; i < kPad; ++i)
      if (frame.GetBits()[y * frame.stride0 + kRasterW * 4 + i] != 0xA5) return false;
  return true;
}

int AlphaAt(LImage& frame, int x, int y) { return frame.GetBits()[y * frame.stride0 + 4 * x + 3]; }

// Coverage is the exact area of each pixel inside the polygon.
TEST(ANPolygonRaster, CoverageIsTheCoveredArea) {
  LImage frame;
  MakeFrame(&frame);
  ANPolygonRaster raster;
  // A square from (10.5, 10.5) to (20.5, 20.5): edges cover half a pixel,
  // corners a quarter.
  const LPointF square[4] = {{10.5f, 10.5f}, {20.5f, 10.5f}, {20.5f, 20.5f}, {10.5f, 20.5f}};
  ASSERT_TRUE(raster.Fill(frame, square, 4, 0x0000FF, 255));
  struct Case {
    int x, y, alpha;
  } cases[] = {{15, 15, 255}, {10, 15, 128}, {20, 15, 128}, {15, 10, 128}, {15, 20, 128},
               {10, 10, 64},  {20, 20, 64},  {9, 15, 0},    {21, 15, 0},    {15, 21, 0}};
  for (const Case& c : cases) EXPECT_EQ(AlphaAt(frame, c.x, c.y), c.alpha) << c.x << "," << c.y;
  EXPECT_EQ(frame.GetBits()[15 * frame.stride0 + 4 * 15 + 2], 255);  // red, premultiplied
  // A triangle halving pixel (30, 5) along its diagonal.
  const LPointF triangle[3] = {{30, 5}, {31, 5}, {30, 6}};
  ASSERT_TRUE(raster.Fill(frame, triangle, 3, 0xFFFFFF, 255));
  EXPECT_EQ(AlphaAt(frame, 30, 5), 128);
  // Winding: the same square twice over is still covered once.
  LImage twice;
  MakeFrame(&twice);
  const LPointF doubled[8] = {{10.5f, 10.5f}, {20.5f, 10.5f}, {20.5f, 20.5f}, {10.5f, 20.5f},
                              {10.5f, 10.5f}, {20.5f, 10.5f}, {20.5f, 20.5f}, {10.5f, 20.5f}};
  ASSERT_TRUE(raster.Fill(twice, doubled, 8, 0x0000FF, 255));
  EXPECT_EQ(AlphaAt(twice, 15, 15), 255);
  EXPECT_TRUE(SentinelsIntact(frame) && SentinelsIntact(twice));
}

// Shapes reaching far outside the frame, or holding points that are no
// numbers, draw what falls inside and never write past a row.
TEST(ANPolygonRaster, HostileGeometry) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    LPointF points[4];
    int count;
    int centreAlpha;  // at pixel (20, 15)
  } cases[] = {
      {"covers the frame from far away", {{-1e30f, -1e30f}, {1e30f, -1e30f}, {1e30f, 1e30f}, {-1e30f, 1e30f}}, 4, 255},
      {"crosses both sides", {{-500, 14}, {500, 14}, {500, 17}, {-500, 17}}, 4, 255},
      {"a point that is no number", {{0, 0}, {nan, 10}, {40, 30}, {0, 30}}, 4, 0},
      {"an infinite point", {{0, 0}, {inf, 10}, {40, 30}, {0, 30}}, 4, 0},
      {"all outside", {{-50, -50}, {-10, -50}, {-10, -10}, {-50, -10}}, 4, 0},
      {"one point thrice", {{20, 15}, {20, 15}, {20, 15}, {0, 0}}, 3, 0},
      {"a sliver along the right side", {{39.9f, -5}, {40.1f, -5}, {40.1f, 35}, {39.9f, 35}}, 4, 0},
      {"a long thin diagonal", {{-1e6f, -1e6f}, {1e6f, 1e6f + 1}, {1e6f, 1e6f}, {-1e6f, -1e6f + 1}}, 4, -1},
  };
  ANPolygonRaster raster;
  for (const Case& c : cases) {
    LImage frame;
    MakeFrame(&frame);
    ASSERT_TRUE(raster.Fill(frame, c.points, c.count, 0x00FF00, 255)) << c.what;
    if (c.centreAlpha >= 0) {
      EXPECT_EQ(AlphaAt(frame, 20, 15), c.centreAlpha) << c.what;
    }
    EXPECT_TRUE(SentinelsIntact(frame)) << c.what;
  }
  // Seeded scrambles of wide-ranging points.
  uint32_t seed = 1;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed;
  };
  const float scales[5] = {1, 50, 1e4f, 1e12f, 1e38f};
  LImage frame;
  MakeFrame(&frame);
  for (int round = 0; round < 10000; ++round) {
    LPointF points[6];
    const int count = 3 + int(next() % 4);
    for (int i = 0; i < count; ++i) {
      const float scale = scales[next() % 5];
      points[i] = {(float(next() % 20001) / 10000 - 0.5f) * scale + 20,
                   (float(next() % 20001) / 10000 - 0.5f) * scale + 15};
    }
    ASSERT_TRUE(raster.Fill(frame, points, count, next() & 0xFFFFFF, uint8_t(next())));
  }
  EXPECT_TRUE(SentinelsIntact(frame));
}

TEST(RasterLinearGradient, StopsAlongTheLineMirroredBeyond) {
  LImage frame;
  MakeFrame(&frame);
  ANGradient g;  // black at 0 to white at 1, left to right through the middle
  ASSERT_TRUE(RasterLinearGradient(frame, g));
  struct Case {
    int x;
    int grey;
  } cases[] = {{0, 3}, {20, 131}, {39, 252}};  // (x + 0.5) / 40 of 255, rounded
  for (const Case& c : cases)
    for (int y : {0, 29}) {
      const uint8_t* p = frame.GetBits() + y * frame.stride0 + 4 * c.x;
      EXPECT_NEAR(p[0], c.grey, 1) << c.x;
      EXPECT_EQ(p[0], p[2]);
      EXPECT_EQ(p[3], 255);
    }
  // Half the length: mirrored in the second half.
  g.toX = 0.5f;
  ASSERT_TRUE(RasterLinearGradient(frame, g));
  EXPECT_NEAR(frame.GetBits()[4 * 5], frame.GetBits()[4 * 34], 1);
  g.ClearStops();
  ASSERT_TRUE(RasterLinearGradient(frame, g));
  uint32_t black;
  memcpy(&black, frame.GetBits(), 4);
  EXPECT_EQ(black, 0xFF000000u);
  EXPECT_TRUE(SentinelsIntact(frame));
}

}  // namespace
