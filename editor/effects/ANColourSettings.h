// The settings of Color Adjustments, Tint, Two-Tone, Gradient Map and Fade In.
#pragma once

#include <cstdint>

#include "effects/ANEffectSettings.h"
#include "image/LGradientMap.h"

// Empties destination, then appends a copy of each stop of source in order.
// False when out of memory (the stops copied so far stay).
bool CopyStopList(ANGradientStop** destination, const ANGradientStop* source);
// Deletes every stop of the list and leaves it empty.
void DeleteStopList(ANGradientStop** list);

// A settings object of named parameters that is active when some parameter
// is and time-varying when some parameter has keys.
class ANNumberSetSettings : public ANNamedParamSettings {
 public:
  explicit ANNumberSetSettings(int32_t effectId) : ANNamedParamSettings(effectId) {}

  bool IsActive() const override;
  bool IsTimeVarying() const override { return HasKeys(); }
};

// Brightness -255..255, contrast -100..100, gamma 0.1..5.
class ANColorAdjustmentsSettings : public ANNumberSetSettings {
 public:
  ANColorAdjustmentsSettings();
  ANColorAdjustmentsSettings(const ANColorAdjustmentsSettings& other) = default;

  int GetParamCount() const override { return 3; }
  ANParamNode* GetParam(int index) override;
  bool CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                         const LImageInfo& format) const override;

  ANEffectParam brightness;
  ANEffectParam contrast;
  ANEffectParam gamma;

 protected:
  const char* const* ParamNames() const override;
};

// The tint colour's channels 0..255 and the intensity 0..100.
class ANTintSettings : public ANNumberSetSettings {
 public:
  ANTintSettings();
  ANTintSettings(const ANTintSettings& other) = default;

  int GetParamCount() const override { return 4; }
  ANParamNode* GetParam(int index) override;
  bool CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                         const LImageInfo& format) const override;

  ANEffectParam red;
  ANEffectParam green;
  ANEffectParam blue;
  ANEffectParam intensity;

 protected:
  const char* const* ParamNames() const override;
};

// Colour A (dark pixels, black when made) and colour B (bright pixels,
// white). Always active: even equal colours change the frame.
class ANTwoToneSettings : public ANNumberSetSettings {
 public:
  ANTwoToneSettings();
  ANTwoToneSettings(const ANTwoToneSettings& other) = default;

  bool IsActive() const override { return true; }
  int GetParamCount() const override { return 6; }
  ANParamNode* GetParam(int index) override;
  bool CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                         const LImageInfo& format) const override;

  ANEffectParam ra, ga, ba;
  ANEffectParam rb, gb, bb;

 protected:
  const char* const* ParamNames() const override;
};

// The gradient a frame's grey levels are mapped through; the object's own
// track is the amount (0..1) the map is mixed in with. red, green and blue
// follow the first stop.
class ANGradientMapSettings : public ANEffectParam {
 public:
  // Black at 0 to white at 1, amount 1.
  ANGradientMapSettings();
  ANGradientMapSettings(const ANGradientMapSettings& other);
  ~ANGradientMapSettings() override;

  // Overlay equal, the amounts match and the same stops in order (colours
  // equal, positions within float precision).
  bool Equals(const ANParamNode* other) const override;
  // The amount's text, then overlay, the stops and their count.
  bool WriteText(LStringA* text) const override;
  // The stop count read is bounded by the stops the text holds: reading
  // stops at the first stop number with neither a colour nor a position. A
  // text without the amount's value keeps the amount as it is.
  void ParseText(const char* text) override;
  bool CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                         const LImageInfo& format) const override;

  // The gradient becomes a copy of stops (black to white for none); false
  // when out of memory.
  bool SetStops(const ANGradientStop* stops);
  int StopCount() const;

  uint8_t overlay = 0;
  ANEffectParam red;
  ANEffectParam green;
  ANEffectParam blue;
  ANGradientStop* stops = nullptr;

 private:
  void SetDefaultStops();
  void FollowFirstStop();
};

// Fades the object in from transparent black over its first fadeduration
// milliseconds. No parameters; always active and time-varying.
class ANFadeInSettings : public ANEffectSettings {
 public:
  ANFadeInSettings();
  ANFadeInSettings(const ANFadeInSettings& other) = default;

  bool Equals(const ANParamNode* other) const override;
  bool IsActive() const override { return true; }
  bool IsTimeVarying() const override { return true; }
  bool GetKeyTimeRange(double*, double*) const override { return false; }
  bool WriteText(LStringA* text) const override;
  // A text without the name gives 0.
  void ParseText(const char* text) override;
  // The other object (a Fade In) fades over 0 ms.
  void CopyStaticFields(ANParamNode* other, double t) override;
  bool CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                         const LImageInfo& format) const override;

  int32_t fadeduration = 1000;
};

// A new settings object of the id with its defaults, owned by the caller;
// null for an id of another family and when out of memory.
ANParamNode* CreateColourEffectSettings(int32_t effectId);
