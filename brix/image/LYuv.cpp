/*
 * Converts images between packed RGB, YUY2, NV12 and planar 4:2:0 in a video-range and a
 * full-range form. The public converters check formats, sizes and strides, bind row spans to the
 * planes and walk them, planar chroma moving one row for two of luma. For BGRA32 a vector kernel
 * converts the leading pixels of a row pair and answers an even count, from which a plain loop
 * finishes with the same arithmetic. The kernel comes from a requested level capped at what the
 * processor offers. The exact YUV to RGB path and one range conversion share a clamp table built
 * on first use.
 */
#include "image/LYuv.h"

#include "LPixelCodecs.h"
#include "image/LImage.h"
#include "gen/LProcessorFeatures.h"

#include "gen/LNumbers.h"

#include <immintrin.h>

#include <algorithm>

#include <cstring>
#include <utility>

using namespace lpixel;

// ---------------------------------------------------------------------------
// Clamp table

namespace {
// Entry i + 1024 holds i clamped to a byte, for i from -1024 to 1279, hence 1024 + 1280 entries.
uint8_t gClamp[2304];
volatile bool gClampBuilt = false;
}  // namespace

// The pointer returned stands at the entry for 0, so callers index it with signed values: entry -5
// is 0 and entry 300 is 255. An index outside -1024..1279 reads beyond the table, so a new formula
// must be checked against that range.
const uint8_t* GetClampTable() {
  if (!gClampBuilt) {
    // Two threads that build it at once write the same bytes.
    for (int i = -1024; i < 1280; ++i) gClamp[i + 1024] = ClampToByte(i);
    gClampBuilt = true;
  }
  return gClamp + 1024;
}

// ---------------------------------------------------------------------------
// Row walking shared by the converters

namespace {

// The row spans of one image: plane 0, and the chroma planes of formats 8/9.
struct Planes {
  // u and v are bound only when a caller asks for chroma; otherwise they must not be walked.
  LPixelSpan luma, u, v;

