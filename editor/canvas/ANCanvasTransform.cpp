/*
 * Turns pointer drags, nudges and arranging commands into changes of the selected objects'
 * position, scale, rotation, anchor and stacking order. The free functions hold the geometry; the
 * ANCanvas methods take the pointer from client pixels to composition space and, for objects with
 * a parent, on into the parent's space, where positions are stored. Tracks are read and written at
 * the object's local time, the current time less its start. The move, scale and rotate drags begin
 * an undo step, may offer to animate an unkeyed property, write the tracks, settle the key
 * selection and then notify the parent window.
 */
#include "canvas/ANCanvasTransform.h"

#include <cmath>

#include "canvas/ANCanvas.h"
#include "gen/LDataRoutines.h"
#include "gen/LNumbers.h"
#include "gen/LSettings.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "model/ANTransform.h"
#include "product/SVarTest.h"
#include "ui/window/LMessageBoxes.h"

namespace {

bool KeyHeld(int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }

ANPoint Minus(const ANPoint& a, const ANPoint& b) { return ANPoint{a.x - b.x, a.y - b.y}; }
ANPoint Plus(const ANPoint& a, const ANPoint& b) { return ANPoint{a.x + b.x, a.y + b.y}; }

// The object's mask-clipped bounds at its local time, in its own space.
LRectD MaskedBounds(ANObject* object, double time) { return object->ClipBoundsByMasks(time, object->GetBoundsAt(time)); }

// True when the object has a parent object and that one is selected too
// (the object then moves, turns and scales with it).
bool ParentSelected(ANComposition* composition, ANObject* object) {
  ANTransform* t = FindTransform(object);
  if (!t || !t->parent) return false;
  ANObject* parent = composition->FindParentObject(object);
  return parent && parent->isSelected;
}

// The keys a gesture set on the selected objects, each to become the only
// selected key unless it is selected already, one object after the other.
// Done one by one, every key not selected deselects all the composition's
// keys (a walk over every object per object); the outcome is the same
// taken at once: unchanged when every key was selected already, else the
// last key alone.
class ANKeySelection {
 public:
  explicit ANKeySelection(ANComposition* composition) : composition_(composition) {}
  template <class V>
  void Add(ANKey<V>* key) {
    // A run that adds no key leaves the selection as it was.
    if (!key) return;
    last_ = key;
    // The flag has to be read here, before Finish deselects everything.
    unselected_ = unselected_ || !(key->flags & AN_KEY_SELECTED);
  }
  void Finish() {
    if (!last_ || !unselected_) return;
    unselected_ = false;
    composition_->DeselectAllKeys();
    last_->flags |= AN_KEY_SELECTED;
  }

 private:
  ANComposition* composition_;
  ANKeyBase* last_ = nullptr;
  bool unselected_ = false;
};

template <class V>
void SelectKeyAlone(ANComposition* composition, ANKey<V>* key) {
  // A key that is already selected leaves the rest of the selection alone, so dragging it does not
  // break up a group of selected keys.
  if (key && !(key->flags & AN_KEY_SELECTED)) composition->SelectOnlyKey(key);
}

template <class V>
void SetKeyOrStaticSelected(ANKeyTrack<V>& track, double t, const V& value) {
  // Adds the key to the selection without deselecting others; a caller that wants only the new
  // keys deselects first, as NudgeSelection does.
  ANKey<V>* key = SetTrackValueAt(track, t, value);
  if (key) key->flags |= AN_KEY_SELECTED;
}

bool TakeProcessToken() { return IsFirstAnimationPrompt(); }

// The question comes in the middle of a drag: the drag ends there (the
// pointer's capture is given up), so that the box takes the clicks that
// answer it and the button up finds no gesture to go on with.
bool AskDuringDrag(HWND owner) {
  if (GetCapture()) ReleaseCapture();
  return AskEnableAnimationBox(owner);
}

template <class Property>
bool PromptEnableAnimation(HWND owner, double t, Property* track, const ANAnimationQuestion& question) {
  // At time 0 the starting key and the current one would fall together, and a property with keys
  // is already animated, so neither is asked about.
  if (!track || NearlyEqualDouble(t, 0) || track->HasKeys()) return false;
  // The token is asked for only once the property qualifies, and the box is shown only after the
  // token agrees. A null function counts as no.
  if (!question.takeToken || !question.takeToken()) return false;
  if (!question.ask || !question.ask(owner)) return false;
  // The static value becomes the key at time 0, so this has to run before the caller writes the
  // new value. A property at 0.1 that is dragged to 0.4 at a later time still starts from 0.1.
  auto* key = track->track.AddKey(0, track->track.value);
  if (!key) return false;
  if (track->track.userdata & AN_TRACK_AUTO_HANDLES) key->flags |= AN_KEY_AUTO_HANDLES;
  ANKeyList::RefreshHandles(key, track->track);
  return true;
}

}  // namespace

