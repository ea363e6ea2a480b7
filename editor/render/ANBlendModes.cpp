#include "render/ANBlendModes.h"

#include <windows.h>

#include <immintrin.h>

#include <cstring>
#include <ctime>

#include "gen/LArray.h"
#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "gen/LProcessorFeatures.h"
#include "model/ANObject.h"
#include "model/ANProject.h"

namespace {

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

inline uint32_t BlendDiv255(uint32_t x) { return (x + (x >> 8) + 1) >> 8; }

// floor(x / 255) for x < 2^32 without a division.
inline uint32_t Quot255(uint32_t x) { return static_cast<uint32_t>((uint64_t(x) * 0x80808081u) >> 39); }

// c x 255 / a for every alpha a and byte c (row a = 0 is zero): the straight
// value of a premultiplied byte, looked up instead of divided.
const uint16_t* StraightTable() {
  static const uint16_t* table = [] {
    static uint16_t t[256 * 256];
    for (int a = 1; a < 256; ++a)
      for (int c = 0; c < 256; ++c) t[a * 256 + c] = static_cast<uint16_t>(c * 255 / a);
    return t;
  }();
  return table;
}

inline int Straight(const uint16_t* table, int c, int a) { return table[a * 256 + c]; }

// Each pixel's alpha byte in all four 16-bit lanes of its half.
inline __m128i SpreadAlpha(__m128i wide) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(wide, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}

// div255 of every 16-bit lane holding at most 65534 (products of two bytes
// and their sums here), as (x x 0x8081) >> 23, which equals
// (x + (x >> 8) + 1) >> 8 and the floor of x / 255 up to 65025.
inline __m128i Div255x8(__m128i x) {
  return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16(static_cast<int16_t>(0x8081))), 7);
}

inline uint8_t Combine(uint32_t d, uint32_t m, uint32_t sA) {
  return static_cast<uint8_t>(BlendDiv255((255 - sA) * d + m * sA));
}

ANBlendKernels g_kernels = AN_BLEND_KERNELS_BEST;

bool UseWideKernels() { return g_kernels != AN_BLEND_KERNELS_PLAIN && GetProcessorFeatures().avx2; }
bool UseWidestKernels() {
  return (g_kernels == AN_BLEND_KERNELS_BEST || g_kernels == AN_BLEND_KERNELS_512) && GetProcessorFeatures().avx512bw;
}
bool UseVbmiKernels() {
  return g_kernels == AN_BLEND_KERNELS_BEST && GetProcessorFeatures().avx512bw && GetProcessorFeatures().avx512vbmi;
}

// The 256-bit kernels. They are built for AVX2 function by function (the
// rest of the file runs on any x86-64) and taken only when the processor
// has it. Translucent pixels need the straight value floor(255 c / a) of
// each colour; it comes from a reciprocal and one correction step, exact for
// c <= a, so blocks holding a colour above its alpha take the plain kernel.
#define KESTROVA_AVX2 __attribute__((target("avx2")))

KESTROVA_AVX2 inline __m256i Load32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
KESTROVA_AVX2 inline void Store32(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
KESTROVA_AVX2 inline __m256i Set16(int v) { return _mm256_set1_epi16(static_cast<int16_t>(v)); }

KESTROVA_AVX2 inline __m256i Div255x16(__m256i x) { return _mm256_srli_epi16(_mm256_mulhi_epu16(x, Set16(0x8081)), 7); }

// Sixteen pixels as four planes of 16-bit lanes. The lanes hold the pixels
// in the order 0-3, 8-11 | 4-7, 12-15, which Join undoes.
struct Planes {
  __m256i b, g, r, a;
};

KESTROVA_AVX2 inline __m256i Transpose4x4(__m256i v) {
  const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9, 13,
                                         2, 6, 10, 14, 3, 7, 11, 15);
  return _mm256_shuffle_epi8(v, order);
}

KESTROVA_AVX2 inline Planes Split(__m256i first, __m256i second) {
  const __m256i p = Transpose4x4(first), q = Transpose4x4(second), zero = _mm256_setzero_si256();
  const __m256i bg = _mm256_unpacklo_epi32(p, q), ra = _mm256_unpackhi_epi32(p, q);
  return {_mm256_unpacklo_epi8(bg, zero), _mm256_unpackhi_epi8(bg, zero), _mm256_unpacklo_epi8(ra, zero),
          _mm256_unpackhi_epi8(ra, zero)};
}

KESTROVA_AVX2 inline void Join(const Planes& v, __m256i& first, __m256i& second) {
  const __m256i bg = _mm256_packus_epi16(v.b, v.g), ra = _mm256_packus_epi16(v.r, v.a);
  const __m256i x = _mm256_unpacklo_epi32(bg, ra), y = _mm256_unpackhi_epi32(bg, ra);
  first = Transpose4x4(_mm256_unpacklo_epi32(x, y));
  second = Transpose4x4(_mm256_unpackhi_epi32(x, y));
}

// Every colour at most its pixel's alpha.
KESTROVA_AVX2 inline bool ColoursWithinAlpha(const Planes& p) {
  const __m256i over = _mm256_cmpgt_epi16(_mm256_max_epi16(_mm256_max_epi16(p.b, p.g), p.r), p.a);
  return _mm256_testz_si256(over, over);
}

// About 65536 / a for the alphas of sixteen pixels (the plane order of
// Split) from the reciprocal estimate and one Newton step, no division: the
// step leaves it under 1 / a but for roundings the scale's 2^-20 outweighs,
// and within 1 + 0.1 / a of 65536 / a, so that for c <= a the quotient of
// 255 c by a that Straighten takes from it is at most one short. a = 0
// gives 0.
KESTROVA_AVX2 inline __m256i Reciprocals(__m256i first, __m256i second) {
  const __m256 two = _mm256_set1_ps(2.0f), scale = _mm256_set1_ps(65536.0f * (1.0f - 1.0f / (1 << 20)));
  __m256i m[2];
  const __m256i pixels[2] = {first, second};
  for (int i = 0; i < 2; ++i) {
    const __m256 a = _mm256_cvtepi32_ps(_mm256_srli_epi32(pixels[i], 24));
    __m256 r = _mm256_rcp_ps(a);
    r = _mm256_mul_ps(r, _mm256_sub_ps(two, _mm256_mul_ps(a, r)));
    m[i] = _mm256_cvttps_epi32(_mm256_mul_ps(r, scale));
  }
  return _mm256_packus_epi32(m[0], m[1]);
}

struct Quotients {
  __m256i q, r;
};

// floor(255 c / a) and its remainder for c <= a, m from Reciprocals. The
// estimate is at most one short, which the remainder shows.
KESTROVA_AVX2 inline Quotients Straighten(__m256i c, __m256i a, __m256i m) {
  const __m256i x = _mm256_sub_epi16(_mm256_slli_epi16(c, 8), c);
  const __m256i e = _mm256_mulhi_epu16(x, m);
  const __m256i r = _mm256_sub_epi16(x, _mm256_mullo_epi16(e, a));
  const __m256i short1 = _mm256_cmpgt_epi16(r, _mm256_sub_epi16(a, Set16(1)));
  return {_mm256_sub_epi16(e, short1), _mm256_sub_epi16(r, _mm256_and_si256(short1, a))};
}

// A mode's inputs for one colour plane: the layer's straight value, the
// destination's straight value and the remainder of its division, the
// destination byte, and 255 - dA.
struct WideInputs {
  __m256i su, du, rd, dc, open;
};

// 2 x floor(x / 255) plus the rounding of the doubled remainder: floor(2 x /
// 255), or ceil(2 x / 255) with up, for x < 65535.
KESTROVA_AVX2 inline __m256i TwiceQuot255(__m256i x, bool up) {
  const __m256i q = Div255x16(x);
  const __m256i rem = _mm256_sub_epi16(x, _mm256_sub_epi16(_mm256_slli_epi16(q, 8), q));
  const __m256i upper = _mm256_cmpgt_epi16(rem, Set16(127));
  const __m256i twice = _mm256_sub_epi16(_mm256_add_epi16(q, q), upper);
  if (!up) return twice;
  const __m256i some = _mm256_andnot_si256(_mm256_cmpeq_epi16(rem, _mm256_setzero_si256()), Set16(1));
  return _mm256_add_epi16(twice, some);
}

// The 512-bit forms of the wide kernels, for processors with AVX-512BW: the
// same arithmetic as the 256-bit ones, with mask registers for the
// corrections and selections.
#define KESTROVA_AVX512 __attribute__((target("avx512f,avx512bw")))

// The empty statement hides the value from the compiler, which then keeps it
// in a register across a loop rather than building it again from an
// immediate before every use in the loop's branches.
KESTROVA_AVX512 inline __m512i Set16x32(int v) {
  __m512i k = _mm512_set1_epi16(static_cast<int16_t>(v));
  __asm__("" : "+v"(k));
  return k;
}
KESTROVA_AVX512 inline __m512i Div255x32(__m512i x) {
  return _mm512_srli_epi16(_mm512_mulhi_epu16(x, Set16x32(0x8081)), 7);
}
// ceil(x / 255) for x up to 65280 as the high half of (x + 255) x 257, which
// is floor((x + 254) / 255): a step shorter than Div255x32 of x + 254.
KESTROVA_AVX512 inline __m512i CeilQuot255x32(__m512i x) {
  return _mm512_mulhi_epu16(_mm512_add_epi16(x, Set16x32(255)), Set16x32(257));
}

struct Planes512 {
  __m512i b, g, r, a;
};

KESTROVA_AVX512 inline __m512i Transpose4x4x4(__m512i v) {
  const __m128i order = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  return _mm512_shuffle_epi8(v, _mm512_broadcast_i32x4(order));
}

KESTROVA_AVX512 inline Planes512 Split512(__m512i first, __m512i second) {
  const __m512i p = Transpose4x4x4(first), q = Transpose4x4x4(second), zero = _mm512_setzero_si512();
  const __m512i bg = _mm512_unpacklo_epi32(p, q), ra = _mm512_unpackhi_epi32(p, q);
  return {_mm512_unpacklo_epi8(bg, zero), _mm512_unpackhi_epi8(bg, zero), _mm512_unpacklo_epi8(ra, zero),
          _mm512_unpackhi_epi8(ra, zero)};
}

// The packed planes hold, in each 128-bit lane, four bytes of blue, green,
// red and alpha per double word: pixels 0-3 of the lane in double words 0
// and 2, pixels 4-7 in 1 and 3; one two-source permutation a half gathers
// them before the transposition.
KESTROVA_AVX512 inline void Join512(const Planes512& v, __m512i& first, __m512i& second) {
  const __m512i bg = _mm512_packus_epi16(v.b, v.g), ra = _mm512_packus_epi16(v.r, v.a);
  const __m512i low = _mm512_setr_epi32(0, 2, 16, 18, 4, 6, 20, 22, 8, 10, 24, 26, 12, 14, 28, 30);
  const __m512i high = _mm512_setr_epi32(1, 3, 17, 19, 5, 7, 21, 23, 9, 11, 25, 27, 13, 15, 29, 31);
  first = Transpose4x4x4(_mm512_permutex2var_epi32(bg, low, ra));
  second = Transpose4x4x4(_mm512_permutex2var_epi32(bg, high, ra));
}

// The reciprocal of every alpha, 0 for 0: floor(65536 / a) (65535 for 1),
// within one of what Straighten512 needs.
struct ReciprocalTables {
  alignas(64) uint16_t down[256];
  ReciprocalTables() {
    down[0] = 0;
    for (int a = 1; a < 256; ++a) down[a] = static_cast<uint16_t>(a == 1 ? 65535 : 65536 / a);
  }
};
const ReciprocalTables kReciprocals;

// An alpha plane's entries of a table of 256 (reciprocals, or the
// straightening factors below): four 64-entry lookups, chosen by the
// alphas' two high bits.
KESTROVA_AVX512 inline __m512i ByAlpha512(__m512i alphas, const uint16_t* table) {
  const __m512i* t = reinterpret_cast<const __m512i*>(table);
  const __m512i low = _mm512_permutex2var_epi16(_mm512_load_si512(t), alphas, _mm512_load_si512(t + 1));
  const __m512i mid = _mm512_permutex2var_epi16(_mm512_load_si512(t + 2), alphas, _mm512_load_si512(t + 3));
  const __m512i high = _mm512_permutex2var_epi16(_mm512_load_si512(t + 4), alphas, _mm512_load_si512(t + 5));
  const __m512i top = _mm512_permutex2var_epi16(_mm512_load_si512(t + 6), alphas, _mm512_load_si512(t + 7));
  const __mmask32 bit6 = _mm512_test_epi16_mask(alphas, Set16x32(64));
  const __mmask32 bit7 = _mm512_test_epi16_mask(alphas, Set16x32(128));
  return _mm512_mask_blend_epi16(bit7, _mm512_mask_blend_epi16(bit6, low, mid), _mm512_mask_blend_epi16(bit6, high, top));
}

// ceil(255 x 65536 / a) in two halves for every alpha, 0 for 0: high =
// floor(255 / a) and the low 16 bits.
struct StraightFactors {
  alignas(64) uint16_t high[256];
  alignas(64) uint16_t low[256];
  StraightFactors() {
    high[0] = low[0] = 0;
    for (uint32_t a = 1; a < 256; ++a) {
      const uint32_t m = (255 * 65536 + a - 1) / a;
      high[a] = static_cast<uint16_t>(m >> 16);
      low[a] = static_cast<uint16_t>(m & 0xFFFF);
    }
  }
};
const StraightFactors kStraightFactors;

