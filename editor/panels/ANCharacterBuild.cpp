/*
 * Turns a character rig into shape objects in a composition. BuildCharacterObjects lays out the
 * rig, then makes one object per part that has an outline, in the fixed build order, and puts each
 * at the head of the composition's list. Making the upper body also makes a root object, placed by
 * the "Face" box from the named box list. Parents are set in a second pass, through the object
 * pointer that each part keeps from the first.
 */
#include "panels/ANCharacterBuild.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

#include "gen/LArray.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "panels/ANCharacterRig.h"

namespace {

// The order the parts are made in; later objects lie above earlier ones.
const int kBuildOrder[] = {
    kRigBackHair, kRigFace, kRigLeftHair, kRigTopHair, kRigHead, kRigMouth, kRigNose, kRigScreenEyes,
    kRigRightEye, kRigLeftEye, kRigRightEyebrow, kRigLeftEyebrow, kRigRightCheek, kRigLeftCheek,
    kRigRightTopEar, kRigRightBottomEar, kRigUpperBody, kRigShirt, kRigRightArmHole, kRigBodyDecoration,
    kRigLeftArm, kRigLeftElbow, kRigLeftShoulder, kRigLowerBody, kRigRightThigh, kRigLeftThigh,
    kRigRightKnee, kRigLeftKnee, kRigRightCalf, kRigLeftCalf, kRigLeftShoe, kRigLeftFoot,
    kRigLeftShoeSole, kRigLeftShoeLace1, kRigLeftShoeLace2, kRigRightFoot, kRigRightShoe,
    kRigRightShoeSole, kRigRightShoeLace1, kRigRightShoeLace2, kRigBottomDarkShirt, kRigRightArm,
    kRigRightShoulder, kRigRightElbow, kRigRightPalm, kRigRightThumb, kRigRightHand, kRigRightWrist,
    kRigLeftPalm, kRigLeftThumb, kRigLeftHand, kRigLeftWrist,
};

// The root's outline when it is not the Stick-man's body: incoming control
// point, point, outgoing control point.
const ANVertex kRootOutline[4] = {
    {{0.019898, 0}, {0.044444, 0}, {0.06899, 0}},
    {{0.088889, 0.013266}, {0.088889, 0.02963}, {0.088889, 0.045994}},
    {{0.06899, 0.059259}, {0.044444, 0.059259}, {0.019898, 0.059259}},
    {{0, 0.045994}, {0, 0.02963}, {0, 0.013266}},
};

ANColor ToColor(COLORREF c) { return ANColor{GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0}; }

// The vertices into the path: one selection byte per vertex, all clear; a
// point list also gets point-list mode with one curve flag per point, all
// set.
bool SetPath(ANPropertyShapePath* path, const ANVertexArray& outline, bool pointList, bool open) {
  const int n = outline.Count();
  LArray<ANPoint> points;
  for (int i = 0; i < n; ++i)
    if (!points.PushBack(outline[i].v)) return false;
  // AddVertices takes the bare points; the assignment after it puts in the full vertices with
  // their control points.
  if (!path->AddVertices(points.data, n)) return false;
  path->track.value = outline;
  // The assignment reports no failure itself, so a differing count is the sign that the copy did
  // not succeed.
  if (path->track.value.Count() != n) return false;
  path->DeselectAllVertices();
  path->openFigure = open ? 1 : 0;
  // The flags are a malloc block owned by the path. Pointer and count are cleared together before
  // the new block is requested, so a failed allocation leaves null and 0, not a stale pair.
  std::free(path->segmentFlags);
  path->segmentFlags = nullptr;
  path->segmentCount = 0;
  path->polyline = pointList ? 1 : 0;
  path->controlPointsInVertices = 0;
  if (pointList && n > 0) {
    path->segmentFlags = static_cast<uint8_t*>(std::malloc(size_t(n)));
    if (!path->segmentFlags) return false;
    std::memset(path->segmentFlags, 1, size_t(n));
    path->segmentCount = n;
  }
  return true;
}

// Puts the object at the head of the list, so the last one linked comes first, and gives it the
// composition's full duration.
void Link(ANComposition* composition, ANObject* object) {
  object->duration = composition->duration;
  object->next = composition->objects;
  composition->objects = object;
}

void SetTransform(ANObject* object, double ax, double ay, double px, double py, double sx, double sy, double r) {
  ANTransform* t = object->GetTransform();
  if (!t) return;
  if (ANPropertyPoint* p = t->GetAnchor()) p->track.value = ANPoint{ax, ay};
  if (ANPropertyPoint* p = t->GetPosition()) p->track.value = ANPoint{px, py};
  if (ANPropertyPoint* p = t->GetScale()) p->track.value = ANPoint{sx, sy};
  if (ANPropertyNumber* p = t->GetRotation()) p->track.value = r;
}

ANObjectShape* MakeRoot(ANCharacterRig* rig, ANNamedBoxList* boxes, ANComposition* composition) {
  ANObjectShape* root = new (std::nothrow) ANObjectShape(CharacterRootName(rig->Style()));
  if (!root) return nullptr;
  ANPropertyShapePath* path = root->GetShapePath();
  ANVertexArray outline;
  // The outline is taken from the rig's upper body for the Stick-man only; other styles get the
  // fixed four-point shape.
  if (rig->Style() == kCharacterStickman) {
    outline = rig->Part(kRigUpperBody).outline;
  } else if (outline.Allocate(4)) {
    for (int i = 0; i < 4; ++i) outline[i] = kRootOutline[i];
  }
  if (path) SetPath(path, outline, true, false);
  // Find writes nothing when the name is missing, so the zeros then place the root at the origin.
  double face[4] = {0, 0, 0, 0};
  boxes->Find(L"Face", face);
  // The root sits at the left edge and half height of the box: (0.001, -0.329, 0.32075, 0.333536)
  // gives x 0.001 and y 0.002268.
  SetTransform(root, 0, 0, face[0], (face[1] + face[3]) / 2, 0.5, 0.5, 0);
  if (ANPropertyColor* fill = root->GetFillColor()) fill->track.value = ToColor(rig->Part(kRigUpperBody).colour);
  Link(composition, root);
  return root;
}

// One part's object (none for a part without outline); the Upper Body
// also makes the root.
int AddPartObject(ANCharacterRig* rig, ANNamedBoxList* boxes, ANComposition* composition, int id,
                  LArray<int>* built) {
  ANCharacterPart& part = rig->Part(id);
  // A part without an outline keeps a null builtObject and is not added to built, so the parent
  // pass does not visit it.
  if (!part.HasOutline()) return 0;
  ANObjectShape* object = new (std::nothrow) ANObjectShape(RigPartName(id));
  if (!object) return 0;
  // Parts without handles become point lists, and only a stroked part can be left open.
  if (ANPropertyShapePath* path = object->GetShapePath())
    SetPath(path, part.outline, !part.withHandles, part.stroke && part.open);
  SetTransform(object, part.anchorX, part.anchorY, part.positionX, part.positionY, part.scaleX, part.scaleY,
               part.rotation);
  if (part.stroke) {
    if (ANPropertyColor* c = object->GetStrokeColor()) c->track.value = ToColor(part.colour);
    if (ANPropertyNumber* w = object->GetStrokeWidth()) w->track.value = part.strokeWidth;
    object->fillKind = AN_SHAPE_FILL_NONE;
  } else if (ANPropertyColor* c = object->GetFillColor()) {
    c->track.value = ToColor(part.colour);
  }
  Link(composition, object);
  const bool robot = rig->Style() == kCharacterRobot;
  // These parts must not stay where Link put them, at the head. MoveDown changes the place in the
  // list, so it has to come after Link.
  if (id == kRigRightShoeSole || id == kRigLeftShoeSole || id == kRigLeftFoot ||
      (robot && (id == kRigHead || id == kRigLeftWrist || id == kRigRightWrist || id == kRigLeftArm)))
    composition->MoveDown(object);
  part.builtObject = object;
  built->PushBack(id);
  int made = 1;
  // The root is linked after the body and so precedes it in the list. The parent set here is also
  // where BuildCharacterObjects later finds the root.
  if (id == kRigUpperBody) {
    if (ANObjectShape* root = MakeRoot(rig, boxes, composition)) {
      if (ANTransform* t = object->GetTransform()) t->parent = root->GetTransform();
      ++made;
    }
  }
  return made;
}

}  // namespace

