/*
 * Checks how colour records are cut into boxes, and the palettes made from such boxes, against
 * hand-worked results, rules that must hold for random input and a plain second computation.
 * Records reach the cutter through Split, which owns the bytes the boxes point into and frees the
 * boxes at the end. Pictures start as packed 32-bit words, are copied into an image and come back
 * as palette entries, compared as a set or, where order matters, as a list. PixelRecordPalette
 * joins the two parts: it averages the boxes of Split to predict the palette of a picture with few
 * histogram cells.
 */
#include "image/LMedianCut.h"

#include <gtest/gtest.h>

#include "KCancelAfter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "gen/LCancelCheck.h"
#include "image/LImage.h"

namespace {

// A split run over a copy of the given records.
struct Split {
  // Storage behind list.records and the record pointer of every box, so it must not be resized
  // while the list is in use. The destructor body frees the boxes before this member is destroyed.
  std::vector<uint8_t> records;
  LColorBoxList list;
  int status = -1;

  // Takes the bytes by value because cutting sorts the records in place, and the caller's table
  // must keep its order. The record count is bytes over record size, so 28 bytes of weighted
  // records make 4.
  Split(std::vector<uint8_t> bytes, int recordSize, int n) : records(std::move(bytes)) {
    list.records = records.data();
    list.count = uint32_t(records.size() / recordSize);
    LNeverCancel never;
    status = recordSize == L_COLOR_RECORD_WEIGHTED ? SplitColorBoxesWeighted(&list, n, never)
                                                   : SplitColorBoxes(&list, n, never);
  }
  ~Split() { FreeColorBoxes(&list.head); }

