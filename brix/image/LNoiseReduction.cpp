#include "image/LNoiseReduction.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "LNoiseReductionInternal.h"
#include "gen/LCancelCheck.h"
#include "image/LImage.h"

namespace {

constexpr float kByteToUnit = 0.003921569f;     // 1 / 255
constexpr float kSquaredToUnit = 0.0000153787f;  // 1 / 255^2
constexpr int kSmallest = 12;
// Table rows made at once: their running row sums are independent chains of
// additions, which the processor overlaps.
constexpr int kTableBatch = 4;

std::unique_ptr<float[]> Floats(size_t n) { return std::unique_ptr<float[]>(new (std::nothrow) float[n]); }

// e^x for x <= 0, four at a time, as the C library's expf answers it: the
// value is found in double precision (relative error under 2e-11) and
// rounded to float. Where that rounding could go either way (the value lies
// within 5e-11 of the half-way point between two floats) the library itself
// is asked, so every lane is the library's own answer as long as the library
// rounds correctly. Results below the smallest normal float are taken as 0:
// the filter runs with subnormals flushed, and sums that small never reach an
// output byte.
constexpr float kExpZeroBelow = -87.33654f;  // e^x < 2^-126 below

inline __attribute__((always_inline)) __m128d ExpDouble(__m128d x) {
  const __m128d kLn2Hi = _mm_set1_pd(6.93147180369123816490e-01);  // few bits: k x kLn2Hi is exact
  const __m128d kLn2Lo = _mm_set1_pd(1.90821492927058770002e-10);
  const __m128i k32 = _mm_cvtpd_epi32(_mm_mul_pd(x, _mm_set1_pd(1.4426950408889634)));  // nearest
  const __m128d k = _mm_cvtepi32_pd(k32);
  const __m128d r = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(k, kLn2Hi)), _mm_mul_pd(k, kLn2Lo));
  // |r| <= ln 2 / 2: the Taylor series to r^9, in two halves that run side
  // by side, leaves under 1.5e-11.
  const __m128d r2 = _mm_mul_pd(r, r);
  const auto c = [](double v) { return _mm_set1_pd(v); };
  __m128d high = _mm_add_pd(_mm_mul_pd(c(1.0 / 362880), r), c(1.0 / 40320));
  __m128d low = _mm_add_pd(_mm_mul_pd(c(1.0 / 24), r), c(1.0 / 6));
  high = _mm_add_pd(_mm_mul_pd(high, r), c(1.0 / 5040));
  low = _mm_add_pd(_mm_mul_pd(low, r), c(1.0 / 2));
  high = _mm_add_pd(_mm_mul_pd(high, r), c(1.0 / 720));
  high = _mm_add_pd(_mm_mul_pd(high, r), c(1.0 / 120));
  const __m128d r4 = _mm_mul_pd(r2, r2);
  // 1 + r + r^2 (low + r^3 high), the small part summed first.
  const __m128d p = _mm_add_pd(_mm_mul_pd(r4, _mm_mul_pd(r, high)), _mm_mul_pd(r2, low));
  const __m128d e = _mm_add_pd(c(1.0), _mm_add_pd(r, p));
  // 2^k from its exponent bits, a normal double for every k here.
  const __m128i bits =
      _mm_slli_epi64(_mm_add_epi64(_mm_unpacklo_epi32(k32, _mm_srai_epi32(k32, 31)), _mm_set1_epi64x(1023)), 52);
  return _mm_mul_pd(e, _mm_castsi128_pd(bits));
}

inline __attribute__((always_inline)) __m128 ExpOfNonPositive(__m128 x) {
  const __m128d lo = ExpDouble(_mm_cvtps_pd(x)), hi = ExpDouble(_mm_cvtps_pd(_mm_movehl_ps(x, x)));
  const __m128 y = _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi));
  const __m128d down = _mm_set1_pd(1 - 5e-11), up = _mm_set1_pd(1 + 5e-11);
  const __m128 yDown = _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(lo, down)), _mm_cvtpd_ps(_mm_mul_pd(hi, down)));
  const __m128 yUp = _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(lo, up)), _mm_cvtpd_ps(_mm_mul_pd(hi, up)));
  const __m128 zero = _mm_cmplt_ps(x, _mm_set1_ps(kExpZeroBelow));
  __m128 out = _mm_andnot_ps(zero, y);
  const int ask = _mm_movemask_ps(_mm_andnot_ps(zero, _mm_cmpneq_ps(yDown, yUp)));
  if (__builtin_expect(ask != 0, 0)) {
    alignas(16) float in[4], res[4];
    _mm_store_ps(in, x);
    _mm_store_ps(res, out);
    for (int i = 0; i < 4; ++i)
      if (ask & (1 << i)) res[i] = std::exp(in[i]);
    out = _mm_load_ps(res);
  }
  return out;
}

