/*
 * Position keys of selected objects are found, dragged and removed here directly on the canvas.
 * Drawing points and hit tests share one mapping, built per object, which takes a key's value
 * through the parent's matrix and the view to client pixels. A click goes through
 * HitTestMotionKey, which leaves the key and the grabbed part in motionKey_ and motionPart_.
 * MoveMotionKeyHandle works on that pair, while MoveMotionKeys shifts the selected keys of the
 * selected objects. Both measure their step from last_ and leave it unchanged, so it has to be
 * moved on between calls or the same distance is added twice.
 */
#include "canvas/ANCanvasMotionPath.h"

#include <cmath>

#include "canvas/ANCanvas.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANTransform.h"

namespace {

// Rounds half away from zero, so points mirrored about the origin stay mirrored: 2.5 gives 3 and
// -2.5 gives -3, where a plain cast would give 2 and -2.
int RoundToPixel(double v) { return int(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

// Compares squares, which needs no root and counts the rim as a hit: with radius 5 an offset of
// (3, 4) gives 25 <= 25. The arithmetic is in double, so far-off points can't overflow an int.
bool WithinRadius(POINT a, POINT b, int radius) {
  const double dx = double(a.x) - b.x, dy = double(a.y) - b.y;
  return dx * dx + dy * dy <= double(radius) * radius;
}

ANPropertyPoint* PositionOf(ANObject* object) {
  ANTransform* transform = FindTransform(object);
  return transform ? transform->GetPosition() : nullptr;
}

}  // namespace

POINT ANMotionPathMapping::ToClient(const ANPoint& p) const {
  // Works on a copy because TransformPoint changes its argument in place. The parent's matrix has
  // to come first, since the view expects composition coordinates.
  ANPoint q = p;
  parent.TransformPoint(&q);
  view.TransformPoint(&q);
  return POINT{RoundToPixel(q.x), RoundToPixel(q.y)};
}

bool KeyHasHandle(const ANKey<ANPoint>& key, int which) {
  const ANPoint& offset = which == kMotionInHandle ? key.prevHandleValue : key.nextHandleValue;
  return !(offset.x == 0 && offset.y == 0);
}

POINT MotionKeyPoint(const ANKey<ANPoint>& key, int part, const ANMotionPathMapping& mapping) {
  // Handles are stored as offsets from the key's value, so a moved key takes its handles along.
  ANPoint p = key.value;
  if (part == kMotionInHandle) {
    p.x += key.prevHandleValue.x;
    p.y += key.prevHandleValue.y;
  } else if (part == kMotionOutHandle) {
    p.x += key.nextHandleValue.x;
    p.y += key.nextHandleValue.y;
  }
  return mapping.ToClient(p);
}

bool MotionHandleGrabbable(const ANKeyTrack<ANPoint>& track, const ANKey<ANPoint>& key, int part) {
  if (!KeyHasHandle(key, part)) return false;
  if (key.flags & AN_KEY_SELECTED) return true;
  // A handle shapes the stretch towards one neighbour, so selecting either end of that stretch
  // frees it. At the first or last key there is no neighbour, and the key's own selection decides.
  const ANKey<ANPoint>* neighbour = part == kMotionInHandle ? track.PreviousKey(&key) : key.next;
  return neighbour && (neighbour->flags & AN_KEY_SELECTED);
}

ANKey<ANPoint>* HitTestMotionTrack(const ANKeyTrack<ANPoint>& track, const ANMotionPathMapping& mapping,
                                   POINT point, int radius, int* part) {
  for (ANKey<ANPoint>* k = track.keys; k; k = k->next) {
    // The key's own point is tried first, so it wins where a short handle overlaps it. On a miss
    // *part keeps its old value.
    for (int p : {kMotionKeyPart, kMotionInHandle, kMotionOutHandle}) {
      if (p != kMotionKeyPart && !MotionHandleGrabbable(track, *k, p)) continue;
      if (!WithinRadius(MotionKeyPoint(*k, p, mapping), point, radius)) continue;
      if (part) *part = p;
      return k;
    }
  }
  return nullptr;
}

void BuildMotionPathMapping(ANObject* object, double compositionTime, const ANMatrix& view,
                            ANMotionPathMapping* out) {
  out->view = view;
  // The identity stays in place for an object without a transform or a parent, so its keys go
  // straight through the view.
  out->parent.SetIdentity();
  ANTransform* transform = FindTransform(object);
  // Keys of a child are in its parent's space; the overlay draws them
  // through the parent's matrix at the object's time.
  if (transform && transform->parent)
    ComposeObjectMatrix(transform->parent, compositionTime - object->start, &out->parent);
}

// The canvas's gestures.

bool ANCanvas::MotionKeysBlocked() const {
  // Keys are out of reach without a composition, or while an edit mode other than 0 has a target.
  ANComposition* c = Composition();
  return !c || (c->editMode != 0 && c->editTarget);
}

bool ANCanvas::HitTestMotionKey(POINT point) {
  // Cleared before any early return, so a miss can't leave a key from an earlier click to be
  // dragged.
  motionKey_ = nullptr;
  if (MotionKeysBlocked()) return false;
  ANComposition* c = Composition();
  ANMatrix view;
  BuildViewMatrix(&view);
  const int radius = CharsToPixelsX(0.5f);
  for (ANObject* o = c->objects; o; o = o->NextObject()) {
    ANPropertyPoint* position = o->isSelected ? PositionOf(o) : nullptr;
    if (!position || !position->track.keys) continue;
    ANMotionPathMapping mapping;
    BuildMotionPathMapping(o, c->currentTime, view, &mapping);
    int part = 0;
    ANKey<ANPoint>* k = HitTestMotionTrack(position->track, mapping, point, radius, &part);
    if (!k) continue;
    motionKey_ = k;
    motionPart_ = part;
    // Selection changes only for a hit on an unselected key's own point. A selected key keeps the
    // whole selection, which lets several keys be dragged together, and a handle hit leaves it as
    // it was. Shift adds the key to the selection instead of replacing it.
    if (part == kMotionKeyPart && !(k->flags & AN_KEY_SELECTED)) {
      BeginEditStep(L"Select animation key");
      if (modifier_ != kCanvasModifierShift) c->DeselectAllKeys();
      k->flags |= AN_KEY_SELECTED;
      NotifyParent(5006, 1, 0);
      InvalidateWindow(this);
    }
    return true;
  }
  return false;
}

void ANCanvas::MoveMotionKeys(int x, int y) {
  if (MotionKeysBlocked()) return;
  ANComposition* c = Composition();
  const ANPoint now = ClientToComposition(x, y), before = ClientToComposition(last_.x, last_.y);
  const ANPoint delta{now.x - before.x, now.y - before.y};
  // A pointer that hasn't really moved opens no edit step and doesn't set moving_.
  if (NearlyEqualDouble(delta.x, 0) && NearlyEqualDouble(delta.y, 0)) return;
  BeginEditStep(L"Change animation keys position");
  for (ANObject* o = c->objects; o; o = o->NextObject()) {
    ANPropertyPoint* position = o->isSelected ? PositionOf(o) : nullptr;
    if (!position) continue;
    for (ANKey<ANPoint>* k = position->track.keys; k; k = k->next) {
      if (!(k->flags & AN_KEY_SELECTED)) continue;
      k->value.x += delta.x;
      k->value.y += delta.y;
    }
    // Handles are refreshed in a second pass, once the selected values of this track have moved,
    // so that none is worked out from a half-moved track.
    for (ANKey<ANPoint>* k = position->track.keys; k; k = k->next)
      if (k->flags & AN_KEY_SELECTED) ANKeyList::RefreshHandles(k, position->track);
  }
  moving_ = true;
  NotifyParent(5005, 0, 0);
}

void ANCanvas::MoveMotionKeyHandle(int x, int y) {
  if (!motionKey_ || (motionPart_ != kMotionInHandle && motionPart_ != kMotionOutHandle) || MotionKeysBlocked())
    return;
  const ANPoint now = ClientToComposition(x, y), before = ClientToComposition(last_.x, last_.y);
  const ANPoint delta{now.x - before.x, now.y - before.y};
  if (NearlyEqualDouble(delta.x, 0) && NearlyEqualDouble(delta.y, 0)) return;
  BeginEditStep(L"Change control point position");
  ANPoint& offset = motionPart_ == kMotionInHandle ? motionKey_->prevHandleValue : motionKey_->nextHandleValue;
  offset.x += delta.x;
  offset.y += delta.y;
  // The offset is now set by hand, so the key no longer counts as one with automatic handles.
  motionKey_->flags &= ~AN_KEY_AUTO_HANDLES;
  moving_ = true;
  NotifyParent(5005, 0, 0);
}

bool ANCanvas::RemoveMotionKeyAt(POINT point) {
  if (MotionKeysBlocked()) return false;
  ANComposition* c = Composition();
  ANMatrix view;
  BuildViewMatrix(&view);
  const int radius = CharsToPixelsX(0.5f);
  for (ANObject* o = c->objects; o; o = o->NextObject()) {
    ANPropertyPoint* position = o->isSelected ? PositionOf(o) : nullptr;
    if (!position) continue;
    ANMotionPathMapping mapping;
    BuildMotionPathMapping(o, c->currentTime, view, &mapping);
    for (ANKey<ANPoint>* k = position->track.keys; k; k = k->next) {
      // Handles are not tested: a click on one removes nothing unless the key's own point is also
      // within the radius.
      if (!WithinRadius(MotionKeyPoint(*k, kMotionKeyPart, mapping), point, radius)) continue;
      NotifyParent(5001, reinterpret_cast<WPARAM>(L"Remove animation key"), 0);
      // The remembered key is dropped before RemoveKey so that no later drag writes through a
      // pointer to it. For the same reason the loop returns at once and doesn't read k->next.
      if (motionKey_ == k) motionKey_ = nullptr;
      position->RemoveKey(k);
      NotifyParent(5006, 1, 0);
      Refresh(false);
      return true;
    }
  }
  return false;
}