  // Each box's channel-0 values in record order, boxes in list order.
  std::vector<std::vector<int>> Channel0() const {
    std::vector<std::vector<int>> boxes;
    // The record size is not stored, so it is derived again: 28 bytes over 4 records give 7, 12
    // over 4 give 3. The fallback avoids a division by zero for an empty list.
    const int size = list.count ? int(records.size() / list.count) : 3;
    for (const LColorBox* b = list.head; b; b = b->next) {
      boxes.emplace_back();
      for (uint32_t i = 0; i < b->count; ++i) boxes.back().push_back(b->records[i * size]);
    }
    return boxes;
  }
};

std::vector<uint8_t> Plain(std::initializer_list<std::array<uint8_t, 3>> colours) {
  std::vector<uint8_t> bytes;
  for (const auto& c : colours) bytes.insert(bytes.end(), c.begin(), c.end());
  return bytes;
}

std::vector<uint8_t> Weighted(std::initializer_list<std::pair<uint8_t, uint32_t>> c0AndCounts) {
  std::vector<uint8_t> bytes;
  for (const auto& e : c0AndCounts) {
    // A weighted record is three channel bytes followed by a 32-bit pixel count, low byte first:
    // {200, 100} becomes 200, 0, 0, 100, 0, 0, 0. The other two channels stay 0, so channel 0 is
    // the one that gets cut.
    const uint8_t r[7] = {e.first, 0, 0, uint8_t(e.second), uint8_t(e.second >> 8), uint8_t(e.second >> 16),
                          uint8_t(e.second >> 24)};
    bytes.insert(bytes.end(), r, r + 7);
  }
  return bytes;
}

using Boxes = std::vector<std::vector<int>>;

TEST(SplitColorBoxes, CutsAtTheMedianOfTheWidestChannel) {
  // Plain 200, 0, 20, 10 sorts to 0, 10, 20, 200 and is cut after two records; {20, 200} with
  // extent 180 is listed before {0, 10} with extent 10. Weighted 0, 10, 20, 200 holds 103 pixels,
  // 100 of them in the last record, so half the weight is not reached before it; stopping at three
  // records keeps the second box from being empty.
  struct Case {
    const char* what;
    std::vector<uint8_t> records;
    int recordSize;
    int n;
    Boxes expected;  // channel 0 of each box, widest box first
  } cases[] = {
      {"plain: the first half takes k = 2", Plain({{200, 0, 0}, {0, 0, 0}, {20, 0, 0}, {10, 0, 0}}), 3, 2,
       {{20, 200}, {0, 10}}},
      {"plain, odd count: the first half takes the middle", Plain({{3, 0, 0}, {1, 0, 0}, {2, 0, 0}}), 3, 2,
       {{1, 2}, {3}}},
      {"weighted: k stops at records - 1", Weighted({{0, 1}, {10, 1}, {20, 1}, {200, 100}}), 7, 2,
       {{0, 10, 20}, {200}}},
      {"weighted: a heavy first record is a half alone", Weighted({{0, 100}, {10, 1}, {20, 1}}), 7, 2,
       {{10, 20}, {0}}},
      {"n = 1 keeps one box over all records", Plain({{5, 0, 0}, {9, 0, 0}, {7, 0, 0}}), 3, 1, {{5, 9, 7}}},
      {"one record and n = 16 stops with one box", Plain({{4, 5, 6}}), 3, 16, {{4}}},
      // The newer half, one record, comes first among equal extents and ends the split.
      {"one colour repeated is still split by count", Plain({{8, 8, 8}, {8, 8, 8}, {8, 8, 8}}), 3, 16,
       {{8}, {8, 8}}},
  };
  for (const Case& c : cases) {
    Split split(c.records, c.recordSize, c.n);
    EXPECT_EQ(split.status, L_MEDIAN_CUT_DONE) << c.what;
    // Record order inside a box is compared too. The n = 1 case expects 5, 9, 7 as given, because
    // with no cut to make nothing is sorted.
    EXPECT_EQ(split.Channel0(), c.expected) << c.what;
  }
}

TEST(SplitColorBoxes, BoxesPartitionTheRecordsAndNeverExceedTheCount) {
  std::mt19937 random(7);
  std::vector<uint8_t> records(3 * 1000);
  // Values below 64 make many records tie on a channel, so cuts regularly fall between equal
  // values.
  for (uint8_t& b : records) b = uint8_t(random() % 64);
  // The last values ask for one box fewer than there are records, exactly as many, and far more
  // than can exist.
  for (int n : {1, 2, 3, 10, 255, 256, 999, 1000, 5000}) {
    Split split(records, 3, n);
    ASSERT_EQ(split.status, L_MEDIAN_CUT_DONE) << n;
    // The split ends early only when the widest box is a single record.
    const int boxes = CountColorBoxes(split.list.head);
    if (n <= 256) {
      EXPECT_EQ(boxes, n);
    }
    EXPECT_LE(boxes, n);
    if (boxes < n) {
      // The head has the largest extent, and a single record has extent 0. Ending early is
      // therefore allowed only once no box holds two different colours.
      EXPECT_EQ(split.list.head->count, 1u) << n;
    }
    // Counts how many boxes hold each record. A gap leaves a 0 and an overlap makes a 2, and both
    // lower the number of ones below 1000.
    std::vector<int> covered(1000, 0);
    // No byte extent exceeds 255, so the first box passes whatever its extent.
    uint8_t previousExtent = 255;
    for (const LColorBox* b = split.list.head; b; b = b->next) {
      // A box names its records twice, by index and by pointer, and the two must agree after every
      // cut.
      EXPECT_EQ(b->records, split.records.data() + 3 * b->first);
      for (uint32_t i = 0; i < b->count; ++i) ++covered[b->first + i];
      EXPECT_LE(GetColorBoxExtent(*b), previousExtent) << "list ordered by extent";
      previousExtent = GetColorBoxExtent(*b);
    }
    EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), 1000) << n;
  }
}

