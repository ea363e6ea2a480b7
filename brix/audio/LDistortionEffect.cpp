/*
 * Bends samples through a five-piece curve, symmetric about zero, that lifts quiet input and
 * flattens loud input, then blends the result with the dry sound. LDistortionEffect holds the
 * settings as a degree of 0 to 1 and a linear level, and converts them to percent and a level byte
 * for its parameters. CreateStream hands the effect to an LDistortionStream, which works out the
 * curve once in its constructor and applies it in Read, so later changes to the effect do not
 * reach a running stream.
 */
#include "audio/LDistortionEffect.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "audio/LSampleKernels.h"
#include "gen/LSdf.h"

namespace {

constexpr uint16_t kDistortionTagDegree = 8192;
constexpr uint16_t kDistortionTagLevelOld = 8193;
constexpr uint16_t kDistortionTagLevel = 8194;

// Level bytes are of the scale whose 12 is unity; this factor is 10^(12/20).
constexpr double kLevelToGain = 3.981071755474292;

struct DistortionPreset {
  const wchar_t* name;
  double degree;
  int8_t levelDb;
};
const DistortionPreset kDistortionPresets[] = {
    {L"Clip", 1.0, -20},
    {L"Heavy", 0.6, -12},
    {L"Medium", 0.3, -6},
    {L"Light", 0.1, 0},
};
constexpr int kDistortionPresetCount = int(sizeof(kDistortionPresets) / sizeof(kDistortionPresets[0]));

// Saved values are held to what the curve is made for (a degree of 0..1, a
// level of at most the float peak): far outside, its joints overflow and the
// sound becomes infinities.
double ClampDegree(float f) { return std::min(1.0, std::max(0.0, double(f))); }
float ClampLevel(float f) { return std::min(L_PEAK_FLOAT, std::max(0.0f, f)); }

// The pieces meet at their joints: f makes the first two agree at t1, h the last two at t2, and an
// input of v comes out as v. With v = 1 and d = 0.5, e = 0.89, s0 = 1.33, s1 = 0.5, f = 0.11 and h
// = 0.5, so 0.25 becomes 0.3325, 1 stays 1 and 2 becomes 1.5. At d = 0 the curve changes nothing;
// at d = 1 it is flat beyond v.
struct Curve {
  float t1, t2, e, s0, s1, f, h;
  Curve(float v, double d) {
    t1 = v / 4;
    t2 = v;
    e = float(1 - 0.22 * d);
    s0 = 4 - 3 * e;
    s1 = float(1 - d);
    f = t1 * s0 - t1 * e;
    h = f + v * e - v * s1;
  }
  float operator()(float x) const {
    if (x >= 0) {
      if (x < t1) return x * s0;
      if (x < t2) return x * e + f;
      return x * s1 + h;
    }
    if (x > -t1) return x * s0;
    if (x > -t2) return x * e - f;
    return x * s1 - h;
  }
};

}  // namespace

void LDistortionEffect::SetDefaults() {
  degree = 0.5;
  level = LevelDbToGain(-8);
  mix = 100;
}

LSampleStreamRef LDistortionEffect::CreateStream(const LSampleStreamRef& source) {
  return LSampleStreamRef::FromPointer(new (std::nothrow) LDistortionStream(source, *this));
}

void LDistortionEffect::GetName(wchar_t* name) const { CopyEffectText(name, L"Distortion"); }

LSoundEffect* LDistortionEffect::Clone() const { return new (std::nothrow) LDistortionEffect(*this); }

int8_t LDistortionEffect::LevelDb() const { return GainToDbByte(level * kLevelToGain); }

// The type behind value depends on index: a double in percent for 0, an int8_t level byte for 1. A
// value of 60 at index 0 is stored as 0.6.
void LDistortionEffect::SetParam(int index, const void* value) {
  if (!value) return;
  if (index == 0)
    degree = *static_cast<const double*>(value) * 0.01;
  else if (index == 1)
    level = LevelDbToGain(*static_cast<const int8_t*>(value));
}

void LDistortionEffect::GetParamInfo(int index, LEffectParamInfo* info) const {
  if (!info) return;
  if (index == 0) {
    const double min = 0, max = 100, value = degree * 100;
    info->Fill(L_EFFECT_PARAM_DOUBLE, L"Degree", L"%", &min, &max, &value);
  } else if (index == 1) {
    const int8_t min = -20, max = 12, value = LevelDb();
    info->Fill(L_EFFECT_PARAM_DB, L"Level", L"dB", &min, &max, &value);
  }
}

