// Non-local means noise reduction: every pixel becomes a weighted mean of the
// pixels around it, each weighted by how closely the patch around that pixel
// resembles the patch around the pixel being cleaned, so edges and texture
// survive while noise is averaged away. Patch distances come from one
// summed-area table per search offset (four look-ups per patch whatever its
// size), and each offset serves both pixels of a pair, so half the search
// window is walked.
#pragma once

#include <cstdint>

#include "gen/LResult.h"

class LCancelCheck;
class LImage;

struct ANNoiseReductionParams {
  float strength;       // s: the expected noise level (colours as 0..1)
  float smoothing;      // k: width of the weight fall-off relative to s
  int32_t patchRadius;  // V: half-size of the compared patches
  int32_t searchExtent; // B: the largest offset in each direction
};

// Filters a BGRA32 image in place; alpha never changes. L_DONE when done and
// for images narrower or lower than 12 pixels (unchanged); L_CANCELLED when
// the check (asked before every offset whose dx is a multiple of 8 and after
// each offset) says so, and L_FAILED when out of memory or for an image that
// is not BGRA32: the image is then unchanged, as it is only written at the
// end. While it works, the calling thread flushes subnormal floats to 0; its
// own floating-point setting is back when the call returns.
LResult ReduceNoise(LImage& image, const ANNoiseReductionParams& params, LCancelCheck& cancel);
