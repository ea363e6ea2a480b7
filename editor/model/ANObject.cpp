/*
 * Gives stage objects their shared behaviour and adds what composition, media, shape and dummy
 * objects do differently. An object's properties hang below it as child nodes, and the getters add
 * a missing node on request, so even a query such as IsAnimated can grow the tree. Bounds start in
 * object space at GetBoundsAt, are cut to the masks, and then pass through the transform's matrix
 * to become corners in composition space; centring the anchor takes the same route and then steps
 * back into the parent's space. Questions about animation or sound in a composition object walk
 * the nested compositions with a list of pending ones and a set of those already met.
 */
#include "model/ANObject.h"

#include <cwchar>

#include "gen/LString.h"
#include "model/ANFileTags.h"
#include "model/ANProject.h"
#include "product/SVarTest.h"

namespace {
uint32_t g_nodeIdCounter = 0;

// The compositions a walk has met: open addressing over their addresses,
// the table kept at most half full.
class CompositionSet {
 public:
  // True when c was not met before (it is then added); false when it was,
  // or when the table cannot grow.
  bool Add(const ANComposition* c) {
    // The table grows before the lookup, so at least half the slots stay free and the probe in
    // Place is sure to reach an empty one. With 64 slots, 32 entries fit (32 x 2 is not above 64)
    // and the next Add doubles the table. The sum is made in 64 bits so that it cannot wrap.
    if ((static_cast<uint64_t>(used_) + 1) * 2 > slots_.count && !Grow()) return false;
    if (!Place(&slots_, c)) return false;
    ++used_;
    return true;
  }

 private:
  static uint32_t Hash(const ANComposition* c) {
    // Object addresses are aligned, so their low bits hardly differ. The multiplication spreads
    // the differences upwards and the shift takes the upper half, whose low bits then choose the
    // slot.
    return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(c) * 0x9E3779B97F4A7C15ull) >> 32);
  }
  // False when c is in the table already.
  static bool Place(LArray<const ANComposition*>* table, const ANComposition* c) {
    // The mask works only for a power-of-two count above zero, which Grow ensures. A null slot
    // ends the probe, so null itself can never be stored as an entry.
    const uint32_t mask = table->count - 1;
    for (uint32_t h = Hash(c) & mask;; h = (h + 1) & mask) {
      if ((*table)[h] == c) return false;
      if (!(*table)[h]) {
        (*table)[h] = c;
        return true;
      }
    }
  }
  bool Grow() {
    // Sizes run 64, 128, 256 and so on. The old entries are copied aside first because resizing
    // discards them, and they must be placed anew since their slots depend on the mask. Doubling
    // past 32 bits would wrap to a smaller size, which the next test refuses.
    const uint32_t size = slots_.count ? slots_.count * 2 : 64;
    LArray<const ANComposition*> old;
    if (size < slots_.count || !old.Assign(slots_.data, slots_.count) || !slots_.SetCountDiscarding(size)) return false;
    // Place takes null for a free slot, so the slots have to be cleared before the old entries go
    // back in.
    for (uint32_t i = 0; i < size; ++i) slots_[i] = nullptr;
    for (uint32_t i = 0; i < old.count; ++i)
      if (old[i]) Place(&slots_, old[i]);
    return true;
  }

  LArray<const ANComposition*> slots_;  // a power of two of slots, or none
  uint32_t used_ = 0;
};