  // A packed RGB source is bound with chroma false, since only plane 0 holds its pixels.
  bool BindRead(LImage& image, bool chroma) {
    if (!luma.AttachReadOnly(image)) return false;
    return !chroma || (image.GetPlane1Span(&u) && image.GetPlane2Span(&v));
  }
  bool BindWrite(LImage& image, bool chroma) {
    if (!luma.AttachWritable(image)) return false;
    return !chroma || (image.GetPlane1Span(&u) && image.GetPlane2Span(&v));
  }
};

// The row after a span's current one, or null when it lies outside the plane.
uint8_t* NextRow(const LPixelSpan& span) {
  // Lets the loops that take two rows at a time find out whether a second row exists before they
  // move the span. The last row itself still counts as inside.
  uint8_t* row = span.current + span.stride;
  return row <= span.last ? row : nullptr;
}

bool IsPlanarOf(const LImage& image, int format) { return image.format == format; }

// The converters walk rows by their pixel counts; both headers' strides must
// hold those rows.
bool RowsFit(const LImage& destination, const LImage& source) {
  return destination.StridesHoldRows() && source.StridesHoldRows();
}

// Walks a 4:2:0 planar source and a packed destination row by row, each
// chroma row serving two luma rows: rowFn(destination row, y, u, v).
template <typename RowFn>
bool ForEachPlanarRow(LImage& destination, LImage& source, RowFn rowFn) {
  Planes from;
  LPixelSpan to;
  if (!from.BindRead(source, true) || !to.AttachWritable(destination)) return false;
  int row = 0;
  // The walk ends as soon as one of the four spans runs out, so no plane is read or written past
  // its own rows.
  while (from.luma.IsInRange() && to.IsInRange() && from.u.IsInRange() && from.v.IsInRange()) {
    rowFn(to.current, from.luma.current, from.u.current, from.v.current);
    from.luma.Advance();
    to.Advance();
    // Chroma moves after every second luma row: rows 0 and 1 use chroma row 0, rows 2 and 3 use
    // row 1. At height 5 the last luma row has chroma row 2 to itself.
    if (++row % 2 == 0) {
      from.u.Advance();
      from.v.Advance();
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// RGB to YUV

template <bool Full>
struct Coder;
// Coder fixes the weights at compile time, so PlainBlocks has no branch per pixel. Cb and Cr take
// channel sums over 1 << s pixels, where s is 0 for a lone corner pixel, 1 for two pixels and 2
// for a whole block.
template <>
struct Coder<false> {
  static uint8_t Y(int r, int g, int b) { return RgbToY601(r, g, b); }
  static uint8_t Cb(int r, int g, int b, int s) { return RgbToCb601(r, g, b, s); }
  static uint8_t Cr(int r, int g, int b, int s) { return RgbToCr601(r, g, b, s); }
};
template <>
struct Coder<true> {
  static uint8_t Y(int r, int g, int b) { return RgbToYFull(r, g, b); }
  static uint8_t Cb(int r, int g, int b, int s) { return RgbToCbFull(r, g, b, s); }
  static uint8_t Cr(int r, int g, int b, int s) { return RgbToCrFull(r, g, b, s); }
};

// The 2 x 2 blocks of one row pair from pixel x (even) to the end of the
// rows; bottom and yBottom are null for the last row of an odd height.
template <int S, bool Full>
void PlainBlocks(const uint8_t* top, const uint8_t* bottom, uint8_t* yTop, uint8_t* yBottom, uint8_t* u, uint8_t* v,
                 int x, int width) {
  constexpr int step = Px<S>::kBytes;
  // x must be even on entry, because the chroma index is x / 2. An odd width leaves a last block
  // of one column, and a null bottom a block of one row.
  for (; x < width; x += 2) {
    const bool pair = x + 1 < width;
    // shift is the base-2 logarithm of the pixels summed: it grows by one for a second column and
    // by one for a second row, as each doubles the count.
    int r = 0, g = 0, b = 0, shift = 0;
    // Writes one pixel's luma and adds its channels to the block's sums, so each pixel is decoded
    // once for both uses.
    const auto take = [&](const uint8_t* p, uint8_t* y) {
      const Channels c = Px<S>::Get(p);
      *y = Coder<Full>::Y(c.r, c.g, c.b);
      r += c.r;
      g += c.g;
      b += c.b;
    };
    take(top + x * step, yTop + x);
    if (pair) {
      take(top + (x + 1) * step, yTop + x + 1);
      ++shift;
    }
    if (bottom) {
      take(bottom + x * step, yBottom + x);
      if (pair) take(bottom + (x + 1) * step, yBottom + x + 1);
      ++shift;
    }
    // Chroma comes from the sums rather than from an averaged colour, so rounding happens once.
    // Blues of 10, 20, 30 and 40 go in as b = 100 with shift 2.
    u[x / 2] = Coder<Full>::Cb(r, g, b, shift);
    v[x / 2] = Coder<Full>::Cr(r, g, b, shift);
  }
}

// A vector kernel over the leading whole blocks of a full row pair; answers
// how many pixels it converted (an even count), the rest left to the plain
// loop.
using LumaChromaKernel = int (*)(const uint8_t* top, const uint8_t* bottom, uint8_t* yTop, uint8_t* yBottom, uint8_t* u,
                                 uint8_t* v, int width);

// Converts two rows per turn. The kernel, if there is one, must have been written for format S and
// the same Full, since nothing here can check that; only ConvertBgra32ToPlanarAt passes one.
template <int S, bool Full>
bool RgbToI420(LImage& destination, LImage& source, LumaChromaKernel kernel = nullptr) {
  if (source.format != S || destination.format != (Full ? L_PIXEL_FORMAT_I420_FULL : L_PIXEL_FORMAT_I420) ||
      !destination.IsSameSize(source))
    return false;
  Planes from, to;
  if (!from.BindRead(source, false) || !to.BindWrite(destination, true)) return false;
  const int width = source.width;
  while (from.luma.IsInRange() && to.luma.IsInRange() && to.u.IsInRange() && to.v.IsInRange()) {
    const uint8_t* top = from.luma.current;
    const uint8_t* bottom = NextRow(from.luma);
    uint8_t* yTop = to.luma.current;
    uint8_t* yBottom = NextRow(to.luma);
    // The two bottom rows are dropped together, so that testing one of them is enough in the rest
    // of the loop and in PlainBlocks.
    if (!bottom || !yBottom) bottom = nullptr, yBottom = nullptr;
    // Kernels need both rows, so the last row of an odd height is left wholly to the plain loop,
    // with x = 0.
    const int x = kernel && bottom ? kernel(top, bottom, yTop, yBottom, to.u.current, to.v.current, width) : 0;
    PlainBlocks<S, Full>(top, bottom, yTop, yBottom, to.u.current, to.v.current, x, width);
    from.luma.Advance();
    to.luma.Advance();
    // Luma has moved one row already; the second step is taken only when a second row was
    // converted. Chroma moves once per pair in either case.
    if (bottom) {
      from.luma.Advance();
      to.luma.Advance();
    }
    to.u.Advance();
    to.v.Advance();
  }
  return true;
}

// Writes four bytes for two pixels, in the order Y, Cb, Y, Cr. Both pixels share chroma taken from
// their summed channels, hence the shift of 1. Rows are independent here, as YUY2 halves chroma
// only across.
template <int S>
bool RgbToYuy2(LImage& destination, LImage& source) {
  if (source.format != S || destination.format != L_PIXEL_FORMAT_YUY2 ||
      !destination.IsSameSize(source))
    return false;
  LPixelSpan from, to;
  if (!from.AttachReadOnly(source) || !to.AttachWritable(destination)) return false;
  const int width = source.width;
  constexpr int step = Px<S>::kBytes;
  while (from.IsInRange() && to.IsInRange()) {
    uint8_t* d = to.current;
    for (int x = 0; x < width; x += 2, d += 4) {
      const Channels a = Px<S>::Get(from.current + x * step);
      if (x + 1 < width) {
        const Channels c = Px<S>::Get(from.current + (x + 1) * step);
        d[0] = RgbToY601(a.r, a.g, a.b);
        d[1] = RgbToCb601(a.r + c.r, a.g + c.g, a.b + c.b, 1);
        d[2] = RgbToY601(c.r, c.g, c.b);
        d[3] = RgbToCr601(a.r + c.r, a.g + c.g, a.b + c.b, 1);
      } else {
        // The last pixel of an odd width still fills a whole group: its luma is written twice and
        // its chroma comes from it alone. A row of 3 pixels therefore takes 8 bytes.
        d[0] = d[2] = RgbToY601(a.r, a.g, a.b);
        d[1] = RgbToCb601(a.r, a.g, a.b, 0);
        d[3] = RgbToCr601(a.r, a.g, a.b, 0);
      }
    }
    from.Advance();
    to.Advance();
  }
  return true;
}

// Runs Fn<format> for an RGB format between lowest and highest.
template <template <int> class Fn>
bool DispatchRgb(int format, int lowest, int highest, LImage& destination, LImage& source) {
  // The bounds let each caller narrow the formats it accepts. The switch turns the run-time format
  // into a template argument, so the pixel access inside the loops is settled at compile time.
  if (format < lowest || format > highest) return false;
  switch (format) {
    case 0: return Fn<0>::Run(destination, source);
    case 1: return Fn<1>::Run(destination, source);
    case 2: return Fn<2>::Run(destination, source);
    case 3: return Fn<3>::Run(destination, source);
    case 4: return Fn<4>::Run(destination, source);
    case 5: return Fn<5>::Run(destination, source);
    case 6: return Fn<6>::Run(destination, source);
    default: return false;
  }
}

// DispatchRgb needs a class template with a single int parameter, and a function template cannot
// be passed as one. These small structs wrap the converters for it and fix the range at the same
// time.
template <int S>
struct I420Video {
  static bool Run(LImage& d, LImage& s) { return RgbToI420<S, false>(d, s); }
};
template <int S>
struct I420Full {
  static bool Run(LImage& d, LImage& s) { return RgbToI420<S, true>(d, s); }
};
template <int S>
struct Yuy2 {
  static bool Run(LImage& d, LImage& s) { return RgbToYuy2<S>(d, s); }
};

// ---------------------------------------------------------------------------
// YUV to RGB, exact path

template <int D>
void PutYuvPixel(uint8_t* d, int y, const LYuvChromaTerms& t, const uint8_t* clamp, bool full) {
  // The conversion delivers blue first, while Channels is filled red first, so the order is turned
  // round here. Alpha is set to opaque.
  uint8_t bgr[3];
  if (full)
    YuvToBgrFull(y, t, clamp, bgr);
  else
    YuvToBgr601(y, t, clamp, bgr);
  Px<D>::Put(d, Channels{bgr[2], bgr[1], bgr[0], 255});
}

// Each group of four source bytes gives one pair of chroma terms, worked out once and used for
// both pixels. The caller has already compared formats and sizes.
template <int D>
bool Yuy2ToRgb(LImage& destination, LImage& source) {
  LPixelSpan from, to;
  if (!from.AttachReadOnly(source) || !to.AttachWritable(destination)) return false;
  const uint8_t* clamp = GetClampTable();
  const int width = source.width;
  constexpr int step = Px<D>::kBytes;
  while (from.IsInRange() && to.IsInRange()) {
    const uint8_t* s = from.current;
    for (int x = 0; x < width; x += 2, s += 4) {
      const LYuvChromaTerms t = YuvChromaTerms601(s[1], s[3]);
      PutYuvPixel<D>(to.current + x * step, s[0], t, clamp, false);
      // With an odd width the second luma of the last group belongs to no pixel and is skipped.
      if (x + 1 < width) PutYuvPixel<D>(to.current + (x + 1) * step, s[2], t, clamp, false);
    }
    from.Advance();
    to.Advance();
  }
  return true;
}

// Runs once per luma row, so the chroma terms of a block are worked out again for its second row.
// Each sample is repeated over its block, without interpolation.
template <int D, bool Full>
bool I420ToRgb(LImage& destination, LImage& source) {
  const uint8_t* clamp = GetClampTable();
  const int width = source.width;
  constexpr int step = Px<D>::kBytes;
  return ForEachPlanarRow(destination, source, [&](uint8_t* d, const uint8_t* y,
                                                   const uint8_t* u, const uint8_t* v) {
    for (int x = 0; x < width; x += 2) {
      const LYuvChromaTerms t = Full ? YuvChromaTermsFull(u[x / 2], v[x / 2])
                                     : YuvChromaTerms601(u[x / 2], v[x / 2]);
      PutYuvPixel<D>(d + x * step, y[x], t, clamp, Full);
      if (x + 1 < width) PutYuvPixel<D>(d + (x + 1) * step, y[x + 1], t, clamp, Full);
    }
  });
}

template <int D>
struct FromYuy2 {
  static bool Run(LImage& d, LImage& s) { return Yuy2ToRgb<D>(d, s); }
};
template <int D>
struct FromI420 {
  static bool Run(LImage& d, LImage& s) { return I420ToRgb<D, false>(d, s); }
};
template <int D>
struct FromI420Full {
  static bool Run(LImage& d, LImage& s) { return I420ToRgb<D, true>(d, s); }
};

// ---------------------------------------------------------------------------
// BGRA32 to 4:2:0 in vector lanes: every sum is the plain loop's, in 32-bit
// lanes, so the bytes are the same.

// Y = (yB B + yR R + yG G + yAdd) >> 10; a chroma sample is the sum over its
// four pixels, (cB B + cR R + cG G + chromaAdd) >> 12, the +128 offset folded
// into chromaAdd. The weights are those of RgbToY601/RgbToCb601/... and the
// Full forms.
struct FromBgraWeights {
  // The weights are 16-bit because the multiply-add instructions take signed 16-bit factors. In
  // both sets the luma weights carry white to the top of the range: the video set sums to 879, and
  // (879 x 255 + 16896) >> 10 = 235.
  int16_t yB, yR, yG;
  int32_t yAdd;
  int16_t cbB, cbR, cbG, crB, crR, crG;
};
// Rounding for the sum of four pixels, less 1, plus the offset of 128, all scaled by 4096. The
// missing 1 keeps pure colours in a byte: a full-range block of pure blue gives 512 x 1020 +
// 526335 = 1048575, which shifts down to 255, where one more would give 256.
constexpr int32_t kChromaAdd = (512 << 2) - 1 + (128 << 12);
// The three weights of each chroma channel sum to 0, so any grey gives exactly 526335 >> 12 = 128.
constexpr FromBgraWeights kStudioFromBgra = {100, 263, 516, 16896, 450, -152, -298, -73, 450, -377};
constexpr FromBgraWeights kFullFromBgra = {117, 306, 601, 512, 512, -173, -339, -83, 512, -429};

// The weights as multiplier pairs for the (B, R) and (G, A) 16-bit lanes.
struct Sse2FromBgra {
  // Each constant repeats two 16-bit factors in a 32-bit lane, the lower for the first channel of
  // a pair and the upper for the second. The G constants have 0 in the upper place, which removes
  // alpha from the sums. The cast to uint16_t keeps the sign bits of a negative weight such as -73
  // out of its neighbour's place.
  __m128i low, yBR, yGA, yAdd, cbBR, cbGA, crBR, crGA, chromaAdd;
  explicit Sse2FromBgra(const FromBgraWeights& w)
      : low(_mm_set1_epi16(0x00FF)),
        yBR(_mm_set1_epi32(uint16_t(w.yB) | (w.yR << 16))),
        yGA(_mm_set1_epi32(uint16_t(w.yG))),
        yAdd(_mm_set1_epi32(w.yAdd)),
        cbBR(_mm_set1_epi32(uint16_t(w.cbB) | (w.cbR << 16))),
        cbGA(_mm_set1_epi32(uint16_t(w.cbG))),
        crBR(_mm_set1_epi32(uint16_t(w.crB) | (w.crR << 16))),
        crGA(_mm_set1_epi32(uint16_t(w.crG))),
        chromaAdd(_mm_set1_epi32(kChromaAdd)) {}
};

// Four pixels' lumas in 32-bit lanes from their (B, R) and (G, A) lanes.
inline __m128i Sse2Luma(__m128i br, __m128i ga, const Sse2FromBgra& k) {
  // Each multiply-add yields B x yB + R x yR, or G x yG, as one 32-bit sum per pixel, so nothing
  // overflows before the shift.
  const __m128i sum = _mm_add_epi32(_mm_madd_epi16(br, k.yBR), _mm_madd_epi16(ga, k.yGA));
  return _mm_srai_epi32(_mm_add_epi32(sum, k.yAdd), 10);
}

// Sums the neighbouring pixels of eight pixel columns (two rows already
// added) into the four 2 x 2 block sums of each channel pair.
inline __m128i Sse2PairSums(__m128i first, __m128i second) {
  // The float casts only reinterpret bits, to reach a shuffle that picks 32-bit lanes from two
  // registers. One shuffle takes pixels 0, 2, 4, 6 and the other 1, 3, 5, 7; adding them gives the
  // pairs 0+1, 2+3, 4+5, 6+7. With two rows already added, a channel reaches at most 4 x 255 =
  // 1020.
  const __m128 a = _mm_castsi128_ps(first), b = _mm_castsi128_ps(second);
  return _mm_add_epi16(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                       _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
}

// The same steps serve Cb and Cr; only the weight pairs differ. The inputs are sums over four
// pixels, which is why the shift is 12 and not 10.
inline __m128i Sse2Chroma(__m128i br, __m128i ga, __m128i wBR, __m128i wGA, const Sse2FromBgra& k) {
  const __m128i sum = _mm_add_epi32(_mm_madd_epi16(br, wBR), _mm_madd_epi16(ga, wGA));
  return _mm_srai_epi32(_mm_add_epi32(sum, k.chromaAdd), 12);
}

// Takes 16 pixels of both rows per turn: 64 bytes from each row in, 16 lumas per row and 8 samples
// of each chroma plane out. Up to 15 pixels at the end of the rows are left to the caller, and a
// width below 16 answers 0.
template <bool Full>
int Bgra32BlocksSse2(const uint8_t* top, const uint8_t* bottom, uint8_t* yTop, uint8_t* yBottom, uint8_t* u, uint8_t* v,
                     int width) {
  const Sse2FromBgra k(Full ? kFullFromBgra : kStudioFromBgra);
  const __m128i zero = _mm_setzero_si128();
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    __m128i br[2][4], ga[2][4];
    for (int row = 0; row < 2; ++row) {
      const uint8_t* from = (row ? bottom : top) + x * 4;
      for (int i = 0; i < 4; ++i) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * i));
        // In memory a pixel is B, G, R, A, so in 16-bit lanes the low bytes are B and R and the
        // high bytes G and A. Masking and shifting split them without any byte shuffle.
        br[row][i] = _mm_and_si128(p, k.low);
        ga[row][i] = _mm_srli_epi16(p, 8);
      }
      const __m128i first = _mm_packs_epi32(Sse2Luma(br[row][0], ga[row][0], k), Sse2Luma(br[row][1], ga[row][1], k));
      const __m128i second = _mm_packs_epi32(Sse2Luma(br[row][2], ga[row][2], k), Sse2Luma(br[row][3], ga[row][3], k));
      _mm_storeu_si128(reinterpret_cast<__m128i*>((row ? yBottom : yTop) + x), _mm_packus_epi16(first, second));
    }
    __m128i cb[2], cr[2];
    // Registers 0 and 1 of a row hold its first eight columns, 2 and 3 the other eight. Each half
    // adds the two rows, then the neighbouring columns, and gives four Cb and four Cr samples.
    for (int half = 0; half < 2; ++half) {
      const int i = 2 * half;
      const __m128i brSum = Sse2PairSums(_mm_add_epi16(br[0][i], br[1][i]), _mm_add_epi16(br[0][i + 1], br[1][i + 1]));
      const __m128i gaSum = Sse2PairSums(_mm_add_epi16(ga[0][i], ga[1][i]), _mm_add_epi16(ga[0][i + 1], ga[1][i + 1]));
      cb[half] = Sse2Chroma(brSum, gaSum, k.cbBR, k.cbGA, k);
      cr[half] = Sse2Chroma(brSum, gaSum, k.crBR, k.crGA, k);
    }
    // Only the lower eight bytes hold samples, and only they are stored, so nothing past this
    // run's chroma is overwritten.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), _mm_packus_epi16(_mm_packs_epi32(cb[0], cb[1]), zero));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), _mm_packus_epi16(_mm_packs_epi32(cr[0], cr[1]), zero));
  }
  return x;
}

// Lets the marked functions use AVX2 instructions whatever the rest of the program is compiled
// for. They may run only on a processor that has them, which capping the level with
// BestYuvVectorLevel ensures.
#define L_AVX2 __attribute__((target("avx2")))

struct Avx2FromBgra {
  __m256i low, yBR, yGA, yAdd, cbBR, cbGA, crBR, crGA, chromaAdd, lumaOrder;
};

// Packs the weights as the SSE2 constants are packed. It carries the AVX2 target itself, since the
// intrinsics it calls need it.
L_AVX2 inline void InitAvx2FromBgra(Avx2FromBgra& k, const FromBgraWeights& w) {
  k.low = _mm256_set1_epi16(0x00FF);
  k.yBR = _mm256_set1_epi32(uint16_t(w.yB) | (w.yR << 16));
  k.yGA = _mm256_set1_epi32(uint16_t(w.yG));
  k.yAdd = _mm256_set1_epi32(w.yAdd);
  k.cbBR = _mm256_set1_epi32(uint16_t(w.cbB) | (w.cbR << 16));
  k.cbGA = _mm256_set1_epi32(uint16_t(w.cbG));
  k.crBR = _mm256_set1_epi32(uint16_t(w.crB) | (w.crR << 16));
  k.crGA = _mm256_set1_epi32(uint16_t(w.crG));
  k.chromaAdd = _mm256_set1_epi32(kChromaAdd);
  // The 128-bit halves pack apart; this puts the four-pixel runs back in order.
  k.lumaOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
}

L_AVX2 inline __m256i Avx2Luma(__m256i br, __m256i ga, const Avx2FromBgra& k) {
  const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(br, k.yBR), _mm256_madd_epi16(ga, k.yGA));
  return _mm256_srai_epi32(_mm256_add_epi32(sum, k.yAdd), 10);
}

