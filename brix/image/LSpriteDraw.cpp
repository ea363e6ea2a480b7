/*
 * Draws an image scaled and turned over a picture, with bilinear sampling from a chain of halved
 * copies. Build turns the image into premultiplied blue, green, red, alpha levels and records the
 * box of visible pixels in each. TurnedSpriteMapping gives the inverse transform, from picture
 * pixels to sprite coordinates, and LevelFor picks the copy to read. DrawSpriteOver then trims the
 * mapping to that box and, row by row, finds the span of covered pixels, samples it into a 16-bit
 * buffer and blends it. Build has to succeed first, since a level index is valid only below its
 * count.
 */
#include "image/LSpriteDraw.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Positions step through a row in 16.16 fixed point; 64 bits keep far
// mappings from wrapping.
constexpr int kFraction = 16;
constexpr double kOne = 65536.0;
// A level value of a full byte: 255 x 128.
constexpr uint32_t kFull = L_SPRITE_FULL;

// The pixels start uninitialised, so callers must write all of them. The size is set even when the
// allocation fails; Build then clears the levels.
bool AllocateLevel(LSpriteLevel& level, int width, int height) {
  level.width = width, level.height = height;
  level.pixels.reset(new (std::nothrow) uint8_t[size_t(width) * size_t(height) * 4]);
  return level.pixels != nullptr;
}

// Takes straight alpha in either channel order and stores one order, so later steps need not know
// the source format. Rounding keeps each colour at or below its alpha: 255 at alpha 128 gives 128.
// The blending relies on that to stay within a byte.
bool MakeLevelZero(LImage& sprite, LSpriteLevel& level) {
  const bool bgra = sprite.format == L_PIXEL_FORMAT_BGRA32;
  if (!bgra && sprite.format != L_PIXEL_FORMAT_RGBA32) return false;
  const uint8_t* bits = sprite.GetBits();
  if (!bits || !sprite.IsValid() || !AllocateLevel(level, sprite.width, sprite.height)) return false;
  const int red = bgra ? 2 : 0, blue = bgra ? 0 : 2;
  uint8_t* d = level.pixels.get();
  for (int y = 0; y < sprite.height; ++y) {
    const uint8_t* s = bits + size_t(y) * sprite.stride0;
    for (int x = 0; x < sprite.width; ++x, s += 4, d += 4) {
      const uint32_t a = s[3];
      d[0] = uint8_t((s[blue] * a + 127) / 255);
      d[1] = uint8_t((s[1] * a + 127) / 255);
      d[2] = uint8_t((s[red] * a + 127) / 255);
      d[3] = uint8_t(a);
    }
  }
  return true;
}

void FindCoverage(LSpriteLevel& level) {
  level.left = level.width, level.top = level.height, level.right = 0, level.bottom = 0;
  for (int y = 0; y < level.height; ++y) {
    const uint8_t* row = level.Row(y);
    for (int x = 0; x < level.width; ++x) {
      if (row[4 * x + 3] == 0) continue;
      level.left = std::min(level.left, x), level.right = std::max(level.right, x + 1);
      // Rows come in rising order, so the latest row with a visible pixel is the bottom without a
      // comparison.
      level.top = std::min(level.top, y), level.bottom = y + 1;
    }
  }
  // With no visible pixel the box is still inside out; zeros give the empty box that
  // TrimToCoverage tests for.
  if (level.left >= level.right) level.left = level.top = level.right = level.bottom = 0;
}