// True when test passes for some object shown through the composition
// object, at any depth of nesting. Each nested composition is looked through
// once, whatever number of paths lead to it (a set of those met, as the
// file reader's loop check keeps), so loops end the walk and neither deep
// nor widely shared nesting costs more than the compositions there are.
// Composition objects are tested too, for what they hold themselves.
bool AnyNestedObject(ANObjectComposition* object, bool (*test)(ANObject*)) {
  CompositionSet met;
  LArray<ANComposition*> pending;
  // The starting composition joins the set too, so a path leading back to it is not walked again.
  // If A shows B twice and B shows A, A and B are each taken from the list once and the walk ends.
  if (!object->composition || !met.Add(object->composition) || !pending.PushBack(object->composition)) return false;
  while (pending.count) {
    ANComposition* c = pending[pending.count - 1];
    pending.SetCount(pending.count - 1);
    for (ANObject* o = c->FirstObject(); o; o = o->NextObject()) {
      // The test comes before the type check, so a composition object is asked about its own state
      // before its content is queued.
      if (test(o)) return true;
      if (o->type != AN_TYPE_OBJECT_COMPOSITION) continue;
      ANComposition* nested = static_cast<ANObjectComposition*>(o)->composition;
      // The order of the conditions matters: a composition is queued only if Add has just recorded
      // it. When memory runs out the answer is false, the same as for nothing found.
      if (nested && met.Add(nested) && !pending.PushBack(nested)) return false;
    }
  }
  return false;
}

// An object's own animation; a composition object's without what it shows.
bool OwnAnimation(ANObject* o) {
  // The qualified call bypasses the override in ANObjectComposition. A virtual call would start a
  // new walk for each nested composition object, and compositions that contain each other would
  // recurse without end.
  return o->type == AN_TYPE_OBJECT_COMPOSITION ? o->ANObject::IsAnimated() : o->IsAnimated();
}

// An object's own sound; a composition object has none of its own.
bool OwnAudio(ANObject* o) { return o->type != AN_TYPE_OBJECT_COMPOSITION && o->HasAudio(); }

bool PropertyHasKeys(ANPropertyNode* node) { return node && ANProperty::HasKeys(node); }

}  // namespace

// The box at time 0 covers an object without keys; each key time then widens it. Only these
// instants are sampled.
LRectD UnionBoundsAtKeyTimes(ANObject* object, ANNode* const* properties, int count) {
  LRectD box = object->GetBoundsAt(0.0);
  for (int i = 0; i < count; ++i) {
    ANKeyTimeNode* times = nullptr;
    if (!properties[i] || !GetKeyTimes(properties[i], &times)) continue;
    for (ANKeyTimeNode* k = times; k; k = k->next) UnionBounds(object->GetBoundsAt(k->time), &box);
    // GetKeyTimes hands over a list that belongs to the caller, so it is freed here after each
    // property.
    DeleteNodeList(times);
  }
  return box;
}

void CollectPropertyKeys(ANObject* object, const int32_t* ids, int count, ANKeyRef** list) {
  for (int i = 0; i < count; ++i) {
    ANPropertyNode* p = ANPropertyNode::FindById(object, ids[i]);
    // FindById only looks, so no property is created for the sake of listing keys. A node that is
    // not a value property is skipped before it can be treated as one.
    if (p && ANNode::IsValueProperty(p)) ANProperty::CollectKeys(p, list);
  }
}

// The counter holds the last id given out and is raised before it is returned, so the first id is
// 1. After SetNodeIdCounter(40) the next object or media item gets 41.
uint32_t NextNodeId() { return ++g_nodeIdCounter; }
uint32_t GetNodeIdCounter() { return g_nodeIdCounter; }
void SetNodeIdCounter(uint32_t value) { g_nodeIdCounter = value; }

ANColor DefaultShapeFillColor() {
  if (SVarTestVariant("KESTROVAObjectfillcolon", "KESTROVAObjectfillcoloff") == 0)
    return ANColor{0, 0, 0};
  return ANColor{0, 128.0 / 255.0, 0};
}

ANObject::ANObject(int32_t kind) : ANPropertyContainer(kind, anprop::kObject), objectId(NextNodeId()) { name[0] = 0; }

