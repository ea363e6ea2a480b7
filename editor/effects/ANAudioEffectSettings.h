// The project-side settings of the sound effects Amplify to Normalize: their
// parameters, ranges and texts. The sound object chain
// (audio/ANAudioEffectProcessor.h) makes the stream of each by its type id;
// Equalizer and Surround Sound make their own (CreateAudioFilter).
#pragma once

#include <cstdint>
#include <vector>

#include "audio/LDrawnCurve.h"
#include "audio/LSurroundEffect.h"
#include "effects/ANEffectSettings.h"

// Amplify: "amplify" in percent, 100 (0..400).
class ANAmplifySettings : public ANNamedParamSettings {
 public:
  ANAmplifySettings();
  ANAmplifySettings(const ANAmplifySettings& other) = default;

  int GetParamCount() const override { return 1; }
  ANParamNode* GetParam(int index) override { return index == 0 ? &amplify : nullptr; }

  ANEffectParam amplify;

 protected:
  const char* const* ParamNames() const override;
};

// Chorus and Flanger: "delay" (ms), "modulation" (mHz), "depth" and "gain"
// (percent), with the effect's own defaults and ranges.
class ANModulationSettings : public ANNamedParamSettings {
 public:
  // effectId is AN_FX_CHORUS or AN_FX_FLANGER (any other gives Flanger's
  // parameters under that id).
  explicit ANModulationSettings(int32_t effectId);
  ANModulationSettings(const ANModulationSettings& other) = default;

  int GetParamCount() const override { return 4; }
  ANParamNode* GetParam(int index) override;

  ANEffectParam delay;
  ANEffectParam modulation;
  ANEffectParam depth;
  ANEffectParam gain;

 protected:
  const char* const* ParamNames() const override;
};

// Compressor: "threshold" 0 dB (-40..0), "ratio" 0 (a choice 0..6), "limit"
// 0 dB (0..12).
class ANCompressorSettings : public ANNamedParamSettings {
 public:
  ANCompressorSettings();
  ANCompressorSettings(const ANCompressorSettings& other) = default;

  int GetParamCount() const override { return 3; }
  ANParamNode* GetParam(int index) override;

  ANEffectParam threshold;
  ANEffectParam ratio;
  ANEffectParam limit;

 protected:
  const char* const* ParamNames() const override;
};

// The sound Distortion: "degree" 100 % (0..100), "level" 0 dB (-20..3).
class ANAudioDistortionSettings : public ANNamedParamSettings {
 public:
  ANAudioDistortionSettings();
  ANAudioDistortionSettings(const ANAudioDistortionSettings& other) = default;

  int GetParamCount() const override { return 2; }
  ANParamNode* GetParam(int index) override;

  ANEffectParam degree;
  ANEffectParam level;

 protected:
  const char* const* ParamNames() const override;
};

// Echo: "gain" 50 % (1..99), "time" 100 ms (10..2999).
class ANEchoSettings : public ANNamedParamSettings {
 public:
  ANEchoSettings();
  ANEchoSettings(const ANEchoSettings& other) = default;

  int GetParamCount() const override { return 2; }
  ANParamNode* GetParam(int index) override;

  ANEffectParam gain;
  ANEffectParam time;

 protected:
  const char* const* ParamNames() const override;
};

// High Pass (2000 Hz) and Low Pass (1600 Hz): "frequency" 1..20000 Hz.
class ANFilterSettings : public ANNamedParamSettings {
 public:
  // effectId is AN_FX_HIGH_PASS or AN_FX_LOW_PASS (any other gives Low
  // Pass's default under that id).
  explicit ANFilterSettings(int32_t effectId);
  ANFilterSettings(const ANFilterSettings& other) = default;

  int GetParamCount() const override { return 1; }
  ANParamNode* GetParam(int index) override { return index == 0 ? &frequency : nullptr; }

  ANEffectParam frequency;

 protected:
  const char* const* ParamNames() const override;
};

// Reverb: "decay" 1000 ms (1..5000), "diffusion" 50 % (1..100), "wetgain"
// and "drygain" 0 dB (-36..12).
class ANReverbSettings : public ANNamedParamSettings {
 public:
  ANReverbSettings();
  ANReverbSettings(const ANReverbSettings& other) = default;