// Handles 0 to 3 are the corners from the left top by way of the left bottom, and 4 to 7 are the
// middles of the edges that start at those corners. GetOppositeHandle depends on this numbering.
// Numbers outside the range are clamped, so -1 gives the left top.
ANPoint GetRectHandlePoint(const LRectD& r, int handle) {
  const double mx = (r.left + r.right) / 2, my = (r.top + r.bottom) / 2;
  switch (handle < 0 ? 0 : handle > 7 ? 7 : handle) {
    case 0: return ANPoint{r.left, r.top};
    case 1: return ANPoint{r.left, r.bottom};
    case 2: return ANPoint{r.right, r.bottom};
    case 3: return ANPoint{r.right, r.top};
    case 4: return ANPoint{r.left, my};
    case 5: return ANPoint{mx, r.bottom};
    case 6: return ANPoint{r.right, my};
    default: return ANPoint{mx, r.top};
  }
}

// The opposite lies two steps on within the same group of four: 1 gives 3, and 6 gives 4. The -1
// for a bad handle must not reach GetRectHandlePoint, which would take it for handle 0.
int GetOppositeHandle(int handle) {
  if (handle < 0 || handle > 7) return -1;
  return handle < 4 ? (handle + 2) % 4 : 4 + (handle - 4 + 2) % 4;
}

// Expects a point in composition space, which without a parent is already the space of the
// position. When the parent's matrix cannot be inverted, as with a scale of zero, the point comes
// back unchanged.
ANPoint ToParentSpace(ANTransform* transform, double time, const ANPoint& point) {
  if (!transform || !transform->parent) return point;
  ANMatrix m;
  ComposeObjectMatrix(transform->parent, time, &m);
  if (!m.Invert()) return point;
  ANPoint p = point;
  m.TransformPoint(&p);
  return p;
}

void ComposePlacementMatrix(ANTransform* transform, double time, const ANPoint& anchor, const ANPoint& position,
                            const ANPoint& scale, double rotation, ANMatrix* out) {
  // The same composition as the group's own matrix (ComposeLocalMatrix).
  out->SetIdentity();
  // Scaling and then shifting by the scaled anchor puts the anchor at the origin, so the turn is
  // about it and it ends exactly on position. With anchor x 0.2 and scale 2 the shift is -0.4, and
  // 0.2 * 2 - 0.4 = 0.
  out->m[0] = scale.x;
  out->m[5] = scale.y;
  out->m[12] = -anchor.x * scale.x;
  out->m[13] = -anchor.y * scale.y;
  out->Rotate(rotation * AN_DEGREES_TO_RADIANS);
  out->Translate(position.x, position.y);
  // The parent's matrix is applied last and carries the result on into composition space.
  if (!transform || !transform->parent) return;
  ANMatrix parent;
  ComposeObjectMatrix(transform->parent, time, &parent);
  ANMatrix::Multiply(*out, parent, out);
}

// q is the handle and u the pointer, both measured from the pivot in unscaled units, so u / q is
// the new scale: q (0.5, 0.25) and u (1, 0.25) give (2, 1). Without keepProportions, an axis on
// which the handle is level with the pivot has no ratio and keeps s. With it, s.x and s.y are
// divisors and must not be zero; ScaleObjects replaces zeros beforehand.
ANPoint ComputeHandleScale(const ANPoint& q, const ANPoint& u, const ANPoint& s, bool keepProportions) {
  const bool zx = CountsAsZero(q.x), zy = CountsAsZero(q.y);
  if (!keepProportions) return ANPoint{zx ? s.x : u.x / q.x, zy ? s.y : u.y / q.y};
  double sign = 1, nx = s.x, ny = s.y;
  if (zx && zy) return s;
  if (zx) {
    // The top and bottom edge handles: y leads, x keeps the proportions.
    ny = u.y / q.y;
    nx = std::fabs(ny / s.y * s.x) * sign;
  } else if (zy) {
    // The left and right edge handles: x leads. As sign stays 1 for edge handles, the following
    // axis never turns negative.
    nx = u.x / q.x;
    ny = std::fabs(nx / s.x * s.y) * sign;
  } else if (std::fabs(s.x * q.x * u.y) > std::fabs(s.y * q.y * u.x)) {
    // y leads because the pointer has gone relatively farther along it than along x. The following
    // axis takes its size from the old proportions and its sign from the pointer's side of the
    // pivot, so dragging across the pivot mirrors it.
    sign = u.x * q.x >= 0 ? 1 : -1;
    ny = u.y / q.y;
    nx = std::fabs(ny / s.y * s.x) * sign;
  } else {
    // x leads. With s (1, 1), q (0.5, 0.5) and u (1, 0.6), the test above compares 0.3 with 0.5
    // and fails, so nx is 2 and ny follows to 2.
    sign = u.y * q.y >= 0 ? 1 : -1;
    nx = u.x / q.x;
    ny = std::fabs(nx / s.x * s.y) * sign;
  }
  return ANPoint{nx, ny};
}

