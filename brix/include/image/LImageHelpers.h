// Small helpers of the image library: a fast pseudo-random generator, the
// processor-feature flags of the vector paths, gradient-map colour stops and
// their 256-entry colour table.
#pragma once

#include <cstdint>

class LCancelCheck;
class LImage;

// xorshift128 generator; the four words are never all zero.
struct LRandom {
  uint32_t x = 1, y = 0, z = 0, w = 0;

  // x = RandomInt + 1, y, z, w = RandomInt.
  void SeedRandom();
  // Stores the four words; all zero makes x 1.
  void Seed(uint32_t x, uint32_t y, uint32_t z, uint32_t w);
  uint32_t Next();
};

// Process-wide processor feature flags (0 or 1), probed once at start-up.
struct LProcessorFeatures {
  uint8_t mmx = 0;     // CPUID leaf 1, EDX bit 23
  uint8_t sse = 0;     // EDX bit 25
  uint8_t sse2 = 0;    // EDX bit 26
  uint8_t sse3 = 0;    // ECX bit 0
  uint8_t probed = 0;  // the probe ran
};

// Sets the flags from CPUID leaf 1.
void ProbeProcessorFeatures();
// The flags; probed first when the start-up probe has not run yet.
const LProcessorFeatures& GetProcessorFeatures();

// One colour stop of a gradient map: colour 0xAARRGGBB at a position
// clamped to 0..1. A map's stops form a singly linked list.
struct ANGradientStop {
  ANGradientStop(uint32_t colour, float position);

  // a lies after b (the order used when inserting stops).
  static bool IsAfter(const ANGradientStop& a, const ANGradientStop& b);
  // False only when the colours are equal and the positions equal within 2^-23.
  static bool Differs(const ANGradientStop& a, const ANGradientStop& b);

  ANGradientStop* next = nullptr;
  uint32_t colour;
  float position;
};

// The 256 opaque colours (0xFFRRGGBB) of a gradient map, entry i at
// position i / 256; zeros for an empty list. False when the stops cannot be
// copied for sorting (out of memory); the table is zeros then.
bool BuildGradientColourTable(const ANGradientStop* stops, uint32_t table[256]);

// Tile-mosaic filter: bricks or hexagons with a bevelled edge, each tile in
// the mean colour of the picture under it.
struct LTileMosaicParams {
  float tileSize = 10.0f;  // tiles per image height
  float bevel = 0.1f;      // bevel radius as a fraction of the tile height
  int32_t shape = 0;       // 0 bricks, 1 hexagons
};

// Replaces the image by its mosaic (BGRA32; a BGRA32 source keeps its
// alpha). 0 done, 1 cancelled, 2 failed (invalid image, tile size not
// positive, no memory, or no GDI+ to draw the tile shape: GDI+ must have
// been started).
int ApplyTileMosaic(LImage& image, const LTileMosaicParams& params, LCancelCheck& cancel);
