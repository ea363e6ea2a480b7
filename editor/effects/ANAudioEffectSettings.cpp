/*
 * Gives each sound effect's settings their defaults and ranges, turns them into parameter text and
 * back, compares them, and makes the audio streams of the equalizer and the surround effect. The
 * simple effects are little more than tables: a constructor sets each value and its limits, while
 * GetParam and ParamNames expose the values and their names in one shared order. The equalizer,
 * the surround effect and the extra gain of Normalize have their own WriteText and ParseText,
 * which must agree on keys, scales and the defaults of absent keys. CreateAudioEffectSettings
 * picks the class for an effect id.
 */
#include "effects/ANAudioEffectSettings.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <vector>

#include "audio/LFirEqualizerEffect.h"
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

// Each table follows the index order of its effect's GetParam, so entry 2 of the modulation table,
// "depth", belongs to index 2; reorder both together. The tables are handed out as bare pointers
// without an end mark, so each needs at least GetParamCount entries.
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
  // Going byte by byte is enough, since the bytes of a multi-byte UTF-8 character are all 0x80 or
  // above and cannot equal one of the three. The name "a&b+5%.wav" becomes "a%26b%2B5%25.wav".
  for (const char* p = utf8.Text(); *p; ++p) {
    if (*p == '&' || *p == '+' || *p == '%')
      text->AppendFormat("%%%02X", unsigned(uint8_t(*p)));
    else
      text->AppendBytes(p, 1);
  }
}

// N is deduced from the caller's array, so the bounds check follows the list when a parameter is
// added. A negative or too large index gives null; otherwise the pointer leads into the settings
// object itself and is valid only as long as that object lives.
template <int N>
ANParamNode* ParamAt(ANEffectParam* const (&params)[N], int index) {
  return index >= 0 && index < N ? params[index] : nullptr;
}

}  // namespace

ANAmplifySettings::ANAmplifySettings() : ANNamedParamSettings(AN_FX_AMPLIFY), amplify(SoundParam(100, 0, 400)) {}
const char* const* ANAmplifySettings::ParamNames() const { return kAmplifyNames; }

// The two effects share names and order but not limits: the delay is 100 in 10..100 for Chorus and
// 10 in 0..10 for Flanger, and the depth 30 in 0..30 against 50 in 0..100. The modulation starts
// at 50 in both and differs only in its maximum.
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

// The common default 0 is the top of the threshold's range but the bottom of the ranges of ratio
// and limit.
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

// The cast gives null for a null node or one of another class, and both compare as unequal.
bool ANNormalizeSettings::Equals(const ANParamNode* other) const {
  const ANNormalizeSettings* o = dynamic_cast<const ANNormalizeSettings*>(other);
  return o && o->kind == kind && o->gainPercent == gainPercent && peak.MatchesValue(o->peak);
}

// The gain percent is a plain integer that GetParam does not expose, so it is appended here after
// the base class has written the named parameter. If the base fails, nothing more is added.
bool ANNormalizeSettings::WriteText(LStringA* text) const {
  if (!ANNamedParamSettings::WriteText(text)) return false;
  text->AppendFormat("&iGainPercent=%i", gainPercent);
  return true;
}

// The base class reads its own parameter from the text, then the text is parsed a second time for
// the gain. A null text is read as an empty one, which sets the gain to 100.
void ANNormalizeSettings::ParseText(const char* text) {
  ANNamedParamSettings::ParseText(text);
  LStringMapA map;
  ParseParamStringA(&map, text ? text : "");
  gainPercent = map.GetInt("iGainPercent", 100);
}

ANEqualizerSettings::ANEqualizerSettings() : ANEffectSettings(AN_FX_EQUALIZER) {
  curve.pointCount = 2;
  curve.valuePoints[0] = {10, 0};
  curve.valuePoints[1] = {20000, 0};
}

namespace {

// Hz and dB are kept in thousandths in the text. A float read from
// thousandths may lie just below the number read, so the nearest thousandth
// is written: truncated, a value would lose one on every save.
int32_t Thousandths(float value) {
  // For 0.7 the float holds about 0.69999999, so the product is just under 700: rounding gives
  // 700, where truncation would give 699.
  const double v = std::round(double(value) * 1000);
  // The negated test also catches NaN, which fails every comparison: v == v then tells it apart
  // and gives 0. Values beyond the int32_t range are clamped, because converting them directly is
  // undefined.
  if (!(v > INT32_MIN)) return v == v ? INT32_MIN : 0;
  return v < INT32_MAX ? int32_t(v) : INT32_MAX;
}

// Drops the fraction, so 5.9 gives 5, with the same handling of NaN and overflow as Thousandths.
// As a float INT32_MAX becomes 2147483648, and the largest float below that, 2147483520, still
// fits the cast.
int32_t TruncatedQ(float q) {
  if (!(q > INT32_MIN)) return q == q ? INT32_MIN : 0;
  return q < INT32_MAX ? int32_t(q) : INT32_MAX;
}

}  // namespace