// Block sums of sixteen pixel columns, in the order (0 1 4 5 | 2 3 6 7) of
// the halves' shuffles; Bgra32BlocksAvx2 puts them back.
L_AVX2 inline __m256i Avx2PairSums(__m256i first, __m256i second) {
  const __m256 a = _mm256_castsi256_ps(first), b = _mm256_castsi256_ps(second);
  return _mm256_add_epi16(_mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                          _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
}

L_AVX2 inline __m256i Avx2Chroma(__m256i br, __m256i ga, __m256i wBR, __m256i wGA, const Avx2FromBgra& k) {
  const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(br, wBR), _mm256_madd_epi16(ga, wGA));
  return _mm256_srai_epi32(_mm256_add_epi32(sum, k.chromaAdd), 12);
}

// The SSE2 kernel at twice the width: 32 pixels of both rows per turn, with up to 31 left over.
// The arithmetic is the same; what differs is the order in which results leave the 128-bit halves,
// mended separately for luma and for chroma.
template <bool Full>
L_AVX2 int Bgra32BlocksAvx2(const uint8_t* top, const uint8_t* bottom, uint8_t* yTop, uint8_t* yBottom, uint8_t* u,
                            uint8_t* v, int width) {
  Avx2FromBgra k;
  InitAvx2FromBgra(k, Full ? kFullFromBgra : kStudioFromBgra);
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    __m256i br[2][4], ga[2][4];
    for (int row = 0; row < 2; ++row) {
      const uint8_t* from = (row ? bottom : top) + x * 4;
      for (int i = 0; i < 4; ++i) {
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32 * i));
        br[row][i] = _mm256_and_si256(p, k.low);
        ga[row][i] = _mm256_srli_epi16(p, 8);
      }
      const __m256i first = _mm256_packs_epi32(Avx2Luma(br[row][0], ga[row][0], k),
                                               Avx2Luma(br[row][1], ga[row][1], k));
      const __m256i second = _mm256_packs_epi32(Avx2Luma(br[row][2], ga[row][2], k),
                                                Avx2Luma(br[row][3], ga[row][3], k));
      // After the two packs the register holds pixels 0-3, 8-11, 16-19, 24-27 in its lower half
      // and 4-7, 12-15, 20-23, 28-31 in its upper. Taking lanes 0, 4, 1, 5 and so on alternates
      // between the halves and restores 0 to 31.
      const __m256i luma = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(first, second), k.lumaOrder);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>((row ? yBottom : yTop) + x), luma);
    }
    __m256i cb[2], cr[2];
    for (int half = 0; half < 2; ++half) {
      const int i = 2 * half;
      const __m256i brSum = Avx2PairSums(_mm256_add_epi16(br[0][i], br[1][i]),
                                         _mm256_add_epi16(br[0][i + 1], br[1][i + 1]));
      const __m256i gaSum = Avx2PairSums(_mm256_add_epi16(ga[0][i], ga[1][i]),
                                         _mm256_add_epi16(ga[0][i + 1], ga[1][i + 1]));
      cb[half] = Avx2Chroma(brSum, gaSum, k.cbBR, k.cbGA, k);
      cr[half] = Avx2Chroma(brSum, gaSum, k.crBR, k.crGA, k);
    }
    // Each half now holds blocks (0 1 4 5 8 9 12 13) or (2 3 6 7 10 11 14 15)
    // of Cb then Cr: interleaving the halves' byte pairs restores the order.
    const __m256i both = _mm256_packus_epi16(_mm256_packs_epi32(cb[0], cb[1]), _mm256_packs_epi32(cr[0], cr[1]));
    // The lower eight bytes of each half are Cb and the upper eight Cr, so the low interleave
    // gives all sixteen Cb samples and the high one all sixteen Cr.
    const __m128i low = _mm256_castsi256_si128(both), high = _mm256_extracti128_si256(both, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x / 2), _mm_unpacklo_epi16(low, high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x / 2), _mm_unpackhi_epi16(low, high));
  }
  // The SSE2 code after this pays for every instruction while the upper
  // halves are dirty; the compiler's own clearing is not relied on.
  _mm256_zeroupper();
  return x;
}

