// Small helpers shared by the image operation tests.
#pragma once

#include "image/LImage.h"
#include "image/LPixelFormat.h"

#include "gen/LCancelCheck.h"

#include <cstdint>

namespace image_test {

// A cancel check that asks to stop at its first look.
class LCancelNow : public LNeverCancel {
 public:
  bool IsCancelled() override { return true; }
};

// The pixel at (x, y) of a packed image as a BGRA word, and the reverse.
inline uint32_t Pixel(LImage& image, int x, int y) {
  return SelectPixelReader(image.format)(image.GetBits() + y * image.stride0 + x * GetPixelStep(image.format));
}
inline void SetPixel(LImage& image, int x, int y, uint32_t bgra) {
  SelectPixelWriter(image.format)(image.GetBits() + y * image.stride0 + x * GetPixelStep(image.format), bgra);
}

}  // namespace image_test
