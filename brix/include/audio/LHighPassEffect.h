// The second-order high pass (Q 0.707) of the "High Pass" sound effect.
#pragma once

#include <vector>

#include "audio/LSoundEffect.h"

class LHighPassEffect : public LSoundEffect {
 public:
  explicit LHighPassEffect(int32_t hz = 2000) : frequency(hz) {}
  LSampleStreamRef CreateStream(const LSampleStreamRef& source) override;

  int32_t frequency;
};

class LHighPassStream : public LSampleFilter {
 public:
  // A frequency of 0 or less is 10 Hz.
  LHighPassStream(const LSampleStreamRef& source, int32_t frequency);
  void Read(float* dst, int frames) override;
  void Seek(int32_t frame) override;

 private:
  struct State {
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  };
  float b0_ = 0, b1_ = 0, a1_ = 0, a2_ = 0;
  std::vector<State> states_;
};
