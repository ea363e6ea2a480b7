#include "effects/ANAudioEffectSettings.h"

#include <cwchar>

#include "effects/ANEffectCatalogue.h"
#include "gen/LNumbers.h"
#include "gen/LString.h"
#include "gen/LStringMap.h"
#include "gen/LTextFormat.h"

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

// The file name as UTF-8 with the bytes a parameter string would read as
// something else escaped: '&' ends the value, '+' reads as a space and '%'
// starts an escape. Other bytes stay as they are, so ordinary names read as
// plain text.
void AppendFileNameValue(LStringA* text, const wchar_t* fileName) {
  LUtf8Text utf8(fileName);
  for (const char* p = utf8.Text(); *p; ++p) {
    if (*p == '&' || *p == '+' || *p == '%')
      text->AppendFormat("%%%02X", unsigned(uint8_t(*p)));
    else
      text->AppendBytes(p, 1);
  }
}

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

ANSurroundSettings::ANSurroundSettings() : ANEffectSettings(AN_FX_SURROUND_SOUND) {}

ANSurroundSettings::ANSurroundSettings(const ANSurroundSettings& other)
    : ANEffectSettings(other),
      sources(other.sources),
      speakers(other.speakers),
      listenerHeight(other.listenerHeight) {}

bool ANSurroundSettings::Equals(const ANParamNode* other) const {
  const ANSurroundSettings* o = dynamic_cast<const ANSurroundSettings*>(other);
  if (!o || o->kind != kind || !NearlyEqualDouble(o->listenerHeight, listenerHeight)) return false;
  if (o->sources.size() != sources.size() || o->speakers.size() != speakers.size()) return false;
  for (size_t i = 0; i < sources.size(); ++i) {
    const LSurroundSource& a = sources[i];
    const LSurroundSource& b = o->sources[i];
    if (a.selected != b.selected || a.channelAssign != b.channelAssign || wcscmp(a.fileName, b.fileName) != 0 ||
        !NearlyEqualDouble(a.x, b.x) || !NearlyEqualDouble(a.y, b.y))
      return false;
  }
  for (size_t i = 0; i < speakers.size(); ++i) {
    const LSurroundSpeaker& a = speakers[i];
    const LSurroundSpeaker& b = o->speakers[i];
    if (a.lfe != b.lfe || !NearlyEqualDouble(a.weight, b.weight) || !NearlyEqualDouble(a.x, b.x) ||
        !NearlyEqualDouble(a.y, b.y))
      return false;
  }
  return true;
}

bool ANSurroundSettings::WriteText(LStringA* text) const {
  if (!speakers.empty()) {
    text->AppendFormat("nSpeaks=%i", int(speakers.size()));
    for (size_t n = 0; n < speakers.size(); ++n) {
      const int i = int(n);
      const LSurroundSpeaker& s = speakers[n];
      if (s.lfe) text->AppendFormat("&bLFEChannel%i=1", i);
      text->AppendFormat("&dWeight%i=%f&posx%i=%f&posy%i=%f", i, s.weight, i, s.x, i, s.y);
    }
  }
  if (!sources.empty()) {
    text->AppendFormat("&nSource=%i", int(sources.size()));
    for (size_t n = 0; n < sources.size(); ++n) {
      const int i = int(n);
      const LSurroundSource& s = sources[n];
      if (s.selected) text->AppendFormat("&bSelected%i=1", i);
      text->AppendFormat("&iChannelAssign%i=%i", i, s.channelAssign);
      text->AppendFormat("&szFileName%i=", i);
      AppendFileNameValue(text, s.fileName);
      text->AppendFormat("&dSourceX%i=%f&dSourceY%i=%f", i, s.x, i, s.y);
    }
  }
  return true;
}

void ANSurroundSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseParamStringA(&map, text ? text : "");
  char name[64];
  const int speakerCount = map.GetInt("nSpeaks", 0);
  // A count past what a stream can carry is a damaged text: that list is
  // left as it was rather than cut.
  if (speakerCount > 0 && speakerCount <= L_SURROUND_MAX_SPEAKERS) {
    speakers.assign(size_t(speakerCount), LSurroundSpeaker());
    for (int i = 0; i < speakerCount; ++i) {
      LSurroundSpeaker& s = speakers[size_t(i)];
      FormatStringA(sizeof name, name, "bLFEChannel%i", i);
      s.lfe = map.GetInt(name, 0) == 1 ? 1 : 0;
      FormatStringA(sizeof name, name, "dWeight%i", i);
      s.weight = ReadParamDouble(map, name, 1.0);
      FormatStringA(sizeof name, name, "posx%i", i);
      s.x = ReadParamDouble(map, name, 1.0);
      FormatStringA(sizeof name, name, "posy%i", i);
      s.y = ReadParamDouble(map, name, 1.0);
    }
  }
  const int sourceCount = map.GetInt("nSource", 0);
  if (sourceCount > 0 && sourceCount <= L_SURROUND_MAX_SPEAKERS) {
    sources.assign(size_t(sourceCount), LSurroundSource());
    for (int i = 0; i < sourceCount; ++i) {
      LSurroundSource& s = sources[size_t(i)];
      FormatStringA(sizeof name, name, "bSelected%i", i);
      s.selected = map.GetInt(name, 0) == 1 ? 1 : 0;
      FormatStringA(sizeof name, name, "iChannelAssign%i", i);
      s.channelAssign = map.GetInt(name, -1);
      FormatStringA(sizeof name, name, "szFileName%i", i);
      Utf8ToWide260(s.fileName, map.GetText(name, ""));
      FormatStringA(sizeof name, name, "dSourceX%i", i);
      s.x = ReadParamDouble(map, name, 0.0);
      FormatStringA(sizeof name, name, "dSourceY%i", i);
      s.y = ReadParamDouble(map, name, 0.0);
    }
  }
}

bool ANSurroundSettings::CreateAudioFilter(LSampleStreamRef* out, const LSampleStreamRef& source, int32_t,
                                           int32_t) const {
  if (!out) return false;
  std::vector<LSurroundSource> built = sources;
  out->Assign(CreateSurroundStream(source, built, speakers, listenerHeight));
  return true;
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
    case AN_FX_SURROUND_SOUND:
      return new ANSurroundSettings();
    default:
      return nullptr;
  }
}
