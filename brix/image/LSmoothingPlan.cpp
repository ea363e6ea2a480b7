#include "image/LSmoothingPlan.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "gen/LCancelCheck.h"
#include "image/LImage.h"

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
// last - 1 (their sums in sums[0 .. last - first - 1]). At each position every box's window [j - R, j + R] is clipped to
// the line; a clipped window's weight is scaled to the pixels inside it.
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

// The two passes of SmoothImage over pixels of `bytes` bytes (3 or 4).
template <int bytes>
LResult SmoothPasses(ANSmoothingPlan* plan, LCancelCheck& cancel, LImage& destination, LImage& source) {
  const double magnitude = std::fabs(plan->strength);
  const int k = magnitude >= 6 ? 257 : static_cast<int>(magnitude * 42.666666666666664 + 0.5);
  const bool sharpen = plan->strength > 0;
  const int w = source.width, h = source.height;
  std::vector<uint8_t> filtered(size_t(w > h ? w : h) * bytes), column(size_t(h) * bytes);
  // Writes the filtered line over the unfiltered one, mixed by k / 256.
  const auto mix = [k](uint8_t* to, const uint8_t* plain, const uint8_t* f, int n) {
    for (int i = 0; i < n; ++i)
      to[i] = k > 256 ? f[i] : static_cast<uint8_t>(plain[i] + ((f[i] - plain[i]) * k >> 8));
  };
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
    mix(to, from, filtered.data(), w * bytes);
  }
  if (plan->strength == 0) return L_DONE;
  for (int x = 0; x < w; ++x) {
    if (x % 64 == 0 && cancel.IsCancelled()) return L_CANCELLED;
    uint8_t* p = destination.GetBits() + bytes * x;
    for (int y = 0; y < h; ++y) memcpy(&column[size_t(y) * bytes], p + intptr_t(y) * destination.stride0, bytes);
    filter(column.data(), h);
    for (int y = 0; y < h; ++y)
      mix(p + intptr_t(y) * destination.stride0, &column[size_t(y) * bytes], &filtered[size_t(y) * bytes], bytes);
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
  return SmoothPasses<4>(plan, cancel, destination, source);
}

LResult SmoothImage24(ANSmoothingPlan* plan, LCancelCheck& cancel, LImage& destination, LImage& source) {
  if (!IsBgr24(source) || !IsBgr24(destination) || !destination.IsSameSize(source)) return L_FAILED;
  return SmoothPasses<3>(plan, cancel, destination, source);
}
