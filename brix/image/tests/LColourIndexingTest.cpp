#include "image/LColourIndexing.h"

#include "image/LImage.h"
#include "image/LOctreeQuantiser.h"
#include "image/LRandom.h"

#include "LPaletteTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using palette_test::Bgra;
using palette_test::IndexRows;
using palette_test::MakeImage;
using palette_test::RecordingCancel;

const LPaletteEntry kGreys[3] = {{0, 0, 0}, {128, 128, 128}, {255, 255, 255}};

LResult Index(LImage& source, const IndexPalette& palette, int dither, LImage& out, RecordingCancel& cancel) {
  IndexingRequest request;
  request.source = &source;
  request.palette = &palette;
  request.destination = &out;
  request.dither = dither;
  return ConvertToIndexedColor(request, cancel);
}

TEST(ConvertToIndexedColor, NearestWithTransparency) {
  LImage source;
  ASSERT_TRUE(MakeImage(source, 4, 2,
                        {Bgra(10, 10, 10), Bgra(120, 130, 125), Bgra(250, 250, 250, 0), Bgra(250, 250, 250, 1),
                         Bgra(64, 64, 64), Bgra(200, 200, 200), Bgra(0, 0, 0, 0), Bgra(190, 190, 190)}));
  // Entry 3 is transparent; (64,64,64) is as near 0 as 1 and takes 0.
  const LPaletteEntry colours[4] = {{0, 0, 0}, {128, 128, 128}, {255, 255, 255}, {9, 9, 9}};
  LImage out;
  RecordingCancel cancel;
  ASSERT_EQ(Index(source, IndexPalette{colours, 4, 3}, 0, out, cancel), L_DONE);
  EXPECT_EQ(cancel.status, L"Converting to indexed color");
  EXPECT_EQ(out.format, L_PIXEL_FORMAT_INDEX8);
  EXPECT_EQ(out.width, 4);
  EXPECT_EQ(out.height, 2);
  EXPECT_EQ(IndexRows(out), (std::vector<uint8_t>{0, 1, 3, 2, 0, 2, 3, 1}));

  // Without a transparent entry alpha 0 takes its nearest colour.
  LImage plain;
  ASSERT_EQ(Index(source, IndexPalette{kGreys, 3, -1}, 0, plain, cancel), L_DONE);
  EXPECT_EQ(IndexRows(plain), (std::vector<uint8_t>{0, 1, 2, 2, 0, 2, 0, 1}));
}

// Every pixel gets the index a plain search over the palette gives.
TEST(ConvertToIndexedColor, NearestAgreesWithSearch) {
  const int width = 37, height = 23;
  LRandom random;
  random.Seed(21, 22, 23, 24);
  std::vector<uint32_t> words(width * height);
  for (uint32_t& w : words) w = random.Next() | 0xFF000000u;
  std::vector<LPaletteEntry> colours(40);
  for (LPaletteEntry& c : colours) {
    const uint32_t v = random.Next();
    c = LPaletteEntry{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
  }
  const IndexPalette palette{colours.data(), uint32_t(colours.size()), -1};
  LImage source, out;
  ASSERT_TRUE(MakeImage(source, width, height, words));
  RecordingCancel cancel;
  ASSERT_EQ(Index(source, palette, 0, out, cancel), L_DONE);
  const std::vector<uint8_t> indexes = IndexRows(out);
  for (size_t i = 0; i < words.size(); ++i) {
    const uint32_t w = words[i];
    ASSERT_EQ(indexes[i], FindNearestPaletteIndex(uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), palette)) << i;
  }
}

