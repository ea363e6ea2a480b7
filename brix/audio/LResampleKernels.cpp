#include "LResampleKernels.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <atomic>
#include <cstddef>

#include "gen/LProcessorFeatures.h"

// The loops over a row's taps are laid out in full where the row's length
// is known (the stream's 63 taps).
#define L_UNROLL _Pragma("GCC unroll 16")

namespace {

std::atomic<int> forcedLevel{-1};

int ProbeLevel() {
  const LProcessorFeatures& features = GetProcessorFeatures();
  if (features.avx512bw) return L_RESAMPLE_AVX512;
  return features.avx ? L_RESAMPLE_AVX : L_RESAMPLE_SSE2;
}

// ---- Plain: eight lanes in arrays, the order the vector paths follow.

float FoldPlain(const float (*acc)[8], float* right) {
  float s[8], h[4];
  for (int l = 0; l < 8; ++l) s[l] = (acc[0][l] + acc[1][l]) + (acc[2][l] + acc[3][l]);
  for (int l = 0; l < 4; ++l) h[l] = s[l] + s[l + 4];
  if (right) *right = h[1] + h[3];
  return right ? h[0] + h[2] : (h[0] + h[2]) + (h[1] + h[3]);
}

inline float MonoPlain(const float* row, int stride, const float* src) {
  float acc[4][8] = {};
  for (int g = 0; g < stride / 8; ++g)
    for (int l = 0; l < 8; ++l) acc[g % 4][l] += row[8 * g + l] * src[8 * g + l];
  return FoldPlain(acc, nullptr);
}

inline void StereoPlain(const float* row, int stride, const float* src, float* dst) {
  float acc[4][8] = {};
  for (int g = 0; g < stride / 4; ++g)
    for (int l = 0; l < 8; ++l) acc[g % 4][l] += row[4 * g + l / 2] * src[8 * g + l];
  dst[0] = FoldPlain(acc, &dst[1]);
}

// ---- SSE2: each eight-lane accumulator is a low and a high half. The
// accumulators are named, not indexed, so that they stay in registers:
// groups go to them in rounds of four, and the groups left after the last
// round to the first ones in turn.

inline __m128 FoldSse2(__m128 lo0, __m128 lo1, __m128 lo2, __m128 lo3, __m128 hi0, __m128 hi1, __m128 hi2, __m128 hi3) {
  const __m128 lo = _mm_add_ps(_mm_add_ps(lo0, lo1), _mm_add_ps(lo2, lo3));
  const __m128 hi = _mm_add_ps(_mm_add_ps(hi0, hi1), _mm_add_ps(hi2, hi3));
  const __m128 h = _mm_add_ps(lo, hi);
  return _mm_add_ps(h, _mm_movehl_ps(h, h));  // h0 + h2, h1 + h3
}

#define L_MONO_SSE2_GROUP(lo, hi, g)                                                                   \
  {                                                                                                    \
    lo = _mm_add_ps(lo, _mm_mul_ps(_mm_loadu_ps(row + 8 * (g)), _mm_loadu_ps(src + 8 * (g))));         \
    hi = _mm_add_ps(hi, _mm_mul_ps(_mm_loadu_ps(row + 8 * (g) + 4), _mm_loadu_ps(src + 8 * (g) + 4))); \
  }

inline float MonoSse2(const float* row, int stride, const float* src) {
  __m128 lo0 = _mm_setzero_ps(), lo1 = lo0, lo2 = lo0, lo3 = lo0, hi0 = lo0, hi1 = lo0, hi2 = lo0, hi3 = lo0;
  const int groups = stride / 8;
  int g = 0;
  for (; g + 4 <= groups; g += 4) {
    L_MONO_SSE2_GROUP(lo0, hi0, g);
    L_MONO_SSE2_GROUP(lo1, hi1, g + 1);
    L_MONO_SSE2_GROUP(lo2, hi2, g + 2);
    L_MONO_SSE2_GROUP(lo3, hi3, g + 3);
  }
  if (g < groups) L_MONO_SSE2_GROUP(lo0, hi0, g);
  if (g + 1 < groups) L_MONO_SSE2_GROUP(lo1, hi1, g + 1);
  if (g + 2 < groups) L_MONO_SSE2_GROUP(lo2, hi2, g + 2);
  const __m128 pair = FoldSse2(lo0, lo1, lo2, lo3, hi0, hi1, hi2, hi3);
  return _mm_cvtss_f32(_mm_add_ss(pair, _mm_shuffle_ps(pair, pair, 1)));
}

#define L_STEREO_SSE2_GROUP(lo, hi, g)                                                       \
  {                                                                                          \
    const __m128 c = _mm_loadu_ps(row + 4 * (g));                                            \
    lo = _mm_add_ps(lo, _mm_mul_ps(_mm_unpacklo_ps(c, c), _mm_loadu_ps(src + 8 * (g))));     \
    hi = _mm_add_ps(hi, _mm_mul_ps(_mm_unpackhi_ps(c, c), _mm_loadu_ps(src + 8 * (g) + 4))); \
  }

inline void StereoSse2(const float* row, int stride, const float* src, float* dst) {
  __m128 lo0 = _mm_setzero_ps(), lo1 = lo0, lo2 = lo0, lo3 = lo0, hi0 = lo0, hi1 = lo0, hi2 = lo0, hi3 = lo0;
  const int groups = stride / 4;
  int g = 0;
  for (; g + 4 <= groups; g += 4) {
    L_STEREO_SSE2_GROUP(lo0, hi0, g);
    L_STEREO_SSE2_GROUP(lo1, hi1, g + 1);
    L_STEREO_SSE2_GROUP(lo2, hi2, g + 2);
    L_STEREO_SSE2_GROUP(lo3, hi3, g + 3);
  }
  if (g < groups) L_STEREO_SSE2_GROUP(lo0, hi0, g);
  if (g + 1 < groups) L_STEREO_SSE2_GROUP(lo1, hi1, g + 1);
  if (g + 2 < groups) L_STEREO_SSE2_GROUP(lo2, hi2, g + 2);
  _mm_storel_pi(reinterpret_cast<__m64*>(dst), FoldSse2(lo0, lo1, lo2, lo3, hi0, hi1, hi2, hi3));
}

// ---- AVX: the same lanes in one register.

__attribute__((target("avx"))) inline __m128 FoldAvx(__m256 a0, __m256 a1, __m256 a2, __m256 a3) {
  const __m256 s = _mm256_add_ps(_mm256_add_ps(a0, a1), _mm256_add_ps(a2, a3));
  const __m128 h = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
  return _mm_add_ps(h, _mm_movehl_ps(h, h));
}

// Eight products of taps (or doubled taps) and samples, group g.
#define L_AVX_GROUP(acc, taps, g) \
  acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_loadu_ps((taps) + 8 * (g)), _mm256_loadu_ps(src + 8 * (g))))

