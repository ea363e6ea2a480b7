/*
 * Compares, reads, writes and edits a number parameter whose animation is a linked list of keys in
 * time order. Handles are offsets from their own key, so shifting a key leaves them valid, while
 * scaling or mirroring time must change them too. Without keys the track's constant is the value,
 * and several methods settle that case first. Splitting cuts the curve segment at the given time
 * and then stretches both halves to 0..1.
 */
#include "model/ANEffectParam.h"

#include <cmath>

#include "model/ANKeyText.h"

using NumberKey = ANKey<double>;

ANEffectParam::ANEffectParam(double neutralValue, double value, double min, double max,
                             int32_t nodeKind)
    : ANParamNode(nodeKind),
      track(value),
      neutral(neutralValue),
      defaultValue(value),
      minimum(min),
      maximum(max) {}

ANEffectParam::ANEffectParam(const ANEffectParam& other)
    : ANParamNode(other.kind),
      track(other.track),
      neutral(other.neutral),
      defaultValue(other.defaultValue),
      minimum(other.minimum),
      maximum(other.maximum) {}

bool ANEffectParam::Equals(const ANParamNode* other) const {
  // The cast gives null for a null pointer or another node class, so both compare as unequal.
  const ANEffectParam* p = dynamic_cast<const ANEffectParam*>(other);
  return p && p->kind == kind && MatchesValue(*p);
}

bool ANEffectParam::MatchesValue(const ANEffectParam& other) const {
  if (!track.HasKeys() && !other.track.HasKeys())
    return NearlyEqual001(track.value, other.track.value);
  const NumberKey* a = track.keys;
  const NumberKey* b = other.track.keys;
  for (; a && b; a = a->next, b = b->next) {
    if (!NearlyEqualDouble(a->time, b->time) || !NearlyEqual001(a->value, b->value) ||
        !NearlyEqualDouble(a->prevHandleTime, b->prevHandleTime) ||
        !NearlyEqualDouble(a->nextHandleTime, b->nextHandleTime) ||
        !NearlyEqual001(a->prevHandleValue, b->prevHandleValue) ||
        !NearlyEqual001(a->nextHandleValue, b->nextHandleValue))
      return false;
  }
  // Both lists must end together; a keyed track against one without keys skips the loop and fails
  // here.
  return !a && !b;
}

bool ANEffectParam::IsActive() const {
  if (!track.HasKeys()) return !NearlyEqual001(track.value, neutral);
  for (const NumberKey* k = track.keys; k; k = k->next)
    if (!NearlyEqual001(k->value, neutral)) return true;
  return false;
}

// The cast is unchecked: the key must be a number key.
bool ANEffectParam::RemoveKey(ANKeyBase* key) {
  return track.RemoveKey(static_cast<NumberKey*>(key));
}

bool ANEffectParam::MoveKey(ANKeyBase* key, double t) {
  return track.MoveKey(static_cast<NumberKey*>(key), t);
}

bool ANEffectParam::WriteText(LStringA* text) const {
  // The comparison is exact, unlike the 0.01 tolerance of MatchesValue, so a value of 1.005 with
  // default 1 is still written.
  if (!track.HasKeys() && track.value == defaultValue) return text->Assign("");
  return WriteKeyText(track, text);
}

static double Clamp(double v, double lo, double hi) {
  if (v < lo) return lo;
  if (v > hi) return hi;
  return v;
}

void ANEffectParam::ParseText(const char* text) {
  ParseKeyText(text, &track);
  if (!track.HasKeys()) {
    track.value = Clamp(track.value, minimum, maximum);
    return;
  }
  for (NumberKey* k = track.keys; k; k = k->next) k->value = Clamp(k->value, minimum, maximum);
}

// With a single key both outputs are set although the result is false; without keys they are left
// untouched.
bool ANEffectParam::GetKeyTimeRange(double* first, double* last) const {
  if (!track.HasKeys()) return false;
  *first = track.keys->time;
  *last = track.LastKey()->time;
  return *last > *first && !NearlyEqualDouble(*last, *first);
}

// Taking keys from the front and pushing them onto a new list reverses their order, which keeps
// the mirrored times ascending: 0.2 and 0.7 become 0.8 and 0.3, stored as 0.3, 0.8.
void ANEffectParam::ReverseKeys() {
  // A parameter has one child parameter, itself: nothing to forward.
  NumberKey* reversed = nullptr;
  while (NumberKey* k = track.keys) {
    track.keys = k->next;
    k->time = 1 - k->time;
    // The handles change sides, with time offsets negated and value offsets kept: a next handle of
    // (0.1, 5) becomes a previous handle of (-0.1, 5).
    double prevTime = -k->prevHandleTime, prevValue = k->prevHandleValue;
    k->prevHandleTime = -k->nextHandleTime;
    k->prevHandleValue = k->nextHandleValue;
    k->nextHandleTime = prevTime;
    k->nextHandleValue = prevValue;
    k->next = reversed;
    reversed = k;
  }
  track.keys = reversed;
}

void ANEffectParam::TrimKeys(double t, bool keepBefore) {
  if (!track.HasKeys()) return;
  track.SetKey(0, track.ValueAt(0));
  track.SetKey(1, track.ValueAt(1));
  // Sampled before any key is deleted, because the value at t can depend on keys on both sides.
  double v = track.ValueAt(t);
  NumberKey** link = &track.keys;
  while (*link) {
    NumberKey* k = *link;
    // A key exactly at t is dropped as well; the final SetKey puts one back there with the sampled
    // value.
    if (keepBefore ? k->time >= t : k->time <= t) {
      *link = k->next;
      delete k;
    } else {
      link = &k->next;
    }
  }
  track.SetKey(t, v);
}

