// Reverberation: per side eight parallel damped comb filters and four
// allpass filters in series, with wet and dry gains.
#pragma once

#include <memory>
#include <vector>

#include "audio/LSoundEffect.h"

class LReverbEffect : public LSoundEffect {
 public:
  LReverbEffect() { SetDefaults(); }
  LSampleStreamRef CreateStream(const LSampleStreamRef& source) override;
  void GetName(wchar_t* name) const override;
  int32_t GetTypeId() const override { return 8; }
  LSoundEffect* Clone() const override;

  // 0 "Decay" int32 1..4000 "ms"; 1 "Diffusion" uint8 0..100 "%"; 2 "Wet"
  // dB -127..40; 3 "Dry" dB -127..40.
  int32_t GetParamCount() const override { return 4; }
  void SetParam(int index, const void* value) override;
  void GetParamInfo(int index, LEffectParamInfo* info) const override;

  // Wet and dry are written as linear gains and read back as decibel bytes.
  bool Save(LSdfWriter& writer) const override;
  void LoadValues(LSdfReader& reader, const LSdfChunk& parent) override;

  int32_t GetPresetCount() const override;
  void GetPresetName(int index, wchar_t* name) const override;
  void ApplyPreset(int index) override;
  int32_t GetCurrentPreset() const override;
  void SetDefaults() override;

  int32_t decay = 100;     // ms
  uint8_t diffusion = 20;  // percent
  int8_t wet = 0;          // dB, -127 silence
  int8_t dry = 0;          // dB, -127 silence

 protected:
  bool LoadTagged(LSdfChunk& chunk) override;
};

// The frames a seek runs through the reverb before its target, so that the
// tail of the preceding sound is there.
constexpr int32_t L_REVERB_PRIME_FRAMES = 8192;

// Mono sources reverberate as the left side (right input silent); for more
// than two channels the first two are left and right and the others pass
// with the dry gain.
class LReverbStream : public LSampleFilter {
 public:
  LReverbStream(const LSampleStreamRef& source, const LReverbEffect& effect);
  void Read(float* dst, int frames) override;
  // Clears every line and filter state, then runs up to
  // L_REVERB_PRIME_FRAMES frames before the target through the reverb.
  void Seek(int32_t frame) override;

  // The delay lengths at the stream's rate: 8 combs, then 4 allpasses, of
  // the given side (0 left, 1 right).
  static void DelayLengths(int32_t rate, int side, int32_t lengths[12]);

 private:
  struct Comb {
    std::unique_ptr<float[]> line;
    size_t size = 0, p = 0;
    float store = 0;
  };
  struct Allpass {
    std::unique_ptr<float[]> line;
    size_t size = 0, p = 0;
  };
  void Reset();
  void ProcessBlock(float* samples, int frames);

  float feedback_;
  float damp1_, damp2_;
  float wet_, dry_;
  Comb combs_[2][8];
  Allpass allpasses_[2][4];
  std::vector<float> scratch_;  // the frames a seek runs through
  std::vector<float> input_;    // the combs' input of a block
  std::vector<float> side_[2];  // each side's reverberation of a block
};
