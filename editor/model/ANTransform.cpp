/*
 * Gives an object its place: five animatable properties plus a parent link are turned into a
 * matrix, and the link can be changed without a visible jump. The getters create a missing
 * property on first use, so even reading a matrix or saving can add children. Matrices are built
 * from the group's own values and then multiplied up the parent chain. Changing the parent goes
 * through Rebase twice, first out of the old parent's space and then into the new one's. Saving
 * identifies groups by their addresses, which loading keeps as numbers rather than as live
 * pointers.
 */
#include "model/ANTransform.h"

#include <cmath>

#include "gen/LNumbers.h"
#include "gen/LSdf.h"
#include "model/ANFileTags.h"

// The flag lives in the Position track, so the property has to exist now. Position's getter does
// not set it, which is why ResetToDefault repeats this step.
ANTransform::ANTransform() : ANPropertyContainer(AN_TYPE_PROPERTY_TRANSFORM, anprop::kTransform) {
  ANPropertyPoint* position = GetPosition();
  if (position) position->track.userdata |= AN_TRACK_AUTO_HANDLES;
}

ANTransform::ANTransform(const ANTransform& other)
    : ANPropertyContainer(other), constrain(other.constrain), parent(other.parent) {}

ANPropertyPoint* ANTransform::GetAnchor() {
  return GetOrCreateChild<ANPropertyPoint>(this, anprop::kAnchor, AN_TYPE_PROPERTY_POINT, [] {
    return new ANPropertyPoint(anprop::kAnchor, ANPoint{0, 0}, -10000, 10000, 100);
  });
}

ANPropertyPoint* ANTransform::GetPosition() {
  return GetOrCreateChild<ANPropertyPoint>(this, anprop::kPosition, AN_TYPE_PROPERTY_POINT, [] {
    return new ANPropertyPoint(anprop::kPosition, ANPoint{0, 0}, -10000, 10000, 100);
  });
}

// The default is 1 on both axes, so a newly created property leaves the matrix unchanged.
ANPropertyPoint* ANTransform::GetScale() {
  return GetOrCreateChild<ANPropertyPoint>(this, anprop::kScale, AN_TYPE_PROPERTY_POINT, [] {
    return new ANPropertyPoint(anprop::kScale, ANPoint{1, 1}, -100, 100, 100);
  });
}

ANPropertyNumber* ANTransform::GetRotation() {
  return GetOrCreateNumber(this, anprop::kRotation, 0, -10000000, 10000000, 1);
}

ANPropertyNumber* ANTransform::GetOpacity() { return GetOrCreateNumber(this, anprop::kOpacity, 1, 0, 1, 100); }

namespace {
// The values the matrix needs, with the defaults standing in for a property
// that could not be created.
struct Placement {
  ANPoint anchor{0, 0};
  ANPoint position{0, 0};
  ANPoint scale{1, 1};
  double rotation = 0;
};

Placement ReadPlacement(ANTransform* t, double time) {
  Placement p;
  if (ANPropertyPoint* a = t->GetAnchor()) p.anchor = a->ValueAt(time);
  if (ANPropertyPoint* q = t->GetPosition()) p.position = q->ValueAt(time);
  if (ANPropertyPoint* s = t->GetScale()) p.scale = s->ValueAt(time);
  if (ANPropertyNumber* r = t->GetRotation()) p.rotation = r->ValueAt(time);
  return p;
}
}  // namespace

// Scales, rotates, then moves, with the anchor as the fixed point that lands on the position. With
// anchor (10, 0), scale 2, no rotation and position (100, 50), m[12] starts at -20, so the anchor
// maps to 20 - 20 + 100 = 100. The anchor offset must be in place before Rotate, or the object
// would not turn around its anchor.
void ComposeLocalMatrix(ANTransform* t, double time, ANMatrix* out) {
  const Placement p = ReadPlacement(t, time);
  out->SetIdentity();
  out->m[0] = p.scale.x;
  out->m[5] = p.scale.y;
  out->m[12] = -p.anchor.x * p.scale.x;
  out->m[13] = -p.anchor.y * p.scale.y;
  out->Rotate(p.rotation * AN_DEGREES_TO_RADIANS);
  out->Translate(p.position.x, p.position.y);
}