void ANEffectParam::ShiftKeys(double dt) {
  // Handles need no change, being relative to their key.
  for (NumberKey* k = track.keys; k; k = k->next) k->time += dt;
}

void ANEffectParam::ScaleKeyTimes(double factor) {
  for (NumberKey* k = track.keys; k; k = k->next) {
    k->time *= factor;
    k->prevHandleTime *= factor;
    k->nextHandleTime *= factor;
  }
}

void SplitBezierSegment(double u, double p0, double v0, double p3, double v3, double* p1,
                        double* v1, double* p2, double* v2, double* p012, double* v012,
                        double* p123, double* v123) {
  double s = 1 - u;
  // All intermediate points are computed before the inner points are overwritten, since p12 needs
  // both old ones. For values 0, 0, 10, 10 at u = 0.5, w01, w12 and w23 are 0, 5 and 10, giving
  // v012 = 2.5 and v123 = 7.5.
  double p01 = s * p0 + u * *p1, p12 = s * *p1 + u * *p2, p23 = s * *p2 + u * p3;
  double w01 = s * v0 + u * *v1, w12 = s * *v1 + u * *v2, w23 = s * *v2 + u * v3;
  *p012 = s * p01 + u * p12;
  *p123 = s * p12 + u * p23;
  *v012 = s * w01 + u * w12;
  *v123 = s * w12 + u * w23;
  *p1 = p01;
  *v1 = w01;
  *p2 = p23;
  *v2 = w23;
}

// Maps key times through time' = (time - origin) x scale and handle time
// offsets through x scale; a degenerate range (scale not finite) puts every
// key at 0 with flat handle times.
static void Retime(ANKeyTrack<double>& track, double origin, double span) {
  bool degenerate = std::fabs(span) <= 1e-7;
  double scale = degenerate ? 0 : 1 / span;
  for (NumberKey* k = track.keys; k; k = k->next) {
    k->time = degenerate ? 0 : (k->time - origin) * scale;
    if (k->prevHandleTime != 0) k->prevHandleTime *= scale;
    if (k->nextHandleTime != 0) k->nextHandleTime *= scale;
  }
}

// Keys after t are relinked into the other track rather than copied, so their ownership moves with
// them. Another node class, or this parameter itself, leaves everything unchanged.
void ANEffectParam::SplitKeys(ANParamNode* otherNode, double t) {
  ANEffectParam* other = dynamic_cast<ANEffectParam*>(otherNode);
  if (!other || other == this) return;
  if (!track.HasKeys()) {
    other->track.DeleteKeys();
    other->track.value = track.value;
    other->track.userdata = track.userdata;
    return;
  }
  // Must be read while the track is whole, as the loop below moves the later keys away.
  double v = track.ValueAt(t);
  other->track.DeleteKeys();
  NumberKey* a = nullptr;  // last key before t
  NumberKey* b = nullptr;  // first key after t
  bool keyAtT = false;
  NumberKey** link = &track.keys;
  while (NumberKey* k = *link) {
    // A key at t within 1e-7 closes this half and opens the other, so the original stays and a
    // copy is appended there; no curve needs cutting then.
    if (std::fabs(k->time - t) <= 1e-7) {
      NumberKey* copy = new NumberKey;
      if (copy) {
        copy->CopyFields(*k);
        other->track.AppendKey(copy);
      }
      keyAtT = true;
      link = &k->next;
    } else if (k->time > t) {
      *link = k->next;
      if (!b) b = k;
      other->track.AppendKey(k);
    } else {
      a = k;
      link = &k->next;
    }
  }
  if (!keyAtT) {
    // With no key on one side of t, or with both facing handles zero, there is no curve to
    // preserve and a plain key on each side is enough.
    if (!a || !b || (a->NextHandleIsZero() && b->PrevHandleIsZero())) {
      track.SetKey(t, v);
      other->track.SetKey(t, v);
    } else {
      double p0 = a->time, p3 = b->time;
      // The solver and the subdivision work on absolute control points, so the handle offsets are
      // added to their keys here and subtracted again afterwards.
      double p1 = p0 + a->nextHandleTime, p2 = p3 + b->prevHandleTime;
      double v0 = a->value, v3 = b->value;
      double v1 = v0 + a->nextHandleValue, v2 = v3 + b->prevHandleValue;
      // Time is itself a cubic in u, so u is generally not the fraction of the segment's time and
      // has to be solved for.
      double u = FindBezierParameter(t, p0, p1, p2, p3, 0, 1, 1e-7);
      double p012, v012, p123, v123;
      SplitBezierSegment(u, p0, v0, p3, v3, &p1, &v1, &p2, &v2, &p012, &v012, &p123, &v123);
      a->nextHandleTime = p1 - a->time;
      a->nextHandleValue = v1 - a->value;
      b->prevHandleTime = p2 - b->time;
      b->prevHandleValue = v2 - b->value;
      NumberKey* before = new NumberKey;
      if (before) {
        before->time = t;
        before->value = v;
        before->prevHandleTime = p012 - t;
        before->prevHandleValue = v012 - v;
        track.AppendKey(before);
      }
      NumberKey* after = new NumberKey;
      if (after) {
        after->time = t;
        after->value = v;
        after->nextHandleTime = p123 - t;
        after->nextHandleValue = v123 - v;
        // The new key goes to the head because the keys moved over are all later than t.
        after->next = other->track.keys;
        other->track.keys = after;
      }
    }
  }
  // For t = 0.25 the second half has origin 0.25 and span 0.75, so a key at 0.625 lands at 0.5.
  Retime(track, 0, t);
  Retime(other->track, t, 1 - t);
}
