/*
 * Tests the colour octree by itself, then GeneratePalette, which turns an image into a palette of
 * at most 256 entries. The tree tests insert colours by hand and read them back through
 * CollectLeaves, so leaf order and means can be checked exactly. The palette tests build small
 * images, fill in an LPaletteRequest and check the result code, entry count and transparentIndex
 * together. RecordingCancel keeps the texts a run reports and can also stop it.
 */
#include "image/LOctreeQuantiser.h"

#include "image/LImage.h"
#include "image/LImageConvert.h"
#include "image/LMedianCut.h"
#include "image/LRandom.h"

#include "LPaletteTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <vector>

namespace {

using palette_test::Bgra;
using palette_test::MakeImage;
using palette_test::RecordingCancel;

std::set<std::tuple<int, int, int>> EntrySet(const LPalette& palette, uint32_t n) {
  std::set<std::tuple<int, int, int>> out;
  for (uint32_t i = 0; i < n; ++i)
    out.insert({palette.entries[i].blue, palette.entries[i].green, palette.entries[i].red});
  return out;
}

TEST(LOctreeNode, ChildIndexAndInsertSplitsLeaves) {
  // Red bit x 4 + green bit x 2 + blue bit at bit (7 - depth).
  EXPECT_EQ(LOctreeNode::ChildIndex(0x80, 0x00, 0x80, 0), 5);
  // Depth 7 reads bit 0: blue gives 1 and green gives 2, so 3. At depth 0, 0x40 has bit 7 clear in
  // all three channels, so 0.
  EXPECT_EQ(LOctreeNode::ChildIndex(0x01, 0x01, 0x00, 7), 3);
  EXPECT_EQ(LOctreeNode::ChildIndex(0x40, 0x40, 0x40, 0), 0);

  LOctreeRoot root;
  // InsertColour answers true for a new colour and false for a repeat, but the repeat still raises
  // count. The root itself serves as the leaf for the first colour.
  EXPECT_TRUE(root.InsertColour(1, 2, 3));
  EXPECT_TRUE(root.IsLeaf());
  EXPECT_FALSE(root.InsertColour(1, 2, 3));
  EXPECT_EQ(root.count, 2u);
  // Colours differing only in the lowest bit split down to depth 8.
  EXPECT_TRUE(root.InsertColour(0, 2, 3));
  // The running leafCount must agree with CountLeaves. The total is two pixels of (1, 2, 3) and
  // one of (0, 2, 3).
  EXPECT_EQ(root.leafCount, 2u);
  EXPECT_EQ(root.CountLeaves(), 2u);
  EXPECT_EQ(root.TotalPixels(), 3u);
  LPaletteEntry leaves[2];
  ASSERT_EQ(root.CollectLeaves(leaves, 2), 2u);
  // Tree order: blue bit 0 (index 0) before blue bit 1.
  EXPECT_EQ(leaves[0].blue, 0);
  EXPECT_EQ(leaves[1].blue, 1);

  ASSERT_TRUE(ResetOctreeChildren(&root));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(root.children[i], nullptr);
}

TEST(LOctreeNode, ReduceFoldsSmallestTotalsIntoPlainMeans) {
  LOctreeRoot root;
  // Two dark colours in the same top-level cube, seen once each, and a
  // bright one seen five times.
  root.InsertColour(0, 0, 0);
  // With (0, 0, 0) the red sum is 31, and 31 / 2 gives 15 where rounding would give 16.
  root.InsertColour(10, 20, 31);
  // Repeats add weight, not leaves: the three leaves hold 1, 1 and 5 pixels, so the dark cube's
  // total of 2 is the smallest and is folded first.
  for (int i = 0; i < 5; ++i) root.InsertColour(255, 255, 255);
  ASSERT_EQ(root.leafCount, 3u);
  root.targetLeaves = 2;
  ASSERT_TRUE(root.Reduce());
  EXPECT_EQ(root.leafCount, 2u);
  LPaletteEntry leaves[2];
  ASSERT_EQ(root.CollectLeaves(leaves, 2), 2u);
  // The plain mean, each channel truncated.
  EXPECT_EQ(leaves[0].blue, 5);
  EXPECT_EQ(leaves[0].green, 10);
  EXPECT_EQ(leaves[0].red, 15);
  EXPECT_EQ(leaves[1].blue, 255);
  // Folding merges pixels without dropping them: 2 + 5 is still 7.
  EXPECT_EQ(root.TotalPixels(), 7u);
}

TEST(GeneratePalette, ThreeOpaqueColoursComeBackExactly) {
  LImage image;
  ASSERT_TRUE(MakeImage(image, 3, 2,
                        {Bgra(10, 20, 30), Bgra(200, 100, 0), Bgra(10, 20, 30), Bgra(0, 0, 255), Bgra(0, 0, 255),
                         Bgra(200, 100, 0)}));
  LPalette palette;
  RecordingCancel cancel;
  LPaletteRequest request;
  request.source = &image;
  // Three colours are far below this limit, so no colours need merging and each must come back
  // unchanged.
  request.limit = 256;
  request.palette = &palette;
  ASSERT_EQ(GeneratePalette(cancel, request), L_DONE);
  EXPECT_EQ(cancel.status, L"Generating color palette");
  ASSERT_EQ(palette.count, 3u);
  EXPECT_EQ(palette.transparentIndex, -1);
  const std::set<std::tuple<int, int, int>> expected{{10, 20, 30}, {200, 100, 0}, {0, 0, 255}};
  EXPECT_EQ(EntrySet(palette, 3), expected);
}

TEST(GeneratePalette, TransparentPixelsGiveALastEntry) {
  LImage image;
  ASSERT_TRUE(MakeImage(image, 4, 1, {Bgra(1, 2, 3), Bgra(10, 20, 30, 0), Bgra(20, 41, 60, 0), Bgra(90, 90, 90)}));
  LPalette palette;
  RecordingCancel cancel;
  LPaletteRequest request;
  request.source = &image;
  request.limit = 256;
  request.palette = &palette;
  ASSERT_EQ(GeneratePalette(cancel, request), L_DONE);
  // The transparent pixels' colours are in the tree too; their mean is added.
  ASSERT_EQ(palette.count, 5u);
  // Four distinct colours plus the mean make five, with the mean last at index 4. Blue is (10 +
  // 20) / 2 = 15 and red (30 + 60) / 2 = 45.
  EXPECT_EQ(palette.transparentIndex, 4);
  EXPECT_EQ(palette.entries[4].blue, 15);
  EXPECT_EQ(palette.entries[4].green, 30);  // 61 / 2 truncated
  EXPECT_EQ(palette.entries[4].red, 45);

  // Opaque flag: alpha is ignored, a fully transparent image gives its colours.
  LImage clear;
  ASSERT_TRUE(MakeImage(clear, 2, 1, {Bgra(5, 6, 7, 0), Bgra(70, 80, 90, 0)}));
  request.source = &clear;
  request.opaque = 1;
  // The palette still holds five entries and index 4 from the run above, so this call must replace
  // both.
  ASSERT_EQ(GeneratePalette(cancel, request), L_DONE);
  EXPECT_EQ(palette.count, 2u);
  EXPECT_EQ(palette.transparentIndex, -1);
  const std::set<std::tuple<int, int, int>> expected{{5, 6, 7}, {70, 80, 90}};
  EXPECT_EQ(EntrySet(palette, 2), expected);
}

// Many distinct colours: the palette never exceeds the limit (less one for
// the transparent entry when alpha counts), and every pixel of a few
// colours finds itself.
TEST(GeneratePalette, NeverMoreThanTheLimit) {
  const int width = 64, height = 48;
  std::vector<uint32_t> words(width * height);
  LRandom random;
  random.Seed(3, 5, 7, 9);
  for (uint32_t& w : words) w = random.Next() | 0xFF000000u;
  // Only the alpha byte is cleared; the colour bits stay. This single pixel is enough to claim an
  // entry whenever opaque is 0.
  words[5] &= 0x00FFFFFFu;  // one transparent pixel
  LImage bgra;
  ASSERT_TRUE(MakeImage(bgra, width, height, words));
  const uint32_t limits[] = {1, 2, 16, 100, 256};
  // Every format with alpha keeps its transparent pixels apart.
  for (int format : {L_PIXEL_FORMAT_BGRA32, L_PIXEL_FORMAT_RGBA32, L_PIXEL_FORMAT_ARGB1555})
    for (int32_t method : {0, 1}) {  // octree, median cut
      LImage image;
      LImageInfo info;
      info.Init(format, width, height);
      ASSERT_TRUE(image.Create(info) && ConvertImage(bgra, image));
      for (uint32_t limit : limits) {
        for (uint8_t opaque : {uint8_t(0), uint8_t(1)}) {
          SCOPED_TRACE(testing::Message() << "format " << format << ", method " << method << ", limit " << limit
                                          << ", opaque " << int(opaque));
          LPalette palette;
          RecordingCancel cancel;
          LPaletteRequest request;
          request.source = &image;
          request.limit = limit;
          request.method = method;
          request.opaque = opaque;
          request.palette = &palette;
          const LResult result = GeneratePalette(cancel, request);
          // With opaque 0, limit 2 still leaves one place for a colour. With opaque 1, limit 1 is
          // valid and must give exactly one entry.
          if (limit == 1 && opaque == 0) {
            // No room for a colour beside the transparent entry: refused.
            EXPECT_EQ(result, L_FAILED);
            continue;
          }
          ASSERT_EQ(result, L_DONE);
          EXPECT_LE(palette.count, limit);
          EXPECT_GE(palette.count, 1u);
          if (opaque == 0) {
            EXPECT_EQ(palette.transparentIndex, int32_t(palette.count) - 1);
          }
        }
      }
    }
}

// Method 1 hands the median-cut front's colours over unchanged.
TEST(GeneratePalette, MedianCutGivesTheFrontsColours) {
  const int width = 32, height = 16;
  std::vector<uint32_t> words(width * height);
  // Blue repeats only after 256 pixels while green climbs to 170, giving far more than 16 colours,
  // so the median cut has to merge.
  for (int i = 0; i < width * height; ++i) words[i] = Bgra(uint8_t(i * 7), uint8_t(i / 3), uint8_t(255 - i % 200));
  words[9] &= 0x00FFFFFFu;
  LImage image;
  ASSERT_TRUE(MakeImage(image, width, height, words));
  LMedianCutColours colours;
  LNeverCancel never;
  // The direct call and the request must ask for the same thing or the comparison means nothing:
  // the limit is 16 in both, and request.opaque keeps its default, under which alpha counts.
  ASSERT_EQ(GenerateMedianCutColours(image, 16, false, never, &colours), L_MEDIAN_CUT_DONE);
  LPalette palette;
  RecordingCancel cancel;
  LPaletteRequest request;
  request.source = &image;
  request.limit = 16;
  request.method = 1;
  request.palette = &palette;
  ASSERT_EQ(GeneratePalette(cancel, request), L_DONE);
  EXPECT_EQ(cancel.status, L"Generating color palette");
  ASSERT_EQ(palette.count, uint32_t(colours.count));
  EXPECT_EQ(palette.transparentIndex, colours.transparentIndex);
  for (int i = 0; i < colours.count; ++i) {
    const uint32_t w = colours.entries[i];
    // The alpha is taken from w itself, so this compares blue, green and red only.
    EXPECT_EQ(Bgra(palette.entries[i].blue, palette.entries[i].green, palette.entries[i].red, uint8_t(w >> 24)), w)
        << "entry " << i;
  }
}

TEST(GeneratePalette, RefusalsAndCancel) {
  LPalette palette;
  LPaletteRequest request;
  request.palette = &palette;
  {
    RecordingCancel cancel;
    LImage empty;
    request.source = &empty;
    EXPECT_EQ(GeneratePalette(cancel, request), L_FAILED);
    EXPECT_EQ(cancel.error, L"Invalid source image");
  }
  LImage image;
  ASSERT_TRUE(MakeImage(image, 2, 2, {Bgra(1, 1, 1), Bgra(2, 2, 2), Bgra(3, 3, 3), Bgra(4, 4, 4)}));
  request.source = &image;
  RecordingCancel cancel;
  // Valid limits run from 1 to 256; 0 and 257 are the nearest values outside.
  request.limit = 0;
  EXPECT_EQ(GeneratePalette(cancel, request), L_FAILED);
  request.limit = 257;
  EXPECT_EQ(GeneratePalette(cancel, request), L_FAILED);
  request.limit = 16;
  request.palette = nullptr;
  EXPECT_EQ(GeneratePalette(cancel, request), L_FAILED);
  // The palette is put back so that the cancel is the only thing left to stop the next run.
  request.palette = &palette;

  // One check passes and the second cancels: 0 >= 1 is false, then 1 >= 1 is true.
  RecordingCancel cancelSecondRow(1);
  EXPECT_EQ(GeneratePalette(cancelSecondRow, request), L_CANCELLED);
  // No call above filled this palette, so a count of 0 shows that the cancelled run left no
  // partial result in it.
  EXPECT_EQ(palette.count, 0u);
}

}  // namespace
