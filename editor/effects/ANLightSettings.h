// The settings of Green Screen, Shadow, Vignette, Spotlight and Lens Flare.
// Parameters are members in their listed order; each class writes and reads
// its own names. Copies (the filters hold their own) copy every parameter
// with its keys and every plain field.
#pragma once

#include <cstdint>

#include "effects/ANEffectSettings.h"
#include "model/ANParamNode.h"

// A new settings object of the id with its defaults, owned by the caller;
// null for an id of another family and when out of memory.
ANParamNode* CreateLightEffectSettings(int32_t effectId);

// The light settings share the "some parameter" rules: active when one
// parameter is, changing over time when one has keys.
class ANLightSettingsBase : public ANEffectSettings {
 public:
  explicit ANLightSettingsBase(int32_t effectId) : ANEffectSettings(effectId) {}
  bool IsActive() const override;
  bool IsTimeVarying() const override { return HasKeys(); }
};

// Green Screen: makes the pixels near the key colour (r, g, b) transparent.
// bg and fg are the distance thresholds, fe the edge softness; mode 0
// compares colours in RGB, 1 in chroma, others choose by the key's greyness.
class ANGreenScreenSettings : public ANLightSettingsBase {
 public:
  ANGreenScreenSettings();
  ANGreenScreenSettings(const ANGreenScreenSettings& other);

  // Mode equal besides the parameters.
  bool Equals(const ANParamNode* other) const override;
  bool IsActive() const override { return enabled.IsActive(); }
  bool WriteText(LStringA* text) const override;
  void ParseText(const char* text) override;
  void CopyStaticFields(ANParamNode* other, double t) override;
  int GetParamCount() const override { return 7; }
  // bg, fg, r, g, b, enabled, fe.
  ANParamNode* GetParam(int index) override;
  bool CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                         const LImageInfo& format) const override;

  ANEffectParam bg;
  ANEffectParam fg;
  ANEffectParam fe;
  ANEffectParam r;
  ANEffectParam g;
  ANEffectParam b;
  ANEffectBoolParam enabled;
  int32_t mode = 2;
};

// Shadow: a tinted, blurred copy of the frame's silhouette, offset by
// distance (a fraction of the larger side) in the direction angle (degrees).
class ANShadowSettings : public ANLightSettingsBase {
 public:
  ANShadowSettings();
  ANShadowSettings(const ANShadowSettings& other);

  bool WriteText(LStringA* text) const override;
  void ParseText(const char* text) override;
  int GetParamCount() const override { return 7; }
  // angle, r, g, b, opacity, distance, blurriness.
  ANParamNode* GetParam(int index) override;
  bool CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                         const LImageInfo& format) const override;

  ANEffectParam angle;
  ANEffectParam r;
  ANEffectParam g;
  ANEffectParam b;
  ANEffectParam opacity;
  ANEffectParam distance;
  ANEffectParam blurriness;
};

// Vignette: the frame's edges fade into the colour (r, g, b) beyond an
// ellipse of width w, with strength s.
class ANVignetteSettings : public ANLightSettingsBase {
 public:
  ANVignetteSettings();
  ANVignetteSettings(const ANVignetteSettings& other);

  bool WriteText(LStringA* text) const override;
  void ParseText(const char* text) override;
  int GetParamCount() const override { return 5; }
  // w, s, r, g, b.
  ANParamNode* GetParam(int index) override;
  bool CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                         const LImageInfo& format) const override;

  ANEffectParam w;
  ANEffectParam s;
  ANEffectParam r;
  ANEffectParam g;
  ANEffectParam b;
};

// Spotlight: everything outside a lit ellipse (centre x, y in percent of
// the frame from its centre, radius ra, stretch rx, ry) shades into the
// colour (r, g, b) with softness s and opacity o.
class ANSpotlightSettings : public ANLightSettingsBase {
 public:
  ANSpotlightSettings();
  ANSpotlightSettings(const ANSpotlightSettings& other);

  bool WriteText(LStringA* text) const override;
  void ParseText(const char* text) override;
  int GetParamCount() const override { return 10; }
  // x, y, ra, s, r, g, b, rx, ry, o.
  ANParamNode* GetParam(int index) override;
  bool CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                         const LImageInfo& format) const override;

  ANEffectParam x;
  ANEffectParam y;
  ANEffectParam ra;
  ANEffectParam s;
  ANEffectParam r;
  ANEffectParam g;
  ANEffectParam b;
  ANEffectParam rx;
  ANEffectParam ry;
  ANEffectParam o;
};

// Lens Flare: the light at (x, y) (fractions of the frame), its star (ss,
// so), discs (sfs, sfc, sfo), hexagons (hfs, hfc, hfo), halo size and the
// spread of the trail; four switches choose the parts. The colour is kept
// as constants only and takes no part in key operations, nor do the two
// counts sfc and hfc.
class ANLensFlareSettings : public ANEffectSettings {
 public:
  ANLensFlareSettings();
  ANLensFlareSettings(const ANLensFlareSettings& other);

  // The fifteen numbers (colour included) and the four switches match.
  bool Equals(const ANParamNode* other) const override;
  bool IsTimeVarying() const override;
  void ClearKeys() override;
  bool RemoveKey(ANKeyBase* key) override;
  bool MoveKey(ANKeyBase* key, double t) override;
  void TrimKeys(double t, bool keepBefore) override;
  void ShiftKeys(double dt) override;
  void ScaleKeyTimes(double factor) override;
  bool WriteText(LStringA* text) const override;
  void ParseText(const char* text) override;
  int GetParamCount() const override { return 16; }
  // x, y, ss, so, sfs, sfc, sfo, hfs, hfc, hfo, halofs, fspr, bstar, bstfl,
  // bhexa, bhalo.
  ANParamNode* GetParam(int index) override;
  bool CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                         const LImageInfo& format) const override;

  // (trunc(red) x 256 + trunc(green)) x 256 + trunc(blue) of the constants.
  uint32_t ColourValue() const;

  ANEffectParam x;
  ANEffectParam y;
  ANEffectParam ss;
  ANEffectParam so;
  ANEffectParam sfs;
  ANEffectParam sfc;
  ANEffectParam sfo;
  ANEffectParam hfs;
  ANEffectParam hfc;
  ANEffectParam hfo;
  ANEffectParam halofs;
  ANEffectParam fspr;
  ANEffectParam red;
  ANEffectParam green;
  ANEffectParam blue;
  ANEffectBoolParam bstar;
  ANEffectBoolParam bstfl;
  ANEffectBoolParam bhexa;
  ANEffectBoolParam bhalo;

 private:
  // The fourteen parameters the key operations act on, in field order.
  ANParamNode* keyed_[14];
  void ListKeyed();
};