// floor(255 c / a) for c <= a from the factors of a, exact without a
// correction: c m / 65536 exceeds 255 c / a by less than c / 65536 <= a /
// 65536 <= 1 / a, too little to cross a whole number. Two independent
// products and a sum: a shorter chain than a quotient from one reciprocal
// and its correction (a product, a product, a comparison and a step).
KESTROVA_AVX512 inline __m512i StraightExact512(__m512i c, __m512i high, __m512i low) {
  return _mm512_add_epi16(_mm512_mullo_epi16(c, high), _mm512_mulhi_epu16(c, low));
}

// The factors of a block's layer alphas.
struct LayerFactors512 {
  __m512i high, low;
};

struct Quotients512 {
  __m512i q, r;
};

KESTROVA_AVX512 inline Quotients512 Straighten512(__m512i c, __m512i a, __m512i m) {
  const __m512i x = _mm512_sub_epi16(_mm512_slli_epi16(c, 8), c);
  const __m512i e = _mm512_mulhi_epu16(x, m);
  const __m512i r = _mm512_sub_epi16(x, _mm512_mullo_epi16(e, a));
  const __mmask32 short1 = _mm512_cmpge_epi16_mask(r, a);
  return {_mm512_mask_add_epi16(e, short1, e, Set16x32(1)), _mm512_mask_sub_epi16(r, short1, r, a)};
}

struct WideInputs512 {
  __m512i su, du, rd, dc, open;
};

KESTROVA_AVX512 inline __m512i TwiceQuot255x32(__m512i x, bool up) {
  const __m512i q = Div255x32(x);
  const __m512i rem = _mm512_sub_epi16(x, _mm512_sub_epi16(_mm512_slli_epi16(q, 8), q));
  __m512i twice = _mm512_add_epi16(q, q);
  twice = _mm512_mask_add_epi16(twice, _mm512_cmpgt_epi16_mask(rem, Set16x32(127)), twice, Set16x32(1));
  if (!up) return twice;
  return _mm512_mask_add_epi16(twice, _mm512_test_epi16_mask(rem, rem), twice, Set16x32(1));
}

// The shared frame of the five channel kernels: an empty destination takes the
// layer pixel, a transparent layer pixel changes nothing, otherwise each
// colour combines the mode's value m and alpha accumulates.
template <typename Mode>
inline void ChannelKernel(uint8_t* d, const uint8_t* s, const uint16_t* table) {
  const uint32_t sA = s[3], dA = d[3];
  if (dA == 0) {
    memcpy(d, s, 4);
    return;
  }
  if (sA == 0) return;
  for (int c = 0; c < 3; ++c) {
    const int su = Straight(table, s[c], sA);
    const int du = Straight(table, d[c], dA);
    d[c] = Combine(d[c], static_cast<uint32_t>(Mode::Value(su, du, d[c], dA)), sA);
  }
  d[3] = static_cast<uint8_t>(sA + BlendDiv255((255 - sA) * dA));
}

// Each mode's m from the straight values, and its form for an opaque layer
// pixel over an opaque destination pixel, where the straight values are the
// bytes, the combine step gives m itself and alpha stays 255 (16-bit lanes
// of bytes in and out).
struct DarkenMode {
  static int Value(int su, int du, uint32_t, uint32_t dA) {
    const int other = du - int(dA) + 255;
    return su < other ? su : other;
  }
  static __m128i Opaque(__m128i s, __m128i d) { return _mm_min_epi16(s, d); }
  static constexpr bool kWideNeedsDest = true;
  KESTROVA_AVX512 static __m512i Wide512(const WideInputs512& v) {
    return _mm512_min_epi16(v.su, _mm512_add_epi16(v.du, v.open));
  }
  KESTROVA_AVX512 static __m512i OpaqueWide512(__m512i s, __m512i d) { return _mm512_min_epi16(s, d); }
  // (255 - a) d + a min(su, d) = 255 d - a (d - su)+, so the combined colour
  // is d - ceil(a (d - su)+ / 255).
  KESTROVA_AVX512 static __m512i OverOpaque512(__m512i su, __m512i d, __m512i a, __m512i) {
    return _mm512_sub_epi16(d, CeilQuot255x32(_mm512_mullo_epi16(a, _mm512_subs_epu16(d, su))));
  }
  KESTROVA_AVX2 static __m256i OpaqueWide(__m256i s, __m256i d) { return _mm256_min_epi16(s, d); }
  KESTROVA_AVX2 static __m256i Wide(const WideInputs& v) {
    return _mm256_min_epi16(v.su, _mm256_add_epi16(v.du, v.open));
  }
};
struct LightenMode {
  static int Value(int su, int du, uint32_t, uint32_t dA) {
    const int other = du + int(dA) - 255;
    return su > other ? su : other;
  }
  static __m128i Opaque(__m128i s, __m128i d) { return _mm_max_epi16(s, d); }
  static constexpr bool kWideNeedsDest = true;
  KESTROVA_AVX512 static __m512i Wide512(const WideInputs512& v) {
    return _mm512_max_epi16(v.su, _mm512_sub_epi16(v.du, v.open));
  }
  KESTROVA_AVX512 static __m512i OpaqueWide512(__m512i s, __m512i d) { return _mm512_max_epi16(s, d); }
  // d + floor(a (su - d)+ / 255), as for Darken.
  KESTROVA_AVX512 static __m512i OverOpaque512(__m512i su, __m512i d, __m512i a, __m512i) {
    return _mm512_add_epi16(d, Div255x32(_mm512_mullo_epi16(a, _mm512_subs_epu16(su, d))));
  }
  KESTROVA_AVX2 static __m256i OpaqueWide(__m256i s, __m256i d) { return _mm256_max_epi16(s, d); }
  KESTROVA_AVX2 static __m256i Wide(const WideInputs& v) {
    return _mm256_max_epi16(v.su, _mm256_sub_epi16(v.du, v.open));
  }
};
struct MultiplyMode {
  static int Value(int su, int, uint32_t dc, uint32_t dA) {
    return static_cast<uint8_t>(BlendDiv255(uint32_t(uint8_t(su)) * (dc + 255 - dA)));
  }
  static __m128i Opaque(__m128i s, __m128i d) { return Div255x8(_mm_mullo_epi16(s, d)); }
  static constexpr bool kWideNeedsDest = false;
  KESTROVA_AVX512 static __m512i Wide512(const WideInputs512& v) {
    return Div255x32(_mm512_mullo_epi16(v.su, _mm512_add_epi16(v.dc, v.open)));
  }
  KESTROVA_AVX512 static __m512i OpaqueWide512(__m512i s, __m512i d) { return Div255x32(_mm512_mullo_epi16(s, d)); }
  // m = floor(su d / 255) is at most d, so (255 - a) d + a m = 255 d - a (d
  // - m) and the combined colour is d - ceil(a (d - m) / 255).
  KESTROVA_AVX512 static __m512i OverOpaque512(__m512i su, __m512i d, __m512i a, __m512i) {
    return _mm512_sub_epi16(d, CeilQuot255x32(_mm512_mullo_epi16(a, _mm512_sub_epi16(d, OpaqueWide512(su, d)))));
  }
  KESTROVA_AVX2 static __m256i OpaqueWide(__m256i s, __m256i d) { return Div255x16(_mm256_mullo_epi16(s, d)); }
  KESTROVA_AVX2 static __m256i Wide(const WideInputs& v) {
    return Div255x16(_mm256_mullo_epi16(v.su, _mm256_add_epi16(v.dc, v.open)));
  }
};
struct ScreenMode {
  static int Value(int su, int du, uint32_t, uint32_t dA) {
    const uint32_t g = 255 - uint8_t(su);
    const uint32_t h = Quot255(dA * (255 - uint8_t(du)) * g) + (255 - dA) * g;
    return 255 - uint8_t(BlendDiv255(h));
  }
  // h = (255 - d)(255 - s) exactly, as 255 divides 255 (255 - d) g.
  static __m128i Opaque(__m128i s, __m128i d) {
    const __m128i full = _mm_set1_epi16(255);
    return _mm_xor_si128(Div255x8(_mm_mullo_epi16(_mm_xor_si128(s, full), _mm_xor_si128(d, full))), full);
  }
  // dA (255 - du) = 255 (dA - d) + rd, so the floored quotient above is
  // (dA - d) g + floor(rd g / 255) and h = (255 - d) g + floor(rd g / 255),
  // which stays below 65280.
  static constexpr bool kWideNeedsDest = true;
  KESTROVA_AVX512 static __m512i Wide512(const WideInputs512& v) {
    const __m512i full = Set16x32(255), g = _mm512_xor_si512(v.su, full);
    const __m512i h = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_xor_si512(v.dc, full), g),
                                       Div255x32(_mm512_mullo_epi16(v.rd, g)));
    return _mm512_xor_si512(Div255x32(h), full);
  }
  KESTROVA_AVX512 static __m512i OpaqueWide512(__m512i s, __m512i d) {
    const __m512i full = Set16x32(255);
    return _mm512_xor_si512(Div255x32(_mm512_mullo_epi16(_mm512_xor_si512(s, full), _mm512_xor_si512(d, full))), full);
  }
  // With h = 255 - d and m = 255 - floor(g h / 255), (255 - a) d + a m =
  // 255 d + a (h - floor(g h / 255)) = 255 d + a ceil(su h / 255).
  KESTROVA_AVX512 static __m512i OverOpaque512(__m512i su, __m512i d, __m512i a, __m512i) {
    const __m512i h = _mm512_xor_si512(d, Set16x32(255));
    const __m512i up = CeilQuot255x32(_mm512_mullo_epi16(su, h));
    return _mm512_add_epi16(d, Div255x32(_mm512_mullo_epi16(a, up)));
  }
  KESTROVA_AVX2 static __m256i OpaqueWide(__m256i s, __m256i d) {
    const __m256i full = Set16(255);
    return _mm256_xor_si256(Div255x16(_mm256_mullo_epi16(_mm256_xor_si256(s, full), _mm256_xor_si256(d, full))), full);
  }
  KESTROVA_AVX2 static __m256i Wide(const WideInputs& v) {
    const __m256i full = Set16(255), g = _mm256_xor_si256(v.su, full);
    const __m256i h = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_xor_si256(v.dc, full), g),
                                       Div255x16(_mm256_mullo_epi16(v.rd, g)));
    return _mm256_xor_si256(Div255x16(h), full);
  }
};
struct OverlayMode {
  static int Value(int su, int du, uint32_t, uint32_t dA) {
    const uint32_t b = uint8_t(su), a = uint8_t(du), o = 255 - dA;
    if (a >= 128) {
      const uint32_t e = Quot255((255 - a) * (255 - b) * dA * 2) + (255 - b) * o;
      return 255 - uint8_t(BlendDiv255(e));
    }
    const uint32_t e = Quot255(a * b * dA * 2) + b * o;
    return uint8_t(BlendDiv255(e));
  }
  // e = 2 (255 - a)(255 - b) or 2 a b; both stay below 65536 on their side
  // of a = 128.
  static __m128i Opaque(__m128i s, __m128i d) {
    const __m128i full = _mm_set1_epi16(255);
    const __m128i high = _mm_cmpgt_epi16(d, _mm_set1_epi16(127));
    const __m128i a = _mm_or_si128(_mm_and_si128(high, _mm_xor_si128(d, full)), _mm_andnot_si128(high, d));
    const __m128i b = _mm_or_si128(_mm_and_si128(high, _mm_xor_si128(s, full)), _mm_andnot_si128(high, s));
    const __m128i m = Div255x8(_mm_slli_epi16(_mm_mullo_epi16(a, b), 1));
    return _mm_or_si128(_mm_and_si128(high, _mm_xor_si128(m, full)), _mm_andnot_si128(high, m));
  }
  // With dA du = 255 d - rd the quotients split as for Screen: for du >= 128
  // (where 2 d >= dA) e = (255 - b)(255 + dA - 2 d) + floor(2 (255 - b) rd /
  // 255), for du < 128 (where 2 d <= dA) e = b (255 - dA + 2 d) - ceil(2 b
  // rd / 255); every product stays below 65536.
  static constexpr bool kWideNeedsDest = true;
  KESTROVA_AVX512 static __m512i Wide512(const WideInputs512& v) {
    const __m512i full = Set16x32(255);
    const __mmask32 high = _mm512_cmpgt_epi16_mask(v.du, Set16x32(127));
    const __m512i twiceD = _mm512_add_epi16(v.dc, v.dc);
    const __m512i nb = _mm512_xor_si512(v.su, full);
    const __m512i eHigh =
        _mm512_add_epi16(_mm512_mullo_epi16(nb, _mm512_sub_epi16(_mm512_sub_epi16(Set16x32(510), v.open), twiceD)),
                         TwiceQuot255x32(_mm512_mullo_epi16(nb, v.rd), false));
    const __m512i eLow = _mm512_sub_epi16(_mm512_mullo_epi16(v.su, _mm512_add_epi16(v.open, twiceD)),
                                          TwiceQuot255x32(_mm512_mullo_epi16(v.su, v.rd), true));
    const __m512i mHigh = _mm512_xor_si512(_mm512_and_si512(Div255x32(eHigh), full), full);
    const __m512i mLow = _mm512_and_si512(Div255x32(eLow), full);
    return _mm512_mask_blend_epi16(high, mLow, mHigh);
  }
  // floor(2 a b / 255) is (a b x 0x8081) >> 22, as 2 a b stays below 65025.
  KESTROVA_AVX512 static __m512i OpaqueWide512(__m512i s, __m512i d) {
    const __m512i full = Set16x32(255);
    const __m512i flip = _mm512_maskz_mov_epi16(_mm512_cmpgt_epi16_mask(d, Set16x32(127)), full);
    const __m512i a = _mm512_xor_si512(d, flip), b = _mm512_xor_si512(s, flip);
    const __m512i m = _mm512_srli_epi16(_mm512_mulhi_epu16(_mm512_mullo_epi16(a, b), Set16x32(0x8081)), 6);
    return _mm512_xor_si512(m, flip);
  }
  // OpaqueWide512 with the turns made by masked subtractions from 255.
  KESTROVA_AVX512 static __m512i OverOpaque512(__m512i su, __m512i d, __m512i a, __m512i keep) {
    const __m512i full = Set16x32(255);
    const __mmask32 high = _mm512_cmpgt_epi16_mask(d, Set16x32(127));
    const __m512i x = _mm512_mask_sub_epi16(d, high, full, d), y = _mm512_mask_sub_epi16(su, high, full, su);
    __m512i m = _mm512_srli_epi16(_mm512_mulhi_epu16(_mm512_mullo_epi16(x, y), Set16x32(0x8081)), 6);
    m = _mm512_mask_sub_epi16(m, high, full, m);
    return Div255x32(_mm512_add_epi16(_mm512_mullo_epi16(keep, d), _mm512_mullo_epi16(m, a)));
  }
  KESTROVA_AVX2 static __m256i OpaqueWide(__m256i s, __m256i d) {
    const __m256i full = Set16(255);
    const __m256i high = _mm256_cmpgt_epi16(d, Set16(127));
    const __m256i a = _mm256_blendv_epi8(d, _mm256_xor_si256(d, full), high);
    const __m256i b = _mm256_blendv_epi8(s, _mm256_xor_si256(s, full), high);
    const __m256i m = Div255x16(_mm256_slli_epi16(_mm256_mullo_epi16(a, b), 1));
    return _mm256_blendv_epi8(m, _mm256_xor_si256(m, full), high);
  }
  KESTROVA_AVX2 static __m256i Wide(const WideInputs& v) {
    const __m256i full = Set16(255);
    const __m256i high = _mm256_cmpgt_epi16(v.du, Set16(127));
    const __m256i twiceD = _mm256_add_epi16(v.dc, v.dc);
    const __m256i nb = _mm256_xor_si256(v.su, full);
    const __m256i eHigh = _mm256_add_epi16(_mm256_mullo_epi16(nb, _mm256_sub_epi16(_mm256_sub_epi16(Set16(510), v.open),
                                                                                   twiceD)),
                                           TwiceQuot255(_mm256_mullo_epi16(nb, v.rd), false));
    const __m256i eLow = _mm256_sub_epi16(_mm256_mullo_epi16(v.su, _mm256_add_epi16(v.open, twiceD)),
                                          TwiceQuot255(_mm256_mullo_epi16(v.su, v.rd), true));
    const __m256i mHigh = _mm256_xor_si256(_mm256_and_si256(Div255x16(eHigh), full), full);
    const __m256i mLow = _mm256_and_si256(Div255x16(eLow), full);
    return _mm256_blendv_epi8(mLow, mHigh, high);
  }
};

