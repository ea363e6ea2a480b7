#include "image/LSmoothingPlan.h"

#include <immintrin.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "gen/LCancelCheck.h"
#include "gen/LMemory.h"
#include "image/LImage.h"
#include "gen/LProcessorFeatures.h"

namespace {

double Gauss(double t, double s) { return std::exp(-t * t / (2 * s * s)) / (s * std::sqrt(2 * 3.141592653589793)); }

// Radii and 16.16 per-sample weights of the boxes for radius r; answers the
// box count.
int BuildBoxes(int firstCount, double r, int32_t* radii, int32_t* weights) {
  int n = firstCount;
  for (;;) {
    radii[n - 1] = static_cast<int32_t>(std::ceil(r));
    const double ratio = std::pow(r, 1.0 / n);
    double v = r;
    bool distinct = true;
    for (int k = n - 2; k >= 0 && distinct; --k) {
      v *= 1 / ratio;
      radii[k] = static_cast<int32_t>(std::ceil(std::fabs(v)));
      distinct = radii[k] != radii[k + 1];
    }
    if (distinct || n == 1) break;
    --n;
  }
  const double s = r * 0.3333333333333333;
  double means[kSmoothingBoxes];
  double sum = Gauss(0, s) / 2;
  for (int t = 1; t <= radii[0]; ++t) sum += Gauss(t, s);
  means[0] = sum / (radii[0] + 0.5);
  for (int k = 1; k < n; ++k) {
    sum = 0;
    for (int t = radii[k - 1] + 1; t <= radii[k]; ++t) sum += Gauss(t, s);
    means[k] = sum / (radii[k] - radii[k - 1]);
  }
  int64_t total = 0;
  int largest = 0;
  for (int k = 0; k < n; ++k) {
    const double d = k + 1 < n ? means[k] - means[k + 1] : means[k];
    weights[k] = static_cast<int32_t>(d / means[0] * 65535 + 0.5);
    total += weights[k];
    if (weights[k] >= weights[largest]) largest = k;
  }
  if (total > 65535) weights[largest] -= static_cast<int32_t>(total - 65535);
  for (int k = 0; k < n; ++k) weights[k] /= 2 * radii[k] + 1;
  return n;
}

// The radius a plan is built for: |strength| up to the largest that fits.
// Every radius up to 1 gives the same single box of 3 pixels; building those
// as 1 keeps the Gaussian of vanishing width from overflowing.
double PlanRadius(double strength) {
  const double r = std::fabs(strength);
  if (r > 0 && r < 1) return 1;
  return r > kLargestSmoothingRadius ? kLargestSmoothingRadius : r;
}

int FirstCount(double r) {
  const int n = static_cast<int>(std::ceil(std::pow(r, 0.4)));
  return n < 4 ? 4 : n;
}

// The running boxes along one line of pixels of `stride` bytes, channels first to
// last - 1 (their sums in sums[0 .. last - first - 1]). At each position every box's window [j - R, j + R] is clipped
// to the line; a clipped window's weight is scaled to the pixels inside it.
template <int first, int last, int stride = 4, typename Out>
void RunBoxes(int n, const int32_t* radii, const int32_t* weights, int32_t* leftEnds, int32_t* rightEnds,
              int32_t (*sums)[kSmoothingBoxes], const uint8_t* line, int count, Out out) {
  for (int k = 0; k < n; ++k) {
    leftEnds[k] = -radii[k] - 1;
    rightEnds[k] = radii[k] - 1;
    const int end = radii[k] - 1 < count - 1 ? radii[k] - 1 : count - 1;
    for (int c = first; c < last; ++c) {
      int32_t s = 0;
      for (int i = 0; i <= end; ++i) s += line[stride * i + c];
      sums[c - first][k] = s;
    }
  }
  int32_t factors[kSmoothingBoxes];
  for (int j = 0; j < count; ++j) {
    for (int k = 0; k < n; ++k) {
      if (leftEnds[k] >= 0)
        for (int c = first; c < last; ++c) sums[c - first][k] -= line[stride * leftEnds[k] + c];
      ++leftEnds[k];
      ++rightEnds[k];
      if (rightEnds[k] < count)
        for (int c = first; c < last; ++c) sums[c - first][k] += line[stride * rightEnds[k] + c];
      const int lo = j - radii[k] < 0 ? 0 : j - radii[k];
      const int hi = j + radii[k] > count - 1 ? count - 1 : j + radii[k];
      const int inside = hi - lo + 1;
      const int32_t width = 2 * radii[k] + 1;
      factors[k] = inside == width ? weights[k] : width * weights[k] / inside;
    }
    for (int c = first; c < last; ++c) {
      int32_t v = 0;
      for (int k = 0; k < n; ++k) v += factors[k] * sums[c - first][k];
      out(j, c, static_cast<uint8_t>(v >> 16));
    }
  }
}

bool IsBgra32(LImage& image) {
  return image.IsValid() && image.format == L_PIXEL_FORMAT_BGRA32 && image.GetBits() && image.StridesHoldRows();
}

}  // namespace

void BuildSmoothingPlan(bool allBoxes, double strength, ANSmoothingPlan* plan) {
  plan->strength = strength;
  const double r = PlanRadius(strength);
  if (!(r > 0)) return;
  plan->count = BuildBoxes(allBoxes ? kSmoothingBoxes : FirstCount(r), r, plan->radii, plan->weights);
  memset(plan->sums, 0, sizeof(plan->sums[0]) * 3);
}

void InitAlphaSmoothingPlan(uint32_t radius, ANAlphaSmoothingPlan* plan) {
  plan->sums[0] = 0;
  plan->leftEnds[0] = 0;
  plan->rightEnds[0] = 0;
  plan->radius = radius;
  if (radius != 0) BuildAlphaSmoothingPlan(plan);
}

