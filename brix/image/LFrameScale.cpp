/*
 * Scales I420 and BGRA32 images, using integer error stepping or fixed-point positions to choose
 * source samples and blending between them. ScaleI420 and ScaleBGRA32 check the images, then give
 * the linestep row drivers two callbacks: one resamples a source row to the destination width, the
 * other mixes two rows. I420 planes go through the byte row functions, with both chroma planes
 * handled in one pass where the layout allows it. Parameters with Last in their name are highest
 * indexes, one less than the size, while the BGRA row functions take widths and counts. Images
 * that fail a check are left unscaled without any report.
 */
#include "image/LFrameScale.h"

#include "LLineStepInternal.h"

#include "image/LImage.h"
#include "image/LPixelFormat.h"

#include <cstring>

#include <emmintrin.h>

using linestep::Blend;

namespace {

// Supplies the pixel size, copy and mix operations that linestep::ShrinkRow is instantiated with
// for single-byte samples.
struct BytePixel1 {
  static constexpr int kBytes = 1;
  static void Copy(uint8_t* out, const uint8_t* in) { *out = *in; }
  // The parameters put next before prev, but Blend takes prev first, so the swap in the call
  // matters.
  static void Lerp(uint8_t* out, const uint8_t* next, const uint8_t* prev, int w) {
    *out = static_cast<uint8_t>(Blend(*prev, *next, w));
  }
};

}  // namespace

// The rows hold destinationLast + 1 and sourceLast + 1 bytes. Equal sizes end up as a plain copy,
// because e then never goes negative.
void LineStepScaleByteRow(int destinationLast, int sourceLast, const LLineStepTable& table, uint8_t* d,
                          const uint8_t* s) {
  if (destinationLast < sourceLast) {
    LineStepShrinkByteRow(destinationLast, sourceLast, table, d, s);
    return;
  }
  const int Dw = destinationLast, Sw = sourceLast;
  d[0] = s[0];
  // The sign of e decides whether the next destination sample moves on to a new source sample.
  // Each step adds 2 x Sw and each move takes off 2 x Dw, so j is k x Sw / Dw rounded to nearest
  // and ends exactly at Sw. The 64-bit type keeps the doubled sizes from overflowing.
  int64_t e = 2 * int64_t(Sw) - Dw;
  int j = 0;
  if (Dw <= 2 * int64_t(Sw)) {
    // At most double: a destination sample is either a source sample or the
    // mean of two.
    for (int k = 1; k < Dw; ++k) {
      if (e < 0) {
        // The limit of double keeps s[j + 1] inside the row. With Dw = 4 and Sw = 2 the output is
        // s[0], s[1], the mean of s[1] and s[2], s[2], s[2].
        d[k] = static_cast<uint8_t>((s[j] + s[j + 1]) >> 1);
        e += 2 * int64_t(Sw);
      } else {
        e += 2 * (int64_t(Sw) - Dw);
        ++j;
        d[k] = s[j];
      }
    }
    d[Dw] = s[Sw];
    return;
  }
  // Counts destination samples passed over since the last source sample was placed. They can't be
  // filled until the next one is reached, as they lie between the two.
  int pending = 0;
  for (int k = 1; k <= Dw; ++k) {
    if (e < 0) {
      e += 2 * int64_t(Sw);
      ++pending;
      continue;
    }
    e += 2 * (int64_t(Sw) - Dw);
    ++j;
    d[k] = s[j];
    const int a = s[j - 1], b = s[j];
    // With Dw = 6 and Sw = 2, one sample is pending before s[1] and two are pending before s[2].
    if (pending == 1) {
      d[k - 1] = static_cast<uint8_t>((a + b) >> 1);
    } else if (pending == 2) {
      // Near a quarter and three quarters of the way.
      const int c = (b - a) >> 1, m = c / 2;
      // From a = 100 to b = 180, c is 40 and m is 20, which gives 120 and 160.
      d[k - 2] = static_cast<uint8_t>(a + c - m);
      d[k - 1] = static_cast<uint8_t>(a + c + m);
    } else if (pending >= 3) {
      linestep::Ramp ramp;
      // The pending samples split the gap between a and b into pending + 1 steps.
      ramp.Start(table, uint32_t(pending) + 1);
      for (int i = k - pending; i < k; ++i) d[i] = static_cast<uint8_t>(Blend(a, b, ramp.Next()));
    }
    pending = 0;
  }
  // Samples still pending have no later source sample to blend towards, so they repeat the last
  // one. A source of one sample never advances, and this loop then fills the entire row.
  for (int i = Dw - pending; i <= Dw; ++i) d[i] = s[Sw];
}

void LineStepShrinkByteRow(int destinationLast, int sourceLast, const LLineStepTable& table, uint8_t* d,
                           const uint8_t* s) {
  linestep::ShrinkRow<BytePixel1>(destinationLast, sourceLast, table, d, s);
}