// The luma of the layer's stored bytes; the products come from tables of the
// same doubles, so the sum is the one the weights give directly.
struct LumaTables {
  double red[256], green[256], blue[256];
  LumaTables() {
    for (int i = 0; i < 256; ++i) {
      red[i] = 0.2126 * i;
      green[i] = 0.7152 * i;
      blue[i] = 0.0722 * i;
    }
  }
};

inline uint32_t Luma(const LumaTables& t, const uint8_t* s) {
  return static_cast<uint32_t>(t.red[s[2]] + t.green[s[1]] + t.blue[s[0]] + 0.5);
}

inline void ScaleAll(uint8_t* d, uint32_t k) {
  for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(BlendDiv255(d[c] * k));
}

bool PrepareImages(LImage& destination, LImage& layer) {
  if (!layer.IsValid() || layer.format != L_PIXEL_FORMAT_BGRA32 || !layer.GetBits() ||
      !layer.StridesHoldRows())
    return false;
  if (!destination.IsValid() && !destination.Create(destination.Info())) return false;
  return destination.format == L_PIXEL_FORMAT_BGRA32 && destination.IsSameSize(layer) &&
         destination.GetBits() && destination.StridesHoldRows();
}

template <typename Row>
LResult ForEachRow(LImage& destination, LImage& layer, Row row) {
  if (!PrepareImages(destination, layer)) return L_FAILED;
  uint8_t* d = destination.GetBits();
  const uint8_t* s = layer.GetBits();
  for (int y = 0; y < destination.height; ++y) row(d + intptr_t(y) * destination.stride0, s + intptr_t(y) * layer.stride0, destination.width);
  return L_DONE;
}

// One colour plane of a channel mode: the mode's value, combined.
template <typename Mode, bool kOpaqueDest>
KESTROVA_AVX2 __attribute__((always_inline)) inline __m256i ChannelPlane(__m256i sc, __m256i dc, const Planes& S,
                                                                         const Planes& D, __m256i sm, __m256i dm,
                                                                         __m256i keep, __m256i open) {
  const __m256i zero = _mm256_setzero_si256();
  WideInputs in{Straighten(sc, S.a, sm).q, dc, zero, dc, open};
  if (!kOpaqueDest && Mode::kWideNeedsDest) {
    const Quotients q = Straighten(dc, D.a, dm);
    in.du = q.q;
    in.rd = q.r;
  }
  // Over an opaque destination (du = d, rd = 0, 255 - dA = 0) every mode's
  // value is its opaque form of su and d.
  const __m256i value = kOpaqueDest ? Mode::OpaqueWide(in.su, dc) : Mode::Wide(in);
  return Div255x16(_mm256_add_epi16(_mm256_mullo_epi16(keep, dc), _mm256_mullo_epi16(value, S.a)));
}

// Sixteen pixels of a channel mode, every colour within its alpha. Over an
// opaque destination du = d and rd = 0. A transparent layer pixel needs no
// care: with sA = 0 the combine gives d and the alpha dA.
template <typename Mode, bool kOpaqueDest>
KESTROVA_AVX2 inline void ChannelBlock(uint8_t* d, __m256i s0, __m256i s1, __m256i d0, __m256i d1, const Planes& S,
                                       const Planes& D) {
  const __m256i full = Set16(255), zero = _mm256_setzero_si256();
  const __m256i sm = Reciprocals(s0, s1);
  const __m256i dm = !kOpaqueDest && Mode::kWideNeedsDest ? Reciprocals(d0, d1) : zero;
  const __m256i keep = _mm256_xor_si256(S.a, full);
  const __m256i open = kOpaqueDest ? zero : _mm256_xor_si256(D.a, full);
  const Planes out{ChannelPlane<Mode, kOpaqueDest>(S.b, D.b, S, D, sm, dm, keep, open),
                   ChannelPlane<Mode, kOpaqueDest>(S.g, D.g, S, D, sm, dm, keep, open),
                   ChannelPlane<Mode, kOpaqueDest>(S.r, D.r, S, D, sm, dm, keep, open),
                   kOpaqueDest ? full : _mm256_add_epi16(S.a, Div255x16(_mm256_mullo_epi16(keep, D.a)))};
  __m256i r0, r1;
  Join(out, r0, r1);
  if (!kOpaqueDest) {
    // An empty destination pixel takes the layer pixel.
    const __m256i alphaMask = _mm256_set1_epi32(int(0xFF000000u));
    r0 = _mm256_blendv_epi8(r0, s0, _mm256_cmpeq_epi32(_mm256_and_si256(d0, alphaMask), zero));
    r1 = _mm256_blendv_epi8(r1, s1, _mm256_cmpeq_epi32(_mm256_and_si256(d1, alphaMask), zero));
  }
  Store32(d, r0);
  Store32(d + 32, r1);
}

template <typename Mode>
KESTROVA_AVX2 void ChannelRowWide(uint8_t* d, const uint8_t* s, int n, const uint16_t* table) {
  const __m256i alphaMask = _mm256_set1_epi32(int(0xFF000000u)), zero = _mm256_setzero_si256();
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    uint8_t* dp = d + 4 * x;
    const uint8_t* sp = s + 4 * x;
    const __m256i s0 = Load32(sp), s1 = Load32(sp + 32), d0 = Load32(dp), d1 = Load32(dp + 32);
    const __m256i sAny = _mm256_or_si256(s0, s1);
    if (_mm256_testz_si256(sAny, sAny)) {
      Store32(dp, _mm256_andnot_si256(_mm256_cmpeq_epi32(_mm256_and_si256(d0, alphaMask), zero), d0));
      Store32(dp + 32, _mm256_andnot_si256(_mm256_cmpeq_epi32(_mm256_and_si256(d1, alphaMask), zero), d1));
      continue;
    }
    const __m256i dAll = _mm256_and_si256(_mm256_and_si256(d0, d1), alphaMask);
    const bool opaqueDest = _mm256_movemask_epi8(_mm256_cmpeq_epi32(dAll, alphaMask)) == -1;
    const __m256i sAll = _mm256_and_si256(_mm256_and_si256(s0, s1), alphaMask);
    if (opaqueDest && _mm256_movemask_epi8(_mm256_cmpeq_epi32(sAll, alphaMask)) == -1) {
      // Opaque over opaque: the mode's opaque form.
      const __m256i lo0 = Mode::OpaqueWide(_mm256_unpacklo_epi8(s0, zero), _mm256_unpacklo_epi8(d0, zero));
      const __m256i hi0 = Mode::OpaqueWide(_mm256_unpackhi_epi8(s0, zero), _mm256_unpackhi_epi8(d0, zero));
      const __m256i lo1 = Mode::OpaqueWide(_mm256_unpacklo_epi8(s1, zero), _mm256_unpacklo_epi8(d1, zero));
      const __m256i hi1 = Mode::OpaqueWide(_mm256_unpackhi_epi8(s1, zero), _mm256_unpackhi_epi8(d1, zero));
      Store32(dp, _mm256_or_si256(_mm256_packus_epi16(lo0, hi0), alphaMask));
      Store32(dp + 32, _mm256_or_si256(_mm256_packus_epi16(lo1, hi1), alphaMask));
      continue;
    }
    const Planes S = Split(s0, s1), D = Split(d0, d1);
    if (!ColoursWithinAlpha(S) || (!opaqueDest && !ColoursWithinAlpha(D))) {
      for (int i = 0; i < 16; ++i) ChannelKernel<Mode>(dp + 4 * i, sp + 4 * i, table);
    } else if (opaqueDest) {
      ChannelBlock<Mode, true>(dp, s0, s1, d0, d1, S, D);
    } else {
      ChannelBlock<Mode, false>(dp, s0, s1, d0, d1, S, D);
    }
  }
  for (; x < n; ++x) ChannelKernel<Mode>(d + 4 * x, s + 4 * x, table);
}

// ChannelPlane, ChannelBlock and ChannelRowWide thirty-two pixels at a
// time; the rest of a row goes to the 256-bit loop.
template <typename Mode, bool kOpaqueDest>
KESTROVA_AVX512 __attribute__((always_inline)) inline __m512i ChannelPlane512(__m512i sc, __m512i dc,
                                                                              const Planes512& S, const Planes512& D,
                                                                              const LayerFactors512& sm, __m512i dm,
                                                                              __m512i keep,
                                                                              __m512i open) {
  const __m512i zero = _mm512_setzero_si512();
  // Over an opaque destination (du = d, rd = 0, 255 - dA = 0) every mode's
  // combined colour comes from its opaque form of su and d.
  const __m512i su = StraightExact512(sc, sm.high, sm.low);
  if (kOpaqueDest) return Mode::OverOpaque512(su, dc, S.a, keep);
  WideInputs512 in{su, dc, zero, dc, open};
  if (!kOpaqueDest && Mode::kWideNeedsDest) {
    const Quotients512 q = Straighten512(dc, D.a, dm);
    in.du = q.q;
    in.rd = q.r;
  }
  const __m512i value = Mode::Wide512(in);
  return Div255x32(_mm512_add_epi16(_mm512_mullo_epi16(keep, dc), _mm512_mullo_epi16(value, S.a)));
}

template <typename Mode, bool kOpaqueDest>
KESTROVA_AVX512 inline void ChannelBlock512(uint8_t* d, __m512i s0, __m512i s1, __m512i d0, __m512i d1,
                                            const Planes512& S, const Planes512& D) {
  const __m512i full = Set16x32(255), zero = _mm512_setzero_si512();
  const LayerFactors512 sm{ByAlpha512(S.a, kStraightFactors.high), ByAlpha512(S.a, kStraightFactors.low)};
  const __m512i dm = !kOpaqueDest && Mode::kWideNeedsDest ? ByAlpha512(D.a, kReciprocals.down) : zero;
  const __m512i keep = _mm512_xor_si512(S.a, full);
  const __m512i open = kOpaqueDest ? zero : _mm512_xor_si512(D.a, full);
  const Planes512 out{ChannelPlane512<Mode, kOpaqueDest>(S.b, D.b, S, D, sm, dm, keep, open),
                      ChannelPlane512<Mode, kOpaqueDest>(S.g, D.g, S, D, sm, dm, keep, open),
                      ChannelPlane512<Mode, kOpaqueDest>(S.r, D.r, S, D, sm, dm, keep, open),
                      kOpaqueDest ? full : _mm512_add_epi16(S.a, Div255x32(_mm512_mullo_epi16(keep, D.a)))};
  __m512i r0, r1;
  Join512(out, r0, r1);
  if (!kOpaqueDest) {
    const __m512i alphaMask = _mm512_set1_epi32(int(0xFF000000u));
    r0 = _mm512_mask_blend_epi32(_mm512_testn_epi32_mask(d0, alphaMask), r0, s0);
    r1 = _mm512_mask_blend_epi32(_mm512_testn_epi32_mask(d1, alphaMask), r1, s1);
  }
  _mm512_storeu_si512(d, r0);
  _mm512_storeu_si512(d + 64, r1);
}