// Not itself AVX2, so that neither kernel is inlined into code of the other kind.
template <bool Full>
int Bgra32BlocksAvx2ThenSse2(const uint8_t* top, const uint8_t* bottom, uint8_t* yTop, uint8_t* yBottom, uint8_t* u,
                             uint8_t* v, int width) {
  // The first count is a multiple of 32, so halving it for the chroma planes is exact. At width 60
  // the AVX2 part takes 32 pixels, SSE2 16, and the answer of 48 leaves 12 to the plain loop.
  const int x = Bgra32BlocksAvx2<Full>(top, bottom, yTop, yBottom, u, v, width);
  return x +
         Bgra32BlocksSse2<Full>(top + 4 * x, bottom + 4 * x, yTop + x, yBottom + x, u + x / 2, v + x / 2, width - x);
}

// ---------------------------------------------------------------------------
// Planar YUV to BGRA32 in 16-bit lanes with coefficients in 1/32 units

struct Bgra32Coefficients {
  // The coefficients are small enough for sums in 16-bit lanes, and the byte-wise multiply-adds
  // further need each weight to fit a signed byte. The largest is 65.
  int16_t lumaScale, lumaOffset, rounding;  // luma term = (Y - offset) x scale + rounding
  int16_t rv, gu, gv, bu;                   // R += rv V', G -= gu U' + gv V', B += bu U'
};
// With neutral chroma, kVideo turns a luma of 16 into 0 and one of 235 into (219 x 37 + 16) >> 5 =
// 253. kFull gives the luma back unchanged, as 32 x Y >> 5.
const Bgra32Coefficients kVideo = {37, 16, 16, 51, 13, 26, 65};
const Bgra32Coefficients kFull = {32, 0, 0, 45, 11, 23, 57};

// Pixels x to width of one row. Every intermediate fits 16 bits, so the
// vector rows below, which work in 16-bit lanes, give these bytes.
void PlainPlanarPixels(uint8_t* d, const uint8_t* y, const uint8_t* u, const uint8_t* v, int x, int width,
                       const Bgra32Coefficients& k) {
  for (; x < width; ++x) {
    // With kFull, Y = 100, U = 128 and V = 228 give uc = 0 and vc = 100. Then B = 3200 >> 5 = 100,
    // G = (3200 - 2300) >> 5 = 28 and R = (3200 + 4500) >> 5 = 240.
    const int uc = u[x / 2] - 128, vc = v[x / 2] - 128;
    const int yt = (y[x] - k.lumaOffset) * k.lumaScale + k.rounding;
    uint8_t* p = d + x * 4;
    p[0] = ClampToByte((yt + k.bu * uc) >> 5);
    p[1] = ClampToByte((yt - k.gu * uc - k.gv * vc) >> 5);
    p[2] = ClampToByte((yt + k.rv * vc) >> 5);
    p[3] = 255;
  }
}

// A vector kernel over the leading pixels of the two rows that share a
// chroma row (the second null for the last row of an odd height); answers
// how many pixels of each it converted (an even count).
//
// The kernels split each run of luma into even and odd pixels, so that both
// line up with their chroma samples without doubling them, and put the bytes
// of a pixel together in 16-bit lanes after clamping: few byte shuffles, for
// which processors have one port.
using PlanarRowsKernel = int (*)(uint8_t* dTop, uint8_t* dBottom, const uint8_t* yTop, const uint8_t* yBottom,
                                 const uint8_t* u, const uint8_t* v, int width, const Bgra32Coefficients& k);

// A clamped channel as saturating arithmetic: with the luma term and the
// chroma term each raised by half of kSaturation, their saturating sum stops
// at 8191 + kSaturation, and the unsigned saturating subtraction of
// kSaturation stops at 0; the clamped sum then shifts down to 0..255, as
// the plain loop's clamp of the shifted sum. Every raised term fits 16
// bits: luma terms lie in -576..8859, chroma terms in -8320..8255.
constexpr int16_t kSaturation = 32767 - 8191, kHalfSaturation = kSaturation / 2;

// At the top, terms of 8859 and 8255 are raised to 21147 and 20543; their sum stops at 32767, less
// 24576 is 8191, and the shift gives 255. At the bottom, -576 and -8320 are raised to 11712 and
// 3968, and 15680 less 24576 stops at 0.
inline __m128i Sse2Channel(__m128i luma, __m128i chroma) {
  return _mm_srli_epi16(_mm_subs_epu16(_mm_adds_epi16(luma, chroma), _mm_set1_epi16(kSaturation)), 5);
}

// B | G << 8 and R | 255 << 8 of one set of pixels from raised terms.
inline void Sse2PixelWords(__m128i yy, __m128i rTerm, __m128i gTerm, __m128i bTerm, __m128i& bg, __m128i& ra) {
  // The two words are laid out so that interleaving them gives the bytes B, G, R, A. The left
  // shift needs the green channel to be within 0..255 already, which Sse2Channel ensures.
  bg = _mm_or_si128(Sse2Channel(yy, bTerm), _mm_slli_epi16(Sse2Channel(yy, gTerm), 8));
  ra = _mm_or_si128(Sse2Channel(yy, rTerm), _mm_set1_epi16(int16_t(0xFF00)));
}

// Eight chroma samples less 128 in 16-bit lanes.
inline __m128i Sse2CentredChroma(const uint8_t* p) {
  const __m128i wide = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
  return _mm_sub_epi16(wide, _mm_set1_epi16(128));
}

