#include "image/LNoiseReduction.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "gen/LCancelCheck.h"
#include "image/LImage.h"

namespace {

constexpr float kByteToUnit = 0.003921569f;     // 1 / 255
constexpr float kSquaredToUnit = 0.0000153787f;  // 1 / 255^2
constexpr int kSmallest = 12;

std::unique_ptr<float[]> Floats(size_t n) { return std::unique_ptr<float[]>(new (std::nothrow) float[n]); }

}  // namespace

LResult ReduceNoise(LImage& image, const ANNoiseReductionParams& params, LCancelCheck& cancel) {
  if (!image.IsValid() || image.format != L_PIXEL_FORMAT_BGRA32 || !image.GetBits() || !image.StridesHoldRows())
    return L_FAILED;
  const int w = image.width, h = image.height;
  if (w < kSmallest || h < kSmallest) return L_DONE;
  const size_t n = size_t(w) * size_t(h);
  std::unique_ptr<float[]> sums[3] = {Floats(n), Floats(n), Floats(n)};
  std::unique_ptr<float[]> weights = Floats(n), d = Floats(n), table = Floats(n);
  if (!sums[0] || !sums[1] || !sums[2] || !weights || !d || !table) return L_FAILED;
  for (auto& s : sums) memset(s.get(), 0, n * sizeof(float));
  memset(weights.get(), 0, n * sizeof(float));
  if (cancel.IsCancelled()) return L_CANCELLED;

  const float s = params.strength, k = params.smoothing;
  const float hNoise = 2 * s * s;
  const float ks = k * s;
  const float g = 1 / std::fmax(ks * ks, 0.0001f);
  const int v = params.patchRadius, b = params.searchExtent;
  const uint8_t* bits = image.GetBits();
  const auto px = [&](int x, int y) { return bits + intptr_t(y) * image.stride0 + 4 * x; };
  // The summed-area table at (x, y), 0 outside the image.
  const auto at = [&](int x, int y) { return x < 0 || y < 0 ? 0.0f : table[size_t(y) * w + x]; };

  // Each offset serves both pixels of its pair, so half the search window is
  // walked: every row below with all columns, and the columns to the right on
  // the pixel's own row. A quadrant alone would never compare a pixel with
  // its neighbours up and to the right or down and to the left.
  for (int dy = 0; dy <= b; ++dy) {
    for (int dx = dy == 0 ? 1 : -b; dx <= b; ++dx) {
      if (dx % 8 == 0 && cancel.IsCancelled()) return L_CANCELLED;
      // The pairs (x, y) and (x + dx, y + dy) that lie inside the image.
      const int xFirst = dx < 0 ? -dx : 0, xEnd = dx > 0 ? w - dx : w;
      memset(d.get(), 0, n * sizeof(float));
      for (int y = 0; y < h - dy; ++y)
        for (int x = xFirst; x < xEnd; ++x) {
          const uint8_t* p = px(x, y);
          const uint8_t* q = px(x + dx, y + dy);
          const int db = p[0] - q[0], dg = p[1] - q[1], dr = p[2] - q[2];
          d[size_t(y) * w + x] = float(db * db + dg * dg + dr * dr) * kSquaredToUnit;
        }
      if (cancel.IsCancelled()) return L_CANCELLED;
      for (int y = 0; y < h; ++y) {
        float row = 0;
        for (int x = 0; x < w; ++x) {
          row += d[size_t(y) * w + x];
          table[size_t(y) * w + x] = row + (y > 0 ? table[size_t(y - 1) * w + x] : 0.0f);
        }
      }
      for (int y = 0; y < h - dy; ++y) {
        const int y0 = y - v < 0 ? 0 : y - v, y1 = y + v > h - 1 ? h - 1 : y + v;
        for (int x = xFirst; x < xEnd; ++x) {
          const int x0 = x - v < 0 ? 0 : x - v, x1 = x + v > w - 1 ? w - 1 : x + v;
          const float patch = at(x1, y1) - at(x0 - 1, y1) - at(x1, y0 - 1) + at(x0 - 1, y0 - 1);
          const float weight = std::exp(-std::fmax(patch - hNoise, 0.0f) * g);
          const uint8_t* p = px(x, y);
          const uint8_t* q = px(x + dx, y + dy);
          const size_t i = size_t(y) * w + x, j = size_t(y + dy) * w + (x + dx);
          for (int c = 0; c < 3; ++c) {
            sums[c][j] += weight * (p[2 - c] * kByteToUnit);
            sums[c][i] += weight * (q[2 - c] * kByteToUnit);
          }
          weights[j] += weight;
          weights[i] += weight;
        }
      }
    }
  }

  uint8_t* out = image.GetBits();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = out + intptr_t(y) * image.stride0 + 4 * x;
      const size_t i = size_t(y) * w + x;
      const float f = 255 / (weights[i] + 1);
      for (int c = 0; c < 3; ++c) {
        const float value = f * (sums[c][i] + p[2 - c] * kByteToUnit);
        const int t = int(value);
        p[2 - c] = uint8_t(t < 0 ? 0 : t > 255 ? 255 : t);
      }
    }
  return L_DONE;
}