ANNamedBoxList::~ANNamedBoxList() {
  while (head_) {
    Entry* next = head_->next;
    delete head_;
    head_ = next;
  }
}

// Overwrites the values of an entry with the same name, compared with case, or adds a new one at
// the head. False means that memory ran out.
bool ANNamedBoxList::Set(const wchar_t* name, double a, double b, double c, double d) {
  Entry* entry = head_;
  while (entry && wcscmp(entry->name, name)) entry = entry->next;
  if (!entry) {
    entry = new (std::nothrow) Entry{};
    if (!entry) return false;
    // wcsncpy writes no terminator when the name fills all 259 characters; the zeroing by Entry{}
    // provides it.
    wcsncpy(entry->name, name, 259);
    entry->next = head_;
    head_ = entry;
  }
  entry->values[0] = a;
  entry->values[1] = b;
  entry->values[2] = c;
  entry->values[3] = d;
  return true;
}

// Leaves out untouched when the name is not found, so callers can preset their defaults.
bool ANNamedBoxList::Find(const wchar_t* name, double out[4]) const {
  for (const Entry* e = head_; e; e = e->next) {
    if (wcscmp(e->name, name)) continue;
    for (int i = 0; i < 4; ++i) out[i] = e->values[i];
    return true;
  }
  return false;
}

