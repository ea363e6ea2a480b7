// Converters between sample rates and channel layouts: streams on the
// reading side (a stream of another format read as the one wanted), sinks on
// the writing side (samples of one format written into a sink of another).
//
// Multichannel frames follow the WAVE order: 4 channels are front left,
// front right, back left, back right; 6 are front left, front right,
// centre, low-frequency, left and right surround; 8 are those with c4/c5 the
// back pair and c6/c7 the side pair.
#pragma once

#include "audio/LSampleStream.h"
#include "audio/LSoundEffect.h"

#include <cstdint>
#include <memory>

// -3 dB, the weight of channels folded into a neighbour pair.
constexpr float L_MINUS_3_DB = 0.70794576f;

// The coefficient tables of one ratio, shared by the filters of that ratio
// (see BuildResampleFilter).
struct LResampleTable;

// A polyphase filter: output frame f takes its taps around source frame
// f * M / L, from row (f * M) mod L. Rows are padded with zeros to a
// multiple of 8 taps (stride) so the vector paths can read whole groups.
struct LResampleFilter {
  int32_t phases = 0;  // L
  int32_t step = 0;    // M
  int taps = 0;
  int stride = 0;
  // Both tables start on a cache line, so that no vector load of a row
  // straddles two.
  // The tables are read only; they live while a filter holds them.
  const float* coefficients = nullptr;  // phases x stride
  const float* pairs = nullptr;         // the same with every tap doubled, for the stereo sink (or null)
  std::shared_ptr<LResampleTable> table;

  bool IsEmpty() const { return !coefficients; }
  const float* Row(int32_t phase) const { return coefficients + static_cast<size_t>(phase) * stride; }
};

// The vector paths of the resamplers' inner products; all give the same bits.
enum LResampleVectorLevel : int {
  L_RESAMPLE_PLAIN = 0,
  L_RESAMPLE_SSE2 = 1,
  L_RESAMPLE_AVX = 2,
  L_RESAMPLE_AVX512 = 3,
};
// The widest level this processor runs (probed once).
int GetResampleVectorLevel();
// For tests and benchmarks: streams and sinks made after the call run the
// given level (never wider than the processor's); negative returns to the
// probed one.
void SetResampleVectorLevel(int level);

// Windowed-sinc (Kaiser) filter from inRate to outRate with an odd number of
// taps. The exact ratio has L = outRate / gcd; the approximate one looks for
// the closest L/M with L up to 255. False (and an empty filter) for an even
// tap count, an input rate below 1 or no memory for the table; an output
// rate below 1 counts as 44,100 Hz.
//
// A table depends only on the ratio in lowest terms, the taps and the
// approximation, and an odd ratio's takes megabytes (47,993 phases of 64
// taps are 12 MB): the filters of one such key share one table (and the
// stereo sink's copy), which a process-wide cache holds while any filter does. Any
// thread may build filters.
bool BuildResampleFilter(int32_t inRate, int32_t outRate, int taps, bool approximate, LResampleFilter* filter);
// For tests: the tables the cache holds for filters now.
int GetSharedResampleTableCount();
// The filter's window: the first seven terms of the series of I0.
double BesselI0(double x);

// Maps a stream to another channel count. Its one parameter is the target
// channel count (uint8).
class LChannelMapEffect : public LSoundEffect {
 public:
  explicit LChannelMapEffect(uint8_t channels) : channels_(channels) {}
  // The source itself when it is bad, when the target count is 0 or equals
  // the source's; otherwise a converting stream.
  LSampleStreamRef CreateStream(const LSampleStreamRef& source) override;
  int32_t GetParamCount() const override { return 1; }
  void SetParam(int index, const void* value) override;
  uint8_t Channels() const { return channels_; }

 private:
  uint8_t channels_;
};

// Resamples a stream with the 63-tap filter. Its parameters are the target
// rate (int32) and the approximate-ratio flag (uint8).
class LResampleEffect : public LSoundEffect {
 public:
  // A rate of 0 or less becomes 44,100 Hz.
  LResampleEffect(int32_t rate, bool approximate) : rate_(rate > 0 ? rate : 44100), approximate_(approximate) {}
  // The source itself at the same rate, the shared null stream for a bad
  // source, two stages (through twice the target rate) when the target is
  // below a quarter of the source rate, otherwise one.
  LSampleStreamRef CreateStream(const LSampleStreamRef& source) override;
  int32_t GetParamCount() const override { return 2; }
  void SetParam(int index, const void* value) override;
  int32_t Rate() const { return rate_; }
  bool IsApproximate() const { return approximate_; }

 private:
  int32_t rate_;
  bool approximate_;
};

