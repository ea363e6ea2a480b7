#include "image/LPalette.h"

#include "image/LRandom.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

int BruteNearest(uint8_t b, uint8_t g, uint8_t r, const std::vector<LPaletteEntry>& colours, int transparent) {
  int best = -1;
  int bestDistance = 1 << 30;
  for (size_t i = 0; i < colours.size(); ++i) {
    if (int(i) == transparent) continue;
    const int db = b - colours[i].blue, dg = g - colours[i].green, dr = r - colours[i].red;
    const int d = db * db + dg * dg + dr * dr;
    if (d < bestDistance) {
      bestDistance = d;
      best = int(i);
    }
  }
  return best;
}

TEST(LPalette, AllocateCopyAndAppendTransparent) {
  LPalette palette;
  EXPECT_EQ(palette.transparentIndex, -1);
  const LPaletteEntry colours[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  ASSERT_TRUE(palette.CopyEntries(3, colours));
  ASSERT_EQ(palette.count, 3u);
  EXPECT_EQ(palette.entries[2].red, 9);
  // Null source or zero count change nothing.
  ASSERT_TRUE(palette.CopyEntries(0, colours));
  ASSERT_TRUE(palette.CopyEntries(2, nullptr));
  EXPECT_EQ(palette.count, 3u);

  ASSERT_TRUE(palette.AppendTransparentColour(LPaletteEntry{10, 11, 12}));
  EXPECT_EQ(palette.count, 4u);
  EXPECT_EQ(palette.transparentIndex, 3);
  EXPECT_EQ(palette.entries[0].blue, 1);
  EXPECT_EQ(palette.entries[2].red, 9);
  EXPECT_EQ(palette.entries[3].blue, 10);
  EXPECT_EQ(palette.entries[3].red, 12);

  ASSERT_TRUE(palette.Allocate(5));
  EXPECT_EQ(palette.count, 5u);

  LColourTable* held = new LColourTable();
  ASSERT_TRUE(held->Allocate(2));
  held->entries[1] = LPaletteEntry{20, 21, 22};
  LColourTable copy;
  ASSERT_TRUE(copy.CopyFrom(*held));
  EXPECT_EQ(copy.count, 2u);
  EXPECT_EQ(copy.entries[1].green, 21);
  ReplaceColourTable(&held, nullptr);
  EXPECT_EQ(held, nullptr);
}

TEST(FindNearestPaletteIndex, ExactTiesTransparentAndEmpty) {
  const LPaletteEntry colours[4] = {{0, 0, 0}, {10, 10, 10}, {20, 20, 20}, {10, 10, 10}};
  IndexPalette palette{colours, 4, -1};
  EXPECT_EQ(FindNearestPaletteIndex(10, 10, 10, palette), 1);
  // (5,5,5) is as far from entry 0 as from entry 1: the lower index wins.
  EXPECT_EQ(FindNearestPaletteIndex(5, 5, 5, palette), 0);
  EXPECT_EQ(FindNearestPaletteIndex(16, 16, 16, palette), 2);
  // The transparent entry is never an answer, even an exact one.
  palette.transparentIndex = 1;
  EXPECT_EQ(FindNearestPaletteIndex(10, 10, 10, palette), 3);
  const IndexPalette onlyTransparent{colours, 1, 0};
  EXPECT_EQ(FindNearestPaletteIndex(1, 2, 3, onlyTransparent), -1);
  const IndexPalette none{nullptr, 0, -1};
  EXPECT_EQ(FindNearestPaletteIndex(1, 2, 3, none), -1);
}

// The cache (with and without its table) answers as a plain search over the
// palette does, for random colours and palettes, transparent entry included.
TEST(PaletteLookupCache, AgreesWithBruteForce) {
  LRandom random;
  random.Seed(7, 11, 13, 17);
  for (int round = 0; round < 6; ++round) {
    std::vector<LPaletteEntry> colours(1 + random.Next() % 256);
    for (LPaletteEntry& c : colours) {
      const uint32_t v = random.Next();
      c = LPaletteEntry{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
    }
    const int transparent = round % 2 ? int(random.Next() % colours.size()) : -1;
    const IndexPalette palette{colours.data(), uint32_t(colours.size()), transparent};
    PaletteLookupCache cached, searching;
    PaletteLookupCache::InitWithMemory(&cached, palette, uint64_t(1) << 30);
    PaletteLookupCache::InitWithMemory(&searching, palette, 0);
    ASSERT_NE(cached.slots, nullptr);
    ASSERT_EQ(searching.slots, nullptr);
    for (int i = 0; i < 4000; ++i) {
      // Colours from a small range so that many repeat and come from slots.
      const uint32_t v = random.Next();
      const uint8_t b = uint8_t(v) & 0x3F, g = uint8_t(v >> 8) & 0x3F, r = uint8_t(v >> 16);
      const int expected = BruteNearest(b, g, r, colours, transparent);
      ASSERT_EQ(PaletteLookupCache::Find(&cached, b, g, r), expected);
      ASSERT_EQ(PaletteLookupCache::Find(&searching, b, g, r), expected);
    }
    PaletteLookupCache::Free(&cached);
    PaletteLookupCache::Free(&searching);
  }
}

TEST(PaletteLookupCache, SecondLookUpComesFromTheSlot) {
  const LPaletteEntry colours[2] = {{0, 0, 0}, {200, 200, 200}};
  const IndexPalette palette{colours, 2, -1};
  PaletteLookupCache cache;
  PaletteLookupCache::InitWithMemory(&cache, palette, 64u << 20);
  ASSERT_NE(cache.slots, nullptr);
  EXPECT_EQ(cache.slotCount, PaletteLookupCache::kSlotCount);
  EXPECT_EQ(PaletteLookupCache::Find(&cache, 150, 150, 150), 1);
  EXPECT_EQ(cache.searches, 1u);
  EXPECT_EQ(PaletteLookupCache::Find(&cache, 150, 150, 150), 1);
  EXPECT_EQ(cache.searches, 1u);
  // A neighbouring colour: searched once, then kept.
  EXPECT_EQ(PaletteLookupCache::Find(&cache, 151, 150, 150), 1);
  EXPECT_EQ(PaletteLookupCache::Find(&cache, 151, 150, 150), 1);
  EXPECT_EQ(cache.searches, 2u);
  PaletteLookupCache::Free(&cache);
  EXPECT_EQ(cache.slots, nullptr);
}

// The table is made by the full 64-bit memory figure: 4 GiB + 256 bytes is
// plenty, though its low 32 bits alone would be under 2 MiB.
TEST(PaletteLookupCache, MemoryFigureCountsAllSixtyFourBits) {
  const LPaletteEntry colours[1] = {{1, 2, 3}};
  const IndexPalette palette{colours, 1, -1};
  struct Case {
    uint64_t memory;
    bool table;
  };
  const Case cases[] = {
      {(uint64_t(1) << 32) + 256, true},
      {(uint64_t(5) << 32) + 1, true},
      {2097152, true},
      {2097151, false},
      {0, false},
  };
  for (const Case& c : cases) {
    PaletteLookupCache cache;
    PaletteLookupCache::InitWithMemory(&cache, palette, c.memory);
    EXPECT_EQ(cache.slots != nullptr, c.table) << c.memory;
    // Under 2 MiB every look-up searches; the answer is the same.
    EXPECT_EQ(PaletteLookupCache::Find(&cache, 9, 9, 9), 0);
    EXPECT_EQ(PaletteLookupCache::Find(&cache, 9, 9, 9), 0);
    EXPECT_EQ(cache.searches, c.table ? 1u : 2u) << c.memory;
    PaletteLookupCache::Free(&cache);
  }
}

// The cache answers as the plain search over every entry, least distance
// and then lowest index, across the whole colour cube, for palettes whose
// candidates tie in reach and in distance.
TEST(PaletteLookupCache, AgreesWithTheSearchOverTheCube) {
  LRandom random;
  random.Seed(3, 5, 7, 9);
  struct Case {
    const char* name;
    std::vector<LPaletteEntry> colours;
    int transparent;
  };
  std::vector<Case> cases;
  std::vector<LPaletteEntry> full(256);
  for (LPaletteEntry& c : full) {
    const uint32_t v = random.Next();
    c = LPaletteEntry{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
  }
  cases.push_back({"256 random colours", full, -1});
  cases.push_back({"256 random colours, one transparent", full, 100});
  // Duplicates: the first of equal entries wins, wherever the others sort.
  std::vector<LPaletteEntry> doubled(240);
  for (size_t i = 0; i < doubled.size(); ++i) doubled[i] = full[(i * 7) % 60];
  cases.push_back({"entries repeated in scattered order", doubled, -1});
  // A ramp of even steps: colours halfway between two entries tie.
  std::vector<LPaletteEntry> ramp;
  for (int i = 255; i >= 0; i -= 17) ramp.push_back(LPaletteEntry{uint8_t(i), uint8_t(i), uint8_t(i)});
  for (int i = 0; i < 256; i += 34) ramp.push_back(LPaletteEntry{uint8_t(i), 0, uint8_t(255 - i)});
  cases.push_back({"grey ramp falling, a hue ramp rising", ramp, -1});
  // Symmetric about a region's corner: many equal distances and reaches.
  std::vector<LPaletteEntry> corners;
  for (int b : {8, 24, 40}) {
    for (int g : {8, 24, 40}) {
      for (int r : {40, 24, 8}) corners.push_back(LPaletteEntry{uint8_t(b), uint8_t(g), uint8_t(r)});
    }
  }
  cases.push_back({"a lattice astride region corners", corners, 13});
  cases.push_back({"one entry", {LPaletteEntry{1, 2, 3}}, -1});
  for (const Case& c : cases) {
    const IndexPalette palette{c.colours.data(), uint32_t(c.colours.size()), c.transparent};
    PaletteLookupCache cache;
    PaletteLookupCache::InitWithMemory(&cache, palette, uint64_t(1) << 30);
    for (int b = 0; b < 256; b += 3) {
      for (int g = 1; g < 256; g += 5) {
        for (int r = 2; r < 256; r += 4) {
          ASSERT_EQ(PaletteLookupCache::Find(&cache, uint8_t(b), uint8_t(g), uint8_t(r)),
                    BruteNearest(uint8_t(b), uint8_t(g), uint8_t(r), c.colours, c.transparent))
              << c.name << " at " << b << "," << g << "," << r;
        }
      }
    }
    PaletteLookupCache::Free(&cache);
  }
}

// Prepare keeps what the cache knows while the palette is the same (even
// from other storage) and starts again when any part of it changes.
TEST(PaletteLookupCache, KeptWhileThePaletteStaysTheSame) {
  std::vector<LPaletteEntry> first = {{0, 0, 0}, {200, 200, 200}, {10, 200, 30}};
  struct Case {
    const char* name;
    std::vector<LPaletteEntry> colours;
    int transparent;
    bool kept;
  };
  const Case cases[] = {
      {"the same colours elsewhere", first, -1, true},
      {"one channel of one entry changed", {{0, 0, 0}, {200, 201, 200}, {10, 200, 30}}, -1, false},
      {"a transparent entry", first, 2, false},
      {"one entry fewer", {{0, 0, 0}, {200, 200, 200}}, -1, false},
  };
  for (const Case& c : cases) {
    PaletteLookupCache cache;
    PaletteLookupCache::Prepare(&cache, IndexPalette{first.data(), 3, -1});
    ASSERT_EQ(PaletteLookupCache::Find(&cache, 150, 150, 150), 1);
    ASSERT_EQ(cache.searches, 1u);
    // The caller's entries may change once the cache has them.
    std::vector<LPaletteEntry> copy = c.colours;
    PaletteLookupCache::Prepare(&cache, IndexPalette{copy.data(), uint32_t(copy.size()), c.transparent});
    copy.assign(copy.size(), LPaletteEntry{150, 150, 150});
    // Kept: the answer and the region are known; started again: nothing is.
    EXPECT_EQ(cache.searches, c.kept ? 1u : 0u) << c.name;
    EXPECT_EQ(cache.regionsMade, c.kept ? 1u : 0u) << c.name;
    ASSERT_EQ(PaletteLookupCache::Find(&cache, 150, 150, 150), 1) << c.name;
    EXPECT_EQ(cache.searches, 1u) << c.name;
    // The answers come from the palette given, not from the caller's storage.
    const int expected = c.transparent == 2 || c.colours.size() < 3 ? 0 : 2;
    ASSERT_EQ(PaletteLookupCache::Find(&cache, 12, 150, 25), expected) << c.name;
    PaletteLookupCache::Free(&cache);
  }
}

}  // namespace
