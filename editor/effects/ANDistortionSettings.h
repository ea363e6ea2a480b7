// The settings of Waves, Ripple, Raindrops, Mirror, Flip, Tiles, Fisheye and View in 360.
#pragma once

#include <cstdint>

#include "effects/ANEffectSettings.h"
#include "model/ANParamNode.h"

// A new settings object of the id with its defaults, owned by the caller;
// null for an id of another family and when out of memory.
ANParamNode* CreateDistortionEffectSettings(int32_t effectId);

// An effect whose object is its "enabled" switch, followed by number
// parameters (GetParam 0 is the object itself). The picture moves by itself,
// so it is time-varying over the whole span 0..1 and active by its switch.
// Key removal, moving, clearing and reversing reach every parameter; user
// data, trimming, shifting, scaling and splitting only the switch.
class ANSelfAnimatingSettings : public ANEffectBoolParam {
 public:
  bool Equals(const ANParamNode* other) const override;
  bool HasKeys() const override;
  bool IsTimeVarying() const override { return true; }
  bool GetKeyTimeRange(double* first, double* last) const override;
  void ClearKeys() override;
  bool RemoveKey(ANKeyBase* key) override;
  bool MoveKey(ANKeyBase* key, double t) override;
  void ReverseKeys() override;
  int GetParamCount() const override { return 1 + count_; }
  ANParamNode* GetParam(int index) override;
  // "enabled=%U" then "&name=%U" for each number, in order.
  bool WriteText(LStringA* text) const override;
  void ParseText(const char* text) override;
  bool CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                         const LImageInfo& format) const override;

 protected:
  ANSelfAnimatingSettings(int32_t effectId, const char* const* names, int count)
      : ANEffectBoolParam(true, effectId),
        names_(names),
        count_(count) {}
  ANSelfAnimatingSettings(const ANSelfAnimatingSettings& other) = default;
  // The number parameter at place i (0 .. count - 1), after the switch.
  virtual ANEffectParam* Number(int i) = 0;
  const ANEffectParam* Number(int i) const { return const_cast<ANSelfAnimatingSettings*>(this)->Number(i); }

 private:
  const char* const* names_;
  int count_;
};

class ANWavesSettings : public ANSelfAnimatingSettings {
 public:
  ANWavesSettings();
  ANWavesSettings(const ANWavesSettings& other) = default;

  ANEffectParam horizontalWaveCount{0, 1, 1, 10, 0};
  ANEffectParam horizontalWaveAmplitude{0, 0, 0, 20, 0};
  ANEffectParam verticalWaveCount{0, 1, 1, 10, 0};
  ANEffectParam verticalWaveAmplitude{0, 15, 0, 20, 0};
  ANEffectParam speed{0, 1, -5, 5, 0};

 protected:
  ANEffectParam* Number(int i) override;
};

class ANRippleSettings : public ANSelfAnimatingSettings {
 public:
  ANRippleSettings();
  ANRippleSettings(const ANRippleSettings& other) = default;

  ANEffectParam intensity{0, 50, 0, 100, 0};

 protected:
  ANEffectParam* Number(int i) override;
};

class ANRaindropsSettings : public ANSelfAnimatingSettings {
 public:
  ANRaindropsSettings();
  ANRaindropsSettings(const ANRaindropsSettings& other) = default;

  ANEffectParam dropsPerSecond{10, 20, 10, 100, 0};

 protected:
  ANEffectParam* Number(int i) override;
};

// Mirror: its enabled switch and the direction (0 left half to the right, 1
// right half to the left, 2 top to bottom, 3 bottom to top).
class ANMirrorSettings : public ANEffectSettings {
 public:
  ANMirrorSettings() : ANEffectSettings(36) {}
  ANMirrorSettings(const ANMirrorSettings& other);

