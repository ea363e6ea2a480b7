// A stream over raw interleaved float32 samples held in memory, shared by
// the tools that run the sound effects for the outside checks.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "audio/LSampleStream.h"

// Reads the samples it owns; silence past their end.
class MemoryStream : public LSampleStream {
 public:
  MemoryStream(int32_t rate, int channels, std::vector<float> samples)
      : LSampleStream(rate, channels, L_PEAK_16_BIT), samples_(std::move(samples)) {}
  void Read(float* dst, int frames) override {
    for (int i = 0; i < frames * Channels(); ++i) {
      const size_t at = static_cast<size_t>(position_) * Channels() + i;
      dst[i] = at < samples_.size() ? samples_[at] : 0.0f;
    }
    position_ += frames;
  }
  int32_t GetPosition() override { return position_; }
  int32_t GetLength() override { return static_cast<int32_t>(samples_.size() / Channels()); }
  void Seek(int32_t frame) override { position_ = frame; }

 private:
  std::vector<float> samples_;
  int32_t position_ = 0;
};