void BuildAlphaSmoothingPlan(ANAlphaSmoothingPlan* plan) {
  const double r = PlanRadius(plan->radius);
  if (!(r > 0)) return;
  plan->count = BuildBoxes(FirstCount(r), r, plan->radii, plan->weights);
}

void SmoothAlphaLine(ANAlphaSmoothingPlan* plan, const uint8_t* line, uint8_t* out, int count) {
  RunBoxes<3, 4>(plan->count, plan->radii, plan->weights, plan->leftEnds, plan->rightEnds, &plan->sums, line, count,
                 [line, out](int j, int, uint8_t v) { out[4 * j + 3] = line[4 * j + 3] == 0 ? 0 : v; });
}

LResult SmoothAlpha(ANAlphaSmoothingPlan* plan, LCancelCheck& progress, LImage& destination, LImage& source) {
  if (!IsBgra32(source) || !IsBgra32(destination) || !destination.IsSameSize(source)) return L_FAILED;
  const int w = source.width, h = source.height;
  std::vector<uint8_t> line(size_t(w > h ? w : h) * 4);
  for (int y = 0; y < h; ++y) {
    const uint8_t* from = source.GetBits() + intptr_t(y) * source.stride0;
    uint8_t* to = destination.GetBits() + intptr_t(y) * destination.stride0;
    if (plan->radius == 0) {
      memmove(to, from, size_t(w) * 4);
      continue;
    }
    SmoothAlphaLine(plan, from, line.data(), w);
    for (int x = 0; x < w; ++x) {
      memmove(to + 4 * x, from + 4 * x, 3);
      to[4 * x + 3] = line[4 * x + 3];
    }
  }
  if (plan->radius != 0) {
    std::vector<uint8_t> column(size_t(h) * 4);
    for (int x = 0; x < w; ++x) {
      uint8_t* p = destination.GetBits() + 4 * x;
      for (int y = 0; y < h; ++y) memcpy(&column[size_t(y) * 4], p + intptr_t(y) * destination.stride0, 4);
      SmoothAlphaLine(plan, column.data(), line.data(), h);
      for (int y = 0; y < h; ++y) p[intptr_t(y) * destination.stride0 + 3] = line[size_t(y) * 4 + 3];
    }
  }
  progress.SetProgress(1.0);
  return L_DONE;
}

LResult SmoothAlphaQuiet(ANAlphaSmoothingPlan* plan, LImage& destination, LImage& source) {
  LNeverCancel quiet;
  return SmoothAlpha(plan, quiet, destination, source);
}

void SmoothRow32(ANSmoothingPlan* plan, const uint8_t* line, uint8_t* out, int count) {
  RunBoxes<0, 4>(plan->count, plan->radii, plan->weights, plan->leftEnds, plan->rightEnds, plan->sums, line, count,
                 [out](int j, int c, uint8_t v) { out[4 * j + c] = v; });
}

void SharpenRow32(ANSmoothingPlan* plan, const uint8_t* line, uint8_t* out, int count) {
  RunBoxes<0, 4>(plan->count, plan->radii, plan->weights, plan->leftEnds, plan->rightEnds, plan->sums, line, count,
                 [line, out](int j, int c, uint8_t v) {
                   const int sharp = 2 * line[4 * j + c] - v;
                   out[4 * j + c] = static_cast<uint8_t>(sharp < 0 ? 0 : sharp > 255 ? 255 : sharp);
                 });
}

void SmoothRow24(ANSmoothingPlan* plan, const uint8_t* line, uint8_t* out, int count) {
  RunBoxes<0, 3, 3>(plan->count, plan->radii, plan->weights, plan->leftEnds, plan->rightEnds, plan->sums, line, count,
                    [out](int j, int c, uint8_t v) { out[3 * j + c] = v; });
}

void SharpenRow24(ANSmoothingPlan* plan, const uint8_t* line, uint8_t* out, int count) {
  RunBoxes<0, 3, 3>(plan->count, plan->radii, plan->weights, plan->leftEnds, plan->rightEnds, plan->sums, line, count,
                    [line, out](int j, int c, uint8_t v) {
                      const int sharp = 2 * line[3 * j + c] - v;
                      out[3 * j + c] = static_cast<uint8_t>(sharp < 0 ? 0 : sharp > 255 ? 255 : sharp);
                    });
}

void PrepareSmoothingPlan(bool allBoxes, double strength, ANSmoothingPlan* plan) {
  plan->leftEnds[0] = 0;
  plan->rightEnds[0] = 0;
  plan->sums[3][0] = 0;
  BuildSmoothingPlan(allBoxes, strength, plan);
}

