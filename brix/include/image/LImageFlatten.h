// Flattening transparency onto a background colour into a BGR24 copy.
#pragma once

#include "gen/LResult.h"

#include <cstdint>

class LImage;

constexpr int32_t L_FLATTEN_NO_BACKGROUND = -1;

// The destination becomes a BGR24 image of the source's size, resolution
// and pixel aspect. `background` is a BGR word (blue in the low byte), or
// L_FLATTEN_NO_BACKGROUND to drop alpha and keep the colours. BGRA32 and
// ARGB1555 sources are blended onto the background; other RGB formats are
// copied (16-bit fields widened). Formats beyond 0..6 fail.
LResult FlattenToBgr24(LImage& destination, LImage& source, int32_t background);

// background + (difference x alpha x 257 + 255) / 65536 with the quotient
// rounded down, also for negative differences, kept to its low byte.
uint8_t FlattenChannel(uint8_t background, uint8_t value, uint8_t alpha);