// Converts 16 pixels of one or two rows per turn. The chroma terms of the run's eight samples are
// worked out once and serve the even and the odd pixels of both rows.
int PlanarRowsSse2(uint8_t* dTop, uint8_t* dBottom, const uint8_t* yTop, const uint8_t* yBottom, const uint8_t* u,
                   const uint8_t* v, int width, const Bgra32Coefficients& k) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  const __m128i scale = _mm_set1_epi16(k.lumaScale);
  // (Y - offset) x scale + rounding, as Y x scale plus one constant, raised
  // for Sse2Channel.
  const __m128i lumaAdd = _mm_set1_epi16(int16_t(k.rounding - k.lumaOffset * k.lumaScale + kHalfSaturation));
  // The share of kSaturation that the luma constant does not carry, so that the two raises
  // together make exactly what Sse2Channel subtracts.
  const __m128i raise = _mm_set1_epi16(kSaturation - kHalfSaturation);
  const __m128i rv = _mm_set1_epi16(k.rv), gu = _mm_set1_epi16(k.gu);
  const __m128i gv = _mm_set1_epi16(k.gv), bu = _mm_set1_epi16(k.bu);
  // yBottom alone decides the number of rows, so callers must pass both bottom pointers or
  // neither.
  const int rows = yBottom ? 2 : 1;
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i uu = Sse2CentredChroma(u + x / 2);
    const __m128i vv = Sse2CentredChroma(v + x / 2);
    const __m128i rTerm = _mm_add_epi16(_mm_mullo_epi16(vv, rv), raise);
    // Green loses its chroma, so the weighted sum is taken from the raise rather than added to it.
    // The term is still raised by the same amount as the other two.
    const __m128i gTerm = _mm_sub_epi16(raise, _mm_add_epi16(_mm_mullo_epi16(uu, gu), _mm_mullo_epi16(vv, gv)));
    const __m128i bTerm = _mm_add_epi16(_mm_mullo_epi16(uu, bu), raise);
    for (int row = 0; row < rows; ++row) {
      const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>((row ? yBottom : yTop) + x));
      // The low byte of each 16-bit lane is an even pixel and the high byte the odd pixel after
      // it. Lane n of both belongs to chroma sample n, so no sample has to be doubled.
      const __m128i even = _mm_add_epi16(_mm_mullo_epi16(_mm_and_si128(luma, low), scale), lumaAdd);
      const __m128i odd = _mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(luma, 8), scale), lumaAdd);
      __m128i evenBG, evenRA, oddBG, oddRA;
      Sse2PixelWords(even, rTerm, gTerm, bTerm, evenBG, evenRA);
      Sse2PixelWords(odd, rTerm, gTerm, bTerm, oddBG, oddRA);
      // The low interleaves give pixels 0, 2, 4, 6 and 1, 3, 5, 7, the high ones 8, 10, 12, 14 and
      // 9, 11, 13, 15. Interleaving whole pixels below then stores 0 to 15 in order.
      const __m128i evenLow = _mm_unpacklo_epi16(evenBG, evenRA), evenHigh = _mm_unpackhi_epi16(evenBG, evenRA);
      const __m128i oddLow = _mm_unpacklo_epi16(oddBG, oddRA), oddHigh = _mm_unpackhi_epi16(oddBG, oddRA);
      __m128i* out = reinterpret_cast<__m128i*>((row ? dBottom : dTop) + x * 4);
      _mm_storeu_si128(out, _mm_unpacklo_epi32(evenLow, oddLow));
      _mm_storeu_si128(out + 1, _mm_unpackhi_epi32(evenLow, oddLow));
      _mm_storeu_si128(out + 2, _mm_unpacklo_epi32(evenHigh, oddHigh));
      _mm_storeu_si128(out + 3, _mm_unpackhi_epi32(evenHigh, oddHigh));
    }
  }
  return x;
}

L_AVX2 inline __m256i Avx2Channel(__m256i luma, __m256i chroma) {
  return _mm256_srli_epi16(_mm256_subs_epu16(_mm256_adds_epi16(luma, chroma), _mm256_set1_epi16(kSaturation)), 5);
}

L_AVX2 inline void Avx2PixelWords(__m256i yy, __m256i rTerm, __m256i gTerm, __m256i bTerm, __m256i& bg, __m256i& ra) {
  bg = _mm256_or_si256(Avx2Channel(yy, bTerm), _mm256_slli_epi16(Avx2Channel(yy, gTerm), 8));
  ra = _mm256_or_si256(Avx2Channel(yy, rTerm), _mm256_set1_epi16(int16_t(0xFF00)));
}

// The chroma terms of a run of chroma pairs as pmaddubsw weighs them: with
// U and V interleaved as byte pairs, one multiply-add gives R's V term,
// G's U and V terms together or B's U term, and a constant takes off the
// 128 of each sample. Every product and sum is the one of the SSE2 rows
// (all fit 16 bits), so the bytes are the same.
struct PairWeights {
  // In a 16-bit lane the low byte meets U and the high byte V. Red has a weight only for V and
  // blue only for U, so a single multiply-add form serves all three channels.
  int16_t r, g, b;           // byte pairs (U weight, V weight)
  int16_t rAdd, gAdd, bAdd;  // raised for the saturating channel, less 128 x the weights
};

PairWeights MakePairWeights(const Bgra32Coefficients& k) {
  // Must be the amount that PlanarRowsSse2 adds to its chroma terms, because RaisedLumaAdd
  // supplies the other part.
  const int raise = kSaturation - kHalfSaturation;
  PairWeights w;
  w.r = int16_t(k.rv << 8);
  w.g = int16_t(k.gu | k.gv << 8);
  w.b = k.bu;
  // Samples go in without their 128 taken off, so 128 times the weight is removed here. In the
  // video set rAdd = 12288 - 6528 = 5760, and a neutral V of 128 gives 6528 + 5760 = 12288, the
  // bare raise. Green is subtracted later, so its correction has the opposite sign.
  w.rAdd = int16_t(raise - 128 * k.rv);
  w.gAdd = int16_t(raise + 128 * (k.gu + k.gv));
  w.bAdd = int16_t(raise - 128 * k.bu);
  return w;
}

// The luma term (Y - offset) x scale + rounding of the even and the odd
// pixels of a run, one multiply-add each, raised for the saturating channel.
inline int16_t RaisedLumaAdd(const Bgra32Coefficients& k) {
  return int16_t(k.rounding - k.lumaOffset * k.lumaScale + kHalfSaturation);
}

// Converts 32 pixels of one or two rows per turn with up to 31 left over. Luma and interleaved
// chroma are put in the same order first, so every later step stays within the 128-bit halves.
L_AVX2 int PlanarRowsAvx2(uint8_t* dTop, uint8_t* dBottom, const uint8_t* yTop, const uint8_t* yBottom,
                          const uint8_t* u, const uint8_t* v, int width, const Bgra32Coefficients& k) {
  const PairWeights w = MakePairWeights(k);
  // Seen as byte pairs these are (scale, 0) and (0, scale), so the multiply-add picks the even or
  // the odd pixel of each pair without masking or shifting. The largest product, 255 x 37 = 9435,
  // is far from saturating.
  const __m256i evenScale = _mm256_set1_epi16(k.lumaScale), oddScale = _mm256_set1_epi16(int16_t(k.lumaScale << 8));
  const __m256i lumaAdd = _mm256_set1_epi16(RaisedLumaAdd(k));
  const __m256i rPair = _mm256_set1_epi16(w.r), gPair = _mm256_set1_epi16(w.g), bPair = _mm256_set1_epi16(w.b);
  const __m256i rAdd = _mm256_set1_epi16(w.rAdd), gAdd = _mm256_set1_epi16(w.gAdd);
  const __m256i bAdd = _mm256_set1_epi16(w.bAdd);
  // Pixel quads (0 2 4 6 | 1 3 5 7): the in-half unpacks at the end then
  // leave pixels 0-7, 8-15, 16-23 and 24-31 in whole registers.
  const __m256i order = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  const int rows = yBottom ? 2 : 1;
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m128i uu = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x / 2));
    const __m128i vv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x / 2));
    // Two U, V pairs fill one 32-bit lane and cover four pixels, just as a 32-bit lane of luma
    // does. The same permutation therefore keeps every chroma pair above its own two pixels.
    const __m256i uv = _mm256_permutevar8x32_epi32(
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi8(uu, vv)), _mm_unpackhi_epi8(uu, vv), 1),
        order);
    // The samples must be the first operand, which is taken as unsigned bytes, and the weights the
    // second, taken as signed bytes.
    const __m256i rTerm = _mm256_add_epi16(_mm256_maddubs_epi16(uv, rPair), rAdd);
    const __m256i gTerm = _mm256_sub_epi16(gAdd, _mm256_maddubs_epi16(uv, gPair));
    const __m256i bTerm = _mm256_add_epi16(_mm256_maddubs_epi16(uv, bPair), bAdd);
    for (int row = 0; row < rows; ++row) {
      const __m256i luma = _mm256_permutevar8x32_epi32(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>((row ? yBottom : yTop) + x)), order);
      const __m256i even = _mm256_add_epi16(_mm256_maddubs_epi16(luma, evenScale), lumaAdd);
      const __m256i odd = _mm256_add_epi16(_mm256_maddubs_epi16(luma, oddScale), lumaAdd);
      __m256i evenBG, evenRA, oddBG, oddRA;
      Avx2PixelWords(even, rTerm, gTerm, bTerm, evenBG, evenRA);
      Avx2PixelWords(odd, rTerm, gTerm, bTerm, oddBG, oddRA);
      // The lower half holds pixels 0-3, 8-11, 16-19 and 24-27, so its low interleave gives 0, 2,
      // 8, 10 from the even set and 1, 3, 9, 11 from the odd. The upper half does the same four
      // pixels further on, and the first store receives 0 to 7.
      const __m256i evenLow = _mm256_unpacklo_epi16(evenBG, evenRA);
      const __m256i evenHigh = _mm256_unpackhi_epi16(evenBG, evenRA);
      const __m256i oddLow = _mm256_unpacklo_epi16(oddBG, oddRA), oddHigh = _mm256_unpackhi_epi16(oddBG, oddRA);
      __m256i* out = reinterpret_cast<__m256i*>((row ? dBottom : dTop) + x * 4);
      _mm256_storeu_si256(out, _mm256_unpacklo_epi32(evenLow, oddLow));
      _mm256_storeu_si256(out + 1, _mm256_unpackhi_epi32(evenLow, oddLow));
      _mm256_storeu_si256(out + 2, _mm256_unpacklo_epi32(evenHigh, oddHigh));
      _mm256_storeu_si256(out + 3, _mm256_unpackhi_epi32(evenHigh, oddHigh));
    }
  }
  // Clears the upper register halves before PlanarRowsSse2 takes over the rest of the row.
  _mm256_zeroupper();
  return x;
}