namespace {

// Writes the filtered line over the unfiltered one, mixed by k / 256 (k above
// 256 takes the filtered line whole).
void MixLine(int k, uint8_t* to, const uint8_t* plain, const uint8_t* filtered, int n) {
  if (k > 256) {
    if (to != filtered) memmove(to, filtered, size_t(n));
    return;
  }
  for (int i = 0; i < n; ++i) to[i] = static_cast<uint8_t>(plain[i] + ((filtered[i] - plain[i]) * k >> 8));
}

// The mixing amount of a plan's strength: |strength| x 256 / 6, whole from 6 on.
int MixAmount(double strength) {
  const double magnitude = std::fabs(strength);
  return magnitude >= 6 ? 257 : static_cast<int>(magnitude * 42.666666666666664 + 0.5);
}

// The two passes of SmoothImage over pixels of `bytes` bytes (3 or 4), one
// line at a time through the line filters.
template <int bytes>
LResult SmoothPassesByLines(ANSmoothingPlan* plan, LCancelCheck& cancel, LImage& destination, LImage& source) {
  const int k = MixAmount(plan->strength);
  const bool sharpen = plan->strength > 0;
  const int w = source.width, h = source.height;
  std::vector<uint8_t> filtered(size_t(w > h ? w : h) * bytes), column(size_t(h) * bytes);
  const auto filter = [plan, sharpen, &filtered](const uint8_t* line, int count) {
    if (bytes == 4)
      (sharpen ? SharpenRow32 : SmoothRow32)(plan, line, filtered.data(), count);
    else
      (sharpen ? SharpenRow24 : SmoothRow24)(plan, line, filtered.data(), count);
  };
  for (int y = 0; y < h; ++y) {
    if (y % 64 == 0 && cancel.IsCancelled()) return L_CANCELLED;
    const uint8_t* from = source.GetBits() + intptr_t(y) * source.stride0;
    uint8_t* to = destination.GetBits() + intptr_t(y) * destination.stride0;
    if (plan->strength == 0) {
      memmove(to, from, size_t(w) * bytes);
      continue;
    }
    filter(from, w);
    MixLine(k, to, from, filtered.data(), w * bytes);
  }
  if (plan->strength == 0) return L_DONE;
  for (int x = 0; x < w; ++x) {
    if (x % 64 == 0 && cancel.IsCancelled()) return L_CANCELLED;
    uint8_t* p = destination.GetBits() + bytes * x;
    for (int y = 0; y < h; ++y) memcpy(&column[size_t(y) * bytes], p + intptr_t(y) * destination.stride0, bytes);
    filter(column.data(), h);
    for (int y = 0; y < h; ++y)
      MixLine(k, p + intptr_t(y) * destination.stride0, &column[size_t(y) * bytes], &filtered[size_t(y) * bytes],
              bytes);
  }
  return L_DONE;
}

// Lines longer than this keep to the line filters: the vector filter holds
// the running totals of a line in floats, which are whole and exact only
// below 2^24 = 255 x 65,793.
constexpr int kLongestVectorLine = 65792;

// One pixel's filtered bytes from the float total of its boxes (in 16.16):
// the total itself, or sharpened against the pixel's own bytes.
template <bool sharpen>
inline void StorePixel(const uint8_t* line, uint8_t* out, int j, __m128 sum) {
  __m128i v = _mm_srai_epi32(_mm_cvttps_epi32(sum), 16);
  if (sharpen) {
    uint32_t word;
    memcpy(&word, line + 4 * j, 4);
    const __m128i zero = _mm_setzero_si128();
    const __m128i plain = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(word)), zero), zero);
    v = _mm_sub_epi32(_mm_add_epi32(plain, plain), v);
  }
  const __m128i words = _mm_packs_epi32(v, v);
  const uint32_t bytes = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
  memcpy(out + 4 * j, &bytes, 4);
}

// The positions first .. end - 1 of a line, whose boxes all lie inside it,
// for a plan of n boxes (0 for any count, read from the plan).
template <int n, bool sharpen>
void FilterInterior(const ANSmoothingPlan& plan, const __m128* weights, const float* totals, const uint8_t* line,
                    uint8_t* out, int first, int end) {
  const int count = n > 0 ? n : plan.count;
  intptr_t ahead[n > 0 ? n : kSmoothingBoxes], behind[n > 0 ? n : kSmoothingBoxes];
  for (int k = 0; k < count; ++k) ahead[k] = 4 * (plan.radii[k] + 1), behind[k] = -4 * plan.radii[k];
  for (int j = first; j < end; ++j) {
    const float* at = totals + 4 * j;
    __m128 sum = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(at + ahead[0]), _mm_loadu_ps(at + behind[0])), weights[0]);
#pragma GCC unroll 8
    for (int k = 1; k < count; ++k)
      sum = _mm_add_ps(sum,
                       _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(at + ahead[k]), _mm_loadu_ps(at + behind[k])), weights[k]));
    StorePixel<sharpen>(line, out, j, sum);
  }
}

using InteriorFn = void (*)(const ANSmoothingPlan&, const __m128*, const float*, const uint8_t*, uint8_t*, int, int);

// FilterInterior two pixels to a vector. The weights are broadcast from
// memory in the loop rather than kept in an array of 256-bit vectors, whose
// stack slots this compiler does not align on Windows.
template <int n, bool sharpen>
__attribute__((target("avx2"))) void FilterInteriorAvx2(const ANSmoothingPlan& plan, const __m128* weights,
                                                        const float* totals, const uint8_t* line, uint8_t* out,
                                                        int first, int end) {
  const int count = n > 0 ? n : plan.count;
  intptr_t ahead[n > 0 ? n : kSmoothingBoxes], behind[n > 0 ? n : kSmoothingBoxes];
  for (int k = 0; k < count; ++k) ahead[k] = 4 * (plan.radii[k] + 1), behind[k] = -4 * plan.radii[k];
  int j = first;
  for (; j + 2 <= end; j += 2) {
    const float* at = totals + 4 * j;
    __m256 sum = _mm256_setzero_ps();
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k) {
      const __m256 box = _mm256_sub_ps(_mm256_loadu_ps(at + ahead[k]), _mm256_loadu_ps(at + behind[k]));
      sum = _mm256_add_ps(sum, _mm256_mul_ps(box, _mm256_broadcast_ps(weights + k)));
    }
    __m256i v = _mm256_srai_epi32(_mm256_cvttps_epi32(sum), 16);
    if (sharpen) {
      const __m256i plain = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + 4 * j)));
      v = _mm256_sub_epi32(_mm256_add_epi32(plain, plain), v);
    }
    const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * j), _mm_packus_epi16(words, words));
  }
  FilterInterior<n, sharpen>(plan, weights, totals, line, out, j, end);
}