// The per-offset work over one image, kept across the offsets.
struct Work {
  int w = 0, h = 0, v = 0, b = 0;
  float hNoise = 0, g = 0;
  const uint8_t* bits = nullptr;
  intptr_t stride = 0;
  int tableRows = 0;                     // rows in the ring of summed-area table rows
  std::unique_ptr<float[]> sums[4];      // B, G, R and the weight, per pixel
  std::unique_ptr<float[]> table, d, weights, zeros;

  const uint8_t* Px(int x, int y) const { return bits + intptr_t(y) * stride + 4 * x; }
  float* TableRow(int y) { return table.get() + size_t(y % tableRows) * w; }
  float* WeightRow(int y) { return weights.get() + size_t(y % (b + 1)) * w; }
};

// The squared colour distances (as 0..3) of the pairs (x, y), (x + dx, y + dy)
// of row y into d; 0 outside [xFirst, xEnd).
void Distances(Work& k, int y, int dx, int dy, int xFirst, int xEnd, float* d) {
  for (int x = 0; x < xFirst; ++x) d[x] = 0;
  for (int x = xEnd; x < k.w; ++x) d[x] = 0;
  const uint8_t* p = k.Px(0, y);
  const uint8_t* q = k.Px(0, y + dy) + 4 * dx;  // inside the image for every x read
  const __m128i noAlpha = _mm_set1_epi32(0x00FFFFFF);
  const __m128 unit = _mm_set1_ps(kSquaredToUnit);
  int x = xFirst;
  for (; x + 4 <= xEnd; x += 4) {
    const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * x)), noAlpha);
    const __m128i c = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 4 * x)), noAlpha);
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(c, zero));
    const __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(c, zero));
    // Per pixel: (db^2 + dg^2, dr^2 + 0).
    const __m128i sl = _mm_madd_epi16(lo, lo), sh = _mm_madd_epi16(hi, hi);
    const __m128i even = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(sl), _mm_castsi128_ps(sh), 0x88));
    const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(sl), _mm_castsi128_ps(sh), 0xDD));
    _mm_storeu_ps(d + x, _mm_mul_ps(_mm_cvtepi32_ps(_mm_add_epi32(even, odd)), unit));
  }
  for (; x < xEnd; ++x) {
    const uint8_t* a = p + 4 * x;
    const uint8_t* c = q + 4 * x;
    const int db = a[0] - c[0], dg = a[1] - c[1], dr = a[2] - c[2];
    d[x] = float(db * db + dg * dg + dr * dr) * kSquaredToUnit;
  }
}

// Table rows first .. last (at most kTableBatch) of one offset: each the row's
// running sum of distances plus the row above, added in the order of a
// summed-area table made row by row.
void TableRows(Work& k, int first, int last, int dx, int dy, int xFirst, int xEnd) {
  const int w = k.w, n = last - first + 1;
  float* d[kTableBatch];
  float* out[kTableBatch];
  const float* above[kTableBatch];
  for (int i = 0; i < n; ++i) {
    const int y = first + i;
    d[i] = k.d.get() + size_t(i) * w;
    out[i] = k.TableRow(y);
    above[i] = y == 0 ? k.zeros.get() : k.TableRow(y - 1);
    if (y < k.h - dy)
      Distances(k, y, dx, dy, xFirst, xEnd, d[i]);
    else
      memset(d[i], 0, size_t(w) * sizeof(float));
  }
  if (n == kTableBatch) {
    float r0 = 0, r1 = 0, r2 = 0, r3 = 0;
    for (int x = 0; x < w; ++x) {
      r0 += d[0][x];
      out[0][x] = r0 + above[0][x];
      r1 += d[1][x];
      out[1][x] = r1 + out[0][x];
      r2 += d[2][x];
      out[2][x] = r2 + out[1][x];
      r3 += d[3][x];
      out[3][x] = r3 + out[2][x];
    }
    return;
  }
  for (int i = 0; i < n; ++i) {
    float row = 0;
    for (int x = 0; x < w; ++x) {
      row += d[i][x];
      out[i][x] = row + above[i][x];
    }
  }
}

