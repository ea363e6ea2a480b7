// The radix-2 FFT of the audio filters, and the aligned complex buffers it
// works on. Spectra are kept as separate real and imaginary arrays.
#pragma once

#include <cstdint>
#include <vector>

// A pair of zeroed, 16-byte-aligned arrays of n doubles (real and
// imaginary), allocated and freed together. Empty (null arrays) when the
// memory cannot be had.
class LComplexBuffer {
 public:
  LComplexBuffer() = default;
  explicit LComplexBuffer(int n) { Allocate(n); }
  ~LComplexBuffer() { Free(); }
  LComplexBuffer(const LComplexBuffer&) = delete;
  LComplexBuffer& operator=(const LComplexBuffer&) = delete;
  LComplexBuffer(LComplexBuffer&& other) noexcept;
  LComplexBuffer& operator=(LComplexBuffer&& other) noexcept;

  // Frees what the buffer held, then holds n zeroed values in each array.
  bool Allocate(int n);
  void Free();
  void Clear();

  double* re = nullptr;
  double* im = nullptr;
  int size = 0;

 private:
  void* block_ = nullptr;
};

// Radix-2, in place, over N = 2^order points. The forward transform is
// scaled by 1/N and the inverse is not, so forward then inverse gives the
// input back.
class LFftSetup {
 public:
  // Orders 1..20; any other leaves the set-up empty (Size() 0).
  explicit LFftSetup(int order);
  LFftSetup(const LFftSetup&) = delete;
  LFftSetup& operator=(const LFftSetup&) = delete;

  // X[k] = (1/N) sum x[n] e^(-2 pi i n k / N)
  void Forward(double* re, double* im) const;
  // x[n] = sum X[k] e^(+2 pi i n k / N)
  void Inverse(double* re, double* im) const;

  // The same transforms of real signals, through a complex transform of half
  // the size. ForwardReal takes N real samples in re (im is not read) and
  // gives bins 0..N/2 in re and im; InverseReal takes bins 0..N/2 of a
  // spectrum whose other half mirrors them as conjugates, and gives the N
  // real samples in re (im is left unspecified). Orders 2 and up. They share
  // a scratch buffer: one thread at a time.
  void ForwardReal(double* re, double* im);
  void InverseReal(double* re, double* im);

  int Order() const { return order_; }
  int Size() const { return size_; }

 private:
  // A complex transform over size / 2^halving points, which use every
  // 2^halving-th twiddle and the bit-reversal table shifted.
  void Transform(double* re, double* im, double sign, int halving) const;

  int order_ = 0;
  int size_ = 0;
  std::vector<int32_t> reversed_;  // bit-reversal table
  LComplexBuffer twiddle_;         // cos and sin of 2 pi j / N
  LComplexBuffer half_;            // the real transforms' scratch
};