TEST(SplitColorBoxes, SortsOnTheWidestChannelTheLowerOnTies) {
  // The extents of the four cases are 9, 9, 1 (channel 0 wins the tie), 1, 9, 9 (channel 1 wins),
  // 4, 4, 5 (channel 2 is widest) and 0, 0, 0 (channel 0).
  struct Case {
    uint8_t lower[3], upper[3];
    int channel;
  } cases[] = {
      {{0, 0, 0}, {9, 9, 1}, 0}, {{0, 0, 0}, {1, 9, 9}, 1}, {{5, 0, 0}, {9, 4, 5}, 2}, {{0, 0, 0}, {0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    // The upper record is stored first, so the ascending check below fails unless the sort really
    // swaps the two.
    std::vector<uint8_t> records = Plain({{c.upper[0], c.upper[1], c.upper[2]}, {c.lower[0], c.lower[1], c.lower[2]}});
    LColorBox box;
    box.records = records.data();
    box.count = 2;
    ASSERT_TRUE(UpdateColorBoxBounds(&box, 3));
    ASSERT_TRUE(SortColorBoxOnWidestAxis(&box, 3));
    EXPECT_EQ(box.sortChannel, c.channel);
    EXPECT_EQ(records[c.channel], c.lower[c.channel]) << "ascending on the chosen channel";
    // The box itself lives on the stack and is in no list, so its two bounds are released one by
    // one instead of through FreeColorBoxes.
    free(box.lower);
    free(box.upper);
  }
}

TEST(SplitColorBoxes, NewestOfEqualExtentComesFirst) {
  uint8_t records[9] = {0, 0, 0, 0, 0, 9, 0, 0, 9};
  LColorBox* head = nullptr;
  LColorBox boxes[3];
  for (int i = 0; i < 3; ++i) {
    boxes[i].records = records + 3 * i;
    boxes[i].count = 1;
    boxes[i].lower = records;  // extents 0, 9, 9 against the zero record
    // Both bounds point into the local array and the boxes are on the stack, so this list must not
    // be given to FreeColorBoxes.
    boxes[i].upper = records + 3 * i;
  }
  // The second box goes ahead of the first because 9 is more than 0; the third goes ahead of the
  // second although they tie at 9.
  InsertColorBox(&head, &boxes[0]);
  InsertColorBox(&head, &boxes[1]);
  InsertColorBox(&head, &boxes[2]);
  EXPECT_EQ(head, &boxes[2]);
  EXPECT_EQ(head->next, &boxes[1]);
  EXPECT_EQ(head->next->next, &boxes[0]);
}

TEST(SplitColorBoxes, ASecondCallWithTheSameCountKeepsTheBoxes) {
  Split split(Plain({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}), 3, 3);
  // Kept for comparing addresses: an unchanged head shows that the second call did not build the
  // boxes anew.
  const LColorBox* head = split.list.head;
  LNeverCancel never;
  EXPECT_EQ(SplitColorBoxes(&split.list, 3, never), L_MEDIAN_CUT_DONE);
  EXPECT_EQ(split.list.head, head);
  // Asking for fewer boxes than the list holds must not return the three old ones; the result has
  // to be two.
  EXPECT_EQ(SplitColorBoxes(&split.list, 2, never), L_MEDIAN_CUT_DONE);
  EXPECT_EQ(CountColorBoxes(split.list.head), 2);
}

TEST(SplitColorBoxes, RefusesBadArgumentsAndStopsWhenCancelled) {
  LNeverCancel never;
  uint8_t records[6] = {1, 2, 3, 4, 5, 6};
  LColorBoxList list;
  // The list is filled one field at a time, so each refusal has a single cause: no list, no
  // records, no count, then a bad number of boxes.
  EXPECT_EQ(SplitColorBoxes(nullptr, 2, never), L_MEDIAN_CUT_REFUSED);
  EXPECT_EQ(SplitColorBoxes(&list, 2, never), L_MEDIAN_CUT_REFUSED) << "no records";
  list.records = records;
  EXPECT_EQ(SplitColorBoxes(&list, 2, never), L_MEDIAN_CUT_REFUSED) << "count 0";
  list.count = 2;
  EXPECT_EQ(SplitColorBoxes(&list, 0, never), L_MEDIAN_CUT_REFUSED);
  // Two weighted records would take 14 bytes and the array has 6, so the refusal has to come
  // before any record is read.
  EXPECT_EQ(SplitColorBoxesWeighted(&list, -5, never), L_MEDIAN_CUT_REFUSED);
  EXPECT_EQ(list.head, nullptr);

  std::vector<uint8_t> many(3 * 100);
  for (size_t i = 0; i < many.size(); ++i) many[i] = uint8_t(i * 37);
  // Fifty boxes need 49 cuts, so plenty of work is left when the cancel arrives early.
  for (int polls = 0; polls < 2; ++polls) {
    LColorBoxList cut;
    cut.records = many.data();
    cut.count = 100;
    ktest::CancelAfter cancel(polls);
    EXPECT_EQ(SplitColorBoxes(&cut, 50, cancel), L_MEDIAN_CUT_CANCELLED) << polls;
    // A cancelled run may leave boxes in the list, and they belong to the caller.
    FreeColorBoxes(&cut.head);
  }
}

TEST(AllocColorRecords, AllocatesRecordsOfEitherSizeAndRefusesOthers) {
  uint8_t* records = nullptr;
  ASSERT_NE(AllocColorRecords(&records, 10, 7), nullptr);
  // Writes all 70 bytes, 10 records of 7, so that a memory checker notices a short allocation.
  memset(records, 1, 70);
  ASSERT_NE(AllocColorRecords(&records, 10, 3), nullptr);
  EXPECT_EQ(AllocColorRecords(&records, 10, 4), nullptr);
  EXPECT_EQ(records, nullptr);
  // Seven times this count does not fit in size_t; a wrapped product would ask for the wrong
  // amount of memory.
  EXPECT_EQ(AllocColorRecords(&records, SIZE_MAX / 2, 7), nullptr) << "overflowing size";
}

// A BGRA32 image from words, row by row.
void FillBgraImage(LImage& image, int width, int height, const std::vector<uint32_t>& words) {
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, width, height));
  uint8_t* bits = image.GetBits();
  // Rows are copied singly because the words are packed while the image's rows are stride0 bytes
  // apart. On a little-endian machine a word 0xAARRGGBB lies in memory as B, G, R, A.
  for (int y = 0; y < height; ++y) memcpy(bits + y * image.stride0, &words[size_t(y) * width], 4 * size_t(width));
}