__attribute__((target("avx"))) inline __m128 SumAvx(const float* taps, int groups, const float* src) {
  __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
  int g = 0;
  L_UNROLL
  for (; g + 4 <= groups; g += 4) {
    L_AVX_GROUP(a0, taps, g);
    L_AVX_GROUP(a1, taps, g + 1);
    L_AVX_GROUP(a2, taps, g + 2);
    L_AVX_GROUP(a3, taps, g + 3);
  }
  if (g < groups) L_AVX_GROUP(a0, taps, g);
  if (g + 1 < groups) L_AVX_GROUP(a1, taps, g + 1);
  if (g + 2 < groups) L_AVX_GROUP(a2, taps, g + 2);
  return FoldAvx(a0, a1, a2, a3);
}

__attribute__((target("avx"))) inline float MonoAvx(const float* row, int stride, const float* src) {
  const __m128 pair = SumAvx(row, stride / 8, src);
  return _mm_cvtss_f32(_mm_add_ss(pair, _mm_shuffle_ps(pair, pair, 1)));
}

__attribute__((target("avx"))) inline void StereoAvx(const float* pairs, int stride, const float* src, float* dst) {
  _mm_storel_pi(reinterpret_cast<__m64*>(dst), SumAvx(pairs, stride / 4, src));
}

// ---- AVX-512: two groups a load. Groups 4k and 4k + 1 go to the halves of
// one register, 4k + 2 and 4k + 3 to those of the other, so that each half
// holds one of the eight-lane accumulators above, added in the same order.

