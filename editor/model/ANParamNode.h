// The base of effect-settings objects and of their animatable parameters: a
// reference-counted node whose virtual operations the renderer, the timeline
// and the project model call without knowing the effect.
//
// The effect classes themselves live in the effects module (editor/effects),
// which derives them from this base. The defaults below answer "nothing to
// do" and never claim work they did not do.
#pragma once

#include <cstdint>

#include "audio/LSampleStream.h"
#include "media/LFrameSource.h"

class LStringA;
struct ANKeyBase;
struct LImageInfo;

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

  // Whether the effect changes over time: by default, whether it has keys.
  virtual bool IsTimeVarying() const { return HasKeys(); }
  // Gives other the plain (not animated) fields of this node at time t.
  virtual void CopyStaticFields(ANParamNode* other, double t) { (void)other, (void)t; }
  // Effects that change the frame size store the new size; others leave it.
  virtual void AdjustFrameSize(int* width, int* height) const { (void)width, (void)height; }
  // Makes the frame filter that applies the node over upstream into out. The
  // base does nothing to the frames: out refers to upstream. False (out
  // untouched) when the effect's filter is not available.
  virtual bool CreateVideoFilter(LFrameSourceRef* out, const LFrameSourceRef& upstream,
                                 const LImageInfo& format) const {
    (void)format;
    out->Assign(upstream);
    return true;
  }
  // Makes the sample stream that applies the node over source into out, for
  // the segment startMs..endMs of the sound file. The base passes the source
  // through. False (out untouched) when the stream cannot be made.
  virtual bool CreateAudioFilter(LSampleStreamRef* out, const LSampleStreamRef& source, int32_t startMs,
                                 int32_t endMs) const {
    (void)startMs, (void)endMs;
    out->Assign(source);
    return true;
  }

  // The next node of a chain of settings objects; the chain's holder owns it.
  ANParamNode* next = nullptr;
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