void LineStepScaleByteRowPair(int destinationLast, int sourceLast, const LLineStepTable& table, uint8_t* destination1,
                              const uint8_t* source1, uint8_t* destination2, const uint8_t* source2) {
  LineStepScaleByteRow(destinationLast, sourceLast, table, destination1, source1);
  LineStepScaleByteRow(destinationLast, sourceLast, table, destination2, source2);
}

void LineStepShrinkByteRowPair(int destinationLast, int sourceLast, const LLineStepTable& table,
                               uint8_t* destination1, const uint8_t* source1, uint8_t* destination2,
                               const uint8_t* source2) {
  LineStepShrinkByteRow(destinationLast, sourceLast, table, destination1, source1);
  LineStepShrinkByteRow(destinationLast, sourceLast, table, destination2, source2);
}

// The weight moves the result from prev towards next, and output receives count bytes.
void BlendByteRows(const uint8_t* next, const uint8_t* prev, uint8_t* output, uint8_t weight, int count) {
  if (weight == 127) {
    // The half step is the exact mean rather than 127/256 of the way.
    for (int i = 0; i < count; ++i) output[i] = static_cast<uint8_t>((prev[i] + next[i]) >> 1);
    return;
  }
  for (int i = 0; i < count; ++i) output[i] = static_cast<uint8_t>(Blend(prev[i], next[i], weight));
}

namespace {

// Equal row counts take the enlarging path. Offsets are computed in intptr_t, so a large plane
// doesn't overflow int and a negative stride works.
template <class ScaleRow, class BlendRow>
void StepPlaneRows(int destinationRowsLast, int sourceRowsLast, const LLineStepTable& table, uint8_t* destination,
                   intptr_t destinationStride, const uint8_t* source, intptr_t sourceStride, ScaleRow scale,
                   BlendRow blend) {
  auto row = [&](int i) { return destination + intptr_t(i) * destinationStride; };
  auto sourceRow = [&](int i) { return source + intptr_t(i) * sourceStride; };
  if (destinationRowsLast >= sourceRowsLast) {
    linestep::EnlargeRows(destinationRowsLast, sourceRowsLast, table, row, sourceRow, scale, blend);
  } else {
    linestep::ShrinkRows(destinationRowsLast, sourceRowsLast, table, row, sourceRow, scale, blend);
  }
}

}  // namespace

void LineStepScalePlane(int destinationLast, int destinationRowsLast, int sourceLast, int sourceRowsLast,
                        const LLineStepTable& table, uint8_t* destination, intptr_t destinationStride,
                        const uint8_t* source, intptr_t sourceStride) {
  auto scale = [&](uint8_t* d, const uint8_t* s) { LineStepScaleByteRow(destinationLast, sourceLast, table, d, s); };
  auto blend = [&](const uint8_t* next, const uint8_t* prev, uint8_t* out, int w) {
    BlendByteRows(next, prev, out, static_cast<uint8_t>(w), destinationLast + 1);
  };
  StepPlaneRows(destinationRowsLast, sourceRowsLast, table, destination, destinationStride, source, sourceStride,
                scale, blend);
}

// Both planes must share the same strides and sizes, because one set of row decisions serves them
// both.
void LineStepScalePlanePair(int destinationLast, int destinationRowsLast, int sourceLast, int sourceRowsLast,
                            const LLineStepTable& table, uint8_t* destination1, uint8_t* destination2,
                            intptr_t destinationStride, const uint8_t* source1, const uint8_t* source2,
                            intptr_t sourceStride) {
  // Rows are addressed in the first plane; the second plane's row is at the
  // same offset from its own origin.
  const intptr_t destinationShift = destination2 - destination1;
  // The shifts hold only for row pointers inside the first planes. A pointer to a temporary row
  // would be moved to an unrelated address.
  const intptr_t sourceShift = source2 - source1;
  auto scale = [&](uint8_t* d, const uint8_t* s) {
    LineStepScaleByteRowPair(destinationLast, sourceLast, table, d, s, d + destinationShift, s + sourceShift);
  };
  auto blend = [&](const uint8_t* next, const uint8_t* prev, uint8_t* out, int w) {
    BlendByteRows(next, prev, out, static_cast<uint8_t>(w), destinationLast + 1);
    BlendByteRows(next + destinationShift, prev + destinationShift, out + destinationShift, static_cast<uint8_t>(w),
                  destinationLast + 1);
  };
  StepPlaneRows(destinationRowsLast, sourceRowsLast, table, destination1, destinationStride, source1, sourceStride,
                scale, blend);
}