#define L_AVX512 __attribute__((target("avx512f")))

L_AVX512 inline __m256 UpperHalf(__m512 v) { return _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1)); }

L_AVX512 inline __m128 SumAvx512(const float* taps, int groups, const float* src) {
  __m512 a = _mm512_setzero_ps(), b = a;
  int g = 0;
  L_UNROLL
  for (; g + 4 <= groups; g += 4) {
    a = _mm512_add_ps(a, _mm512_mul_ps(_mm512_loadu_ps(taps + 8 * g), _mm512_loadu_ps(src + 8 * g)));
    b = _mm512_add_ps(b, _mm512_mul_ps(_mm512_loadu_ps(taps + 8 * g + 16), _mm512_loadu_ps(src + 8 * g + 16)));
  }
  // The last groups: whole registers, then a half.
  if (g + 2 <= groups) {
    a = _mm512_add_ps(a, _mm512_mul_ps(_mm512_loadu_ps(taps + 8 * g), _mm512_loadu_ps(src + 8 * g)));
    g += 2;
    if (g < groups) {
      const __m512 p = _mm512_mul_ps(_mm512_maskz_loadu_ps(0xFF, taps + 8 * g),
                                     _mm512_maskz_loadu_ps(0xFF, src + 8 * g));
      b = _mm512_mask_add_ps(b, 0xFF, b, p);
    }
  } else if (g < groups) {
    const __m512 p = _mm512_mul_ps(_mm512_maskz_loadu_ps(0xFF, taps + 8 * g), _mm512_maskz_loadu_ps(0xFF, src + 8 * g));
    a = _mm512_mask_add_ps(a, 0xFF, a, p);
  }
  const __m256 s = _mm256_add_ps(_mm256_add_ps(_mm512_castps512_ps256(a), UpperHalf(a)),
                                 _mm256_add_ps(_mm512_castps512_ps256(b), UpperHalf(b)));
  const __m128 h = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
  return _mm_add_ps(h, _mm_movehl_ps(h, h));
}

L_AVX512 inline float MonoAvx512(const float* row, int stride, const float* src) {
  const __m128 pair = SumAvx512(row, stride / 8, src);
  return _mm_cvtss_f32(_mm_add_ss(pair, _mm_shuffle_ps(pair, pair, 1)));
}

L_AVX512 inline void StereoAvx512(const float* pairs, int stride, const float* src, float* dst) {
  _mm_storel_pi(reinterpret_cast<__m64*>(dst), SumAvx512(pairs, stride / 4, src));
}

// ---- Stereo from two planes: the taps are read once for both channels. The
// sums are those of the interleaved stereo path, lane for lane: tap 4g + j of
// a channel goes to lane j of accumulator g mod 4, and the lanes fold as
// (s0 + s2) + (s1 + s3), s being the accumulators' sum (0 + 1) + (2 + 3).

inline void StereoPlanarPlain(const float* row, int stride, const float* left, const float* right, float* dst) {
  float acc[2][4][4] = {};
  for (int g = 0; g < stride / 4; ++g)
    for (int j = 0; j < 4; ++j) {
      acc[0][g % 4][j] += row[4 * g + j] * left[4 * g + j];
      acc[1][g % 4][j] += row[4 * g + j] * right[4 * g + j];
    }
  for (int ch = 0; ch < 2; ++ch) {
    float s[4];
    for (int j = 0; j < 4; ++j) s[j] = (acc[ch][0][j] + acc[ch][1][j]) + (acc[ch][2][j] + acc[ch][3][j]);
    dst[ch] = (s[0] + s[2]) + (s[1] + s[3]);
  }
}

