// Maps an image onto a palette of at most 256 colours, giving an 8-bit
// indexed image.
#pragma once

#include "image/LPalette.h"

#include "gen/LResult.h"

#include <cstdint>

class LCancelCheck;
class LImage;

struct IndexingRequest {
  LImage* source = nullptr;              // any format the pixel walker reads
  const IndexPalette* palette = nullptr;
  LImage* destination = nullptr;         // becomes L_PIXEL_FORMAT_INDEX8 of the source's size
  int32_t dither = 0;                    // 1: Floyd-Steinberg error diffusion
  // Kept by the caller from one image to the next (an animation's frames):
  // what it knows is reused while the palette stays the same. Null: a cache
  // of the call's own.
  PaletteLookupCache* cache = nullptr;
};

// L_DONE, L_CANCELLED or L_FAILED (with an error text for a bad source,
// palette or destination). Pixels of alpha 0 take the transparent index
// when the palette has one.
LResult ConvertToIndexedColor(const IndexingRequest& request, LCancelCheck& cancel);