// Floyd-Steinberg on two rows, worked by hand.
TEST(ConvertToIndexedColor, DitherSpreadsPositiveErrors) {
  LImage source;
  ASSERT_TRUE(MakeImage(source, 3, 2,
                        {Bgra(60, 60, 60), Bgra(70, 70, 70), Bgra(40, 40, 40), Bgra(50, 50, 50), Bgra(45, 45, 45),
                         Bgra(0, 0, 0)}));
  LImage out;
  RecordingCancel cancel;
  ASSERT_EQ(Index(source, IndexPalette{kGreys, 3, -1}, 1, out, cancel), L_DONE);
  // Row 0: 60 -> 0, error +60: right 70 + (420 >> 4) = 96, below 50 + 18 =
  // 68, below-right 45 + 3 = 48. 96 -> 128, error -32 is dropped. 40 -> 0,
  // error +40: below-left 48 + 7 = 55, below 0 + 12 = 12.
  // Row 1: 68 -> 128 (60 away, 0 is 68 away); 55 -> 0, right 12 + 24 = 36;
  // 36 -> 0.
  EXPECT_EQ(IndexRows(out), (std::vector<uint8_t>{0, 1, 0, 1, 0, 0}));
  ASSERT_EQ(Index(source, IndexPalette{kGreys, 3, -1}, 0, out, cancel), L_DONE);
  EXPECT_EQ(IndexRows(out), (std::vector<uint8_t>{0, 1, 0, 0, 0, 0}));

  // One channel above its entry passes all three errors on, negative ones
  // included: (B 70, G 0, R 0) -> entry 0 with errors (+10, -20, -20); the
  // right pixel (60, 31, 31), nearest to entry 1 alone, becomes (64, 22, 22)
  // and takes entry 0.
  const LPaletteEntry colours[2] = {{60, 20, 20}, {60, 40, 40}};
  LImage mixed;
  ASSERT_TRUE(MakeImage(mixed, 2, 1, {Bgra(70, 0, 0), Bgra(60, 31, 31)}));
  ASSERT_EQ(Index(mixed, IndexPalette{colours, 2, -1}, 0, out, cancel), L_DONE);
  EXPECT_EQ(IndexRows(out), (std::vector<uint8_t>{0, 1}));
  ASSERT_EQ(Index(mixed, IndexPalette{colours, 2, -1}, 1, out, cancel), L_DONE);
  EXPECT_EQ(IndexRows(out), (std::vector<uint8_t>{0, 0}));
  // Darker than its entry in every channel: nothing passes on, the right
  // pixel keeps entry 1.
  LImage darker;
  ASSERT_TRUE(MakeImage(darker, 2, 1, {Bgra(50, 10, 10), Bgra(60, 31, 31)}));
  ASSERT_EQ(Index(darker, IndexPalette{colours, 2, -1}, 1, out, cancel), L_DONE);
  EXPECT_EQ(IndexRows(out), (std::vector<uint8_t>{0, 1}));
  // Negative shares round down as the positive ones do: (B 0, G 0, R 100)
  // takes entry 0 with errors (-3, 0, +20); the right pixel (100, 0, 0)
  // becomes (100 - 2, 0, 0 + 8), since -21 / 16 rounds down to -2, and
  // finds entry 2 exactly (entry 3 would show a share rounded towards 0).
  const LPaletteEntry steps[4] = {{3, 0, 80}, {0, 0, 0}, {98, 0, 8}, {99, 0, 8}};
  LImage negative;
  ASSERT_TRUE(MakeImage(negative, 2, 1, {Bgra(0, 0, 100), Bgra(100, 0, 0)}));
  ASSERT_EQ(Index(negative, IndexPalette{steps, 4, -1}, 1, out, cancel), L_DONE);
  EXPECT_EQ(IndexRows(out), (std::vector<uint8_t>{0, 2}));
}

TEST(ConvertToIndexedColor, OneRowDithersOnlyToTheRight) {
  LImage source;
  ASSERT_TRUE(MakeImage(source, 3, 1, {Bgra(100, 100, 100), Bgra(0, 0, 0, 0), Bgra(50, 50, 50)}));
  LImage out;
  RecordingCancel cancel;
  // Transparent pixels take the transparent index and pass no error on.
  const LPaletteEntry colours[3] = {{0, 0, 0}, {128, 128, 128}, {7, 7, 7}};
  ASSERT_EQ(Index(source, IndexPalette{colours, 3, 2}, 1, out, cancel), L_DONE);
  EXPECT_EQ(IndexRows(out), (std::vector<uint8_t>{1, 2, 0}));
  // 100 -> 0 in a black/white palette: +100 spreads 43 to the right only.
  const LPaletteEntry bw[2] = {{0, 0, 0}, {255, 255, 255}};
  LImage row;
  ASSERT_TRUE(MakeImage(row, 3, 1, {Bgra(100, 100, 100), Bgra(90, 90, 90), Bgra(0, 0, 0)}));
  ASSERT_EQ(Index(row, IndexPalette{bw, 2, -1}, 1, out, cancel), L_DONE);
  // 90 + 43 = 133 -> 1 (error -122 dropped), 0 -> 0.
  EXPECT_EQ(IndexRows(out), (std::vector<uint8_t>{0, 1, 0}));
}