// Both channels' four lanes to (left, right) in the low half.
inline __m128 FoldPlanarSse2(__m128 left, __m128 right) {
  const __m128 h = _mm_add_ps(_mm_shuffle_ps(left, right, _MM_SHUFFLE(1, 0, 1, 0)),
                              _mm_shuffle_ps(left, right, _MM_SHUFFLE(3, 2, 3, 2)));
  return _mm_add_ps(_mm_shuffle_ps(h, h, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(h, h, _MM_SHUFFLE(3, 1, 3, 1)));
}

#define L_PLANAR_SSE2_GROUP(l, r, g)                                 \
  {                                                                  \
    const __m128 c = _mm_loadu_ps(row + 4 * (g));                    \
    l = _mm_add_ps(l, _mm_mul_ps(c, _mm_loadu_ps(left + 4 * (g))));  \
    r = _mm_add_ps(r, _mm_mul_ps(c, _mm_loadu_ps(right + 4 * (g)))); \
  }

inline void StereoPlanarSse2(const float* row, int stride, const float* left, const float* right, float* dst) {
  __m128 l0 = _mm_setzero_ps(), l1 = l0, l2 = l0, l3 = l0, r0 = l0, r1 = l0, r2 = l0, r3 = l0;
  const int groups = stride / 4;
  int g = 0;
  for (; g + 4 <= groups; g += 4) {
    L_PLANAR_SSE2_GROUP(l0, r0, g);
    L_PLANAR_SSE2_GROUP(l1, r1, g + 1);
    L_PLANAR_SSE2_GROUP(l2, r2, g + 2);
    L_PLANAR_SSE2_GROUP(l3, r3, g + 3);
  }
  if (g < groups) L_PLANAR_SSE2_GROUP(l0, r0, g);
  if (g + 1 < groups) L_PLANAR_SSE2_GROUP(l1, r1, g + 1);
  if (g + 2 < groups) L_PLANAR_SSE2_GROUP(l2, r2, g + 2);
  const __m128 sl = _mm_add_ps(_mm_add_ps(l0, l1), _mm_add_ps(l2, l3));
  const __m128 sr = _mm_add_ps(_mm_add_ps(r0, r1), _mm_add_ps(r2, r3));
  _mm_storel_pi(reinterpret_cast<__m64*>(dst), FoldPlanarSse2(sl, sr));
}

// AVX: eight taps a load are groups 2k and 2k + 1, the halves of one
// register: accumulators 0 and 1 for even k, 2 and 3 for odd k.
#define L_PLANAR_AVX_GROUP(l, r, k)                                           \
  {                                                                           \
    const __m256 c = _mm256_loadu_ps(row + 8 * (k));                          \
    l = _mm256_add_ps(l, _mm256_mul_ps(c, _mm256_loadu_ps(left + 8 * (k))));  \
    r = _mm256_add_ps(r, _mm256_mul_ps(c, _mm256_loadu_ps(right + 8 * (k)))); \
  }

__attribute__((target("avx"))) inline __m128 HalvesAvx(__m256 a, __m256 b) {
  return _mm_add_ps(_mm_add_ps(_mm256_castps256_ps128(a), _mm256_extractf128_ps(a, 1)),
                    _mm_add_ps(_mm256_castps256_ps128(b), _mm256_extractf128_ps(b, 1)));
}

__attribute__((target("avx"))) inline void StereoPlanarAvx(const float* row, int stride, const float* left,
                                                           const float* right, float* dst) {
  __m256 la = _mm256_setzero_ps(), lb = la, ra = la, rb = la;
  const int loads = stride / 8;
  int k = 0;
  L_UNROLL
  for (; k + 2 <= loads; k += 2) {
    L_PLANAR_AVX_GROUP(la, ra, k);
    L_PLANAR_AVX_GROUP(lb, rb, k + 1);
  }
  if (k < loads) L_PLANAR_AVX_GROUP(la, ra, k);
  _mm_storel_pi(reinterpret_cast<__m64*>(dst), FoldPlanarSse2(HalvesAvx(la, lb), HalvesAvx(ra, rb)));
}

// AVX-512: sixteen taps a load are groups 4k .. 4k + 3, one accumulator a
// quarter; a row that ends in half a load takes it into the low half.
L_AVX512 inline void StereoPlanarAvx512(const float* row, int stride, const float* left, const float* right,
                                        float* dst) {
  __m512 l = _mm512_setzero_ps(), r = l;
  const int loads = stride / 16;
  L_UNROLL
  for (int k = 0; k < loads; ++k) {
    const __m512 c = _mm512_loadu_ps(row + 16 * k);
    l = _mm512_add_ps(l, _mm512_mul_ps(c, _mm512_loadu_ps(left + 16 * k)));
    r = _mm512_add_ps(r, _mm512_mul_ps(c, _mm512_loadu_ps(right + 16 * k)));
  }
  if (stride % 16) {
    const int at = 16 * loads;
    const __m512 c = _mm512_maskz_loadu_ps(0xFF, row + at);
    l = _mm512_mask_add_ps(l, 0xFF, l, _mm512_mul_ps(c, _mm512_maskz_loadu_ps(0xFF, left + at)));
    r = _mm512_mask_add_ps(r, 0xFF, r, _mm512_mul_ps(c, _mm512_maskz_loadu_ps(0xFF, right + at)));
  }
  // Quarters (l0 + l1, l2 + l3, r0 + r1, r2 + r3), then their pairs.
  const __m512 q = _mm512_add_ps(_mm512_shuffle_f32x4(l, r, _MM_SHUFFLE(2, 0, 2, 0)),
                                 _mm512_shuffle_f32x4(l, r, _MM_SHUFFLE(3, 1, 3, 1)));
  const __m512 s = _mm512_add_ps(q, _mm512_shuffle_f32x4(q, q, _MM_SHUFFLE(2, 3, 0, 1)));
  _mm_storel_pi(reinterpret_cast<__m64*>(dst), FoldPlanarSse2(_mm256_castps256_ps128(_mm512_castps512_ps256(s)),
                                                              _mm256_castps256_ps128(UpperHalf(s))));
}

// ---- Runs of output frames, with the stream's state in registers.

// Steps the window to the next frame's phase; the step is rarely more than a
// frame or two, so there is no division for it.
inline void Advance(int32_t& index, int32_t& phase, int32_t phases) {
  if (phase < 2 * phases) {
    // Without a branch: whether the window moves follows no pattern that
    // a predictor learns.
    const int32_t moves = phase >= phases;
    index += moves;
    phase -= moves * phases;
  } else {
    index += phase / phases;
    phase %= phases;
  }
}

// The loop of a run: frames until the request is met or the window reaches
// the end of what is buffered; leaves the count in done. A frame's window
// starts SPAN floats a source frame into buffer, and it makes OUT floats.
// The filter is read into locals first: the vector stores may alias
// anything, and would have it read again for every frame.
#define L_RESAMPLE_RUN(STRIDE, SPAN, OUT, COMPUTE)                         \
  int32_t index = *readIndex, phase = *phasePtr;                           \
  const int32_t phases = filter.phases, step = filter.step;                \
  const int stride = STRIDE;                                               \
  const float* const coefficients = filter.coefficients;                   \
  int done = 0;                                                            \
  for (; done < frames; ++done, dst += OUT) {                              \
    Advance(index, phase, phases);                                         \
    if (index >= limit) break;                                             \
    const float* src = buffer + static_cast<size_t>(index) * SPAN;         \
    const float* row = coefficients + static_cast<size_t>(phase) * stride; \
    COMPUTE;                                                               \
    phase += step;                                                         \
  }                                                                        \
  *readIndex = index;                                                      \
  *phasePtr = phase

// A run's function body. The stream's rows have a loop of their own, with
// the stride known, which the compiler lays out in full.
#define L_RESAMPLE_RUNS(SPAN, OUT, COMPUTE)            \
  if (filter.stride == kStreamStride) {                \
    L_RESAMPLE_RUN(kStreamStride, SPAN, OUT, COMPUTE); \
    return done;                                       \
  }                                                    \
  L_RESAMPLE_RUN(filter.stride, SPAN, OUT, COMPUTE);   \
  return done

constexpr int kStreamStride = (LResampleStream::kTaps + 7) & ~7;

// Mono runs read buffer; planar stereo runs read the left plane there and
// the right one plane floats further on.
#define L_RESAMPLE_RUN_ARGS                                                                                 \
  const LResampleFilter &filter, const float *buffer, int32_t *readIndex, int32_t *phasePtr, int32_t limit, \
      float *dst, int frames
#define L_RESAMPLE_PLANAR_ARGS L_RESAMPLE_RUN_ARGS, ptrdiff_t plane
#define L_RESAMPLE_PLANAR_RUNS(KERNEL) L_RESAMPLE_RUNS(1, 2, KERNEL(row, stride, src, src + plane, dst))

int RunMonoPlain(L_RESAMPLE_RUN_ARGS) { L_RESAMPLE_RUNS(1, 1, dst[0] = MonoPlain(row, stride, src)); }
int RunMonoSse2(L_RESAMPLE_RUN_ARGS) { L_RESAMPLE_RUNS(1, 1, dst[0] = MonoSse2(row, stride, src)); }
__attribute__((target("avx"))) int RunMonoAvx(L_RESAMPLE_RUN_ARGS) {
  L_RESAMPLE_RUNS(1, 1, dst[0] = MonoAvx(row, stride, src));
}
L_AVX512 int RunMonoAvx512(L_RESAMPLE_RUN_ARGS) { L_RESAMPLE_RUNS(1, 1, dst[0] = MonoAvx512(row, stride, src)); }

int RunPlanarPlain(L_RESAMPLE_PLANAR_ARGS) { L_RESAMPLE_PLANAR_RUNS(StereoPlanarPlain); }
int RunPlanarSse2(L_RESAMPLE_PLANAR_ARGS) { L_RESAMPLE_PLANAR_RUNS(StereoPlanarSse2); }
__attribute__((target("avx"))) int RunPlanarAvx(L_RESAMPLE_PLANAR_ARGS) { L_RESAMPLE_PLANAR_RUNS(StereoPlanarAvx); }
L_AVX512 int RunPlanarAvx512(L_RESAMPLE_PLANAR_ARGS) { L_RESAMPLE_PLANAR_RUNS(StereoPlanarAvx512); }

}  // namespace

