/*
 * Turns four user settings into a delay whose length sweeps back and forth. The effect object
 * stores the settings, describes them by index and copies itself. CreateStream hands it to a
 * stream, whose constructor has SweepOf convert the settings to frames and radians once, for the
 * base class to run.
 */
#include "audio/LFlangerEffect.h"

#include "LAudioMath.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

using audio_math::kPi;

const LModulationPreset kFlangerPresets[] = {
    {L"Strong", 5, 0.5, 70, 100},
    {L"Medium", 5, 0.5, 70, 90},
    {L"Soft", 5, 0.5, 70, 50},
};

int32_t ClampFlanger(int32_t v, int32_t lo, int32_t hi) { return std::min(hi, std::max(lo, v)); }

}  // namespace

void LFlangerEffect::SetDefaults() {
  delay = 5;
  frequency = 0.5;
  depth = 70;
  gain = 60;
}

LSampleStreamRef LFlangerEffect::CreateStream(const LSampleStreamRef& source) {
  return LSampleStreamRef::FromPointer(new (std::nothrow) LFlangerStream(source, *this));
}

void LFlangerEffect::GetName(wchar_t* name) const { CopyEffectText(name, L"Flanger"); }

LSoundEffect* LFlangerEffect::Clone() const { return new (std::nothrow) LFlangerEffect(*this); }

// The index fixes the type behind the pointer: 1 is read as a double, 0, 2 and 3 as int32_t.
// Values are stored unchecked; SweepOf bounds delay and depth later.
void LFlangerEffect::SetParam(int index, const void* value) {
  if (!value) return;
  switch (index) {
    case 0: delay = *static_cast<const int32_t*>(value); break;
    case 1: frequency = *static_cast<const double*>(value); break;
    case 2: depth = *static_cast<const int32_t*>(value); break;
    case 3: gain = *static_cast<const int32_t*>(value); break;
    default: break;
  }
}

void LFlangerEffect::GetParamInfo(int index, LEffectParamInfo* info) const {
  if (!info) return;
  const int32_t min = 0, max = 100;
  switch (index) {
    case 0: info->Fill(L_EFFECT_PARAM_INT, L"Delay", L"ms", &min, &max, &delay); break;
    case 1: {
      const double fmin = 0, fmax = 10;
      info->Fill(L_EFFECT_PARAM_DOUBLE, L"Modulation Frequency", L"Hz", &fmin, &fmax, &frequency);
      break;
    }
    case 2: info->Fill(L_EFFECT_PARAM_INT, L"Modulation Depth", L"%", &min, &max, &depth); break;
    case 3: info->Fill(L_EFFECT_PARAM_INT, L"Gain", L"%", &min, &max, &gain); break;
    default: break;
  }
}

const LModulationPreset* LFlangerEffect::Presets(int* count) const {
  *count = int(sizeof(kFlangerPresets) / sizeof(kFlangerPresets[0]));
  return kFlangerPresets;
}

LModulatedDelayStream::Sweep LFlangerStream::SweepOf(int32_t rate, const LFlangerEffect& effect) {
  Sweep s;
  // Whole frames of rate x delay / 1000; delay and depth are held to their
  // parameter ranges, which bound the ring.
  s.d = int32_t(int64_t(rate) * ClampFlanger(effect.delay, 0, 100) / 1000);
  // The sweep is a share of the whole-frame delay, so it cannot exceed it: at 44100 Hz, 5 ms gives
  // 220 frames and 70% of that gives 154.
  s.a = s.d * ClampFlanger(effect.depth, 0, 100) / 100;
  const double hz = std::isfinite(effect.frequency) ? effect.frequency : 0;
  // Radians per frame: 0.5 Hz at 44100 Hz is about 0.0000712. An infinite or NaN frequency has
  // become 0 above.
  s.incA = 2 * kPi * hz / rate;
  s.g = float(effect.gain * 0.01);
  s.twoTaps = false;
  return s;
}

LFlangerStream::LFlangerStream(const LSampleStreamRef& source, const LFlangerEffect& effect)
    : LModulatedDelayStream(source, SweepOf(source->Rate(), effect)) {}
