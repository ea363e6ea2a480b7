// The arithmetic of the canvas's transform tools (move, scale, rotate, the
// anchor point), kept apart from the window so that tables can check it:
// the handle points of a rectangle and their opposites, the conversion of
// composition points into an object's parent space, the scale factors a
// handle drag gives, the angle a rotation drag gives, setting a value "at a
// time" on a track (a key when it has keys, else the static value) and the
// "Enable animation?" question asked once per run.
//
// The canvas's own operations (ANCanvas::MoveObjects, ScaleObjects,
// RotateObjects, MoveAnchor, SnapAnchorToBounds, NudgeSelection,
// ArrangeSelection) live in ANCanvasTransform.cpp.
#pragma once

#include <windows.h>

#include "gen/LGeometry.h"
#include "model/ANKey.h"
#include "model/ANMatrix.h"

class ANComposition;
class ANObject;
class ANPropertyNumber;
class ANPropertyPoint;
class ANTransform;

// A length or scale whose magnitude is at most this counts as zero; a scale
// factor that counts as zero is replaced by kCanvasZeroScale before dividing.
constexpr double kCanvasSmallValue = 0.00001;
constexpr double kCanvasZeroScale = 0.00002;
inline bool CountsAsZero(double v) { return v <= kCanvasSmallValue && v >= -kCanvasSmallValue; }

// A point of the rectangle by handle index: 0 left/top, 1 left/bottom, 2
// right/bottom, 3 right/top, 4 left/middle, 5 middle/bottom, 6
// right/middle, 7 middle/top (index clamped to 0..7).
ANPoint GetRectHandlePoint(const LRectD& rect, int handle);
// The handle across the object: 0 and 2, 1 and 3, 4 and 6, 5 and 7.
int GetOppositeHandle(int handle);

// The point in the object's parent space at the time: through the inverse
// of the parent's full matrix. Unchanged without a parent, or when the
// parent's matrix cannot be inverted.
ANPoint ToParentSpace(ANTransform* transform, double time, const ANPoint& point);
// The full matrix (the group's own, then its ancestors') of a placement
// given by values, with the group's parent link.
void ComposePlacementMatrix(ANTransform* transform, double time, const ANPoint& anchor, const ANPoint& position,
                            const ANPoint& scale, double rotation, ANMatrix* out);

// The new scale of a handle drag. q is the grabbed handle's vector from the
// pivot (the opposite handle) in unscaled object units, u the pointer from
// the pivot in the same units, s the scale now (zero components already
// replaced). Without keepProportions each axis is u / q, unchanged where q
// counts as zero; with it the leading axis is u / q and the other follows
// the proportions of s (see the sign rules in the implementation).
ANPoint ComputeHandleScale(const ANPoint& q, const ANPoint& u, const ANPoint& s, bool keepProportions);

// The rotation step of a drag around the pivot c from the last pointer
// point l to p: *angle is atan2 of p around c (radians), the answer the
// turn in degrees; without fromHandle a turn of 180 or more becomes
// negative, in both cases one below -180 becomes positive.
double ComputeRotationDelta(const ANPoint& c, const ANPoint& p, const ANPoint& l, bool fromHandle, double* angle);
// The angle a rotation-handle drag gives (the handle pointing at the
// pointer, straight up 0 degrees) kept next to the current turn: of the
// angles equal to it modulo 360, the one nearest to current.
double HandleRotationAngle(double pointerAngle, double current);

// The "Enable animation?" question: the once-per-run token and the box. A
// test puts its own in; the canvas's default takes the process's token
// (IsFirstAnimationPrompt) and shows the box owned by the canvas's parent,
// ending the drag it comes in first (the pointer's capture is given up, so
// that the box takes the clicks that answer it).
struct ANAnimationQuestion {
  bool (*takeToken)() = nullptr;
  bool (*ask)(HWND owner) = nullptr;
};
// The box itself: "Enable animation?" with the buttons "Enable" and
// "Don't enable"; true for "Enable".
bool AskEnableAnimationBox(HWND owner);
ANAnimationQuestion DefaultAnimationQuestion();
// Asked only when t is not 0, the track has no key and the token is given;
// on "Enable" a key holding the static value is set at time 0, its
// automatic-handle bit copied from the track, and its handles refreshed.
// Answers whether the key was set.
bool PromptEnablePointAnimation(HWND owner, double t, ANPropertyPoint* track, const ANAnimationQuestion& question);
bool PromptEnableNumberAnimation(HWND owner, double t, ANPropertyNumber* track, const ANAnimationQuestion& question);

// Sets the value at t: with keys, the key at t gets it (a new key is added
// when none lies there, with the track's automatic-handle bit) and its
// handles are refreshed, and the key is answered; without keys the static
// value changes and null is answered.
template <class V>
ANKey<V>* SetTrackValueAt(ANKeyTrack<V>& track, double t, const V& value) {
  if (!track.HasKeys()) {
    track.value = value;
    return nullptr;
  }
  ANKey<V>* key = track.FindKey(t);
  if (!key) {
    key = track.AddKey(t, value);
    if (!key) return nullptr;
    if (track.userdata & AN_TRACK_AUTO_HANDLES) key->flags |= AN_KEY_AUTO_HANDLES;
  } else {
    key->value = value;
  }
  ANKeyList::RefreshHandles(key, track);
  return key;
}

// The centre for the anchor tools: the middle of the box around the
// object's corners at its local time, as a point of its own space, through
// its full matrix and into its parent's space.
ANPoint AnchorReferenceCentre(ANObject* object, double localTime);
// The candidate of the path bounds nearest to the anchor: left/top,
// middle/top, right/top, right/middle, right/bottom, middle/bottom,
// left/bottom, left/middle (the first of equal ones wins).
ANPoint NearestBoundsPoint(const LRectD& bounds, const ANPoint& anchor);
