/*
 * Writes the negative of an RGB image into a destination of the same size and format, row by row,
 * leaving alpha as it is. The format and size are tested before the destination is created or its
 * pixels are touched.
 */
#include "image/LImageInvert.h"

#include "image/LImage.h"
#include "image/LPixelFormat.h"

#include <cstdint>
#include <cstring>

namespace {

// Inverts one row of `width` pixels of the format; false for formats that
// have no RGB channels.
bool InvertImageRow(int format, uint8_t* to, const uint8_t* from, int width) {
  switch (format) {
    case L_PIXEL_FORMAT_BGRA32:
    case L_PIXEL_FORMAT_RGBA32:
      for (int x = 0; x < width; x++, to += 4, from += 4) {
        to[0] = uint8_t(255 - from[0]);
        to[1] = uint8_t(255 - from[1]);
        to[2] = uint8_t(255 - from[2]);
        to[3] = from[3];
      }
      return true;
    case L_PIXEL_FORMAT_BGR24:
    case L_PIXEL_FORMAT_RGB24:
      for (int x = 0; x < width * 3; x++) to[x] = uint8_t(255 - from[x]);
      return true;
    case L_PIXEL_FORMAT_RGB565:
    case L_PIXEL_FORMAT_ARGB1555:
    case L_PIXEL_FORMAT_RGB555: {
      // Flipping a bit field equals subtracting it from its maximum: 5 bits of 3 become 28. The
      // mask 0x7fff spares the top bit, which is the alpha of ARGB1555.
      const uint16_t mask = format == L_PIXEL_FORMAT_RGB565 ? 0xffff : 0x7fff;
      for (int x = 0; x < width; x++, to += 2, from += 2) {
        uint16_t word;
        std::memcpy(&word, from, 2);
        word ^= mask;
        std::memcpy(to, &word, 2);
      }
      return true;
    }
    default: return false;
  }
}

}  // namespace

LResult InvertImageColours(LImage& destination, LImage& source) {
  if (!source.IsValid() || !source.IsSameSize(destination)) return L_FAILED;
  // With a width of 0 no loop runs, so the null pointers are not used and the call only tells
  // whether the format is supported.
  if (!InvertImageRow(source.format, nullptr, nullptr, 0)) return L_FAILED;
  if (destination.format != source.format) return L_FAILED;
  // A destination that is not yet valid gets its pixels from its own header, whose size and format
  // have passed the tests above.
  if (!destination.IsValid() && (!destination.Create(destination.Info()) || !destination.IsValid())) return L_FAILED;
  LPixelSpan from, to;
  if (!from.AttachReadOnly(source) || !to.AttachWritable(destination)) return L_FAILED;
  while (from.IsInRange() && to.IsInRange()) {
    InvertImageRow(source.format, to.current, from.current, source.width);
    from.Advance();
    to.Advance();
  }
  return L_DONE;
}
