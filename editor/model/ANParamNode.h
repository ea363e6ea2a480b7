// The base of effect-settings objects and of their animatable parameters: a
// reference-counted node whose virtual operations the renderer, the timeline
// and the project model call without knowing the effect.
//
// Not yet built here: the operations that make frame and sample-stream
// filters (the rendering pipeline and the audio streams do not exist yet),
// and the effect classes themselves, which the effects module (editor/effects)
// derives from this base. This header is what the project model's parameters
// need: the defaults below answer "nothing to do" and never claim work they
// did not do.
#pragma once

#include <cstdint>

class LStringA;
struct ANKeyBase;

class ANParamNode {
 public:
  explicit ANParamNode(int32_t nodeKind) : kind(nodeKind) {}
  virtual ~ANParamNode() = default;

  void AddRef() { ++refCount; }
  // Deletes the node when the last holder lets go.
  void Release() {
    if (--refCount <= 0) delete this;
  }

  virtual bool Equals(const ANParamNode* other) const = 0;
  // Whether the node changes the image or sound at all.
  virtual bool IsActive() const = 0;
  virtual bool HasKeys() const = 0;
  virtual void ClearKeys() = 0;
  virtual bool RemoveKey(ANKeyBase* key) = 0;
  virtual bool MoveKey(ANKeyBase* key, double t) = 0;
  virtual bool WriteText(LStringA* text) const = 0;
  virtual void ParseText(const char* text) = 0;
  virtual bool GetKeyTimeRange(double* first, double* last) const = 0;
  virtual void ReverseKeys() = 0;
  virtual uint64_t GetUserData() const = 0;
  virtual void SetUserData(uint64_t value) = 0;
  virtual void TrimKeys(double t, bool keepBefore) = 0;
  virtual void ShiftKeys(double dt) = 0;
  virtual void ScaleKeyTimes(double factor) = 0;
  virtual void SplitKeys(ANParamNode* other, double t) = 0;
  virtual int GetParamCount() const = 0;
  virtual ANParamNode* GetParam(int index) = 0;

  int32_t refCount = 0;
  uint16_t reserved = 0;
  int32_t kind;
};

// The curve parameter u in [lo, hi] at which the cubic time curve of a key
// segment (control times p0..p3) reaches time t: the interval is halved until
// it is narrower than the tolerance, keeping the half whose centre lies
// nearer t (the upper half when the lower one is farther).
inline double FindBezierParameter(double t, double p0, double p1, double p2, double p3, double lo,
                                  double hi, double tolerance) {
  auto at = [&](double u) {
    double s = 1 - u;
    return s * s * s * p0 + 3 * u * s * s * p1 + 3 * u * u * s * p2 + u * u * u * p3;
  };
  for (int guard = 0; guard < 200; ++guard) {
    double mid = (lo + hi) / 2;
    if (hi - lo < tolerance) return mid;
    double lower = at((lo + mid) / 2) - t;
    double upper = at((mid + hi) / 2) - t;
    if ((lower < 0 ? -lower : lower) > (upper < 0 ? -upper : upper))
      lo = mid;
    else
      hi = mid;
  }
  return (lo + hi) / 2;
}