int GetResampleVectorLevel() {
  static const int probed = ProbeLevel();
  const int forced = forcedLevel.load(std::memory_order_relaxed);
  return forced >= 0 && forced < probed ? forced : probed;
}

void SetResampleVectorLevel(int level) { forcedLevel.store(level, std::memory_order_relaxed); }

float ResampleMono(int level, const float* row, int stride, const float* src) {
  if (level >= L_RESAMPLE_AVX512) return MonoAvx512(row, stride, src);
  if (level >= L_RESAMPLE_AVX) return MonoAvx(row, stride, src);
  if (level == L_RESAMPLE_SSE2) return MonoSse2(row, stride, src);
  return MonoPlain(row, stride, src);
}

void ResampleStereo(int level, const float* row, const float* pairs, int stride, const float* src, float* dst) {
  if (level >= L_RESAMPLE_AVX512 && pairs) return StereoAvx512(pairs, stride, src, dst);
  if (level >= L_RESAMPLE_AVX && pairs) return StereoAvx(pairs, stride, src, dst);
  if (level >= L_RESAMPLE_SSE2) return StereoSse2(row, stride, src, dst);
  StereoPlain(row, stride, src, dst);
}

int ResampleRunMono(int level, const LResampleFilter& filter, const float* buffer, int32_t* readIndex, int32_t* phase,
                    int32_t limit, float* dst, int frames) {
  if (level >= L_RESAMPLE_AVX512) return RunMonoAvx512(filter, buffer, readIndex, phase, limit, dst, frames);
  if (level >= L_RESAMPLE_AVX) return RunMonoAvx(filter, buffer, readIndex, phase, limit, dst, frames);
  if (level == L_RESAMPLE_SSE2) return RunMonoSse2(filter, buffer, readIndex, phase, limit, dst, frames);
  return RunMonoPlain(filter, buffer, readIndex, phase, limit, dst, frames);
}

int ResampleRunStereo(int level, const LResampleFilter& filter, const float* left, const float* right,
                      int32_t* readIndex, int32_t* phase, int32_t limit, float* dst, int frames) {
  const ptrdiff_t plane = right - left;
  if (level >= L_RESAMPLE_AVX512) return RunPlanarAvx512(filter, left, readIndex, phase, limit, dst, frames, plane);
  if (level >= L_RESAMPLE_AVX) return RunPlanarAvx(filter, left, readIndex, phase, limit, dst, frames, plane);
  if (level >= L_RESAMPLE_SSE2) return RunPlanarSse2(filter, left, readIndex, phase, limit, dst, frames, plane);
  return RunPlanarPlain(filter, left, readIndex, phase, limit, dst, frames, plane);
}
