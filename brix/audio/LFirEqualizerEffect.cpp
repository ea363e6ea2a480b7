/*
 * Turns an equaliser curve into FIR taps and runs them over a stream. The curve becomes a gain in
 * percent per frequency bin, and an inverse FFT makes taps of the gains. Each channel has its own
 * convolver, which applies the first partition of taps directly and the later ones by FFT, a
 * partition ahead of need. The stream reads its source ahead of its output to cancel the filter's
 * delay, so a seek has to refill the buffer and prime the convolvers first.
 */
#include "audio/LFirEqualizerEffect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <emmintrin.h>

namespace {

constexpr int kDesignOrder = 12;
constexpr int kDesignSize = 1 << kDesignOrder;
// Gains beyond this many dB either way are held there: a damaged curve must
// not turn the filter into infinities.
constexpr double kMaxDb = 200;

// 0 dB gives 100 and 20 dB gives 1000. The self-comparison fails for NaN, which then counts as 0
// dB.
double DbToPercent(double db) {
  if (!(db == db)) db = 0;
  db = std::min(kMaxDb, std::max(-kMaxDb, db));
  return 100 * std::pow(10.0, db / 20);
}

// Sums one bell curve per slider in dB, then converts. The factor 4 ln 2 halves the depth at half
// a width from the centre: 1000 Hz with q 2 is 500 Hz wide, so 1250 Hz gets half.
void BuildSliderGains(const LDrawnCurve& curve, double gains[L_EQ_GAIN_BINS], double rate) {
  double acc[L_EQ_GAIN_BINS] = {};
  const double spread = 4 * std::log(2.0);
  for (int s = 0; s < curve.Sliders(); ++s) {
    const LCurveSlider& slider = curve.sliders[s];
    const double centre = slider.centre;
    const double width = centre / double(slider.q);  // full width at half height
    // A zero q or centre would put infinities or NaN into the sums, so such a slider is left out.
    if (!(std::isfinite(width) && width != 0)) continue;
    for (int b = 0; b < L_EQ_GAIN_BINS; ++b) {
      const double d = (b * rate / 4098 - centre) / width;
      acc[b] += slider.depth * std::exp(-spread * d * d);
    }
  }
  for (int b = 0; b < L_EQ_GAIN_BINS; ++b) gains[b] = DbToPercent(acc[b]);
}

// Joins the points with straight lines in percent, not in dB; before the first point and after the
// last the curve stays level. Without points it is flat at 100.
void BuildPointGains(const LDrawnCurve& curve, double gains[L_EQ_GAIN_BINS], double rate) {
  const int n = curve.Points();
  for (int b = 0; b < L_EQ_GAIN_BINS; ++b) gains[b] = 100;
  if (n == 0) return;
  const LCurveValuePoint* p = curve.valuePoints;
  // Frequencies off the bin range (below 10 Hz, above half the rate, or
  // damaged) land on its ends.
  const auto bin = [rate](double f) -> int {
    const double b = std::trunc((f - 10) * 2 / rate * L_EQ_GAIN_BINS);
    if (!(b > 0)) return 0;
    return b < L_EQ_GAIN_BINS ? int(b) : L_EQ_GAIN_BINS;
  };
  int fill = 0;
  if (p[0].x > 10) {
    fill = bin(p[0].x);
    for (int b = 0; b < fill; ++b) gains[b] = DbToPercent(p[0].y);
  }
  for (int i = 1; i < n; ++i) {
    const int h = p[i - 1].x >= 10 ? bin(p[i - 1].x) : 0;
    const int w = bin(p[i].x);
    const double from = DbToPercent(p[i - 1].y);
    // Points in one bin must not divide by zero. From 100 to 200 over four bins the gains are 100,
    // 125, 150 and 175.
    const double slope = h < w ? (DbToPercent(p[i].y) - from) / (w - h) : 0;
    for (int b = h; b < w; ++b) gains[b] = from + (b - h) * slope;
    fill = h < w ? w : h;
  }
  const double last = DbToPercent(p[n - 1].y);
  for (int b = fill; b < L_EQ_GAIN_BINS; ++b) gains[b] = last;
}

}  // namespace

// Splits the ten octaves above 20 Hz into n bands of equal ratio and returns their middles in
// whole Hz: n = 10 gives 30, 60, 120 up to 15360.
std::vector<int32_t> EqualizerBandFrequencies(int n) {
  std::vector<int32_t> centres;
  if (n <= 0) return centres;
  centres.reserve(size_t(n));
  const double step = std::pow(2.0, 10.0 / n);
  double edge = 20;
  for (int i = 0; i < n; ++i) {
    const double next = edge * step;
    centres.push_back(int32_t((edge + next) / 2));
    edge = next;
  }
  return centres;
}

