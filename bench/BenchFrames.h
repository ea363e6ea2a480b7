// The benchmarks' test picture: a BGRA32 frame with gradients and detail
// rather than a flat colour, the same picture the bench/*.sh scripts hand to
// the outside tools.
#pragma once

#include "image/LImage.h"

#include <cstdint>

// Fills the allocated BGRA32 frame; alpha varies across the frame, or is
// opaque throughout when opaque is set.
inline void FillBenchFrame(LImage& frame, bool opaque = false) {
  const int width = frame.width, height = frame.height;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = frame.GetBits() + intptr_t(y) * frame.stride0;
    for (int x = 0; x < width; ++x) {
      row[4 * x] = uint8_t(x * 255 / width);
      row[4 * x + 1] = uint8_t(y * 255 / height);
      row[4 * x + 2] = uint8_t((x ^ y) * 3);
      row[4 * x + 3] = opaque ? 255 : uint8_t(128 + (x + y) % 128);
    }
  }
}
