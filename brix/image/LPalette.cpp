#include "image/LPalette.h"

#include "gen/LMemory.h"

#include <cstdlib>
#include <cstring>

namespace {

// Frees *entries and allocates n new ones (contents undefined); false with
// no entries when refused.
bool AllocateEntries(uint32_t n, LPaletteEntry** entries, uint32_t* count) {
  free(*entries);
  *entries = nullptr;
  *count = 0;
  if (n == 0) return true;
  *entries = static_cast<LPaletteEntry*>(AllocGuarded(n, sizeof(LPaletteEntry)));
  if (!*entries) return false;
  *count = n;
  return true;
}

}  // namespace

LPalette::~LPalette() { Free(); }

void LPalette::Free() {
  free(entries);
  entries = nullptr;
  count = 0;
  transparentIndex = -1;
}

bool LPalette::Allocate(uint32_t n) { return AllocateEntries(n, &entries, &count); }

bool LPalette::CopyEntries(uint32_t n, const LPaletteEntry* from) {
  if (!from || n == 0) return true;
  if (n > count || !entries) {
    if (!Allocate(n)) return false;
  }
  count = n;
  memcpy(static_cast<void*>(entries), from, n * sizeof(LPaletteEntry));
  return true;
}

bool LPalette::AppendTransparentColour(LPaletteEntry colour) {
  const uint32_t n = count;
  LPaletteEntry* grown = static_cast<LPaletteEntry*>(AllocGuarded(size_t(n) + 1, sizeof(LPaletteEntry)));
  if (!grown) return false;
  if (n && entries) memcpy(static_cast<void*>(grown), entries, n * sizeof(LPaletteEntry));
  free(entries);
  entries = grown;
  grown[n] = colour;
  transparentIndex = int32_t(n);
  count = n + 1;
  return true;
}

LColourTable::~LColourTable() { free(entries); }

bool LColourTable::Allocate(uint32_t n) { return AllocateEntries(n, &entries, &count); }

bool LColourTable::CopyFrom(const LColourTable& other) {
  if (&other == this) return true;
  if (!Allocate(other.count)) return false;
  if (count) memcpy(static_cast<void*>(entries), other.entries, count * sizeof(LPaletteEntry));
  return true;
}

void ReplaceColourTable(LColourTable** holder, LColourTable* table) {
  if (!holder) return;
  if (*holder != table) delete *holder;
  *holder = table;
}

int FindNearestPaletteIndex(uint8_t blue, uint8_t green, uint8_t red, const IndexPalette& palette) {
  if (!palette.colours) return -1;
  int best = -1;
  int bestDistance = 0;
  for (uint32_t i = 0; i < palette.count; ++i) {
    if (int32_t(i) == palette.transparentIndex) continue;
    const LPaletteEntry& e = palette.colours[i];
    const int db = int(blue) - e.blue, dg = int(green) - e.green, dr = int(red) - e.red;
    const int distance = db * db + dg * dg + dr * dr;
    if (distance == 0) return int(i);
    if (best < 0 || distance < bestDistance) {
      best = int(i);
      bestDistance = distance;
    }
  }
  return best;
}

void PaletteLookupCache::Init(PaletteLookupCache* cache, const IndexPalette& palette) {
  InitWithMemory(cache, palette, GetAvailableMemory());
}

void PaletteLookupCache::InitWithMemory(PaletteLookupCache* cache, const IndexPalette& palette,
                                        uint64_t availableMemory) {
  if (!cache) return;
  Free(cache);
  cache->palette = palette;
  // The cache answers from its own copy, so that the caller's entries may
  // change or go while the cache is kept.
  if (palette.colours && palette.count <= 256) {
    memcpy(static_cast<void*>(cache->ownColours), palette.colours, palette.count * sizeof(LPaletteEntry));
    cache->palette.colours = cache->ownColours;
  }
  cache->searches = 0;
  cache->regionsMade = 0;
  cache->initialised = true;
  cache->usable = FindNearestPaletteIndex(0, 0, 0, palette) >= 0;
  // The whole 64-bit figure counts: a machine with more than 4 GiB free must
  // not look short of memory because of the bits above 32.
  if (availableMemory < kMinimumMemory) return;
  cache->regions = static_cast<Region*>(calloc(kRegionCount, sizeof(Region)));
  cache->slots = static_cast<uint32_t*>(malloc(kSlotCount * sizeof(uint32_t)));
  if (!cache->regions || !cache->slots) {
    Free(cache);
    cache->initialised = true;
    return;
  }
  memset(cache->slots, 0xFF, kSlotCount * sizeof(uint32_t));
  cache->slotCount = kSlotCount;
}

void PaletteLookupCache::Prepare(PaletteLookupCache* cache, const IndexPalette& palette) {
  if (!cache) return;
  const bool same = cache->initialised && palette.colours && palette.count <= 256 &&
                    cache->palette.colours == cache->ownColours && cache->palette.count == palette.count &&
                    cache->palette.transparentIndex == palette.transparentIndex &&
                    memcmp(cache->ownColours, palette.colours, palette.count * sizeof(LPaletteEntry)) == 0;
  if (!same) Init(cache, palette);
}

