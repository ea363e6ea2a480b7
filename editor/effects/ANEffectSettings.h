// The classes every effect's settings are built from: the animatable switch
// (ANEffectBoolParam, beside the animatable number ANEffectParam of the
// model), the multi-parameter base (ANEffectSettings), the one-parameter and
// switch effects, and the readers of plain values in settings texts.
#pragma once

#include <cstdint>
#include <new>

#include "gen/LStringMap.h"
#include "model/ANEffectParam.h"

// An animatable on/off parameter. The key text writes the value and each key
// value as 0 or 1 and is written even at the default.
class ANEffectBoolParam : public ANParamNode {
 public:
  ANEffectBoolParam(bool value, int32_t nodeKind) : ANParamNode(nodeKind), track(value) {}
  // Copies kind and the track (keys included); the copy has no holders.
  ANEffectBoolParam(const ANEffectBoolParam& other);
  ANEffectBoolParam& operator=(const ANEffectBoolParam&) = delete;

  // Same kind and the same track: the constants without keys, else the same
  // keys (times and values). A switch with keys never matches one without.
  bool Equals(const ANParamNode* other) const override;
  // The value; with keys, whether some key is on.
  bool IsActive() const override;
  bool HasKeys() const override { return track.HasKeys(); }
  void ClearKeys() override { track.ClearKeys(0); }
  bool RemoveKey(ANKeyBase* key) override;
  bool MoveKey(ANKeyBase* key, double t) override;
  bool WriteText(LStringA* text) const override;
  // An empty text changes nothing.
  void ParseText(const char* text) override;
  bool GetKeyTimeRange(double* first, double* last) const override;
  // Keys at t1 < ... < tk with values s1..sk become (0, sk), (1 - tk, s(k-1)),
  // ..., (1 - t2, s1): each value keeps the mirrored span it covered.
  void ReverseKeys() override;
  uint64_t GetUserData() const override { return 0; }
  void SetUserData(uint64_t) override {}
  void TrimKeys(double t, bool keepBefore) override;
  void ShiftKeys(double dt) override;
  void ScaleKeyTimes(double factor) override;
  // Other (a switch) receives the keys after t and a key at t; times are not
  // rescaled.
  void SplitKeys(ANParamNode* other, double t) override;
  int GetParamCount() const override { return 1; }
  ANParamNode* GetParam(int index) override { return index == 0 ? this : nullptr; }

  bool ValueAt(double t) const { return track.ValueAt(t); }

  ANBoolKeyTrack track;
};

// Cuts a switch track with keys at x, keeping the part before x (keepBefore)
// or after it: keys at 0 and 1 carry the values there, the other side's keys
// go, and a key at x holds the value the track had at x. A track without
// keys is left as it is.
void TrimSwitchTrack(bool keepBefore, double x, ANBoolKeyTrack* track);

// A settings object of several parameters. The composite operations walk
// GetParam from 0 while the index is below GetParamCount and stop at the
// first null.
class ANEffectSettings : public ANParamNode {
 public:
  explicit ANEffectSettings(int32_t effectId) : ANParamNode(effectId) {}
  // Copies the kind; the copy has no holders and is in no chain.
  ANEffectSettings(const ANEffectSettings& other) : ANParamNode(other.kind) {}
  ANEffectSettings& operator=(const ANEffectSettings&) = delete;

  // Same kind and every parameter equal to the other's at the same place.
  bool Equals(const ANParamNode* other) const override;
  bool IsActive() const override { return true; }
  bool HasKeys() const override;
  bool IsTimeVarying() const override { return true; }
  void ClearKeys() override;
  bool RemoveKey(ANKeyBase* key) override;
  bool MoveKey(ANKeyBase* key, double t) override;
  bool WriteText(LStringA* text) const override;
  void ParseText(const char*) override {}
  // The widest range of the parameters that are time-varying and active.
  bool GetKeyTimeRange(double* first, double* last) const override;
  void ReverseKeys() override;
  uint64_t GetUserData() const override { return 0; }
  void SetUserData(uint64_t) override {}
  void TrimKeys(double t, bool keepBefore) override;
  void ShiftKeys(double dt) override;
  void ScaleKeyTimes(double factor) override;
  void SplitKeys(ANParamNode*, double) override {}
  int GetParamCount() const override { return 0; }
  ANParamNode* GetParam(int) override { return nullptr; }
  const ANParamNode* GetParamAt(int index) const { return const_cast<ANEffectSettings*>(this)->GetParam(index); }
  // The plain integer fields the project keeps in effect nodes, by place:
  // 0 the particle count ("pf"), 1 the lifetime ("lt"), 2 the trail length
  // ("trlen"). Null for a field the effect does not have.
  virtual int32_t* GetStoredInteger(int) { return nullptr; }
};

