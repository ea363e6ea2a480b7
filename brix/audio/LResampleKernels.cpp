#include "LResampleKernels.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <atomic>

#include "gen/LProcessorFeatures.h"

namespace {

std::atomic<int> forcedLevel{-1};

int ProbeLevel() { return GetProcessorFeatures().avx ? L_RESAMPLE_AVX : L_RESAMPLE_SSE2; }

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

// ---- Runs of output frames, with the stream's state in registers.

// Steps the window to the next frame's phase; the step is rarely more than a
// frame or two, so there is no division for it.
inline void Advance(int32_t& index, int32_t& phase, int32_t phases) {
  if (phase < phases) return;
  if (phase < 2 * phases) {
    ++index;
    phase -= phases;
  } else {
    index += phase / phases;
    phase %= phases;
  }
}

// The loop of a run: frames until the request is met or the window reaches
// the end of what is buffered; leaves the count in done.
#define L_RESAMPLE_RUN(CHANNELS, COMPUTE)                              \
  int32_t index = *readIndex, phase = *phasePtr;                       \
  const int32_t phases = filter.phases, step = filter.step;            \
  const int stride = filter.stride;                                    \
  int done = 0;                                                        \
  for (; done < frames; ++done, dst += CHANNELS) {                     \
    Advance(index, phase, phases);                                     \
    if (index >= limit) break;                                         \
    const float* src = buffer + static_cast<size_t>(index) * CHANNELS; \
    const float* row = filter.Row(phase);                              \
    COMPUTE;                                                           \
    phase += step;                                                     \
  }                                                                    \
  *readIndex = index;                                                  \
  *phasePtr = phase

#define L_RESAMPLE_RUN_ARGS                                                                                 \
  const LResampleFilter &filter, const float *buffer, int32_t *readIndex, int32_t *phasePtr, int32_t limit, \
      float *dst, int frames

int RunMonoPlain(L_RESAMPLE_RUN_ARGS) {
  L_RESAMPLE_RUN(1, dst[0] = MonoPlain(row, stride, src));
  return done;
}
int RunStereoPlain(L_RESAMPLE_RUN_ARGS) {
  L_RESAMPLE_RUN(2, StereoPlain(row, stride, src, dst));
  return done;
}
int RunMonoSse2(L_RESAMPLE_RUN_ARGS) {
  L_RESAMPLE_RUN(1, dst[0] = MonoSse2(row, stride, src));
  return done;
}
int RunStereoSse2(L_RESAMPLE_RUN_ARGS) {
  L_RESAMPLE_RUN(2, StereoSse2(row, stride, src, dst));
  return done;
}
__attribute__((target("avx"))) int RunMonoAvx(L_RESAMPLE_RUN_ARGS) {
  L_RESAMPLE_RUN(1, dst[0] = MonoAvx(row, stride, src));
  _mm256_zeroupper();
  return done;
}
__attribute__((target("avx"))) int RunStereoAvx(L_RESAMPLE_RUN_ARGS) {
  const float* pairs = filter.pairs;
  L_RESAMPLE_RUN(2, ((void)row, StereoAvx(pairs + static_cast<size_t>(phase) * 2 * stride, stride, src, dst)));
  _mm256_zeroupper();
  return done;
}

}  // namespace

int GetResampleVectorLevel() {
  static const int probed = ProbeLevel();
  const int forced = forcedLevel.load(std::memory_order_relaxed);
  return forced >= 0 && forced < probed ? forced : probed;
}

void SetResampleVectorLevel(int level) { forcedLevel.store(level, std::memory_order_relaxed); }

float ResampleMono(int level, const float* row, int stride, const float* src) {
  if (level >= L_RESAMPLE_AVX) return MonoAvx(row, stride, src);
  if (level == L_RESAMPLE_SSE2) return MonoSse2(row, stride, src);
  return MonoPlain(row, stride, src);
}

void ResampleStereo(int level, const float* row, const float* pairs, int stride, const float* src, float* dst) {
  if (level >= L_RESAMPLE_AVX && pairs) return StereoAvx(pairs, stride, src, dst);
  if (level >= L_RESAMPLE_SSE2) return StereoSse2(row, stride, src, dst);
  StereoPlain(row, stride, src, dst);
}

int ResampleRun(int level, int channels, const LResampleFilter& filter, const float* buffer, int32_t* readIndex,
                int32_t* phase, int32_t limit, float* dst, int frames) {
  if (channels == 1) {
    if (level >= L_RESAMPLE_AVX) return RunMonoAvx(filter, buffer, readIndex, phase, limit, dst, frames);
    if (level == L_RESAMPLE_SSE2) return RunMonoSse2(filter, buffer, readIndex, phase, limit, dst, frames);
    return RunMonoPlain(filter, buffer, readIndex, phase, limit, dst, frames);
  }
  if (level >= L_RESAMPLE_AVX && filter.pairs)
    return RunStereoAvx(filter, buffer, readIndex, phase, limit, dst, frames);
  if (level >= L_RESAMPLE_SSE2) return RunStereoSse2(filter, buffer, readIndex, phase, limit, dst, frames);
  return RunStereoPlain(filter, buffer, readIndex, phase, limit, dst, frames);
}