// Sixteen pixels under an empty layer: a destination pixel of alpha 0
// empties.
KESTROVA_AVX512 inline void UnderEmptyLayer512(uint8_t* d, __m512i dv, __m512i alphaMask) {
  _mm512_storeu_si512(d, _mm512_maskz_mov_epi32(_mm512_test_epi32_mask(dv, alphaMask), dv));
}

// Sixteen opaque layer pixels over opaque ones: the mode's opaque form.
template <typename Mode>
KESTROVA_AVX512 inline void OpaqueOverOpaque512(uint8_t* d, __m512i sv, __m512i dv, __m512i alphaMask) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i lo = Mode::OpaqueWide512(_mm512_unpacklo_epi8(sv, zero), _mm512_unpacklo_epi8(dv, zero));
  const __m512i hi = Mode::OpaqueWide512(_mm512_unpackhi_epi8(sv, zero), _mm512_unpackhi_epi8(dv, zero));
  _mm512_storeu_si512(d, _mm512_or_si512(_mm512_packus_epi16(lo, hi), alphaMask));
}

template <typename Mode>
KESTROVA_AVX512 void ChannelRowWide512(uint8_t* d, const uint8_t* s, int n, const uint16_t* table) {
  __m512i alphaMask = _mm512_set1_epi32(int(0xFF000000u));
  __asm__("" : "+v"(alphaMask));  // kept in a register, as Set16x32 does
  int x = 0;
  for (; x + 32 <= n; x += 32) {
    uint8_t* dp = d + 4 * x;
    const uint8_t* sp = s + 4 * x;
    const __m512i s0 = _mm512_loadu_si512(sp), s1 = _mm512_loadu_si512(sp + 64);
    const __m512i d0 = _mm512_loadu_si512(dp), d1 = _mm512_loadu_si512(dp + 64);
    const __m512i sAny = _mm512_or_si512(s0, s1);
    if (_mm512_test_epi32_mask(sAny, sAny) == 0) {
      UnderEmptyLayer512(dp, d0, alphaMask);
      UnderEmptyLayer512(dp + 64, d1, alphaMask);
      continue;
    }
    const bool opaqueDest =
        _kortestc_mask16_u8(_mm512_cmpeq_epi32_mask(_mm512_and_si512(_mm512_and_si512(d0, d1), alphaMask), alphaMask), 0);
    if (opaqueDest && _kortestc_mask16_u8(_mm512_cmpeq_epi32_mask(_mm512_and_si512(_mm512_and_si512(s0, s1), alphaMask),
                                                                  alphaMask),
                                          0)) {
      OpaqueOverOpaque512<Mode>(dp, s0, d0, alphaMask);
      OpaqueOverOpaque512<Mode>(dp + 64, s1, d1, alphaMask);
      continue;
    }
    const Planes512 S = Split512(s0, s1), D = Split512(d0, d1);
    const auto over = [](const Planes512& p) __attribute__((target("avx512f,avx512bw"))) {
      return _mm512_cmpgt_epi16_mask(_mm512_max_epi16(_mm512_max_epi16(p.b, p.g), p.r), p.a) != 0;
    };
    if (over(S) || (!opaqueDest && over(D))) {
      for (int i = 0; i < 32; ++i) ChannelKernel<Mode>(dp + 4 * i, sp + 4 * i, table);
    } else if (opaqueDest) {
      ChannelBlock512<Mode, true>(dp, s0, s1, d0, d1, S, D);
    } else {
      ChannelBlock512<Mode, false>(dp, s0, s1, d0, d1, S, D);
    }
  }
  ChannelRowWide<Mode>(d + 4 * x, s + 4 * x, n - x, table);
}

// The 512-bit kernels with byte permutations (AVX-512 VBMI), where the
// processor has them. One permutation gathers a plane of thirty-two pixels
// in pixel order (two packs and two permutations put a block back
// together), and the straightening factors come from byte tables, sixty-four
// alphas a lookup: each step takes sixty-four pixels as two blocks that share
// the lookups. They are bound by the count of vector operations a block, not
// by memory, so every one saved shows.
#define KESTROVA_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// The byte indices of the permutations.
struct VbmiIndices {
  // Channel c of pixel i (of two vectors of sixteen) into the low byte of
  // word i; the high bytes are cleared by a mask.
  alignas(64) uint8_t plane[4][64];
  // The low bytes of two vectors of words: byte i of the result is word i
  // of the pair.
  alignas(64) uint8_t lowBytes[64];
  // Word i of block k from byte 32 k + i of a first vector (low byte) and of
  // a second (high byte), or of the first alone with the high bytes cleared.
  alignas(64) uint8_t widen[2][64];
  // Pixels 16 h to 16 h + 15 of a block from X = packus(b, g) and Y =
  // packus(r, a), whose 128-bit lanes hold eight pixels each.
  alignas(64) uint8_t join[2][64];
  VbmiIndices() {
    for (int c = 0; c < 4; ++c)
      for (int i = 0; i < 32; ++i) plane[c][2 * i] = plane[c][2 * i + 1] = static_cast<uint8_t>(4 * i + c);
    for (int i = 0; i < 64; ++i) lowBytes[i] = static_cast<uint8_t>(2 * i);
    for (int k = 0; k < 2; ++k)
      for (int i = 0; i < 32; ++i) {
        widen[k][2 * i] = static_cast<uint8_t>(32 * k + i);
        widen[k][2 * i + 1] = static_cast<uint8_t>(64 + 32 * k + i);
      }
    for (int h = 0; h < 2; ++h)
      for (int j = 0; j < 16; ++j) {
        const int p = 16 * h + j, lane = 16 * (p / 8) + p % 8;
        join[h][4 * j] = static_cast<uint8_t>(lane);
        join[h][4 * j + 1] = static_cast<uint8_t>(lane + 8);
        join[h][4 * j + 2] = static_cast<uint8_t>(64 + lane);
        join[h][4 * j + 3] = static_cast<uint8_t>(64 + lane + 8);
      }
  }
};
const VbmiIndices kVbmi;

constexpr __mmask64 kLowBytes = 0x5555555555555555ull;

// The tables of 256 alphas as bytes: the straightening factors
// (StraightFactors: the high half is below 256, the low one in two bytes)
// and the destination reciprocals (ReciprocalTables) in two bytes.
struct ByteTables {
  alignas(64) uint8_t high[256];
  alignas(64) uint8_t lowLow[256];
  alignas(64) uint8_t lowHigh[256];
  alignas(64) uint8_t downLow[256];
  alignas(64) uint8_t downHigh[256];
  ByteTables() {
    const StraightFactors factors;
    const ReciprocalTables reciprocals;
    for (int a = 0; a < 256; ++a) {
      high[a] = static_cast<uint8_t>(factors.high[a]);
      lowLow[a] = static_cast<uint8_t>(factors.low[a]);
      lowHigh[a] = static_cast<uint8_t>(factors.low[a] >> 8);
      downLow[a] = static_cast<uint8_t>(reciprocals.down[a]);
      downHigh[a] = static_cast<uint8_t>(reciprocals.down[a] >> 8);
    }
  }
};
const ByteTables kByteTables;

KESTROVA_VBMI inline __m512i LoadIndex(const uint8_t* index) { return _mm512_load_si512(index); }

// One plane of thirty-two pixels, in pixel order.
KESTROVA_VBMI inline __m512i PlaneVbmi(__m512i first, __m512i second, int channel) {
  return _mm512_maskz_permutex2var_epi8(kLowBytes, first, LoadIndex(kVbmi.plane[channel]), second);
}

KESTROVA_VBMI inline Planes512 SplitVbmi(__m512i first, __m512i second) {
  return {PlaneVbmi(first, second, 0), PlaneVbmi(first, second, 1), PlaneVbmi(first, second, 2),
          PlaneVbmi(first, second, 3)};
}

// The entries of a byte table for sixty-four alphas; upper marks the alphas
// of 128 and more.
KESTROVA_VBMI inline __m512i LookUpVbmi(__m512i alphas, __mmask64 upper, const uint8_t* table) {
  const __m512i* t = reinterpret_cast<const __m512i*>(table);
  const __m512i low = _mm512_permutex2var_epi8(_mm512_load_si512(t), alphas, _mm512_load_si512(t + 1));
  const __m512i high = _mm512_permutex2var_epi8(_mm512_load_si512(t + 2), alphas, _mm512_load_si512(t + 3));
  return _mm512_mask_blend_epi8(upper, low, high);
}

// Block k's words from the bytes of a lookup (low) and another (high).
KESTROVA_VBMI inline __m512i WidenVbmi(__m512i low, __m512i high, int k) {
  return _mm512_permutex2var_epi8(low, LoadIndex(kVbmi.widen[k]), high);
}
KESTROVA_VBMI inline __m512i WidenVbmi(__m512i low, int k) {
  return _mm512_maskz_permutexvar_epi8(kLowBytes, LoadIndex(kVbmi.widen[k]), low);
}

KESTROVA_VBMI inline void JoinVbmi(const Planes512& v, __m512i& first, __m512i& second) {
  const __m512i bg = _mm512_packus_epi16(v.b, v.g), ra = _mm512_packus_epi16(v.r, v.a);
  first = _mm512_permutex2var_epi8(bg, LoadIndex(kVbmi.join[0]), ra);
  second = _mm512_permutex2var_epi8(bg, LoadIndex(kVbmi.join[1]), ra);
}

// One block of a channel mode (as ChannelBlock512) from its planes and
// factors, every colour within its alpha.
template <typename Mode, bool kOpaqueDest>
KESTROVA_VBMI __attribute__((always_inline)) inline void ChannelBlockVbmi(uint8_t* d, __m512i s0, __m512i s1,
                                                                          __m512i d0, __m512i d1, const Planes512& S,
                                                                          const Planes512& D,
                                                                          const LayerFactors512& sm, __m512i dm) {
  const __m512i full = Set16x32(255), zero = _mm512_setzero_si512();
  const __m512i keep = _mm512_xor_si512(S.a, full);
  const __m512i open = kOpaqueDest ? zero : _mm512_xor_si512(D.a, full);
  const Planes512 out{ChannelPlane512<Mode, kOpaqueDest>(S.b, D.b, S, D, sm, dm, keep, open),
                      ChannelPlane512<Mode, kOpaqueDest>(S.g, D.g, S, D, sm, dm, keep, open),
                      ChannelPlane512<Mode, kOpaqueDest>(S.r, D.r, S, D, sm, dm, keep, open),
                      kOpaqueDest ? full : _mm512_add_epi16(S.a, Div255x32(_mm512_mullo_epi16(keep, D.a)))};
  __m512i r0, r1;
  JoinVbmi(out, r0, r1);
  if (!kOpaqueDest) {
    const __m512i alphaMask = _mm512_set1_epi32(int(0xFF000000u));
    r0 = _mm512_mask_blend_epi32(_mm512_testn_epi32_mask(d0, alphaMask), r0, s0);
    r1 = _mm512_mask_blend_epi32(_mm512_testn_epi32_mask(d1, alphaMask), r1, s1);
  }
  _mm512_storeu_si512(d, r0);
  _mm512_storeu_si512(d + 64, r1);
}

// Two blocks: the factors of both from one lookup per table.
template <typename Mode, bool kOpaqueDest>
KESTROVA_VBMI __attribute__((always_inline)) inline void ChannelPairVbmi(uint8_t* d, __m512i s0, __m512i s1,
                                                                         __m512i s2, __m512i s3, __m512i d0,
                                                                         __m512i d1, __m512i d2, __m512i d3,
                                                                         const Planes512& S0, const Planes512& S1,
                                                                         const Planes512& D0, const Planes512& D1) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i sAlphas = _mm512_permutex2var_epi8(S0.a, LoadIndex(kVbmi.lowBytes), S1.a);
  const __mmask64 sUpper = _mm512_movepi8_mask(sAlphas);
  const __m512i high = LookUpVbmi(sAlphas, sUpper, kByteTables.high);
  const __m512i lowLow = LookUpVbmi(sAlphas, sUpper, kByteTables.lowLow);
  const __m512i lowHigh = LookUpVbmi(sAlphas, sUpper, kByteTables.lowHigh);
  __m512i dm0 = zero, dm1 = zero;
  if (!kOpaqueDest && Mode::kWideNeedsDest) {
    const __m512i dAlphas = _mm512_permutex2var_epi8(D0.a, LoadIndex(kVbmi.lowBytes), D1.a);
    const __mmask64 dUpper = _mm512_movepi8_mask(dAlphas);
    const __m512i downLow = LookUpVbmi(dAlphas, dUpper, kByteTables.downLow);
    const __m512i downHigh = LookUpVbmi(dAlphas, dUpper, kByteTables.downHigh);
    dm0 = WidenVbmi(downLow, downHigh, 0);
    dm1 = WidenVbmi(downLow, downHigh, 1);
  }
  ChannelBlockVbmi<Mode, kOpaqueDest>(d, s0, s1, d0, d1, S0, D0,
                                      {WidenVbmi(high, 0), WidenVbmi(lowLow, lowHigh, 0)}, dm0);
  ChannelBlockVbmi<Mode, kOpaqueDest>(d + 128, s2, s3, d2, d3, S1, D1,
                                      {WidenVbmi(high, 1), WidenVbmi(lowLow, lowHigh, 1)}, dm1);
}

// Some colour above its alpha.
KESTROVA_AVX512 inline __mmask32 ColoursOverAlpha512(const Planes512& p) {
  return _mm512_cmpgt_epi16_mask(_mm512_max_epi16(_mm512_max_epi16(p.b, p.g), p.r), p.a);
}

