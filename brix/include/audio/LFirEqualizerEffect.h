// The equaliser: a curve of gains over frequency becomes a 4,095-tap
// linear-phase FIR filter (frequency sampling with a 4,096-point FFT), run
// through a zero-latency, uniformly partitioned FFT convolver. The output is
// aligned with the source: output frame t is centred on source frame t.
#pragma once

#include <memory>
#include <vector>

#include "audio/LDrawnCurve.h"
#include "audio/LFftSetup.h"
#include "audio/LSoundEffect.h"

constexpr int L_EQ_GAIN_BINS = 2049;  // bin b stands for b x rate / 4098 Hz
constexpr int L_EQ_TAPS = 4095;
constexpr int L_EQ_DELAY = 2047;  // the centre tap

// n centre frequencies of n bands over ten octaves from 20 Hz.
std::vector<int32_t> EqualizerBandFrequencies(int n);

// The curve as 2,049 bin gains in percent (100 is unity): bells in dB when
// the curve is in slider mode with 3 sliders or more, otherwise the drawn
// value points joined linearly in gain. A rate of 0 or less is 44,100 Hz.
void BuildEqualizerGains(const LDrawnCurve& curve, double gains[L_EQ_GAIN_BINS], int32_t rate);

// The 4,095 taps of the filter of the gains, centred on tap 2,047, without
// windowing. Empty when out of memory.
std::vector<double> DesignEqualizerTaps(const double gains[L_EQ_GAIN_BINS]);

// Convolution with a long filter at no latency: the first 128 taps directly,
// the rest by partitions of 128 taps in the frequency domain.
class LPartitionedConvolver {
 public:
  static constexpr int kPartition = 128;  // P
  static constexpr int kFft = 2 * kPartition;
  static constexpr int kMaxPartitions = 64;  // filters up to 8,192 taps

  LPartitionedConvolver();
  // False when out of memory or for more than kMaxPartitions partitions
  // (then Process gives silence).
  bool Init(int taps);
  // taps x count doubles; fewer than Init's count are padded with zeros.
  void LoadTaps(const double* taps, int count);
  // Forgets every input (the delay line and the partition position).
  void Reset();
  // n inputs every stride-th float from in into n outputs every stride-th
  // float at out (in and out may be the same).
  void Process(const float* in, float* out, int n, int stride);
  // Runs inputs through without keeping the output.
  void Prime(const float* in, int n, int stride);

 private:
  // Process, or Prime when out is null.
  void Run(const float* in, float* out, int n, int stride);
  void EndPartition();

  LFftSetup fft_;
  int partitions_ = 0;  // K
  int slots_ = 0;       // D, a power of two not below K
  int current_ = 0;
  int position_ = 0;
  LComplexBuffer reversed_;              // partition 0 in time, last tap first (re only)
  std::vector<LComplexBuffer> spectra_;  // partitions 1..K-1
  std::vector<LComplexBuffer> line_;     // the frequency-domain delay line
  LComplexBuffer sum_;
  bool ready_ = false;
};

class LFirEqualizerEffect : public LSoundEffect {
 public:
  LFirEqualizerEffect();
  LSampleStreamRef CreateStream(const LSampleStreamRef& source) override;

  double gains[L_EQ_GAIN_BINS];  // percent
};

class LFirEqualizerStream : public LSampleFilter {
 public:
  LFirEqualizerStream(const LSampleStreamRef& source, const double gains[L_EQ_GAIN_BINS]);
  void Read(float* dst, int frames) override;
  int32_t GetPosition() override;
  // Before the source's start the history is silence, whatever the source
  // does with a negative seek, so the output stays aligned. The samples
  // after a seek equal those of reading on from the start, bit for bit.
  void Seek(int32_t frame) override;

  // False when the filter could not be allocated.
  bool IsReady() const { return ready_; }

  // The convolvers' partitions start on source frames that are multiples of
  // the partition length, and a seek primes them from a lead of frames
  // before the 4,095 the filter needs, so every partition they sum holds the
  // same samples as in a continuous reading.
  static constexpr int kLead = 2 * LPartitionedConvolver::kPartition;
  static constexpr int kHistory = L_EQ_TAPS;  // frames kept before the block
  static constexpr int kBlock = L_SAMPLE_BLOCK_FRAMES;
  static constexpr int kBufferFrames = kLead + kHistory + kBlock;

 private:
  void Fill(int32_t frame);
  void ReadSource(int bufferFrame, int frames);

  std::unique_ptr<LPartitionedConvolver[]> convolvers_;  // one per channel
  std::vector<float> buffer_;                            // kBufferFrames x channels
  int64_t bufferStart_ = 0;                              // the source frame of buffer frame 0
  int position_ = 0;                                     // in the block
  bool ready_ = false;
};