  bool Equals(const ANParamNode* other) const override;
  bool IsActive() const override { return enabled.IsActive(); }
  bool HasKeys() const override { return enabled.HasKeys(); }
  bool IsTimeVarying() const override { return enabled.HasKeys(); }
  void CopyStaticFields(ANParamNode* other, double t) override;
  bool WriteText(LStringA* text) const override;
  void ParseText(const char* text) override;
  int GetParamCount() const override { return 1; }
  ANParamNode* GetParam(int index) override { return index == 0 ? &enabled : nullptr; }
  bool CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                         const LImageInfo& format) const override;

  ANEffectBoolParam enabled{true, 0};
  int32_t mirrorDirection = 0;
};

// Flip: two switches. Always active (a frame passes through the flip routine
// even with both off).
class ANFlipSettings : public ANEffectSettings {
 public:
  ANFlipSettings() : ANEffectSettings(69) {}
  ANFlipSettings(const ANFlipSettings& other);

  bool IsActive() const override { return true; }
  bool IsTimeVarying() const override { return HasKeys(); }
  // The other Flip receives both switches whole.
  void CopyStaticFields(ANParamNode* other, double t) override;
  bool WriteText(LStringA* text) const override;
  void ParseText(const char* text) override;
  int GetParamCount() const override { return 2; }
  ANParamNode* GetParam(int index) override;
  bool CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                         const LImageInfo& format) const override;

  ANEffectBoolParam horizontal{false, 0};
  ANEffectBoolParam vertical{false, 0};
};

// Tiles: tile count per frame height c, bevel p and the plain shape s.
class ANTilesSettings : public ANEffectSettings {
 public:
  ANTilesSettings() : ANEffectSettings(40) {}
  ANTilesSettings(const ANTilesSettings& other);

  bool Equals(const ANParamNode* other) const override;
  bool IsActive() const override;
  bool IsTimeVarying() const override { return HasKeys(); }
  void CopyStaticFields(ANParamNode* other, double t) override;
  bool WriteText(LStringA* text) const override;
  void ParseText(const char* text) override;
  int GetParamCount() const override { return 2; }
  ANParamNode* GetParam(int index) override;
  bool CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                         const LImageInfo& format) const override;

  ANEffectParam c{0, 20, 1, 100, 0};
  ANEffectParam p{0, 0, 0, 0.5, 0};
  int32_t s = 0;
};

class ANFisheyeSettings : public ANEffectSettings {
 public:
  ANFisheyeSettings() : ANEffectSettings(47) {}
  ANFisheyeSettings(const ANFisheyeSettings& other);

  bool IsActive() const override { return strength.IsActive() || scale.IsActive(); }
  bool IsTimeVarying() const override { return HasKeys(); }
  bool WriteText(LStringA* text) const override;
  void ParseText(const char* text) override;
  int GetParamCount() const override { return 2; }
  ANParamNode* GetParam(int index) override;
  bool CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                         const LImageInfo& format) const override;

  ANEffectParam strength{0, 5, -10, 10, 0};
  ANEffectParam scale{1, 0.8, 0.4, 1, 0};
};

// View in 360: the object is the enabled switch, then the view's yaw
// (horizontal) and pitch (vertical) in degrees. Their neutral value lies
// outside the range, so only the switch decides whether it is active.
class ANView360Settings : public ANEffectBoolParam {
 public:
  ANView360Settings() : ANEffectBoolParam(true, 64) {}
  ANView360Settings(const ANView360Settings& other);

  bool Equals(const ANParamNode* other) const override;
  bool HasKeys() const override;
  bool IsTimeVarying() const override { return HasKeys(); }
  void ClearKeys() override;
  void ReverseKeys() override;
  void TrimKeys(double t, bool keepBefore) override;
  void ShiftKeys(double dt) override;
  void ScaleKeyTimes(double factor) override;
  bool WriteText(LStringA* text) const override;
  void ParseText(const char* text) override;
  int GetParamCount() const override { return 3; }
  ANParamNode* GetParam(int index) override;
  bool CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                         const LImageInfo& format) const override;

  ANEffectParam horizontal{1000, 0, -180, 180, 0};
  ANEffectParam vertical{1000, 0, -180, 180, 0};
};