// ChannelRowWide512 sixty-four pixels at a time; steps whose two blocks do
// not both take the general arithmetic, and the rest of a row, go to it.
template <typename Mode>
KESTROVA_VBMI void ChannelRowVbmi(uint8_t* d, const uint8_t* s, int n, const uint16_t* table) {
  __m512i alphaMask = _mm512_set1_epi32(int(0xFF000000u));
  __asm__("" : "+v"(alphaMask));
  int x = 0;
  for (; x + 64 <= n; x += 64) {
    uint8_t* dp = d + 4 * x;
    const uint8_t* sp = s + 4 * x;
    const __m512i s0 = _mm512_loadu_si512(sp), s1 = _mm512_loadu_si512(sp + 64);
    const __m512i s2 = _mm512_loadu_si512(sp + 128), s3 = _mm512_loadu_si512(sp + 192);
    const __m512i d0 = _mm512_loadu_si512(dp), d1 = _mm512_loadu_si512(dp + 64);
    const __m512i d2 = _mm512_loadu_si512(dp + 128), d3 = _mm512_loadu_si512(dp + 192);
    // An empty layer, or an opaque one over an opaque destination, as in
    // ChannelRowWide512.
    const __m512i sAny = _mm512_or_si512(_mm512_or_si512(s0, s1), _mm512_or_si512(s2, s3));
    if (_mm512_test_epi32_mask(sAny, sAny) == 0) {
      UnderEmptyLayer512(dp, d0, alphaMask);
      UnderEmptyLayer512(dp + 64, d1, alphaMask);
      UnderEmptyLayer512(dp + 128, d2, alphaMask);
      UnderEmptyLayer512(dp + 192, d3, alphaMask);
      continue;
    }
    const __m512i sAll = _mm512_and_si512(_mm512_and_si512(s0, s1), _mm512_and_si512(s2, s3));
    const __m512i dAll = _mm512_and_si512(_mm512_and_si512(d0, d1), _mm512_and_si512(d2, d3));
    const bool opaqueDest = _mm512_cmpeq_epi32_mask(_mm512_and_si512(dAll, alphaMask), alphaMask) == 0xFFFF;
    if (opaqueDest && _mm512_cmpeq_epi32_mask(_mm512_and_si512(sAll, alphaMask), alphaMask) == 0xFFFF) {
      OpaqueOverOpaque512<Mode>(dp, s0, d0, alphaMask);
      OpaqueOverOpaque512<Mode>(dp + 64, s1, d1, alphaMask);
      OpaqueOverOpaque512<Mode>(dp + 128, s2, d2, alphaMask);
      OpaqueOverOpaque512<Mode>(dp + 192, s3, d3, alphaMask);
      continue;
    }
    const Planes512 S0 = SplitVbmi(s0, s1), S1 = SplitVbmi(s2, s3);
    if ((ColoursOverAlpha512(S0) | ColoursOverAlpha512(S1)) != 0) {
      ChannelRowWide512<Mode>(dp, sp, 64, table);
      continue;
    }
    if (opaqueDest) {
      const __m512i full = Set16x32(255);
      const Planes512 D0{PlaneVbmi(d0, d1, 0), PlaneVbmi(d0, d1, 1), PlaneVbmi(d0, d1, 2), full};
      const Planes512 D1{PlaneVbmi(d2, d3, 0), PlaneVbmi(d2, d3, 1), PlaneVbmi(d2, d3, 2), full};
      ChannelPairVbmi<Mode, true>(dp, s0, s1, s2, s3, d0, d1, d2, d3, S0, S1, D0, D1);
      continue;
    }
    const Planes512 D0 = SplitVbmi(d0, d1), D1 = SplitVbmi(d2, d3);
    if ((ColoursOverAlpha512(D0) | ColoursOverAlpha512(D1)) != 0) {
      ChannelRowWide512<Mode>(dp, sp, 64, table);
      continue;
    }
    ChannelPairVbmi<Mode, false>(dp, s0, s1, s2, s3, d0, d1, d2, d3, S0, S1, D0, D1);
  }
  ChannelRowWide512<Mode>(d + 4 * x, s + 4 * x, n - x, table);
}

template <typename Mode>
LResult BlendChannels(LImage& destination, LImage& layer) {
  const uint16_t* table = StraightTable();
  if (UseVbmiKernels())
    return ForEachRow(destination, layer,
                      [table](uint8_t* d, const uint8_t* s, int n) { ChannelRowVbmi<Mode>(d, s, n, table); });
  if (UseWidestKernels())
    return ForEachRow(destination, layer,
                      [table](uint8_t* d, const uint8_t* s, int n) { ChannelRowWide512<Mode>(d, s, n, table); });
  if (UseWideKernels())
    return ForEachRow(destination, layer,
                      [table](uint8_t* d, const uint8_t* s, int n) { ChannelRowWide<Mode>(d, s, n, table); });
  return ForEachRow(destination, layer, [table](uint8_t* d, const uint8_t* s, int n) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i alphaMask = _mm_set1_epi32(int(0xFF000000u));
    int x = 0;
    // Four empty layer pixels leave d alone, or empty it where dA = 0; four
    // opaque ones over four opaque take the mode's opaque form.
    for (; x + 4 <= n; x += 4) {
      const __m128i sv = Load(s + 4 * x);
      const __m128i dv = Load(d + 4 * x);
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(sv, zero)) == 0xFFFF) {
        const __m128i empty = _mm_cmpeq_epi32(_mm_and_si128(dv, alphaMask), zero);
        Store(d + 4 * x, _mm_andnot_si128(empty, dv));
        continue;
      }
      const __m128i both = _mm_and_si128(_mm_and_si128(sv, dv), alphaMask);
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(both, alphaMask)) == 0xFFFF) {
        const __m128i lo = Mode::Opaque(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero));
        const __m128i hi = Mode::Opaque(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero));
        Store(d + 4 * x, _mm_or_si128(_mm_packus_epi16(lo, hi), alphaMask));
        continue;
      }
      for (int i = x; i < x + 4; ++i) ChannelKernel<Mode>(d + 4 * i, s + 4 * i, table);
    }
    for (; x < n; ++x) ChannelKernel<Mode>(d + 4 * x, s + 4 * x, table);
  });
}

inline void NormalPixel(uint8_t* d, const uint8_t* s) {
  const uint32_t k = 255 - s[3];
  for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(BlendDiv255(k * d[c]) + s[c]);
}

// Four pixels at a time: every byte gets div255((255 - sA) x d) + s, alpha
// included. Blocks of transparent layer pixels are skipped and opaque ones
// copied, which gives the same bytes as the formula.
void NormalRow(uint8_t* d, const uint8_t* s, int n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_set1_epi32(255);
  const __m128i alphaMask = _mm_set1_epi32(int(0xFF000000u));
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m128i sv = Load(s + 4 * x);
    const __m128i alphas = _mm_and_si128(sv, alphaMask);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alphas, alphaMask)) == 0xFFFF) {
      Store(d + 4 * x, sv);
      continue;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(sv, zero)) == 0xFFFF) continue;
    const __m128i dv = Load(d + 4 * x);
    // 255 - sA in both 16-bit halves of each pixel's word, then in all four
    // lanes of its pixel.
    __m128i k = _mm_xor_si128(_mm_srli_epi32(sv, 24), low);
    k = _mm_or_si128(k, _mm_slli_epi32(k, 16));
    const __m128i lo = Div255x8(_mm_mullo_epi16(_mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi32(k, k)));
    const __m128i hi = Div255x8(_mm_mullo_epi16(_mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi32(k, k)));
    Store(d + 4 * x, _mm_add_epi8(_mm_packus_epi16(lo, hi), sv));
  }
  for (; x < n; ++x) NormalPixel(d + 4 * x, s + 4 * x);
}

// Every byte of d scaled by div255(byte x k), k per pixel: the alpha stencil
// (k = sA, which also empties d where sA = 0) and silhouette (k = 255 - sA,
// which leaves d where sA = 0) in one formula.
void ScaleByAlphaRow(uint8_t* d, const uint8_t* s, int n, bool invert) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i flip = invert ? _mm_set1_epi16(255) : zero;
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m128i sv = Load(s + 4 * x);
    const __m128i dv = Load(d + 4 * x);
    const __m128i kLo = _mm_xor_si128(SpreadAlpha(_mm_unpacklo_epi8(sv, zero)), flip);
    const __m128i kHi = _mm_xor_si128(SpreadAlpha(_mm_unpackhi_epi8(sv, zero)), flip);
    const __m128i lo = Div255x8(_mm_mullo_epi16(_mm_unpacklo_epi8(dv, zero), kLo));
    const __m128i hi = Div255x8(_mm_mullo_epi16(_mm_unpackhi_epi8(dv, zero), kHi));
    Store(d + 4 * x, _mm_packus_epi16(lo, hi));
  }
  for (; x < n; ++x) {
    const uint32_t k = invert ? 255u - s[4 * x + 3] : s[4 * x + 3];
    for (int c = 0; c < 4; ++c) d[4 * x + c] = static_cast<uint8_t>(BlendDiv255(d[4 * x + c] * k));
  }
}

// Each pixel's alpha in all four 16-bit lanes of its quarter.
KESTROVA_AVX2 inline __m256i SpreadAlphaWide(__m256i wide) {
  return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(wide, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}

// NormalRow eight pixels at a time.
KESTROVA_AVX2 void NormalRowWide(uint8_t* d, const uint8_t* s, int n) {
  const __m256i zero = _mm256_setzero_si256(), full = Set16(255);
  const __m256i alphaMask = _mm256_set1_epi32(int(0xFF000000u));
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i sv = Load32(s + 4 * x);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(sv, alphaMask), alphaMask)) == -1) {
      Store32(d + 4 * x, sv);
      continue;
    }
    if (_mm256_testz_si256(sv, sv)) continue;
    const __m256i dv = Load32(d + 4 * x);
    const __m256i kLo = _mm256_xor_si256(SpreadAlphaWide(_mm256_unpacklo_epi8(sv, zero)), full);
    const __m256i kHi = _mm256_xor_si256(SpreadAlphaWide(_mm256_unpackhi_epi8(sv, zero)), full);
    const __m256i lo = Div255x16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(dv, zero), kLo));
    const __m256i hi = Div255x16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(dv, zero), kHi));
    Store32(d + 4 * x, _mm256_add_epi8(_mm256_packus_epi16(lo, hi), sv));
  }
  NormalRow(d + 4 * x, s + 4 * x, n - x);
}

template <bool invert>
void ScaleByAlphaRowPlain(uint8_t* d, const uint8_t* s, int n) {
  ScaleByAlphaRow(d, s, n, invert);
}

// ScaleByAlphaRow eight pixels at a time.
template <bool invert>
KESTROVA_AVX2 void ScaleByAlphaRowWide(uint8_t* d, const uint8_t* s, int n) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i flip = invert ? Set16(255) : zero;
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i sv = Load32(s + 4 * x), dv = Load32(d + 4 * x);
    const __m256i kLo = _mm256_xor_si256(SpreadAlphaWide(_mm256_unpacklo_epi8(sv, zero)), flip);
    const __m256i kHi = _mm256_xor_si256(SpreadAlphaWide(_mm256_unpackhi_epi8(sv, zero)), flip);
    const __m256i lo = Div255x16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(dv, zero), kLo));
    const __m256i hi = Div255x16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(dv, zero), kHi));
    Store32(d + 4 * x, _mm256_packus_epi16(lo, hi));
  }
  ScaleByAlphaRow(d + 4 * x, s + 4 * x, n - x, invert);
}

// NormalRowWide and ScaleByAlphaRowWide sixteen pixels at a time.
KESTROVA_AVX512 inline __m512i SpreadAlpha512(__m512i wide) {
  return _mm512_shufflehi_epi16(_mm512_shufflelo_epi16(wide, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}

KESTROVA_AVX512 void NormalRowWide512(uint8_t* d, const uint8_t* s, int n) {
  const __m512i zero = _mm512_setzero_si512(), full = Set16x32(255);
  const __m512i alphaMask = _mm512_set1_epi32(int(0xFF000000u));
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m512i sv = _mm512_loadu_si512(s + 4 * x);
    if (_mm512_cmpeq_epi32_mask(_mm512_and_si512(sv, alphaMask), alphaMask) == 0xFFFF) {
      _mm512_storeu_si512(d + 4 * x, sv);
      continue;
    }
    if (_mm512_test_epi32_mask(sv, sv) == 0) continue;
    const __m512i dv = _mm512_loadu_si512(d + 4 * x);
    const __m512i kLo = _mm512_xor_si512(SpreadAlpha512(_mm512_unpacklo_epi8(sv, zero)), full);
    const __m512i kHi = _mm512_xor_si512(SpreadAlpha512(_mm512_unpackhi_epi8(sv, zero)), full);
    const __m512i lo = Div255x32(_mm512_mullo_epi16(_mm512_unpacklo_epi8(dv, zero), kLo));
    const __m512i hi = Div255x32(_mm512_mullo_epi16(_mm512_unpackhi_epi8(dv, zero), kHi));
    _mm512_storeu_si512(d + 4 * x, _mm512_add_epi8(_mm512_packus_epi16(lo, hi), sv));
  }
  NormalRowWide(d + 4 * x, s + 4 * x, n - x);
}

template <bool invert>
KESTROVA_AVX512 void ScaleByAlphaRowWide512(uint8_t* d, const uint8_t* s, int n) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i flip = invert ? Set16x32(255) : zero;
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m512i sv = _mm512_loadu_si512(s + 4 * x), dv = _mm512_loadu_si512(d + 4 * x);
    const __m512i kLo = _mm512_xor_si512(SpreadAlpha512(_mm512_unpacklo_epi8(sv, zero)), flip);
    const __m512i kHi = _mm512_xor_si512(SpreadAlpha512(_mm512_unpackhi_epi8(sv, zero)), flip);
    const __m512i lo = Div255x32(_mm512_mullo_epi16(_mm512_unpacklo_epi8(dv, zero), kLo));
    const __m512i hi = Div255x32(_mm512_mullo_epi16(_mm512_unpackhi_epi8(dv, zero), kHi));
    _mm512_storeu_si512(d + 4 * x, _mm512_packus_epi16(lo, hi));
  }
  ScaleByAlphaRowWide<invert>(d + 4 * x, s + 4 * x, n - x);
}

