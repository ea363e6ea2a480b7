// Waveshaping distortion: a continuous curve, steeper than 1 below a quarter
// of the level and flattening above the level.
#pragma once

#include "audio/LSoundEffect.h"

class LDistortionEffect : public LSoundEffect {
 public:
  LDistortionEffect() { SetDefaults(); }
  LSampleStreamRef CreateStream(const LSampleStreamRef& source) override;
  void GetName(wchar_t* name) const override;
  int32_t GetTypeId() const override { return 5; }
  LSoundEffect* Clone() const override;

  // 0 "Degree" double 0..100 "%"; 1 "Level" dB -20..12 (the level scale of
  // LevelDbToGain).
  int32_t GetParamCount() const override { return 2; }
  void SetParam(int index, const void* value) override;
  void GetParamInfo(int index, LEffectParamInfo* info) const override;

  bool Save(LSdfWriter& writer) const override;
  void LoadValues(LSdfReader& reader, const LSdfChunk& parent) override;

  int32_t GetPresetCount() const override;
  void GetPresetName(int index, wchar_t* name) const override;
  void ApplyPreset(int index) override;
  int32_t GetCurrentPreset() const override;
  void SetDefaults() override;

  // The level as a byte of the level scale.
  int8_t LevelDb() const;

  double degree = 0.5;  // 0..1
  float level = 0.1f;   // linear
  int32_t mix = 100;    // percent of the shaped sound

 protected:
  bool LoadTagged(LSdfChunk& chunk) override;
};

// The curve: y for x with the level v and degree d.
float DistortSample(float x, float level, double degree);

class LDistortionStream : public LSampleFilter {
 public:
  LDistortionStream(const LSampleStreamRef& source, const LDistortionEffect& effect);
  void Read(float* dst, int frames) override;

 private:
  float t1_, t2_, e_, s0_, s1_, f_, h_;
  float wet_, dry_;
};
