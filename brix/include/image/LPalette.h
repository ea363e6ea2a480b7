// Colour palettes of at most 256 entries and the nearest-colour look-up that
// maps pixels onto them.
#pragma once

#include <cstddef>
#include <cstdint>

// One palette entry: three bytes, blue, green, red.
struct LPaletteEntry {
  uint8_t blue = 0;
  uint8_t green = 0;
  uint8_t red = 0;
};
static_assert(sizeof(LPaletteEntry) == 3, "palette entries are three bytes");

// The palette GeneratePalette fills: owned entries, their count and the
// index of the transparent entry (-1 when there is none).
class LPalette {
 public:
  LPalette() = default;
  ~LPalette();
  LPalette(const LPalette&) = delete;
  LPalette& operator=(const LPalette&) = delete;

  // Frees the entries and allocates n new ones (contents undefined, count
  // n); false with no entries when refused.
  bool Allocate(uint32_t n);
  // Count n and the first n entries of from; nothing when from is null or n
  // is 0. False when the entries cannot be allocated.
  bool CopyEntries(uint32_t n, const LPaletteEntry* from);
  // Appends the colour as a last entry and makes it the transparent one.
  bool AppendTransparentColour(LPaletteEntry colour);
  void Free();

  LPaletteEntry* entries = nullptr;
  uint32_t count = 0;
  int32_t transparentIndex = -1;
};

// The colour table of a GIF block: n entries with their count.
class LColourTable {
 public:
  LColourTable() = default;
  ~LColourTable();
  LColourTable(const LColourTable&) = delete;
  LColourTable& operator=(const LColourTable&) = delete;

  bool Allocate(uint32_t n);
  bool CopyFrom(const LColourTable& other);

  LPaletteEntry* entries = nullptr;
  uint32_t count = 0;
};

// Deletes the held table and stores the new one (which may be null).
void ReplaceColourTable(LColourTable** holder, LColourTable* table);

// The palette an image is mapped onto: count entries (1..256, owned by the
// caller) and the transparent index, -1 for none.
struct IndexPalette {
  const LPaletteEntry* colours = nullptr;
  uint32_t count = 0;
  int32_t transparentIndex = -1;
};

// The entry nearest to the colour by squared distance, skipping the
// transparent entry; an exact match ends the search, ties go to the lower
// index. -1 when no entry was considered.
int FindNearestPaletteIndex(uint8_t blue, uint8_t green, uint8_t red, const IndexPalette& palette);

// Answers of FindNearestPaletteIndex, remembered as they are found: a
// table of recent answers, one slot per hash of the colour (a later colour
// of the same hash takes the slot), over lists of the entries that can be
// nearest in each 16x16x16 colour cube, made on first use. Without the
// tables (too little memory) every look-up searches the palette; the answers
// are the same. The cache keeps its own copy of the palette, so a caller may
// keep it from one image to the next and reuse it while the palette stays the
// same (Prepare).
struct PaletteLookupCache {
  // An entry that can be nearest to some colour of a region: its colour, its
  // index and the squared distance from the region to it.
  struct Candidate {
    uint8_t blue, green, red, index;
    int32_t reach;
  };
  // The entries that can be nearest to a colour of a 16x16x16 cube, by
  // reach and then index: a search among them that stops at the first reach
  // beyond the best distance answers as a search of the palette.
  struct Region {
    Candidate* candidates = nullptr;
    uint16_t count = 0;
    bool made = false;
  };
  // Slots of the answer table: the colour (blue, green << 8, red << 16)
  // shifted up by 8 over the index; kEmptySlot holds nothing (and white at
  // index 255 is then searched each time, which answers the same).
  static constexpr uint32_t kSlotBits = 16;
  static constexpr uint32_t kSlotCount = 1u << kSlotBits;
  static constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;
  static constexpr uint32_t kRegionCount = 1u << 12;
  // The table is only made when at least this much memory is available.
  static constexpr uint64_t kMinimumMemory = 2097152;

  IndexPalette palette;  // colours point into ownColours
  LPaletteEntry ownColours[256];
  uint32_t* slots = nullptr;  // kSlotCount, made with the regions
  uint32_t slotCount = 0;
  uint64_t searches = 0;  // look-ups answered by a search, not a slot
  uint64_t regionsMade = 0;  // candidate lists made since Init
  bool usable = false;    // some entry other than the transparent one exists
  bool initialised = false;
  Region* regions = nullptr;  // kRegionCount, made with the slot table

  PaletteLookupCache() = default;
  PaletteLookupCache(const PaletteLookupCache&) = delete;
  PaletteLookupCache& operator=(const PaletteLookupCache&) = delete;

  // With the memory figure of GetAvailableMemory.
  static void Init(PaletteLookupCache* cache, const IndexPalette& palette);
  // With the available memory given by the caller, in bytes (all 64 bits).
  static void InitWithMemory(PaletteLookupCache* cache, const IndexPalette& palette, uint64_t availableMemory);
  // Keeps what the cache knows when it was made for the same colours, count
  // and transparent index; otherwise Init. A palette of more than 256
  // entries is not kept.
  static void Prepare(PaletteLookupCache* cache, const IndexPalette& palette);
  // An index, or -1 when the palette has no usable entry.
  static int Find(PaletteLookupCache* cache, uint8_t blue, uint8_t green, uint8_t red);
  static void Free(PaletteLookupCache* cache);
};
