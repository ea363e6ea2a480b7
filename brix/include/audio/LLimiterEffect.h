// The look-ahead peak limiter: put in front of every 16-bit output so that
// no sample passes the ceiling (32767/32768 there).
#pragma once

#include <vector>

#include "audio/LSoundEffect.h"

class LLimiterEffect : public LSoundEffect {
 public:
  explicit LLimiterEffect(float ceiling = L_PEAK_16_BIT) : ceiling(ceiling) {}
  // The source itself when its peak (16.0 for an empty handle) is at or
  // below the ceiling, else a new LLimiterStream.
  LSampleStreamRef CreateStream(const LSampleStreamRef& source) override;

  float ceiling;
};

// Reads three blocks ahead and moves the gain by a constant step per frame
// inside each block, never above the gain that brings the block's peak to
// the ceiling. Blocks are rate/35 frames, rate/70 on an open-ended source
// (less delay behind a file being written), within 16..8192.
class LLimiterStream : public LSampleFilter {
 public:
  LLimiterStream(const LSampleStreamRef& source, float ceiling);
  void Read(float* dst, int frames) override;
  int32_t GetPosition() override;
  int32_t GetLength() override;
  void Seek(int32_t frame) override;
  // Key 4: the frames held buffered. Key 1: the position is moved back by
  // what this stream holds, converted by the source (key 6), then forwarded.
  bool GetInfo(int key, int32_t* value) override;

  int BlockFrames() const { return block_; }

 private:
  float BlockGain(const float* samples) const;
  void ReadBlock(float* dst, float* gain);
  void ComputeStep();
  void Prime();

  float ceiling_;
  int block_;
  std::vector<float> buffers_[3];  // current, next, after next
  float gains_[4] = {1, 1, 1, 1};  // previous, current, next, after next
  // Kept in double so that a ramp over a long block lands on its target
  // instead of drifting past it.
  double gain_ = 1;
  double step_ = 0;
  int position_;
};