bool LDistortionEffect::Save(LSdfWriter& writer) const {
  LSoundEffect::Save(writer);
  writer.WriteFloat(kDistortionTagDegree, float(degree));
  return writer.WriteFloat(kDistortionTagLevel, level);
}

// True means the tag is one of this effect's, even if its value cannot be read or is not finite;
// the setting then keeps what it had.
bool LDistortionEffect::LoadTagged(LSdfChunk& chunk) {
  float f = 0;
  int32_t i = 0;
  switch (chunk.tag) {
    case kDistortionTagDegree:
      if (chunk.Read32(&f) && std::isfinite(f)) degree = ClampDegree(f);
      return true;
    case kDistortionTagLevel:
      if (chunk.Read32(&f) && std::isfinite(f)) level = ClampLevel(f);
      return true;
    case kDistortionTagLevelOld:
      // The old tag holds the level as an integer with 17 fraction bits: 65536 becomes 0.5.
      if (chunk.ReadInt32(&i)) level = ClampLevel(float(std::ldexp(double(i), -17)));
      return true;
    default: return false;
  }
}

// Here position takes the place of tags: the first child is the degree, the second the level. A
// missing child leaves its setting alone.
void LDistortionEffect::LoadValues(LSdfReader& reader, const LSdfChunk& parent) {
  LSdfChildIterator it(reader, parent);
  float f = 0;
  if (!it.IsValid()) return;
  if (it.chunk.Read32(&f) && std::isfinite(f)) degree = ClampDegree(f);
  if (it.Next() && it.chunk.Read32(&f) && std::isfinite(f)) level = ClampLevel(f);
}

int32_t LDistortionEffect::GetPresetCount() const { return kDistortionPresetCount; }

void LDistortionEffect::GetPresetName(int index, wchar_t* name) const {
  if (index >= 0 && index < kDistortionPresetCount && name) CopyEffectText(name, kDistortionPresets[index].name);
}

void LDistortionEffect::ApplyPreset(int index) {
  if (index < 0 || index >= kDistortionPresetCount) return;
  const double percent = kDistortionPresets[index].degree * 100;
  SetParam(0, &percent);
  SetParam(1, &kDistortionPresets[index].levelDb);
}

// The tolerances absorb rounding on the way through float and gain. Preset degrees lie at least
// 0.2 apart, so no more than one can match; -1 means none does.
int32_t LDistortionEffect::GetCurrentPreset() const {
  const int8_t db = LevelDb();
  for (int i = 0; i < kDistortionPresetCount; ++i)
    if (std::fabs(kDistortionPresets[i].degree - degree) <= 0.01 && std::abs(kDistortionPresets[i].levelDb - db) <= 1) return i;
  return -1;
}

float DistortSample(float x, float level, double degree) { return Curve(level, degree)(x); }

LDistortionStream::LDistortionStream(const LSampleStreamRef& source, const LDistortionEffect& effect)
    : LSampleFilter(source) {
  const Curve c(effect.level, effect.degree);
  t1_ = c.t1, t2_ = c.t2, e_ = c.e, s0_ = c.s0, s1_ = c.s1, f_ = c.f, h_ = c.h;
  const int32_t mix = std::min(100, std::max(0, effect.mix));
  wet_ = float(mix * 0.01);
  dry_ = float((100 - mix) * 0.01);
  // The curve lifts quiet samples (slope above 1 below a quarter of the
  // level) but never above the level itself.
  if (wet_ > 0 && std::fabs(effect.level) > Peak()) SetPeak(std::fabs(effect.level));
}

void LDistortionStream::Read(float* dst, int frames) {
  upstream_->Read(dst, frames);
  // With no wet share, the upstream samples already are the output.
  if (frames <= 0 || wet_ == 0) return;
  Curve c(0, 0);
  c.t1 = t1_, c.t2 = t2_, c.e = e_, c.s0 = s0_, c.s1 = s1_, c.f = f_, c.h = h_;
  const int count = frames * Channels();
  for (int i = 0; i < count; ++i) dst[i] = dst[i] * dry_ + c(dst[i]) * wet_;
}