// The weight of each pair (x, y), (x + dx, y + dy) of row y, x in
// [xFirst, xEnd), from the patch distance the table gives.
void WeightRow(Work& k, int y, int xFirst, int xEnd, float* out) {
  const int w = k.w, v = k.v;
  const int y0 = y - v < 0 ? 0 : y - v, y1 = y + v > k.h - 1 ? k.h - 1 : y + v;
  const float* below = k.TableRow(y1);
  const float* top = y0 > 0 ? k.TableRow(y0 - 1) : k.zeros.get();
  const auto at = [&](const float* row, int x) { return x < 0 ? 0.0f : row[x]; };
  const auto one = [&](int x) {
    const int x0 = x - v < 0 ? 0 : x - v, x1 = x + v > w - 1 ? w - 1 : x + v;
    const float patch = at(below, x1) - at(below, x0 - 1) - at(top, x1) + at(top, x0 - 1);
    out[x] = _mm_cvtss_f32(ExpOfNonPositive(_mm_set1_ps(-std::fmax(patch - k.hNoise, 0.0f) * k.g)));
  };
  const int inFrom = std::max(xFirst, v + 1), inEnd = std::min(xEnd, w - v);
  int x = xFirst;
  for (; x < inFrom && x < xEnd; ++x) one(x);
  const __m128 hNoise = _mm_set1_ps(k.hNoise), g = _mm_set1_ps(k.g), zero = _mm_setzero_ps();
  const __m128 sign = _mm_set1_ps(-0.0f), edge = _mm_set1_ps(kExpZeroBelow);
  for (; x + 4 <= inEnd; x += 4) {
    const __m128 patch = _mm_add_ps(_mm_sub_ps(_mm_sub_ps(_mm_loadu_ps(below + x + v), _mm_loadu_ps(below + x - v - 1)),
                                               _mm_loadu_ps(top + x + v)),
                                    _mm_loadu_ps(top + x - v - 1));
    const __m128 e = _mm_mul_ps(_mm_xor_ps(_mm_max_ps(_mm_sub_ps(patch, hNoise), zero), sign), g);
    // Whole groups at 1 (no distance beyond the noise) or at 0 skip the series.
    const int ones = _mm_movemask_ps(_mm_cmpeq_ps(e, zero)), zeros = _mm_movemask_ps(_mm_cmplt_ps(e, edge));
    if (ones == 15)
      _mm_storeu_ps(out + x, _mm_set1_ps(1.0f));
    else if (zeros == 15)
      _mm_storeu_ps(out + x, zero);
    else
      _mm_storeu_ps(out + x, ExpOfNonPositive(e));
  }
  for (; x < xEnd; ++x) one(x);
}

// Adds weight x colour of the partner to the sums of row y for x in
// [from, end), the partners at (x + dx, yPartner): the weights sit at
// weight[x + dx] when the pixel is the second of its pair (its partner
// starts the pair) and at weight[x] when it is the first.
void AddRow(Work& k, int y, const float* weight, bool second, int dx, int yPartner, int from, int end) {
  const int shift = second ? dx : 0;
  const size_t row = size_t(y) * k.w;
  float* s0 = k.sums[0].get() + row;
  float* s1 = k.sums[1].get() + row;
  float* s2 = k.sums[2].get() + row;
  float* s3 = k.sums[3].get() + row;
  const uint8_t* q = k.Px(0, yPartner);
  const __m128 unit = _mm_set1_ps(kByteToUnit), zero = _mm_setzero_ps();
  const __m128i low = _mm_set1_epi32(255);
  int x = from;
  for (; x + 4 <= end; x += 4) {
    const __m128 wt = _mm_loadu_ps(weight + x + shift);
    // Zero weights add nothing (the sums are never -0).
    if (_mm_movemask_ps(_mm_cmpeq_ps(wt, zero)) == 15) continue;
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 4 * (x + dx)));
    const __m128 b = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(c, low)), unit);
    const __m128 gr = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(c, 8), low)), unit);
    const __m128 r = _mm_mul_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(c, 16), low)), unit);
    _mm_storeu_ps(s0 + x, _mm_add_ps(_mm_loadu_ps(s0 + x), _mm_mul_ps(wt, b)));
    _mm_storeu_ps(s1 + x, _mm_add_ps(_mm_loadu_ps(s1 + x), _mm_mul_ps(wt, gr)));
    _mm_storeu_ps(s2 + x, _mm_add_ps(_mm_loadu_ps(s2 + x), _mm_mul_ps(wt, r)));
    _mm_storeu_ps(s3 + x, _mm_add_ps(_mm_loadu_ps(s3 + x), wt));
  }
  for (; x < end; ++x) {
    const float wt = weight[x + shift];
    const uint8_t* c = q + 4 * (x + dx);
    s0[x] += wt * (c[0] * kByteToUnit);
    s1[x] += wt * (c[1] * kByteToUnit);
    s2[x] += wt * (c[2] * kByteToUnit);
    s3[x] += wt;
  }
}

