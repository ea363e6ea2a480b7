/*
 * Gives an image a single colour, passed as one BGRA word and converted to the image's own pixel
 * format. For YUV formats the word becomes one Y, U and V value up front, which is then spread
 * over packed pairs or planes. RGB formats get either a zeroed store or a first row written pixel
 * by pixel and copied downwards. Erasing zeroes an RGB store directly and sends other formats
 * through the colour fill.
 */
#include "image/LImage.h"

#include "LImageInternal.h"

#include "image/LYuv.h"

#include <cstring>

// ---------------------------------------------------------------------------
// Filling new pixels: one colour in the image's own format.

namespace {

// The padding at the end of each row is filled too. The product is taken in size_t so that a large
// plane does not overflow int.
void FillPlane(uint8_t* plane, intptr_t stride, int rows, uint8_t value) {
  if (!plane || stride <= 0 || rows <= 0) return;
  memset(plane, value, size_t(stride) * size_t(rows));
}

}  // namespace

namespace limage_detail {

void FillWithWord(LImage& image, uint32_t bgra) {
  // The loops below write whole rows of pixels; a header whose strides are
  // shorter would take them past the store, whose pixels stay cleared then.
  if (!image.IsValid() || !image.StridesHoldRows()) return;
  uint8_t* bits = image.GetBits();
  if (!bits) return;
  const int format = image.format;
  const int r = R(bgra), g = G(bgra), b = B(bgra);
  if (IsYuvPixelFormat(format)) {
    const bool full = format == L_PIXEL_FORMAT_I420_FULL;
    const uint8_t y = full ? RgbToYFull(r, g, b) : RgbToY601(r, g, b);
    const uint8_t u = full ? RgbToCbFull(r, g, b, 0) : RgbToCb601(r, g, b, 0);
    const uint8_t v = full ? RgbToCrFull(r, g, b, 0) : RgbToCr601(r, g, b, 0);
    if (format == L_PIXEL_FORMAT_YUY2) {
      for (int row = 0; row < image.height; ++row) {
        uint8_t* p = bits + intptr_t(row) * image.stride0;
        // An odd width's last pixel has a pair of its own.
        for (int pair = 0; pair < (image.width + 1) / 2; ++pair, p += 4) {
          p[0] = y;
          p[1] = u;
          p[2] = y;
          p[3] = v;
        }
      }
    } else if (format == L_PIXEL_FORMAT_NV12) {
      FillPlane(bits, image.stride0, image.height, y);
      uint8_t* chroma = image.GetPlane1();
      for (int row = 0; chroma && row < image.GetChromaHeight(); ++row) {
        uint8_t* p = chroma + intptr_t(row) * image.stride1;
        for (int i = 0; i < image.GetChromaWidth1(); ++i, p += 2) {
          p[0] = u;
          p[1] = v;
        }
      }
    } else {
      FillPlane(bits, image.stride0, image.height, y);
      FillPlane(image.GetPlane1(), image.stride1, image.GetChromaHeight(), u);
      FillPlane(image.GetPlane2(), image.stride2, image.GetChromaHeight(), v);
    }
    return;
  }
  // Black without alpha is all zero bytes, so one memset does. 0xFF000000 qualifies only in
  // formats without alpha; with alpha its top byte has to be stored, so it goes to the pixel
  // writer.
  if (IsRgbPixelFormat(format) && (bgra == 0 || (!HasAlphaPixelFormat(format) && (bgra & 0xFFFFFF) == 0))) {
    FillPlane(bits, image.stride0, image.height, 0);
    return;
  }
  LPixelWriteFn write = SelectPixelWriter(format);
  if (!write || image.stride0 <= 0) return;
  const int step = GetPixelStep(format);
  for (int x = 0; x < image.width; ++x) write(bits + intptr_t(x) * step, bgra);
  // Row 0 has to be complete before this loop, since the other rows are copies of it, padding
  // included.
  for (int row = 1; row < image.height; ++row)
    memcpy(bits + intptr_t(row) * image.stride0, bits, size_t(image.stride0));
}

void EraseImage(LImage& image) {
  if (IsRgbPixelFormat(image.format)) {
    if (uint8_t* bits = image.GetBits()) memset(bits, 0, image.GetDataSize32());
  } else {
    // Zero bytes are not black in YUV, where neutral chroma is 128, so the zero word goes through
    // the colour conversion.
    FillWithWord(image, 0);
  }
}

}  // namespace limage_detail