void ScaleI420(const LLineStepTable& table, LImage& destination, LImage& source) {
  const int format = source.format;
  if (destination.format != format || (format != L_PIXEL_FORMAT_I420 && format != L_PIXEL_FORMAT_I420_FULL)) return;
  if (!destination.IsValid() || !source.IsValid() || !destination.StridesHoldRows() || !source.StridesHoldRows()) {
    return;
  }
  const int dw = destination.width, dh = destination.height, sw = source.width, sh = source.height;
  if (dw < 1 || dh < 1 || sw < 1 || sh < 1) return;
  uint8_t* d0 = destination.LockBits();
  uint8_t* d1 = destination.GetPlane1();
  uint8_t* d2 = destination.GetPlane2();
  const uint8_t* s0 = source.GetBits();
  const uint8_t* s1 = source.GetPlane1();
  const uint8_t* s2 = source.GetPlane2();
  if (!d0 || !d1 || !d2 || !s0 || !s1 || !s2) return;
  LineStepScalePlane(dw - 1, dh - 1, sw - 1, sh - 1, table, d0, destination.stride0, s0, source.stride0);
  // Chroma sizes round up so that an odd last column or row keeps its sample: a width of 5 has 3
  // chroma samples, last index 2.
  const int cdw = (dw + 1) >> 1, cdh = (dh + 1) >> 1, csw = (sw + 1) >> 1, csh = (sh + 1) >> 1;
  // The paired call takes one stride for both chroma planes, so U and V strides must match in each
  // image. Having dh >= sh also makes cdh >= csh, so the pair always enlarges its rows or keeps
  // their number.
  if (dh >= sh && destination.stride1 == destination.stride2 && source.stride1 == source.stride2) {
    LineStepScalePlanePair(cdw - 1, cdh - 1, csw - 1, csh - 1, table, d1, d2, destination.stride1, s1, s2,
                           source.stride1);
  } else {
    LineStepScalePlane(cdw - 1, cdh - 1, csw - 1, csh - 1, table, d1, destination.stride1, s1, source.stride1);
    LineStepScalePlane(cdw - 1, cdh - 1, csw - 1, csh - 1, table, d2, destination.stride2, s2, source.stride2);
  }
}

namespace {

// One BGRA pixel as four signed 16-bit lanes.
inline __m128i LoadPixel(const uint8_t* pixel) {
  int32_t word;
  // Copying through memcpy allows a pixel address that isn't aligned for a 32-bit read.
  memcpy(&word, pixel, 4);
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(word), _mm_setzero_si128());
}

// Packing saturates each lane to 0..255. The duplicate in the upper half is dropped.
inline void StorePixel(uint8_t* pixel, __m128i lanes) {
  const int32_t word = _mm_cvtsi128_si32(_mm_packus_epi16(lanes, lanes));
  memcpy(pixel, &word, 4);
}

}  // namespace

// Pins the first and last pixels to the ends of the source and interpolates the rest between two
// neighbouring source pixels. When shrinking, source pixels in between are stepped over, not
// averaged.
void ResampleBgraRow(uint8_t* destination, const uint8_t* source, int destinationWidth, int sourceWidth) {
  if (destinationWidth < 1 || sourceWidth < 1) return;
  if (sourceWidth == 1) {
    for (int k = 0; k < destinationWidth; ++k) memcpy(destination + 4 * intptr_t(k), source, 4);
    return;
  }
  memcpy(destination, source, 4);
  memcpy(destination + 4 * intptr_t(destinationWidth - 1), source + 4 * intptr_t(sourceWidth - 1), 4);
  if (destinationWidth < 3) return;
  // The four channels at once; diff x w stays within 16 bits (255 x 127).
  __m128i cur = LoadPixel(source + 4);
  // diff is the left pixel minus the right one, so adding a share of it to cur leads back towards
  // the left.
  __m128i diff = _mm_sub_epi16(LoadPixel(source), cur);
  int next = 2;
  const int64_t advance = (int64_t(sourceWidth - 1) << 15) / (destinationWidth - 1);
  // n is the position relative to cur: -32767 at the pixel on its left, 0 at cur itself.
  int64_t n = -32767;
  for (int k = 1; k <= destinationWidth - 2; ++k) {
    n += advance;
    while (n >= 0) {
      // The position steps by 32767 per source pixel against 32768 in the
      // advance, so very wide rows could step past the last pixel: it holds.
      const __m128i in = LoadPixel(source + 4 * intptr_t(next < sourceWidth ? next : sourceWidth - 1));
      diff = _mm_sub_epi16(cur, in);
      cur = in;
      ++next;
      n -= 32767;
    }
    // The loop leaves n between -32767 and -1, so the left pixel's weight is 0 to 127, in 128ths.
    // Going from 2 pixels to 5, advance is 8192 and the first n is -24575, weight 95; between
    // values 100 and 200 that gives 200 - 75 = 125.
    const __m128i w = _mm_set1_epi16(static_cast<int16_t>((-n) >> 8));
    StorePixel(destination + 4 * intptr_t(k), _mm_add_epi16(cur, _mm_srai_epi16(_mm_mullo_epi16(diff, w), 7)));
  }
}

