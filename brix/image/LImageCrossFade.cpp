/*
 * Blends two images of the same size and format into a third, with weight x for the second and 1 -
 * x for the first. BGRA32, BGR24, RGB565 and I420 are mixed in their own layout. Other formats are
 * converted to BGRA32 first, and the destination then becomes BGRA32 as well.
 */
#include "image/LImageCrossFade.h"

#include "image/LImage.h"
#include "image/LImageConvert.h"

namespace {

struct LMix {
  float keep, take;
  // The cast drops the fraction: at x = 0.25, samples 100 and 200 give 125, while 0 and 255 give
  // 63.
  uint32_t operator()(uint32_t a, uint32_t b) const { return uint32_t(a * keep + b * take); }
};

// Mixes rows of `rowBytes` bytes, one byte a sample.
void MixBytes(const uint8_t* a, const uint8_t* b, uint8_t* out, intptr_t strideA, intptr_t strideB,
              intptr_t strideOut, int rowBytes, int rows, const LMix& mix) {
  for (int row = 0; row < rows; ++row)
    for (int i = 0; i < rowBytes; ++i)
      out[row * strideOut + i] = uint8_t(mix(a[row * strideA + i], b[row * strideB + i]));
}

void MixRgb565(LImage& first, LImage& second, LImage& destination, const LMix& mix) {
  for (int row = 0; row < first.height; ++row) {
    const uint8_t* a = first.GetBits() + intptr_t(row) * first.stride0;
    const uint8_t* b = second.GetBits() + intptr_t(row) * second.stride0;
    uint8_t* out = destination.LockBits() + intptr_t(row) * destination.stride0;
    for (int x = 0; x < first.width; ++x) {
      const uint32_t wa = a[2 * x] | a[2 * x + 1] << 8, wb = b[2 * x] | b[2 * x + 1] << 8;
      // Each channel is unpacked and mixed alone, since a blend of the whole word would carry bits
      // from one channel into the next. At x = 0.5, pure red 0xF800 and black give 15 in the red
      // field, or 0x7800.
      const uint32_t w = mix(wa >> 11, wb >> 11) << 11 | mix((wa >> 5) & 63, (wb >> 5) & 63) << 5 |
                         mix(wa & 31, wb & 31);
      out[2 * x] = uint8_t(w);
      out[2 * x + 1] = uint8_t(w >> 8);
    }
  }
}

bool Walkable(LImage& image) { return image.GetBits() && image.StridesHoldRows(); }

}  // namespace

LResult CrossFadeImages(LImage& first, LImage& second, LImage& destination, float x) {
  if (!first.IsValid() || !second.IsValid() || !destination.IsValid()) return L_FAILED;
  if (first.format != second.format || first.format != destination.format) return L_FAILED;
  // The range test is negated as a whole so that a NaN x is refused too.
  if (!first.IsSameSize(second) || !first.IsSameSize(destination) || !(x >= 0.0f && x <= 1.0f)) return L_FAILED;
  const LMix mix{1.0f - x, x};
  const int format = first.format;
  if (format == L_PIXEL_FORMAT_BGRA32 || format == L_PIXEL_FORMAT_BGR24 || format == L_PIXEL_FORMAT_RGB565 ||
      format == L_PIXEL_FORMAT_I420) {
    if (!Walkable(first) || !Walkable(second) || !Walkable(destination) || !destination.LockBits()) return L_FAILED;
    if (format == L_PIXEL_FORMAT_RGB565) {
      MixRgb565(first, second, destination, mix);
      return L_DONE;
    }
    // These formats hold one byte a sample and need no unpacking. A row is width bytes of luma for
    // I420, and 15 bytes for five BGR24 pixels.
    const int rowBytes = format == L_PIXEL_FORMAT_I420 ? first.width : first.width * GetPixelStep(format);
    MixBytes(first.GetBits(), second.GetBits(), destination.LockBits(), first.stride0, second.stride0,
             destination.stride0, rowBytes, first.height, mix);
    if (format == L_PIXEL_FORMAT_I420) {
      const int rows = first.GetChromaHeight();
      MixBytes(first.GetPlane1(), second.GetPlane1(), destination.GetPlane1(), first.stride1, second.stride1,
               destination.stride1, first.GetChromaWidth1(), rows, mix);
      MixBytes(first.GetPlane2(), second.GetPlane2(), destination.GetPlane2(), first.stride2, second.stride2,
               destination.stride2, first.GetChromaWidth2(), rows, mix);
    }
    return L_DONE;
  }
  LImage a, b;
  LImageInfo header;
  header.Init(L_PIXEL_FORMAT_BGRA32, first.width, first.height);
  a.SetInfo(header);
  b.SetInfo(header);
  if (!ConvertImage(first, a) || !ConvertImage(second, b)) return L_FAILED;
  // The destination is reallocated only after both inputs are converted, so a failed conversion
  // leaves it as it was.
  if (!destination.Allocate(L_PIXEL_FORMAT_BGRA32, destination.width, destination.height)) return L_FAILED;
  MixBytes(a.GetBits(), b.GetBits(), destination.LockBits(), a.stride0, b.stride0, destination.stride0,
           first.width * 4, first.height, mix);
  return L_DONE;
}
