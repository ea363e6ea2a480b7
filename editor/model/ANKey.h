// Animation keys and key tracks. A track holds a constant value and a
// singly linked, time-ordered list of keys; every animatable value of an
// object (and every animatable effect parameter) embeds one. Times are
// milliseconds from the start of the owning object.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gen/LBlockPool.h"
#include "model/ANValueOps.h"

// Key flag bits.
constexpr uint64_t AN_KEY_SELECTED = 1;
constexpr uint64_t AN_KEY_AUTO_HANDLES = 2;

// The part of a key that does not depend on the value type: time, flags and
// the time offsets of the two Bezier handles (previous <= 0 <= next).
struct ANKeyBase {
  double time = 0;
  uint64_t flags = 0;
  double prevHandleTime = 0;
  double nextHandleTime = 0;

  // Sets or clears flag bit 1 and changes nothing else.
  static void SetAutoHandles(ANKeyBase* key, bool on);
  // Keeps the handles of a key and the facing handles of its neighbours
  // (either may be null) from reaching past each other's times; value
  // offsets are never changed.
  static void ClampHandles(ANKeyBase* key, ANKeyBase* prev, ANKeyBase* next);
};

// One key holding a value of type V, with the value offsets of its handles.
template <class V>
struct ANKey : ANKeyBase {
  ANKey* next = nullptr;
  V value = ANValueOps<V>::Zero();
  V prevHandleValue = ANValueOps<V>::Zero();
  V nextHandleValue = ANValueOps<V>::Zero();

  // Keys come from a pool per value type: a project's keys are all made
  // again on every load and undo, and the pool's blocks are already there.
  // Null when out of memory.
  static void* operator new(size_t bytes) noexcept {
    LBlockPool* pool = Pool();
    return pool && bytes == sizeof(ANKey) ? pool->Take() : ::operator new(bytes);
  }
  static void operator delete(void* key, size_t bytes) noexcept {
    LBlockPool* pool = Pool();
    if (pool && bytes == sizeof(ANKey))
      pool->Give(key);
    else
      ::operator delete(key);
  }

  bool PrevHandleIsZero() const {
    return NearlyEqualDouble(prevHandleTime, 0) && ANValueOps<V>::IsZero(prevHandleValue);
  }
  bool NextHandleIsZero() const {
    return NearlyEqualDouble(nextHandleTime, 0) && ANValueOps<V>::IsZero(nextHandleValue);
  }
  // Copies every field but the link.
  void CopyFields(const ANKey& other) {
    time = other.time;
    flags = other.flags;
    value = other.value;
    prevHandleTime = other.prevHandleTime;
    prevHandleValue = other.prevHandleValue;
    nextHandleTime = other.nextHandleTime;
    nextHandleValue = other.nextHandleValue;
  }

 private:
  // Made once and never destroyed: keys of static tracks may outlive any
  // order of destruction at exit.
  static LBlockPool* Pool() {
    static LBlockPool* const pool = new LBlockPool(sizeof(ANKey));
    return pool;
  }
};

// Track flag word bits (the other bits are kept as they are).
constexpr uint64_t AN_TRACK_AUTO_HANDLES = 2;

template <class V>
class ANKeyTrack {
 public:
  using Key = ANKey<V>;