double ComputeRotationDelta(const ANPoint& c, const ANPoint& p, const ANPoint& l, bool fromHandle, double* angle) {
  const double a = std::atan2(p.y - c.y, p.x - c.x);
  double d = (a - std::atan2(l.y - c.y, l.x - c.x)) * AN_RADIANS_TO_DEGREES;
  // atan2 jumps at 180 degrees, so a small turn across it looks like nearly a full one: from -179
  // to 179 gives 358, which becomes -2. With fromHandle this side is left alone, as RotateObjects
  // then only tests d for zero and turns by angle.
  if (!fromHandle && d >= 180) d -= 360;
  if (d < -180) d += 360;
  if (angle) *angle = a;
  return d;
}

// The 90 is added because y grows downwards: a pointer straight above the centre gives -90 from
// atan2 and has to mean rotation 0. pointerAngle is in radians, while current and the result are
// in degrees.
double HandleRotationAngle(double pointerAngle, double current) {
  // Of the angles that point the handle at the pointer, the one next to the
  // current turn (a drag past straight down goes on from 170 to 190, not
  // back to -170).
  return NormalizeAngleNear(current, pointerAngle * AN_RADIANS_TO_DEGREES + 90);
}

bool AskEnableAnimationBox(HWND owner) {
  return ShowYesNoQuestion(L"Enable", owner,
                           L"Do you want to enable animation for this parameter?\n\nThis will add key frames to "
                           L"starting and current position. For already animated properties, keyframes are added "
                           L"automatically. Otherwise, the first keyframe must be added manually.",
                           L"Enable animation?", L"Don't enable");
}

ANAnimationQuestion DefaultAnimationQuestion() {
  ANAnimationQuestion q;
  q.takeToken = TakeProcessToken;
  q.ask = AskDuringDrag;
  return q;
}

bool PromptEnablePointAnimation(HWND owner, double t, ANPropertyPoint* track, const ANAnimationQuestion& question) {
  return PromptEnableAnimation(owner, t, track, question);
}

bool PromptEnableNumberAnimation(HWND owner, double t, ANPropertyNumber* track, const ANAnimationQuestion& question) {
  return PromptEnableAnimation(owner, t, track, question);
}

ANPoint AnchorReferenceCentre(ANObject* object, double localTime) {
  ANPoint corners[4];
  object->GetCornersAt(localTime, corners);
  const LRectD box = GetCornerBounds(corners);
  ANPoint p{(box.right - box.left) / 2, (box.bottom - box.top) / 2};
  ANTransform* t = FindTransform(object);
  ANMatrix m;
  ComposeObjectMatrix(t, localTime, &m);
  m.TransformPoint(&p);
  // The result is in the parent's space, like the position values.
  return ToParentSpace(t, localTime, p);
}

