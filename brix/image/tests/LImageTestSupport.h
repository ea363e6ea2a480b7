// Small helpers shared by the image operation tests.
#pragma once

#include "image/LImage.h"
#include "image/LPixelFormat.h"
#include "gen/LProcessorFeatures.h"

#include "gen/LCancelCheck.h"

#include <cstdint>
#include <cstring>
#include <vector>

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

// The processor's own feature flags, then the same with the vector flags
// above SSE2 cleared, so that a test runs both the vector and the plain
// paths; the processor's own flags come back when the object goes.
class FeatureSets {
 public:
  FeatureSets() {
    LProcessorFeatures plain = GetProcessorFeatures();
    plain.sse41 = 0;
    plain.avx2 = 0;
    sets_ = {GetProcessorFeatures(), plain};
  }
  ~FeatureSets() { ProbeProcessorFeatures(); }
  const std::vector<LProcessorFeatures>& Sets() const { return sets_; }
  // Makes the set the one in force and names it for messages.
  static const char* Use(const LProcessorFeatures& set) {
    SetProcessorFeatures(set);
    return set.avx2 ? "avx2" : "sse2";
  }

 private:
  std::vector<LProcessorFeatures> sets_;
};

// Fills a packed image with noise from a fixed generator; every seventh
// pixel is grey (its colour bytes equal) and the first row is flat, so that
// ties and plain runs are in it too.
inline bool MakeNoisePicture(LImage& image, int format, int w, int h, uint32_t seed) {
  if (!image.Allocate(format, w, h) || !image.GetBits()) return false;
  const int step = GetPixelStep(format);
  uint32_t state = seed * 2654435761u + 12345u;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = image.GetBits() + intptr_t(y) * image.stride0 + intptr_t(x) * step;
      for (int c = 0; c < step; ++c) {
        state = state * 1664525u + 1013904223u;
        p[c] = y == 0 ? uint8_t(90 + 40 * c) : uint8_t(state >> 24);
      }
      if ((x + y * w) % 7 == 3) std::memset(p, p[0], step < 3 ? step : 3);
    }
  return true;
}

// FNV-1a over the pixel bytes of every row (not the padding).
inline uint64_t PixelHash(LImage& image) {
  uint64_t h = 14695981039346656037ull;
  const size_t bytes = size_t(image.width) * size_t(GetPixelStep(image.format));
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* row = image.GetBits() + intptr_t(y) * image.stride0;
    for (size_t i = 0; i < bytes; ++i) h = (h ^ row[i]) * 1099511628211ull;
  }
  return h;
}

}  // namespace image_test