  ANKeyTrack() = default;
  explicit ANKeyTrack(const V& constant) : value(constant) {}
  ANKeyTrack(const ANKeyTrack& other) { CopyFrom(other); }
  ANKeyTrack& operator=(const ANKeyTrack& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  ~ANKeyTrack() { DeleteKeys(); }

  // Replaces constant, userdata and keys by copies of the other's; false
  // when a key could not be allocated (the keys copied so far stay).
  bool CopyFrom(const ANKeyTrack& other) {
    DeleteKeys();
    value = other.value;
    userdata = other.userdata;
    for (const Key* k = other.keys; k; k = k->next) {
      Key* copy = new Key;
      if (!copy) return false;
      copy->CopyFields(*k);
      AppendKey(copy);
    }
    return true;
  }

  bool HasKeys() const { return keys != nullptr; }
  int KeyCount() const {
    int n = 0;
    for (const Key* k = keys; k; k = k->next) ++n;
    return n;
  }
  Key* LastKey() const {
    Key* k = keys;
    while (k && k->next) k = k->next;
    return k;
  }
  // The key before the given one in the list, or null.
  Key* PreviousKey(const Key* key) const {
    Key* prev = nullptr;
    for (Key* k = keys; k; k = k->next) {
      if (k == key) return prev;
      prev = k;
    }
    return nullptr;
  }
  bool Contains(const Key* key) const {
    for (const Key* k = keys; k; k = k->next)
      if (k == key) return true;
    return false;
  }

  // The constant without keys; the first key's value at or before it, the
  // last key's after it, and otherwise the interpolation of the two keys
  // around t.
  V ValueAt(double t) const {
    if (!keys) return value;
    const Key* before = nullptr;
    const Key* k = keys;
    for (; k; k = k->next) {
      if (k->time >= t) break;
      before = k;
    }
    if (!before) return keys->value;     // at or before the first key
    if (!k) return before->value;        // after the last key
    if (k->time == t) return k->value;   // exactly at a key
    return InterpolateKeys(*before, *k, t);
  }

  // The first key whose time equals t within 2^-52, or null.
  Key* FindKey(double t) const {
    for (Key* k = keys; k; k = k->next)
      if (NearlyEqualDouble(k->time, t)) return k;
    return nullptr;
  }
  // The first key in the same whole millisecond as t (both rounded half away
  // from zero).
  Key* FindKeyAtMs(double t) const {
    double ms = RoundDouble(t);
    for (Key* k = keys; k; k = k->next)
      if (RoundDouble(k->time) == ms) return k;
    return nullptr;
  }

  // A new key (flags 0, zero handles) inserted after every key whose time is
  // not greater; null when out of memory.
  Key* AddKey(double t, const V& v) {
    Key* k = new Key;
    if (!k) return nullptr;
    k->time = t;
    k->value = v;
    InsertKey(k);
    return k;
  }
  // Sets the value of the key at t (flags and handles unchanged) or adds one.
  Key* SetKey(double t, const V& v) {
    Key* k = FindKey(t);
    if (!k) return AddKey(t, v);
    k->value = v;
    return k;
  }
  // Unlinks and deletes the key; the last key's value becomes the constant.
  bool RemoveKey(Key* key) {
    if (!Unlink(key)) return false;
    if (!keys) value = key->value;
    delete key;
    return true;
  }
  bool RemoveKeyAt(double t) {
    Key* k = FindKey(t);
    return k ? RemoveKey(k) : false;
  }
  // Re-times a key and re-inserts it in time order; handles are left alone.
  bool MoveKey(Key* key, double t) {
    if (!Unlink(key)) return false;
    key->time = t;
    InsertKey(key);
    return true;
  }
  // Makes the track static at its value at time t.
  void ClearKeys(double t = 0) {
    if (!keys) return;
    value = ValueAt(t);
    DeleteKeys();
  }
  void DeleteKeys() {
    while (keys) {
      Key* k = keys;
      keys = k->next;
      delete k;
    }
  }

  // Links a key after every key whose time is not greater than its own.
  void InsertKey(Key* key) {
    if (!keys || keys->time > key->time) {
      key->next = keys;
      keys = key;
      return;
    }
    Key* k = keys;
    while (k->next && !(k->next->time > key->time)) k = k->next;
    key->next = k->next;
    k->next = key;
  }
  // Links a key at the end of the list, whatever its time (text readers).
  void AppendKey(Key* key) {
    key->next = nullptr;
    if (!keys) {
      keys = key;
      return;
    }
    LastKey()->next = key;
  }
  // Unlinks a key without deleting it; false when it is not in this track.
  bool Unlink(Key* key) {
    Key** link = &keys;
    while (*link && *link != key) link = &(*link)->next;
    if (!*link) return false;
    *link = key->next;
    key->next = nullptr;
    return true;
  }

  V value = ANValueOps<V>::Zero();
  Key* keys = nullptr;
  uint64_t userdata = 0;
};

// ---------------------------------------------------------------------------
// Interpolation between two adjacent keys.

// Whether a Bezier segment's time curve x(u) = t is solved for u: bisection
// on [0, 1] that treats x(u) as increasing, at most 64 halvings.
double FindBezierTimeParameter(double p0, double p1, double p2, double p3, double t);

// ((t(B) - t) v(A) + (t - t(A)) v(B)) / (t(B) - t(A)); v(A) when the two
// key times are equal within 2^-52.
template <class V>
V InterpolateLinear(const ANKey<V>& a, const ANKey<V>& b, double t) {
  using Ops = ANValueOps<V>;
  double span = b.time - a.time;
  if (NearlyEqualDouble(span, 0)) return a.value;
  return Ops::Finish(Ops::Divide(Ops::Add(Ops::Scale(Ops::ToCalc(a.value), b.time - t),
                                          Ops::Scale(Ops::ToCalc(b.value), t - a.time)),
                                 span));
}

// The value between two adjacent keys: linear when the facing handles are
// both zero, else along the cubic Bezier through the handles; a step for
// types that are not interpolated.
template <class V>
V InterpolateKeys(const ANKey<V>& a, const ANKey<V>& b, double t) {
  using Ops = ANValueOps<V>;
  if (NearlyEqualDouble(b.time, a.time) || t <= a.time) return a.value;
  if (t >= b.time) return b.value;
  if (!Ops::kInterpolated) return a.value;
  if (a.NextHandleIsZero() && b.PrevHandleIsZero()) return InterpolateLinear(a, b, t);
  double u = FindBezierTimeParameter(a.time, a.time + a.nextHandleTime,
                                     b.time + b.prevHandleTime, b.time, t);
  double s = 1 - u;
  // Powers by repeated multiplication.
  double w0 = s * s * s;
  double w1 = 3 * u * s * s;
  double w2 = 3 * u * u * s;
  double w3 = u * u * u;
  // The inner control values are the handles added to the key values (the
  // key values being the right operands), and the terms are added to the
  // first one with the running sum on the right.
  typename Ops::Calc v0 = Ops::ToCalc(a.value);
  typename Ops::Calc v3 = Ops::ToCalc(b.value);
  typename Ops::Calc v1 = Ops::AddHandle(Ops::ToCalc(a.nextHandleValue), v0);
  typename Ops::Calc v2 = Ops::AddHandle(Ops::ToCalc(b.prevHandleValue), v3);
  typename Ops::Calc sum = Ops::Scale(v0, w0);
  sum = Ops::Add(Ops::Scale(v1, w1), sum);
  sum = Ops::Add(Ops::Scale(v2, w2), sum);
  sum = Ops::Add(Ops::Scale(v3, w3), sum);
  return Ops::Finish(sum);
}

// ---------------------------------------------------------------------------
// Handles.

// "Ease In/Out": flat handles one third of the way to each neighbour. The
// automatic flag is cleared; a key without neighbours keeps its handles.
template <class V>
void SetEaseHandles(ANKeyTrack<V>& track, ANKey<V>* key) {
  using Ops = ANValueOps<V>;
  key->flags &= ~AN_KEY_AUTO_HANDLES;
  ANKey<V>* prev = track.PreviousKey(key);
  ANKey<V>* next = key->next;
  if (!prev && !next) return;
  key->prevHandleTime = prev ? -(key->time - prev->time) / 3 : 0;
  key->prevHandleValue = Ops::Zero();
  key->nextHandleTime = next ? (next->time - key->time) / 3 : 0;
  key->nextHandleValue = Ops::Zero();
}

// Automatic handles of a key with flag bit 1: time offsets a sixth of the
// gaps to the neighbours, value offsets a twelfth of the difference between
// the neighbours' values (a sixth of the difference to the only neighbour at
// the ends of the list).
template <class V>
void ComputeAutoHandles(ANKeyTrack<V>& track, ANKey<V>* key) {
  using Ops = ANValueOps<V>;
  if (!(key->flags & AN_KEY_AUTO_HANDLES)) return;
  ANKey<V>* prev = track.PreviousKey(key);
  ANKey<V>* next = key->next;
  if (!prev && !next) return;
  const ANKey<V>* left = prev ? prev : key;
  const ANKey<V>* right = next ? next : key;
  double k = (prev && next) ? 12 : 6;
  V prevValue = Ops::Zero();
  V nextValue = Ops::Zero();
  Ops::AutoHandleValues(left->value, right->value, k, next != nullptr, &prevValue, &nextValue);
  if (prev) {
    key->prevHandleTime = -(key->time - prev->time) / 6;
    key->prevHandleValue = prevValue;
  } else {
    key->prevHandleTime = 0;
    key->prevHandleValue = Ops::Zero();
  }
  if (next) {
    key->nextHandleTime = (next->time - key->time) / 6;
    key->nextHandleValue = nextValue;
  } else {
    key->nextHandleTime = 0;
    key->nextHandleValue = Ops::Zero();
  }
}

struct ANKeyList {
  // After a key was added, moved or changed: the automatic handles of the key
  // and its neighbours (each only when its own flag bit 1 is set), then the
  // clamp of the key against its neighbours. Tracks of types that are not
  // interpolated only clamp.
  template <class V>
  static void RefreshHandles(ANKey<V>* key, ANKeyTrack<V>& track) {
    ANKey<V>* prev = track.PreviousKey(key);
    ANKey<V>* next = key->next;
    if (ANValueOps<V>::kInterpolated) {
      ComputeAutoHandles(track, key);
      if (prev) ComputeAutoHandles(track, prev);
      if (next) ComputeAutoHandles(track, next);
    }
    ANKeyBase::ClampHandles(key, prev, next);
  }
};

// Switches a key between "Linear" (mode 0: flag bit 1 cleared on the key and
// the track, zero handles) and "Bezier Curve" (mode 1: flag bit 1 set on
// both, handles refreshed); other modes do nothing. False when the key is
// not in the track.
template <class V>
bool SetKeyAutoMode(ANKeyTrack<V>& track, ANKey<V>* key, int mode) {
  if (!track.Contains(key)) return false;
  if (mode == 0) {
    key->flags &= ~AN_KEY_AUTO_HANDLES;
    track.userdata &= ~AN_TRACK_AUTO_HANDLES;
    key->prevHandleTime = 0;
    key->prevHandleValue = ANValueOps<V>::Zero();
    key->nextHandleTime = 0;
    key->nextHandleValue = ANValueOps<V>::Zero();
  } else if (mode == 1) {
    key->flags |= AN_KEY_AUTO_HANDLES;
    track.userdata |= AN_TRACK_AUTO_HANDLES;
    ANKeyList::RefreshHandles(key, track);
  }
  return true;
}

// Sorts a list whose nodes have next and time members into ascending time
// order; a list of fewer than two nodes is left alone and reported as not
// sorted (false).
template <class Node>
bool SortKeyList(Node** head) {
  if (!*head || !(*head)->next) return false;
  // Insertion sort into a new list: stable and allocation-free.
  Node* sorted = nullptr;
  Node* n = *head;
  while (n) {
    Node* rest = n->next;
    Node** link = &sorted;
    while (*link && !((*link)->time > n->time)) link = &(*link)->next;
    n->next = *link;
    *link = n;
    n = rest;
  }
  *head = sorted;
  return true;
}

// The millisecond time (whole) of the frame nearest to ms at a frame rate:
// frame = ms x 0.001 x rate rounded half away from zero, result = frame x
// 1000 / rate truncated toward zero. 0 for a rate that is not positive.
int SnapTimeToFrameMs(double ms, double rate);
// The same on doubles, returning floor(frame x 1000 / rate).
double SnapTimeToFrameRate(double ms, double rate);
