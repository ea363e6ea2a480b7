// "Low Pass": a one-pole low pass, y += (x - y) c with c = 1 - e^(-2 pi f / rate).
#pragma once

#include <vector>

#include "audio/LSoundEffect.h"

// The effect holds just the cutoff in hertz, reached as parameter 0, through presets or directly.
// The filtering belongs to LLowPassStream, which takes the frequency by value, so changing the
// field later does not by itself alter a stream already made.
class LLowPassEffect : public LSoundEffect {
 public:
  LSampleStreamRef CreateStream(const LSampleStreamRef& source) override;
  void GetName(wchar_t* name) const override;
  int32_t GetTypeId() const override { return 15; }
  LSoundEffect* Clone() const override;

  // 0 "Frequency", int32 1..20000 "Hz".
  int32_t GetParamCount() const override { return 1; }
  void SetParam(int index, const void* value) override;
  void GetParamInfo(int index, LEffectParamInfo* info) const override;

  bool Save(LSdfWriter& writer) const override;
  void LoadValues(LSdfReader& reader, const LSdfChunk& parent) override;

  int32_t GetPresetCount() const override;
  void GetPresetName(int index, wchar_t* name) const override;
  void ApplyPreset(int index) override;
  int32_t GetCurrentPreset() const override;
  void SetDefaults() override { frequency = 1600; }

  // Starts at the same 1600 that SetDefaults assigns, as no constructor here calls it; change both
  // together.
  int32_t frequency = 1600;

 protected:
  bool LoadTagged(LSdfChunk& chunk) override;
};

class LLowPassStream : public LSampleFilter {
 public:
  LLowPassStream(const LSampleStreamRef& source, int32_t frequency);
  void Read(float* dst, int frames) override;
  void Seek(int32_t frame) override;

  float Coefficient() const { return c_; }

 private:
  // By the formula above, 1600 Hz at a rate of 44100 gives about 0.204, so y moves a fifth of the
  // way to x per frame.
  float c_;
  std::vector<float> state_;
};
