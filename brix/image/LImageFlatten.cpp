/*
 * Converts an RGB image to BGR24, laying it over a background colour if one is given. Pixels are
 * read one at a time, either as 16-bit words or through a reader chosen by format. Alpha takes
 * part only for BGRA32 and ARGB1555, and only with a background; otherwise the stored colour is
 * copied as it is.
 */
#include "image/LImageFlatten.h"

#include "image/LImage.h"
#include "image/LRgb16.h"

namespace {

// Floor of n / 65536. A right shift of a negative value is left to the
// compiler before C++20, so the rounding is spelled out.
int32_t FloorDiv65536(int32_t n) { return n >= 0 ? n / 65536 : -((-n + 65535) / 65536); }

}  // namespace

// Multiplying alpha by 257 stretches 255 to 65535, and the added 255 makes up for dividing by
// 65536. Alpha 255 thus returns exactly `value`, alpha 0 exactly `background`, and 255 over 0 at
// alpha 128 gives 128.
uint8_t FlattenChannel(uint8_t background, uint8_t value, uint8_t alpha) {
  const int32_t difference = int32_t(value) - int32_t(background);
  return static_cast<uint8_t>(background + FloorDiv65536(difference * int32_t(alpha) * 257 + 255));
}

LResult FlattenToBgr24(LImage& destination, LImage& source, int32_t background) {
  if (!source.IsValid() || !IsRgbPixelFormat(source.format) || !source.StridesHoldRows()) return L_FAILED;
  const uint8_t* from = source.GetBits();
  if (!from) return L_FAILED;
  LImageInfo header;
  header.Init(L_PIXEL_FORMAT_BGR24, source.width, source.height);
  header.resolutionX = source.resolutionX;
  header.resolutionY = source.resolutionY;
  header.aspectNumerator = source.aspectNumerator;
  header.aspectDenominator = source.aspectDenominator;
  // Working in place is refused, since the destination is created anew before the source pixels
  // are read.
  if (&destination == &source || !destination.Create(header)) return L_FAILED;
  uint8_t* to = destination.LockBits();
  if (!to) return L_FAILED;
  const bool blend = background != L_FLATTEN_NO_BACKGROUND;
  // Blue is the low byte: 0x102030 means red 0x10, green 0x20 and blue 0x30.
  const uint8_t bb = uint8_t(background), bg = uint8_t(background >> 8), br = uint8_t(background >> 16);
  const int format = source.format;
  LPixelReadFn read = SelectPixelReader(format);
  const int step = GetPixelStep(format);
  for (int row = 0; row < source.height; ++row) {
    const uint8_t* s = from + intptr_t(row) * source.stride0;
    uint8_t* d = to + intptr_t(row) * destination.stride0;
    for (int x = 0; x < source.width; ++x, s += step, d += 3) {
      if (format == L_PIXEL_FORMAT_ARGB1555 && blend) {
        // The top bit of the little-endian word is the one-bit alpha. When clear, the pixel
        // becomes pure background, so no blending is needed.
        if (!(s[1] & 0x80)) {
          d[0] = bb, d[1] = bg, d[2] = br;
          continue;
        }
      }
      uint8_t b, g, r, a = 255;
      if (step == 2) {
        // The 16-bit fields are widened by replicating their top bits.
        const uint16_t w = uint16_t(s[0] | (s[1] << 8));
        if (format == L_PIXEL_FORMAT_RGB565)
          UnpackRgb565(w, &r, &g, &b);
        else
          UnpackRgb555(w, &r, &g, &b);
      } else {
        const uint32_t p = read(s);
        b = uint8_t(p), g = uint8_t(p >> 8), r = uint8_t(p >> 16), a = uint8_t(p >> 24);
      }
      if (format == L_PIXEL_FORMAT_BGRA32 && blend) {
        d[0] = FlattenChannel(bb, b, a);
        d[1] = FlattenChannel(bg, g, a);
        d[2] = FlattenChannel(br, r, a);
      } else {
        d[0] = b, d[1] = g, d[2] = r;
      }
    }
  }
  return L_DONE;
}
