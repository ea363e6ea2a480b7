// A four-band noise gate: the sound is split into four bands (the part below
// 50 Hz is dropped) and each band's gain follows how far its peak stands
// above its neighbours' and its threshold, one block ahead.
#pragma once

#include <vector>

#include "audio/LSoundEffect.h"

class LNoiseRemovalEffect : public LSoundEffect {
 public:
  // The source itself when it is bad, else a new LNoiseRemovalStream.
  LSampleStreamRef CreateStream(const LSampleStreamRef& source) override;

  int8_t thresholds[4] = {0, 0, 0, 0};  // dB, one per band
};

// The gains of the four bands from their peaks in one block: each band's
// peak less a share of its neighbours', times the inverse of its threshold
// gain, held within 0..1.
void NoiseGateGains(const float peaks[4], const float inverseThresholds[4], float gains[4]);

class LNoiseRemovalStream : public LSampleFilter {
 public:
  LNoiseRemovalStream(const LSampleStreamRef& source, const int8_t thresholds[4]);
  void Read(float* dst, int frames) override;
  int32_t GetPosition() override;
  void Seek(int32_t frame) override;

  int BlockFrames() const { return block_; }
  float BandGain(int band) const { return gains_[band]; }

 private:
  // Reads a block and splits it into the bands of the given set.
  void ReadSet(int set);
  void SetGains(int set, float gains[4]) const;
  void Prime();

  double k_[4];
  float inverse_[4];
  int block_;
  std::vector<double> states_;  // four per channel
  std::vector<float> bands_[2][4];
  int playing_ = 0;  // the set being played; the other is the next
  float gains_[4] = {};
  float steps_[4] = {};
  int position_ = 0;
};
