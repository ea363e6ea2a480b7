#include "image/LImageScale.h"

#include "image/LImage.h"

#include "gen/LMemory.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using ScaleFn = bool (*)(LImage&, LImage&);

struct Back {
  const char* name;
  ScaleFn scale;
};
const Back kSmooth[] = {{"bilinear", ScaleImageBilinear}, {"bicubic", ScaleImageBicubic}};

const int kRgbFormats[] = {L_PIXEL_FORMAT_BGRA32, L_PIXEL_FORMAT_BGR24,  L_PIXEL_FORMAT_RGB565, L_PIXEL_FORMAT_ARGB1555,
                           L_PIXEL_FORMAT_RGB555, L_PIXEL_FORMAT_RGBA32, L_PIXEL_FORMAT_RGB24};

uint32_t Read(LImage& image, int x, int y) {
  const uint8_t* p = image.GetBits() + intptr_t(y) * image.stride0 + intptr_t(x) * GetPixelStep(image.format);
  return SelectPixelReader(image.format)(p);
}

void Write(LImage& image, int x, int y, uint32_t bgra) {
  uint8_t* p = image.GetBits() + intptr_t(y) * image.stride0 + intptr_t(x) * GetPixelStep(image.format);
  SelectPixelWriter(image.format)(p, bgra);
}

// A destination that holds only the header, as the resizing code passes it.
void Target(LImage& image, int format, int width, int height) {
  LImageInfo header;
  header.Init(format, width, height);
  image.SetInfo(header);
}

uint32_t Pattern(int x, int y, int seed) {
  uint32_t v = uint32_t(x * 73856093 ^ y * 19349663 ^ seed * 83492791);
  v = v * 1103515245u + 12345u;
  return v | 0xFF000000u;
}

TEST(ImageScale, SameSizeGivesTheSourceBackInEveryFormat) {
  for (const Back& back : kSmooth) {
    for (int format : kRgbFormats) {
      LImage source, destination;
      ASSERT_TRUE(source.Allocate(format, 7, 5));
      for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) Write(source, x, y, Pattern(x, y, format));
      }
      Target(destination, format, 7, 5);
      ASSERT_TRUE(back.scale(destination, source)) << back.name << " format " << format;
      for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
          ASSERT_EQ(Read(destination, x, y), Read(source, x, y)) << back.name << " format " << format;
        }
      }
    }
  }
}

TEST(ImageScale, PixelCentresAlignAndEdgesMirror) {
  // A black and a white pixel doubled: the new centres sit at 0.25, 0.75,
  // 1.25 and 1.75 source pixels; outside the centres the edge pixel holds.
  const struct {
    ScaleFn scale;
    int expected[4];
  } cases[] = {
      {ScaleImageBilinear, {0, 64, 191, 255}},
      // Catmull-Rom at a quarter: weights -0.0703, 0.8672, 0.2266, -0.0234;
      // the mirrored edge repeats the end pixels.
      {ScaleImageBicubic, {0, 52, 203, 255}},
      {ScaleImageNearest, {0, 0, 255, 255}},
  };
  for (const auto& c : cases) {
    LImage source, destination;
    ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGR24, 2, 1));
    Write(source, 0, 0, 0xFF000000u);
    Write(source, 1, 0, 0xFFFFFFFFu);
    Target(destination, L_PIXEL_FORMAT_BGR24, 4, 1);
    ASSERT_TRUE(c.scale(destination, source));
    for (int x = 0; x < 4; ++x) EXPECT_EQ(int(Read(destination, x, 0) & 0xFF), c.expected[x]) << x;
  }
}

TEST(ImageScale, ConstantPicturesStayConstant) {
  // The weights sum to one however far the kernel reaches, shrinking and
  // growing, in every format.
  const int sizes[][4] = {{13, 9, 4, 3}, {4, 3, 13, 9}, {37, 2, 5, 7}, {1, 1, 6, 4}, {6, 4, 1, 1}};
  for (const Back& back : kSmooth) {
    for (int format : kRgbFormats) {
      for (const auto& s : sizes) {
        LImage source, destination;
        ASSERT_TRUE(source.Allocate(format, s[0], s[1]));
        for (int y = 0; y < s[1]; ++y) {
          for (int x = 0; x < s[0]; ++x) Write(source, x, y, 0xFF4080C0u);
        }
        const uint32_t colour = Read(source, 0, 0);
        Target(destination, format, s[2], s[3]);
        ASSERT_TRUE(back.scale(destination, source));
        for (int y = 0; y < s[3]; ++y) {
          for (int x = 0; x < s[2]; ++x) {
            ASSERT_EQ(Read(destination, x, y), colour)
                << back.name << " format " << format << " " << s[0] << "x" << s[1] << " -> " << s[2] << "x" << s[3];
          }
        }
      }
    }
  }
}