// Functions marked so need AVX-512 F and BW, the latter for the 16-bit and byte lane arithmetic.
// They are reached only through the level that BestYuvVectorLevel grants.
#define L_AVX512 __attribute__((target("avx512f,avx512bw")))

L_AVX512 inline __m512i Avx512Channel(__m512i luma, __m512i chroma) {
  return _mm512_srli_epi16(_mm512_subs_epu16(_mm512_adds_epi16(luma, chroma), _mm512_set1_epi16(kSaturation)), 5);
}

L_AVX512 inline void Avx512PixelWords(__m512i yy, __m512i rTerm, __m512i gTerm, __m512i bTerm, __m512i& bg,
                                      __m512i& ra) {
  bg = _mm512_or_si512(Avx512Channel(yy, bTerm), _mm512_slli_epi16(Avx512Channel(yy, gTerm), 8));
  ra = _mm512_or_si512(Avx512Channel(yy, rTerm), _mm512_set1_epi16(int16_t(0xFF00)));
}

// PlanarRowsAvx2 64 pixels at a time.
L_AVX512 int PlanarRowsAvx512(uint8_t* dTop, uint8_t* dBottom, const uint8_t* yTop, const uint8_t* yBottom,
                              const uint8_t* u, const uint8_t* v, int width, const Bgra32Coefficients& k) {
  const PairWeights w = MakePairWeights(k);
  const __m512i evenScale = _mm512_set1_epi16(k.lumaScale), oddScale = _mm512_set1_epi16(int16_t(k.lumaScale << 8));
  const __m512i lumaAdd = _mm512_set1_epi16(RaisedLumaAdd(k));
  const __m512i rPair = _mm512_set1_epi16(w.r), gPair = _mm512_set1_epi16(w.g), bPair = _mm512_set1_epi16(w.b);
  const __m512i rAdd = _mm512_set1_epi16(w.rAdd), gAdd = _mm512_set1_epi16(w.gAdd);
  const __m512i bAdd = _mm512_set1_epi16(w.bAdd);
  // Quad q of the run goes to lane q % 4, place q / 4: the in-lane unpacks
  // at the end then leave pixels 0-15, 16-31, 32-47 and 48-63 in whole
  // registers. The interleaved chroma comes from 256-bit unpacks, which hold
  // quads 0-3, 8-11 | 4-7, 12-15 in that order.
  const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  // Position 8 holds quad 4 and position 4 holds quad 8, so the leading entries 0, 8, 4, 12 fetch
  // quads 0, 4, 8, 12. That is the first lane of the luma order, and the other three lanes match
  // in the same way.
  const __m512i pairOrder = _mm512_setr_epi32(0, 8, 4, 12, 1, 9, 5, 13, 2, 10, 6, 14, 3, 11, 7, 15);
  const int rows = yBottom ? 2 : 1;
  int x = 0;
  for (; x + 64 <= width; x += 64) {
    const __m256i uu = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u + x / 2));
    const __m256i vv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + x / 2));
    const __m512i uv = _mm512_permutexvar_epi32(
        pairOrder,
        _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_unpacklo_epi8(uu, vv)), _mm256_unpackhi_epi8(uu, vv), 1));
    const __m512i rTerm = _mm512_add_epi16(_mm512_maddubs_epi16(uv, rPair), rAdd);
    const __m512i gTerm = _mm512_sub_epi16(gAdd, _mm512_maddubs_epi16(uv, gPair));
    const __m512i bTerm = _mm512_add_epi16(_mm512_maddubs_epi16(uv, bPair), bAdd);
    for (int row = 0; row < rows; ++row) {
      const __m512i luma = _mm512_permutexvar_epi32(order, _mm512_loadu_si512((row ? yBottom : yTop) + x));
      const __m512i even = _mm512_add_epi16(_mm512_maddubs_epi16(luma, evenScale), lumaAdd);
      const __m512i odd = _mm512_add_epi16(_mm512_maddubs_epi16(luma, oddScale), lumaAdd);
      __m512i evenBG, evenRA, oddBG, oddRA;
      Avx512PixelWords(even, rTerm, gTerm, bTerm, evenBG, evenRA);
      Avx512PixelWords(odd, rTerm, gTerm, bTerm, oddBG, oddRA);
      // Works within each 128-bit lane. Lane 0 holds quads 0, 4, 8, 12, so each of the four stores
      // takes one quad from every lane: the first takes quads 0, 1, 2, 3, which are pixels 0 to
      // 15.
      const __m512i evenLow = _mm512_unpacklo_epi16(evenBG, evenRA);
      const __m512i evenHigh = _mm512_unpackhi_epi16(evenBG, evenRA);
      const __m512i oddLow = _mm512_unpacklo_epi16(oddBG, oddRA), oddHigh = _mm512_unpackhi_epi16(oddBG, oddRA);
      uint8_t* out = (row ? dBottom : dTop) + x * 4;
      _mm512_storeu_si512(out, _mm512_unpacklo_epi32(evenLow, oddLow));
      _mm512_storeu_si512(out + 64, _mm512_unpackhi_epi32(evenLow, oddLow));
      _mm512_storeu_si512(out + 128, _mm512_unpacklo_epi32(evenHigh, oddHigh));
      _mm512_storeu_si512(out + 192, _mm512_unpackhi_epi32(evenHigh, oddHigh));
    }
  }
  _mm256_zeroupper();
  return x;
}

int PlanarRowsAvx2ThenSse2(uint8_t* dTop, uint8_t* dBottom, const uint8_t* yTop, const uint8_t* yBottom,
                           const uint8_t* u, const uint8_t* v, int width, const Bgra32Coefficients& k) {
  const int x = PlanarRowsAvx2(dTop, dBottom, yTop, yBottom, u, v, width, k);
  // A null bottom row must stay null: with an offset added it would look like a real row to the
  // next kernel.
  return x + PlanarRowsSse2(dTop + 4 * x, dBottom ? dBottom + 4 * x : nullptr, yTop + x,
                            yBottom ? yBottom + x : nullptr, u + x / 2, v + x / 2, width - x, k);
}

// Each kernel starts where the wider one stopped, and each count is a multiple of that kernel's
// run, so the chroma offsets stay exact. At width 118 the parts take 64, 32 and 16 pixels, and the
// answer of 112 leaves 6 to the plain loop.
int PlanarRowsAvx512ThenAvx2(uint8_t* dTop, uint8_t* dBottom, const uint8_t* yTop, const uint8_t* yBottom,
                             const uint8_t* u, const uint8_t* v, int width, const Bgra32Coefficients& k) {
  const int x = PlanarRowsAvx512(dTop, dBottom, yTop, yBottom, u, v, width, k);
  return x + PlanarRowsAvx2ThenSse2(dTop + 4 * x, dBottom ? dBottom + 4 * x : nullptr, yTop + x,
                                    yBottom ? yBottom + x : nullptr, u + x / 2, v + x / 2, width - x, k);
}

// Takes row pairs as RgbToI420 does, but its kernels accept a missing bottom row, so the last row
// of an odd height is converted by vectors too. The coefficients must match the source's range,
// which the caller chooses.
bool PlanarToBgra32(LImage& destination, LImage& source, const Bgra32Coefficients& k, PlanarRowsKernel kernel) {
  if (destination.format != L_PIXEL_FORMAT_BGRA32 || !destination.IsSameSize(source) || !RowsFit(destination, source))
    return false;
  Planes from;
  LPixelSpan to;
  if (!from.BindRead(source, true) || !to.AttachWritable(destination)) return false;
  const int width = source.width;
  while (from.luma.IsInRange() && to.IsInRange() && from.u.IsInRange() && from.v.IsInRange()) {
    uint8_t* dTop = to.current;
    uint8_t* dBottom = NextRow(to);
    const uint8_t* yTop = from.luma.current;
    const uint8_t* yBottom = NextRow(from.luma);
    // Both become null together, as the kernels look at yBottom and the loops here at dBottom.
    if (!dBottom || !yBottom) dBottom = nullptr, yBottom = nullptr;
    const uint8_t* u = from.u.current;
    const uint8_t* v = from.v.current;
    const int x = kernel ? kernel(dTop, dBottom, yTop, yBottom, u, v, width, k) : 0;
    // Each row is finished from the kernel's count, which is the same for both. Without a kernel x
    // is 0 and the plain loop converts everything.
    PlainPlanarPixels(dTop, yTop, u, v, x, width, k);
    if (dBottom) PlainPlanarPixels(dBottom, yBottom, u, v, x, width, k);
    from.luma.Advance();
    to.Advance();
    if (dBottom) {
      from.luma.Advance();
      to.Advance();
    }
    from.u.Advance();
    from.v.Advance();
  }
  return true;
}

