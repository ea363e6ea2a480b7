// Pieces shared by the image files (the header, the image, its fills and
// the pixel access), inside the image library.
#pragma once

#include <cstdint>

class LImage;

namespace limage_detail {

// Bytes of a plane of `rows` rows of |stride| bytes; no rows for a negative count.
inline uint64_t PlaneBytes(int64_t stride, int64_t rows) {
  if (stride < 0) stride = -stride;
  if (rows < 0) rows = 0;
  return uint64_t(stride) * uint64_t(rows);
}

// The channels of a BGRA word (blue in the low byte).
inline uint8_t B(uint32_t w) { return static_cast<uint8_t>(w); }
inline uint8_t G(uint32_t w) { return static_cast<uint8_t>(w >> 8); }
inline uint8_t R(uint32_t w) { return static_cast<uint8_t>(w >> 16); }
inline uint8_t A(uint32_t w) { return static_cast<uint8_t>(w >> 24); }

// Sets every pixel of the image to one BGRA colour in its own format.
void FillWithWord(LImage& image, uint32_t bgra);
// Clears the pixels: zero bytes for RGB formats, black for YUV formats.
void EraseImage(LImage& image);

}  // namespace limage_detail