// Smooth colour fields with noise, like a photograph: far more colours than
// any palette holds.
std::vector<uint32_t> PhotoLike(int width, int height, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint32_t> words(size_t(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // One draw from -4 to 4 per pixel moves all three channels, green against the other two.
      const int noise = int(random() % 9) - 4;
      const auto clamp = [](int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
      // Red grows from left to right and green from top to bottom. At x = 48 of 96 red is 127
      // before noise; at x = 0 a noise of -4 is clamped to 0, which keeps a negative value from
      // spilling into the other channels.
      const uint32_t r = clamp(x * 255 / width + noise), g = clamp(y * 255 / height - noise);
      const uint32_t b = clamp((x + y) * 128 / (width + height) + 64 + 2 * noise);
      words[size_t(y) * width + x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  }
  return words;
}

// Drops order and repeats, so a test that must rule out repeated entries has to check the count as
// well.
std::set<uint32_t> Entries(const LMedianCutColours& colours) {
  return std::set<uint32_t>(colours.entries, colours.entries + colours.count);
}

TEST(GenerateMedianCutColours, PalettesHoldAtMostTheColoursAsked) {
  LImage photo;
  FillBgraImage(photo, 96, 64, PhotoLike(96, 64, 1));
  // Without the opaque flag one entry is set aside for transparency even though this picture has
  // no transparent pixel: 256 gives 255 colours and 2 gives 1.
  struct Case {
    int limit;
    bool opaque;
    int expectedCount;  // the boxes are never single records here, so each limit is met
  } cases[] = {{1, true, 1}, {2, true, 2}, {16, true, 16}, {255, true, 255}, {256, true, 256}, {256, false, 255},
               {2, false, 1}};
  for (const Case& c : cases) {
    LNeverCancel never;
    LMedianCutColours colours;
    ASSERT_EQ(GenerateMedianCutColours(photo, c.limit, c.opaque, never, &colours), L_MEDIAN_CUT_DONE) << c.limit;
    EXPECT_EQ(colours.count, c.expectedCount) << c.limit;
    EXPECT_EQ(colours.transparentIndex, -1) << "no pixel is transparent";
    for (int i = 0; i < colours.count; ++i) EXPECT_EQ(colours.entries[i] >> 24, 0xFFu);
  }
}

TEST(GenerateMedianCutColours, FewColoursComeOutExactly) {
  // The two greys differ by one in blue and share a histogram cell, so averaging per cell would
  // merge them.
  const uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u, blue = 0xFF0000FFu, grey = 0xFF7F7F7Fu, closeGrey = 0xFF7F7F7Eu;
  struct Case {
    const char* what;
    int width, height;
    std::vector<uint32_t> pixels;
    int limit;
    std::set<uint32_t> expected;
  } cases[] = {
      {"three colours, 256 asked", 2, 2, {red, green, blue, red}, 256, {red, green, blue}},
      {"one pixel", 1, 1, {grey}, 256, {grey}},
      {"one colour everywhere, repeats dropped", 3, 2, {grey, grey, grey, grey, grey, grey}, 16, {grey}},
      {"one histogram cell, two exact colours", 2, 1, {grey, closeGrey}, 2, {grey, closeGrey}},
      {"exactly as many colours as asked", 3, 1, {red, green, blue}, 3, {red, green, blue}},
      {"two colours for one entry: the rounded mean", 2, 1, {0xFF000000u, 0xFF030303u}, 1, {0xFF020202u}},
  };
  for (const Case& c : cases) {
    LImage image;
    FillBgraImage(image, c.width, c.height, c.pixels);
    LNeverCancel never;
    LMedianCutColours colours;
    ASSERT_EQ(GenerateMedianCutColours(image, c.limit, true, never, &colours), L_MEDIAN_CUT_DONE) << c.what;
    // Together with the set comparison this proves that no entry is repeated. The mean case works
    // out as (0 + 3) / 2 = 1.5, rounded up to 2 in each channel.
    EXPECT_EQ(colours.count, int(c.expected.size())) << c.what;
    EXPECT_EQ(Entries(colours), c.expected) << c.what;
  }
}

TEST(GenerateMedianCutColours, TransparentPixelsGiveOneLastEntry) {
  LImage image;
  std::vector<uint32_t> words = PhotoLike(40, 30, 2);
  // Every third pixel gets alpha 0 and one fixed colour, which the last entry must keep along with
  // its zero alpha.
  for (size_t i = 0; i < words.size(); i += 3) words[i] = 0x00102030u;
  FillBgraImage(image, 40, 30, words);
  LNeverCancel never;
  LMedianCutColours colours;
  ASSERT_EQ(GenerateMedianCutColours(image, 256, false, never, &colours), L_MEDIAN_CUT_DONE);
  ASSERT_GE(colours.count, 2);
  // The limit includes the transparent entry.
  EXPECT_LE(colours.count, 256);
  EXPECT_EQ(colours.transparentIndex, colours.count - 1);
  EXPECT_EQ(colours.entries[colours.count - 1], 0x00102030u);

  LMedianCutColours opaque;
  ASSERT_EQ(GenerateMedianCutColours(image, 256, true, never, &opaque), L_MEDIAN_CUT_DONE);
  EXPECT_EQ(opaque.transparentIndex, -1) << "alpha is ignored when opaque";
}

TEST(GenerateMedianCutColours, OneImageAlwaysGivesOnePalette) {
  // Many pixels share the value of the channel a box is cut on; shuffling
  // the pixels must not move the cut.
  std::vector<uint32_t> words;
  for (int i = 0; i < 64 * 64; ++i) {
    // The word depends only on i modulo 256, so the 4096 pixels hold 256 colours, 16 pixels each.
    // Red is 0, 60, 120 or 180, and 64 colours tie on each of these.
    words.push_back(0xFF000000u | uint32_t(i % 4 * 60) << 16 | uint32_t(i * 7 % 256) << 8 | uint32_t(i * 13 % 256));
  }
  LImage first;
  FillBgraImage(first, 64, 64, words);
  LNeverCancel never;
  for (int limit : {3, 16, 200}) {
    LMedianCutColours reference;
    ASSERT_EQ(GenerateMedianCutColours(first, limit, true, never, &reference), L_MEDIAN_CUT_DONE);
    LMedianCutColours again;
    ASSERT_EQ(GenerateMedianCutColours(first, limit, true, never, &again), L_MEDIAN_CUT_DONE);
    // The same image must repeat its palette in the same order; the shuffled images below are
    // compared by colours alone.
    EXPECT_EQ(std::vector<uint32_t>(again.entries, again.entries + again.count),
              std::vector<uint32_t>(reference.entries, reference.entries + reference.count));
    std::mt19937 random(limit);
    for (int round = 0; round < 3; ++round) {
      // Shuffles on from the previous order, also across limits. The image in first holds its own
      // copy, so the reference is not affected.
      std::shuffle(words.begin(), words.end(), random);
      LImage shuffled;
      FillBgraImage(shuffled, 64, 64, words);
      LMedianCutColours colours;
      ASSERT_EQ(GenerateMedianCutColours(shuffled, limit, true, never, &colours), L_MEDIAN_CUT_DONE);
      EXPECT_EQ(Entries(colours), Entries(reference)) << limit;
    }
  }
  // The exact colours of a small image (two histogram cells, so the pixels
  // themselves are cut): red is the widest channel and two pixels tie on it
  // at the cut, so only their order decides which one joins the lower half.
  std::vector<uint32_t> small = {0xFF000000u, 0xFF010000u, 0xFF010200u, 0xFFC80000u};
  LImage a;
  FillBgraImage(a, 4, 1, small);
  LMedianCutColours reference;
  ASSERT_EQ(GenerateMedianCutColours(a, 2, true, never, &reference), L_MEDIAN_CUT_DONE);
  // The lower half is 000000 and 010000, whose red mean of 0.5 rounds to 1. The upper half is
  // 010200 and C80000: red 201 / 2 rounds to 101 = 0x65, green 2 / 2 is 1. Had the tied pixels
  // changed places, the entries would be 010100 and 650000.
  EXPECT_EQ(Entries(reference), (std::set<uint32_t>{0xFF010000u, 0xFF650100u}));
  // next_permutation returns false once it wraps to sorted order, so starting sorted visits all 24
  // orders.
  std::sort(small.begin(), small.end());
  do {
    LImage b;
    FillBgraImage(b, 4, 1, small);
    LMedianCutColours colours;
    ASSERT_EQ(GenerateMedianCutColours(b, 2, true, never, &colours), L_MEDIAN_CUT_DONE);
    ASSERT_EQ(Entries(colours), Entries(reference));
  } while (std::next_permutation(small.begin(), small.end()));
}

TEST(GenerateMedianCutColours, RefusesBadArguments) {
  LNeverCancel never;
  LImage photo;
  FillBgraImage(photo, 8, 8, PhotoLike(8, 8, 3));
  LImage empty;
  LImage yuv;
  ASSERT_TRUE(yuv.Allocate(L_PIXEL_FORMAT_YUY2, 8, 8));
  struct Case {
    const char* what;
    LImage* image;
    int limit;
    bool opaque;
  } cases[] = {
      {"no image", &empty, 16, true},      {"not an RGB format", &yuv, 16, true}, {"limit 0", &photo, 0, true},
      {"negative limit", &photo, -3, true}, {"limit over 256", &photo, 257, true},
      {"no room beside the transparent entry", &photo, 1, false},
  };
  for (const Case& c : cases) {
    LMedianCutColours colours;
    // A value no refusal would produce, so the 0 checked below shows that the refused call reset
    // the result.
    colours.count = 99;
    EXPECT_EQ(GenerateMedianCutColours(*c.image, c.limit, c.opaque, never, &colours), L_MEDIAN_CUT_REFUSED) << c.what;
    EXPECT_EQ(colours.count, 0) << c.what;
  }
  EXPECT_EQ(GenerateMedianCutColours(photo, 16, true, never, nullptr), L_MEDIAN_CUT_REFUSED);
}

TEST(GenerateMedianCutColours, StopsWhenCancelled) {
  LImage photo;
  FillBgraImage(photo, 32, 32, PhotoLike(32, 32, 4));
  // The run has to ask about cancelling often enough to reach the last value; if it asked more
  // rarely, that run would finish and this test would fail.
  for (int polls : {0, 1, 10, 40}) {
    ktest::CancelAfter cancel(polls);
    LMedianCutColours colours;
    EXPECT_EQ(GenerateMedianCutColours(photo, 256, true, cancel, &colours), L_MEDIAN_CUT_CANCELLED) << polls;
  }
}

}  // namespace

namespace {

// The palette of an image whose colours fall in few histogram cells, made
// the plain way: one record per pixel cut by SplitColorBoxes, each box's
// rounded mean, repeats dropped.
std::vector<uint32_t> PixelRecordPalette(const std::vector<uint32_t>& words, int limit) {
  std::vector<uint8_t> records;
  for (uint32_t w : words) {
    // Red goes first to make it channel 0, since the lower channel wins ties and another order
    // would cut elsewhere.
    records.push_back(uint8_t(w >> 16));
    records.push_back(uint8_t(w >> 8));
    records.push_back(uint8_t(w));
  }
  Split split(records, L_COLOR_RECORD_PLAIN, limit);
  std::vector<uint32_t> palette;
  for (const LColorBox* b = split.list.head; b; b = b->next) {
    uint64_t sum[3] = {0, 0, 0};
    for (uint32_t i = 0; i < b->count; ++i)
      for (int c = 0; c < 3; ++c) sum[c] += b->records[size_t(i) * 3 + c];
    // Adding half the count rounds to nearest: two pixels summing to 3 give (3 + 1) / 2 = 2. A box
    // holds at least one record, so the division is defined.
    const uint64_t half = b->count / 2;
    const uint32_t colour = 0xFF000000u | uint32_t((sum[0] + half) / b->count) << 16 |
                            uint32_t((sum[1] + half) / b->count) << 8 | uint32_t((sum[2] + half) / b->count);
    // A repeated colour keeps its first place, so the palette follows the order of the box list.
    if (std::find(palette.begin(), palette.end(), colour) == palette.end()) palette.push_back(colour);
  }
  return palette;
}

}  // namespace

// An image of few colours is cut pixel by pixel: counting its pixels per
// exact colour instead of keeping a record per pixel gives the same palette,
// entry for entry and in the same order, also where one colour's pixels fall
// on both sides of a cut.
TEST(GenerateMedianCutColours, FewColoursGiveThePaletteOfThePixelRecords) {
  struct Case {
    const char* what;
    int width, height;
    std::vector<uint32_t> words;
    int limit;
  };
  std::vector<Case> cases;
  {
    // A flat picture: a grey ramp (64 cells) with two shapes, many pixels of
    // each colour (66 cells: at least as many entries are asked for, so that
    // the exact colours are cut).
    std::vector<uint32_t> words;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 160; ++x) {
        // Column 0 gives 0 and column 159 gives 255. The step is above 1, so the 160 columns give
        // 160 different greys, more than the limits 128 and 70 can hold.
        const uint32_t grey = uint32_t(x * 255 / 159);
        uint32_t w = 0xFF000000u | grey << 16 | grey << 8 | grey;
        if ((x - 40) * (x - 40) + (y - 30) * (y - 30) < 200) w = 0xFFF27326u;
        if (x > 100 && x < 130 && y > 10 && y < 40) w = 0xFF40CC73u;
        words.push_back(w);
      }
    cases.push_back({"ramp with shapes, 256", 160, 60, words, 256});
    cases.push_back({"ramp with shapes, 128", 160, 60, words, 128});
    cases.push_back({"ramp with shapes, 70", 160, 60, words, 70});
  }
  {
    // Two colours in uneven amounts: the middle pixel falls inside a colour.
    std::vector<uint32_t> words(97, 0xFF102030u);
    words.resize(140, 0xFF90A0B0u);
    // The cut after 70 of 140 pixels leaves 27 of the first colour with the 43 of the second.
    // Their mean red is (27 * 16 + 43 * 144 + 35) / 70 = 95, a mixed entry that cutting between
    // whole colours would miss.
    cases.push_back({"two colours, 97 and 43 pixels, 2", 140, 1, words, 2});
    // Four cuts leave boxes of 70, 18 and 9 pixels of the first colour and 35 and 8 of the second,
    // so dropping repeats leaves the two exact colours.
    cases.push_back({"two colours, 97 and 43 pixels, 5", 140, 1, words, 5});
  }
  {
    // Random colours from a few cells, exact colours repeating.
    std::mt19937 random(7);
    std::vector<uint32_t> words;
    for (int i = 0; i < 64 * 48; ++i) {
      // Six low bits give each channel an offset from 0 to 3: cell 5 with low 27 makes red 103,
      // green 47 and blue 86. The largest channel value is 11 * 20 + 3 = 223, so nothing carries
      // into a neighbour. The 3072 pixels share at most 768 colours, which forces repeats.
      const uint32_t cell = random() % 12, low = random() % 64;
      words.push_back(0xFF000000u | ((cell * 20 + (low & 3)) << 16) | ((cell * 9 + (low >> 2 & 3)) << 8) |
                      (cell * 17 + (low >> 4)));
    }
    cases.push_back({"twelve cells of mixed colours, 40", 64, 48, words, 40});
    cases.push_back({"twelve cells of mixed colours, 255", 64, 48, words, 255});
  }
  for (const Case& c : cases) {
    LImage image;
    FillBgraImage(image, c.width, c.height, c.words);
    LNeverCancel never;
    LMedianCutColours colours;
    ASSERT_EQ(GenerateMedianCutColours(image, c.limit, true, never, &colours), L_MEDIAN_CUT_DONE) << c.what;
    // Compared as lists, so the order and number of entries must match as well as the colours.
    EXPECT_EQ(std::vector<uint32_t>(colours.entries, colours.entries + colours.count),
              PixelRecordPalette(c.words, c.limit))
        << c.what;
  }
}