template <bool sharpen>
InteriorFn SelectInterior(int count) {
  if (GetProcessorFeatures().avx2) {
    switch (count) {
      case 1: return FilterInteriorAvx2<1, sharpen>;
      case 2: return FilterInteriorAvx2<2, sharpen>;
      case 3: return FilterInteriorAvx2<3, sharpen>;
      case 4: return FilterInteriorAvx2<4, sharpen>;
      case 5: return FilterInteriorAvx2<5, sharpen>;
      case 6: return FilterInteriorAvx2<6, sharpen>;
      case 7: return FilterInteriorAvx2<7, sharpen>;
      case 8: return FilterInteriorAvx2<8, sharpen>;
      default: return FilterInteriorAvx2<0, sharpen>;
    }
  }
  switch (count) {
    case 1: return FilterInterior<1, sharpen>;
    case 2: return FilterInterior<2, sharpen>;
    case 3: return FilterInterior<3, sharpen>;
    case 4: return FilterInterior<4, sharpen>;
    case 5: return FilterInterior<5, sharpen>;
    case 6: return FilterInterior<6, sharpen>;
    case 7: return FilterInterior<7, sharpen>;
    case 8: return FilterInterior<8, sharpen>;
    default: return FilterInterior<0, sharpen>;
  }
}

// The four-byte line filters with the four channels of a pixel in one
// vector. Each box sum is the difference of two running totals of the line,
// and every box sum, product and weighted total of a plan is a whole number
// below 2^24 (a pixel's weights add up to at most 65,535, its bytes to at
// most 255 each), so the floats hold them exactly and the bytes are the ones
// the integer line filters give.
class VectorLineFilter {
 public:
  VectorLineFilter(const ANSmoothingPlan& plan, bool sharpen)
      : plan_(plan),
        sharpen_(sharpen),
        interior_(sharpen ? SelectInterior<true>(plan.count) : SelectInterior<false>(plan.count)) {
    for (int k = 0; k < plan.count; ++k) {
      if (plan.radii[k] > largest_) largest_ = plan.radii[k];
      weights_[k] = _mm_set1_ps(float(plan.weights[k]));
    }
  }
  ~VectorLineFilter() {
    free(totals_);
    free(edges_);
  }

  bool Reserve(int longest) {
    totals_ = static_cast<float*>(AllocGuarded(size_t(longest) + 1, 4 * sizeof(float)));
    // A line has at most 2 x largest_ positions near its ends, and never more than its length.
    const int positions = 2 * largest_ < longest ? 2 * largest_ : longest;
    edges_ = static_cast<EdgeBox*>(AllocGuarded(size_t(positions) * size_t(plan_.count), sizeof(EdgeBox)));
    return totals_ && edges_;
  }

  // count pixels of line into out, which may be the line itself.
  void Filter(const uint8_t* line, uint8_t* out, int count) {
    const __m128i zero = _mm_setzero_si128();
    __m128i total = zero;
    _mm_storeu_ps(totals_, _mm_setzero_ps());
    int i = 0;
    for (; i + 4 <= count; i += 4) {
      const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 4 * i));
      const __m128i low = _mm_unpacklo_epi8(four, zero), high = _mm_unpackhi_epi8(four, zero);
      const __m128i pixels[4] = {_mm_unpacklo_epi16(low, zero), _mm_unpackhi_epi16(low, zero),
                                 _mm_unpacklo_epi16(high, zero), _mm_unpackhi_epi16(high, zero)};
      for (int k = 0; k < 4; ++k) {
        total = _mm_add_epi32(total, pixels[k]);
        _mm_storeu_ps(totals_ + 4 * (i + k + 1), _mm_cvtepi32_ps(total));
      }
    }
    for (; i < count; ++i) {
      uint32_t word;
      memcpy(&word, line + 4 * i, 4);
      const __m128i pixel = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(word)), zero), zero);
      total = _mm_add_epi32(total, pixel);
      _mm_storeu_ps(totals_ + 4 * (i + 1), _mm_cvtepi32_ps(total));
    }
    // Positions whose boxes all lie inside the line use the plan's weights.
    const int first = largest_ < count ? largest_ : count;
    const int end = count - largest_ > first ? count - largest_ : first;
    if (count != edgesFor_) PlanEdges(count, first, end);
    const int n = plan_.count;
    for (int j = 0; j < first; ++j) Edge(line, out, j, edges_ + size_t(j) * n);
    interior_(plan_, weights_, totals_, line, out, first, end);
    for (int j = end; j < count; ++j) Edge(line, out, j, edges_ + size_t(first + j - end) * n);
  }

 private:
  // One box at a position near an end of the line: the window clipped to the
  // line and the weight scaled to the pixels inside it, as the line filters
  // scale it.
  struct EdgeBox {
    int32_t lo, hi;
    float factor;
  };

  // The boxes of the positions before first and from end on, for lines of
  // count pixels.
  void PlanEdges(int count, int first, int end) {
    EdgeBox* box = edges_;
    const auto plan = [&](int j) {
      for (int k = 0; k < plan_.count; ++k, ++box) {
        const int r = plan_.radii[k];
        const int lo = j - r < 0 ? 0 : j - r;
        const int hi = j + r > count - 1 ? count - 1 : j + r;
        const int inside = hi - lo + 1;
        const int32_t width = 2 * r + 1;
        *box = {lo, hi, float(inside == width ? plan_.weights[k] : width * plan_.weights[k] / inside)};
      }
    };
    for (int j = 0; j < first; ++j) plan(j);
    for (int j = end; j < count; ++j) plan(j);
    edgesFor_ = count;
  }

  void Edge(const uint8_t* line, uint8_t* out, int j, const EdgeBox* boxes) {
    __m128 sum = _mm_setzero_ps();
    for (int k = 0; k < plan_.count; ++k) {
      const EdgeBox& b = boxes[k];
      const __m128 box = _mm_sub_ps(_mm_loadu_ps(totals_ + 4 * (b.hi + 1)), _mm_loadu_ps(totals_ + 4 * b.lo));
      sum = _mm_add_ps(sum, _mm_mul_ps(box, _mm_set1_ps(b.factor)));
    }
    if (sharpen_)
      StorePixel<true>(line, out, j, sum);
    else
      StorePixel<false>(line, out, j, sum);
  }

  const ANSmoothingPlan& plan_;
  const bool sharpen_;
  const InteriorFn interior_;
  int largest_ = 0;
  __m128 weights_[kSmoothingBoxes];
  float* totals_ = nullptr;
  EdgeBox* edges_ = nullptr;
  int edgesFor_ = -1;  // the line length edges_ was planned for
};