void BuildEqualizerGains(const LDrawnCurve& curve, double gains[L_EQ_GAIN_BINS], int32_t rate) {
  const double r = rate > 0 ? rate : 44100;
  if (curve.sliderMode && curve.sliderCount >= 3)
    BuildSliderGains(curve, gains, r);
  else
    BuildPointGains(curve, gains, r);
}

// Inverse does not scale, hence the division by kDesignSize; with 0.01 for percent, a flat 100
// becomes a single tap of 1. The result is empty if the transform or its buffer could not be made.
std::vector<double> DesignEqualizerTaps(const double gains[L_EQ_GAIN_BINS]) {
  std::vector<double> taps;
  LFftSetup fft(kDesignOrder);
  LComplexBuffer spectrum(kDesignSize);
  if (!fft.Size() || !spectrum.re) return taps;
  spectrum.re[0] = gains[0];
  for (int i = 1; i < kDesignSize / 2; ++i) spectrum.re[i] = spectrum.re[kDesignSize - i] = gains[i];
  spectrum.re[kDesignSize / 2] = gains[kDesignSize / 2 - 1];
  fft.Inverse(spectrum.re, spectrum.im);
  taps.resize(L_EQ_TAPS);
  // The mirrored spectrum gives a response centred on index 0, its left half wrapped to the end.
  // With a delay of 2047 the read begins at index 2049, and tap 2047 is the centre.
  for (int k = 0; k < L_EQ_TAPS; ++k)
    taps[size_t(k)] = spectrum.re[(L_EQ_DELAY + 2 + k) % kDesignSize] * 0.01 / kDesignSize;
  return taps;
}

LPartitionedConvolver::LPartitionedConvolver() : fft_(8) {}

// Slots are rounded up to a power of two so that a mask wraps the index: 300 taps in partitions of
// 128 make 3 partitions and 4 slots. ready_ is set last, so after a failure Process gives silence.
bool LPartitionedConvolver::Init(int taps) {
  ready_ = false;
  if (taps < 1 || fft_.Size() != kFft) return false;
  partitions_ = (taps + kPartition - 1) / kPartition;
  slots_ = 2;
  while (slots_ < partitions_) slots_ <<= 1;
  if (partitions_ > kMaxPartitions || !reversed_.Allocate(kPartition)) return false;
  spectra_.clear();
  line_.clear();
  spectra_.resize(size_t(partitions_ - 1));
  line_.resize(size_t(slots_));
  for (LComplexBuffer& b : spectra_)
    if (!b.Allocate(kFft)) return false;
  for (LComplexBuffer& b : line_)
    if (!b.Allocate(kFft)) return false;
  if (!sum_.Allocate(kFft)) return false;
  current_ = position_ = 0;
  ready_ = true;
  return true;
}

void LPartitionedConvolver::LoadTaps(const double* taps, int count) {
  if (!ready_) return;
  const auto tap = [&](int i) { return i < count ? taps[i] : 0.0; };
  for (int k = 0; k < kPartition; ++k) reversed_.re[kPartition - 1 - k] = tap(k);
  for (int j = 1; j < partitions_; ++j) {
    LComplexBuffer& s = spectra_[size_t(j - 1)];
    s.Clear();
    // ForwardReal divides by kFft here and again for the input; this factor cancels one division,
    // and the unscaled InverseReal the other. The upper half stays zero as padding.
    for (int k = 0; k < kPartition; ++k) s.re[k] = kFft * tap(j * kPartition + k);
    fft_.ForwardReal(s.re, s.im);
  }
}

// Clears past input and waiting tails, which share the slots; the taps stay loaded.
void LPartitionedConvolver::Reset() {
  for (LComplexBuffer& b : line_) b.Clear();
  current_ = position_ = 0;
}

namespace {

// sum over k = 0..P-1 of reversed[k] x in[k], in eight lanes.
double DirectSum(const double* reversed, const double* in) {
  __m128d a0 = _mm_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
  for (int k = 0; k < LPartitionedConvolver::kPartition; k += 8) {
    // Allocate aligns reversed to 16 bytes, but in can start at any sample and needs the unaligned
    // load. The loop relies on kPartition being a multiple of 8.
    a0 = _mm_add_pd(a0, _mm_mul_pd(_mm_load_pd(reversed + k), _mm_loadu_pd(in + k)));
    a1 = _mm_add_pd(a1, _mm_mul_pd(_mm_load_pd(reversed + k + 2), _mm_loadu_pd(in + k + 2)));
    a2 = _mm_add_pd(a2, _mm_mul_pd(_mm_load_pd(reversed + k + 4), _mm_loadu_pd(in + k + 4)));
    a3 = _mm_add_pd(a3, _mm_mul_pd(_mm_load_pd(reversed + k + 6), _mm_loadu_pd(in + k + 6)));
  }
  const __m128d sum = _mm_add_pd(_mm_add_pd(a0, a1), _mm_add_pd(a2, a3));
  return _mm_cvtsd_f64(_mm_add_sd(sum, _mm_unpackhi_pd(sum, sum)));
}

}  // namespace