// One straight-alpha pixel of s over d, the layer alpha a given.
inline void StraightPixel(uint8_t* d, const uint8_t* s, uint32_t sA) {
  if (sA == 0) return;
  if (sA == 255) {
    memcpy(d, s, 3);
    d[3] = 255;
    return;
  }
  const uint32_t dA = d[3];
  if (dA == 255) {
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(Quot255(sA * s[c] + (255 - sA) * d[c]));
    return;
  }
  const uint32_t g = (255 - sA) * dA + sA * 255;
  if (g == 0) {
    memset(d, 0, 4);
    return;
  }
  for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((d[c] * dA * (255 - sA) + sA * s[c] * 255) / g);
  d[3] = static_cast<uint8_t>(Quot255(g));
}

// Straight-alpha source-over of a row, the layer alpha scaled by opacity.
// Four pixels over an opaque destination take (a s + (255 - a) d) / 255 in
// 16-bit lanes (the sums stay below 65536, where div255 is the floor of the
// division); that formula also gives d for a = 0 and s for a = 255.
template <bool scaled>
void StraightRow(uint8_t* d, const uint8_t* s, int n, uint32_t opacity) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_set1_epi16(255);
  const __m128i alphaMask = _mm_set1_epi32(int(0xFF000000u));
  const __m128i scale = _mm_set1_epi16(static_cast<int16_t>(opacity));
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    const __m128i sv = Load(s + 4 * x);
    const __m128i alphas = _mm_and_si128(sv, alphaMask);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alphas, zero)) == 0xFFFF) continue;
    if (!scaled && _mm_movemask_epi8(_mm_cmpeq_epi32(alphas, alphaMask)) == 0xFFFF) {
      Store(d + 4 * x, sv);
      continue;
    }
    const __m128i dv = Load(d + 4 * x);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(dv, alphaMask), alphaMask)) != 0xFFFF) {
      for (int i = x; i < x + 4; ++i) StraightPixel(d + 4 * i, s + 4 * i, BlendDiv255(s[4 * i + 3] * opacity));
      continue;
    }
    const __m128i sLo = _mm_unpacklo_epi8(sv, zero), sHi = _mm_unpackhi_epi8(sv, zero);
    __m128i aLo = SpreadAlpha(sLo), aHi = SpreadAlpha(sHi);
    if (scaled) {
      aLo = Div255x8(_mm_mullo_epi16(aLo, scale));
      aHi = Div255x8(_mm_mullo_epi16(aHi, scale));
    }
    const __m128i lo = Div255x8(_mm_add_epi16(_mm_mullo_epi16(sLo, aLo),
                                              _mm_mullo_epi16(_mm_unpacklo_epi8(dv, zero), _mm_xor_si128(aLo, low))));
    const __m128i hi = Div255x8(_mm_add_epi16(_mm_mullo_epi16(sHi, aHi),
                                              _mm_mullo_epi16(_mm_unpackhi_epi8(dv, zero), _mm_xor_si128(aHi, low))));
    Store(d + 4 * x, _mm_or_si128(_mm_packus_epi16(lo, hi), alphaMask));
  }
  for (; x < n; ++x) StraightPixel(d + 4 * x, s + 4 * x, BlendDiv255(s[4 * x + 3] * opacity));
}

// StraightRow eight pixels at a time; blocks over a destination that is not
// opaque throughout go to it.
template <bool scaled>
KESTROVA_AVX2 void StraightRowWide(uint8_t* d, const uint8_t* s, int n, uint32_t opacity) {
  const __m256i zero = _mm256_setzero_si256(), full = Set16(255), scale = Set16(int(opacity));
  const __m256i alphaMask = _mm256_set1_epi32(int(0xFF000000u));
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i sv = Load32(s + 4 * x);
    const __m256i alphas = _mm256_and_si256(sv, alphaMask);
    if (_mm256_testz_si256(alphas, alphas)) continue;
    if (!scaled && _mm256_movemask_epi8(_mm256_cmpeq_epi32(alphas, alphaMask)) == -1) {
      Store32(d + 4 * x, sv);
      continue;
    }
    const __m256i dv = Load32(d + 4 * x);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(dv, alphaMask), alphaMask)) != -1) {
      StraightRow<scaled>(d + 4 * x, s + 4 * x, 8, opacity);
      continue;
    }
    const __m256i sLo = _mm256_unpacklo_epi8(sv, zero), sHi = _mm256_unpackhi_epi8(sv, zero);
    __m256i aLo = SpreadAlphaWide(sLo), aHi = SpreadAlphaWide(sHi);
    if (scaled) {
      aLo = Div255x16(_mm256_mullo_epi16(aLo, scale));
      aHi = Div255x16(_mm256_mullo_epi16(aHi, scale));
    }
    const __m256i lo = Div255x16(_mm256_add_epi16(
        _mm256_mullo_epi16(sLo, aLo), _mm256_mullo_epi16(_mm256_unpacklo_epi8(dv, zero), _mm256_xor_si256(aLo, full))));
    const __m256i hi = Div255x16(_mm256_add_epi16(
        _mm256_mullo_epi16(sHi, aHi), _mm256_mullo_epi16(_mm256_unpackhi_epi8(dv, zero), _mm256_xor_si256(aHi, full))));
    Store32(d + 4 * x, _mm256_or_si256(_mm256_packus_epi16(lo, hi), alphaMask));
  }
  StraightRow<scaled>(d + 4 * x, s + 4 * x, n - x, opacity);
}

// StraightRowWide sixteen pixels at a time.
template <bool scaled>
KESTROVA_AVX512 void StraightRowWide512(uint8_t* d, const uint8_t* s, int n, uint32_t opacity) {
  const __m512i zero = _mm512_setzero_si512(), full = Set16x32(255), scale = Set16x32(int(opacity));
  const __m512i alphaMask = _mm512_set1_epi32(int(0xFF000000u));
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m512i sv = _mm512_loadu_si512(s + 4 * x);
    if (_mm512_test_epi32_mask(sv, alphaMask) == 0) continue;
    if (!scaled && _mm512_cmpeq_epi32_mask(_mm512_and_si512(sv, alphaMask), alphaMask) == 0xFFFF) {
      _mm512_storeu_si512(d + 4 * x, sv);
      continue;
    }
    const __m512i dv = _mm512_loadu_si512(d + 4 * x);
    if (_mm512_cmpeq_epi32_mask(_mm512_and_si512(dv, alphaMask), alphaMask) != 0xFFFF) {
      StraightRow<scaled>(d + 4 * x, s + 4 * x, 16, opacity);
      continue;
    }
    const __m512i sLo = _mm512_unpacklo_epi8(sv, zero), sHi = _mm512_unpackhi_epi8(sv, zero);
    __m512i aLo = SpreadAlpha512(sLo), aHi = SpreadAlpha512(sHi);
    if (scaled) {
      aLo = Div255x32(_mm512_mullo_epi16(aLo, scale));
      aHi = Div255x32(_mm512_mullo_epi16(aHi, scale));
    }
    const __m512i lo = Div255x32(_mm512_add_epi16(
        _mm512_mullo_epi16(sLo, aLo), _mm512_mullo_epi16(_mm512_unpacklo_epi8(dv, zero), _mm512_xor_si512(aLo, full))));
    const __m512i hi = Div255x32(_mm512_add_epi16(
        _mm512_mullo_epi16(sHi, aHi), _mm512_mullo_epi16(_mm512_unpackhi_epi8(dv, zero), _mm512_xor_si512(aHi, full))));
    _mm512_storeu_si512(d + 4 * x, _mm512_or_si512(_mm512_packus_epi16(lo, hi), alphaMask));
  }
  StraightRowWide<scaled>(d + 4 * x, s + 4 * x, n - x, opacity);
}

thread_local uint32_t t_dissolveState = 1;

// The luma stencils: every byte of d scaled by L (Stencil) or 255 - L
// (Silhouette), which also empties d, or leaves it, where L = 0.
void LumaRow(uint8_t* d, const uint8_t* s, int n, bool silhouette, const LumaTables& tables) {
  for (int x = 0; x < n; ++x, d += 4, s += 4) {
    const uint32_t luma = Luma(tables, s);
    ScaleAll(d, silhouette ? 255 - luma : luma);
  }
}

// Eight pixels at a time. The luma is floor(w / 10000) for w = 2126 r +
// 7152 g + 722 b + 5000, which the doubles give too unless w is a multiple
// of 10000 (a tie, which they may round either way). In floats w / 10000 is
// within 3.1e-5 of the truth, while other quotients lie at least 1e-4 from a
// whole number, so a tie shows as a quotient within 5e-5 of one and is
// taken from the doubles.
KESTROVA_AVX2 void LumaRowWide(uint8_t* d, const uint8_t* s, int n, bool silhouette, const LumaTables& tables) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i weights = _mm256_setr_epi16(722, 7152, 2126, 0, 722, 7152, 2126, 0, 722, 7152, 2126, 0, 722, 7152, 2126,
                                            0);
  const __m256 tenThousandth = _mm256_set1_ps(1.0f / 10000), tieWidth = _mm256_set1_ps(5e-5f);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i sv = Load32(s + 4 * x), dv = Load32(d + 4 * x);
    const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi8(sv, zero), weights);
    const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi8(sv, zero), weights);
    const __m256i w = _mm256_add_epi32(_mm256_hadd_epi32(lo, hi), _mm256_set1_epi32(5000));
    const __m256 q = _mm256_mul_ps(_mm256_cvtepi32_ps(w), tenThousandth);
    const __m256 off = _mm256_and_ps(_mm256_sub_ps(q, _mm256_round_ps(q, _MM_FROUND_TO_NEAREST_INT)), magnitude);
    __m256i luma = _mm256_cvttps_epi32(q);
    if (const int ties = _mm256_movemask_ps(_mm256_cmp_ps(off, tieWidth, _CMP_LT_OQ))) {
      alignas(32) uint32_t lanes[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), luma);
      for (int i = 0; i < 8; ++i)
        if (ties & (1 << i)) lanes[i] = Luma(tables, s + 4 * (x + i));
      luma = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
    }
    if (silhouette) luma = _mm256_xor_si256(luma, _mm256_set1_epi32(255));
    // The factor in all four 16-bit lanes of its pixel, in the order of the
    // byte unpacking (pixels 0, 1 | 4, 5 and 2, 3 | 6, 7).
    const __m256i pair = _mm256_or_si256(luma, _mm256_slli_epi32(luma, 16));
    const __m256i kLo = _mm256_unpacklo_epi32(pair, pair), kHi = _mm256_unpackhi_epi32(pair, pair);
    const __m256i outLo = Div255x16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(dv, zero), kLo));
    const __m256i outHi = Div255x16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(dv, zero), kHi));
    Store32(d + 4 * x, _mm256_packus_epi16(outLo, outHi));
  }
  LumaRow(d + 4 * x, s + 4 * x, n - x, silhouette, tables);
}

// LumaRowWide sixteen pixels at a time.
KESTROVA_AVX512 void LumaRowWide512(uint8_t* d, const uint8_t* s, int n, bool silhouette, const LumaTables& tables) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i weights = _mm512_set1_epi64(0x0000084E1BF002D2);  // 722, 7152, 2126, 0
  const __m512 tenThousandth = _mm512_set1_ps(1.0f / 10000), tieWidth = _mm512_set1_ps(5e-5f);
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m512i sv = _mm512_loadu_si512(s + 4 * x), dv = _mm512_loadu_si512(d + 4 * x);
    __m512i lo = _mm512_madd_epi16(_mm512_unpacklo_epi8(sv, zero), weights);
    __m512i hi = _mm512_madd_epi16(_mm512_unpackhi_epi8(sv, zero), weights);
    lo = _mm512_add_epi32(lo, _mm512_srli_epi64(lo, 32));
    hi = _mm512_add_epi32(hi, _mm512_srli_epi64(hi, 32));
    const __m512i w = _mm512_add_epi32(_mm512_castps_si512(_mm512_shuffle_ps(_mm512_castsi512_ps(lo),
                                                                             _mm512_castsi512_ps(hi),
                                                                             _MM_SHUFFLE(2, 0, 2, 0))),
                                       _mm512_set1_epi32(5000));
    const __m512 q = _mm512_mul_ps(_mm512_cvtepi32_ps(w), tenThousandth);
    const __m512 off = _mm512_abs_ps(
        _mm512_sub_ps(q, _mm512_roundscale_ps(q, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)));
    __m512i luma = _mm512_cvttps_epi32(q);
    if (const __mmask16 ties = _mm512_cmp_ps_mask(off, tieWidth, _CMP_LT_OQ)) {
      alignas(64) uint32_t lanes[16];
      _mm512_store_si512(lanes, luma);
      for (int i = 0; i < 16; ++i)
        if (ties & (1 << i)) lanes[i] = Luma(tables, s + 4 * (x + i));
      luma = _mm512_load_si512(lanes);
    }
    if (silhouette) luma = _mm512_xor_si512(luma, _mm512_set1_epi32(255));
    const __m512i pair = _mm512_or_si512(luma, _mm512_slli_epi32(luma, 16));
    const __m512i kLo = _mm512_unpacklo_epi32(pair, pair), kHi = _mm512_unpackhi_epi32(pair, pair);
    const __m512i outLo = Div255x32(_mm512_mullo_epi16(_mm512_unpacklo_epi8(dv, zero), kLo));
    const __m512i outHi = Div255x32(_mm512_mullo_epi16(_mm512_unpackhi_epi8(dv, zero), kHi));
    _mm512_storeu_si512(d + 4 * x, _mm512_packus_epi16(outLo, outHi));
  }
  LumaRowWide(d + 4 * x, s + 4 * x, n - x, silhouette, tables);
}

