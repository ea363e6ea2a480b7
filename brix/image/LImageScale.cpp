#include "image/LImageScale.h"

#include "image/LImage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <emmintrin.h>

namespace {

float LinearWeight(float x) {
  x = std::fabs(x);
  return x < 1.0f ? 1.0f - x : 0.0f;
}

// Catmull-Rom: the cubic through the neighbouring samples (a = -0.5).
float CubicWeight(float x) {
  x = std::fabs(x);
  if (x < 1.0f) return (1.5f * x - 2.5f) * x * x + 1.0f;
  if (x < 2.0f) return ((-0.5f * x + 2.5f) * x - 4.0f) * x + 2.0f;
  return 0.0f;
}

// The index that a position outside 0..n-1 reads when the line is
// extended by mirroring it at both ends.
int Mirror(int64_t j, int n) {
  const int64_t period = 2 * int64_t(n);
  int64_t m = j % period;
  if (m < 0) m += period;
  return static_cast<int>(m >= n ? period - 1 - m : m);
}

// For every destination sample along one axis: the run of source samples it
// reads and their weights (normalised to a sum of 1). Centres are aligned:
// destination sample i sits at source position (i + 0.5) x scale.
struct Taps {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<float> weights;  // `width` per destination sample
  int width = 0;

  void Build(int sourceSize, int destinationSize, bool cubic, bool prefilter) {
    const double scale = double(sourceSize) / destinationSize;
    const double stretch = prefilter ? std::max(1.0, scale) : 1.0;
    const double radius = (cubic ? 2.0 : 1.0) * stretch;
    width = static_cast<int>(std::min<int64_t>(sourceSize, int64_t(std::ceil(2 * radius)) + 1));
    first.assign(size_t(destinationSize), 0);
    count.assign(size_t(destinationSize), 0);
    weights.assign(size_t(destinationSize) * width, 0.0f);
    std::vector<double> sums;
    for (int i = 0; i < destinationSize; ++i) {
      const double centre = (i + 0.5) * scale;
      const int64_t lo = int64_t(std::ceil(centre - radius - 0.5));
      const int64_t hi = int64_t(std::floor(centre + radius - 0.5));
      int low = sourceSize, high = -1;
      for (int64_t j = lo; j <= hi; ++j) {
        const int m = Mirror(j, sourceSize);
        low = std::min(low, m);
        high = std::max(high, m);
      }
      sums.assign(size_t(high - low + 1), 0.0);
      double total = 0;
      for (int64_t j = lo; j <= hi; ++j) {
        const float x = static_cast<float>((j + 0.5 - centre) / stretch);
        const double w = cubic ? CubicWeight(x) : LinearWeight(x);
        sums[size_t(Mirror(j, sourceSize) - low)] += w;
        total += w;
      }
      float* out = &weights[size_t(i) * width];
      if (high < low || std::fabs(total) < 1e-9) {
        // Cannot happen for these kernels; the nearest sample keeps it safe.
        first[size_t(i)] = std::min(sourceSize - 1, static_cast<int>(centre));
        count[size_t(i)] = 1;
        out[0] = 1.0f;
        continue;
      }
      // Zero weights at the ends of the run cost time and nothing else.
      while (low < high && sums.front() == 0) {
        sums.erase(sums.begin());
        ++low;
      }
      while (high > low && sums.back() == 0) {
        sums.pop_back();
        --high;
      }
      first[size_t(i)] = low;
      count[size_t(i)] = high - low + 1;
      for (int k = 0; k <= high - low; ++k) out[k] = static_cast<float>(sums[size_t(k)] / total);
    }
  }
};

template <int C>
void FilterRow(const float* in, float* out, const Taps& taps) {
  const int n = static_cast<int>(taps.first.size());
  for (int i = 0; i < n; ++i) {
    const float* w = &taps.weights[size_t(i) * taps.width];
    const float* p = in + size_t(taps.first[size_t(i)]) * C;
    float acc[C] = {};
    for (int k = 0; k < taps.count[size_t(i)]; ++k, p += C) {
      for (int c = 0; c < C; ++c) acc[c] += w[k] * p[c];
    }
    for (int c = 0; c < C; ++c) out[size_t(i) * C + c] = acc[c];
  }
}

// The four channels of a pixel in one SSE register.
template <>
void FilterRow<4>(const float* in, float* out, const Taps& taps) {
  const int n = static_cast<int>(taps.first.size());
  for (int i = 0; i < n; ++i) {
    const float* w = &taps.weights[size_t(i) * taps.width];
    const float* p = in + size_t(taps.first[size_t(i)]) * 4;
    __m128 acc = _mm_setzero_ps();
    for (int k = 0; k < taps.count[size_t(i)]; ++k, p += 4) {
      acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(w[k]), _mm_loadu_ps(p)));
    }
    _mm_storeu_ps(out + size_t(i) * 4, acc);
  }
}