TEST(ImageScale, BicubicShrinksWithAPrefilterBilinearDoesNot) {
  // White lines on every fourth column shrunk to a quarter: the plain
  // bilinear taps fall between the lines and miss them, the prefiltered
  // bicubic spreads each line over its output pixel.
  LImage source;
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGRA32, 32, 4));
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 32; ++x) Write(source, x, y, x % 4 == 0 ? 0xFFFFFFFFu : 0xFF000000u);
  }
  LImage bilinear, bicubic;
  Target(bilinear, L_PIXEL_FORMAT_BGRA32, 8, 1);
  Target(bicubic, L_PIXEL_FORMAT_BGRA32, 8, 1);
  ASSERT_TRUE(ScaleImageBilinear(bilinear, source));
  ASSERT_TRUE(ScaleImageBicubic(bicubic, source));
  for (int x = 0; x < 8; ++x) EXPECT_EQ(Read(bilinear, x, 0), 0xFF000000u) << x;
  // The end pixels see a mirrored line (or none) beside them.
  for (int x = 1; x < 7; ++x) EXPECT_NEAR(int(Read(bicubic, x, 0) & 0xFF), 64, 12) << x;
}

// How far the process's private bytes rose above their level at the start
// while `work` ran, sampled every millisecond by a second thread. A block
// held for the whole of the work cannot slip between the samples.
template <class Work>
uint64_t PrivateBytesGrowth(Work work) {
  uint64_t total = 0, start = 0, limit = 0;
  if (!GetCommitFigures(&total, &start, &limit)) return 0;
  std::atomic<bool> done{false};
  std::atomic<uint64_t> peak{start};
  std::thread sampler([&] {
    while (!done.load()) {
      uint64_t t = 0, now = 0, l = 0;
      if (GetCommitFigures(&t, &now, &l) && now > peak.load()) peak.store(now);
      Sleep(1);
    }
  });
  work();
  done.store(true);
  sampler.join();
  return peak.load() - start;
}

// A tall picture shrunk to one row: every source row falls into the one
// output row's run, yet no row is read twice, so none needs keeping. The
// filtered rows once were all kept at once: for 8000 rows of 8000 pixels
// that asked for 1 GB. The source here is one pixel wide, so that the work
// stays small while the rows kept would be as many and as long.
TEST(ImageScale, TallShrinksKeepFewFilteredRows) {
  const int rows = 8000, width = 8000;
  LImage source;
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGRA32, 1, rows));
  for (int y = 0; y < rows; ++y) Write(source, 0, y, y < rows / 2 ? 0xFF000000u : 0xFFC8C8C8u);
  uint64_t unused = 0;
  ASSERT_TRUE(GetCommitFigures(&unused, &unused, &unused));
  for (const Back& back : kSmooth) {
    SCOPED_TRACE(back.name);
    LImage line;
    Target(line, L_PIXEL_FORMAT_BGRA32, width, 1);
    bool scaled = false;
    const uint64_t growth = PrivateBytesGrowth([&] { scaled = back.scale(line, source); });
    ASSERT_TRUE(scaled);
    EXPECT_LT(growth, uint64_t(128) << 20);
    // Half black, half grey 200: their mean everywhere.
    for (int x = 0; x < width; x += 997) EXPECT_NEAR(int(Read(line, x, 0) & 0xFF), 100, 2) << x;
  }
}