bool ANEqualizerSettings::Equals(const ANParamNode* other) const {
  const ANEqualizerSettings* o = dynamic_cast<const ANEqualizerSettings*>(other);
  if (!o || o->kind != kind || o->presetIndex != presetIndex || o->displayIndex != displayIndex) return false;
  if (!curve.SameEditorPoints(o->curve)) return false;
  // The text keeps the value points and the sliders, not the editor points:
  // two curves read from texts differ only there.
  for (int i = 0; i < curve.Points(); ++i)
    if (curve.valuePoints[i].x != o->curve.valuePoints[i].x || curve.valuePoints[i].y != o->curve.valuePoints[i].y)
      return false;
  // The display indexes are known to be equal here. For a drawn curve the sliders are not
  // compared, so differences in them leave two settings equal.
  if (displayIndex == 0) return true;
  if (curve.sliderCount != o->curve.sliderCount) return false;
  for (int i = 0; i < curve.Sliders(); ++i) {
    const LCurveSlider &a = curve.sliders[i], &b = o->curve.sliders[i];
    if (a.centre != b.centre || a.depth != b.depth || a.q != b.q) return false;
  }
  return true;
}

// Only the form chosen by displayIndex is written; the other one is lost in a round trip through
// text. Freshly made settings give
// "iPresetIndex=0&iDisplayIndex=0&nPoints=2&Point0X=10000&Point0Y=0&Point1X=20000000&Point1Y=0".
bool ANEqualizerSettings::WriteText(LStringA* text) const {
  if (!text) return false;
  text->AppendFormat("iPresetIndex=%i", presetIndex);
  text->AppendFormat("&iDisplayIndex=%i", displayIndex);
  if (displayIndex == 0) {
    const int32_t n = int32_t(curve.pointCount);
    text->AppendFormat("&nPoints=%i", n);
    // The bounds protect the fixed array. A count outside them is still written, but without
    // points, and ParseText refuses such a count.
    if (n >= 1 && n <= LDrawnCurve::kMaxPoints)
      for (int i = 0; i < n; ++i) {
        text->AppendFormat("&Point%iX=%i", i, Thousandths(curve.valuePoints[i].x));
        text->AppendFormat("&Point%iY=%i", i, Thousandths(curve.valuePoints[i].y));
      }
    return true;
  }
  const int32_t n = curve.sliderCount;
  text->AppendFormat("&nSliders=%i", n);
  if (n >= 1 && n <= LDrawnCurve::kMaxSliders) {
    // Only what differs from the defaults is written: depth 0, q 5 and the standard centre for
    // this number of bands. ParseText fills the gaps with the same values, so a default changed
    // here must change there too.
    const std::vector<int32_t> centres = EqualizerBandFrequencies(n);
    for (int i = 0; i < n; ++i) {
      const LCurveSlider& s = curve.sliders[i];
      if (s.depth != 0) text->AppendFormat("&Depth%i=%i", i, s.depth);
      // The q is stored as a whole number: 5.9 counts as 5, is left out, and reads back as 5.
      if (TruncatedQ(s.q) != 5) text->AppendFormat("&fQ%i=%i", i, TruncatedQ(s.q));
      if (s.centre != centres[size_t(i)]) text->AppendFormat("&Feq%i=%i", i, s.centre);
    }
  }
  return true;
}

