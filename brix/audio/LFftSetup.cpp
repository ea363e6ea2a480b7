#include "audio/LFftSetup.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "gen/LMemory.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
}  // namespace

LComplexBuffer::LComplexBuffer(LComplexBuffer&& other) noexcept
    : re(other.re),
      im(other.im),
      size(other.size),
      block_(other.block_) {
  other.re = other.im = nullptr;
  other.size = 0;
  other.block_ = nullptr;
}

LComplexBuffer& LComplexBuffer::operator=(LComplexBuffer&& other) noexcept {
  if (this != &other) {
    Free();
    re = other.re, im = other.im, size = other.size, block_ = other.block_;
    other.re = other.im = nullptr;
    other.size = 0;
    other.block_ = nullptr;
  }
  return *this;
}

bool LComplexBuffer::Allocate(int n) {
  Free();
  if (n <= 0) return false;
  // Both arrays in one block; n is rounded up to an even count so the
  // imaginary array starts 16-byte aligned as well.
  const size_t half = (size_t(n) + 1) & ~size_t(1);
  block_ = AlignedAlloc16(2 * half * sizeof(double));
  if (!block_) return false;
  re = static_cast<double*>(block_);
  im = re + half;
  size = n;
  Clear();
  return true;
}

void LComplexBuffer::Free() {
  if (block_) FreeAligned(block_);
  block_ = nullptr;
  re = im = nullptr;
  size = 0;
}

void LComplexBuffer::Clear() {
  if (!block_) return;
  std::memset(re, 0, size_t(size) * sizeof(double));
  std::memset(im, 0, size_t(size) * sizeof(double));
}

LFftSetup::LFftSetup(int order) {
  if (order < 1 || order > 20) return;
  const int n = 1 << order;
  if (!twiddle_.Allocate(n)) return;
  reversed_.assign(size_t(n), 0);
  for (int i = 0; i < n; ++i) {
    int r = 0;
    for (int b = 0; b < order; ++b)
      if (i & (1 << b)) r |= 1 << (order - 1 - b);
    reversed_[size_t(i)] = r;
  }
  const double step = 2 * kPi / n;
  for (int j = 0; j < n; ++j) {
    twiddle_.re[j] = std::cos(step * j);
    twiddle_.im[j] = std::sin(step * j);
  }
  order_ = order;
  size_ = n;
}

void LFftSetup::Forward(double* re, double* im) const {
  Transform(re, im, -1);
  if (!size_) return;
  const double scale = 1.0 / size_;
  for (int i = 0; i < size_; ++i) {
    re[i] *= scale;
    im[i] *= scale;
  }
}

void LFftSetup::Inverse(double* re, double* im) const { Transform(re, im, 1); }

void LFftSetup::Transform(double* re, double* im, double sign) const {
  const int n = size_;
  if (!n || !re || !im) return;
  for (int i = 0; i < n; ++i) {
    const int r = reversed_[size_t(i)];
    if (r > i) {
      std::swap(re[i], re[r]);
      std::swap(im[i], im[r]);
    }
  }
  for (int len = 2; len <= n; len <<= 1) {
    const int half = len >> 1;
    const int stride = n / len;
    for (int start = 0; start < n; start += len) {
      for (int k = 0; k < half; ++k) {
        const double wr = twiddle_.re[k * stride];
        const double wi = sign * twiddle_.im[k * stride];
        double* ar = re + start + k;
        double* ai = im + start + k;
        double* br = ar + half;
        double* bi = ai + half;
        const double tr = *br * wr - *bi * wi;
        const double ti = *br * wi + *bi * wr;
        *br = *ar - tr;
        *bi = *ai - ti;
        *ar += tr;
        *ai += ti;
      }
    }
  }
}