LResult BlendLumaStencil(LImage& destination, LImage& layer, bool silhouette) {
  static const LumaTables tables;
  const int width = UseWidestKernels() ? 2 : UseWideKernels() ? 1 : 0;
  return ForEachRow(destination, layer, [silhouette, width](uint8_t* d, const uint8_t* s, int n) {
    if (width == 2)
      LumaRowWide512(d, s, n, silhouette, tables);
    else if (width == 1)
      LumaRowWide(d, s, n, silhouette, tables);
    else
      LumaRow(d, s, n, silhouette, tables);
  });
}

// One step of the dissolve generator. The loops keep its state in a local
// and hand it back to the thread's at the end, which is cheaper than a
// thread-local variable (a call on this system) per pixel.
inline int NextDissolve(uint32_t& state) {
  state = state * 214013u + 2531011u;
  return static_cast<int>((state >> 16) & 32767);
}

void DissolveRow(uint8_t* d, const uint8_t* s, int n, const uint16_t* table, uint32_t& state) {
  for (int x = 0; x < n; ++x, d += 4, s += 4) {
    const int r = NextDissolve(state);
    const int sA = s[3];
    if (r % 255 < sA) {
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(Straight(table, s[c], sA));
      d[3] = 255;
    }
  }
}

// The generator's jumps for the wide dissolve loops.
struct DissolveJumps {
  // x -> mul[k] x + add[k] takes the generator k + 1 steps on.
  alignas(64) uint32_t mul[64];
  alignas(64) uint32_t add[64];
  // The high words of two vectors of states.
  alignas(64) uint16_t highWords[32];
  DissolveJumps() {
    uint32_t a = 1, c = 0;
    for (int k = 0; k < 64; ++k) {
      a *= 214013u;
      c = c * 214013u + 2531011u;
      mul[k] = a;
      add[k] = c;
    }
    for (int i = 0; i < 32; ++i) highWords[i] = static_cast<uint16_t>(2 * i + 1);
  }
};
const DissolveJumps kDissolveJumps;

// Sixteen pixels at a time: the generator's next sixteen states come from
// its state by the jumps x -> a_k x + c_k (k = 1..16), r % 255 from the
// reciprocal of 255, and the kept pixels' straight values as in the channel
// kernels.
KESTROVA_AVX2 void DissolveRowWide(uint8_t* d, const uint8_t* s, int n, const uint16_t* table, uint32_t& state) {
  const uint32_t* mul = kDissolveJumps.mul;
  const uint32_t* add = kDissolveJumps.add;
  const uint32_t a = mul[15], c = add[15];
  const __m256i mulLo = _mm256_load_si256(reinterpret_cast<const __m256i*>(mul));
  const __m256i mulHi = _mm256_load_si256(reinterpret_cast<const __m256i*>(mul + 8));
  const __m256i addLo = _mm256_load_si256(reinterpret_cast<const __m256i*>(add));
  const __m256i addHi = _mm256_load_si256(reinterpret_cast<const __m256i*>(add + 8));
  const __m256i low15 = _mm256_set1_epi32(32767), full = Set16(255);
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    uint8_t* dp = d + 4 * x;
    const uint8_t* sp = s + 4 * x;
    const uint32_t before = state;
    const __m256i base = _mm256_set1_epi32(static_cast<int>(before));
    state = before * a + c;
    __m256i take[2];
    const __m256i pixels[2] = {Load32(sp), Load32(sp + 32)};
    const __m256i states[2] = {_mm256_add_epi32(_mm256_mullo_epi32(base, mulLo), addLo),
                               _mm256_add_epi32(_mm256_mullo_epi32(base, mulHi), addHi)};
    for (int i = 0; i < 2; ++i) {
      const __m256i r = _mm256_and_si256(_mm256_srli_epi32(states[i], 16), low15);
      const __m256i q = _mm256_srli_epi32(_mm256_mulhi_epu16(r, Set16(0x8081)), 7);
      const __m256i rem = _mm256_sub_epi32(r, _mm256_mullo_epi16(q, full));
      take[i] = _mm256_cmpgt_epi32(_mm256_srli_epi32(pixels[i], 24), rem);
    }
    const __m256i any = _mm256_or_si256(take[0], take[1]);
    if (_mm256_testz_si256(any, any)) continue;
    const __m256i alphaMask = _mm256_set1_epi32(int(0xFF000000u));
    const __m256i sAll = _mm256_and_si256(_mm256_and_si256(pixels[0], pixels[1]), alphaMask);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(sAll, alphaMask)) == -1) {
      // Opaque layer pixels are their own straight values.
      Store32(dp, _mm256_blendv_epi8(Load32(dp), pixels[0], take[0]));
      Store32(dp + 32, _mm256_blendv_epi8(Load32(dp + 32), pixels[1], take[1]));
      continue;
    }
    const Planes S = Split(pixels[0], pixels[1]);
    if (!ColoursWithinAlpha(S)) {
      state = before;
      DissolveRow(dp, sp, 16, table, state);
      continue;
    }
    const __m256i m = Reciprocals(pixels[0], pixels[1]);
    const Planes straight{Straighten(S.b, S.a, m).q, Straighten(S.g, S.a, m).q, Straighten(S.r, S.a, m).q, full};
    __m256i out[2];
    Join(straight, out[0], out[1]);
    Store32(dp, _mm256_blendv_epi8(Load32(dp), out[0], take[0]));
    Store32(dp + 32, _mm256_blendv_epi8(Load32(dp + 32), out[1], take[1]));
  }
  DissolveRow(d + 4 * x, s + 4 * x, n - x, table, state);
}

// DissolveRowWide thirty-two pixels at a time.
KESTROVA_AVX512 void DissolveRowWide512(uint8_t* d, const uint8_t* s, int n, const uint16_t* table, uint32_t& state) {
  const uint32_t* mul = kDissolveJumps.mul;
  const uint32_t* add = kDissolveJumps.add;
  const uint32_t a = mul[31], c = add[31];
  const __m512i mulLo = _mm512_load_si512(mul), mulHi = _mm512_load_si512(mul + 16);
  const __m512i addLo = _mm512_load_si512(add), addHi = _mm512_load_si512(add + 16);
  const __m512i low15 = _mm512_set1_epi32(32767), full = Set16x32(255);
  const __m512i alphaMask = _mm512_set1_epi32(int(0xFF000000u));
  int x = 0;
  for (; x + 32 <= n; x += 32) {
    uint8_t* dp = d + 4 * x;
    const uint8_t* sp = s + 4 * x;
    const uint32_t before = state;
    const __m512i base = _mm512_set1_epi32(static_cast<int>(before));
    state = before * a + c;
    const __m512i pixels[2] = {_mm512_loadu_si512(sp), _mm512_loadu_si512(sp + 64)};
    const __m512i states[2] = {_mm512_add_epi32(_mm512_mullo_epi32(base, mulLo), addLo),
                               _mm512_add_epi32(_mm512_mullo_epi32(base, mulHi), addHi)};
    __mmask16 take[2];
    for (int i = 0; i < 2; ++i) {
      const __m512i r = _mm512_and_si512(_mm512_srli_epi32(states[i], 16), low15);
      const __m512i q = _mm512_srli_epi32(_mm512_mulhi_epu16(r, Set16x32(0x8081)), 7);
      const __m512i rem = _mm512_sub_epi32(r, _mm512_mullo_epi16(q, full));
      take[i] = _mm512_cmpgt_epi32_mask(_mm512_srli_epi32(pixels[i], 24), rem);
    }
    if ((take[0] | take[1]) == 0) continue;
    if (_mm512_cmpeq_epi32_mask(_mm512_and_si512(_mm512_and_si512(pixels[0], pixels[1]), alphaMask), alphaMask) ==
        0xFFFF) {
      _mm512_storeu_si512(dp, _mm512_mask_blend_epi32(take[0], _mm512_loadu_si512(dp), pixels[0]));
      _mm512_storeu_si512(dp + 64, _mm512_mask_blend_epi32(take[1], _mm512_loadu_si512(dp + 64), pixels[1]));
      continue;
    }
    const Planes512 S = Split512(pixels[0], pixels[1]);
    if (_mm512_cmpgt_epi16_mask(_mm512_max_epi16(_mm512_max_epi16(S.b, S.g), S.r), S.a)) {
      state = before;
      DissolveRow(dp, sp, 32, table, state);
      continue;
    }
    const __m512i high = ByAlpha512(S.a, kStraightFactors.high), low = ByAlpha512(S.a, kStraightFactors.low);
    const Planes512 straight{StraightExact512(S.b, high, low), StraightExact512(S.g, high, low),
                             StraightExact512(S.r, high, low), full};
    __m512i out[2];
    Join512(straight, out[0], out[1]);
    _mm512_storeu_si512(dp, _mm512_mask_blend_epi32(take[0], _mm512_loadu_si512(dp), out[0]));
    _mm512_storeu_si512(dp + 64, _mm512_mask_blend_epi32(take[1], _mm512_loadu_si512(dp + 64), out[1]));
  }
  DissolveRowWide(d + 4 * x, s + 4 * x, n - x, table, state);
}

// DissolveRowWide512 sixty-four pixels at a time: the generator's values
// in 16-bit lanes (one permutation takes the high words of thirty-two
// states), the kept pixels' straight values from the byte tables as in
// ChannelRowVbmi.
KESTROVA_VBMI void DissolveRowVbmi(uint8_t* d, const uint8_t* s, int n, const uint16_t* table, uint32_t& state) {
  const uint32_t* mul = kDissolveJumps.mul;
  const uint32_t* add = kDissolveJumps.add;
  const uint32_t a = mul[63], c = add[63];
  const __m512i highWords = _mm512_load_si512(kDissolveJumps.highWords);
  const __m512i low15 = Set16x32(32767), full = Set16x32(255);
  const __m512i alphaMask = _mm512_set1_epi32(int(0xFF000000u));
  int x = 0;
  for (; x + 64 <= n; x += 64) {
    uint8_t* dp = d + 4 * x;
    const uint8_t* sp = s + 4 * x;
    const uint32_t before = state;
    const __m512i base = _mm512_set1_epi32(static_cast<int>(before));
    state = before * a + c;
    const auto next = [&base, mul, add](int k) __attribute__((target("avx512f,avx512bw"))) {
      return _mm512_add_epi32(_mm512_mullo_epi32(base, _mm512_load_si512(mul + 16 * k)),
                              _mm512_load_si512(add + 16 * k));
    };
    const __m512i s0 = _mm512_loadu_si512(sp), s1 = _mm512_loadu_si512(sp + 64);
    const __m512i s2 = _mm512_loadu_si512(sp + 128), s3 = _mm512_loadu_si512(sp + 192);
    const __m512i a0 = PlaneVbmi(s0, s1, 3), a1 = PlaneVbmi(s2, s3, 3);
    // r % 255 below the alpha, for the pixels in order.
    const auto take = [&](__m512i first, __m512i second, __m512i alphas) __attribute__((target("avx512f,avx512bw"))) {
      const __m512i r = _mm512_and_si512(_mm512_permutex2var_epi16(first, highWords, second), low15);
      const __m512i q = _mm512_srli_epi16(_mm512_mulhi_epu16(r, Set16x32(0x8081)), 7);
      return _mm512_cmpgt_epi16_mask(alphas, _mm512_sub_epi16(r, _mm512_mullo_epi16(q, full)));
    };
    const __mmask32 take0 = take(next(0), next(1), a0), take1 = take(next(2), next(3), a1);
    if ((take0 | take1) == 0) continue;
    const __m512i all = _mm512_and_si512(_mm512_and_si512(s0, s1), _mm512_and_si512(s2, s3));
    __m512i out0 = s0, out1 = s1, out2 = s2, out3 = s3;
    if (_mm512_cmpeq_epi32_mask(_mm512_and_si512(all, alphaMask), alphaMask) != 0xFFFF) {
      const Planes512 S0{PlaneVbmi(s0, s1, 0), PlaneVbmi(s0, s1, 1), PlaneVbmi(s0, s1, 2), a0};
      const Planes512 S1{PlaneVbmi(s2, s3, 0), PlaneVbmi(s2, s3, 1), PlaneVbmi(s2, s3, 2), a1};
      if ((ColoursOverAlpha512(S0) | ColoursOverAlpha512(S1)) != 0) {
        state = before;
        DissolveRowWide512(dp, sp, 64, table, state);
        continue;
      }
      const __m512i alphas = _mm512_permutex2var_epi8(S0.a, LoadIndex(kVbmi.lowBytes), S1.a);
      const __mmask64 upper = _mm512_movepi8_mask(alphas);
      const __m512i factorHigh = LookUpVbmi(alphas, upper, kByteTables.high);
      const __m512i lowLow = LookUpVbmi(alphas, upper, kByteTables.lowLow);
      const __m512i lowHigh = LookUpVbmi(alphas, upper, kByteTables.lowHigh);
      const __m512i h0 = WidenVbmi(factorHigh, 0), l0 = WidenVbmi(lowLow, lowHigh, 0);
      const __m512i h1 = WidenVbmi(factorHigh, 1), l1 = WidenVbmi(lowLow, lowHigh, 1);
      JoinVbmi({StraightExact512(S0.b, h0, l0), StraightExact512(S0.g, h0, l0), StraightExact512(S0.r, h0, l0), full},
               out0, out1);
      JoinVbmi({StraightExact512(S1.b, h1, l1), StraightExact512(S1.g, h1, l1), StraightExact512(S1.r, h1, l1), full},
               out2, out3);
    }
    _mm512_storeu_si512(dp, _mm512_mask_blend_epi32(__mmask16(take0), _mm512_loadu_si512(dp), out0));
    _mm512_storeu_si512(dp + 64, _mm512_mask_blend_epi32(__mmask16(take0 >> 16), _mm512_loadu_si512(dp + 64), out1));
    _mm512_storeu_si512(dp + 128, _mm512_mask_blend_epi32(__mmask16(take1), _mm512_loadu_si512(dp + 128), out2));
    _mm512_storeu_si512(dp + 192,
                        _mm512_mask_blend_epi32(__mmask16(take1 >> 16), _mm512_loadu_si512(dp + 192), out3));
  }
  DissolveRowWide512(d + 4 * x, s + 4 * x, n - x, table, state);
}

