// Packing 8-bit channels into the 16-bit pixel words (RGB565, ARGB1555,
// RGB555) and widening them back. Packing truncates; widening replicates a
// field's top bits so that 0 stays 0 and the largest field becomes 255.
#pragma once

#include <cstdint>

inline uint16_t PackRgb565(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<uint16_t>(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
}

// The 5-5-5 word with bit 15 set: an opaque ARGB1555 pixel, or RGB555.
inline uint16_t PackRgb555Opaque(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<uint16_t>(0x8000 | ((red >> 3) << 10) | ((green >> 3) << 5) | (blue >> 3));
}

// ARGB1555 with the alpha bit set from an 8-bit alpha of 128 or more.
inline uint16_t PackArgb1555(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  return static_cast<uint16_t>(((alpha >> 7) << 15) | ((red >> 3) << 10) | ((green >> 3) << 5) |
                               (blue >> 3));
}

inline uint8_t Widen5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
inline uint8_t Widen6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

inline void UnpackRgb565(uint16_t w, uint8_t* red, uint8_t* green, uint8_t* blue) {
  *red = Widen5(w >> 11);
  *green = Widen6((w >> 5) & 63);
  *blue = Widen5(w & 31);
}

// The colour of an ARGB1555 or RGB555 word; bit 15 is not looked at.
inline void UnpackRgb555(uint16_t w, uint8_t* red, uint8_t* green, uint8_t* blue) {
  *red = Widen5((w >> 10) & 31);
  *green = Widen5((w >> 5) & 31);
  *blue = Widen5(w & 31);
}

inline uint8_t UnpackArgb1555Alpha(uint16_t w) { return (w & 0x8000) ? 255 : 0; }

// Between the 16-bit formats red and blue stay; green drops or replicates
// its lowest bit.
inline uint16_t RepackRgb565ToRgb555(uint16_t w) {
  return static_cast<uint16_t>(((w >> 1) & 0x7C00) | ((w >> 1) & 0x03E0) | (w & 0x001F));
}
inline uint16_t RepackRgb565ToArgb1555(uint16_t w) {
  return static_cast<uint16_t>(0x8000 | RepackRgb565ToRgb555(w));
}
inline uint16_t RepackRgb555ToRgb565(uint16_t w) {
  const uint32_t g5 = (w >> 5) & 31;
  return static_cast<uint16_t>(((w & 0x7C00) << 1) | (((g5 << 1) | (g5 >> 4)) << 5) | (w & 0x001F));
}