TEST(ConvertToIndexedColor, RefusalsAndCancel) {
  LImage source, out;
  ASSERT_TRUE(MakeImage(source, 2, 2, {Bgra(1, 1, 1), Bgra(2, 2, 2), Bgra(3, 3, 3), Bgra(4, 4, 4)}));
  {
    RecordingCancel cancel;
    LImage empty;
    EXPECT_EQ(Index(empty, IndexPalette{kGreys, 3, -1}, 0, out, cancel), L_FAILED);
    EXPECT_EQ(cancel.error, L"Invalid source image");
  }
  {
    RecordingCancel cancel;
    EXPECT_EQ(Index(source, IndexPalette{kGreys, 0, -1}, 0, out, cancel), L_FAILED);
    EXPECT_EQ(cancel.error, L"Invalid color palette");
    cancel.error.clear();
    EXPECT_EQ(Index(source, IndexPalette{nullptr, 3, -1}, 1, out, cancel), L_FAILED);
    EXPECT_EQ(cancel.error, L"Invalid color palette");
  }
  {
    RecordingCancel cancel;
    IndexingRequest request;
    const IndexPalette palette{kGreys, 3, -1};
    request.source = &source;
    request.palette = &palette;
    EXPECT_EQ(ConvertToIndexedColor(request, cancel), L_FAILED);
    EXPECT_EQ(cancel.error, L"Invalid destination image");
  }
  for (int dither : {0, 1}) {
    RecordingCancel cancelSecondRow(1);
    EXPECT_EQ(Index(source, IndexPalette{kGreys, 3, -1}, dither, out, cancelSecondRow), L_CANCELLED);
  }
}

}  // namespace

namespace {

// A palette made from an image of few colours maps every pixel back onto
// its own colour, and alpha-0 pixels onto the transparent entry.
TEST(ConvertToIndexedColor, GeneratedPaletteReproducesTheImage) {
  std::vector<uint32_t> words;
  const uint32_t colours[5] = {Bgra(0, 0, 0), Bgra(255, 0, 0), Bgra(0, 200, 10), Bgra(33, 66, 99), Bgra(1, 1, 1, 0)};
  for (int i = 0; i < 6 * 5; ++i) words.push_back(colours[(i * 7) % 5]);
  LImage source;
  ASSERT_TRUE(MakeImage(source, 6, 5, words));
  LPalette generated;
  LPaletteRequest request;
  request.source = &source;
  request.limit = 8;
  request.palette = &generated;
  RecordingCancel cancel;
  ASSERT_EQ(GeneratePalette(cancel, request), L_DONE);
  ASSERT_EQ(generated.count, 6u);  // five colours in the tree plus the transparent entry
  const IndexPalette palette{generated.entries, generated.count, generated.transparentIndex};
  for (int dither : {0, 1}) {
    LImage out;
    ASSERT_EQ(Index(source, palette, dither, out, cancel), L_DONE);
    const std::vector<uint8_t> indexes = IndexRows(out);
    for (size_t i = 0; i < words.size(); ++i) {
      const uint32_t w = words[i];
      if ((w >> 24) == 0) {
        EXPECT_EQ(indexes[i], generated.transparentIndex);
        continue;
      }
      const LPaletteEntry& e = generated.entries[indexes[i]];
      EXPECT_EQ(Bgra(e.blue, e.green, e.red), w) << i;
    }
  }
}


// Floyd-Steinberg as the indexing does it, every pixel by the plain search
// over the whole palette: what the cached look-up must reproduce.
std::vector<uint8_t> DitherBySearch(std::vector<uint32_t> words, int width, int height, const IndexPalette& palette) {
  const auto floorSixteenth = [](int v) { return v >= 0 ? v / 16 : -((15 - v) / 16); };
  const auto spread = [&](uint32_t& p, int eB, int eG, int eR, int weight) {
    int c[3] = {int(p & 0xFF) + floorSixteenth(eB * weight), int((p >> 8) & 0xFF) + floorSixteenth(eG * weight),
                int((p >> 16) & 0xFF) + floorSixteenth(eR * weight)};
    for (int& v : c) v = v < 0 ? 0 : v > 255 ? 255 : v;
    p = (p & 0xFF000000u) | uint32_t(c[2]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[0]);
  };
  std::vector<uint8_t> out(words.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t p = words[size_t(y) * width + x];
      const int b = int(p & 0xFF), g = int((p >> 8) & 0xFF), r = int((p >> 16) & 0xFF);
      const int index = FindNearestPaletteIndex(uint8_t(b), uint8_t(g), uint8_t(r), palette);
      out[size_t(y) * width + x] = uint8_t(index);
      const LPaletteEntry& e = palette.colours[index];
      const int eB = b - e.blue, eG = g - e.green, eR = r - e.red;
      if (eB <= 0 && eG <= 0 && eR <= 0) continue;
      uint32_t* row = &words[size_t(y) * width];
      if (x + 1 < width) spread(row[x + 1], eB, eG, eR, 7);
      if (y + 1 == height) continue;
      uint32_t* below = row + width;
      if (x > 0) spread(below[x - 1], eB, eG, eR, 3);
      spread(below[x], eB, eG, eR, 5);
      if (x + 1 < width) spread(below[x + 1], eB, eG, eR, 1);
    }
  }
  return out;
}

