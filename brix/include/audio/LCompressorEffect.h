// The block compressor: levels are measured over 20 ms blocks one block
// ahead of what is delivered, and the gain moves toward the gain table's
// entry for the next block, limited by the attack and release times.
#pragma once

#include <vector>

#include "audio/LSoundEffect.h"

class LCompressorEffect : public LSoundEffect {
 public:
  LCompressorEffect() { SetDefaults(); }
  // The source itself when the base flag is set or when threshold and limit
  // are above 11 dB with a factor of exactly 1.
  LSampleStreamRef CreateStream(const LSampleStreamRef& source) override;
  void GetName(wchar_t* name) const override;
  int32_t GetTypeId() const override { return 2; }
  LSoundEffect* Clone() const override;

  // 0 "Threshold" dB -48..12; 1 "Ratio" double 1..5 (ratio = 10^(-value/20));
  // 2 "Attack Time" ms 1..1000; 3 "Limit" dB -48..12; 4 "Release Time" ms
  // 1..1000.
  int32_t GetParamCount() const override { return 5; }
  void SetParam(int index, const void* value) override;
  void GetParamInfo(int index, LEffectParamInfo* info) const override;

  bool Save(LSdfWriter& writer) const override;
  void LoadValues(LSdfReader& reader, const LSdfChunk& parent) override;

  int32_t GetPresetCount() const override;
  void GetPresetName(int index, wchar_t* name) const override;
  void ApplyPreset(int index) override;
  int32_t GetCurrentPreset() const override;
  void SetDefaults() override;

  int8_t threshold = -48;
  // 10^(-R/20), where R is the reduction in dB per dB above the threshold.
  double ratio = 0;
  int32_t attack = 20;
  int32_t release = 500;
  int8_t limit = 12;

 protected:
  bool LoadTagged(LSdfChunk& chunk) override;
};

// The gain per measured level byte (index level + 128): the make-up gain
// x^-(limit - threshold) below the threshold, falling by the factor per dB up
// to unity at the limit, then -1 dB per dB above it.
void MakeCompressorTable(int8_t threshold, int8_t limit, double ratio, float table[256]);

class LCompressorStream : public LSampleFilter {
 public:
  LCompressorStream(const LSampleStreamRef& source, const LCompressorEffect& effect);
  void Read(float* dst, int frames) override;
  int32_t GetPosition() override;
  int32_t GetLength() override;
  void Seek(int32_t frame) override;

  int BlockFrames() const { return block_; }

 private:
  void NextBlock();
  int8_t LevelOf(const float* samples) const;

  float table_[256];
  int block_;
  int32_t attack_;
  int32_t release_;
  std::vector<float> current_;
  std::vector<float> next_;
  int position_;
  bool first_ = true;
  float startGain_ = 1;
  float target_ = 1;
  float gain_ = 1;
  float step_ = 0;
  int8_t level_ = -127;
  double gainDb_ = 0;  // the gain steered toward, in dB
};
