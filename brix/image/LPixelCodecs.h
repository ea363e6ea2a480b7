// Per-pixel access to the packed RGB formats for the bulk converters: each
// format reads its pixel as 8-bit channels (16-bit fields widened by plain
// replication) and writes channels back (16-bit fields truncated).
#pragma once

#include "image/LPixelFormat.h"
#include "image/LRgb16.h"

#include <cstdint>

namespace lpixel {

struct Channels {
  uint8_t r, g, b, a;
};

inline uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void Store16(uint8_t* p, uint16_t w) {
  p[0] = static_cast<uint8_t>(w);
  p[1] = static_cast<uint8_t>(w >> 8);
}

// Left undefined, so using a format that has no specialisation below fails at compile time.
template <int F>
struct Px;

template <>
struct Px<L_PIXEL_FORMAT_BGRA32> {
  static constexpr int kBytes = 4;
  static Channels Get(const uint8_t* p) { return {p[2], p[1], p[0], p[3]}; }
  static void Put(uint8_t* p, Channels c) { p[0] = c.b; p[1] = c.g; p[2] = c.r; p[3] = c.a; }
};
// Without an alpha byte, reading supplies 255 and writing ignores c.a. The fourth byte belongs to
// the next pixel and must not be touched.
template <>
struct Px<L_PIXEL_FORMAT_BGR24> {
  static constexpr int kBytes = 3;
  static Channels Get(const uint8_t* p) { return {p[2], p[1], p[0], 255}; }
  static void Put(uint8_t* p, Channels c) { p[0] = c.b; p[1] = c.g; p[2] = c.r; }
};
template <>
struct Px<L_PIXEL_FORMAT_RGB565> {
  static constexpr int kBytes = 2;
  static Channels Get(const uint8_t* p) {
    Channels c;
    UnpackRgb565(Load16(p), &c.r, &c.g, &c.b);
    c.a = 255;
    return c;
  }
  // The alpha has no place in this format and is not passed on.
  static void Put(uint8_t* p, Channels c) { Store16(p, PackRgb565(c.r, c.g, c.b)); }
};
template <>
struct Px<L_PIXEL_FORMAT_ARGB1555> {
  static constexpr int kBytes = 2;
  static Channels Get(const uint8_t* p) {
    Channels c;
    const uint16_t w = Load16(p);
    UnpackRgb555(w, &c.r, &c.g, &c.b);
    c.a = UnpackArgb1555Alpha(w);
    return c;
  }
  static void Put(uint8_t* p, Channels c) { Store16(p, PackArgb1555(c.r, c.g, c.b, c.a)); }
};
// Shares its colour layout with ARGB1555 but reports full opacity whatever bit 15 holds.
template <>
struct Px<L_PIXEL_FORMAT_RGB555> {
  static constexpr int kBytes = 2;
  static Channels Get(const uint8_t* p) {
    Channels c;
    UnpackRgb555(Load16(p), &c.r, &c.g, &c.b);
    c.a = 255;
    return c;
  }
  static void Put(uint8_t* p, Channels c) { Store16(p, PackRgb555Opaque(c.r, c.g, c.b)); }
};
template <>
struct Px<L_PIXEL_FORMAT_RGBA32> {
  static constexpr int kBytes = 4;
  static Channels Get(const uint8_t* p) { return {p[0], p[1], p[2], p[3]}; }
  static void Put(uint8_t* p, Channels c) { p[0] = c.r; p[1] = c.g; p[2] = c.b; p[3] = c.a; }
};
template <>
struct Px<L_PIXEL_FORMAT_RGB24> {
  static constexpr int kBytes = 3;
  static Channels Get(const uint8_t* p) { return {p[0], p[1], p[2], 255}; }
  static void Put(uint8_t* p, Channels c) { p[0] = c.r; p[1] = c.g; p[2] = c.b; }
};

// One pixel from format S to format D with the alpha rules of the
// converters: alpha carried between formats that have it, opaque from those
// that do not, dropped by those without it.
template <int S, int D>
inline void ConvertPixel(uint8_t* d, const uint8_t* s) {
  // Pairs of 16-bit formats are repacked word to word, which spares them the trip through 8-bit
  // channels. The choice is made at compile time, so no test is left in the pixel loop.
  if constexpr (S == L_PIXEL_FORMAT_RGB565 && D == L_PIXEL_FORMAT_RGB555) {
    Store16(d, RepackRgb565ToRgb555(Load16(s)));
  } else if constexpr (S == L_PIXEL_FORMAT_RGB565 && D == L_PIXEL_FORMAT_ARGB1555) {
    Store16(d, RepackRgb565ToArgb1555(Load16(s)));
  } else if constexpr ((S == L_PIXEL_FORMAT_ARGB1555 || S == L_PIXEL_FORMAT_RGB555) &&
                       D == L_PIXEL_FORMAT_RGB565) {
    // Both 5-5-5 sources can share this branch because the target has nowhere to keep the alpha
    // bit.
    Store16(d, RepackRgb555ToRgb565(Load16(s)));
  } else if constexpr (S == L_PIXEL_FORMAT_ARGB1555 && D == L_PIXEL_FORMAT_RGB555) {
    // The colour fields already sit in the same places, so clearing the alpha bit is enough:
    // 0xFC00 becomes 0x7C00.
    Store16(d, static_cast<uint16_t>(Load16(s) & 0x7FFF));
  } else if constexpr (S == L_PIXEL_FORMAT_RGB555 && D == L_PIXEL_FORMAT_ARGB1555) {
    // Setting the top bit makes the pixel opaque, as a source without alpha requires: 0x7C00
    // becomes 0xFC00.
    Store16(d, static_cast<uint16_t>(Load16(s) | 0x8000));
  } else {
    Px<D>::Put(d, Px<S>::Get(s));
  }
}

// Converts width pixels and leaves row padding alone, so the caller steps from row to row by its
// own strides. Zero or negative widths do nothing.
template <int S, int D>
void ConvertRow(uint8_t* d, const uint8_t* s, int width) {
  int x = 0;
  // Full groups of eight go through a loop of fixed length and the rest singly: a width of 19
  // makes two groups and three single pixels.
  for (; x + 8 <= width; x += 8) {
    for (int k = 0; k < 8; ++k)
      ConvertPixel<S, D>(d + (x + k) * Px<D>::kBytes, s + (x + k) * Px<S>::kBytes);
  }
  for (; x < width; ++x) ConvertPixel<S, D>(d + x * Px<D>::kBytes, s + x * Px<S>::kBytes);
}

}  // namespace lpixel
