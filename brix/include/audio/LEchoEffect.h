// Feedback echo: every channel hears itself again after the delay, each
// repeat scaled by the gain.
#pragma once

#include <memory>

#include "audio/LSoundEffect.h"

class LEchoEffect : public LSoundEffect {
 public:
  // The time is held within 1..4000 ms.
  explicit LEchoEffect(int32_t gainPercent = 50, int32_t timeMs = 1000);
  LSampleStreamRef CreateStream(const LSampleStreamRef& source) override;
  void GetName(wchar_t* name) const override;
  int32_t GetTypeId() const override { return 3; }
  LSoundEffect* Clone() const override;

  // 0 "Gain" int32 1..99 "%"; 1 "Time" ms 1..4000. SetParam stores what it
  // is given; the stream holds the values within reach.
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

  int32_t gain = 50;    // percent of each repeat
  int32_t time = 1000;  // ms

 protected:
  bool LoadTagged(LSdfChunk& chunk) override;
};

// y = x + g x line[w]; line[w] = y. The line holds channels x delay samples
// (at least 20), so each channel echoes itself.
//
// A Seek clears the line and then primes it by running the source frames
// before the target through it (as many repeats as fall to -90 dB, at most
// L_ECHO_PRIME_MS): reading after a seek gives what a fresh stream seeked
// there gives, and what playing on from the start gives, to within the part
// of the tail older than the primed span.
constexpr int32_t L_ECHO_PRIME_MS = 10000;

class LEchoStream : public LSampleFilter {
 public:
  LEchoStream(const LSampleStreamRef& source, int32_t gainPercent, int32_t timeMs);
  void Read(float* dst, int frames) override;
  void Seek(int32_t frame) override;

  // Frames of source run through the line before a seek target.
  int32_t PrimeFrames() const { return prime_; }
  int32_t LineSamples() const { return int32_t(lineSize_); }

 private:
  void Process(float* samples, int frames);

  float g_;
  std::unique_ptr<float[]> line_;
  size_t lineSize_ = 0;
  size_t w_ = 0;
  int32_t prime_ = 0;
};
