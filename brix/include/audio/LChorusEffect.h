// Two-voice chorus: two taps swept around a fixed delay by sines at 0.75 and
// 1.25 times the modulation frequency, mixed crosswise into even and odd
// channels. No feedback.
#pragma once

#include <memory>

#include "audio/LSoundEffect.h"

// One preset of a modulation effect.
struct LModulationPreset {
  const wchar_t* name;
  int32_t delay;
  double frequency;
  int32_t depth;
  int32_t gain;
};

// What the chorus and the flanger share: the four fields, their saved form
// (8192 delay, 8193 frequency float32, 8194 depth, 8195 gain, also their
// positional order) and presets of the four values, current when delay,
// depth and gain are equal and the frequency is within 0.01.
class LModulationEffect : public LSoundEffect {
 public:
  bool Save(LSdfWriter& writer) const override;
  void LoadValues(LSdfReader& reader, const LSdfChunk& parent) override;

  int32_t GetPresetCount() const override;
  void GetPresetName(int index, wchar_t* name) const override;
  void ApplyPreset(int index) override;
  int32_t GetCurrentPreset() const override;

  int32_t delay = 0;     // ms
  double frequency = 0;  // Hz
  int32_t depth = 0;     // percent of the delay
  int32_t gain = 0;      // percent

 protected:
  bool LoadTagged(LSdfChunk& chunk) override;
  virtual const LModulationPreset* Presets(int* count) const = 0;
};

class LChorusEffect : public LModulationEffect {
 public:
  LChorusEffect() { SetDefaults(); }
  LSampleStreamRef CreateStream(const LSampleStreamRef& source) override;
  void GetName(wchar_t* name) const override;
  int32_t GetTypeId() const override { return 4; }
  LSoundEffect* Clone() const override;

  // 0 "Gain Percentage" int32 1..100 "%"; 1 "Delay Time" int32 10..100
  // "ms"; 2 "Modulation Frequency" double 0..2 "Hz"; 3 "Modulation Depth"
  // int32 0..30 "%".
  int32_t GetParamCount() const override { return 4; }
  void SetParam(int index, const void* value) override;
  void GetParamInfo(int index, LEffectParamInfo* info) const override;
  // Gain 70, delay 40, frequency 0.5, depth 5.
  void SetDefaults() override;

 protected:
  const LModulationPreset* Presets(int* count) const override;
};

// The modulated delay lines of the chorus and the flanger. The sweep is a
// function of the frame's time (phase = increment x frame), and a Seek
// clears the ring and re-reads the frames the taps reach back to, so the
// same time always gives the same samples, played on or seeked to.
class LModulatedDelayStream : public LSampleFilter {
 public:
  void Read(float* dst, int frames) override;
  void Seek(int32_t frame) override;

  int32_t DelayFrames() const { return d_; }
  int32_t SweepFrames() const { return a_; }

 protected:
  // The delay d and the sweep depth a in frames, the sweeps' phase
  // increments per frame, the gain of the taps; the second tap only when
  // twoTaps.
  struct Sweep {
    int32_t d = 0, a = 0;
    double incA = 0, incB = 0;
    float g = 0;
    bool twoTaps = false;
  };
  LModulatedDelayStream(const LSampleStreamRef& source, const Sweep& sweep);
  void Process(float* samples, int frames);

  // sin(increment x frame) as a function of the frame alone: exact at every
  // 1,024th frame, turned on by a fixed rotation between, so whatever the
  // path of reads and seeks to a frame, it gives the same value there.
  class Sine {
   public:
    explicit Sine(double increment);
    double At(int64_t frame);

   private:
    void Anchor(int64_t frame);
    double inc_, cosStep_, sinStep_;
    int64_t next_ = -1;  // the frame sin_ and cos_ are of
    double sin_ = 0, cos_ = 1;
  };

  const int32_t d_, a_;
  const float g_;
  const bool twoTaps_;
  Sine sineA_, sineB_;
  std::unique_ptr<float[]> ring_;  // null (and status 9) when it could not be had
  size_t ringSize_ = 0;
  size_t w_ = 0;
  int64_t frame_ = 0;  // the time of the next frame through the ring
};

class LChorusStream : public LModulatedDelayStream {
 public:
  LChorusStream(const LSampleStreamRef& source, const LChorusEffect& effect);
  static Sweep SweepOf(int32_t rate, const LChorusEffect& effect);
};