// SmoothPassesByLines<4> with the vector line filter; the columns are
// copied out sixteen at a time (a cache line of each row), filtered as lines
// and copied back.
LResult SmoothPassesVector(ANSmoothingPlan* plan, LCancelCheck& cancel, LImage& destination, LImage& source) {
  constexpr int kStrip = 16;
  const int k = MixAmount(plan->strength);
  const int w = source.width, h = source.height;
  VectorLineFilter filter(*plan, plan->strength > 0);
  std::unique_ptr<uint32_t, void (*)(void*)> strip(static_cast<uint32_t*>(AllocGuarded(size_t(h) * kStrip, 4)), free);
  std::vector<uint8_t> filtered(size_t(w > h ? w : h) * 4);
  if (!strip || !filter.Reserve(w > h ? w : h)) return L_FAILED;
  for (int y = 0; y < h; ++y) {
    if (y % 64 == 0 && cancel.IsCancelled()) return L_CANCELLED;
    const uint8_t* from = source.GetBits() + intptr_t(y) * source.stride0;
    uint8_t* to = destination.GetBits() + intptr_t(y) * destination.stride0;
    if (k > 256) {
      filter.Filter(from, to, w);
    } else {
      filter.Filter(from, filtered.data(), w);
      MixLine(k, to, from, filtered.data(), w * 4);
    }
  }
  uint8_t* bits = destination.GetBits();
  const intptr_t stride = destination.stride0;
  for (int x0 = 0; x0 < w; x0 += kStrip) {
    if (x0 % 64 == 0 && cancel.IsCancelled()) return L_CANCELLED;
    const int columns = w - x0 < kStrip ? w - x0 : kStrip;
    uint32_t* lines = strip.get();
    for (int y = 0; y < h; ++y) {
      const uint8_t* row = bits + intptr_t(y) * stride + intptr_t(x0) * 4;
      for (int c = 0; c < columns; ++c) memcpy(&lines[size_t(c) * h + y], row + 4 * c, 4);
    }
    for (int c = 0; c < columns; ++c) {
      uint8_t* line = reinterpret_cast<uint8_t*>(lines + size_t(c) * h);
      if (k > 256) {
        filter.Filter(line, line, h);
      } else {
        filter.Filter(line, filtered.data(), h);
        MixLine(k, line, line, filtered.data(), h * 4);
      }
    }
    for (int y = 0; y < h; ++y) {
      uint8_t* row = bits + intptr_t(y) * stride + intptr_t(x0) * 4;
      for (int c = 0; c < columns; ++c) memcpy(row + 4 * c, &lines[size_t(c) * h + y], 4);
    }
  }
  return L_DONE;
}

// Whether the vector passes give this plan's bytes: a plan with boxes and
// a finite strength, over lines short enough for exact float totals.
bool VectorPassesFit(const ANSmoothingPlan& plan, int w, int h) {
  return plan.count >= 1 && plan.count <= kSmoothingBoxes && std::isfinite(plan.strength) && plan.strength != 0 &&
         w <= kLongestVectorLine && h <= kLongestVectorLine;
}

// --- AVX2 passes over strips of eight lines --------------------------------
//
// A pass takes eight lines at a time (eight rows, then eight columns) into a
// strip with the eight pixels of each position side by side: 32 channel
// bytes, one 256-bit register. Inside the line, where every box lies whole,
// a position's weighted total is the last one's plus, per box, its weight
// times the byte that enters less the byte that leaves; those differences
// fit 16 bits, so pmaddubsw forms them and pmaddwd weighs two boxes at once
// into 32-bit totals. Near the ends, and for the first inner position, the
// totals come from running sums as the line filters' clipped boxes give
// them. Every total is the whole number the line filters reach, so the
// bytes are theirs.

#define L_AVX2 __attribute__((target("avx2")))

constexpr int kStripLines = 8, kStripBytes = 4 * kStripLines;

// The boxes of one pass over lines of `length` positions.
struct StripPass {
  int length = 0, count = 0, pairs = 0, largest = 0;
  int first = 0, end = 0;  // positions whose boxes all lie inside the line
  int sumsEnd = 0, sumsStart = 0;  // the running sums kept: [0, sumsEnd] and [sumsStart, length]
  int32_t radii[kSmoothingBoxes] = {}, weights[kSmoothingBoxes] = {};
  intptr_t enters[kSmoothingBoxes + 1] = {}, leaves[kSmoothingBoxes + 1] = {};  // byte offsets from a position
  int32_t pairWeights[(kSmoothingBoxes + 1) / 2] = {};
  std::vector<float> edgeFactors;    // count per position near the ends
  std::vector<int32_t> edgeWindows;  // lo, hi per box and position near the ends