ANObject::ANObject(const ANObject& other)
    : ANPropertyContainer(other),
      objectId(NextNodeId()),
      inPoint(other.inPoint),
      start(other.start),
      duration(other.duration),
      blendMode(other.blendMode),
      speed(other.speed),
      flags(other.flags),
      eraserSize(other.eraserSize),
      eraserSoftness(other.eraserSoftness),
      flipFlags(other.flipFlags),
      highQuality(other.highQuality) {
  CopyStringBoundedW260(other.name, name);
  const uint32_t n = other.eraserCentres.count;
  // Centres and radii belong together by index. If either array cannot be sized, both are emptied,
  // so the copy has no dots rather than centres without radii.
  if (eraserCentres.SetCount(n) && eraserRadii.SetCount(other.eraserRadii.count)) {
    for (uint32_t i = 0; i < n; ++i) eraserCentres[i] = other.eraserCentres[i];
    for (uint32_t i = 0; i < other.eraserRadii.count; ++i) eraserRadii[i] = other.eraserRadii[i];
  } else {
    eraserCentres.SetCount(0);
    eraserRadii.SetCount(0);
  }
}

LRectD ANObject::GetBounds() { return GetBoundsAt(0); }

LRectD ANObject::GetBoundsAt(double) { return LRectD{0, 0, 0, 0}; }

void ANObject::SetName(const wchar_t* text) { CopyStringBoundedW260(text, name); }

bool ANObject::IsActiveAt(double t) const {
  // Both ends count as active. With start 1000, in-point 200 and duration 500 the object is active
  // from 1200 up to and including 1700. Adding in double keeps large values from overflowing 32
  // bits.
  const double first = static_cast<double>(start) + inPoint;
  return first <= t && t <= first + duration;
}

// Effects, masks and transform are asked in turn, and the first one with keys settles it.
// Gradients are named beside the value properties because IsValueProperty does not cover them.
// Overrides call this first and then look at what their own kind adds.
bool ANObject::IsAnimated() {
  ANEffectList* effects = GetEffects();
  if (effects) {
    for (ANNode* e = effects->children; e; e = e->next)
      for (ANNode* p = static_cast<ANEffect*>(e)->children; p; p = p->next)
        if ((ANNode::IsValueProperty(p) || p->type == AN_TYPE_PROPERTY_GRADIENT) &&
            ANProperty::HasKeys(p))
          return true;
  }
  ANMaskList* masks = GetMasks();
  if (masks && masks->IsAnimated()) return true;
  ANTransform* t = GetTransform();
  return t && t->IsAnimated();
}

// This getter and those below add the child when it is missing. Code that must leave the tree as
// it is has to use FindById or FindTransform instead.
ANTransform* ANObject::GetTransform() {
  return GetOrCreateChild<ANTransform>(this, anprop::kTransform, AN_TYPE_PROPERTY_TRANSFORM,
                                       [] { return new ANTransform; });
}

ANEffectList* ANObject::GetEffects() {
  return GetOrCreateChild<ANEffectList>(this, anprop::kEffectList, AN_TYPE_PROPERTY_EFFECT_LIST,
                                        [] { return new ANEffectList; });
}

ANMaskList* ANObject::GetMasks() {
  return GetOrCreateChild<ANMaskList>(this, anprop::kMaskList, AN_TYPE_PROPERTY_MASK_LIST,
                                      [] { return new ANMaskList; });
}

ANPropertyNumber* ANObject::GetVolume() { return GetOrCreateNumber(this, anprop::kVolume, 0, -48, 12, 1); }

ANPropertyText* ANObject::GetText() {
  return GetOrCreateChild<ANPropertyText>(this, anprop::kText, AN_TYPE_PROPERTY_TEXT,
                                          [] { return new ANPropertyText; });
}

ANPropertyShapePath* ANObject::GetShapePath() {
  return GetOrCreateChild<ANPropertyShapePath>(this, anprop::kShapePath, AN_TYPE_PROPERTY_SHAPE_PATH,
                                               [] { return new ANPropertyShapePath(anprop::kShapePath); });
}

