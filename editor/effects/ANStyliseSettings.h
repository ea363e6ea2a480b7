// The settings of Old Film, Noise, Cartoon and Noise Reduction.
//
// Old Film and Noise animate themselves from frame to frame: they are
// time-varying over the whole span 0..1 whatever their keys. Their first
// parameter is the object's own track (Old Film's "enable" switch, Noise's
// intensity); the per-track operations (user data, cutting, shifting,
// scaling, splitting keys) act on that track alone, while clearing,
// removing, moving and reversing keys reach every parameter.
#pragma once

#include <cstdint>

#include "effects/ANEffectSettings.h"
#include "model/ANEffectParam.h"
#include "model/ANParamNode.h"

class ANOldFilmSettings : public ANEffectBoolParam {
 public:
  ANOldFilmSettings();
  ANOldFilmSettings(const ANOldFilmSettings& other);

  bool Equals(const ANParamNode* other) const override;
  bool IsTimeVarying() const override { return true; }
  bool GetKeyTimeRange(double* first, double* last) const override;
  void ClearKeys() override;
  bool RemoveKey(ANKeyBase* key) override;
  bool MoveKey(ANKeyBase* key, double t) override;
  void ReverseKeys() override;
  bool WriteText(LStringA* text) const override;
  // A text without "enable" is the older form: the whole text is the switch's,
  // and the other switches take shake and flicker on, the rest off.
  void ParseText(const char* text) override;
  int GetParamCount() const override { return 6; }
  ANParamNode* GetParam(int index) override;
  bool CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                         const LImageInfo& format) const override;

  // The object itself is the "enable" switch.
  ANEffectBoolParam shake;
  ANEffectBoolParam flicker;
  ANEffectBoolParam spots;
  ANEffectBoolParam lines;
  ANEffectBoolParam monochrome;
};

class ANNoiseSettings : public ANEffectParam {
 public:
  ANNoiseSettings();
  ANNoiseSettings(const ANNoiseSettings& other);

  bool Equals(const ANParamNode* other) const override;
  bool IsTimeVarying() const override { return true; }
  bool GetKeyTimeRange(double* first, double* last) const override;
  void ClearKeys() override;
  bool RemoveKey(ANKeyBase* key) override;
  bool MoveKey(ANKeyBase* key, double t) override;
  void ReverseKeys() override;
  bool WriteText(LStringA* text) const override;
  // A text without "saturation" is the older form: the intensity's own text.
  void ParseText(const char* text) override;
  int GetParamCount() const override { return 3; }
  ANParamNode* GetParam(int index) override;
  bool CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                         const LImageInfo& format) const override;

  // The object itself is the intensity (0..100).
  ANEffectParam saturation;
  ANEffectParam coverage;
};

class ANCartoonSettings : public ANEffectSettings {
 public:
  ANCartoonSettings();
  ANCartoonSettings(const ANCartoonSettings& other);

  // Some parameter active.
  bool IsActive() const override;
  bool IsTimeVarying() const override { return HasKeys(); }
  bool WriteText(LStringA* text) const override;
  void ParseText(const char* text) override;
  int GetParamCount() const override { return 3; }
  ANParamNode* GetParam(int index) override;
  bool CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                         const LImageInfo& format) const override;

  ANEffectParam cc;  // colour count
  ANEffectParam et;  // edge threshold
  ANEffectParam br;  // blur
};

class ANNoiseReductionSettings : public ANEffectSettings {
 public:
  ANNoiseReductionSettings();
  ANNoiseReductionSettings(const ANNoiseReductionSettings& other);

  bool IsActive() const override;
  bool IsTimeVarying() const override { return HasKeys(); }
  bool WriteText(LStringA* text) const override;
  void ParseText(const char* text) override;
  int GetParamCount() const override { return 2; }
  ANParamNode* GetParam(int index) override;
  bool CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                         const LImageInfo& format) const override;

  ANEffectParam strength;
  ANEffectParam smoothing;
};

// A new settings object of the id with its defaults, owned by the caller;
// null for an id of another family and when out of memory.
ANParamNode* CreateStyliseEffectSettings(int32_t effectId);
