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
  cache->lowMask = 3;
  cache->highMask = 252;
  cache->searches = 0;
  cache->usable = FindNearestPaletteIndex(0, 0, 0, palette) >= 0;
  // The whole 64-bit figure counts: a machine with more than 4 GiB free must
  // not look short of memory because of the bits above 32.
  if (availableMemory < kMinimumMemory) return;
  cache->slots = static_cast<Slot**>(calloc(kSlotCount, sizeof(Slot*)));
  if (cache->slots) cache->slotCount = kSlotCount;
  cache->regions = static_cast<Region*>(calloc(kRegionCount, sizeof(Region)));
}

namespace {

// The entries that can be nearest to some colour of the cube of that side
// from (blue, green, red) upwards, in index order: those whose nearest point of
// the cube is no further than the least of the entries' furthest points.
// Any other entry is further from every colour of the cube than that entry,
// so a search among these finds what a search of the whole palette finds.
// Null when memory is short (the whole palette is searched then).
uint8_t* MakeCandidates(uint8_t blue, uint8_t green, uint8_t red, int side, const IndexPalette& palette,
                        uint16_t* count) {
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
  uint8_t* list = static_cast<uint8_t*>(malloc(256));
  if (!list) return nullptr;
  for (uint32_t i = 0; i < palette.count && i < 256; ++i) {
    if (int32_t(i) != palette.transparentIndex && nearest[i] <= bound) list[(*count)++] = uint8_t(i);
  }
  return list;
}

// FindNearestPaletteIndex among the candidates (in index order).
int FindNearestCandidate(uint8_t blue, uint8_t green, uint8_t red, const IndexPalette& palette,
                         const uint8_t* candidates, uint32_t count) {
  int best = -1;
  int bestDistance = 0;
  for (uint32_t k = 0; k < count; ++k) {
    const LPaletteEntry& e = palette.colours[candidates[k]];
    const int db = int(blue) - e.blue, dg = int(green) - e.green, dr = int(red) - e.red;
    const int distance = db * db + dg * dg + dr * dr;
    if (distance == 0) return candidates[k];
    if (best < 0 || distance < bestDistance) {
      best = candidates[k];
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
    region.entries = MakeCandidates(uint8_t(blue & 0xF0), uint8_t(green & 0xF0), uint8_t(red & 0xF0), 16,
                                    cache->palette, &region.count);
    if (!region.entries) return nullptr;
    region.made = true;
  }
  return &region;
}

PaletteLookupCache::Slot* NewSlot(PaletteLookupCache* cache) {
  if (!cache->blocks || cache->blockUsed == PaletteLookupCache::kSlotsPerBlock) {
    auto* block = static_cast<PaletteLookupCache::SlotBlock*>(malloc(sizeof(PaletteLookupCache::SlotBlock)));
    if (!block) return nullptr;
    block->next = cache->blocks;
    cache->blocks = block;
    cache->blockUsed = 0;
  }
  PaletteLookupCache::Slot* slot = &cache->blocks->slots[cache->blockUsed++];
  slot->known = 0;
  return slot;
}

}  // namespace

int PaletteLookupCache::Find(PaletteLookupCache* cache, uint8_t blue, uint8_t green, uint8_t red) {
  if (!cache->usable) return -1;
  if (!cache->slots) {
    ++cache->searches;
    return FindNearestPaletteIndex(blue, green, red, cache->palette);
  }
  const uint32_t slotIndex = uint32_t(blue >> 2) * 4096 + uint32_t(green >> 2) * 64 + uint32_t(red >> 2);
  const uint32_t sub = uint32_t(red & 3) + uint32_t(green & 3) * 4 + uint32_t(blue & 3) * 16;
  Slot* slot = cache->slots[slotIndex];
  if (slot && (slot->known >> sub & 1)) return slot->results[sub];
  ++cache->searches;
  const Region* region = RegionOf(cache, blue, green, red);
  const int index = region ? FindNearestCandidate(blue, green, red, cache->palette, region->entries, region->count)
                           : FindNearestPaletteIndex(blue, green, red, cache->palette);
  if (!slot) {
    slot = NewSlot(cache);
    // Without a slot the answer is still right, only not kept.
    if (!slot) return index;
    cache->slots[slotIndex] = slot;
  }
  slot->results[sub] = uint8_t(index);
  slot->known |= uint64_t(1) << sub;
  return index;
}

void PaletteLookupCache::Free(PaletteLookupCache* cache) {
  if (!cache) return;
  if (cache->slots) {
    free(cache->slots);
  }
  while (cache->blocks) {
    SlotBlock* next = cache->blocks->next;
    free(cache->blocks);
    cache->blocks = next;
  }
  cache->blockUsed = 0;
  if (cache->regions) {
    for (uint32_t i = 0; i < kRegionCount; ++i) free(cache->regions[i].entries);
    free(cache->regions);
    cache->regions = nullptr;
  }
  cache->slots = nullptr;
  cache->slotCount = 0;
}