  void Build(const ANSmoothingPlan& plan, int n) {
    length = n;
    count = plan.count;
    pairs = (count + 1) / 2;
    for (int k = 0; k < count; ++k) {
      radii[k] = plan.radii[k];
      weights[k] = plan.weights[k];
      largest = radii[k] > largest ? radii[k] : largest;
    }
    first = largest < n ? largest : n;
    end = n - largest > first ? n - largest : first;
    for (int k = 0; k < 2 * pairs; ++k) {
      const int box = k < count ? k : count - 1;  // an odd plan's last pair weighs a repeat by 0
      enters[k] = intptr_t(kStripBytes) * plan.radii[box];
      leaves[k] = -intptr_t(kStripBytes) * (plan.radii[box] + 1);
    }
    for (int j = 0; j < pairs; ++j) {
      const int32_t w0 = plan.weights[2 * j], w1 = 2 * j + 1 < count ? plan.weights[2 * j + 1] : 0;
      pairWeights[j] = int32_t(uint32_t(w0 & 0xFFFF) | uint32_t(w1) << 16);
    }
    const int edges = first + (n - end);
    edgeFactors.resize(size_t(edges) * count);
    edgeWindows.resize(size_t(edges) * count * 2);
    int e = 0;
    const auto add = [&](int j) {
      for (int k = 0; k < count; ++k, ++e) {
        const int r = plan.radii[k];
        const int lo = j - r < 0 ? 0 : j - r;
        const int hi = j + r > n - 1 ? n - 1 : j + r;
        const int inside = hi - lo + 1;
        const int32_t width = 2 * r + 1;
        edgeFactors[e] = float(inside == width ? plan.weights[k] : width * plan.weights[k] / inside);
        edgeWindows[2 * e] = lo;
        edgeWindows[2 * e + 1] = hi;
      }
    };
    for (int j = 0; j < first; ++j) add(j);
    for (int j = end; j < n; ++j) add(j);
    sumsEnd = 2 * largest + 1 < n ? 2 * largest + 1 : n;
    sumsStart = end - largest > 0 ? end - largest : 0;
    if (sumsStart <= sumsEnd) sumsEnd = n, sumsStart = n + 1;  // one run of sums over the whole line
  }
};

// Running sums of a strip's channels from position `from` to `to` (sum
// `from` is 0), 32 floats each.
L_AVX2 void StripSums(const uint8_t* in, int from, int to, float* sums) {
  __m256i total[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                      _mm256_setzero_si256()};
  for (int i = 0; i < 4; ++i) _mm256_storeu_ps(sums + 8 * i, _mm256_setzero_ps());
  for (int u = from; u < to; ++u) {
    const uint8_t* p = in + intptr_t(u) * kStripBytes;
    float* s = sums + intptr_t(u + 1 - from) * kStripBytes;
    for (int i = 0; i < 4; ++i) {
      total[i] = _mm256_add_epi32(total[i], _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8 * i))));
      _mm256_storeu_ps(s + 8 * i, _mm256_cvtepi32_ps(total[i]));
    }
  }
}

// The 32 weighted totals of a position as pmaddwd leaves them: channels
// 0-3|16-19, 4-7|20-23, 8-11|24-27 and 12-15|28-31.
struct StripTotals {
  __m256i a, b, c, d;
};

// Totals from boxes given by their windows and factors, through the sums.
L_AVX2 inline StripTotals BoxTotals(const StripPass& pass, const float* sums, const float* endSums, const int32_t* windows,
                                    const float* factors) {
  __m256 f[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
  for (int k = 0; k < pass.count; ++k) {
    const int lo = windows[2 * k], hi = windows[2 * k + 1];
    const bool early = hi + 1 <= pass.sumsEnd;
    const float* base = early ? sums : endSums - intptr_t(pass.sumsStart) * kStripBytes;
    const float* top = base + intptr_t(hi + 1) * kStripBytes;
    const float* bottom = base + intptr_t(lo) * kStripBytes;
    const __m256 factor = _mm256_set1_ps(factors[k]);
    for (int i = 0; i < 4; ++i)
      f[i] = _mm256_add_ps(f[i], _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(top + 8 * i), _mm256_loadu_ps(bottom + 8 * i)), factor));
  }
  const __m256i i0 = _mm256_cvttps_epi32(f[0]), i1 = _mm256_cvttps_epi32(f[1]);
  const __m256i i2 = _mm256_cvttps_epi32(f[2]), i3 = _mm256_cvttps_epi32(f[3]);
  return {_mm256_permute2x128_si256(i0, i2, 0x20), _mm256_permute2x128_si256(i0, i2, 0x31),
          _mm256_permute2x128_si256(i1, i3, 0x20), _mm256_permute2x128_si256(i1, i3, 0x31)};
}

// A position's bytes from its totals (in 16.16): smoothed, or sharpened
// against its own bytes, then mixed with them by k / 256 when k <= 256.
template <bool sharpen, bool mix>
L_AVX2 inline void StoreStripPosition(const StripTotals& t, const uint8_t* plain, uint8_t* out, __m256i k16) {
  __m256i low = _mm256_packs_epi32(_mm256_srai_epi32(t.a, 16), _mm256_srai_epi32(t.b, 16));   // 0-7 | 16-23
  __m256i high = _mm256_packs_epi32(_mm256_srai_epi32(t.c, 16), _mm256_srai_epi32(t.d, 16));  // 8-15 | 24-31
  if (sharpen || mix) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plain));
    const __m256i plainLow = _mm256_unpacklo_epi8(bytes, _mm256_setzero_si256());
    const __m256i plainHigh = _mm256_unpackhi_epi8(bytes, _mm256_setzero_si256());
    if (sharpen) {
      const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi16(255);
      low = _mm256_min_epi16(_mm256_max_epi16(_mm256_sub_epi16(_mm256_add_epi16(plainLow, plainLow), low), zero), top);
      high = _mm256_min_epi16(_mm256_max_epi16(_mm256_sub_epi16(_mm256_add_epi16(plainHigh, plainHigh), high), zero), top);
    }
    if (mix) {
      // (filtered - plain) x k >> 8 as the high half of (difference x 16) x (k x 16).
      low = _mm256_add_epi16(plainLow, _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(low, plainLow), 4), k16));
      high = _mm256_add_epi16(plainHigh, _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(high, plainHigh), 4), k16));
    }
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_packus_epi16(low, high));
}

