/*
 * Shifts pitch by resampling the source to its rate divided by the ratio and then presenting the
 * result at the source's own rate. At 44100 Hz a ratio of 2 resamples to 22050 Hz, so playback
 * sounds an octave higher and lasts half as long. The effect holds and stores the ratio; the
 * stream does all its work in the constructor's chain, and Read only passes samples on.
 */
#include "audio/LPitchShifterEffect.h"

#include <cmath>
#include <new>

#include "audio/LSampleConvert.h"
#include "gen/LSdf.h"

namespace {

constexpr uint16_t kPitchShifterTagRatio = 8192;

// NaN fails this comparison too, and so becomes the minimum.
double LimitRatio(double ratio) { return ratio >= L_PITCH_MIN_RATIO ? ratio : L_PITCH_MIN_RATIO; }

// At least 1 Hz: a rate of 0 would mean the resampler's default instead.
int32_t ShiftedRate(int32_t rate, double ratio) {
  const double shifted = std::trunc(rate / LimitRatio(ratio));
  return shifted >= 1 ? int32_t(shifted) : 1;
}

}  // namespace

LSampleStreamRef LPitchShifterEffect::CreateStream(const LSampleStreamRef& source) {
  return LSampleStreamRef::FromPointer(new (std::nothrow) LPitchShiftStream(source, ratio, mode != 0));
}

void LPitchShifterEffect::GetName(wchar_t* name) const { CopyEffectText(name, L"Pitch Shifter"); }

LSoundEffect* LPitchShifterEffect::Clone() const { return new (std::nothrow) LPitchShifterEffect(*this); }

void LPitchShifterEffect::SetParam(int index, const void* value) {
  // Stored as given; the lower limit is applied when a stream is created.
  if (index == 0 && value) ratio = *static_cast<const double*>(value);
}

void LPitchShifterEffect::GetParamInfo(int index, LEffectParamInfo* info) const {
  if (index != 0 || !info) return;
  const double min = L_PITCH_MIN_RATIO, max = 2;
  info->Fill(L_EFFECT_PARAM_DOUBLE, L"Pitch", L"", &min, &max, &ratio);
}

bool LPitchShifterEffect::Save(LSdfWriter& writer) const {
  LSoundEffect::Save(writer);
  return writer.WriteFloat(kPitchShifterTagRatio, float(ratio));
}

bool LPitchShifterEffect::LoadTagged(LSdfChunk& chunk) {
  if (chunk.tag != kPitchShifterTagRatio) return false;
  float value = 0;
  if (chunk.Read32(&value) && std::isfinite(value)) ratio = value;
  // The tag was recognised, so the chunk counts as handled even when its value is rejected and the
  // old ratio stays.
  return true;
}

void LPitchShifterEffect::LoadValues(LSdfReader& reader, const LSdfChunk& parent) {
  LSdfChildIterator it(reader, parent);
  float value = 0;
  if (it.IsValid() && it.chunk.Read32(&value) && std::isfinite(value)) ratio = value;
}

LPitchShiftStream::LPitchShiftStream(const LSampleStreamRef& source, double ratio, bool exact)
    : LSampleFilter(LResampleEffect(ShiftedRate(source->Rate(), ratio), !exact).CreateStream(source), source->Rate(),
                    source->Channels(), source->Peak()) {}

void LPitchShiftStream::Read(float* dst, int frames) { upstream_->Read(dst, frames); }