void AddWeighted(float* out, const float* in, float weight, size_t n) {
  const __m128 w = _mm_set1_ps(weight);
  size_t x = 0;
  for (; x + 4 <= n; x += 4) {
    _mm_storeu_ps(out + x, _mm_add_ps(_mm_loadu_ps(out + x), _mm_mul_ps(w, _mm_loadu_ps(in + x))));
  }
  for (; x < n; ++x) out[x] += weight * in[x];
}

// Filtered rows kept at once take at most this many bytes (and at least one
// row): a ring of a shrink's whole vertical run would grow with the source,
// to a gigabyte for 8000 rows of 8000 pixels.
constexpr size_t kRingBytes = size_t(32) << 20;

// Rows the ring keeps: enough for the rows one destination row shares with
// the next (its run is walked upwards, so its last rows are the ones still
// held), which is all a row is ever read again for; fewer under the byte
// cap, where a row read again is filtered again.
size_t RingRows(const Taps& down, size_t rowBytes) {
  int shared = 1;
  for (size_t y = 1; y < down.first.size(); ++y) {
    const int end = down.first[y - 1] + down.count[y - 1];
    shared = std::max(shared, std::min(end, down.first[y] + down.count[y]) - down.first[y]);
  }
  const size_t capped = std::max<size_t>(1, kRingBytes / std::max<size_t>(1, rowBytes));
  return std::min({size_t(shared), size_t(down.width), capped});
}

// Separable resampling of a sw x sh picture of C channels to dw x dh: rows
// are filtered across as they are first needed and kept in a ring for the
// destination rows that read them again, then combined down the columns.
// load(row, floats) and store(row, floats) move whole rows.
template <int C, class Load, class Store>
void Resample(int sw, int sh, int dw, int dh, bool cubic, bool prefilter, Load load, Store store) {
  Taps across, down;
  across.Build(sw, dw, cubic, prefilter);
  down.Build(sh, dh, cubic, prefilter);
  const size_t rowFloats = size_t(dw) * C;
  const size_t ringRows = RingRows(down, rowFloats * sizeof(float));
  std::vector<float> sourceRow(size_t(sw) * C), ring(ringRows * rowFloats), out(rowFloats);
  std::vector<int> held(ringRows, -1);
  for (int y = 0; y < dh; ++y) {
    std::fill(out.begin(), out.end(), 0.0f);
    const float* w = &down.weights[size_t(y) * down.width];
    for (int k = 0; k < down.count[size_t(y)]; ++k) {
      const int row = down.first[size_t(y)] + k;
      const size_t slot = size_t(row) % ringRows;
      float* filtered = &ring[slot * rowFloats];
      if (held[slot] != row) {
        load(row, sourceRow.data());
        FilterRow<C>(sourceRow.data(), filtered, across);
        held[slot] = row;
      }
      AddWeighted(out.data(), filtered, w[k], rowFloats);
    }
    store(y, out.data());
  }
}

uint8_t ToByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint8_t>(v + 0.5f);
}

// Both images can be walked row by row: same format, pixels present and
// strides that hold their rows.
bool CanWalk(LImage& destination, LImage& source) {
  return destination.format == source.format && source.IsValid() && destination.IsValid() && source.StridesHoldRows() &&
         destination.StridesHoldRows() && source.GetBits() && destination.GetBits();
}

// Gives the destination pixels for its own header when it has none.
bool EnsurePixels(LImage& destination) {
  if (destination.IsValid()) return true;
  const LImageInfo header = destination.Info();
  return destination.Create(header) && destination.IsValid();
}

bool ScaleRgbNearest(LImage& destination, LImage& source) {
  const int step = GetPixelStep(source.format);
  const int sw = source.width, sh = source.height, dw = destination.width, dh = destination.height;
  std::vector<int> columns(static_cast<size_t>(dw));
  for (int i = 0; i < dw; ++i) columns[size_t(i)] = std::min(sw - 1, static_cast<int>(double(sw) * (i + 0.5) / dw));
  const uint8_t* sourceBits = source.GetBits();
  uint8_t* destinationBits = destination.GetBits();
  for (int y = 0; y < dh; ++y) {
    const int sy = std::min(sh - 1, static_cast<int>(double(sh) * (y + 0.5) / dh));
    const uint8_t* in = sourceBits + intptr_t(sy) * source.stride0;
    uint8_t* out = destinationBits + intptr_t(y) * destination.stride0;
    for (int i = 0; i < dw; ++i) {
      memcpy(out + intptr_t(i) * step, in + intptr_t(columns[size_t(i)]) * step, size_t(step));
    }
  }
  return true;
}

bool SmoothScale(LImage& destination, LImage& source, bool cubic) {
  if (!EnsurePixels(destination)) return false;
  if (IsPlanarYuvFormat(source.format)) {
    return ScalePlanarYuvImage(source, destination, cubic ? L_SCALE_FLAG_BICUBIC : L_SCALE_FLAG_BILINEAR);
  }
  return ScaleRgbImage(destination, source, cubic ? L_SCALE_HQ_BICUBIC : L_SCALE_BILINEAR);
}

}  // namespace