// One strip of pass.length positions from in to out (both kStripBytes a
// position); sums holds the running sums.
template <bool sharpen, bool mix>
L_AVX2 void FilterStripAvx2(const StripPass& pass, const uint8_t* in, uint8_t* out, float* sums, int k) {
  const int n = pass.length;
  float* endSums = sums + intptr_t(pass.sumsEnd + 1) * kStripBytes;
  StripSums(in, 0, pass.sumsEnd, sums);
  if (pass.sumsStart <= n) StripSums(in, pass.sumsStart, n, endSums);
  const __m256i k16 = _mm256_set1_epi16(int16_t(k << 4));
  const int count = pass.count;
  const float* factors = pass.edgeFactors.data();
  const int32_t* windows = pass.edgeWindows.data();
  for (int j = 0; j < pass.first; ++j, factors += count, windows += 2 * count)
    StoreStripPosition<sharpen, mix>(BoxTotals(pass, sums, endSums, windows, factors), in + intptr_t(j) * kStripBytes,
                                     out + intptr_t(j) * kStripBytes, k16);
  if (pass.first < pass.end) {
    // The first inner position from the sums, with the plan's own weights.
    int32_t innerWindows[2 * kSmoothingBoxes];
    float innerFactors[kSmoothingBoxes];
    for (int b = 0; b < count; ++b) {
      innerWindows[2 * b] = pass.first - pass.radii[b];
      innerWindows[2 * b + 1] = pass.first + pass.radii[b];
      innerFactors[b] = float(pass.weights[b]);
    }
    StripTotals t = BoxTotals(pass, sums, endSums, innerWindows, innerFactors);
    StoreStripPosition<sharpen, mix>(t, in + intptr_t(pass.first) * kStripBytes, out + intptr_t(pass.first) * kStripBytes,
                                     k16);
    const __m256i enterLeave = _mm256_set1_epi16(int16_t(0xFF01));  // bytes (1, -1)
    for (int j = pass.first + 1; j < pass.end; ++j) {
      const uint8_t* at = in + intptr_t(j) * kStripBytes;
      for (int p = 0; p < pass.pairs; ++p) {
        const __m256i e0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + pass.enters[2 * p]));
        const __m256i l0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + pass.leaves[2 * p]));
        const __m256i e1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + pass.enters[2 * p + 1]));
        const __m256i l1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + pass.leaves[2 * p + 1]));
        const __m256i d0Low = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(e0, l0), enterLeave);
        const __m256i d0High = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(e0, l0), enterLeave);
        const __m256i d1Low = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(e1, l1), enterLeave);
        const __m256i d1High = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(e1, l1), enterLeave);
        const __m256i w = _mm256_set1_epi32(pass.pairWeights[p]);
        t.a = _mm256_add_epi32(t.a, _mm256_madd_epi16(_mm256_unpacklo_epi16(d0Low, d1Low), w));
        t.b = _mm256_add_epi32(t.b, _mm256_madd_epi16(_mm256_unpackhi_epi16(d0Low, d1Low), w));
        t.c = _mm256_add_epi32(t.c, _mm256_madd_epi16(_mm256_unpacklo_epi16(d0High, d1High), w));
        t.d = _mm256_add_epi32(t.d, _mm256_madd_epi16(_mm256_unpackhi_epi16(d0High, d1High), w));
      }
      StoreStripPosition<sharpen, mix>(t, at, out + intptr_t(j) * kStripBytes, k16);
    }
  }
  for (int j = pass.end; j < n; ++j, factors += count, windows += 2 * count)
    StoreStripPosition<sharpen, mix>(BoxTotals(pass, sums, endSums, windows, factors), in + intptr_t(j) * kStripBytes,
                                     out + intptr_t(j) * kStripBytes, k16);
  _mm256_zeroupper();
}

using StripFn = void (*)(const StripPass&, const uint8_t*, uint8_t*, float*, int);

StripFn SelectStripFilter(bool sharpen, bool mix) {
  if (sharpen) return mix ? FilterStripAvx2<true, true> : FilterStripAvx2<true, false>;
  return mix ? FilterStripAvx2<false, true> : FilterStripAvx2<false, false>;
}

inline void CopyStripBytes(uint8_t* to, const uint8_t* from) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), a);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16), b);
}

// Four pixels of four lines turned into four positions of four pixels.
inline void Transpose4(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
  const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpackhi_epi32(r0, r1);
  const __m128i t2 = _mm_unpacklo_epi32(r2, r3), t3 = _mm_unpackhi_epi32(r2, r3);
  r0 = _mm_unpacklo_epi64(t0, t2);
  r1 = _mm_unpackhi_epi64(t0, t2);
  r2 = _mm_unpacklo_epi64(t1, t3);
  r3 = _mm_unpackhi_epi64(t1, t3);
}

// The pixels of eight rows into a strip, four positions at a time.
void GatherRows(const uint8_t* const* rows, uint8_t* strip, int width) {
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    uint8_t* at = strip + intptr_t(x) * kStripBytes;
    for (int half = 0; half < 2; ++half) {
      const uint8_t* const* r = rows + 4 * half;
      __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r[0] + 4 * x));
      __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r[1] + 4 * x));
      __m128i p2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r[2] + 4 * x));
      __m128i p3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r[3] + 4 * x));
      Transpose4(p0, p1, p2, p3);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16 * half), p0);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at + kStripBytes + 16 * half), p1);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 2 * kStripBytes + 16 * half), p2);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 3 * kStripBytes + 16 * half), p3);
    }
  }
  for (; x < width; ++x)
    for (int s = 0; s < kStripLines; ++s) memcpy(strip + intptr_t(x) * kStripBytes + 4 * s, rows[s] + 4 * x, 4);
}