// Averages blocks of two by two. Odd sizes round up and the last column or row is paired with
// itself: 5 wide gives 3, the third from pixel 4 twice. As the colours are premultiplied,
// transparent pixels add no tint to the average.
bool MakeHalfLevel(const LSpriteLevel& from, LSpriteLevel& level) {
  const int w = (from.width + 1) / 2, h = (from.height + 1) / 2;
  if (!AllocateLevel(level, w, h)) return false;
  uint8_t* d = level.pixels.get();
  for (int y = 0; y < h; ++y) {
    const uint8_t* r0 = from.Row(2 * y);
    const uint8_t* r1 = from.Row(std::min(2 * y + 1, from.height - 1));
    for (int x = 0; x < w; ++x, d += 4) {
      const size_t x0 = size_t(2 * x) * 4, x1 = size_t(std::min(2 * x + 1, from.width - 1)) * 4;
      for (int c = 0; c < 4; ++c)
        d[c] = uint8_t((uint32_t(r0[x0 + c]) + r0[x1 + c] + r1[x0 + c] + r1[x1 + c] + 2) >> 2);
    }
  }
  return true;
}

// Lays one premultiplied sample (128 x the byte values) over a straight
// destination pixel of the given alpha; colour only when da is 255.
inline void OverOpaque(const uint32_t s[4], uint8_t* d) {
  // The sample's alpha must not exceed kFull, or this unsigned difference wraps. With alpha 16320
  // (half), a black sample over 100 gives 100 * 16320 / 255 = 6400, and (6400 + 64) >> 7 = 50.
  const uint32_t keep = kFull - s[3];
  for (int c = 0; c < 3; ++c) d[c] = uint8_t((s[c] + d[c] * keep / 255 + 64) >> 7);
}

inline void OverStraight(const uint32_t s[4], uint8_t* d) {
  const uint32_t da = d[3];
  if (da == 255) {
    OverOpaque(s, d);
    return;
  }
  // out alpha = a + da (1 - a); colours are weighted by their own alphas.
  const float a = float(s[3]) * (1.0f / kFull);
  const float under = float(da) * (1.0f - a);
  const float outA = a * 255.0f + under;
  // Both alphas are zero here, and the colours below would be divided by zero.
  if (outA <= 0.0f) return;
  for (int c = 0; c < 3; ++c) {
    // The sum is divided by the output alpha because the destination stores straight colours. Over
    // an empty pixel, colour 8160 with alpha 16320 gives 63.75 * 255 / 127.5 = 127.5, stored as
    // 128: the colour before premultiplying.
    const float v = (float(s[c]) * (255.0f / kFull) * 255.0f + float(d[c]) * under) / outA;
    d[c] = uint8_t(std::min(v + 0.5f, 255.0f));
  }
  d[3] = uint8_t(std::min(outA + 0.5f, 255.0f));
}

}  // namespace

// Either the whole chain is built or the object is left empty. The chain may end before
// levelCount, at one pixel by one: 5 x 3 gives 3 x 2, 2 x 1 and 1 x 1, four levels in all.
bool LSpriteLevels::Build(LImage& sprite, int levelCount) {
  Clear();
  levelCount = std::max(1, std::min(levelCount, kMaxLevels));
  if (!MakeLevelZero(sprite, levels_[0])) {
    Clear();
    return false;
  }
  FindCoverage(levels_[0]);
  count_ = 1;
  while (count_ < levelCount && (levels_[count_ - 1].width > 1 || levels_[count_ - 1].height > 1)) {
    if (!MakeHalfLevel(levels_[count_ - 1], levels_[count_])) {
      Clear();
      return false;
    }
    FindCoverage(levels_[count_]);
    ++count_;
  }
  return true;
}

void LSpriteLevels::Clear() {
  for (LSpriteLevel& level : levels_) {
    level.pixels.reset();
    level.width = level.height = 0;
  }
  count_ = 0;
}

int LSpriteLevels::LevelFor(double scaleX, double scaleY) const {
  int level = 0;
  while (level + 1 < count_ && levels_[level + 1].width >= scaleX * Width() &&
         levels_[level + 1].height >= scaleY * Height())
    ++level;
  return level;
}

