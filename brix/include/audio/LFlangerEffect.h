// Single-voice flanger: one tap swept around a short delay, mixed with the
// dry sound. No feedback.
#pragma once

#include "audio/LChorusEffect.h"

class LFlangerEffect : public LModulationEffect {
 public:
  LFlangerEffect() { SetDefaults(); }
  LSampleStreamRef CreateStream(const LSampleStreamRef& source) override;
  void GetName(wchar_t* name) const override;
  int32_t GetTypeId() const override { return 7; }
  LSoundEffect* Clone() const override;

  // 0 "Delay" int32 0..100 "ms"; 1 "Modulation Frequency" double 0..10
  // "Hz"; 2 "Modulation Depth" int32 0..100 "%"; 3 "Gain" int32 0..100 "%".
  int32_t GetParamCount() const override { return 4; }
  void SetParam(int index, const void* value) override;
  void GetParamInfo(int index, LEffectParamInfo* info) const override;
  // Delay 5, frequency 0.5, depth 70, gain 60.
  void SetDefaults() override;

 protected:
  const LModulationPreset* Presets(int* count) const override;
};

// The delay is rate x delay / 1000 frames, whole.
class LFlangerStream : public LModulatedDelayStream {
 public:
  LFlangerStream(const LSampleStreamRef& source, const LFlangerEffect& effect);
  static Sweep SweepOf(int32_t rate, const LFlangerEffect& effect);
};