namespace {

bool Before(const PaletteLookupCache::Candidate& a, const PaletteLookupCache::Candidate& b) {
  return a.reach < b.reach || (a.reach == b.reach && a.index < b.index);
}

// The entries that can be nearest to some colour of the cube of that side
// from (blue, green, red) upwards, by reach and then index: those whose
// nearest point of the cube is no further than the least of the entries'
// furthest points. Any other entry is further from every colour of the cube
// than that entry, so a search among these finds what a search of the whole
// palette finds. Null when memory is short (the whole palette is searched
// then).
PaletteLookupCache::Candidate* MakeCandidates(uint8_t blue, uint8_t green, uint8_t red, int side,
                                              const IndexPalette& palette, uint16_t* count) {
  *count = 0;
  if (palette.count > 256) return nullptr;
  const int low[3] = {blue, green, red};
  int nearest[256];
  int bound = -1;
  for (uint32_t i = 0; i < palette.count && i < 256; ++i) {
    if (int32_t(i) == palette.transparentIndex) continue;
    const LPaletteEntry& e = palette.colours[i];
    const int value[3] = {e.blue, e.green, e.red};
    int nearSum = 0, farSum = 0;
    for (int c = 0; c < 3; ++c) {
      const int high = low[c] + side - 1;
      // The channel's distance to the cube's nearest and furthest point.
      const int closest = value[c] < low[c] ? low[c] - value[c] : value[c] > high ? value[c] - high : 0;
      const int furthest = value[c] - low[c] > high - value[c] ? value[c] - low[c] : high - value[c];
      nearSum += closest * closest;
      farSum += furthest * furthest;
    }
    nearest[i] = nearSum;
    if (bound < 0 || farSum < bound) bound = farSum;
  }
  uint32_t n = 0;
  for (uint32_t i = 0; i < palette.count && i < 256; ++i) {
    if (int32_t(i) != palette.transparentIndex && nearest[i] <= bound) ++n;
  }
  auto* list = static_cast<PaletteLookupCache::Candidate*>(malloc((n ? n : 1) * sizeof(PaletteLookupCache::Candidate)));
  if (!list) return nullptr;
  for (uint32_t i = 0; i < palette.count && i < 256; ++i) {
    if (int32_t(i) == palette.transparentIndex || nearest[i] > bound) continue;
    const LPaletteEntry& e = palette.colours[i];
    const PaletteLookupCache::Candidate c{e.blue, e.green, e.red, uint8_t(i), nearest[i]};
    // Insertion by reach: the lists are short and mostly come in order.
    uint32_t k = (*count)++;
    while (k > 0 && Before(c, list[k - 1])) {
      list[k] = list[k - 1];
      --k;
    }
    list[k] = c;
  }
  return list;
}

// FindNearestPaletteIndex among the candidates (by reach, then index): the
// least distance, ties to the lower index. A candidate whose reach is beyond
// the best distance so far, and all after it, cannot do better.
int FindNearestCandidate(uint8_t blue, uint8_t green, uint8_t red, const PaletteLookupCache::Candidate* candidates,
                         uint32_t count) {
  int best = -1;
  int bestDistance = 0x7FFFFFFF;
  for (uint32_t k = 0; k < count; ++k) {
    const PaletteLookupCache::Candidate& c = candidates[k];
    if (c.reach > bestDistance) break;
    const int db = int(blue) - c.blue, dg = int(green) - c.green, dr = int(red) - c.red;
    const int distance = db * db + dg * dg + dr * dr;
    if (distance < bestDistance || (distance == bestDistance && c.index < best)) {
      best = c.index;
      bestDistance = distance;
    }
  }
  return best;
}

// The region of the colour, its candidates made on first use; null when
// memory is short.
const PaletteLookupCache::Region* RegionOf(PaletteLookupCache* cache, uint8_t blue, uint8_t green, uint8_t red) {
  if (!cache->regions) return nullptr;
  PaletteLookupCache::Region& region = cache->regions[uint32_t(blue >> 4) * 256 + uint32_t(green >> 4) * 16 +
                                                      uint32_t(red >> 4)];
  if (!region.made) {
    region.candidates = MakeCandidates(uint8_t(blue & 0xF0), uint8_t(green & 0xF0), uint8_t(red & 0xF0), 16,
                                       cache->palette, &region.count);
    if (!region.candidates) return nullptr;
    region.made = true;
    ++cache->regionsMade;
  }
  return &region;
}

}  // namespace

int PaletteLookupCache::Find(PaletteLookupCache* cache, uint8_t blue, uint8_t green, uint8_t red) {
  if (!cache->usable) return -1;
  if (!cache->slots) {
    ++cache->searches;
    return FindNearestPaletteIndex(blue, green, red, cache->palette);
  }
  // One small table that stays in the processor's cache: an image of
  // millions of colours (gradients under error diffusion) mostly misses any
  // table, and a miss costs only a short candidate search.
  const uint32_t colour = uint32_t(blue) | uint32_t(green) << 8 | uint32_t(red) << 16;
  uint32_t& slot = cache->slots[(colour * 0x9E3779B1u) >> (32 - kSlotBits)];
  if (slot != kEmptySlot && slot >> 8 == colour) return int(slot & 0xFF);
  ++cache->searches;
  const Region* region = RegionOf(cache, blue, green, red);
  const int index = region ? FindNearestCandidate(blue, green, red, region->candidates, region->count)
                           : FindNearestPaletteIndex(blue, green, red, cache->palette);
  slot = colour << 8 | uint32_t(index);
  return index;
}

void PaletteLookupCache::Free(PaletteLookupCache* cache) {
  if (!cache) return;
  free(cache->slots);
  cache->slots = nullptr;
  cache->slotCount = 0;
  if (cache->regions) {
    for (uint32_t i = 0; i < kRegionCount; ++i) free(cache->regions[i].candidates);
    free(cache->regions);
    cache->regions = nullptr;
  }
  cache->initialised = false;
}
