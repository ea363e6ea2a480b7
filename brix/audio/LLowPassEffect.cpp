/*
 * Smooths sound with a one-pole low pass: each output sample moves a fixed fraction of the way
 * from the previous output to the input. The effect holds the cutoff frequency, which can be set
 * as a parameter, from a preset or from saved data. CreateStream passes it by value, so later
 * changes leave running streams alone.
 */
#include "audio/LLowPassEffect.h"

#include "LAudioMath.h"

#include <cmath>
#include <new>

#include "gen/LSdf.h"

namespace {
using audio_math::kPi;
}  // namespace

namespace {

constexpr uint16_t kLowPassTagFrequency = 8192;

struct LowPassPreset {
  const wchar_t* name;
  int32_t hz;
};
// GetCurrentPreset recognises a preset by its hz alone, so two rows must not share a value.
const LowPassPreset kLowPassPresets[] = {
    {L"Very Low Frequencies Only", 50},    {L"Bass Only", 330},
    {L"Human Voice Intelligible", 3400},   {L"Guitar Cleanup", 5000},
    {L"Cut High Frequencies", 8000},       {L"Human Voice Cleanup", 10000},
    {L"Cut Very High Frequencies", 12000}, {L"Cut Inaudible High Frequencies", 20000},
};
constexpr int kLowPassPresetCount = int(sizeof(kLowPassPresets) / sizeof(kLowPassPresets[0]));

}  // namespace

LSampleStreamRef LLowPassEffect::CreateStream(const LSampleStreamRef& source) {
  return LSampleStreamRef::FromPointer(new (std::nothrow) LLowPassStream(source, frequency));
}

void LLowPassEffect::GetName(wchar_t* name) const { CopyEffectText(name, L"Low Pass"); }

LSoundEffect* LLowPassEffect::Clone() const { return new (std::nothrow) LLowPassEffect(*this); }

void LLowPassEffect::SetParam(int index, const void* value) {
  if (index == 0 && value) frequency = *static_cast<const int32_t*>(value);
}

void LLowPassEffect::GetParamInfo(int index, LEffectParamInfo* info) const {
  if (index != 0 || !info) return;
  const int32_t min = 1, max = 20000;
  info->Fill(L_EFFECT_PARAM_INT, L"Frequency", L"Hz", &min, &max, &frequency);
}

bool LLowPassEffect::Save(LSdfWriter& writer) const {
  LSoundEffect::Save(writer);
  return writer.WriteInt32(kLowPassTagFrequency, frequency);
}

// True means the tag was recognised, even if its value could not be read; the frequency then stays
// as it was.
bool LLowPassEffect::LoadTagged(LSdfChunk& chunk) {
  if (chunk.tag != kLowPassTagFrequency) return false;
  int32_t value = 0;
  if (chunk.ReadInt32(&value)) frequency = value;
  return true;
}

// Here the value is found by place, not by tag: the first child holds the frequency.
void LLowPassEffect::LoadValues(LSdfReader& reader, const LSdfChunk& parent) {
  LSdfChildIterator it(reader, parent);
  int32_t value = 0;
  if (it.IsValid() && it.chunk.ReadInt32(&value)) frequency = value;
}

int32_t LLowPassEffect::GetPresetCount() const { return kLowPassPresetCount; }

void LLowPassEffect::GetPresetName(int index, wchar_t* name) const {
  if (index >= 0 && index < kLowPassPresetCount && name) CopyEffectText(name, kLowPassPresets[index].name);
}

void LLowPassEffect::ApplyPreset(int index) {
  if (index >= 0 && index < kLowPassPresetCount) frequency = kLowPassPresets[index].hz;
}

// Needs an exact match: 330 gives index 1, 331 gives -1.
int32_t LLowPassEffect::GetCurrentPreset() const {
  for (int i = 0; i < kLowPassPresetCount; ++i)
    if (kLowPassPresets[i].hz == frequency) return i;
  return -1;
}

LLowPassStream::LLowPassStream(const LSampleStreamRef& source, int32_t frequency)
    : LSampleFilter(source),
      state_(size_t(Channels()), 0.0f) {
  // A frequency of 0 or less would make the filter grow without bound: it
  // passes nothing instead.
  const double c = 1 - std::exp(-2 * kPi * double(frequency) / Rate());
  c_ = c > 0 ? float(c) : 0.0f;
  if (Peak() <= 8.0f) SetPeak(Peak() * 2);
}

void LLowPassStream::Read(float* dst, int frames) {
  upstream_->Read(dst, frames);
  const int channels = Channels();
  for (int ch = 0; ch < channels; ++ch) {
    // Each channel's last output is carried over between calls, so consecutive reads join without
    // a step.
    float y = state_[size_t(ch)];
    float* p = dst + ch;
    for (int i = 0; i < frames; ++i, p += channels) {
      y += (*p - y) * c_;
      *p = y;
    }
    state_[size_t(ch)] = y;
  }
}

void LLowPassStream::Seek(int32_t frame) {
  LSampleFilter::Seek(frame);
  // Samples from before the seek must not leak into the new place, so the output starts again from
  // 0.
  for (float& s : state_) s = 0;
}
