// The settings of Rotation, Scale, Position, Crop, Border, Zoom and Motion.
//
// Each class holds its animatable parameters in the order of its text and
// its plain fields after them. Every settings object builds its frame node
// through the filter-maker registry (effects/ANEffectSettings.h), where
// effects/ANGeometryFilters.h installs the makers.
#pragma once

#include <cstdint>

#include "effects/ANEffectSettings.h"
#include "model/ANParamNode.h"

// A new settings object of the id with its defaults, owned by the caller;
// null for an id of another family and when out of memory.
ANParamNode* CreateGeometryEffectSettings(int32_t effectId);

// The geometry settings share these: a composite over their GetParam list
// that is time-varying only when some parameter has keys, and builds its node
// through the maker registry.
class ANGeometrySettingsBase : public ANEffectSettings {
 public:
  explicit ANGeometrySettingsBase(int32_t effectId) : ANEffectSettings(effectId) {}
  bool IsTimeVarying() const override { return HasKeys(); }
  bool CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                         const LImageInfo& format) const override;

 protected:
  // Some parameter of the list is active.
  bool AnyParamActive() const;
};

// Effect 33: three angles in degrees and the way each is carried between
// its keys (path mode 1 the shorter turn, 2 the longer, others plain).
class ANRotationSettings : public ANGeometrySettingsBase {
 public:
  ANRotationSettings();
  ANRotationSettings(const ANRotationSettings& other);

  bool Equals(const ANParamNode* other) const override;
  bool IsActive() const override { return AnyParamActive(); }
  bool WriteText(LStringA* text) const override;
  void ParseText(const char* text) override;
  int GetParamCount() const override { return 3; }
  ANParamNode* GetParam(int index) override;

  // The angle of param (x, y or z of these settings) at t in the path mode,
  // not wrapped into 0..360.
  double RotationAngleAt(double t, int pathMode, const ANEffectParam& param) const;

  ANEffectParam x{0, 0, 0, 360, 0};
  ANEffectParam y{0, 0, 0, 360, 0};
  ANEffectParam z{0, 0, 0, 360, 0};
  int32_t xpath = 0;
  int32_t ypath = 0;
  int32_t zpath = 0;
};

// Effect 34: scale factors about an origin, then an offset (origins and
// offsets in per cent of half the frame).
class ANScaleSettings : public ANGeometrySettingsBase {
 public:
  ANScaleSettings();
  ANScaleSettings(const ANScaleSettings& other);

  bool Equals(const ANParamNode* other) const override;
  bool WriteText(LStringA* text) const override;
  void ParseText(const char* text) override;
  int GetParamCount() const override { return 6; }
  ANParamNode* GetParam(int index) override;
  void CopyStaticFields(ANParamNode* other, double t) override;
  // The node draws at the composition's size: both become 0.
  void AdjustFrameSize(int* width, int* height) const override;

  ANEffectParam x{1, 1, 0, 3, 0};
  ANEffectParam y{1, 1, 0, 3, 0};
  uint8_t lockaspect = 1;
  ANEffectParam originx{0, 0, -100, 100, 0};
  ANEffectParam originy{0, 0, -100, 100, 0};
  ANEffectParam offsetx{0, 0, -100, 100, 0};
  ANEffectParam offsety{0, 0, -100, 100, 0};
};

// Effect 35: a shift in per cent of the frame.
class ANPositionSettings : public ANGeometrySettingsBase {
 public:
  ANPositionSettings();
  ANPositionSettings(const ANPositionSettings& other);

  bool Equals(const ANParamNode* other) const override;
  bool WriteText(LStringA* text) const override;
  void ParseText(const char* text) override;
  int GetParamCount() const override { return 2; }
  ANParamNode* GetParam(int index) override;
  // The node draws at the composition's size: both become 0.
  void AdjustFrameSize(int* width, int* height) const override;

  ANEffectParam x{0, 0, -100, 100, 0};
  ANEffectParam y{0, 0, -100, 100, 0};
  uint8_t adaptAR = 0;
};