// Converts a stream in place to a rate and channel count, resampling at the
// smaller of the two channel counts.
void ConvertSampleStream(int32_t rate, int channels, LSampleStreamRef& stream);

// The output channels of a stream-side channel conversion, frame by frame:
// 2 -> 1 sums, 6 and 8 -> 1 and 2 fold the surround channels at -3 dB, 4 -> 2
// averages front and back, 8 -> 6 folds the side pair into the back pair,
// and any other pair takes channel i from source channel i mod the source
// count.
void MapSampleChannels(const float* src, int srcChannels, float* dst, int dstChannels, int frames);
// The largest output magnitude per unit of input peak of that mapping.
float ChannelMapGain(int srcChannels, int dstChannels);

// Rate conversion of a stream with a 63-tap polyphase filter. Its peak is
// twice the source's when that is 8 or less, for the filter's overshoot.
class LResampleStream : public LSampleFilter {
 public:
  LResampleStream(const LSampleStreamRef& source, int32_t rate, bool approximate);
  ~LResampleStream() override;

  void Read(float* dst, int frames) override;
  int32_t GetPosition() override;
  int32_t GetLength() override;
  // A negative frame seeks to 0; before the source's start the history is
  // silence.
  void Seek(int32_t frame) override;
  bool GetInfo(int key, int32_t* value) override { return value && LSampleFilter::GetInfo(key, value); }

  const LResampleFilter& Filter() const { return filter_; }
  const LSampleStreamRef& Source() const { return upstream_; }

  static constexpr int kTaps = 63;
  static constexpr int kHalf = kTaps / 2;
  static constexpr int kBufferFrames = 32768;
  static constexpr int kPlaneFrames = kTaps + kBufferFrames;

 private:
  void Refill();
  // Where upstream frames for buffer frame at are read to, and then put in
  // their place (stereo is held in two planes).
  float* ReadTarget(int32_t at);
  void Place(int32_t at, int frames);

  LResampleFilter filter_;
  int32_t readIndex_ = kHalf + 1;  // buffer frame where the window starts
  int32_t phase_ = 0;
  int32_t fill_ = 0;                   // source frames after the head
  float* buffer_ = nullptr;            // channels x kPlaneFrames: interleaved, or for stereo a left and a right plane
  std::unique_ptr<float[]> incoming_;  // stereo: upstream frames before they are split into the planes
  int level_;                          // the vector path, chosen once
};

// A sink that changes the channel count before the target: 1 -> 2 doubles,
// 2 -> 1 averages, 2 -> 4 copies the front pair to the back pair, 2 -> 6
// writes c0, c1, c0, c0, c0, c0. Its rate is the target's.
class LChannelConvertSink : public LSampleSink {
 public:
  LChannelConvertSink(const LSampleSinkRef& target, int channels);
  void Write(const float* samples, int frames) override;
  void Truncate(int frames) override;
  static bool Supports(int inChannels, int outChannels);

 private:
  LSampleSinkRef target_;
  std::unique_ptr<float[]> buffer_;
};

// A sink that changes the rate before the target with a 15-tap exact-ratio
// filter. Destroying it flushes the filter, so the last input reaches the
// target.
class LRateConvertSink : public LSampleSink {
 public:
  LRateConvertSink(const LSampleSinkRef& target, int32_t rate);
  ~LRateConvertSink() override;
  void Write(const float* samples, int frames) override;
  void Truncate(int frames) override;

  static constexpr int kTaps = 15;

 private:
  void Append(const float* samples, int frames);
  void Process();
  void FlushOutput();
  void Restart();

  LSampleSinkRef target_;
  LResampleFilter filter_;
  std::unique_ptr<float[]> input_;   // channels x (8192 + kTaps)
  std::unique_ptr<float[]> output_;  // channels x 8192
  int held_ = 0;                     // input frames held
  int32_t skip_ = 0;                 // input frames the filter stepped past what was held
  int waiting_ = 0;                  // output frames not yet written
  int32_t phase_ = 0;
  int level_;
};

// The target itself when the channel counts are equal, a converting sink for
// the pairs it supports, and a null sink (that discards) for any other.
LSampleSinkRef CreateChannelConvertSink(const LSampleSinkRef& target, int channels);
// The target itself at the same rate, otherwise a rate-converting sink.
LSampleSinkRef CreateRateConvertSink(const LSampleSinkRef& target, int32_t rate);
// Wraps a sink so that samples of the given rate and channel count can be
// written into it, resampling at the smaller channel count.
void AdaptSinkToFormat(int32_t rate, int channels, LSampleSinkRef& sink);