// ---------------------------------------------------------------------------
// Chroma split

template <bool SourceAligned, bool Plane1Aligned, bool Plane2Aligned>
void SplitSse2(uint8_t* plane2, uint8_t* plane1, const uint8_t* source, size_t pairs) {
  // Splits 32 pairs, 64 source bytes, per turn. The template flags choose aligned loads and
  // streaming stores, which fault on an address that is not a multiple of 16. The steps of 64 and
  // 32 bytes keep an aligned pointer aligned throughout.
  const __m128i low = _mm_set1_epi16(0x00FF);
  while (pairs >= 32) {
    __m128i s[4];
    for (int i = 0; i < 4; ++i) {
      const __m128i* p = reinterpret_cast<const __m128i*>(source) + i;
      s[i] = SourceAligned ? _mm_load_si128(p) : _mm_loadu_si128(p);
    }
    for (int half = 0; half < 2; ++half) {
      const __m128i a = s[half * 2], b = s[half * 2 + 1];
      // The first byte of each pair goes to plane1 and the second to plane2. Both packs get values
      // of at most 255, so their saturation changes nothing.
      const __m128i even = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
      const __m128i odd = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
      __m128i* first = reinterpret_cast<__m128i*>(plane1) + half;
      __m128i* second = reinterpret_cast<__m128i*>(plane2) + half;
      if (Plane1Aligned)
        _mm_stream_si128(first, even);
      else
        _mm_storeu_si128(first, even);
      if (Plane2Aligned)
        _mm_stream_si128(second, odd);
      else
        _mm_storeu_si128(second, odd);
    }
    source += 64;
    plane1 += 32;
    plane2 += 32;
    pairs -= 32;
  }
  // Streaming stores are weakly ordered; the fence makes them visible before any store that
  // follows.
  if (Plane1Aligned || Plane2Aligned) _mm_sfence();
  // The fewer than 32 pairs that remain; the pointers have moved along with the loop.
  SplitInterleavedChroma(plane2, plane1, source, pairs);
}

// The stride has to be a multiple of 16 as well, or only some rows would start on an aligned
// address.
bool IsAligned16(const void* p, intptr_t stride) {
  return (reinterpret_cast<uintptr_t>(p) & 15) == 0 && (stride & 15) == 0;
}

}  // namespace

// The plain form of the split, used for short runs, for the tail of SplitSse2 and on processors
// without SSE2. Note that the second plane comes first in the parameters.
void SplitInterleavedChroma(uint8_t* plane2, uint8_t* plane1, const uint8_t* source, size_t pairs) {
  for (size_t k = 0; k < pairs; ++k) {
    plane1[k] = source[2 * k];
    plane2[k] = source[2 * k + 1];
  }
}

// The flags state which of source, plane1 and plane2 are aligned to 16 bytes. A true flag is a
// promise by the caller, for every run it hands to the function returned.
LSplitChromaFn SelectSplitInterleavedChromaSse2(bool s, bool p1, bool p2) {
  static const LSplitChromaFn members[8] = {
      SplitSse2<false, false, false>, SplitSse2<false, false, true>,
      SplitSse2<false, true, false>,  SplitSse2<false, true, true>,
      SplitSse2<true, false, false>,  SplitSse2<true, false, true>,
      SplitSse2<true, true, false>,   SplitSse2<true, true, true>,
  };
  // The index weighs the flags 4, 2 and 1 in the order of the template arguments: source and
  // plane2 aligned give 5, the entry <true, false, true>. The table must keep that order.
  return members[(s ? 4 : 0) | (p1 ? 2 : 0) | (p2 ? 1 : 0)];
}

// ---------------------------------------------------------------------------
// Vector levels

namespace {

LumaChromaKernel Bgra32Kernel(bool full, LYuvVectorLevel level) {
  switch (level) {
    // The RGB to planar direction has no AVX-512 kernel, so the highest level uses the AVX2 one.
    case L_YUV_AVX512:
    case L_YUV_AVX2: return full ? Bgra32BlocksAvx2ThenSse2<true> : Bgra32BlocksAvx2ThenSse2<false>;
    case L_YUV_SSE2: return full ? Bgra32BlocksSse2<true> : Bgra32BlocksSse2<false>;
    default: return nullptr;
  }
}

PlanarRowsKernel PlanarKernel(LYuvVectorLevel level) {
  switch (level) {
    case L_YUV_AVX512: return PlanarRowsAvx512ThenAvx2;
    case L_YUV_AVX2: return PlanarRowsAvx2ThenSse2;
    case L_YUV_SSE2: return PlanarRowsSse2;
    // A null kernel makes PlanarToBgra32 use its plain loop for whole rows.
    default: return nullptr;
  }
}

}  // namespace

LYuvVectorLevel BestYuvVectorLevel() {
  const LProcessorFeatures& features = GetProcessorFeatures();
  // AVX2 is asked for as well, because the AVX-512 kernel hands the rest of each row to the AVX2
  // one.
  if (features.avx2 && features.avx512bw) return L_YUV_AVX512;
  return features.avx2 ? L_YUV_AVX2 : features.sse2 ? L_YUV_SSE2 : L_YUV_PLAIN;
}

// Lets a caller choose the vector level. A level above the processor's is lowered by the min,
// which relies on the level values rising with the instruction sets; a lower one is honoured.
bool ConvertBgra32ToPlanarAt(LImage& destination, LImage& source, LYuvVectorLevel level) {
  if (!RowsFit(destination, source)) return false;
  // Any other destination format takes the video-range branch, where RgbToI420 refuses it unless
  // it is I420.
  const bool full = destination.format == L_PIXEL_FORMAT_I420_FULL;
  const LumaChromaKernel kernel = Bgra32Kernel(full, std::min(level, BestYuvVectorLevel()));
  return full ? RgbToI420<L_PIXEL_FORMAT_BGRA32, true>(destination, source, kernel)
              : RgbToI420<L_PIXEL_FORMAT_BGRA32, false>(destination, source, kernel);
}

bool ConvertPlanarToBgra32At(LImage& destination, LImage& source, LYuvVectorLevel level) {
  if (source.format != L_PIXEL_FORMAT_I420 && source.format != L_PIXEL_FORMAT_I420_FULL) return false;
  // The source's format picks the coefficients; the destination's format and the sizes are checked
  // in PlanarToBgra32.
  return PlanarToBgra32(destination, source, source.format == L_PIXEL_FORMAT_I420 ? kVideo : kFull,
                        PlanarKernel(std::min(level, BestYuvVectorLevel())));
}

// ---------------------------------------------------------------------------
// Public converters

bool ConvertRgbToYuy2(LImage& destination, LImage& source) {
  if (!RowsFit(destination, source)) return false;
  return DispatchRgb<Yuy2>(source.format, 0, 6, destination, source);
}
bool ConvertRgbToI420(LImage& destination, LImage& source) {
  if (!RowsFit(destination, source)) return false;
  // BGRA32 leaves here for the vector kernels; the other RGB formats go through the plain
  // templates.
  if (source.format == L_PIXEL_FORMAT_BGRA32) return ConvertBgra32ToPlanarAt(destination, source, BestYuvVectorLevel());
  return DispatchRgb<I420Video>(source.format, 0, 6, destination, source);
}
bool ConvertRgbToI420Full(LImage& destination, LImage& source) {
  if (!RowsFit(destination, source)) return false;
  if (source.format == L_PIXEL_FORMAT_BGRA32) return ConvertBgra32ToPlanarAt(destination, source, BestYuvVectorLevel());
  return DispatchRgb<I420Full>(source.format, 0, 6, destination, source);
}

bool ConvertYuy2ToRgb(LImage& destination, LImage& source) {
  if (source.format != L_PIXEL_FORMAT_YUY2 || !destination.IsSameSize(source) || !RowsFit(destination, source))
    return false;
  return DispatchRgb<FromYuy2>(destination.format, 0, 4, destination, source);
}
bool ConvertI420ToRgb(LImage& destination, LImage& source) {
  if (!IsPlanarOf(source, L_PIXEL_FORMAT_I420) || !destination.IsSameSize(source) || !RowsFit(destination, source))
    return false;
  // The lower bound of 1 refuses format 0, which ConvertYuy2ToRgb accepts.
  return DispatchRgb<FromI420>(destination.format, 1, 4, destination, source);
}
bool ConvertI420FullToRgb(LImage& destination, LImage& source) {
  if (!IsPlanarOf(source, L_PIXEL_FORMAT_I420_FULL) || !destination.IsSameSize(source) || !RowsFit(destination, source))
    return false;
  return DispatchRgb<FromI420Full>(destination.format, 1, 4, destination, source);
}
// Works in the 1/32 units of the planar kernels, not through PutYuvPixel as ConvertI420ToRgb does.
bool ConvertI420ToBgra32(LImage& destination, LImage& source) {
  return source.format == L_PIXEL_FORMAT_I420 && ConvertPlanarToBgra32At(destination, source, BestYuvVectorLevel());
}
bool ConvertI420FullToBgra32(LImage& destination, LImage& source) {
  return source.format == L_PIXEL_FORMAT_I420_FULL &&
         ConvertPlanarToBgra32At(destination, source, BestYuvVectorLevel());
}