// Distances stay squared, as only their order counts, and on a tie the earlier candidate wins. For
// a box from (0, 0) to (4, 2) and anchor (3, 0), the top middle (2, 0) and the corner (4, 0) are
// both 1 away, and (2, 0) is returned.
ANPoint NearestBoundsPoint(const LRectD& r, const ANPoint& anchor) {
  const double mx = (r.left + r.right) / 2, my = (r.top + r.bottom) / 2;
  const ANPoint candidates[8] = {{r.left, r.top},     {mx, r.top},         {r.right, r.top}, {r.right, my},
                                 {r.right, r.bottom}, {mx, r.bottom},      {r.left, r.bottom}, {r.left, my}};
  int best = 0;
  double bestDistance = 0;
  for (int i = 0; i < 8; ++i) {
    const double dx = candidates[i].x - anchor.x, dy = candidates[i].y - anchor.y;
    const double d = dx * dx + dy * dy;
    if (i == 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return candidates[best];
}

// The canvas's transform tools.

void ANCanvas::SetAnimationQuestion(const ANAnimationQuestion& question) {
  question_ = question;
  // This flag, not the functions themselves, decides whether the default is replaced, so a
  // question with null functions switches the prompt off.
  questionSet_ = true;
}

HWND ANCanvas::QuestionOwner() const { return Window() ? GetParent(Window()) : nullptr; }

ANAnimationQuestion ANCanvas::AnimationQuestion() const {
  return questionSet_ ? question_ : DefaultAnimationQuestion();
}

ANPoint ANCanvas::GetHandlePoint(int handle, double time, ANObject* object) const {
  ANPoint corners[4];
  object->GetCornersAt(time, corners);
  return HandlePoint(corners, handle);
}

// Tries the move on target_ alone: its bounds are placed where the drag from a to b would put
// them, without writing a track, and their corners are snapped. MoveObjects then applies the one
// offset to the whole selection.
ANPoint ANCanvas::ComputeMoveSnap(const ANPoint& a, const ANPoint& b) {
  ANComposition* c = Composition();
  ANPoint offset{0, 0};
  if (!c || !target_ || !target_->name[0]) return offset;
  ANTransform* tr = FindTransform(target_);
  ANPropertyPoint* position = tr ? tr->GetPosition() : nullptr;
  if (!position) return offset;
  const double t = c->currentTime - target_->start;
  ANPoint start = position->ValueAt(t);
  // The recorded position is preferred because the track already holds the result of earlier moves
  // in this drag; adding the full drag to that would count it twice.
  for (uint32_t i = 0; i < moves_.count; ++i)
    if (moves_[i].object == target_) start = moves_[i].position;
  const ANPoint pa = ToParentSpace(tr, t, a), pb = ToParentSpace(tr, t, b);
  const ANPoint candidate = Plus(start, Minus(pb, pa));
  ANPropertyPoint* anchor = tr->GetAnchor();
  ANPropertyPoint* scale = tr->GetScale();
  ANPropertyNumber* rotation = tr->GetRotation();
  ANMatrix m;
  ComposePlacementMatrix(tr, t, anchor ? anchor->ValueAt(t) : ANPoint{0, 0}, candidate,
                         scale ? scale->ValueAt(t) : ANPoint{1, 1}, rotation ? rotation->ValueAt(t) : 0, &m);
  const LRectD bounds = MaskedBounds(target_, t);
  ANPoint corners[4] = {{bounds.left, bounds.top},
                        {bounds.left, bounds.bottom},
                        {bounds.right, bounds.bottom},
                        {bounds.right, bounds.top}};
  m.TransformQuad(corners);
  // Shift suspends snapping to objects only; the grid test below does not look at it.
  if (ReadSettingBool(L"Settings", L"EnableSnapping", true) && !KeyHeld(VK_SHIFT)) {
    ANMatrix view;
    BuildViewMatrix(&view);
    offset = SnapPointsToQuads(corners, 4, snapTargets_.data, int(snapTargets_.count), CanvasSnapThreshold(view));
  }
  // The grid gets its turn only when object snapping moved nothing.
  if (NearlyEqualDouble(offset.x, 0) && NearlyEqualDouble(offset.y, 0) &&
      ReadSettingBool(L"Settings", L"EnableCanvasSnapping", false))
    offset = grid_.SnapPoints(corners, 4, c->aspectNumerator, c->aspectDenominator, View());
  return offset;
}

// Computes each position afresh from its record in moves_ plus the whole drag since down_, so
// rounding and snap offsets do not build up from one mouse move to the next. A record of (0.1, 0)
// dragged 0.3 to the right gives (0.4, 0) however many moves it took.
void ANCanvas::MoveObjects(int x, int y) {
  ANComposition* c = Composition();
  if (!c || !target_ || !moves_.count) return;
  if (tool_ != kCanvasToolEraser) BeginEditStep(L"Move object");
  const ANPoint a = ClientToComposition(down_.x, down_.y);
  ANPoint b = ClientToComposition(x, y);
  // The axis lock comes before the snap, so ComputeMoveSnap tests the constrained place.
  if (modifier_ == kCanvasModifierHorizontal) b.y = a.y;
  if (modifier_ == kCanvasModifierVertical) b.x = a.x;
  if ((ReadSettingBool(L"Settings", L"EnableSnapping", true) && !KeyHeld(VK_SHIFT)) ||
      ReadSettingBool(L"Settings", L"EnableCanvasSnapping", false))
    b = Plus(b, ComputeMoveSnap(a, b));
  const ANAnimationQuestion question = AnimationQuestion();
  ANKeySelection keys(c);
  // The records were taken in list order; the last one first (each was put
  // at the front of the move list).
  for (uint32_t i = moves_.count; i-- > 0;) {
    ANObject* o = moves_[i].object;
    // A child of a selected parent is carried along by it; moving it here as well would shift it
    // twice.
    if (!o->isSelected || (o->flags & AN_OBJECT_LOCKED) || ParentSelected(c, o)) continue;
    ANTransform* tr = FindTransform(o);
    ANPropertyPoint* position = tr ? tr->GetPosition() : nullptr;
    if (!position) continue;
    const double t = c->currentTime - o->start;
    // The drag is in composition space; a child's position is in its
    // parent's space.
    const ANPoint pa = ToParentSpace(tr, t, a), pb = ToParentSpace(tr, t, b);
    const ANPoint moved = Plus(moves_[i].position, Minus(pb, pa));
    // Has to precede the write below, which would replace the value meant for the key at time 0.
    PromptEnablePointAnimation(QuestionOwner(), t, position, question);
    keys.Add(SetTrackValueAt(position->track, t, moved));
    c->editProperty = position;
    NotifyParent(5014, reinterpret_cast<WPARAM>(o), 0);
  }
  keys.Finish();
  moving_ = true;
  NotifyParent(5005, 0, 0);
}

void ANCanvas::NudgeSelection(int dx, int dy, bool announce) {
  ANComposition* c = Composition();
  if (!c || NearlyEqualDouble(c->viewZoom, 0) || (c->editMode != 0 && c->editMode != 2) || !c->HasSelectedObject())
    return;
  ANMatrix inverse;
  BuildViewMatrix(&inverse);
  if (!inverse.Invert()) return;
  // The length of a row of the inverse view matrix is the composition distance of one client pixel
  // on that axis, whatever the pan. If 1000 pixels make one unit, a dx of 5 becomes 0.005. The
  // length is not negative, so the direction comes from the signs of dx and dy.
  const double row0 = std::sqrt(inverse.m[0] * inverse.m[0] + inverse.m[1] * inverse.m[1] + inverse.m[2] * inverse.m[2]);
  const double row1 = std::sqrt(inverse.m[4] * inverse.m[4] + inverse.m[5] * inverse.m[5] + inverse.m[6] * inverse.m[6]);
  const ANPoint step{dx * row0, dy * row1};
  if (c->editMode == 2) {
    ANObject* edited = c->editTarget;
    ANPropertyShapePath* path = edited ? edited->GetShapePath() : nullptr;
    if (!path) return;
    // The step is announced before the path changes, so that it can record the state to go back
    // to. With announce false the change goes in without a step of its own.
    if (announce) NotifyParent(5001, reinterpret_cast<WPARAM>(L"Move shape vertex"), 0);
    path->MoveSelectedVertices(step, c->currentTime - edited->start);
  } else {
    if (announce) NotifyParent(5001, reinterpret_cast<WPARAM>(L"Change object position"), 0);
    // Clears the selection once, because each write below adds its key to it; afterwards the keys
    // just set are the selected ones.
    c->DeselectAllKeys();
    for (ANObject* o = c->objects; o; o = o->NextObject()) {
      if (!o->isSelected) continue;
      ANTransform* tr = FindTransform(o);
      ANPropertyPoint* position = tr ? tr->GetPosition() : nullptr;
      if (!position) continue;
      const double t = c->currentTime - o->start;
      SetKeyOrStaticSelected(position->track, t, Plus(position->ValueAt(t), step));
    }
  }
  NotifyParent(5005, 0, 0);
}

// Scales about the handle opposite the grabbed one. The anchor is moved there for the calculation,
// the scale is derived from the pointer, and then the anchor is restored and the position shifted
// so that the opposite handle stays put. Other selected objects change by the same ratio, each
// about its own opposite handle.
void ANCanvas::ScaleObjects(int x, int y, bool force) {
  ANComposition* c = Composition();
  ANObject* target = target_;
  const int h = grabbedHandle_;
  ANTransform* tr = target ? FindTransform(target) : nullptr;
  if (!c || !target || h < 0 || h > 7 || !tr) return;
  ANPropertyPoint* anchor = tr->GetAnchor();
  ANPropertyPoint* position = tr->GetPosition();
  ANPropertyPoint* scale = tr->GetScale();
  ANPropertyNumber* rotation = tr->GetRotation();
  if (!anchor || !position || !scale || !rotation) return;
  if (tr->parent) c->SetEditMode(target, 0);
  const double t = c->currentTime - target->start;
  ANPoint u = ClientToComposition(x, y);
  if (ReadSettingBool(L"Settings", L"EnableCanvasSnapping", false))
    u = Plus(u, grid_.SnapPoint(u, c->aspectNumerator, c->aspectDenominator, View()));
  const int opposite = GetOppositeHandle(h);
  LRectD bounds = MaskedBounds(target, t);
  // f becomes the origin of the bounds, so q runs from the pivot to the grabbed handle. For bounds
  // from (0, 0) to (0.4, 0.2), handle 0 has f (0.4, 0.2) and q (-0.4, -0.2).
  const ANPoint f = GetRectHandlePoint(bounds, opposite);
  bounds = LRectD{bounds.left - f.x, bounds.top - f.y, bounds.right - f.x, bounds.bottom - f.y};
  const ANPoint q = GetRectHandlePoint(bounds, h);
  // Bounds without extent give no ratio to scale by. With force the gesture goes on all the same,
  // and ComputeHandleScale returns the old scale.
  if (!force && CountsAsZero(q.x) && CountsAsZero(q.y)) return;
  BeginEditStep(L"Change object scale");
  // The opposite handle becomes the pivot: the anchor moves onto it and the
  // position with it, so nothing moves on screen.
  const ANPoint targetAnchor = anchor->ValueAt(t);
  // The old anchor and this pivot must both be read before the two writes below: the anchor is
  // restored at the end, and the handle's place depends on the current transform.
  const ANPoint pivot = ToParentSpace(tr, t, GetHandlePoint(opposite, t, target));
  SetTrackValueAt(anchor->track, t, f);
  SetTrackValueAt(position->track, t, pivot);
  // The pointer relative to the pivot in unscaled, unturned object units.
  ANMatrix unscaled;
  // position now holds the pivot, so with anchor 0 and scale 1 the inverse puts the pivot at the
  // origin and undoes the turn, which makes u comparable with q.
  ComposePlacementMatrix(tr, t, ANPoint{0, 0}, position->ValueAt(t), ANPoint{1, 1}, rotation->ValueAt(t), &unscaled);
  if (unscaled.Invert()) unscaled.TransformPoint(&u);
  ANPoint s = scale->ValueAt(t);
  // A scale of zero would be a divisor in ComputeHandleScale and in the ratios for the other
  // objects.
  if (CountsAsZero(s.x)) s.x = kCanvasZeroScale;
  if (CountsAsZero(s.y)) s.y = kCanvasZeroScale;
  const ANPoint n = ComputeHandleScale(q, u, s, KeyHeld(VK_SHIFT));
  const ANAnimationQuestion question = AnimationQuestion();
  ANKeySelection keys(c);
  for (ANObject* o = c->objects; o; o = o->NextObject()) {
    if (!o->isSelected || ParentSelected(c, o)) continue;
    ANTransform* ot = FindTransform(o);
    ANPropertyPoint* oa = ot ? ot->GetAnchor() : nullptr;
    ANPropertyPoint* op = ot ? ot->GetPosition() : nullptr;
    ANPropertyPoint* os = ot ? ot->GetScale() : nullptr;
    if (!oa || !op || !os) continue;
    const double ol = c->currentTime - o->start;
    ANPoint newScale = n, reference = targetAnchor;
    if (o != target) {
      const ANPoint own = os->ValueAt(ol);
      // The same ratio as the target's: if the target goes from 1 to 1.5, an object at 2 goes to
      // 3.
      newScale = ANPoint{own.x * (n.x / s.x), own.y * (n.y / s.y)};
      LRectD ob = MaskedBounds(o, ol);
      const ANPoint of = GetRectHandlePoint(ob, opposite);
      const ANPoint oq = Minus(GetRectHandlePoint(ob, h), of);
      reference = oa->ValueAt(ol);
      // Taken before this object's own anchor and position are overwritten, as for the target.
      const ANPoint opivot = ToParentSpace(ot, ol, GetHandlePoint(opposite, ol, o));
      SetTrackValueAt(oa->track, ol, of);
      SetTrackValueAt(op->track, ol, opivot);
      // On an axis where the grabbed handle is level with the pivot, the absolute value keeps the
      // object from being mirrored.
      if (CountsAsZero(oq.x)) newScale.x = std::fabs(newScale.x);
      if (CountsAsZero(oq.y)) newScale.y = std::fabs(newScale.y);
    }
    PromptEnablePointAnimation(QuestionOwner(), ol, os, question);
    keys.Add(SetTrackValueAt(os->track, ol, newScale));
    // The anchor keeps its value: the position follows the reference
    // anchor's point under the new matrix, so the pivot stays in place.
    ANMatrix m;
    // Composed after the new scale is written and while the anchor is still on the pivot. For a
    // width of 0.4 with its left edge at 0, anchor x 0.2 and scale going from 1 to 2, the
    // reference point lands at 0.4. That becomes the position, and with the anchor back at 0.2 the
    // left edge is at 0.4 - 0.2 * 2 = 0 as before.
    ComposeObjectMatrix(ot, ol, &m);
    ANPoint placed = reference;
    m.TransformPoint(&placed);
    placed = ToParentSpace(ot, ol, placed);
    SetTrackValueAt(oa->track, ol, reference);
    SetTrackValueAt(op->track, ol, placed);
    c->editProperty = os;
  }
  keys.Finish();
  NotifyParent(5005, 0, 0);
}

// The handle sets an absolute angle: each turned object gets the one that faces the pointer,
// chosen nearest its own current turn. Otherwise the turn since last_ is added to each. Only
// rotations are written, so each object turns about its own anchor.
void ANCanvas::RotateObjects(int x, int y, bool fromHandle) {
  ANComposition* c = Composition();
  ANObject* target = target_;
  ANTransform* tr = target ? FindTransform(target) : nullptr;
  ANPropertyPoint* position = tr ? tr->GetPosition() : nullptr;
  if (!c || !target || !position) return;
  const double t = c->currentTime - target->start;
  const ANPoint centre = position->ValueAt(t);
  ANPoint p = ClientToComposition(x, y), l = ClientToComposition(last_.x, last_.y);
  if (tr->parent) {
    BeginEditStep(L"Rotate an object");
    c->SetEditMode(target, 0);
    // The centre is a position value and so in the parent's space; both pointer places have to
    // join it there before their angles are compared.
    p = ToParentSpace(tr, t, p);
    l = ToParentSpace(tr, t, l);
  }
  double angle = 0;
  const double d = ComputeRotationDelta(centre, p, l, fromHandle, &angle);
  if (NearlyEqualDouble(d, 0)) return;
  BeginEditStep(L"Rotate an object");
  const ANAnimationQuestion question = AnimationQuestion();
  ANKeySelection keys(c);
  for (ANObject* o = c->objects; o; o = o->NextObject()) {
    if (!o->isSelected || ParentSelected(c, o)) continue;
    ANTransform* ot = FindTransform(o);
    ANPropertyNumber* rotation = ot ? ot->GetRotation() : nullptr;
    if (!rotation) continue;
    const double ol = c->currentTime - o->start;
    PromptEnableNumberAnimation(QuestionOwner(), ol, rotation, question);
    const double current = rotation->ValueAt(ol);
    const double turned = fromHandle ? HandleRotationAngle(angle, current) : current + d;
    keys.Add(SetTrackValueAt(rotation->track, ol, turned));
    c->editProperty = rotation;
  }
  keys.Finish();
  NotifyParent(5005, 0, 0);
}

void ANCanvas::MoveAnchor(int x, int y) {
  ANComposition* c = Composition();
  ANObject* target = target_;
  ANTransform* tr = target ? FindTransform(target) : nullptr;
  ANPropertyPoint* anchor = tr ? tr->GetAnchor() : nullptr;
  ANPropertyPoint* position = tr ? tr->GetPosition() : nullptr;
  if (!c || !target || !anchor || !position) return;
  const double t = c->currentTime - target->start;
  const ANPoint pc = ClientToComposition(x, y), lc = ClientToComposition(last_.x, last_.y);
  const ANPoint p = ToParentSpace(tr, t, pc), l = ToParentSpace(tr, t, lc);
  const ANPoint delta = Minus(p, l);
  // A still pointer returns before an undo step begins.
  if (NearlyEqualDouble(delta.x, 0) && NearlyEqualDouble(delta.y, 0)) return;
  BeginEditStep(L"Move anchor point");
  const ANPoint m = Plus(position->ValueAt(t), delta);
  if (SVarIsOn(L"Hclg")) {
    ANPoint shown = m;
    // m is in the parent's space and the hit test needs client pixels, so the point goes through
    // composition space first.
    if (tr->parent) {
      ANMatrix parent;
      ComposeObjectMatrix(tr->parent, t, &parent);
      parent.TransformPoint(&shown);
    }
    const POINT client = CompositionToClient(shown);
    ANObject* under = HitTest(client.x, client.y);
    // Objects are compared by name. When the new place is over nothing, or over an object of
    // another name, the anchor goes to the nearest point of the bounds and the free move is
    // dropped.
    if (!under || wcscmp(under->name, target->name) != 0) {
      SnapAnchorToBounds(t);
      return;
    }
  }
  if (anchor->HasKeys() || position->HasKeys()) {
    // An animated anchor keys the position too.
    if (!position->HasKeys()) {
      // With this key in place the write below finds the position animated at t.
      ANKey<ANPoint>* key = position->track.AddKey(t, m);
      if (key && (position->track.userdata & AN_TRACK_AUTO_HANDLES)) key->flags |= AN_KEY_AUTO_HANDLES;
    }
    SelectKeyAlone(c, SetTrackValueAt(position->track, t, m));
  } else {
    position->track.value = m;
  }
  // The same movement in the object's own space moves the anchor, so the
  // marker follows the pointer and the picture stays.
  ANMatrix full;
  // The matrix already includes the new position, but that alters only its translation, which
  // cancels in the difference of lp and ll. At scale 2 without a turn, a pointer movement of 0.1
  // adds 0.1 to the position and 0.05 to the anchor, and 0.1 - 0.05 * 2 = 0 leaves the picture in
  // place.
  ComposeObjectMatrix(tr, t, &full);
  ANPoint lp = pc, ll = lc;
  if (full.Invert()) {
    full.TransformPoint(&lp);
    full.TransformPoint(&ll);
  }
  SetKeyOrStaticSelected(anchor->track, t, Plus(anchor->ValueAt(t), Minus(lp, ll)));
  c->editProperty = anchor;
  NotifyParent(5005, 0, 0);
}

void ANCanvas::SnapAnchorToBounds(double t) {
  ANComposition* c = Composition();
  ANObject* target = target_;
  ANTransform* tr = target ? FindTransform(target) : nullptr;
  ANPropertyPoint* anchor = tr ? tr->GetAnchor() : nullptr;
  ANPropertyPoint* position = tr ? tr->GetPosition() : nullptr;
  if (!c || !target || !anchor || !position) return;
  ANPropertyShapePath* path = target->GetShapePath();
  LRectD r{0, 0, 0, 0};
  // Without a path or vertices r stays empty at the origin, so all eight candidates are (0, 0) and
  // the anchor goes there.
  if (path && path->GetVertexCount() > 0) r = path->GetControlBounds(t);
  const ANPoint candidate = NearestBoundsPoint(r, anchor->ValueAt(t));
  SetKeyOrStaticSelected(anchor->track, t, candidate);
  c->editProperty = anchor;
  NotifyParent(5006, 0, 0);
  // The position is anchorCentre_ plus the candidate less half the size. For bounds from (0, 0) to
  // (0.4, 0.2) and candidate (0.4, 0), that is anchorCentre_ plus (0.2, -0.1).
  const ANPoint placed{candidate.x - (r.right - r.left) / 2 + anchorCentre_.x,
                       candidate.y - (r.bottom - r.top) / 2 + anchorCentre_.y};
  SelectKeyAlone(c, SetTrackValueAt(position->track, t, placed));
  NotifyParent(5006, 0, 0);
}

void ANCanvas::ArrangeSelection(bool forward, bool allTheWay) {
  ANComposition* c = Composition();
  // Accepts the same edit modes as NudgeSelection, 0 and 2, and needs a selected object, so no
  // step is announced when there is nothing to reorder.
  if (!c || (c->editMode != 0 && c->editMode != 2) || !c->HasSelectedObject()) return;
  const wchar_t* step = forward ? (allTheWay ? L"Bring to Front" : L"Move Forward")
                                : (allTheWay ? L"Send to Back" : L"Move Backward");
  // Announced before the order changes, so that the step can record the old order.
  NotifyParent(5001, reinterpret_cast<WPARAM>(step), 0);
  if (forward && allTheWay)
    c->BringSelectedToFront();
  else if (forward)
    c->MoveSelectedForward();
  else if (allTheWay)
    c->SendSelectedToBack();
  else
    c->MoveSelectedBackward();
}
