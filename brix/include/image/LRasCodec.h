// Sun raster files: 1, 8, 24 and 32 bits per pixel, plain or byte-run coded,
// with or without an RGB colour map, read into BGR24 (BGRA32 for 32 bits);
// written as 24-bit standard files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gen/LResult.h"

struct IStream;
class LCancelCheck;
class LImage;

constexpr uint32_t L_RAS_MAGIC = 0x59A66A95;

// A byte-run decode in progress (0x80 0 is one 0x80, 0x80 n v is n + 1
// copies of v, other bytes stand for themselves): a run may carry on into
// the next row.
struct RasRunState {
  uint32_t count = 0;
  uint8_t value = 0;
};

// *bits (may be null) gets 24. Depths other than 1, 8, 24 and 32, types
// above 3, colour maps other than none or RGB, and colour-map indexes
// beyond the map fail. Type 3 (red, green, blue order) is reordered; a
// 32-bit pixel is alpha then the three colour bytes.
LResult DecodeRasFile(IStream* source, LImage* image, int32_t* bits, LCancelCheck& cancel);
// 24-bit type 1 (standard) with no colour map; rows padded to 16 bits; the
// length field holds the size of the pixel data.
LResult EncodeRasFile(LImage& image, IStream* sink);
