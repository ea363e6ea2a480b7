// Plain gain ("Amplify") and a gain that follows timed points.
#pragma once

#include <vector>

#include "audio/LSoundEffect.h"

class LAmplifyEffect : public LSoundEffect {
 public:
  LSampleStreamRef CreateStream(const LSampleStreamRef& source) override;
  void GetName(wchar_t* name) const override;
  int32_t GetTypeId() const override { return 1; }
  LSoundEffect* Clone() const override;

  // 0 "Gain Percentage", int32 1..400 "%": the gain x 100 rounded up.
  int32_t GetParamCount() const override { return 1; }
  void SetParam(int index, const void* value) override;
  void GetParamInfo(int index, LEffectParamInfo* info) const override;

  bool Save(LSdfWriter& writer) const override;
  void LoadValues(LSdfReader& reader, const LSdfChunk& parent) override;

  int32_t GetPresetCount() const override;
  void GetPresetName(int index, wchar_t* name) const override;
  void ApplyPreset(int index) override;
  int32_t GetCurrentPreset() const override;
  void SetDefaults() override { gain = 1.0f; }

  float gain = 1.0f;

 protected:
  bool LoadTagged(LSdfChunk& chunk) override;
};

// Multiplies every sample by a fixed gain; bit-exact when the gain is 1.
class LAmplifyStream : public LSampleFilter {
 public:
  LAmplifyStream(const LSampleStreamRef& source, float gain);
  void Read(float* dst, int frames) override;

 private:
  float gain_;
};

// A point of a gain envelope: a time in ms of the source's time line and a
// value of the volume scale (VolumeValueToDb).
struct LGainPoint {
  int32_t ms = 0;
  double value = 0;
};

// A volume value as a decibel byte: 12v above 0, 48v below (so -1..0..+1
// spans -48..0..+12 dB) and silence for exactly -1; rounded half away from
// zero and held within -127..127.
int8_t VolumeValueToDb(double value);

// Moves the gain linearly between consecutive points (times in ascending
// order); frames before the first point pass unchanged, and after the last
// its gain holds.
class LGainEnvelopeStream : public LSampleFilter {
 public:
  LGainEnvelopeStream(const LSampleStreamRef& source, const std::vector<LGainPoint>& points);
  void Read(float* dst, int frames) override;

 private:
  struct Point {
    int64_t frame;
    float gain;
  };
  std::vector<Point> points_;
};
