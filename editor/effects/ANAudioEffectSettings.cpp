#include "effects/ANAudioEffectSettings.h"

#include "effects/ANEffectCatalogue.h"
#include "gen/LString.h"
#include "gen/LStringMap.h"

namespace {

// A sound parameter starts at its default, which is also its neutral value.
ANEffectParam SoundParam(double value, double minimum, double maximum) {
  return ANEffectParam(value, value, minimum, maximum, 0);
}

const char* const kAmplifyNames[] = {"amplify"};
const char* const kModulationNames[] = {"delay", "modulation", "depth", "gain"};
const char* const kCompressorNames[] = {"threshold", "ratio", "limit"};
const char* const kDistortionNames[] = {"degree", "level"};
const char* const kEchoNames[] = {"gain", "time"};
const char* const kFilterNames[] = {"frequency"};
const char* const kReverbNames[] = {"decay", "diffusion", "wetgain", "drygain"};
const char* const kLevelNames[] = {"level"};
const char* const kNormalizeNames[] = {"PeakLevelPercent"};

template <int N>
ANParamNode* ParamAt(ANEffectParam* const (&params)[N], int index) {
  return index >= 0 && index < N ? params[index] : nullptr;
}

}  // namespace

ANAmplifySettings::ANAmplifySettings() : ANNamedParamSettings(AN_FX_AMPLIFY), amplify(SoundParam(100, 0, 400)) {}
const char* const* ANAmplifySettings::ParamNames() const { return kAmplifyNames; }

ANModulationSettings::ANModulationSettings(int32_t effectId)
    : ANNamedParamSettings(effectId),
      delay(effectId == AN_FX_CHORUS ? SoundParam(100, 10, 100) : SoundParam(10, 0, 10)),
      modulation(SoundParam(50, 0, effectId == AN_FX_CHORUS ? 2000 : 5000)),
      depth(effectId == AN_FX_CHORUS ? SoundParam(30, 0, 30) : SoundParam(50, 0, 100)),
      gain(SoundParam(50, 0, 100)) {}

ANParamNode* ANModulationSettings::GetParam(int index) {
  ANEffectParam* const params[] = {&delay, &modulation, &depth, &gain};
  return ParamAt(params, index);
}
const char* const* ANModulationSettings::ParamNames() const { return kModulationNames; }

ANCompressorSettings::ANCompressorSettings()
    : ANNamedParamSettings(AN_FX_COMPRESSOR),
      threshold(SoundParam(0, -40, 0)),
      ratio(SoundParam(0, 0, 6)),
      limit(SoundParam(0, 0, 12)) {}

ANParamNode* ANCompressorSettings::GetParam(int index) {
  ANEffectParam* const params[] = {&threshold, &ratio, &limit};
  return ParamAt(params, index);
}
const char* const* ANCompressorSettings::ParamNames() const { return kCompressorNames; }

ANAudioDistortionSettings::ANAudioDistortionSettings()
    : ANNamedParamSettings(AN_FX_DISTORTION), degree(SoundParam(100, 0, 100)), level(SoundParam(0, -20, 3)) {}

ANParamNode* ANAudioDistortionSettings::GetParam(int index) {
  ANEffectParam* const params[] = {&degree, &level};
  return ParamAt(params, index);
}
const char* const* ANAudioDistortionSettings::ParamNames() const { return kDistortionNames; }

ANEchoSettings::ANEchoSettings()
    : ANNamedParamSettings(AN_FX_ECHO), gain(SoundParam(50, 1, 99)), time(SoundParam(100, 10, 2999)) {}

ANParamNode* ANEchoSettings::GetParam(int index) {
  ANEffectParam* const params[] = {&gain, &time};
  return ParamAt(params, index);
}
const char* const* ANEchoSettings::ParamNames() const { return kEchoNames; }

ANFilterSettings::ANFilterSettings(int32_t effectId)
    : ANNamedParamSettings(effectId), frequency(SoundParam(effectId == AN_FX_HIGH_PASS ? 2000 : 1600, 1, 20000)) {}
const char* const* ANFilterSettings::ParamNames() const { return kFilterNames; }

ANReverbSettings::ANReverbSettings()
    : ANNamedParamSettings(AN_FX_REVERB),
      decay(SoundParam(1000, 1, 5000)),
      diffusion(SoundParam(50, 1, 100)),
      wetgain(SoundParam(0, -36, 12)),
      drygain(SoundParam(0, -36, 12)) {}

ANParamNode* ANReverbSettings::GetParam(int index) {
  ANEffectParam* const params[] = {&decay, &diffusion, &wetgain, &drygain};
  return ParamAt(params, index);
}
const char* const* ANReverbSettings::ParamNames() const { return kReverbNames; }

ANNoiseRemovalSettings::ANNoiseRemovalSettings()
    : ANNamedParamSettings(AN_FX_NOISE_REMOVAL), level(SoundParam(-20, -40, 0)) {}
const char* const* ANNoiseRemovalSettings::ParamNames() const { return kLevelNames; }

ANNormalizeSettings::ANNormalizeSettings() : ANNamedParamSettings(AN_FX_NORMALIZE), peak(SoundParam(100, 1, 100)) {}
const char* const* ANNormalizeSettings::ParamNames() const { return kNormalizeNames; }

bool ANNormalizeSettings::Equals(const ANParamNode* other) const {
  const ANNormalizeSettings* o = dynamic_cast<const ANNormalizeSettings*>(other);
  return o && o->kind == kind && o->gainPercent == gainPercent && peak.MatchesValue(o->peak);
}

bool ANNormalizeSettings::WriteText(LStringA* text) const {
  if (!ANNamedParamSettings::WriteText(text)) return false;
  text->AppendFormat("&iGainPercent=%i", gainPercent);
  return true;
}

void ANNormalizeSettings::ParseText(const char* text) {
  ANNamedParamSettings::ParseText(text);
  LStringMapA map;
  ParseParamStringA(&map, text ? text : "");
  gainPercent = map.GetInt("iGainPercent", 100);
}

ANParamNode* CreateAudioEffectSettings(int32_t effectId) {
  switch (effectId) {
    case AN_FX_AMPLIFY:
      return new ANAmplifySettings();
    case AN_FX_CHORUS:
    case AN_FX_FLANGER:
      return new ANModulationSettings(effectId);
    case AN_FX_COMPRESSOR:
      return new ANCompressorSettings();
    case AN_FX_DISTORTION:
      return new ANAudioDistortionSettings();
    case AN_FX_ECHO:
      return new ANEchoSettings();
    case AN_FX_HIGH_PASS:
    case AN_FX_LOW_PASS:
      return new ANFilterSettings(effectId);
    case AN_FX_REVERB:
      return new ANReverbSettings();
    case AN_FX_NOISE_REMOVAL:
      return new ANNoiseRemovalSettings();
    case AN_FX_NORMALIZE:
      return new ANNormalizeSettings();
    default:
      return nullptr;
  }
}
