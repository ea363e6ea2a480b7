// One animatable parameter of an effect: a number key track with the value
// that leaves the image or sound unchanged (neutral), the value a new effect
// starts with (default) and the allowed range. Trimming, splitting and
// reversing treat key times as lying in 0..1.
#pragma once

#include <cstdint>

#include "model/ANKey.h"
#include "model/ANParamNode.h"

class ANEffectParam : public ANParamNode {
 public:
  // Constant = default = value, no keys, userdata 0.
  ANEffectParam(double neutral, double value, double minimum, double maximum, int32_t kind);
  // Copies kind, track (keys included), neutral, default and range; the copy
  // has no holders yet.
  ANEffectParam(const ANEffectParam& other);
  ANEffectParam& operator=(const ANEffectParam&) = delete;

  // Same kind and MatchesValue.
  bool Equals(const ANParamNode* other) const override;
  // The constant, or any key value, differs from neutral by 0.01 or more.
  bool IsActive() const override;
  bool HasKeys() const override { return track.HasKeys(); }
  // Constant = value at time 0, keys deleted.
  void ClearKeys() override { track.ClearKeys(0); }
  bool RemoveKey(ANKeyBase* key) override;
  bool MoveKey(ANKeyBase* key, double t) override;
  // Empty for a parameter at its default without keys, else the key text.
  bool WriteText(LStringA* text) const override;
  // Reads a key text, then clamps the constant (no keys) or every key value
  // (handles are not clamped) into the range.
  void ParseText(const char* text) override;
  // False without keys; otherwise the first and last key times, and true
  // when the last is later than the first.
  bool GetKeyTimeRange(double* first, double* last) const override;
  // Mirrors the animation in time: t becomes 1 - t.
  void ReverseKeys() override;
  uint64_t GetUserData() const override { return track.userdata; }
  void SetUserData(uint64_t value) override { track.userdata = value; }
  // Keeps the part before t (or after it), with keys at 0, 1 and t.
  void TrimKeys(double t, bool keepBefore) override;
  void ShiftKeys(double dt) override;
  // Key times and both handle time offsets multiplied; values unchanged.
  void ScaleKeyTimes(double factor) override;
  // This keeps the part before t, other (a parameter) receives the part after
  // t; both are re-timed to 0..1. A t at 0 or 1 leaves the empty side's keys
  // at time 0 with zero handle times instead of dividing by zero.
  void SplitKeys(ANParamNode* other, double t) override;
  int GetParamCount() const override { return 1; }
  ANParamNode* GetParam(int index) override { return index == 0 ? this : nullptr; }

  // Whether two parameters hold the same value within 0.01. Without keys on
  // either side: the constants. Otherwise both must have the same number of
  // keys at the same times with values and handles within 0.01.
  bool MatchesValue(const ANEffectParam& other) const;

  ANKeyTrack<double> track;
  double neutral;
  double defaultValue;
  double minimum;
  double maximum;
};

// On/off switches of effects (an effect's enabled switch and the like): a
// step track of bytes 0 or 1; the key text writes "%d" and reads true only
// for the integer 1.
using ANBoolKeyTrack = ANKeyTrack<bool>;

// De Casteljau subdivision of a key segment at curve parameter u. Takes the
// outer control points (p0, v0) and (p3, v3) and the inner ones (p1, v1),
// (p2, v2); gives the control points next to the cut, (p012, v012) before it
// and (p123, v123) after it, and replaces the inner points by (p01, v01) and
// (p23, v23).
void SplitBezierSegment(double u, double p0, double v0, double p3, double v3, double* p1,
                        double* v1, double* p2, double* v2, double* p012, double* v012,
                        double* p123, double* v123);
