// Streams and sinks for the tests of tasks and the audio cache: a ramp of
// known samples, optionally growing like a decoder still at work, and a sink
// that keeps what it is given.
#pragma once

#include <vector>

#include "audio/LSampleStream.h"

namespace ktest {

// Sample i (interleaved) is scale x ((i % 1000) + 1) / 1000.
inline float RampSample(int64_t i, float scale) { return scale * float(i % 1000 + 1) / 1000.0f; }

class RampStream : public LSampleStream {
 public:
  RampStream(int32_t rate, int channels, int32_t length, float scale = 0.5f, float peak = L_PEAK_16_BIT)
      : LSampleStream(rate, channels, peak),
        length_(length),
        scale_(scale) {}
  void Read(float* dst, int frames) override {
    for (int64_t i = 0; i < int64_t(frames) * Channels(); ++i) {
      const int64_t at = int64_t(position_) * Channels() + i;
      dst[i] = position_ + i / Channels() < length_ ? RampSample(at, scale_) : 0.0f;
    }
    position_ += frames;
    if (failAt_ >= 0 && position_ >= failAt_) SetStatus(L_STREAM_CANNOT_OPEN);
  }
  int32_t GetPosition() override { return position_; }
  int32_t GetLength() override { return length_; }
  void Seek(int32_t frame) override { position_ = frame; }
  // The stream turns bad once a read reaches the frame.
  int32_t failAt_ = -1;

 protected:
  int32_t position_ = 0;
  int32_t length_;
  float scale_;
};

// A decoder at work: the length grows by `step` frames after every
// `waitsPerStep`-th wait, up to `total`, then the stream closes (or, with
// dieAfterWaits, turns bad after that many waits without closing).
class GrowingStream : public RampStream {
 public:
  GrowingStream(int32_t rate, int channels, int32_t total, int32_t step, int waitsPerStep)
      : RampStream(rate, channels, 0),
        total_(total),
        step_(step),
        waitsPerStep_(waitsPerStep) {}
  bool IsOpenEnded() override { return open_; }
  void Wait(int) override {
    ++waits;
    if (dieAfterWaits >= 0 && waits >= dieAfterWaits) {
      SetStatus(L_STREAM_CANNOT_OPEN);
      return;
    }
    if (waits % waitsPerStep_ != 0) return;
    length_ = length_ + step_ < total_ ? length_ + step_ : total_;
    if (length_ == total_ && dieAfterWaits < 0) open_ = false;
  }
  int waits = 0;
  int dieAfterWaits = -1;

 private:
  int32_t total_, step_;
  int waitsPerStep_;
  bool open_ = true;
};

class KeepingSink : public LSampleSink {
 public:
  KeepingSink(int32_t rate, int channels, int32_t failAt = -1) : LSampleSink(rate, channels), failAt_(failAt) {}
  void Write(const float* samples, int frames) override {
    samples_.insert(samples_.end(), samples, samples + size_t(frames) * Channels());
    framesWritten_ += frames;
    if (failAt_ >= 0 && framesWritten_ >= failAt_) SetStatus(L_STREAM_NULL);
  }
  std::vector<float> samples_;

 private:
  int32_t failAt_;
};

// The frames of a ramp of the given shape, for comparison with a sink.
inline std::vector<float> RampSamples(int channels, int32_t frames, float scale = 0.5f) {
  std::vector<float> out(size_t(frames) * channels);
  for (size_t i = 0; i < out.size(); ++i) out[i] = RampSample(int64_t(i), scale);
  return out;
}

}  // namespace ktest