const wchar_t* CharacterRootName(int style) {
  switch (style) {
    case kCharacterFemale: return L"Woman";
    case kCharacterRobot: return L"Robot";
    case kCharacterStickman: return L"Stick-man";
    default: return L"Man";
  }
}

// Returns the number of objects made, the root included, or 0 without a rig or composition. The
// boxes must be given, as they are used unchecked.
int BuildCharacterObjects(ANCharacterRig* rig, ANNamedBoxList* boxes, ANComposition* composition) {
  if (!rig || !composition) return 0;
  rig->Layout();
  boxes->Set(L"Face", 0.001, -0.329, 0.32075, 0.333536);
  // Clears the pointers of an earlier build; otherwise a part that is skipped this time could hand
  // its old object to its children as parent.
  for (int id = 0; id < kRigPartCount; ++id) rig->Part(id).builtObject = nullptr;
  LArray<int> built;
  int made = 0;
  for (int id : kBuildOrder) made += AddPartObject(rig, boxes, composition, id, &built);
  ANObject* body = rig->Part(kRigUpperBody).builtObject;
  ANTransform* bodyTransform = body ? body->GetTransform() : nullptr;
  // Read before the loop, which may replace the body's own parent. Without a body object there is
  // no root, and this stays null.
  ANTransform* fallback = bodyTransform ? bodyTransform->parent : nullptr;
  // Parents wait until all objects exist, since a parent part may come later in the build order
  // than its child.
  for (uint32_t i = 0; i < built.count; ++i) {
    ANCharacterPart& part = rig->Part(built[i]);
    ANTransform* own = part.builtObject->GetTransform();
    if (!own) continue;
    if (part.parent) {
      // If the parent part made no object, the transform keeps the parent it has; the fallback is
      // only for parts that name no parent.
      if (part.parent->builtObject) own->parent = part.parent->builtObject->GetTransform();
    } else {
      own->parent = fallback;
    }
  }
  return made;
}
