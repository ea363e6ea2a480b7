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

bool IsBgr24(LImage& image) {
  return image.IsValid() && image.format == L_PIXEL_FORMAT_BGR24 && image.GetBits() && image.StridesHoldRows();
}

}  // namespace

LResult SmoothImage(ANSmoothingPlan* plan, LCancelCheck& cancel, LImage& destination, LImage& source) {
  if (!IsBgra32(source)) return L_FAILED;
  if (!destination.IsValid() && !destination.Create(destination.Info())) return L_FAILED;
  if (!IsBgra32(destination) || !destination.IsSameSize(source)) return L_FAILED;
  if (VectorPassesFit(*plan, source.width, source.height)) return SmoothPassesVector(plan, cancel, destination, source);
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