TEST(ImageScale, TransparentPixelsLendNoColour) {
  // Opaque red beside transparent green: the red fades out in alpha only,
  // and where nothing is left the result is transparent black.
  for (const Back& back : kSmooth) {
    LImage source, destination;
    ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 1));
    Write(source, 0, 0, 0xFFFF0000u);
    Write(source, 1, 0, 0x0000FF00u);
    Target(destination, L_PIXEL_FORMAT_BGRA32, 4, 1);
    ASSERT_TRUE(back.scale(destination, source));
    for (int x = 0; x < 3; ++x) {
      const uint32_t w = Read(destination, x, 0);
      EXPECT_EQ(w & 0x00FFFFFFu, 0x00FF0000u) << back.name << " " << x;
      EXPECT_GT(w >> 24, 0u) << back.name << " " << x;
    }
    EXPECT_EQ(Read(destination, 3, 0), 0u) << back.name;
  }
  LImage source, destination;
  ASSERT_TRUE(source.Allocate(L_PIXEL_FORMAT_BGRA32, 2, 1));
  Write(source, 0, 0, 0xFFFF0000u);
  Write(source, 1, 0, 0x0000FF00u);
  Target(destination, L_PIXEL_FORMAT_BGRA32, 4, 1);
  ASSERT_TRUE(ScaleImageBilinear(destination, source));
  EXPECT_EQ(Read(destination, 1, 0), 0xBFFF0000u);  // alpha 0.75 x 255
}

TEST(ImageScale, RgbaAndRgbByteOrdersScaleLikeTheirBgrTwins) {
  // Every RGB byte order is scaled; none is handed back unscaled.
  const int pairs[][2] = {{L_PIXEL_FORMAT_RGBA32, L_PIXEL_FORMAT_BGRA32}, {L_PIXEL_FORMAT_RGB24, L_PIXEL_FORMAT_BGR24}};
  for (const Back& back : kSmooth) {
    for (const auto& pair : pairs) {
      LImage source, twin, destination, twinDestination;
      ASSERT_TRUE(source.Allocate(pair[0], 11, 7));
      ASSERT_TRUE(twin.Allocate(pair[1], 11, 7));
      for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 11; ++x) {
          const uint32_t w = Pattern(x, y, 5) & (x == 3 ? 0x40FFFFFFu : 0xFFFFFFFFu);
          Write(source, x, y, w);
          Write(twin, x, y, w);
        }
      }
      Target(destination, pair[0], 5, 9);
      Target(twinDestination, pair[1], 5, 9);
      ASSERT_TRUE(back.scale(destination, source)) << back.name << " format " << pair[0];
      ASSERT_TRUE(back.scale(twinDestination, twin));
      bool changed = false;
      for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 5; ++x) {
          ASSERT_EQ(Read(destination, x, y), Read(twinDestination, x, y)) << back.name << " format " << pair[0];
          changed |= Read(destination, x, y) != 0;
        }
      }
      EXPECT_TRUE(changed);
    }
  }
}

TEST(ImageScale, NearestPicksTheSourcePixelUnderEachCentre) {
  // Five columns to three: (int)(5 x (i + 0.5) / 3) = 0, 2, 4; rows 4 to 2:
  // 1, 3.
  for (int format : kRgbFormats) {
    LImage source, destination;
    ASSERT_TRUE(source.Allocate(format, 5, 4));
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 5; ++x) Write(source, x, y, Pattern(x, y, 9));
    }
    Target(destination, format, 3, 2);
    ASSERT_TRUE(ScaleImageNearest(destination, source)) << format;
    const int columns[] = {0, 2, 4}, rows[] = {1, 3};
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) EXPECT_EQ(Read(destination, x, y), Read(source, columns[x], rows[y])) << format;
    }
  }
}