LSpriteMapping TurnedSpriteMapping(double width, double height, double cx, double cy, double scaleX, double scaleY,
                                   double degrees) {
  double turns = degrees / 360.0;
  // Brings the angle into one turn, so that -90 degrees becomes 0.75 and meets the exact cases
  // below.
  turns -= std::floor(turns);
  double c = std::cos(turns * 2 * 3.14159265358979323846), s = std::sin(turns * 2 * 3.14159265358979323846);
  // Quarter turns keep exact pixel centres.
  if (turns == 0.0) c = 1, s = 0;
  if (turns == 0.25) c = 0, s = 1;
  if (turns == 0.5) c = -1, s = 0;
  if (turns == 0.75) c = 0, s = -1;
  LSpriteMapping m;
  // (u, v) = centre + S^-1 R^-1 (pixel centre - (cx, cy)).
  const double dx = 0.5 - cx, dy = 0.5 - cy;
  // The 0.5 in dx and dy lets callers pass whole pixel indices. The scales must not be zero. For
  // width 10, scale 2, cx 10 and no turn, ux is 0.5 and u0 is -9.5 / 2 + 5 = 0.25, so pixels 0 to
  // 19 map to 0.25 to 9.75.
  m.ux = c / scaleX, m.uy = s / scaleX, m.u0 = (dx * c + dy * s) / scaleX + width / 2;
  m.vx = -s / scaleY, m.vy = c / scaleY, m.v0 = (-dx * s + dy * c) / scaleY + height / 2;
  m.left = 0, m.top = 0, m.right = width, m.bottom = height;
  return m;
}

LSpriteMapping TrimToCoverage(const LSpriteLevels& levels, int level, const LSpriteMapping& mapping) {
  LSpriteMapping m = mapping;
  const LSpriteLevel& l = levels.Level(level);
  if (l.left >= l.right) {
    // An empty range makes SpriteRowSpan reject every row.
    m.right = m.left;
    return m;
  }
  // A sample at level coordinate c (centres at i + 0.5) reads pixels
  // floor(c - 0.5) and the one after: some alpha only for c in
  // (left - 0.5, right + 0.5); widened to whole level pixels.
  const double kx = double(levels.Width()) / l.width, ky = double(levels.Height()) / l.height;
  // The box is scaled back to full sprite units, and the mapping's own limits still hold. With kx
  // 2, a box from 10 to 20 becomes 18 to 42.
  m.left = std::max(m.left, (l.left - 1) * kx), m.right = std::min(m.right, (l.right + 1) * kx);
  m.top = std::max(m.top, (l.top - 1) * ky), m.bottom = std::min(m.bottom, (l.bottom + 1) * ky);
  return m;
}

// Finds the run of pixels in row y whose mapped point lies in the mapping's half-open rectangle.
// For ux 0.5, u0 0.25 and limits 0 to 10, the bounds are -0.5 and 19.5, and the run ends before
// pixel 20.
bool SpriteRowSpan(const LSpriteMapping& m, int y, int clipFrom, int clipTo, int* from, int* to) {
  double lo = clipFrom, hi = clipTo;
  // a x + b within [low, high): one interval of x per axis.
  auto limit = [&](double a, double b, double low, double high) {
    if (a == 0) {
      // Without a slope the whole row is in or out. The other axis can only narrow the interval
      // further, so it stays empty.
      if (b < low || b >= high) hi = lo - 1;
      return;
    }
    double x0 = (low - b) / a, x1 = (high - b) / a;
    if (x0 > x1) std::swap(x0, x1);
    lo = std::max(lo, x0);
    hi = std::min(hi, x1);
  };
  limit(m.ux, m.uy * y + m.u0, m.left, m.right);
  limit(m.vx, m.vy * y + m.v0, m.top, m.bottom);
  // Past this test both bounds lie within the clip, so the casts to int below cannot overflow.
  if (!(lo <= hi)) return false;
  // The bounds found in floating point can be off by a rounding: widen by
  // one pixel and keep only the pixels whose point is inside.
  int a = std::max(clipFrom, int(std::floor(lo)) - 1), b = std::min(clipTo, int(std::ceil(hi)) + 1);
  // Both coordinates are linear in x, so the pixels inside form one run and trimming its two ends
  // is enough.
  auto inside = [&](int x) {
    const double u = m.ux * x + m.uy * y + m.u0, v = m.vx * x + m.vy * y + m.v0;
    return u >= m.left && u < m.right && v >= m.top && v < m.bottom;
  };
  while (a < b && !inside(a)) ++a;
  while (b > a && !inside(b - 1)) --b;
  *from = a;
  *to = b;
  return a < b;
}