void ComposeObjectMatrix(ANTransform* t, double time, ANMatrix* out) {
  if (!t) {
    out->SetIdentity();
    return;
  }
  ComposeLocalMatrix(t, time, out);
  // Nearest parent first, since each product carries the result one space further out. The walk
  // ends by itself if the links form a loop.
  ForEachAncestor(t, [&](ANTransform* p) {
    ANMatrix pm;
    ComposeLocalMatrix(p, time, &pm);
    ANMatrix::Multiply(*out, pm, out);
  });
}

bool ANTransform::ParentChainHasLoop() const {
  // Floyd's walk: a fast and a slow pointer meet only inside a loop.
  const ANTransform* slow = this;
  const ANTransform* fast = this;
  // The fast pointer reaches the end first, so the slow one is never null here. A group that is
  // its own parent is found on the first step.
  while (fast && fast->parent) {
    slow = slow->parent;
    fast = fast->parent->parent;
    if (slow == fast) return true;
  }
  return false;
}

void ANTransform::SetParent(ANTransform* newParent, double time) {
  if (newParent == this) return;
  if (newParent) {
    bool descendant = false;
    // The walk starts above newParent, so newParent being this group had to be ruled out
    // separately. Linking to a descendant would close a loop.
    ForEachAncestor(newParent, [&](ANTransform* p) {
      if (p == this) descendant = true;
    });
    if (descendant) return;
  }
  // Bakes the old chain into this group's values, which leaves them in the outermost space, where
  // the second half expects them.
  if (parent) {
    ANMatrix m;
    ComposeObjectMatrix(parent, time, &m);
    Rebase(m, time);
    parent = nullptr;
  }
  if (newParent) {
    ANMatrix m;
    ComposeObjectMatrix(newParent, time, &m);
    m.Invert();  // a singular chain leaves m as it stood
    Rebase(m, time);
  }
  parent = newParent;
}

// The anchor needs no change because it applies before the scale, in the object's own space.
// Position is where the anchor lands, so mapping it through m is enough. All keys get the same
// correction, taken at the given time, so an exact match at other times is not assured if m comes
// from an animated parent.
void ANTransform::Rebase(const ANMatrix& m, double time) {
  ANPropertyPoint* position = GetPosition();
  ANPropertyPoint* scale = GetScale();
  ANPropertyNumber* rotation = GetRotation();
  if (!position || !scale || !rotation) return;

  if (position->track.HasKeys()) {
    for (auto* k = position->track.keys; k; k = k->next) m.TransformPoint(&k->value);
  } else {
    m.TransformPoint(&position->track.value);
  }

  ANPoint s = scale->ValueAt(time);
  const double r = rotation->ValueAt(time);
  ANMatrix n;
  n.Scale(s.x, s.y);
  n.Rotate(r * AN_DEGREES_TO_RADIANS);
  ANMatrix::Multiply(n, m, &n);
  // The direction of the transformed x axis is the new rotation. Turning it back leaves the new
  // scales in m[0] and m[5]; any skew left in the matrix is dropped. For scale 1, rotation 0 and
  // an m that doubles and turns by 90 degrees, the angle is 90 and both scales are 2.
  const double angle = std::atan2(n.m[1], n.m[0]);
  n.Rotate(-angle);

  s = scale->ValueAt(time);
  // A zero scale cannot be divided by below, and a zero result would wipe out the scale keys.
  // Rotation and scale then stay as they were, while the position has already been mapped.
  if (NearlyEqualDouble(s.x, 0) || NearlyEqualDouble(s.y, 0) || NearlyEqualDouble(n.m[0], 0) ||
      NearlyEqualDouble(n.m[5], 0))
    return;

  const double turned = NormalizeAngleNear(r, angle * AN_RADIANS_TO_DEGREES);
  const double delta = turned - r;
  if (rotation->track.HasKeys()) {
    for (auto* k = rotation->track.keys; k; k = k->next)
      k->value = NormalizeAngleNear(k->value, k->value + delta);
  } else {
    rotation->track.value = NormalizeAngleNear(rotation->track.value, r + delta);
  }

  // Factors rather than absolute values, so that other keys keep their proportions: if 0.5 becomes
  // 1 the factor is 2, and a key of 3 becomes 6.
  const double fx = n.m[0] / s.x;
  const double fy = n.m[5] / s.y;
  if (scale->track.HasKeys()) {
    for (auto* k = scale->track.keys; k; k = k->next) {
      k->value.x *= fx;
      k->value.y *= fy;
    }
  } else {
    scale->track.value.x *= fx;
    scale->track.value.y *= fy;
  }
}

