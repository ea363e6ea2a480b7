/*
 * Scales float samples by a fixed gain or by a gain that moves along an envelope of points. The
 * effect object holds one linear gain, which its percentage parameter, its presets and its saved
 * form all set, and hands it to the stream it creates. Both streams read the upstream into the
 * caller's buffer first and then scale that buffer in place. A gain above 1 marks the peak as
 * float, because samples can then exceed full scale.
 */
#include "audio/LAmplifyEffect.h"

#include <cmath>
#include <new>

#include "gen/LSdf.h"

namespace {

constexpr uint16_t kAmplifyTagGain = 8193;

struct AmplifyPreset {
  const wchar_t* name;
  int32_t percent;
};
const AmplifyPreset kAmplifyPresets[] = {
    {L"Quarter Volume", 25},
    {L"Half Volume", 50},
    {L"Double Volume", 200},
    {L"Triple Volume", 300},
};
constexpr int kAmplifyPresetCount = int(sizeof(kAmplifyPresets) / sizeof(kAmplifyPresets[0]));

// Rounded up, but a gain set from a whole percentage carries float error
// above it (0.33f is 0.330000013) and must read back as that percentage.
int32_t GainPercent(float gain) { return int32_t(std::ceil(double(gain) * 100 - 1e-4)); }

}  // namespace

LSampleStreamRef LAmplifyEffect::CreateStream(const LSampleStreamRef& source) {
  return LSampleStreamRef::FromPointer(new (std::nothrow) LAmplifyStream(source, gain));
}

void LAmplifyEffect::GetName(wchar_t* name) const { CopyEffectText(name, L"Amplify"); }

LSoundEffect* LAmplifyEffect::Clone() const { return new (std::nothrow) LAmplifyEffect(*this); }

void LAmplifyEffect::SetParam(int index, const void* value) {
  if (index != 0 || !value) return;
  gain = float(*static_cast<const int32_t*>(value) * 0.01);
}

void LAmplifyEffect::GetParamInfo(int index, LEffectParamInfo* info) const {
  if (index != 0 || !info) return;
  const int32_t min = 1, max = 400, value = GainPercent(gain);
  info->Fill(L_EFFECT_PARAM_INT, L"Gain Percentage", L"%", &min, &max, &value);
}

bool LAmplifyEffect::Save(LSdfWriter& writer) const {
  LSoundEffect::Save(writer);
  return writer.WriteFloat(kAmplifyTagGain, gain);
}

// True means the tag belongs to this effect, even when its value is unreadable or not finite; gain
// then keeps what it had.
bool LAmplifyEffect::LoadTagged(LSdfChunk& chunk) {
  if (chunk.tag != kAmplifyTagGain) return false;
  float value = 0;
  if (chunk.Read32(&value) && std::isfinite(value)) gain = value;
  return true;
}

// Takes the first child of the parent as the gain without looking at its tag.
void LAmplifyEffect::LoadValues(LSdfReader& reader, const LSdfChunk& parent) {
  LSdfChildIterator it(reader, parent);
  float value = 0;
  if (it.IsValid() && it.chunk.Read32(&value) && std::isfinite(value)) gain = value;
}

int32_t LAmplifyEffect::GetPresetCount() const { return kAmplifyPresetCount; }

void LAmplifyEffect::GetPresetName(int index, wchar_t* name) const {
  if (index >= 0 && index < kAmplifyPresetCount && name) CopyEffectText(name, kAmplifyPresets[index].name);
}

void LAmplifyEffect::ApplyPreset(int index) {
  if (index >= 0 && index < kAmplifyPresetCount) SetParam(0, &kAmplifyPresets[index].percent);
}

// Compares whole percentages, so a gain of 0.5 gives 50 and finds index 1; a percentage not in the
// table gives -1.
int32_t LAmplifyEffect::GetCurrentPreset() const {
  const int32_t percent = GainPercent(gain);
  for (int i = 0; i < kAmplifyPresetCount; ++i)
    if (kAmplifyPresets[i].percent == percent) return i;
  return -1;
}

LAmplifyStream::LAmplifyStream(const LSampleStreamRef& source, float gain) : LSampleFilter(source), gain_(gain) {
  if (gain > 1) SetPeak(L_PEAK_FLOAT);
}

void LAmplifyStream::Read(float* dst, int frames) {
  upstream_->Read(dst, frames);
  if (gain_ != 1.0f && frames > 0) ScaleSamples(dst, frames * Channels(), gain_);
}

// Positive values span 12 dB per unit and negative ones 48, rounded half away from zero: 0.5 gives
// 6, -0.5 gives -24. Exactly -1 jumps to -127, although -0.99 gives only -48.
int8_t VolumeValueToDb(double value) {
  if (value == -1) return -127;
  const double db = value > 0 ? 12 * value : 48 * value;
  const double rounded = db < 0 ? std::ceil(db - 0.5) : std::floor(db + 0.5);
  // Written as a negation so that NaN lands here too.
  if (!(rounded > -127)) return -127;
  if (rounded > 127) return 127;
  return int8_t(rounded);
}

LGainEnvelopeStream::LGainEnvelopeStream(const LSampleStreamRef& source, const std::vector<LGainPoint>& points)
    : LSampleFilter(source) {
  points_.reserve(points.size());
  for (const LGainPoint& p : points)
    points_.push_back({MsToSamples(p.ms, Rate()), DbByteToGain(VolumeValueToDb(p.value))});
  for (const Point& p : points_)
    if (p.gain > 1) SetPeak(L_PEAK_FLOAT);
}

void LGainEnvelopeStream::Read(float* dst, int frames) {
  upstream_->Read(dst, frames);
  if (frames <= 0 || points_.empty()) return;
  const int channels = Channels();
  // The upstream has already advanced, so the block covers the frames from end - frames up to end.
  const int64_t end = upstream_->GetPosition();
  int64_t f = end - frames;
  if (points_.front().frame >= end) return;
  while (f < end) {
    // Finds the first point after f. Of points on the same frame the last one starts the segment,
    // so g is greater than a and the slope never divides by zero.
    size_t i = 0;
    while (i < points_.size() && points_[i].frame <= f) ++i;
    if (i == points_.size()) {
      // The last point's gain holds to the end: an object's envelope ends a
      // millisecond before its last frame, which must not jump back to full
      // level (a click after a fade to silence).
      const float gain = points_.back().gain;
      if (gain == 1.0f) break;
      for (float* p = dst + (f - (end - frames)) * channels; f < end; ++f)
        for (int c = 0; c < channels; ++c, ++p) *p *= gain;
      break;
    }
    const int64_t g = points_[i].frame;
    if (i == 0) {
      f = g;
      continue;
    }
    const int64_t a = points_[i - 1].frame;
    const double slope = (double(points_[i].gain) - points_[i - 1].gain) / double(g - a);
    // From gain 1 at frame 1000 to 0 at 1100 the slope is -0.01; a block starting at 1050 begins
    // at 0.5, so the ramp runs on across block borders.
    double gain = points_[i - 1].gain + double(f - a) * slope;
    const int64_t stop = g < end ? g : end;
    for (; f < stop; ++f) {
      float* frame = dst + (f - (end - frames)) * channels;
      for (int c = 0; c < channels; ++c) frame[c] = float(frame[c] * gain);
      gain += slope;
    }
  }
}
