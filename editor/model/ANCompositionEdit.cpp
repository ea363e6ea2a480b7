// The editors' shared state inside a composition: selection, edit target,
// keys and vertices anywhere in it, visibility and sound, drawing order,
// removal, flips and speed changes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cwchar>

#include "gen/LNumbers.h"
#include "gen/LString.h"
#include "model/ANFileTags.h"
#include "model/ANModelHooks.h"
#include "model/ANProject.h"

// The type is checked as well as the id before the cast, so an object without a transform gives
// null and callers must test for it.
ANTransform* FindTransform(ANObject* o) {
  ANPropertyNode* n = ANPropertyNode::FindById(o, anprop::kTransform);
  return n && n->type == AN_TYPE_PROPERTY_TRANSFORM ? static_cast<ANTransform*>(n) : nullptr;
}

namespace {
// Null means either no parent or no transform, so both kinds of object count as top level when
// siblings are compared.
ANTransform* ParentLink(ANObject* o) {
  ANTransform* t = FindTransform(o);
  return t ? t->parent : nullptr;
}

bool IsLocked(const ANObject* o) { return (o->flags & AN_OBJECT_LOCKED) != 0; }

// Views the node's next field as an object link, so that the list helpers can change the head and
// an inner link in the same way. It holds only for lists made of objects alone.
ANObject** NextLink(ANObject* o) { return reinterpret_cast<ANObject**>(&o->next); }

// The link that points at o, or null when o is not in the list.
ANObject** LinkTo(ANObject** head, const ANObject* o) {
  while (*head && *head != o) head = NextLink(*head);
  return *head ? head : nullptr;
}

// Clears o->next even when o was not in the list, so o is always ready to be inserted afterwards.
void Unlink(ANObject** head, ANObject* o) {
  if (ANObject** link = LinkTo(head, o)) *link = o->NextObject();
  o->next = nullptr;
}

// The target must be in the list, because the link found for it is written without a check.
void InsertBefore(ANObject** head, ANObject* o, ANObject* target) {
  if (o == target) return;
  Unlink(head, o);
  // Searched after the unlinking, since that can change which link leads to the target. In A, o,
  // target it is o's link before and A's link after, and using the old one would make o point at
  // itself.
  ANObject** link = LinkTo(head, target);
  o->next = target;
  *link = o;
}

void InsertAfter(ANObject** head, ANObject* o, ANObject* target) {
  if (o == target) return;
  Unlink(head, o);
  // Read after the unlinking: when o directly followed the target, target->next would otherwise
  // still be o and the list would loop.
  o->next = target->next;
  target->next = o;
}

// A double rounded half away from zero into the int range.
int32_t RoundToInt(double x) {
  const double r = RoundDouble(x);
  // The negated test also catches NaN, which then fails r == r and becomes 0. Casting NaN or an
  // out-of-range double to int would be undefined.
  if (!(r > INT32_MIN)) return r == r ? INT32_MIN : 0;
  if (r >= INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(r);
}

// The length the speed rules re-time against: the media item's duration at
// the given speed (rounded to whole milliseconds when asked), or the
// object's duration without media.
double PlayLength(ANObject* o, double atSpeed, bool rounded) {
  // A media item of 10000 ms at speed 2 or -2 gives 5000. The speed must not be zero when there is
  // media.
  ANMediaItem* item = o->GetMediaItem();
  if (!item || item->duration <= 0) return o->duration;
  const double length = item->duration / std::fabs(atSpeed);
  return rounded ? RoundDouble(length) : length;
}

bool IsUsableSpeed(double s) { return s != 0 && std::isfinite(s); }

bool SameFile(const ANMediaItem* a, const ANMediaItem* b) {
  // Compositions are ruled out before the casts below, as they are not read as ANMediaFile. Paths
  // are compared without regard to case.
  if (!a || !b || a->type != b->type || a->type == AN_TYPE_MEDIA_COMPOSITION) return false;
  return _wcsicmp(static_cast<const ANMediaFile*>(a)->path,
                  static_cast<const ANMediaFile*>(b)->path) == 0;
}

template <class F>
void ForEachKey(ANObject* objects, F&& f) {
  // f must not free the key it is given, because k->next is read after the call.
  // RemoveSelectedKeys has its own loop for that reason.
  for (ANObject* o = objects; o; o = o->NextObject())
    AnyValueProperty(o, [&](ANProperty* p) {
      VisitKeyTrack(p, [&](auto& track) {
        for (auto* k = track.keys; k; k = k->next) f(static_cast<ANKeyBase*>(k));
      });
      return false;
    });
}

bool AnySelectedKey(ANObject* objects) {
  bool any = false;
  ForEachKey(objects, [&](ANKeyBase* k) { any = any || (k->flags & AN_KEY_SELECTED); });
  return any;
}

ANPropertyShapePath* FindPath(ANNode* node, int32_t id) {
  ANPropertyNode* n = ANPropertyNode::FindById(node, id);
  return n && n->type == AN_TYPE_PROPERTY_SHAPE_PATH ? static_cast<ANPropertyShapePath*>(n)
                                                     : nullptr;
}

ANMaskList* FindMasks(ANObject* o) {
  ANPropertyNode* n = ANPropertyNode::FindById(o, anprop::kMaskList);
  return n && n->type == AN_TYPE_PROPERTY_MASK_LIST ? static_cast<ANMaskList*>(n) : nullptr;
}

// Calls f on the shape path of a shape object and on every mask path.
template <class F>
void ForEachEditablePath(ANObject* objects, F&& f) {
  for (ANObject* o = objects; o; o = o->NextObject()) {
    if (o->type == AN_TYPE_OBJECT_SHAPE)
      if (ANPropertyShapePath* p = FindPath(o, anprop::kShapePath)) f(p);
    if (ANMaskList* masks = FindMasks(o))
      for (ANMask* m = masks->First(); m; m = static_cast<ANMask*>(m->next))
        if (ANPropertyShapePath* p = FindPath(m, anprop::kMaskPath)) f(p);
  }
}
}  // namespace

// Selection and editing state.

int ANComposition::CountSelectedObjects() const {
  int n = 0;
  for (ANObject* o = objects; o; o = o->NextObject()) n += o->isSelected ? 1 : 0;
  return n;
}

ANObject* ANComposition::GetFirstSelectedObject() const {
  for (ANObject* o = objects; o; o = o->NextObject())
    if (o->isSelected) return o;
  return nullptr;
}

bool ANComposition::IsOnlySelectedObject(const ANObject* object) const {
  if (!object || !object->isSelected) return false;
  for (ANObject* o = objects; o; o = o->NextObject())
    if (o != object && o->isSelected) return false;
  return true;
}

bool ANComposition::AreAllObjectsSelected() const {
  // While an object is being edited the answer is false whatever is selected. An empty composition
  // without an edit target counts as fully selected.
  if (editTarget) return false;
  for (ANObject* o = objects; o; o = o->NextObject())
    if (!o->isSelected) return false;
  return true;
}

// Makes the object the only selected one, except in mode 16, which leaves nothing selected. Mode 0
// ends editing but does not touch editProperty. A null object changes nothing.
void ANComposition::SetEditMode(ANObject* object, int32_t mode) {
  if (!object) return;
  for (ANObject* o = objects; o; o = o->NextObject()) o->isSelected = 0;
  object->isSelected = mode != 16 ? 1 : 0;
  if (mode == 0) {
    editTarget = nullptr;
    editMode = 0;
    return;
  }
  editTarget = object;
  editMode = mode;
  // A property that is already being edited is kept. Only an empty editProperty is filled, from
  // the shape path in mode 2 or the text in mode 8.
  if (editProperty) return;
  if (mode == 2) {
    editProperty = object->GetShapePath();
  } else if (mode == 8) {
    editProperty = object->GetText();
  }
}

// An explicit editProperty wins over the mode. Otherwise mode 1 gives the first selected effect,
// or the whole effect list when none is selected, and mode 4 gives a mask or the mask list. Other
// modes give null.
ANPropertyNode* ANComposition::GetEditedNode() {
  if (editProperty) return editProperty;
  if (!editTarget) return nullptr;
  if (editMode == 1) {
    ANPropertyNode* list = ANPropertyNode::FindById(editTarget, anprop::kEffectList);
    if (!list || list->type != AN_TYPE_PROPERTY_EFFECT_LIST) return nullptr;
    for (ANNode* e = static_cast<ANEffectList*>(list)->children; e; e = e->next)
      if (static_cast<ANPropertyNode*>(e)->selected) return static_cast<ANPropertyNode*>(e);
    return list;
  }
  if (editMode == 4) {
    ANMaskList* masks = FindMasks(editTarget);
    if (!masks) return nullptr;
    // The list stands for all its masks when they are all selected. Otherwise the first selected
    // mask is returned, and unlike with effects, no selected mask means null.
    if (masks->AreAllSelected()) return masks;
    for (ANMask* m = masks->First(); m; m = static_cast<ANMask*>(m->next))
      if (m->selected) return m;
  }
  return nullptr;
}

// Clears keys, objects and the edit state. Selected path vertices, the highlighted object and the
// current object are left as they are.
void ANComposition::ClearSelection() {
  DeselectAllKeys();
  editTarget = nullptr;
  editMode = 0;
  editProperty = nullptr;
  for (ANObject* o = objects; o; o = o->NextObject()) o->isSelected = 0;
}

bool ANComposition::ClearHighlightedObject() {
  const bool was = highlighted != nullptr;
  highlighted = nullptr;
  return was;
}

// The first selected object is remembered on the first call and stays current when the selection
// later changes, until the pointer is reset, as ForgetObject does.
ANObject* ANComposition::GetCurrentObject() {
  if (!currentObject) currentObject = GetFirstSelectedObject();
  return currentObject;
}

// Drops the raw pointers held to an object, so it has to run before these could outlive the
// object. editProperty is cleared in every case, even for a null object, because nothing here
// tells which object the property belongs to.
void ANComposition::ForgetObject(const ANObject* object) {
  editProperty = nullptr;
  if (!object) return;
  if (editTarget == object) {
    editTarget = nullptr;
    editMode = 0;
  }
  if (highlighted == object) highlighted = nullptr;
  if (currentObject == object) currentObject = nullptr;
}

// Keys and vertices.

bool ANComposition::HasSelectedKey() { return AnySelectedKey(objects); }

bool ANComposition::DeselectAllKeys() {
  bool any = false;
  ForEachKey(objects, [&](ANKeyBase* k) {
    if (!(k->flags & AN_KEY_SELECTED)) return;
    k->flags &= ~AN_KEY_SELECTED;
    any = true;
  });
  return any;
}

// Returns false for a key that is already selected, and other selected keys then stay selected
// too.
bool ANComposition::SelectOnlyKey(ANKeyBase* key) {
  if (!key || (key->flags & AN_KEY_SELECTED)) return false;
  bool mine = false;
  // Ownership is checked before anything is deselected, so a key from elsewhere leaves the
  // selection untouched.
  for (ANObject* o = objects; o && !mine; o = o->NextObject())
    mine = ANPropertyNode::FindKeyOwner(o, key) != nullptr;
  if (!mine) return false;
  DeselectAllKeys();
  key->flags |= AN_KEY_SELECTED;
  return true;
}

bool ANComposition::RemoveSelectedKeys() {
  bool removed = false;
  for (ANObject* o = objects; o; o = o->NextObject())
    AnyValueProperty(o, [&](ANProperty* p) {
      VisitKeyTrack(p, [&](auto& track) {
        auto* k = track.keys;
        while (k) {
          // Taken before RemoveKey, after which k may no longer be read.
          auto* following = k->next;
          if ((k->flags & AN_KEY_SELECTED) && track.RemoveKey(k)) removed = true;
          k = following;
        }
      });
      return false;
    });
  return removed;
}

// Snaps the time to the frame grid, then limits it to the composition. The limit comes last, so a
// key held at a bound may lie off the grid. False when no object here owns the key.
bool ANComposition::MoveKey(ANKeyBase* key, double time) {
  if (!key) return false;
  const double rate = format.frameRate;
  // Without a usable frame rate there is no grid to snap to.
  const double snapped = rate > 0 ? SnapTimeToFrameRate(time, rate) : time;
  for (ANObject* o = objects; o; o = o->NextObject()) {
    if (!ANPropertyNode::FindKeyOwner(o, key)) continue;
    // Key times count from the object's start. With a start of 2000 in a composition of 10000, the
    // range is -2000 to 8000, which is 0 to 10000 in composition time.
    const double low = -static_cast<double>(o->start);
    const double high = static_cast<double>(duration) - o->start;
    const double t = snapped < low ? low : (snapped > high ? high : snapped);
    return ANPropertyNode::MoveKeyInTree(o, key, t);
  }
  return false;
}

bool ANComposition::HasSelectedVertex() {
  bool any = false;
  ForEachEditablePath(objects, [&](ANPropertyShapePath* p) {
    any = any || p->GetFirstSelectedVertex() >= 0;
  });
  return any;
}

bool ANComposition::DeselectAllVertices() {
  bool any = false;
  ForEachEditablePath(objects, [&](ANPropertyShapePath* p) {
    if (p->DeselectAllVertices()) any = true;
  });
  return any;
}

// Timing.

int32_t ANObject::AllowedDuration(int64_t ms) {
  // Everything is held between 0 and 10800000 ms (three hours). Video and sound are also limited
  // by their media at the current speed: 10000 ms of media at speed -2 allows 5000 ms.
  int64_t allowed = std::clamp<int64_t>(ms, 0, 10800000);
  const ANMediaItem* item = GetMediaItem();
  if (item && (type == AN_TYPE_OBJECT_VIDEO || type == AN_TYPE_OBJECT_SOUND) && speed != 0)
    allowed = std::min<int64_t>(allowed, int64_t(item->duration / std::fabs(speed)));
  return int32_t(allowed);
}

// Re-times keys, in point and duration so that the same content plays at the new speed. Start is
// not changed; ScaleSpeed handles that. False, with nothing changed, when the old or new speed is
// zero or not finite.
bool ANObject::SetSpeed(double newSpeed) {
  if (!IsUsableSpeed(newSpeed) || !IsUsableSpeed(speed)) return false;
  // Going from speed 1 to 2 gives r = 0.5, so a key at 4000 moves to 2000 and a duration of 10000
  // becomes 5000. A negative r means the direction changes.
  const double r = speed / newSpeed;
  // Measured at the old speed, because the keys and the in point mirrored below are still in old
  // times.
  const double length = PlayLength(this, speed, true);
  ANKeyRef* keys = nullptr;
  ANPropertyNode::CollectKeys(this, &keys);
  ANProperty* lastSorted = nullptr;
  for (ANKeyRef* k = keys; k; k = k->next) {
    if (r >= 0) {
      k->key->time *= r;
    } else {
      // Mirrors the key within the play length: from speed 1 to -1 with a length of 10000, a key
      // at 3000 moves to 7000.
      k->key->time = std::fabs(r) * (length - k->key->time);
    }
  }
  if (r < 0) {
    // Reversed times run backwards: each property that had keys is re-sorted.
    for (ANKeyRef* k = keys; k; k = k->next) {
      // Skips further keys of the property that was just sorted. Should a property turn up again
      // later, sorting it once more does no harm.
      if (k->owner == lastSorted) continue;
      lastSorted = k->owner;
      VisitKeyTrack(k->owner, [](auto& track) { SortKeyList(&track.keys); });
    }
  }
  ANKeyRef::DeleteList(&keys);

  if (!GetMediaItem()) {
    inPoint = 0;
  } else if (r > 0) {
    inPoint = RoundToInt(std::fabs(r * inPoint));
  } else {
    // What was left over after the visible part now comes before it. With length 10000, duration
    // 6000 and in point 1000, going from speed 1 to -1 gives 3000. This needs the old duration, so
    // duration is rescaled only afterwards.
    const int32_t in = RoundToInt(std::fabs(r) * (length - duration - inPoint));
    inPoint = in > duration ? 0 : in;
  }
  duration = RoundToInt(std::fabs(duration * r));
  speed = newSpeed;
  return true;
}

// Multiplies every usable speed by the factor and moves the starts to match. Objects with an
// unusable speed keep both, and the composition's own duration is not changed.
bool ANComposition::ScaleSpeed(double factor) {
  if (!IsUsableSpeed(factor)) return false;
  const double f = std::fabs(factor);
  for (ANObject* o = objects; o; o = o->NextObject()) {
    if (!IsUsableSpeed(o->speed)) continue;
    const double s = std::fabs(o->speed);
    // The media length is not rounded here: speed x length is the media's
    // own duration again.
    const double newStart =
        factor > 0 ? o->start / f : (duration - s * (PlayLength(o, o->speed, false) + o->start)) / f;
    // The new start is worked out from the old speed and duration, so it has to be set before
    // SetSpeed changes them.
    o->start = RoundToInt(newStart);
    o->SetSpeed(factor * o->speed);
  }
  return true;
}

int32_t ANComposition::GetContentDuration() const {
  if (!objects) return 0;
  // Starting from the lowest value lets ends before time 0 count, and 64 bits keep the sum of
  // three ints from overflowing. The result is capped at the composition's duration.
  int64_t longest = INT64_MIN;
  for (ANObject* o = objects; o; o = o->NextObject()) {
    const int64_t end = static_cast<int64_t>(o->inPoint) + o->start + o->duration;
    if (end > longest) longest = end;
  }
  return longest > duration ? duration : static_cast<int32_t>(longest);
}

// Covers every object in the list, whether or not it is hidden or active at that time. An empty
// composition gives an empty box at the origin.
LRectD ANComposition::GetObjectsBoundsAt(double time) {
  if (!objects) return LRectD{0, 0, 0, 0};
  LRectD box{0, 0, 0, 0};
  bool first = true;
  for (ANObject* o = objects; o; o = o->NextObject()) {
    ANPoint corners[4];
    o->GetCornersAt(time - o->start, corners);
    // The first object's box replaces the initial zero box. Uniting with it instead would always
    // pull the origin into the result.
    const LRectD b = GetCornerBounds(corners);
    if (first)
      box = b;
    else
      UnionBounds(b, &box);
    first = false;
  }
  return box;
}

// Visibility and sound.

bool ANComposition::IsObjectVisible(ANObject* object) const {
  // Hidden beats solo. As soon as one object other than a sound is solo, only solo objects are
  // visible, and a solo object counts for this even when it is itself hidden.
  if (!object || object->type == AN_TYPE_OBJECT_SOUND || (object->flags & AN_OBJECT_HIDDEN))
    return false;
  for (ANObject* o = objects; o; o = o->NextObject())
    if (o->type != AN_TYPE_OBJECT_SOUND && (o->flags & AN_OBJECT_SOLO))
      return (object->flags & AN_OBJECT_SOLO) != 0;
  return true;
}

bool ANComposition::IsObjectAudible(ANObject* object) const {
  if (!object || (object->flags & AN_OBJECT_MUTED) || !object->HasAudio()) return false;
  // Only solo objects with audio silence the others, so a solo image without sound does not. A
  // muted solo object still does.
  for (ANObject* o = objects; o; o = o->NextObject())
    if ((o->flags & AN_OBJECT_SOLO) && o->HasAudio()) return (object->flags & AN_OBJECT_SOLO) != 0;
  return true;
}

bool ANComposition::HasBlendingAt(double time) const {
  for (ANObject* o = objects; o; o = o->NextObject())
    if (o->blendMode != 0 && o->IsActiveAt(time) && IsObjectVisible(o)) return true;
  return false;
}

// Order, parents and removal.

ANObject* ANComposition::FindParentObject(ANObject* object) const {
  // Parent links name a transform and not an object, so the owner is found by comparing
  // transforms. Null when no object in this composition owns it.
  ANTransform* link = object ? ParentLink(object) : nullptr;
  if (!link) return nullptr;
  for (ANObject* o = objects; o; o = o->NextObject())
    if (FindTransform(o) == link) return o;
  return nullptr;
}

// Gathers the objects with the same parent link in list order, including the object itself when it
// is in the list. False for a null object or when the array cannot grow, in which case it may be
// partly filled.
bool ANComposition::CollectSiblings(ANObject* object, LArray<ANObject*>* out) const {
  out->SetCount(0);
  if (!object) return false;
  ANTransform* link = ParentLink(object);
  for (ANObject* o = objects; o; o = o->NextObject())
    if (ParentLink(o) == link && !out->PushBack(o)) return false;
  return true;
}

// Appends children depth first without clearing out, so callers start with an empty array; objects
// already in it are neither added nor followed again. With a loop of links, the starting object
// can itself end up in the array.
bool ANObject::CollectDescendants(ANObject* list, LArray<ANObject*>* out) {
  ANTransform* mine = FindTransform(this);
  if (!mine) return true;
  for (ANObject* o = list; o; o = o->NextObject()) {
    if (o == this || ParentLink(o) != mine) continue;
    bool seen = false;  // a damaged file can hold a loop of parent links
    for (uint32_t i = 0; i < out->count && !seen; ++i) seen = (*out)[i] == o;
    if (seen) continue;
    if (!out->PushBack(o) || !o->CollectDescendants(list, out)) return false;
  }
  return true;
}

// Swaps places with the previous sibling and not simply the previous list entry. In A, X, B, where
// only A and B are siblings, moving B gives B, A, X.
bool ANComposition::MoveObjectForward(ANObject* object, bool skipSelected) {
  LArray<ANObject*> siblings;
  if (!CollectSiblings(object, &siblings) || siblings.count < 2 || siblings[0] == object)
    return false;
  ANObject* before = nullptr;
  for (uint32_t i = 1; i < siblings.count; ++i)
    if (siblings[i] == object) before = siblings[i - 1];
  // With skipSelected a selected neighbour is not passed, so a selected group already at the front
  // keeps its order.
  if (!before || (skipSelected && before->isSelected)) return false;
  InsertBefore(&objects, object, before);
  return true;
}

bool ANComposition::MoveObjectBackward(ANObject* object, bool skipSelected) {
  LArray<ANObject*> siblings;
  if (!CollectSiblings(object, &siblings) || siblings.count < 2 ||
      siblings[siblings.count - 1] == object)
    return false;
  ANObject* after = nullptr;
  for (uint32_t i = 0; i + 1 < siblings.count; ++i)
    if (siblings[i] == object) after = siblings[i + 1];
  if (!after || (skipSelected && after->isSelected)) return false;
  InsertAfter(&objects, object, after);
  return true;
}

namespace {
// The selected objects whose locked bit is clear, in list order.
bool CollectMovable(ANObject* objects, LArray<ANObject*>* out) {
  for (ANObject* o = objects; o; o = o->NextObject())
    if (o->isSelected && !IsLocked(o) && !out->PushBack(o)) return false;
  return true;
}
}  // namespace

void ANComposition::MoveSelectedForward() {
  LArray<ANObject*> moving;
  if (!CollectMovable(objects, &moving)) return;
  // Goes front to back, so each object makes room for the next. In A, B, C with B and C selected,
  // B passes A and then C passes A, giving B, C, A.
  for (uint32_t i = 0; i < moving.count; ++i) MoveObjectForward(moving[i], true);
}

void ANComposition::MoveSelectedBackward() {
  LArray<ANObject*> moving;
  if (!CollectMovable(objects, &moving)) return;
  // Goes back to front for the same reason. In A, B, C with A and B selected, B passes C first;
  // starting with A would leave it blocked by the selected B.
  for (uint32_t i = moving.count; i-- > 0;) MoveObjectBackward(moving[i], true);
}

void ANComposition::BringSelectedToFront() {
  LArray<ANObject*> moving;
  if (!CollectMovable(objects, &moving)) return;
  for (uint32_t i = 0; i < moving.count; ++i) {
    // Collected anew for each object, because the previous move changed the order. In A, B, C, D
    // with B and D selected, the steps give B, A, C, D and then B, D, A, C.
    LArray<ANObject*> siblings;
    if (!CollectSiblings(moving[i], &siblings) || siblings[0] == moving[i]) continue;
    // The first unselected sibling; one behind the object (only selected,
    // locked siblings are in front of it) would send it backwards.
    for (uint32_t j = 0; j < siblings.count && siblings[j] != moving[i]; ++j)
      if (!siblings[j]->isSelected) {
        InsertBefore(&objects, moving[i], siblings[j]);
        break;
      }
  }
}

void ANComposition::SendSelectedToBack() {
  LArray<ANObject*> moving;
  if (!CollectMovable(objects, &moving)) return;
  // Back to front keeps the selected objects in order: A, B, C, D with A and C selected becomes A,
  // B, D, C and then B, D, A, C.
  for (uint32_t i = moving.count; i-- > 0;) {
    LArray<ANObject*> siblings;
    if (!CollectSiblings(moving[i], &siblings)) continue;
    // The last unselected sibling, when it is behind the object.
    for (uint32_t j = siblings.count; j-- > 0 && siblings[j] != moving[i];)
      if (!siblings[j]->isSelected) {
        InsertAfter(&objects, moving[i], siblings[j]);
        break;
      }
  }
}

// Moves one place in the plain list, whatever the parents, selection or lock, unlike
// MoveObjectForward. False when the object is first or not in the list.
bool ANComposition::MoveUp(ANObject* object) {
  if (!object || !objects || !objects->next || objects == object) return false;
  ANObject* before = nullptr;
  for (ANObject* o = objects; o && o->next; o = o->NextObject())
    if (o->next == object) before = o;
  if (!before) return false;
  InsertBefore(&objects, object, before);
  return true;
}

bool ANComposition::MoveDown(ANObject* object) {
  // Membership is checked first, since an object from another list could have a next of its own
  // and would be spliced into this one.
  if (!object || !LinkTo(&objects, object) || !object->next) return false;
  InsertAfter(&objects, object, object->NextObject());
  return true;
}

bool ANComposition::RemoveObject(ANObject* object) {
  if (!object || !LinkTo(&objects, object)) return false;
  ANTransform* own = FindTransform(object);
  ANTransform* grandparent = own ? own->parent : nullptr;
  if (own) {
    // Children are moved to the grandparent before the object is deleted, as their parent links
    // point at its transform and would dangle. Their place is kept as of currentTime.
    for (ANObject* o = objects; o; o = o->NextObject()) {
      ANTransform* t = FindTransform(o);
      if (!t || t->parent != own) continue;
      // Into composition space with the removed object's matrix, then into
      // the space of its own parent: the child stays where it is on screen.
      t->SetParent(nullptr, currentTime);
      if (grandparent) t->SetParent(grandparent, currentTime);
    }
  }
  UnlinkObject(object);
  delete object;
  return true;
}

void ANComposition::RemoveSelectedObjects() {
  ANObject* o = objects;
  while (o) {
    // Read first, because RemoveObject deletes o.
    ANObject* following = o->NextObject();
    if (o->isSelected && !IsLocked(o)) RemoveObject(o);
    o = following;
  }
}

void ANComposition::FlipSelected(bool horizontal) {
  const uint32_t bit = horizontal ? AN_FLIP_HORIZONTAL : AN_FLIP_VERTICAL;
  // Toggles the bit, so flipping twice restores the object.
  for (ANObject* o = objects; o; o = o->NextObject())
    if (o->isSelected && !IsLocked(o)) o->flipFlags ^= bit;
}

namespace {
// Depth-first search through nested compositions; compositions already
// searched are not entered again, so nesting loops end the walk.
bool Shows(const ANComposition* c, const ANComposition* wanted, LArray<const ANComposition*>* seen) {
  // The starting composition counts as a match, so ContainsComposition is true for the composition
  // itself.
  if (c == wanted) return true;
  for (uint32_t i = 0; i < seen->count; ++i)
    if ((*seen)[i] == c) return false;
  if (!seen->PushBack(c)) return false;
  for (ANObject* o = c->FirstObject(); o; o = o->NextObject()) {
    if (o->type != AN_TYPE_OBJECT_COMPOSITION) continue;
    const ANComposition* nested = static_cast<ANObjectComposition*>(o)->composition;
    if (nested && Shows(nested, wanted, seen)) return true;
  }
  return false;
}
}  // namespace

bool ANComposition::ContainsComposition(const ANComposition* other) const {
  if (!other) return false;
  LArray<const ANComposition*> seen;
  return Shows(this, other, &seen);
}

bool ANComposition::UsesMediaItem(const ANMediaItem* item) const {
  if (!item) return false;
  for (ANObject* o = objects; o; o = o->NextObject()) {
    if (ObjectShowsItem(o, item)) return true;
    if (o->type != AN_TYPE_OBJECT_VIDEO) continue;
    ANMediaItem* video = o->GetMediaItem();
    // A video also uses its separate audio item. That matches by pointer or, for another item of
    // the same type, by file path.
    if (video && video->type == AN_TYPE_MEDIA_VIDEO &&
        (static_cast<ANMediaVideo*>(video)->audio == item ||
         SameFile(static_cast<ANMediaVideo*>(video)->audio, item)))
      return true;
  }
  return false;
}

// Writes up to 260 units including the terminator, so out needs that much room. A number is always
// added, starting at 1: "Box" gives "Box 1", or "Box 2" when that name is taken. A null base
// counts as empty.
void ANComposition::MakeUniqueObjectName(wchar_t* out, const wchar_t* base) const {
  if (!base) base = L"";
  const size_t baseUnits = wcslen(base);
  for (uint32_t n = 1;; ++n) {
    // The base is cut so that the number always fits a name (259 units):
    // a cut name would repeat and never become unique. A surrogate pair is
    // not split.
    wchar_t number[16];
    const int digits = swprintf(number, 16, L" %u", n);
    // For a base of 300 units and the number " 1", 257 units are kept, giving 259 in all.
    size_t kept = 259 - static_cast<size_t>(digits);
    if (kept >= baseUnits) {
      kept = baseUnits;
    } else if (kept > 0 && IsHighSurrogate(base[kept - 1])) {
      --kept;
    }
    wmemcpy(out, base, kept);
    wmemcpy(out + kept, number, static_cast<size_t>(digits) + 1);
    bool used = false;
    for (ANObject* o = objects; o && !used; o = o->NextObject()) used = wcscmp(o->name, out) == 0;
    if (!used) return;
  }
}

// Effect types.

namespace {
bool ListHasEffectType(const ANEffectList* list, int32_t effectId) {
  for (const ANNode* e = list ? list->children : nullptr; e; e = e->next)
    if (static_cast<const ANEffect*>(e)->effectId == effectId) return true;
  return false;
}
}  // namespace

// Adds to the types stored earlier instead of replacing them, each type once. Only the effect id
// is carried over, as a new effect is made from it and the source's settings are not read.
void ANComposition::StoreEffectTypes(const ANEffectList* effects) {
  for (const ANNode* e = effects ? effects->children : nullptr; e; e = e->next) {
    const int32_t effectId = static_cast<const ANEffect*>(e)->effectId;
    if (ListHasEffectType(&copiedEffects, effectId)) continue;
    ANEffect* made = MakeEffectNode(nullptr, effectId);
    if (!made) continue;
    // Putting each one at the head reverses the order: effects 5 and 7 are stored as 7, 5.
    made->next = copiedEffects.children;
    copiedEffects.children = made;
  }
}

// Adds new effects for the stored types that the object lacks, so pasting twice adds nothing more.
// It ends in edit mode 1 with this object as the only selected one, even when no effect was added.
void ANComposition::PasteEffectTypes(ANObject* object) {
  if (!object) return;
  ANEffectList* target = object->GetEffects();
  if (!target) return;
  for (ANNode* e = copiedEffects.children; e; e = e->next) {
    const int32_t effectId = static_cast<ANEffect*>(e)->effectId;
    if (ListHasEffectType(target, effectId)) continue;
    ANEffect* made = MakeEffectNode(nullptr, effectId);
    if (!made) continue;
    ANPropertyNode::AppendChild(made, &target->children);
    ANPropertyNode::SelectChild(target, made);
  }
  SetEditMode(object, 1);
}
