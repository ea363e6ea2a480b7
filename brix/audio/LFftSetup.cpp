#include "audio/LFftSetup.h"

#include "LAudioMath.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "gen/LMemory.h"

#include <emmintrin.h>

namespace {
using audio_math::kPi;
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
  // Stage len's twiddles e^(2 pi i k / len), k < len / 2, side by side from
  // index len / 2, so that a stage reads them two at a time.
  if (!stage_.Allocate(n)) return;
  for (int len = 2; len <= n; len <<= 1)
    for (int k = 0; k < len / 2; ++k) {
      stage_.re[len / 2 + k] = std::cos(2 * kPi * k / len);
      stage_.im[len / 2 + k] = std::sin(2 * kPi * k / len);
    }
  if (!half_.Allocate(n / 2)) return;
  order_ = order;
  size_ = n;
}

void LFftSetup::Forward(double* re, double* im) const {
  Transform(re, im, -1, 0);
  if (!size_) return;
  const double scale = 1.0 / size_;
  for (int i = 0; i < size_; ++i) {
    re[i] *= scale;
    im[i] *= scale;
  }
}

void LFftSetup::Inverse(double* re, double* im) const { Transform(re, im, 1, 0); }

// Even samples as the real part and odd samples as the imaginary part of a
// transform of half the size, then the two halves untangled:
// X[k] = E[k] + W^k O[k] with E[k] = (Z[k] + conj Z[M-k]) / 2 and
// O[k] = (Z[k] - conj Z[M-k]) / 2i, W = e^(-2 pi i / N).
void LFftSetup::ForwardReal(double* re, double* im) {
  const int n = size_, m = n / 2;
  if (n < 4 || !re || !im) return;
  double* zr = half_.re;
  double* zi = half_.im;
  for (int i = 0; i < m; ++i) {
    zr[i] = re[2 * i];
    zi[i] = re[2 * i + 1];
  }
  Transform(zr, zi, -1, 1);
  const double scale = 0.5 / n;
  for (int k = 0; k <= m; ++k) {
    const int a = k == m ? 0 : k, b = k == 0 ? 0 : m - k;
    const double er = zr[a] + zr[b], ei = zi[a] - zi[b];   // 2 E[k]
    const double or_ = zi[a] + zi[b], oi = zr[b] - zr[a];  // 2 O[k]
    const double wr = twiddle_.re[k], wi = -twiddle_.im[k];
    re[k] = (er + or_ * wr - oi * wi) * scale;
    im[k] = (ei + or_ * wi + oi * wr) * scale;
  }
}

// Z[k] = (X[k] + conj X[M-k]) + i W^-k (X[k] - conj X[M-k]) over half the
// size gives 2M (e + i o): the even and odd samples of the unscaled inverse.
void LFftSetup::InverseReal(double* re, double* im) {
  const int n = size_, m = n / 2;
  if (n < 4 || !re || !im) return;
  double* zr = half_.re;
  double* zi = half_.im;
  for (int k = 0; k < m; ++k) {
    const double sr = re[k] + re[m - k], si = im[k] - im[m - k];  // X[k] + conj X[M-k]
    const double dr = re[k] - re[m - k], di = im[k] + im[m - k];  // X[k] - conj X[M-k]
    const double wr = twiddle_.re[k], wi = twiddle_.im[k];        // W^-k
    const double pr = dr * wr - di * wi, pi = dr * wi + di * wr;
    zr[k] = sr - pi;
    zi[k] = si + pr;
  }
  Transform(zr, zi, 1, 1);
  for (int i = 0; i < m; ++i) {
    re[2 * i] = zr[i];
    re[2 * i + 1] = zi[i];
  }
}

void LFftSetup::Transform(double* re, double* im, double sign, int halving) const {
  const int n = size_ >> halving;
  if (!n || !re || !im) return;
  for (int i = 0; i < n; ++i) {
    const int r = reversed_[size_t(i)] >> halving;
    if (r > i) {
      std::swap(re[i], re[r]);
      std::swap(im[i], im[r]);
    }
  }
  // The first stage's twiddle is 1.
  for (int i = 0; i + 1 < n; i += 2) {
    const double br = re[i + 1], bi = im[i + 1];
    re[i + 1] = re[i] - br;
    im[i + 1] = im[i] - bi;
    re[i] += br;
    im[i] += bi;
  }
  // Later stages two butterflies at a time.
  const __m128d flip = _mm_set1_pd(sign);
  for (int len = 4; len <= n; len <<= 1) {
    const int half = len >> 1;
    const double* twr = stage_.re + half;
    const double* twi = stage_.im + half;
    for (int start = 0; start < n; start += len) {
      double* ar = re + start;
      double* ai = im + start;
      double* br = ar + half;
      double* bi = ai + half;
      for (int k = 0; k < half; k += 2) {
        const __m128d wr = _mm_loadu_pd(twr + k), wi = _mm_mul_pd(_mm_loadu_pd(twi + k), flip);
        const __m128d xr = _mm_loadu_pd(br + k), xi = _mm_loadu_pd(bi + k);
        const __m128d tr = _mm_sub_pd(_mm_mul_pd(xr, wr), _mm_mul_pd(xi, wi));
        const __m128d ti = _mm_add_pd(_mm_mul_pd(xr, wi), _mm_mul_pd(xi, wr));
        const __m128d yr = _mm_loadu_pd(ar + k), yi = _mm_loadu_pd(ai + k);
        _mm_storeu_pd(br + k, _mm_sub_pd(yr, tr));
        _mm_storeu_pd(bi + k, _mm_sub_pd(yi, ti));
        _mm_storeu_pd(ar + k, _mm_add_pd(yr, tr));
        _mm_storeu_pd(ai + k, _mm_add_pd(yi, ti));
      }
    }
  }
}