ANPropertyColor* ANObject::GetFillColor() {
  // The colour matters only when the property is created; an existing one keeps its value. Texts
  // start with black fill and green outline, shapes with the default fill and a black stroke.
  const ANColor c = type == AN_TYPE_OBJECT_TEXT ? ANColor{0, 0, 0} : DefaultShapeFillColor();
  return GetOrCreateChild<ANPropertyColor>(this, anprop::kFillColor, AN_TYPE_PROPERTY_COLOR,
                                           [&] { return new ANPropertyColor(anprop::kFillColor, 1, c, 0, 0, 1); });
}

ANPropertyColor* ANObject::GetStrokeColor() {
  const ANColor c = type == AN_TYPE_OBJECT_TEXT ? ANColor{0, 128.0 / 255.0, 0} : ANColor{0, 0, 0};
  return GetOrCreateChild<ANPropertyColor>(this, anprop::kStrokeColor, AN_TYPE_PROPERTY_COLOR,
                                           [&] { return new ANPropertyColor(anprop::kStrokeColor, 1, c, 0, 0, 1); });
}

ANPropertyNumber* ANObject::GetStrokeWidth() { return GetOrCreateNumber(this, anprop::kStrokeWidth, 0, 0, 10000, 100); }

ANPropertyGradient* ANObject::GetFillGradient() {
  return GetOrCreateChild<ANPropertyGradient>(this, anprop::kFillGradient, AN_TYPE_PROPERTY_GRADIENT,
                                              [] { return new ANPropertyGradient(); });
}

// An id outside these five creates nothing and gives null, so callers must test the result.
ANPropertyNumber* ANObject::GetTextAnimationValue(int32_t id) {
  switch (id) {
    case anprop::kTextAnimation: return GetOrCreateNumber(this, id, 0, 0, 1, 100);
    case anprop::kWaveWidth: return GetOrCreateNumber(this, id, 1, 1, 100, 1);
    case anprop::kWaveHeight: return GetOrCreateNumber(this, id, 1.5, 1, 5, 100);
    case anprop::kMinimumSpacing: return GetOrCreateNumber(this, id, 0, 0, 100, 1);
    case anprop::kMaximumSpacing: return GetOrCreateNumber(this, id, 0, 0, 100, 1);
    default: return nullptr;
  }
}

ANVideoFormat ANObject::GetVideoFormat() {
  ANMediaItem* item = GetMediaItem();
  return item ? item->format : ANVideoFormat();
}

void ANObject::ObjectToComposition(ANPoint* point, double time) {
  ANMatrix m;
  ComposeObjectMatrix(GetTransform(), time, &m);
  m.TransformPoint(point);
}

void ANObject::CompositionToObject(ANPoint* point, double time) {
  ANMatrix m;
  ComposeObjectMatrix(GetTransform(), time, &m);
  m.Invert();
  m.TransformPoint(point);
}

// The masks' control boxes are merged first and the bounds are then cut to that one box, so
// several masks clip to the area around them together. Without masks the bounds come back
// unchanged.
LRectD ANObject::ClipBoundsByMasks(double time, const LRectD& bounds) {
  ANMaskList* masks = GetMasks();
  if (!masks || !masks->children) return bounds;
  LRectD box{0, 0, 0, 0};
  for (ANMask* m = masks->First(); m; m = static_cast<ANMask*>(m->next)) {
    ANPropertyShapePath* path = m->GetPath();
    if (path) UnionBounds(path->GetControlBounds(time), &box);
  }
  LRectD out;
  out.left = bounds.left > box.left ? bounds.left : box.left;
  out.top = bounds.top > box.top ? bounds.top : box.top;
  out.right = bounds.right < box.right ? bounds.right : box.right;
  out.bottom = bounds.bottom < box.bottom ? bounds.bottom : box.bottom;
  return out;
}