// A strip's positions back into its rows; null rows are left out.
void ScatterRows(const uint8_t* strip, uint8_t* const* rows, int width) {
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    const uint8_t* at = strip + intptr_t(x) * kStripBytes;
    for (int half = 0; half < 2; ++half) {
      __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * half));
      __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + kStripBytes + 16 * half));
      __m128i p2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 2 * kStripBytes + 16 * half));
      __m128i p3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 3 * kStripBytes + 16 * half));
      Transpose4(p0, p1, p2, p3);
      uint8_t* const* r = rows + 4 * half;
      if (r[0]) _mm_storeu_si128(reinterpret_cast<__m128i*>(r[0] + 4 * x), p0);
      if (r[1]) _mm_storeu_si128(reinterpret_cast<__m128i*>(r[1] + 4 * x), p1);
      if (r[2]) _mm_storeu_si128(reinterpret_cast<__m128i*>(r[2] + 4 * x), p2);
      if (r[3]) _mm_storeu_si128(reinterpret_cast<__m128i*>(r[3] + 4 * x), p3);
    }
  }
  for (; x < width; ++x)
    for (int s = 0; s < kStripLines; ++s)
      if (rows[s]) memcpy(rows[s] + 4 * x, strip + intptr_t(x) * kStripBytes + 4 * s, 4);
}

// SmoothPassesByLines<4> through strips: the rows' strips are gathered from
// eight source rows and put back into the destination's, the columns' are
// eight pixels of every destination row.
LResult SmoothPassesStrips(ANSmoothingPlan* plan, LCancelCheck& cancel, LImage& destination, LImage& source) {
  const int k = MixAmount(plan->strength);
  const int w = source.width, h = source.height;
  const int longest = w > h ? w : h;
  const StripFn filter = SelectStripFilter(plan->strength > 0, k <= 256);
  StripPass rows, columns;
  rows.Build(*plan, w);
  columns.Build(*plan, h);
  std::unique_ptr<uint8_t, void (*)(void*)> in(static_cast<uint8_t*>(AllocGuarded(size_t(longest), kStripBytes)), free);
  std::unique_ptr<uint8_t, void (*)(void*)> out(static_cast<uint8_t*>(AllocGuarded(size_t(longest), kStripBytes)), free);
  std::unique_ptr<float, void (*)(void*)> sums(static_cast<float*>(AllocGuarded(size_t(longest) + 3, kStripBytes * sizeof(float))), free);
  if (!in || !out || !sums) return L_FAILED;
  memset(in.get(), 0, size_t(longest) * kStripBytes);
  const uint8_t* from = source.GetBits();
  uint8_t* to = destination.GetBits();
  const intptr_t fromStride = source.stride0, toStride = destination.stride0;
  for (int y0 = 0; y0 < h; y0 += kStripLines) {
    if (y0 % 64 == 0 && cancel.IsCancelled()) return L_CANCELLED;
    const int lines = h - y0 < kStripLines ? h - y0 : kStripLines;
    const uint8_t* fromRows[kStripLines];
    uint8_t* toRows[kStripLines];
    for (int s = 0; s < kStripLines; ++s) {
      // A short last strip repeats its last row, whose results are not kept.
      fromRows[s] = from + intptr_t(y0 + (s < lines ? s : lines - 1)) * fromStride;
      toRows[s] = s < lines ? to + intptr_t(y0 + s) * toStride : nullptr;
    }
    GatherRows(fromRows, in.get(), w);
    filter(rows, in.get(), out.get(), sums.get(), k);
    ScatterRows(out.get(), toRows, w);
  }
  for (int x0 = 0; x0 < w; x0 += kStripLines) {
    if (x0 % 64 == 0 && cancel.IsCancelled()) return L_CANCELLED;
    const size_t bytes = size_t(w - x0 < kStripLines ? w - x0 : kStripLines) * 4;
    uint8_t* column = to + 4 * intptr_t(x0);
    if (bytes == kStripBytes) {
      for (int y = 0; y < h; ++y) CopyStripBytes(in.get() + intptr_t(y) * kStripBytes, column + intptr_t(y) * toStride);
    } else {
      for (int y = 0; y < h; ++y) memcpy(in.get() + intptr_t(y) * kStripBytes, column + intptr_t(y) * toStride, bytes);
    }
    filter(columns, in.get(), out.get(), sums.get(), k);
    if (bytes == kStripBytes) {
      for (int y = 0; y < h; ++y) CopyStripBytes(column + intptr_t(y) * toStride, out.get() + intptr_t(y) * kStripBytes);
    } else {
      for (int y = 0; y < h; ++y) memcpy(column + intptr_t(y) * toStride, out.get() + intptr_t(y) * kStripBytes, bytes);
    }
  }
  return L_DONE;
}

bool IsBgr24(LImage& image) {
  return image.IsValid() && image.format == L_PIXEL_FORMAT_BGR24 && image.GetBits() && image.StridesHoldRows();
}

}  // namespace

LResult SmoothImage(ANSmoothingPlan* plan, LCancelCheck& cancel, LImage& destination, LImage& source) {
  if (!IsBgra32(source)) return L_FAILED;
  if (!destination.IsValid() && !destination.Create(destination.Info())) return L_FAILED;
  if (!IsBgra32(destination) || !destination.IsSameSize(source)) return L_FAILED;
  if (VectorPassesFit(*plan, source.width, source.height))
    return GetProcessorFeatures().avx2 ? SmoothPassesStrips(plan, cancel, destination, source)
                                       : SmoothPassesVector(plan, cancel, destination, source);
  return SmoothPassesByLines<4>(plan, cancel, destination, source);
}

LResult SmoothImageByLines(ANSmoothingPlan* plan, LCancelCheck& cancel, LImage& destination, LImage& source) {
  if (!IsBgra32(source)) return L_FAILED;
  if (!destination.IsValid() && !destination.Create(destination.Info())) return L_FAILED;
  if (!IsBgra32(destination) || !destination.IsSameSize(source)) return L_FAILED;
  return SmoothPassesByLines<4>(plan, cancel, destination, source);
}

LResult SmoothImage24(ANSmoothingPlan* plan, LCancelCheck& cancel, LImage& destination, LImage& source) {
  if (!IsBgr24(source) || !IsBgr24(destination) || !destination.IsSameSize(source)) return L_FAILED;
  return SmoothPassesByLines<3>(plan, cancel, destination, source);
}