bool ScaleRgbImage(LImage& destination, LImage& source, int interpolation) {
  if (!IsRgbPixelFormat(source.format) || !CanWalk(destination, source)) return false;
  if (interpolation == L_SCALE_NEAREST) return ScaleRgbNearest(destination, source);
  const bool cubic = interpolation == L_SCALE_BICUBIC || interpolation == L_SCALE_HQ_BICUBIC;
  const bool prefilter = interpolation == L_SCALE_HQ_BILINEAR || interpolation == L_SCALE_HQ_BICUBIC;
  const LPixelReadFn read = SelectPixelReader(source.format);
  const LPixelWriteFn write = SelectPixelWriter(destination.format);
  const int step = GetPixelStep(source.format);
  const uint8_t* sourceBits = source.GetBits();
  uint8_t* destinationBits = destination.GetBits();
  const int sw = source.width, dw = destination.width;
  // Colours travel multiplied by their alpha (B, G, R, A floats in 0..255).
  auto load = [&](int row, float* out) {
    const uint8_t* in = sourceBits + intptr_t(row) * source.stride0;
    for (int x = 0; x < sw; ++x, in += step, out += 4) {
      const uint32_t w = read(in);
      const float a = float(w >> 24), k = a * (1.0f / 255.0f);
      out[0] = float(w & 0xFF) * k;
      out[1] = float((w >> 8) & 0xFF) * k;
      out[2] = float((w >> 16) & 0xFF) * k;
      out[3] = a;
    }
  };
  auto store = [&](int row, const float* in) {
    uint8_t* out = destinationBits + intptr_t(row) * destination.stride0;
    for (int x = 0; x < dw; ++x, in += 4, out += step) {
      const uint8_t a = ToByte(in[3]);
      if (a == 0) {
        write(out, 0);
        continue;
      }
      const float k = 255.0f / in[3];
      write(out, uint32_t(ToByte(in[0] * k)) | uint32_t(ToByte(in[1] * k)) << 8 | uint32_t(ToByte(in[2] * k)) << 16 |
                     uint32_t(a) << 24);
    }
  };
  Resample<4>(sw, source.height, dw, destination.height, cubic, prefilter, load, store);
  return true;
}

bool ScalePlanarYuvImage(LImage& source, LImage& destination, int flags) {
  if (!IsPlanarYuvFormat(source.format) || !CanWalk(destination, source)) return false;
  struct Plane {
    const uint8_t* in;
    uint8_t* out;
    intptr_t inStride, outStride;
    int sw, sh, dw, dh;
  };
  const int scw = (source.width + 1) / 2, sch = (source.height + 1) / 2;
  const int dcw = (destination.width + 1) / 2, dch = (destination.height + 1) / 2;
  const Plane planes[3] = {
      {source.GetBits(), destination.GetBits(), source.stride0, destination.stride0, source.width, source.height,
       destination.width, destination.height},
      {source.GetPlane1(), destination.GetPlane1(), source.stride1, destination.stride1, scw, sch, dcw, dch},
      {source.GetPlane2(), destination.GetPlane2(), source.stride2, destination.stride2, scw, sch, dcw, dch},
  };
  for (const Plane& p : planes) {
    if (!p.in || !p.out) return false;
  }
  const bool cubic = (flags & L_SCALE_FLAG_BICUBIC) != 0;
  for (const Plane& p : planes) {
    auto load = [&](int row, float* out) {
      const uint8_t* in = p.in + intptr_t(row) * p.inStride;
      for (int x = 0; x < p.sw; ++x) out[x] = in[x];
    };
    auto store = [&](int row, const float* in) {
      uint8_t* out = p.out + intptr_t(row) * p.outStride;
      for (int x = 0; x < p.dw; ++x) out[x] = ToByte(in[x]);
    };
    Resample<1>(p.sw, p.sh, p.dw, p.dh, cubic, cubic, load, store);
  }
  return true;
}

bool ScaleImageBilinear(LImage& destination, LImage& source) {
  if (destination.format != source.format || !source.IsValid() || !destination.LImageInfo::IsValid()) return false;
  return SmoothScale(destination, source, false);
}

bool ScaleImageBicubic(LImage& destination, LImage& source) {
  if (destination.format != source.format || !source.IsValid() || !destination.LImageInfo::IsValid()) return false;
  return SmoothScale(destination, source, true);
}

bool ScaleImageNearest(LImage& destination, LImage& source) {
  if (!IsRgbPixelFormat(source.format) || destination.format != source.format || !source.IsValid() ||
      !destination.LImageInfo::IsValid() || !EnsurePixels(destination)) {
    return false;
  }
  return ScaleRgbImage(destination, source, L_SCALE_NEAREST);
}