// Settings whose text is its parameters' texts under their names, in
// parameter order: "name=%U", then "&name=%U" for each further one.
class ANNamedParamSettings : public ANEffectSettings {
 public:
  explicit ANNamedParamSettings(int32_t effectId) : ANEffectSettings(effectId) {}

  bool WriteText(LStringA* text) const override;
  // Each name's value to its parameter; an absent or empty value leaves the
  // parameter as it is.
  void ParseText(const char* text) override;

 protected:
  // The text names of the parameters, by GetParam place.
  virtual const char* const* ParamNames() const = 0;
};

// An effect whose whole state is one animatable number: the object's own
// track, its kind the effect id. Some are active even at their neutral value.
class ANOneParamEffect : public ANEffectParam {
 public:
  ANOneParamEffect(double neutral, double value, double minimum, double maximum, int32_t effectId,
                   bool alwaysActive)
      : ANEffectParam(neutral, value, minimum, maximum, effectId), alwaysActive(alwaysActive) {}
  ANOneParamEffect(const ANOneParamEffect& other) = default;

  bool IsActive() const override { return alwaysActive || ANEffectParam::IsActive(); }
  bool CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                         const LImageInfo& format) const override;

  bool alwaysActive;
};

// An effect whose whole state is its enabled switch (on when made). A
// self-animating one is time-varying over the whole span 0..1.
class ANSwitchEffect : public ANEffectBoolParam {
 public:
  ANSwitchEffect(int32_t effectId, bool selfAnimating)
      : ANEffectBoolParam(true, effectId), selfAnimating(selfAnimating) {}
  ANSwitchEffect(const ANSwitchEffect& other) = default;

  bool IsTimeVarying() const override { return selfAnimating || HasKeys(); }
  bool GetKeyTimeRange(double* first, double* last) const override;
  bool CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                         const LImageInfo& format) const override;

  bool selfAnimating;
};

// The frame filters of effects, installed per effect id by the module that
// builds them. A maker answers false (out untouched) when it cannot build the
// filter; without a maker an effect's filter is not available.
using ANVideoFilterMaker = bool (*)(const ANParamNode& settings, LFrameSourceRef* out,
                                    const LFrameSourceRef& upstream, const LImageInfo& format);
// Installs maker for the effect id (null removes it); returns the previous one.
ANVideoFilterMaker SetVideoFilterMaker(int32_t effectId, ANVideoFilterMaker maker);
// The maker of the filters built as Node(upstream, settings) from settings
// of class Settings; false for settings of another class and out of memory.
template <class Node, class Settings>
bool MakeFilterNode(const ANParamNode& settings, LFrameSourceRef* out, const LFrameSourceRef& upstream,
                    const LImageInfo&) {
  const Settings* typed = dynamic_cast<const Settings*>(&settings);
  if (!typed || !out) return false;
  Node* node = new (std::nothrow) Node(upstream, *typed);
  if (!node) return false;
  out->Attach(node);
  return true;
}
// The installed maker's answer for the settings' kind; false without one.
bool MakeEffectVideoFilter(const ANParamNode& settings, LFrameSourceRef* out, const LFrameSourceRef& upstream,
                           const LImageInfo& format);

// Plain values of settings texts. The value is cut to 259 bytes; an absent
// or empty value gives the default.
// True exactly when the value starts with the digit 1.
bool ReadParamFlag(const LStringMapA& map, const char* name, bool defaultValue);
// The leading decimal number of the value, read as key texts read theirs
// (ReadNumberPrefix: finite numbers only); 0 when there is none.
double ReadParamDouble(const LStringMapA& map, const char* name, double defaultValue);
// "gmsize" as an unsigned 32-bit number: 0 when empty or negative, leading
// bytes up to a space skipped, digits up to the first other byte, and
// 4294967295 for anything larger.
uint32_t ReadGmSize(const LStringMapA& map);
// Appends format (holding one %U) with the parameter's own text URL-encoded
// in its place, e.g. "&speed=%U"; false when the parameter cannot write it.
bool AppendParamText(LStringA* text, const char* format, const ANParamNode& param);