void ANEqualizerSettings::ParseText(const char* text) {
  LStringMapA map;
  ParseParamStringA(&map, text ? text : "");
  char key[32];
  presetIndex = map.GetInt("iPresetIndex", 0);
  displayIndex = map.GetInt("iDisplayIndex", 0);
  // Starting from a fresh curve keeps points and sliders of the previous state from surviving,
  // also when a count is refused below.
  curve = LDrawnCurve();
  if (displayIndex != 0) {
    // Set before the count is checked, so a refused slider count still leaves the curve in slider
    // mode.
    curve.sliderMode = 1;
    const int n = map.GetInt("nSliders", 20);
    if (n < 1 || n > LDrawnCurve::kMaxSliders) return;
    curve.sliderCount = n;
    // The default centres depend on the number of bands, so the count has to be read and checked
    // first.
    const std::vector<int32_t> centres = EqualizerBandFrequencies(n);
    for (int i = 0; i < n; ++i) {
      LCurveSlider& s = curve.sliders[i];
      snprintf(key, sizeof(key), "Depth%i", i);
      s.depth = map.GetInt(key, 0);
      snprintf(key, sizeof(key), "fQ%i", i);
      s.q = float(map.GetInt(key, 5));
      snprintf(key, sizeof(key), "Feq%i", i);
      s.centre = map.GetInt(key, centres[size_t(i)]);
    }
    return;
  }
  const int n = map.GetInt("nPoints", 0);
  // An absent count reads as 0 and ends here too, leaving the fresh curve.
  if (n < 1 || n > LDrawnCurve::kMaxPoints) return;
  curve.pointCount = uint32_t(n);
  for (int i = 0; i < n; ++i) {
    snprintf(key, sizeof(key), "Point%iX", i);
    curve.valuePoints[i].x = float(map.GetInt(key, 0) * 0.001);
    snprintf(key, sizeof(key), "Point%iY", i);
    curve.valuePoints[i].y = float(map.GetInt(key, 0) * 0.001);
  }
}

bool ANEqualizerSettings::CreateAudioFilter(LSampleStreamRef* out, const LSampleStreamRef& upstream, int32_t,
                                            int32_t) const {
  if (!out) return false;
  LFirEqualizerEffect effect;
  const LSampleStream* source = upstream.Get();
  // A missing stream or the shared null stream offers no usable rate, so the gains are then built
  // for 44100 Hz. They depend on the rate and must be in place before CreateStream. The time span
  // is not used.
  const bool empty = !source || source == GetNullSampleStream();
  BuildEqualizerGains(curve, effect.gains, empty ? 44100 : source->Rate());
  out->Assign(effect.CreateStream(upstream));
  return true;
}

ANSurroundSettings::ANSurroundSettings() : ANEffectSettings(AN_FX_SURROUND_SOUND) {}

// The members are copied by name, so a new field has to be added here as well as to Equals.
ANSurroundSettings::ANSurroundSettings(const ANSurroundSettings& other)
    : ANEffectSettings(other),
      sources(other.sources),
      speakers(other.speakers),
      listenerHeight(other.listenerHeight) {}

bool ANSurroundSettings::Equals(const ANParamNode* other) const {
  const ANSurroundSettings* o = dynamic_cast<const ANSurroundSettings*>(other);
  if (!o || o->kind != kind || !NearlyEqualDouble(o->listenerHeight, listenerHeight)) return false;
  // Equal sizes are required before the loops, which index both lists by the same i. Order
  // matters: the same speakers in another order are unequal.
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

// An empty list writes nothing, not even a count, so ParseText leaves the reader's own list in
// place. One speaker without LFE, of weight 1 at (1, 0.5), gives
// "nSpeaks=1&dWeight0=1.000000&posx0=1.000000&posy0=0.500000".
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
      // Only the value 1 sets the flag; an absent key or another number clears it.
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
  // Checked apart from the speakers, so one list can be replaced while the other is kept. Missing
  // source coordinates read as 0, whereas a speaker's weight and position default to 1.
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
  // This method is const, so the builder gets a copy of the sources and any change it makes there
  // stays out of the settings.
  std::vector<LSurroundSource> built = sources;
  out->Assign(CreateSurroundStream(source, built, speakers, listenerHeight));
  return true;
}

// Chorus and Flanger share a class, as do High Pass and Low Pass, so the id is passed on to choose
// defaults and to be kept as the kind. The other constructors set their own id.
ANParamNode* CreateAudioEffectSettings(int32_t effectId) {
  switch (effectId) {
    case AN_FX_AMPLIFY: return new ANAmplifySettings();
    case AN_FX_CHORUS:
    case AN_FX_FLANGER: return new ANModulationSettings(effectId);
    case AN_FX_COMPRESSOR: return new ANCompressorSettings();
    case AN_FX_DISTORTION: return new ANAudioDistortionSettings();
    case AN_FX_ECHO: return new ANEchoSettings();
    case AN_FX_HIGH_PASS:
    case AN_FX_LOW_PASS: return new ANFilterSettings(effectId);
    case AN_FX_REVERB: return new ANReverbSettings();
    case AN_FX_NOISE_REMOVAL: return new ANNoiseRemovalSettings();
    case AN_FX_NORMALIZE: return new ANNormalizeSettings();
    case AN_FX_EQUALIZER: return new ANEqualizerSettings();
    case AN_FX_SURROUND_SOUND: return new ANSurroundSettings();
    default: return nullptr;
  }
}
