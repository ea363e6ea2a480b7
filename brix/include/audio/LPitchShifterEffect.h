// "Pitch Shifter": plays a sound faster or slower with its pitch moved by the
// same factor, by resampling it to rate / ratio and presenting the result at
// the unchanged rate.
#pragma once

#include "audio/LSoundEffect.h"

constexpr double L_PITCH_MIN_RATIO = double(0.1f);

class LPitchShifterEffect : public LSoundEffect {
 public:
  LPitchShifterEffect() = default;
  LPitchShifterEffect(double ratio, bool exact) : ratio(ratio), mode(exact ? 1 : 0) {}
  // A ratio below 0.1 is 0.1. The resampler is asked for the exact ratio
  // when the mode flag is set, an approximate one when it is clear.
  LSampleStreamRef CreateStream(const LSampleStreamRef& source) override;
  void GetName(wchar_t* name) const override;
  int32_t GetTypeId() const override { return 13; }
  LSoundEffect* Clone() const override;

  // 0 "Pitch", double 0.1..2, no unit.
  int32_t GetParamCount() const override { return 1; }
  void SetParam(int index, const void* value) override;
  void GetParamInfo(int index, LEffectParamInfo* info) const override;

  bool Save(LSdfWriter& writer) const override;
  void LoadValues(LSdfReader& reader, const LSdfChunk& parent) override;
  void SetDefaults() override { ratio = 1.0; }

  double ratio = 1.0;
  uint8_t mode = 0;

 protected:
  bool LoadTagged(LSdfChunk& chunk) override;
};

// Declares the source's rate, channels and peak while reading the source
// resampled to trunc(rate / ratio): positions and lengths are frames of the
// resampled stream.
class LPitchShiftStream : public LSampleFilter {
 public:
  LPitchShiftStream(const LSampleStreamRef& source, double ratio, bool exact);
  void Read(float* dst, int frames) override;
};