// Adds every offset's weighted partners to the sums.
LResult AddOffsets(Work& k, LCancelCheck& cancel) {
  // Each offset serves both pixels of its pair, so half the search window is
  // walked: every row below with all columns, and the columns to the right on
  // the pixel's own row. A quadrant alone would never compare a pixel with
  // its neighbours up and to the right or down and to the left.
  //
  // Row by row, a pixel first takes its share as the second of the pair that
  // starts dy rows above, then as the first of its own pair: each sum adds
  // its terms offset after offset, and within an offset in the raster order
  // of the pairs (float sums in another order round differently). The
  // summed-area table of the offset's distances is made a few rows ahead of
  // the patches that read it and kept only as far back as they reach.
  //
  // Products of the smallest weights fall below the normal floats, where the
  // processor takes a slow path for every operation; they are flushed to 0
  // while the sums grow (sums that small never reach an output byte), and
  // the caller's setting comes back on every return.
  struct FlushSubnormals {
    unsigned saved = _mm_getcsr();
    FlushSubnormals() { _mm_setcsr(saved | 0x8040); }
    ~FlushSubnormals() { _mm_setcsr(saved); }
  };
  const FlushSubnormals flush;
  const int w = k.w, h = k.h, v = k.v, b = k.b;
  for (int dy = 0; dy <= b; ++dy) {
    for (int dx = dy == 0 ? 1 : -b; dx <= b; ++dx) {
      if (dx % 8 == 0 && cancel.IsCancelled()) return L_CANCELLED;
      // The pairs (x, y) and (x + dx, y + dy) that lie inside the image.
      const int xFirst = dx < 0 ? -dx : 0, xEnd = dx > 0 ? w - dx : w;
      int tableDone = 0;  // table rows made
      for (int y = 0; y < h && xFirst < xEnd && dy < h; ++y) {
        if (y < h - dy) {
          const int need = std::min(y + v, h - 1);
          while (tableDone <= need) {
            const int last = std::min(tableDone + kTableBatch - 1, h - 1);
            TableRows(k, tableDone, last, dx, dy, xFirst, xEnd);
            tableDone = last + 1;
          }
          WeightRow(k, y, xFirst, xEnd, k.WeightRow(y));
        }
        if (y >= dy)
          AddRow(k, y, k.WeightRow(y - dy), true, -dx, y - dy, std::max(0, dx), std::min(w, w + dx));
        if (y < h - dy) AddRow(k, y, k.WeightRow(y), false, dx, y + dy, xFirst, xEnd);
      }
      if (cancel.IsCancelled()) return L_CANCELLED;
    }
  }
  return L_DONE;
}

}  // namespace

void NoiseWeightExp4(const float* in, float* out) { _mm_storeu_ps(out, ExpOfNonPositive(_mm_loadu_ps(in))); }

LResult ReduceNoise(LImage& image, const ANNoiseReductionParams& params, LCancelCheck& cancel) {
  if (!image.IsValid() || image.format != L_PIXEL_FORMAT_BGRA32 || !image.GetBits() || !image.StridesHoldRows())
    return L_FAILED;
  const int w = image.width, h = image.height;
  if (w < kSmallest || h < kSmallest) return L_DONE;
  const size_t n = size_t(w) * size_t(h);
  Work k;
  k.w = w, k.h = h, k.v = params.patchRadius < 0 ? 0 : params.patchRadius;
  k.b = params.searchExtent < 0 ? 0 : params.searchExtent;
  k.tableRows = 2 * k.v + 2 + kTableBatch;
  for (auto& s : k.sums) s = Floats(n);
  k.table = Floats(size_t(k.tableRows) * w);
  k.d = Floats(size_t(kTableBatch) * w);
  k.weights = Floats(size_t(k.b + 1) * w);
  k.zeros = Floats(w);
  if (!k.sums[0] || !k.sums[1] || !k.sums[2] || !k.sums[3] || !k.table || !k.d || !k.weights || !k.zeros)
    return L_FAILED;
  for (auto& s : k.sums) memset(s.get(), 0, n * sizeof(float));
  memset(k.zeros.get(), 0, size_t(w) * sizeof(float));
  if (cancel.IsCancelled()) return L_CANCELLED;

  const float s = params.strength, smoothing = params.smoothing;
  k.hNoise = 2 * s * s;
  const float ks = smoothing * s;
  k.g = 1 / std::fmax(ks * ks, 0.0001f);
  k.bits = image.GetBits();
  k.stride = image.stride0;

  const LResult walked = AddOffsets(k, cancel);
  if (walked != L_DONE) return walked;

  uint8_t* out = image.GetBits();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = out + intptr_t(y) * image.stride0 + 4 * x;
      const size_t i = size_t(y) * w + x;
      const float f = 255 / (k.sums[3][i] + 1);
      for (int c = 0; c < 3; ++c) {
        const float value = f * (k.sums[c][i] + p[c] * kByteToUnit);
        const int t = int(value);
        p[c] = uint8_t(t < 0 ? 0 : t > 255 ? 255 : t);
      }
    }
  return L_DONE;
}