void ANObject::GetCornersAt(double time, ANPoint corners[4]) {
  ANMatrix m;
  ComposeObjectMatrix(GetTransform(), time, &m);
  // Clipping has to happen in object space, where the bounds and mask paths share axes. After a
  // rotation the corners no longer form an upright box.
  const LRectD b = ClipBoundsByMasks(time, GetBoundsAt(time));
  corners[0] = {b.left, b.top};
  corners[1] = {b.left, b.bottom};
  corners[2] = {b.right, b.bottom};
  corners[3] = {b.right, b.top};
  m.TransformQuad(corners);
}

LRectD GetCornerBounds(const ANPoint corners[4]) {
  // Starting from the first corner, not from a zero box, keeps the origin out of the result when
  // the points lie away from it.
  LRectD r{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (int i = 1; i < 4; ++i) r.Extend(corners[i].x, corners[i].y);
  return r;
}

void ANObject::CenterAnchorPoint(double time) {
  ANTransform* t = GetTransform();
  if (!t) return;
  const LRectD b = ClipBoundsByMasks(time, GetBoundsAt(time));
  // In object space, bounds from -0.5 to 0.5 across and 0 to 0.4 down give the centre (0, 0.2).
  const ANPoint c{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
  ANPoint q = c;
  // This must run before the anchor is written, because the matrix is built from the transform as
  // it stands. It tells where the centre currently appears.
  ObjectToComposition(&q, time);
  // The position of a parented object is relative to its parent, so the parent's matrix is taken
  // off again before the point can serve as a position.
  if (t->parent) {
    ANMatrix pm;
    ComposeObjectMatrix(t->parent, time, &pm);
    pm.Invert();
    pm.TransformPoint(&q);
  }
  ANPropertyPoint* anchor = t->GetAnchor();
  ANPropertyPoint* position = t->GetPosition();
  // Both properties are needed before either is written: moving the anchor alone would shift the
  // object on screen.
  if (!anchor || !position) return;
  // If only one of the two has keys, the other gets a key as well, so that at this time both hold
  // the new pair. The keys that were set become selected.
  if (anchor->HasKeys() || position->HasKeys()) {
    ANPropertyPoint::Key* ka = anchor->SetKey(time, c);
    ANPropertyPoint::Key* kp = position->SetKey(time, q);
    if (ka) ka->flags |= AN_KEY_SELECTED;
    if (kp) kp->flags |= AN_KEY_SELECTED;
  } else {
    anchor->track.value = c;
    position->track.value = q;
  }
}

void ANObject::ShiftContent(const ANPoint& offset) {
  ANTransform* t = GetTransform();
  ANPropertyPoint* anchor = t ? t->GetAnchor() : nullptr;
  if (anchor) {
    // A track with keys takes its values from them, so each key is shifted by the same offset and
    // the course of the movement is kept. The constant value counts only without keys.
    if (anchor->HasKeys()) {
      for (auto* k = anchor->track.keys; k; k = k->next) {
        k->value.x += offset.x;
        k->value.y += offset.y;
      }
    } else {
      anchor->track.value.x += offset.x;
      anchor->track.value.y += offset.y;
    }
  }
  ANMaskList* masks = GetMasks();
  if (!masks) return;
  ANMatrix shift;
  shift.Translate(offset.x, offset.y);
  for (ANMask* m = masks->First(); m; m = static_cast<ANMask*>(m->next))
    if (ANPropertyShapePath* p = m->GetPath()) p->Transform(shift);
}

bool ANObject::AddEraserDot(const ANPoint& centre, double size) {
  // A size of 10 gives a radius of 0.02.
  return eraserCentres.PushBack(centre) && eraserRadii.PushBack(static_cast<float>(size * 0.002));
}

int ANObject::RemoveEraserDots(const ANPoint& point) {
  // Distances are compared squared, which saves the root; a dot exactly on the limit goes too.
  // With an eraser size of 0.02 the limit is 0.0004, so a dot 0.01 away on both axes (0.0002) is
  // removed. The dot's own radius plays no part.
  const double limit = eraserSize * eraserSize;
  uint32_t kept = 0;
  uint32_t keptRadii = 0;
  int removed = 0;
  for (uint32_t i = 0; i < eraserCentres.count; ++i) {
    const double dx = eraserCentres[i].x - point.x;
    const double dy = eraserCentres[i].y - point.y;
    if (dx * dx + dy * dy <= limit) {
      ++removed;
      continue;
    }
    // The survivors move down within the same arrays; the write index never passes the read index,
    // so nothing unread is overwritten. Radii have their own count because there may be fewer of
    // them than centres.
    eraserCentres[kept++] = eraserCentres[i];
    if (i < eraserRadii.count) eraserRadii[keptRadii++] = eraserRadii[i];
  }
  eraserCentres.SetCount(kept);
  eraserRadii.SetCount(keptRadii);
  return removed;
}

// Composition objects.

ANObjectComposition::ANObjectComposition(ANComposition* nested)
    : ANObject(AN_TYPE_OBJECT_COMPOSITION), composition(nested) {
  // The nested composition is only referred to, not owned: copies of this object share it and none
  // deletes it. Without one, the object keeps an empty name and the default duration of 5000.
  if (nested) {
    SetName(nested->name);
    duration = nested->duration;
  }
}

LRectD ANObjectComposition::GetBoundsAt(double) {
  if (!composition || composition->aspectDenominator == 0) return LRectD{0, 0, 0, 0};
  const double a = composition->Aspect();
  // The longer side always measures 1 and the box is centred on the origin. Aspect 2 gives -0.5 to
  // 0.5 by -0.25 to 0.25; aspect 0.5 gives -0.25 to 0.25 by -0.5 to 0.5.
  if (a >= 1) return LRectD{-0.5, -0.5 / a, 0.5, 0.5 / a};
  return LRectD{-a / 2, -0.5, a / 2, 0.5};
}

ANMediaItem* ANObjectComposition::GetMediaItem() { return composition; }

// The object's own keys are checked first, so the walk through nested compositions happens only
// when they do not already decide it.
bool ANObjectComposition::IsAnimated() { return ANObject::IsAnimated() || AnyNestedObject(this, OwnAnimation); }

bool ANObjectComposition::HasAudio() { return AnyNestedObject(this, OwnAudio); }

// Image, video and sound objects.

ANObjectMedia::ANObjectMedia(int32_t kind, ANMediaItem* embedded) : ANObject(kind), item(embedded) {
  if (item) {
    SetName(item->name);
    duration = item->duration;
  }
}

// Each media object deletes its item when it is destroyed, so a copy needs an item of its own;
// sharing the pointer would free it twice.
ANObjectMedia::ANObjectMedia(const ANObjectMedia& other)
    : ANObject(other), item(other.item ? other.item->Copy() : nullptr) {}

ANObjectMedia::~ANObjectMedia() { delete item; }

LRectD ANObjectMedia::GetBoundsAt(double) {
  const int w = item ? item->format.frameFormat.width : 0;
  const int h = item ? item->format.frameFormat.height : 0;
  // Without an item, or with a frame that has no size, there is no picture to measure and the box
  // is empty.
  if (w <= 0 || h <= 0) return LRectD{0, 0, 0, 0};
  ANMatrix m;
  BuildMediaMatrix(w, h, &m);
  LRectD r{0, 0, static_cast<double>(w), static_cast<double>(h)};
  m.TransformRect(&r);
  return r;
}

bool ANObjectMedia::IsAnimated() {
  // A video's picture changes with time by itself, so it counts as animated even without keys.
  return type == AN_TYPE_OBJECT_VIDEO || ANObject::IsAnimated();
}

bool ANObjectMedia::HasAudio() {
  if (type == AN_TYPE_OBJECT_SOUND) return true;
  // The cast relies on the object's type alone, so an object created as video must be given an
  // ANMediaVideo.
  if (type == AN_TYPE_OBJECT_VIDEO && item) return static_cast<ANMediaVideo*>(item)->audio != nullptr;
  return false;
}

// Shapes.

ANObjectShape::ANObjectShape(const wchar_t* objectName) : ANObject(AN_TYPE_OBJECT_SHAPE) {
  SetName(objectName);
}

LRectD ANObjectShape::GetBoundsAt(double time) {
  ANPropertyShapePath* path = GetShapePath();
  ANPropertyNumber* width = GetStrokeWidth();
  if (!path) return LRectD{0, 0, 0, 0};
  return path->GetBounds(time, width ? width->ValueAt(time) : 0);
}

LRectD ANObjectShape::GetBounds() {
  ANNode* props[2] = {GetStrokeWidth(), GetShapePath()};
  return UnionBoundsAtKeyTimes(this, props, 2);
}

bool ANObjectShape::IsAnimated() {
  if (ANObject::IsAnimated()) return true;
  // The fill gradient is asked here although CollectKeys does not list it, so a shape can be
  // animated without yielding any key reference.
  ANPropertyNode* props[5] = {GetFillColor(), GetFillGradient(), GetShapePath(), GetStrokeColor(),
                              GetStrokeWidth()};
  for (ANPropertyNode* p : props)
    if (PropertyHasKeys(p)) return true;
  return false;
}

void ANObjectShape::CollectKeys(ANKeyRef** list) {
  const int32_t ids[4] = {anprop::kFillColor, anprop::kShapePath, anprop::kStrokeColor, anprop::kStrokeWidth};
  CollectPropertyKeys(this, ids, 4, list);
}

void ANObjectShape::SetSize(double width, double height) {
  // The path is fetched only for the two kinds that are rebuilt, so a free shape is left
  // untouched.
  ANPropertyShapePath* p = shapeKind == AN_SHAPE_RECTANGLE || shapeKind == AN_SHAPE_ELLIPSE ? GetShapePath() : nullptr;
  if (!p) return;
  if (shapeKind == AN_SHAPE_RECTANGLE)
    p->SetRectangle(0, 0, width, height);
  else
    p->SetEllipse(width / 2, height / 2, width / 2, height / 2);
}

bool ANObjectShape::IsEmptyShape() {
  ANPropertyShapePath* path = GetShapePath();
  if (!path) return true;
  if (path->HasKeys()) return false;
  const LRectD b = path->GetControlBounds(0);
  // Written as "not greater than zero" so that a NaN extent also counts as empty.
  return !(b.right - b.left > 0) || !(b.bottom - b.top > 0);
}

ANObjectShape::ANObjectShape(const wchar_t* objectName, int32_t kind, const ANPoint& position)
    : ANObjectShape(objectName) {
  // The kind is what later lets SetSize rebuild the path; no path is built here. The position goes
  // straight into the constant value, as a new object has no keys.
  shapeKind = kind;
  if (ANTransform* t = GetTransform())
    if (ANPropertyPoint* p = t->GetPosition()) p->track.value = position;
}

ANObjectRectangle::ANObjectRectangle(const wchar_t* objectName, const ANPoint& position)
    : ANObjectShape(objectName, AN_SHAPE_RECTANGLE, position) {}

ANObjectEllipse::ANObjectEllipse(const wchar_t* objectName, const ANPoint& position)
    : ANObjectShape(objectName, AN_SHAPE_ELLIPSE, position) {}

ANObjectDummy::ANObjectDummy(const ANPoint& point) : ANObject(AN_TYPE_OBJECT_DUMMY) {
  SetName(L"Parent");
  if (ANTransform* t = GetTransform()) {
    if (ANPropertyPoint* p = t->GetPosition()) p->track.value = point;
    if (ANPropertyPoint* a = t->GetAnchor()) a->track.value = ANPoint{point.x + 0.05, point.y + 0.05};
  }
}