// Frames like an export's (gradients under detail of many colours, and flat
// shapes on a ramp), each with its median-cut palette, dithered through one
// cache kept from frame to frame as the GIF writer keeps it: every index is
// the one the plain search gives, and a repeated flat frame searches nothing.
TEST(ConvertToIndexedColor, DitheredFramesAgreeWithTheSearch) {
  const int width = 160, height = 90;
  const auto detailed = [&](int x, int y, int step) {
    return Bgra(uint8_t(x * 255 / width), uint8_t(y * 255 / height), uint8_t(((x + 3 * step) ^ y) * 3));
  };
  const auto flat = [&](int x, int y, int step) {
    const uint8_t grey = uint8_t(x * 255 / (width - 1));
    const int dx = x - 25 - 4 * step, dy = y - 45;
    if (dx * dx + dy * dy < 13 * 13) return Bgra(38, 115, 242);
    if (x > 108 && x < 133 && y > 16 && y < 42) return Bgra(115, 204, 64);
    return Bgra(grey, grey, grey);
  };
  PaletteLookupCache kept;
  int frame = 0;
  for (int step : {0, 1, 1, 2}) {
    for (int kind = 0; kind < 2; ++kind, ++frame) {
      std::vector<uint32_t> words;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) words.push_back(kind == 0 ? detailed(x, y, step) : flat(x, y, step));
      }
      LImage source;
      ASSERT_TRUE(MakeImage(source, width, height, words));
      LPalette generated;
      LPaletteRequest request;
      request.source = &source;
      request.limit = 256;
      request.method = 1;
      request.palette = &generated;
      RecordingCancel cancel;
      ASSERT_EQ(GeneratePalette(cancel, request), L_DONE);
      const IndexPalette palette{generated.entries, generated.count, generated.transparentIndex};
      IndexingRequest indexing;
      indexing.source = &source;
      indexing.palette = &palette;
      LImage out;
      indexing.destination = &out;
      indexing.dither = 1;
      indexing.cache = &kept;
      ASSERT_EQ(ConvertToIndexedColor(indexing, cancel), L_DONE);
      EXPECT_EQ(IndexRows(out), DitherBySearch(words, width, height, palette)) << "frame " << frame;
      // The same frame again: the same indexes; a frame of few colours finds
      // every answer known (one of many colours has lost some to others of
      // the same slot).
      const uint64_t searches = kept.searches;
      ASSERT_EQ(ConvertToIndexedColor(indexing, cancel), L_DONE);
      EXPECT_EQ(IndexRows(out), DitherBySearch(words, width, height, palette)) << "frame " << frame;
      if (kind == 1) {
        EXPECT_EQ(kept.searches, searches) << "frame " << frame;
      }
    }
  }
  PaletteLookupCache::Free(&kept);
}

}  // namespace