TEST(ImageScale, PlanarYuvScalesEveryPlane) {
  // 640 x 480 to 320 x 240: luma a horizontal ramp, the chroma planes flat.
  for (int format : {L_PIXEL_FORMAT_I420, L_PIXEL_FORMAT_I420_FULL}) {
    for (const Back& back : kSmooth) {
      LImage source, destination;
      ASSERT_TRUE(source.Allocate(format, 640, 480));
      for (int y = 0; y < 480; ++y) {
        uint8_t* row = source.GetBits() + y * source.stride0;
        for (int x = 0; x < 640; ++x) row[x] = static_cast<uint8_t>(x * 255 / 639);
      }
      memset(source.GetPlane1(), 90, size_t(source.stride1) * 240);
      memset(source.GetPlane2(), 200, size_t(source.stride2) * 240);
      Target(destination, format, 320, 240);
      ASSERT_TRUE(back.scale(destination, source)) << back.name;
      for (int y = 0; y < 240; y += 17) {
        const uint8_t* row = destination.GetBits() + y * destination.stride0;
        for (int x = 1; x < 319; ++x) {
          // Output x is centred between source pixels 2x and 2x + 1.
          const uint8_t* in = source.GetBits() + y * 2 * source.stride0 + 2 * x;
          ASSERT_NEAR(row[x], (in[0] + in[1]) / 2.0, 1.0) << back.name << " " << x;
        }
        for (int x = 0; x < 160; ++x) {
          ASSERT_EQ(destination.GetPlane1()[y / 2 * destination.stride1 + x], 90);
          ASSERT_EQ(destination.GetPlane2()[y / 2 * destination.stride2 + x], 200);
        }
      }
    }
  }
}

TEST(ImageScale, RefusalsLeaveTheDestinationAlone) {
  LImage bgra, yuy2, nv12, index8;
  ASSERT_TRUE(bgra.Allocate(L_PIXEL_FORMAT_BGRA32, 4, 4));
  ASSERT_TRUE(yuy2.Allocate(L_PIXEL_FORMAT_YUY2, 4, 4));
  LImageInfo nv12Header;
  nv12Header.Init(L_PIXEL_FORMAT_NV12, 4, 4);
  nv12Header.stride0 = 4;
  nv12Header.stride1 = 4;
  ASSERT_TRUE(nv12.Create(nv12Header));
  ASSERT_TRUE(index8.Allocate(L_PIXEL_FORMAT_INDEX8, 4, 4));
  LImage empty;
  const struct {
    const char* what;
    LImage* source;
    int format, width, height;
  } cases[] = {
      {"formats differ", &bgra, L_PIXEL_FORMAT_BGR24, 2, 2},
      {"YUY2", &yuy2, L_PIXEL_FORMAT_YUY2, 2, 2},
      {"NV12", &nv12, L_PIXEL_FORMAT_NV12, 2, 2},
      {"palette indexes", &index8, L_PIXEL_FORMAT_INDEX8, 2, 2},
      {"source without pixels", &empty, L_PIXEL_FORMAT_NONE, 2, 2},
      {"destination of zero width", &bgra, L_PIXEL_FORMAT_BGRA32, 0, 2},
      {"destination of negative height", &bgra, L_PIXEL_FORMAT_BGRA32, 2, -3},
  };
  for (const auto& c : cases) {
    for (ScaleFn scale : {ScaleImageBilinear, ScaleImageBicubic, ScaleImageNearest}) {
      LImage destination;
      LImageInfo header;
      header.InitPlain(c.format, c.width, c.height);
      destination.SetInfo(header);
      EXPECT_FALSE(scale(destination, *c.source)) << c.what;
      EXPECT_EQ(destination.GetStore(), nullptr) << c.what;
    }
  }
  // A destination that already has pixels keeps them when refused.
  LImage destination;
  ASSERT_TRUE(destination.Allocate(L_PIXEL_FORMAT_BGR24, 3, 3));
  memset(destination.GetBits(), 0x5A, destination.GetDataSize32());
  EXPECT_FALSE(ScaleImageBicubic(destination, bgra));
  EXPECT_EQ(destination.GetBits()[0], 0x5A);
  // A planar source is no input for the nearest copy, and the workers check
  // their own inputs.
  LImage i420, i420Out;
  ASSERT_TRUE(i420.Allocate(L_PIXEL_FORMAT_I420, 4, 4));
  ASSERT_TRUE(i420Out.Allocate(L_PIXEL_FORMAT_I420, 2, 2));
  EXPECT_FALSE(ScaleImageNearest(i420Out, i420));
  EXPECT_FALSE(ScaleRgbImage(i420Out, i420, L_SCALE_BILINEAR));
  EXPECT_FALSE(ScalePlanarYuvImage(bgra, destination, L_SCALE_FLAG_BICUBIC));
  EXPECT_TRUE(ScalePlanarYuvImage(i420, i420Out, L_SCALE_FLAG_BICUBIC));
}

}  // namespace