namespace {

// Both stages round: a row's pair to 1/128 of a level, then the two rows.
inline void BlendTaps(const uint8_t* p00, const uint8_t* p10, const uint8_t* p01, const uint8_t* p11, uint32_t tx,
                      uint32_t ty, uint16_t* out) {
  for (int c = 0; c < 4; ++c) {
    // Halving keeps the largest value at (255 * 256 + 1) >> 1 = 32640, which fits a signed 16-bit
    // number, as the vector version needs. Taps 0 and 255 with tx 64 give 8160, which is 63.75 *
    // 128.
    const uint32_t top = (p00[c] * (256 - tx) + p10[c] * tx + 1) >> 1;
    const uint32_t bottom = (p01[c] * (256 - tx) + p11[c] * tx + 1) >> 1;
    out[c] = uint16_t((top * (256 - ty) + bottom * ty + 128) >> 8);
  }
}

// The same arithmetic four channels at a time; the two taps of a row are
// read together, so the pixel right of x0 must lie inside the level.
inline void BlendTapsVector(const uint8_t* row0, const uint8_t* row1, uint32_t tx, uint32_t ty, uint16_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i r0 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row0)), zero);
  const __m128i r1 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row1)), zero);
  // Each 32-bit lane holds the left weight low and the right weight high, matching the interleaved
  // left and right taps that the multiply-add sums in pairs.
  const __m128i wx = _mm_set1_epi32(int32_t((tx << 16) | (256 - tx)));
  __m128i top = _mm_madd_epi16(_mm_unpacklo_epi16(r0, _mm_srli_si128(r0, 8)), wx);
  __m128i bottom = _mm_madd_epi16(_mm_unpacklo_epi16(r1, _mm_srli_si128(r1, 8)), wx);
  const __m128i one = _mm_set1_epi32(1);
  top = _mm_srli_epi32(_mm_add_epi32(top, one), 1);
  bottom = _mm_srli_epi32(_mm_add_epi32(bottom, one), 1);
  // The pack saturates at 32767, above the largest row value, so it changes nothing and the
  // results equal those of BlendTaps; edge and inner pixels join without a seam.
  const __m128i pairs = _mm_unpacklo_epi16(_mm_packs_epi32(top, top), _mm_packs_epi32(bottom, bottom));
  const __m128i wy = _mm_set1_epi32(int32_t((ty << 16) | (256 - ty)));
  const __m128i v = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, wy), _mm_set1_epi32(128)), 8);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(v, v));
}

}  // namespace