  int GetParamCount() const override { return 4; }
  ANParamNode* GetParam(int index) override;

  ANEffectParam decay;
  ANEffectParam diffusion;
  ANEffectParam wetgain;
  ANEffectParam drygain;

 protected:
  const char* const* ParamNames() const override;
};

// Noise Removal: "level" -20 dB (-40..0).
class ANNoiseRemovalSettings : public ANNamedParamSettings {
 public:
  ANNoiseRemovalSettings();
  ANNoiseRemovalSettings(const ANNoiseRemovalSettings& other) = default;

  int GetParamCount() const override { return 1; }
  ANParamNode* GetParam(int index) override { return index == 0 ? &level : nullptr; }

  ANEffectParam level;

 protected:
  const char* const* ParamNames() const override;
};

// Normalize: "PeakLevelPercent" 100 (1..100) and the plain gain percent
// "iGainPercent", 100.
class ANNormalizeSettings : public ANNamedParamSettings {
 public:
  ANNormalizeSettings();
  ANNormalizeSettings(const ANNormalizeSettings& other) = default;

  // Same kind, the same gain percent and matching peak levels.
  bool Equals(const ANParamNode* other) const override;
  bool WriteText(LStringA* text) const override;
  // An absent "iGainPercent" gives 100.
  void ParseText(const char* text) override;
  int GetParamCount() const override { return 1; }
  ANParamNode* GetParam(int index) override { return index == 0 ? &peak : nullptr; }

  ANEffectParam peak;
  int32_t gainPercent = 100;

 protected:
  const char* const* ParamNames() const override;
};

// Equalizer: a drawn curve (display index 0: value points in Hz and dB) or
// bell sliders (any other display index), and the dialog's preset index.
// Made at 0 dB from 10 Hz to 20,000 Hz.
class ANEqualizerSettings : public ANEffectSettings {
 public:
  ANEqualizerSettings();
  ANEqualizerSettings(const ANEqualizerSettings& other) = default;

  // Same kind, preset and display index, and the same curve of the shown
  // form: the drawn points (count, editor and value points) or the sliders.
  bool Equals(const ANParamNode* other) const override;
  bool WriteText(LStringA* text) const override;
  void ParseText(const char* text) override;
  // The equaliser's stream over upstream at upstream's rate.
  bool CreateAudioFilter(LSampleStreamRef* out, const LSampleStreamRef& upstream, int32_t startMs,
                         int32_t endMs) const override;

  LDrawnCurve curve;
  int32_t presetIndex = 0;
  int32_t displayIndex = 0;
};

// Surround Sound: the sources (one per input channel) and the speakers; the
// surround stream is built from them (CreateSurroundStream). Its text holds
// "nSpeaks" and, per speaker i, "bLFEChannel<i>" (only when set),
// "dWeight<i>", "posx<i>", "posy<i>"; then "nSource" and, per source i,
// "bSelected<i>" (only when set), "iChannelAssign<i>", "szFileName<i>",
// "dSourceX<i>", "dSourceY<i>". Numbers are written with six decimals.
class ANSurroundSettings : public ANEffectSettings {
 public:
  ANSurroundSettings();
  ANSurroundSettings(const ANSurroundSettings& other);

  // Same kind, listener height, and the lists pairwise equal: speakers by
  // LFE flag, weight and place, sources by selected flag, channel
  // assignment, file name and place (numbers within 2^-52).
  bool Equals(const ANParamNode* other) const override;
  bool WriteText(LStringA* text) const override;
  // A list whose count is above 0 replaces the current one; a count above
  // L_SURROUND_MAX_SPEAKERS is refused and leaves that list as it is.
  void ParseText(const char* text) override;
  // The surround stream over source; source itself without sources or
  // speakers.
  bool CreateAudioFilter(LSampleStreamRef* out, const LSampleStreamRef& source, int32_t startMs,
                         int32_t endMs) const override;

  std::vector<LSurroundSource> sources;
  std::vector<LSurroundSpeaker> speakers;
  double listenerHeight = 0;  // always 0; not in the text
};

// A new settings object of the id with its defaults, owned by the caller;
// null for an id of another family and when out of memory.
ANParamNode* CreateAudioEffectSettings(int32_t effectId);