// The order here is prev then next, the reverse of BlendByteRows. Halving drops the lowest bit, so
// results are even: 100 towards 200 at weight 64 gives 2 x (50 + 12) = 124, and 101 at weight 0
// gives 100.
void BlendBgraRowsHalved(uint8_t* output, const uint8_t* prev, const uint8_t* next, uint8_t weight, int count) {
  const intptr_t bytes = intptr_t(count) * 4;
  intptr_t i = 0;
  // Halving keeps w x (next / 2 - prev / 2) within 16 bits (255 x 127).
  const __m128i zero = _mm_setzero_si128(), w = _mm_set1_epi16(weight);
  auto half = [&](__m128i p, __m128i q) {
    const __m128i h = _mm_srli_epi16(p, 1);
    const __m128i d = _mm_sub_epi16(_mm_srli_epi16(q, 1), h);
    return _mm_slli_epi16(_mm_add_epi16(h, _mm_srai_epi16(_mm_mullo_epi16(d, w), 8)), 1);
  };
  for (; i + 16 <= bytes; i += 16) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
    const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next + i));
    const __m128i lo = half(_mm_unpacklo_epi8(p, zero), _mm_unpacklo_epi8(q, zero));
    const __m128i hi = half(_mm_unpackhi_epi8(p, zero), _mm_unpackhi_epi8(q, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(output + i), _mm_packus_epi16(lo, hi));
  }
  // Up to three pixels remain after the 16-byte blocks. They follow the same arithmetic, so a
  // colour doesn't depend on its column.
  for (; i < bytes; ++i) {
    const int h = prev[i] >> 1;
    const int v = 2 * (h + ((weight * ((next[i] >> 1) - h)) >> 8));
    output[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

void ScaleBGRA32(const LLineStepTable& table, LImage& destination, LImage& source) {
  if (destination.format != L_PIXEL_FORMAT_BGRA32 || source.format != L_PIXEL_FORMAT_BGRA32) return;
  if (!destination.IsValid() || !source.IsValid() || !destination.StridesHoldRows() || !source.StridesHoldRows()) {
    return;
  }
  const int dw = destination.width, dh = destination.height, sw = source.width, sh = source.height;
  if (sw < 1 || sh < 1 || dw < 1 || dh < 1) return;
  LPixelSpan in, out;
  if (!in.AttachReadOnly(source) || !out.AttachWritable(destination)) return;
  auto row = [&](int i) { return out.first + intptr_t(i) * out.stride; };
  auto sourceRow = [&](int i) -> const uint8_t* { return in.first + intptr_t(i) * in.stride; };
  const int dLast = dh - 1, sLast = sh - 1;
  if (dw > 2) {
    auto scale = [&](uint8_t* d, const uint8_t* s) { ResampleBgraRow(d, s, dw, sw); };
    auto blend = [&](const uint8_t* next, const uint8_t* prev, uint8_t* o, int w) {
      // The row drivers pass next first, so the two are swapped for this call.
      BlendBgraRowsHalved(o, prev, next, static_cast<uint8_t>(w), dw);
    };
    if (dLast >= sLast) {
      linestep::EnlargeRows(dLast, sLast, table, row, sourceRow, scale, blend);
    } else {
      linestep::ShrinkRows(dLast, sLast, table, row, sourceRow, scale, blend);
    }
    return;
  }
  // One or two columns: the first (and last) pixel of a source row, rows
  // chosen by the decision without blending.
  auto copyRow = [&](int d, int r) {
    memcpy(row(d), sourceRow(r), 4);
    if (dw == 2) memcpy(row(d) + 4, sourceRow(r) + 4 * intptr_t(sw - 1), 4);
  };
  copyRow(0, 0);
  if (dLast >= sLast) {
    // Same stepping as in LineStepScaleByteRow, applied to rows: 3 source rows spread over 5
    // become 0, 1, 1, 2, 2.
    int64_t e = 2 * int64_t(sLast) - dLast;
    int r = 0;
    for (int d = 1; d <= dLast; ++d) {
      if (e < 0) {
        e += 2 * int64_t(sLast);
      } else {
        e += 2 * (int64_t(sLast) - dLast);
        ++r;
      }
      copyRow(d, r);
    }
  } else {
    // StepShrink is given row counts here, not last indexes, and its third callback value is
    // ignored because these rows aren't blended.
    linestep::StepShrink(dh, sh, [&](int d, int r, uint32_t) { copyRow(d, r); });
  }
}