static bool OwnKeys(ANTransform* t) {
  ANPropertyPoint* a = t->GetAnchor();
  ANPropertyPoint* p = t->GetPosition();
  ANPropertyPoint* s = t->GetScale();
  ANPropertyNumber* r = t->GetRotation();
  ANPropertyNumber* o = t->GetOpacity();
  return (a && a->HasKeys()) || (p && p->HasKeys()) || (s && s->HasKeys()) ||
         (r && r->HasKeys()) || (o && o->HasKeys());
}

// A parent's keys move this object too, so the whole chain counts.
bool ANTransform::IsAnimated() {
  bool animated = false;
  ForEachAncestor(this, [&](ANTransform* p) {
    if (!animated && OwnKeys(p)) animated = true;
  });
  return animated || OwnKeys(this);
}

void ANTransform::CollectKeys(ANKeyRef** list) {
  ANNode* props[5] = {GetAnchor(), GetPosition(), GetScale(), GetRotation(), GetOpacity()};
  for (ANNode* p : props)
    if (p) ANPropertyNode::CollectKeys(p, list);
}

namespace {
int64_t TransformAddress(const void* node) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(node)); }
}  // namespace

// The cast is needed because the getters may create a missing property.
bool ANTransform::Save(LSdfWriter& writer) const {
  ANTransform* self = const_cast<ANTransform*>(this);
  return writer.WriteInt64(antag::transform::kOwnAddress, TransformAddress(this)) &&
         SavePropertyGroup(writer, antag::transform::kAnchor, self->GetAnchor()) &&
         SavePropertyGroup(writer, antag::transform::kPosition, self->GetPosition()) &&
         SavePropertyGroup(writer, antag::transform::kScale, self->GetScale()) &&
         writer.WriteByte(antag::transform::kConstrain, constrain) &&
         SavePropertyGroup(writer, antag::transform::kRotation, self->GetRotation()) &&
         SavePropertyGroup(writer, antag::transform::kOpacity, self->GetOpacity()) &&
         writer.WriteInt64(antag::transform::kParent, parent ? TransformAddress(parent) : 0);
}

bool ANTransform::LoadChunk(LSdfChunk& chunk, ANNodeRegistry* registry) {
  switch (chunk.tag) {
    case antag::transform::kOwnAddress: {
      uint64_t saved = 0;
      if (chunk.Read64(&saved) && registry) registry->RegisterSavedAddress(saved, this);
      return true;
    }
    case antag::transform::kAnchor: LoadPropertyGroup(chunk, GetAnchor(), registry); return true;
    case antag::transform::kPosition: LoadPropertyGroup(chunk, GetPosition(), registry); return true;
    case antag::transform::kScale: LoadPropertyGroup(chunk, GetScale(), registry); return true;
    case antag::transform::kConstrain: chunk.ReadByte(&constrain); return true;
    case antag::transform::kRotation: LoadPropertyGroup(chunk, GetRotation(), registry); return true;
    case antag::transform::kOpacity: LoadPropertyGroup(chunk, GetOpacity(), registry); return true;
    case antag::transform::kParent: {
      int64_t saved = 0;
      // The stored number is an address from the saving session, so it must not be used as a
      // pointer.
      parent = nullptr;
      if (chunk.Read64(&saved)) savedParent = saved;
      return true;
    }
    default: return false;
  }
}

// Drops the parent without Rebase, so unlike SetParent this does not keep the object's placement.
// Property pointers fetched earlier must be fetched again.
void ANTransform::ResetToDefault() {
  DeleteChildren();
  constrain = 1;
  parent = nullptr;
  savedParent = 0;
  ANPropertyPoint* position = GetPosition();
  if (position) position->track.userdata |= AN_TRACK_AUTO_HANDLES;
}