// Luma is copied as it stands. Each chroma row comes from the first source row of its pair; the
// chroma of the second row is dropped, not averaged in.
bool ConvertYuy2ToI420(LImage& destination, LImage& source) {
  if (source.format != L_PIXEL_FORMAT_YUY2 || destination.format != L_PIXEL_FORMAT_I420 ||
      !destination.IsSameSize(source) || !RowsFit(destination, source))
    return false;
  LPixelSpan from;
  Planes to;
  if (!from.AttachReadOnly(source) || !to.BindWrite(destination, true)) return false;
  const int width = source.width;
  int row = 0;
  while (from.IsInRange() && to.luma.IsInRange() && to.u.IsInRange() && to.v.IsInRange()) {
    const uint8_t* s = from.current;
    uint8_t* y = to.luma.current;
    const bool firstOfPair = row % 2 == 0;
    for (int x = 0; x < width; x += 2, s += 4) {
      y[x] = s[0];
      // An odd width leaves the second luma of the last group without a place in the plane.
      if (x + 1 < width) y[x + 1] = s[2];
      if (firstOfPair) {
        to.u.current[x / 2] = s[1];
        to.v.current[x / 2] = s[3];
      }
    }
    from.Advance();
    to.luma.Advance();
    if (++row % 2 == 0) {
      to.u.Advance();
      to.v.Advance();
    }
  }
  return true;
}

// Every chroma row is written into two YUY2 rows, the way ForEachPlanarRow hands it out.
bool ConvertI420ToYuy2(LImage& destination, LImage& source) {
  if (source.format != L_PIXEL_FORMAT_I420 || destination.format != L_PIXEL_FORMAT_YUY2 ||
      !destination.IsSameSize(source) || !RowsFit(destination, source))
    return false;
  const int width = source.width;
  return ForEachPlanarRow(destination, source, [&](uint8_t* d, const uint8_t* y,
                                                   const uint8_t* u, const uint8_t* v) {
    for (int x = 0; x < width; x += 2, d += 4) {
      d[0] = y[x];
      d[1] = u[x / 2];
      // The last pixel of an odd row repeats its luma in the unowned place.
      d[2] = x + 1 < width ? y[x + 1] : y[x];
      d[3] = v[x / 2];
    }
  });
}

namespace {
// Maps every sample of the three planes through a table per plane kind.
bool MapPlanar(LImage& destination, LImage& source, int from, int to, const uint8_t (&luma)[256],
               const uint8_t (&chroma)[256]) {
  if (source.format != from || destination.format != to || !destination.IsSameSize(source) ||
      !RowsFit(destination, source))
    return false;
  Planes s, d;
  if (!s.BindRead(source, true) || !d.BindWrite(destination, true)) return false;
  // Chroma rows round up: a width of 5 has 3 samples per row.
  const int width = source.width, chromaWidth = (source.width + 1) / 2;
  while (s.luma.IsInRange() && d.luma.IsInRange()) {
    for (int x = 0; x < width; ++x) d.luma.current[x] = luma[s.luma.current[x]];
    s.luma.Advance();
    d.luma.Advance();
  }
  // U and V take the same table, so one loop serves both planes, each walked by its own spans.
  for (auto [sp, dp] : {std::pair<LPixelSpan*, LPixelSpan*>{&s.u, &d.u}, {&s.v, &d.v}}) {
    while (sp->IsInRange() && dp->IsInRange()) {
      for (int x = 0; x < chromaWidth; ++x) dp->current[x] = chroma[sp->current[x]];
      sp->Advance();
      dp->Advance();
    }
  }
  return true;
}
}  // namespace

bool ConvertI420ToI420Full(LImage& destination, LImage& source) {
  const uint8_t* clamp = GetClampTable();
  uint8_t luma[256], chroma[256];
  for (int i = 0; i < 256; ++i) {
    // Stretches 16..235 to 0..255: 16 gives 512 >> 10 = 0 and 235 gives 261560 >> 10 = 255. Inputs
    // outside that range run from -19 to 278 before clamping, well inside the table.
    luma[i] = clamp[(1192 * i - 18560) >> 10];
    // Stretches chroma about its centre: 128 stays 128 and 240 becomes 261616 >> 10 = 255. An
    // input of 0 gives -17, which the table turns into 0.
    chroma[i] = clamp[((i - 128) * 1161 + 131584) >> 10];
  }
  return MapPlanar(destination, source, L_PIXEL_FORMAT_I420, L_PIXEL_FORMAT_I420_FULL, luma, chroma);
}

bool ConvertI420FullToI420(LImage& destination, LImage& source) {
  uint8_t luma[256], chroma[256];
  for (int i = 0; i < 256; ++i) {
    // Squeezes 0..255 into 16..235, so no clamping is needed: 0 gives 16 and 255 gives 241041 >>
    // 10 = 235.
    luma[i] = static_cast<uint8_t>((879 * i + 16896) >> 10);
    chroma[i] = LimitChromaFromFull(i);
  }
  return MapPlanar(destination, source, L_PIXEL_FORMAT_I420_FULL, L_PIXEL_FORMAT_I420, luma, chroma);
}

// Copies the luma plane and splits the interleaved chroma plane into two. Unlike the other
// converters it replaces the destination with a new I420 image of the source's size, so the format
// and size it came with do not matter.
bool ConvertNv12ToI420(LImage& destination, LImage& source) {
  // The destination is made anew below; only the source's strides are checked.
  if (!source.IsValid() || source.format != L_PIXEL_FORMAT_NV12 || !source.StridesHoldRows()) return false;
  LImageInfo header;
  header.Init(L_PIXEL_FORMAT_I420, source.width, source.height);
  if (!destination.CreateAligned16(header)) return false;
  uint8_t* sourceLuma = source.GetBits();
  uint8_t* sourceChroma = source.GetPlane1();
  uint8_t* luma = destination.GetBits();
  uint8_t* u = destination.GetPlane1();
  uint8_t* v = destination.GetPlane2();
  if (!sourceLuma || !sourceChroma || !luma || !u || !v) return false;
  const int width = source.width, height = source.height;
  // Without padding on either side the whole plane is one block; otherwise only the pixels of each
  // row are copied, so the padding is left out.
  if (source.stride0 == width && destination.stride0 == width) {
    memcpy(luma, sourceLuma, size_t(width) * height);
  } else {
    for (int row = 0; row < height; ++row)
      memcpy(luma + intptr_t(row) * destination.stride0, sourceLuma + intptr_t(row) * source.stride0,
             size_t(width));
  }
  // Sides round up, so a 5 x 3 image has 3 pairs in each of 2 chroma rows.
  const size_t chromaWidth = size_t(width + 1) / 2;
  const int chromaRows = (height + 1) / 2;
  const intptr_t sourceStride = source.stride1;
  if (!GetProcessorFeatures().sse2) {
    for (int row = 0; row < chromaRows; ++row)
      SplitInterleavedChroma(v + row * intptr_t(destination.stride2),
                             u + row * intptr_t(destination.stride1),
                             sourceChroma + row * sourceStride, chromaWidth);
    return true;
  }
  // Chosen once for all rows, which holds because IsAligned16 looks at the strides too.
  const LSplitChromaFn split = SelectSplitInterleavedChromaSse2(
      IsAligned16(sourceChroma, sourceStride), IsAligned16(u, destination.stride1),
      IsAligned16(v, destination.stride2));
  const auto run = [&](uint8_t* to2, uint8_t* to1, const uint8_t* from, size_t pairs) {
    // Runs of fewer than 64 pairs go to the plain loop instead of the vector setup and fence.
    if (pairs >= 64)
      split(to2, to1, from, pairs);
    else
      SplitInterleavedChroma(to2, to1, from, pairs);
  };
  // When all three chroma planes are free of padding they are split as a single run, so the plain
  // tail occurs once instead of once per row.
  if (sourceStride == intptr_t(2 * chromaWidth) && destination.stride1 == intptr_t(chromaWidth) &&
      destination.stride2 == intptr_t(chromaWidth)) {
    run(v, u, sourceChroma, chromaWidth * chromaRows);
  } else {
    for (int row = 0; row < chromaRows; ++row)
      run(v + row * intptr_t(destination.stride2), u + row * intptr_t(destination.stride1),
          sourceChroma + row * sourceStride, chromaWidth);
  }
  return true;
}