// Each sample goes into the upper half of the current slot and the lower half of the next, so a
// full slot holds two partitions in a row, as overlap-save needs. A null out moves the history on
// without output.
void LPartitionedConvolver::Run(const float* in, float* out, int n, int stride) {
  const int mask = slots_ - 1;
  while (n > 0) {
    const int run = std::min(n, kPartition - position_);
    LComplexBuffer& cur = line_[size_t(current_)];
    LComplexBuffer& next = line_[size_t((current_ + 1) & mask)];
    for (int i = 0; i < run; ++i) {
      const double x = in[size_t(i) * stride];
      cur.re[position_ + kPartition + i] = x;
      next.re[position_ + i] = x;
    }
    // Output t takes the inputs t - P + 1 .. t, which the current slot holds
    // from its position + 1 on; the tail of the partitions further back
    // waits in the next slot.
    if (out)
      for (int i = 0; i < run; ++i) {
        const int at = position_ + i;
        out[size_t(i) * stride] = float(DirectSum(reversed_.re, cur.re + at + 1) + next.re[at + kPartition]);
      }
    position_ += run;
    in += size_t(run) * stride;
    if (out) out += size_t(run) * stride;
    n -= run;
    if (position_ == kPartition) EndPartition();
  }
}

// Works out what partitions 1 and up add to the coming partition's output. It must run as soon as
// a partition fills, since Run needs that tail for the very next sample.
void LPartitionedConvolver::EndPartition() {
  const int mask = slots_ - 1;
  const int c = current_;
  // Every slot holds real samples: the transform of half the size serves,
  // and only bins 0..P are used.
  fft_.ForwardReal(line_[size_t(c)].re, line_[size_t(c)].im);
  // Partition j meets slot c - j + 1; the sums stay in registers while the
  // partitions go by, two bins at a time.
  const double* xr[kMaxPartitions];
  const double* xi[kMaxPartitions];
  for (int j = 1; j < partitions_; ++j) {
    xr[j] = line_[size_t((c - j + 1) & mask)].re;
    xi[j] = line_[size_t((c - j + 1) & mask)].im;
  }
  for (int b = 0; b < kPartition; b += 2) {
    __m128d sr = _mm_setzero_pd(), si = sr;
    for (int j = 1; j < partitions_; ++j) {
      const LComplexBuffer& h = spectra_[size_t(j - 1)];
      const __m128d ar = _mm_load_pd(xr[j] + b), ai = _mm_load_pd(xi[j] + b);
      const __m128d br = _mm_load_pd(h.re + b), bi = _mm_load_pd(h.im + b);
      sr = _mm_add_pd(sr, _mm_sub_pd(_mm_mul_pd(ar, br), _mm_mul_pd(ai, bi)));
      si = _mm_add_pd(si, _mm_add_pd(_mm_mul_pd(ar, bi), _mm_mul_pd(ai, br)));
    }
    _mm_store_pd(sum_.re + b, sr);
    _mm_store_pd(sum_.im + b, si);
  }
  // Bin P has no partner in the pairwise loop, but InverseReal needs it.
  double nr = 0, ni = 0;
  for (int j = 1; j < partitions_; ++j) {
    const LComplexBuffer& h = spectra_[size_t(j - 1)];
    nr += xr[j][kPartition] * h.re[kPartition] - xi[j][kPartition] * h.im[kPartition];
    ni += xr[j][kPartition] * h.im[kPartition] + xi[j][kPartition] * h.re[kPartition];
  }
  sum_.re[kPartition] = nr;
  sum_.im[kPartition] = ni;
  fft_.InverseReal(sum_.re, sum_.im);
  // The slot two ahead is the oldest partition's input, read above: it
  // now carries the tail of the partition to come.
  LComplexBuffer& tail = line_[size_t((c + 2) & mask)];
  // The upper half is valid output; the lower half is spoiled by wrap-around, and Run overwrites
  // it with new input.
  std::memcpy(tail.re, sum_.re, sizeof(double) * kFft);
  current_ = (c + 1) & mask;
  position_ = 0;
}

void LPartitionedConvolver::Process(const float* in, float* out, int n, int stride) {
  if (!ready_) {
    for (int i = 0; i < n; ++i) out[size_t(i) * stride] = 0;
    return;
  }
  Run(in, out, n, stride);
}

void LPartitionedConvolver::Prime(const float* in, int n, int stride) {
  if (ready_) Run(in, nullptr, n, stride);
}

LFirEqualizerEffect::LFirEqualizerEffect() {
  for (double& g : gains) g = 100;
}