// Every pixel of a BGRA32 image transparent black; false for any other image.
bool ClearToTransparent(LImage& image) {
  if (image.format != L_PIXEL_FORMAT_BGRA32 || !image.GetBits() || !image.StridesHoldRows()) return false;
  for (int y = 0; y < image.height; ++y) memset(image.GetBits() + intptr_t(y) * image.stride0, 0, size_t(image.width) * 4);
  return true;
}


}  // namespace

const int32_t kBlendModes[12] = {AN_BLEND_NORMAL,          AN_BLEND_DISSOLVE,     AN_BLEND_DANCING_DISSOLVE,
                                 AN_BLEND_DARKEN,          AN_BLEND_MULTIPLY,     AN_BLEND_LIGHTEN,
                                 AN_BLEND_SCREEN,          AN_BLEND_OVERLAY,      AN_BLEND_STENCIL_ALPHA,
                                 AN_BLEND_STENCIL_LUMA,    AN_BLEND_SILHOUETTE_ALPHA, AN_BLEND_SILHOUETTE_LUMA};

const wchar_t* BlendModeText(int32_t mode) {
  switch (mode) {
    case AN_BLEND_NORMAL: return L"Normal";
    case AN_BLEND_DISSOLVE: return L"Dissolve";
    case AN_BLEND_DANCING_DISSOLVE: return L"Dancing Dissolve";
    case AN_BLEND_DARKEN: return L"Darken";
    case AN_BLEND_MULTIPLY: return L"Multiply";
    case AN_BLEND_LIGHTEN: return L"Lighten";
    case AN_BLEND_SCREEN: return L"Screen";
    case AN_BLEND_OVERLAY: return L"Overlay";
    case AN_BLEND_STENCIL_ALPHA: return L"Stencil Alpha";
    case AN_BLEND_STENCIL_LUMA: return L"Stencil Luma";
    case AN_BLEND_SILHOUETTE_ALPHA: return L"Silhouette Alpha";
    case AN_BLEND_SILHOUETTE_LUMA: return L"Silhouette Luma";
    default: return nullptr;
  }
}

LResult BlendImagesNormal(LImage& destination, LImage& layer) {
  return ForEachRow(destination, layer,
                    UseWidestKernels() ? NormalRowWide512
                    : UseWideKernels() ? NormalRowWide
                                       : NormalRow);
}

LResult BlendImagesDissolve(LImage& destination, LImage& layer) {
  const uint16_t* table = StraightTable();
  const int width = UseVbmiKernels() ? 3 : UseWidestKernels() ? 2 : UseWideKernels() ? 1 : 0;
  uint32_t state = t_dissolveState;
  const LResult result = ForEachRow(destination, layer, [table, width, &state](uint8_t* d, const uint8_t* s, int n) {
    if (width == 3)
      DissolveRowVbmi(d, s, n, table, state);
    else if (width == 2)
      DissolveRowWide512(d, s, n, table, state);
    else if (width == 1)
      DissolveRowWide(d, s, n, table, state);
    else
      DissolveRow(d, s, n, table, state);
  });
  t_dissolveState = state;
  return result;
}

LResult BlendImagesDarken(LImage& destination, LImage& layer) { return BlendChannels<DarkenMode>(destination, layer); }
LResult BlendImagesMultiply(LImage& destination, LImage& layer) {
  return BlendChannels<MultiplyMode>(destination, layer);
}
LResult BlendImagesScreen(LImage& destination, LImage& layer) { return BlendChannels<ScreenMode>(destination, layer); }
LResult BlendImagesOverlay(LImage& destination, LImage& layer) {
  return BlendChannels<OverlayMode>(destination, layer);
}
LResult BlendImagesLighten(LImage& destination, LImage& layer) {
  return BlendChannels<LightenMode>(destination, layer);
}
LResult BlendImagesStencilAlpha(LImage& destination, LImage& layer) {
  return ForEachRow(destination, layer,
                    UseWidestKernels() ? ScaleByAlphaRowWide512<false>
                    : UseWideKernels() ? ScaleByAlphaRowWide<false>
                                       : ScaleByAlphaRowPlain<false>);
}
LResult BlendImagesStencilLuma(LImage& destination, LImage& layer) {
  return BlendLumaStencil(destination, layer, false);
}
LResult BlendImagesSilhouetteAlpha(LImage& destination, LImage& layer) {
  return ForEachRow(destination, layer,
                    UseWidestKernels() ? ScaleByAlphaRowWide512<true>
                    : UseWideKernels() ? ScaleByAlphaRowWide<true>
                                       : ScaleByAlphaRowPlain<true>);
}
LResult BlendImagesSilhouetteLuma(LImage& destination, LImage& layer) {
  return BlendLumaStencil(destination, layer, true);
}

LResult BlendImagesByMode(int32_t mode, LImage& destination, LImage& layer) {
  switch (mode) {
    case AN_BLEND_NORMAL: return BlendImagesNormal(destination, layer);
    case AN_BLEND_DISSOLVE: SeedDissolve(0); return BlendImagesDissolve(destination, layer);
    case AN_BLEND_DANCING_DISSOLVE: SeedRandomFromClock(); return BlendImagesDissolve(destination, layer);
    case AN_BLEND_DARKEN: return BlendImagesDarken(destination, layer);
    case AN_BLEND_MULTIPLY: return BlendImagesMultiply(destination, layer);
    case AN_BLEND_LIGHTEN: return BlendImagesLighten(destination, layer);
    case AN_BLEND_SCREEN: return BlendImagesScreen(destination, layer);
    case AN_BLEND_OVERLAY: return BlendImagesOverlay(destination, layer);
    case AN_BLEND_STENCIL_ALPHA: return BlendImagesStencilAlpha(destination, layer);
    case AN_BLEND_STENCIL_LUMA: return BlendImagesStencilLuma(destination, layer);
    case AN_BLEND_SILHOUETTE_ALPHA: return BlendImagesSilhouetteAlpha(destination, layer);
    case AN_BLEND_SILHOUETTE_LUMA: return BlendImagesSilhouetteLuma(destination, layer);
    default: return L_FAILED;
  }
}

ANBlendKernels UseBlendKernels(ANBlendKernels kernels) {
  const ANBlendKernels before = g_kernels;
  g_kernels = kernels;
  return before;
}

void SeedDissolve(uint32_t seed) { t_dissolveState = seed; }

void SeedRandomFromClock() {
  SeedDissolve(static_cast<uint32_t>(time(nullptr)) ^ GetCurrentProcessId() ^ GetTickCount() ^
               (GetCurrentThreadId() << 18));
}

int NextDissolveValue() { return NextDissolve(t_dissolveState); }

LResult CompositeWithBlendMode(ANLayerPainter& painter, LCancelCheck& cancel, LImage& destination,
                               ANComposition& composition, double time, int width, int height,
                               bool backgroundNone) {
  if (!destination.Allocate(L_PIXEL_FORMAT_BGRA32, width, height) || !ClearToTransparent(destination))
    return L_FAILED;
  LArray<ANObject*> order;
  for (ANObject* o = composition.FirstObject(); o; o = o->NextObject())
    if (!order.PushBack(o)) return L_FAILED;
  LImage layer;
  for (uint32_t i = order.count; i-- > 0;) {
    if (cancel.IsCancelled()) return L_CANCELLED;
    ANObject* object = order[i];
    if (!object->IsActiveAt(time) || !composition.IsObjectVisible(object)) continue;
    if (!BlendModeText(object->blendMode)) continue;
    // The painter may hand back an image of its own; anything but a frame of
    // this size is replaced, and a layer it could not draw blends as empty.
    if (!layer.IsValid() || !layer.IsSameSize(destination) || !ClearToTransparent(layer)) {
      if (!layer.Allocate(L_PIXEL_FORMAT_BGRA32, width, height) || !ClearToTransparent(layer)) return L_FAILED;
    }
    if (!painter.PaintObjectLayer(object, time - object->start, layer) &&
        (!layer.IsValid() || !layer.IsSameSize(destination) || !ClearToTransparent(layer)))
      continue;
    BlendImagesByMode(object->blendMode, destination, layer);
  }
  // Colour and picture backgrounds of another colour than black make the
  // frame opaque; a black colour, gradients and no background keep its
  // transparency, so that a picture drawn under the frame stays visible.
  const uint32_t rgb = composition.backgroundColor.ToColorRef();  // red in the low byte
  if (!backgroundNone && composition.backgroundKind != 1 && composition.backgroundKind != 3 && rgb != 0) {
    const uint32_t bgr = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    return FlattenOnColour(bgr, destination);
  }
  return L_DONE;
}

void UnpremultiplyImage(LImage& image) {
  if (!image.IsValid() || image.format != L_PIXEL_FORMAT_BGRA32 || !image.GetBits() || !image.StridesHoldRows())
    return;
  const uint16_t* table = StraightTable();
  for (int y = 0; y < image.height; ++y) {
    uint8_t* p = image.GetBits() + intptr_t(y) * image.stride0;
    for (int x = 0; x < image.width; ++x, p += 4) {
      const int a = p[3];
      if (a == 0 || a == 255) continue;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(Straight(table, p[c], a));
    }
  }
}

bool HasTransparency(LImage& image) {
  if (!image.IsValid() || image.format != L_PIXEL_FORMAT_BGRA32 || !image.GetBits() || !image.StridesHoldRows())
    return false;
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* p = image.GetBits() + intptr_t(y) * image.stride0;
    for (int x = 0; x < image.width; ++x)
      if (p[4 * x + 3] != 255) return true;
  }
  return false;
}

void BlendOverStraight(uint8_t* d, size_t count, const uint8_t* s) {
  for (size_t i = 0; i + 4 <= count; i += 4) StraightPixel(d + i, s + i, s[i + 3]);
}

LResult BlendImageOverStraight(LImage& destination, LImage& layer, int opacity) {
  if (!destination.IsValid() || destination.format != L_PIXEL_FORMAT_BGRA32) return L_FAILED;
  const uint32_t scale = opacity < 0 ? 0 : opacity > 255 ? 255 : opacity;
  const int width = UseWidestKernels() ? 2 : UseWideKernels() ? 1 : 0;
  return ForEachRow(destination, layer, [scale, width](uint8_t* d, const uint8_t* s, int n) {
    if (scale == 255) {
      if (width == 2)
        StraightRowWide512<false>(d, s, n, scale);
      else if (width == 1)
        StraightRowWide<false>(d, s, n, scale);
      else
        StraightRow<false>(d, s, n, scale);
    } else if (width == 2) {
      StraightRowWide512<true>(d, s, n, scale);
    } else if (width == 1) {
      StraightRowWide<true>(d, s, n, scale);
    } else {
      StraightRow<true>(d, s, n, scale);
    }
  });
}

LResult FlattenOnColour(uint32_t bgr, LImage& image) {
  if (!image.IsValid() || image.format != L_PIXEL_FORMAT_BGRA32 || !image.GetBits() || !image.StridesHoldRows())
    return L_FAILED;
  const uint8_t colour[3] = {uint8_t(bgr), uint8_t(bgr >> 8), uint8_t(bgr >> 16)};
  for (int y = 0; y < image.height; ++y) {
    uint8_t* p = image.GetBits() + intptr_t(y) * image.stride0;
    for (int x = 0; x < image.width; ++x, p += 4) {
      const uint32_t a = p[3];
      for (int c = 0; c < 3; ++c)
        p[c] = a == 0 ? colour[c] : static_cast<uint8_t>(p[c] + BlendDiv255(colour[c] * (255 - a)));
      p[3] = 255;
    }
  }
  return L_DONE;
}

void DrawCheckerboard(LImage& image) {
  if (!image.IsValid() || image.format != L_PIXEL_FORMAT_BGRA32 || !image.GetBits() || !image.StridesHoldRows())
    return;
  int cell = image.width / 50 > image.height / 50 ? image.width / 50 : image.height / 50;
  if (cell < 2) cell = 2;
  for (int i = 0; i < image.height; ++i) {
    uint8_t* p = image.GetBits() + intptr_t(i) * image.stride0;
    for (int j = 0; j < image.width; ++j, p += 4) {
      const uint8_t grey = ((i / cell) & 1) == ((j / cell) & 1) ? 220 : 175;
      p[0] = p[1] = p[2] = grey;
      p[3] = 255;
    }
  }
}

bool CompositeOnCheckerboard(LImage& frame) {
  if (!frame.IsValid() || frame.format != L_PIXEL_FORMAT_BGRA32 || !frame.GetBits()) return false;
  LImage board;
  if (!board.Allocate(L_PIXEL_FORMAT_BGRA32, frame.width, frame.height) || !board.GetBits()) return false;
  DrawCheckerboard(board);
  if (BlendImageOverStraight(board, frame, 255) != L_DONE) return false;
  return LImage::CopyPixels(frame, board);
}