// Writes four values per pixel, so out needs room for 4 * (to - from).
void SampleSpriteRow(const LSpriteLevels& levels, int level, const LSpriteMapping& m, int y, int from, int to,
                     uint16_t* out) {
  const LSpriteLevel& image = levels.Level(level);
  const int w = image.width, h = image.height;
  const double kx = double(w) / levels.Width(), ky = double(h) / levels.Height();
  // Level pixel i's centre lies at i + 0.5 of the level's own units.
  const double u = (m.ux * from + m.uy * y + m.u0) * kx - 0.5, v = (m.vx * from + m.vy * y + m.v0) * ky - 0.5;
  int64_t fu = int64_t(std::floor(u * kOne + 0.5)), fv = int64_t(std::floor(v * kOne + 0.5));
  // The rounded step is off by at most half of 1/65536, under 0.01 of a pixel after 1000 steps.
  // The start is computed afresh for each row, so the drift does not carry over.
  const int64_t du = int64_t(std::floor(m.ux * kx * kOne + 0.5)), dv = int64_t(std::floor(m.vx * ky * kOne + 0.5));
  for (int x = from; x < to; ++x, fu += du, fv += dv, out += 4) {
    // Positions rounded to 1/256 of a pixel: the whole part picks the
    // taps, the rest weighs them.
    const int64_t su = (fu + 128) >> (kFraction - 8), sv = (fv + 128) >> (kFraction - 8);
    // The shift rounds down for negative positions too: -0.25 gives tap -1 with weight 192, not
    // tap 0.
    const int64_t x0 = su >> 8, y0 = sv >> 8;
    const uint32_t tx = uint32_t(su) & 0xFF, ty = uint32_t(sv) & 0xFF;
    // The vector path reads two whole pixels from each of two rows, so all four taps must exist. A
    // level one pixel wide or high always takes the path below.
    if (x0 >= 0 && y0 >= 0 && x0 + 1 < w && y0 + 1 < h) {
      const uint8_t* r0 = image.Row(int(y0)) + x0 * 4;
      BlendTapsVector(r0, r0 + size_t(w) * 4, tx, ty, out);
      continue;
    }
    // At the edges the taps repeat the edge pixels.
    const int64_t cx0 = std::min<int64_t>(std::max<int64_t>(x0, 0), w - 1);
    const int64_t cx1 = std::min<int64_t>(std::max<int64_t>(x0 + 1, 0), w - 1);
    const uint8_t* r0 = image.Row(int(std::min<int64_t>(std::max<int64_t>(y0, 0), h - 1)));
    const uint8_t* r1 = image.Row(int(std::min<int64_t>(std::max<int64_t>(y0 + 1, 0), h - 1)));
    BlendTaps(r0 + cx0 * 4, r0 + cx1 * 4, r1 + cx0 * 4, r1 + cx1 * 4, tx, ty, out);
  }
}

// Returns false for an unsupported format, a missing level or failed memory; a sprite wholly
// outside the clip counts as drawn.
bool DrawSpriteOver(LImage& picture, const LSpriteLevels& levels, int level, const LSpriteMapping& whole,
                    const uint32_t factors[4], const LSpriteClip& clip) {
  const int format = picture.format;
  if ((format != L_PIXEL_FORMAT_BGRA32 && format != L_PIXEL_FORMAT_BGR24) || !picture.GetBits()) return false;
  if (level < 0 || level >= levels.Count()) return false;
  const LSpriteMapping mapping = TrimToCoverage(levels, level, whole);
  const int bytes = format == L_PIXEL_FORMAT_BGRA32 ? 4 : 3;
  const int left = std::max(clip.left, 0), right = std::min(clip.right, picture.width);
  const int top = std::max(clip.top, 0), bottom = std::min(clip.bottom, picture.height);
  if (left >= right || top >= bottom) return true;
  // One buffer as wide as the clip serves all rows, because a span never leaves the clip.
  std::unique_ptr<uint16_t[]> row(new (std::nothrow) uint16_t[size_t(right - left) * 4]);
  if (!row) return false;
  uint16_t* samples = row.get();
  for (int y = top; y < bottom; ++y) {
    int from = 0, to = 0;
    if (!SpriteRowSpan(mapping, y, left, right, &from, &to)) continue;
    SampleSpriteRow(levels, level, mapping, y, from, to, samples);
    uint8_t* d = picture.GetBits() + size_t(y) * picture.stride0 + size_t(from) * bytes;
    const uint16_t* s = samples;
    for (int x = from; x < to; ++x, s += 4, d += bytes) {
      if (s[3] == 0) continue;
      uint32_t p[4];
      // A factor of 65536 leaves a channel as it is and 32768 halves it. The factors follow the
      // samples' order, with alpha last; alpha's must not exceed 65536, nor a colour's exceed
      // alpha's, or the blend leaves its range.
      for (int c = 0; c < 4; ++c) p[c] = uint32_t((uint64_t(s[c]) * factors[c]) >> 16);
      if (p[3] == 0) continue;
      // Pictures of three bytes a pixel have no alpha to read or write, so they are treated as
      // opaque.
      if (bytes == 4)
        OverStraight(p, d);
      else
        OverOpaque(p, d);
    }
  }
  return true;
}