LSampleStreamRef LFirEqualizerEffect::CreateStream(const LSampleStreamRef& source) {
  LFirEqualizerStream* stream = new (std::nothrow) LFirEqualizerStream(source, gains);
  if (stream && !stream->IsReady()) {
    delete stream;
    stream = nullptr;
  }
  return LSampleStreamRef::FromPointer(stream);
}

LFirEqualizerStream::LFirEqualizerStream(const LSampleStreamRef& source, const double gains[L_EQ_GAIN_BINS])
    : LSampleFilter(source) {
  const int channels = Channels();
  const std::vector<double> taps = DesignEqualizerTaps(gains);
  if (taps.empty()) return;
  convolvers_.reset(new (std::nothrow) LPartitionedConvolver[size_t(channels)]);
  if (!convolvers_) return;
  for (int ch = 0; ch < channels; ++ch) {
    if (!convolvers_[ch].Init(L_EQ_TAPS)) return;
    convolvers_[ch].LoadTaps(taps.data(), L_EQ_TAPS);
  }
  buffer_.assign(size_t(kBufferFrames) * channels, 0.0f);
  // Set before the first fill, because without it Seek would stop after LSampleFilter::Seek.
  ready_ = true;
  const int32_t at = upstream_->GetPosition();
  // From the start the source need not seek: what precedes it is silence.
  if (at == 0)
    Fill(0);
  else
    Seek(at);
}

void LFirEqualizerStream::ReadSource(int bufferFrame, int frames) {
  const int channels = Channels();
  while (frames > 0) {
    const int n = std::min(frames, L_SAMPLE_BLOCK_FRAMES);
    upstream_->Read(buffer_.data() + size_t(bufferFrame) * channels, n);
    bufferFrame += n;
    frames -= n;
  }
}

// Fills the buffer for output frame `frame` with the source already at
// max(0, frame - 2047 - kLead), and primes the convolvers.
void LFirEqualizerStream::Fill(int32_t frame) {
  const int channels = Channels();
  bufferStart_ = int64_t(frame) - L_EQ_DELAY - kLead;
  const int silent = int(std::min<int64_t>(kBufferFrames, std::max<int64_t>(0, -bufferStart_)));
  ZeroSampleFrames(channels, buffer_.data(), silent);
  ReadSource(silent, kBufferFrames - silent);
  position_ = 0;
  const int P = LPartitionedConvolver::kPartition;
  // Skips to the first source frame divisible by P, so that partitions are cut at the same frames
  // after a seek as in reading on. With P at 128 and bufferStart_ at -2057, first is 9.
  const int first = int(((-bufferStart_) % P + P) % P);
  const int last = kLead + L_EQ_TAPS - 1;  // the first frame the next Read gives
  for (int ch = 0; ch < channels; ++ch) {
    convolvers_[ch].Reset();
    convolvers_[ch].Prime(buffer_.data() + size_t(first) * channels + ch, last - first, channels);
  }
}

void LFirEqualizerStream::Read(float* dst, int frames) {
  const int channels = Channels();
  if (!ready_) {
    upstream_->Read(dst, frames);
    ZeroSampleFrames(channels, dst, frames);
    return;
  }
  int done = 0;
  while (done < frames) {
    if (position_ == kBlock) {
      // Slides the lead and history down to make room for one new block; the convolvers keep their
      // state and need no priming.
      std::memmove(buffer_.data(), buffer_.data() + size_t(kBlock) * channels,
                   sizeof(float) * size_t(kLead + kHistory) * channels);
      bufferStart_ += kBlock;
      ReadSource(kLead + kHistory, kBlock);
      position_ = 0;
    }
    const int k = std::min(frames - done, kBlock - position_);
    // The input runs L_EQ_TAPS - 1 - L_EQ_DELAY frames ahead of the output frame, to make up for
    // the delay in the taps.
    const float* in = buffer_.data() + size_t(kLead + position_ + L_EQ_TAPS - 1) * channels;
    for (int ch = 0; ch < channels; ++ch)
      convolvers_[ch].Process(in + ch, dst + size_t(done) * channels + ch, k, channels);
    position_ += k;
    done += k;
  }
}

int32_t LFirEqualizerStream::GetPosition() {
  // The source stands at the buffer's end, so the distance from there back to the output frame is
  // taken off.
  return upstream_->GetPosition() + position_ - (kLead + kHistory + kBlock - L_EQ_DELAY - kLead);
}

void LFirEqualizerStream::Seek(int32_t frame) {
  if (!ready_) {
    LSampleFilter::Seek(frame);
    return;
  }
  // The source must be placed before Fill, which reads from wherever it stands. A start before 0
  // is held at 0, and Fill puts silence in front.
  const int64_t start = int64_t(frame) - L_EQ_DELAY - kLead;
  upstream_->Seek(int32_t(std::max<int64_t>(0, start)));
  Fill(frame);
}