// Effect 17: the kept rectangle in per cent of the frame.
class ANCropSettings : public ANGeometrySettingsBase {
 public:
  ANCropSettings();
  ANCropSettings(const ANCropSettings& other);

  bool Equals(const ANParamNode* other) const override;
  bool IsActive() const override { return AnyParamActive(); }
  bool WriteText(LStringA* text) const override;
  void ParseText(const char* text) override;
  int GetParamCount() const override { return 4; }
  ANParamNode* GetParam(int index) override;
  void CopyStaticFields(ANParamNode* other, double t) override;

  ANEffectParam x1{0, 0, 0, 100, 0};
  ANEffectParam y1{0, 0, 0, 100, 0};
  ANEffectParam x2{100, 100, 0, 100, 0};
  ANEffectParam y2{100, 100, 0, 100, 0};
  int32_t restraint2 = 0;
};

// Effect 38: a band of width w (share of the smaller side) in colour r, g, b.
class ANBorderSettings : public ANGeometrySettingsBase {
 public:
  ANBorderSettings();
  ANBorderSettings(const ANBorderSettings& other);

  bool IsActive() const override { return AnyParamActive(); }
  bool WriteText(LStringA* text) const override;
  void ParseText(const char* text) override;
  int GetParamCount() const override { return 4; }
  ANParamNode* GetParam(int index) override;

  ANEffectParam w{0, 0.1, 0, 0.2, 0};
  ANEffectParam r{0, 50, 0, 255, 0};
  ANEffectParam g{0, 100, 0, 255, 0};
  ANEffectParam b{0, 255, 0, 255, 0};
};

// Effect 46: a rectangle in per cent of the frame shown over the whole
// output (switch on) or only kept (off). The switch is not in the parameter
// list, but the key operations that act on all five include it.
class ANZoomSettings : public ANGeometrySettingsBase {
 public:
  ANZoomSettings();
  ANZoomSettings(const ANZoomSettings& other);

  bool Equals(const ANParamNode* other) const override;
  bool IsActive() const override;
  bool HasKeys() const override;
  void ClearKeys() override;
  bool WriteText(LStringA* text) const override;
  void ParseText(const char* text) override;
  void TrimKeys(double t, bool keepBefore) override;
  void ShiftKeys(double dt) override;
  void ScaleKeyTimes(double factor) override;
  int GetParamCount() const override { return 4; }
  ANParamNode* GetParam(int index) override;
  void CopyStaticFields(ANParamNode* other, double t) override;
  // The output of the rectangle's shape (edges at time 0) within the size:
  // one side is reduced, rounded up. Nothing for a size of 0 or a region
  // without width or height; reversed edges count as swapped.
  void AdjustFrameSize(int* width, int* height) const override;

  ANEffectParam x1{0, 0, 0, 100, 0};
  ANEffectParam y1{0, 0, 0, 100, 0};
  ANEffectParam x2{100, 100, 0, 100, 0};
  ANEffectParam y2{100, 100, 0, 100, 0};
  ANEffectBoolParam zoomSwitch{true, 0};
  int32_t restraint2 = 0;
  uint8_t maintainaspect = 0;
  // Carried with copies and CopyStaticFields, never written.
  uint8_t extra = 0;
};

// Effect 30: position, scale and turn about an origin (positions and origins
// in per cent of half the frame, rotation in degrees).
class ANMotionSettings : public ANGeometrySettingsBase {
 public:
  ANMotionSettings();
  ANMotionSettings(const ANMotionSettings& other);

  bool WriteText(LStringA* text) const override;
  void ParseText(const char* text) override;
  int GetParamCount() const override { return 6; }
  ANParamNode* GetParam(int index) override;
  // The node draws at the composition's size: both become 0.
  void AdjustFrameSize(int* width, int* height) const override;

  ANEffectParam positionx{0, 0, -100, 100, 0};
  ANEffectParam positiony{0, 0, -100, 100, 0};
  ANEffectParam scale{1, 1, 0, 3, 0};
  ANEffectParam rotation{0, 0, 0, 360, 0};
  ANEffectParam originx{0, 0, -100, 100, 0};
  ANEffectParam originy{0, 0, -100, 100, 0};
};
