/*
 * Draws the value curves of one property's keys over time and lets the mouse edit them. SetSource
 * picks the object and property; ANCurveMapping then turns times and values into pixels and back
 * for painting, hit tests and drags alike. A press fills either the key snapshots or the handle
 * record, each move applies the whole distance from the press to those stored values, and the
 * release empties both. The value range is refreshed while painting and held still during a drag,
 * so hit tests and drags work on the scale last painted.
 */
#include "ANCurveEditor.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <string>

#include "ANPropertyValues.h"
#include "ANTimelineRuler.h"
#include "gen/LLog.h"
#include "gen/LNumbers.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "model/ANPropertyTree.h"
#include "model/ANTransform.h"
#include "ui/draw/LGdiDrawContext.h"
#include "ui/window/LWindow.h"

namespace {

// PaintGraph indexes this by component, so no property drawn here may have more than three
// components.
constexpr COLORREF kComponentColours[3] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};

// The lower bound at or below it, the upper bound at or above it.
double ClampToRange(double v, double minimum, double maximum) {
  // The lower bound is tested first, so if the bounds are ever reversed the result is still
  // defined, which std::clamp does not promise.
  if (v <= minimum) return minimum;
  if (v >= maximum) return maximum;
  return v;
}

int Round(double x) { return int(RoundDouble(x)); }

// LineTo leaves out the end pixel itself. The old pen goes back before the new one is deleted,
// because a pen must not be deleted while a device context has it selected.
void Line(HDC dc, int x0, int y0, int x1, int y1, COLORREF colour) {
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
  SelectObject(dc, old);
  DeleteObject(pen);
}

// The negative height asks for the height of the characters rather than of the whole cell. The
// caller owns the font and must delete it after deselecting it.
HFONT ArialFont(int pixels) {
  return CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     DEFAULT_QUALITY, FF_SWISS, L"Arial");
}

// These are the types that PaintGraph can draw. The mouse handlers take only the first three, so
// the curve of a param property is shown but cannot be edited here.
bool IsCurveType(int32_t type) {
  return type == AN_TYPE_PROPERTY_NUMBER || type == AN_TYPE_PROPERTY_POINT || type == AN_TYPE_PROPERTY_COLOR ||
         type == AN_TYPE_PROPERTY_PARAM;
}

// Whether the property is one of the object's own values.
bool ObjectHolds(ANObject* object, ANPropertyNode* node) {
  // The test is by address and is false for a null object or node. A true result also proves that
  // the node is an ANProperty, which SetSource relies on for its cast.
  return object && node && AnyValueProperty(object, [&](ANProperty* p) { return p == node; });
}

}  // namespace

// Turns the bare extent of the values into the range shown. A flat curve at 5 first becomes 4.5 to
// 5.5, then gains a tenth of its span on each side and ends as 4.4 to 5.6. Values from 0 to 100
// give -10 to 110.
ANCurveRange FinishCurveRange(ANCurveRange r) {
  if (NearlyEqualDouble(r.minimum, r.maximum)) {
    r.minimum -= 0.5;
    r.maximum += 0.5;
  }
  // Values that differ, but by very little, are spread about their middle to a span of 0.0001. A
  // span of 0.00002 that gets this far grows by 0.00004 on each side.
  if (r.maximum - r.minimum < 0.0001) {
    const double half = (0.0001 - (r.maximum - r.minimum)) / 2;
    r.minimum -= half;
    r.maximum += half;
  }
  const double margin = 0.1 * std::fabs(r.maximum - r.minimum);
  r.minimum -= margin;
  r.maximum += margin;
  return r;
}

// Finds a round distance between grid lines that leaves about 30 pixels or more between them. The
// result is 1, 2.5, 5 or 10 times a power of ten. With a span of 120 and a height of 300, n is 10
// and the first step is 10; that would make 12 intervals, so it grows to 25, which makes 4.8. Zero
// means no grid: the height is under 30 or the span is not positive.
double CurveGridStep(double span, int height) {
  const int n = height / 30;
  if (n <= 0 || !(span > 0)) return 0;
  double step = std::pow(10.0, std::floor(std::log10(span / n)));
  const double factors[3] = {2.5, 2, 2};
  for (int i = 0; i < 3 && span / step > n; ++i) step *= factors[i];
  return step;
}

// The buffer must hold 64 characters. The format writes six decimals, which are then trimmed from
// the end, so 2.5 goes from "2.500000" to "2.5" and 10 goes from "10.000000" through "10." to
// "10".
void FormatCurveLabel(double value, wchar_t* text64) {
  swprintf(text64, 64, L"%lf", value);
  size_t n = wcslen(text64);
  // Zeros are cut only when there is a decimal point, as otherwise the zeros of a whole number
  // would go too and 100 would read 1.
  if (wcschr(text64, L'.')) {
    while (n > 1 && text64[n - 1] == L'0') text64[--n] = 0;
    if (n > 1 && text64[n - 1] == L'.') text64[--n] = 0;
  }
}

// Takes a time in the composition, not in the object, so callers add the object's start to a key's
// time. Without a ruler every time lands on the margin.
double ANCurveMapping::TimeToScreenX(double t) const {
  const double rounded = RoundDouble(t);
  // The limits are applied before the cast, since converting a double outside the range of int32_t
  // is undefined. A handle dragged very far out can ask for such a time.
  const int32_t ms = rounded > 2147483647.0 ? 2147483647 : rounded < -2147483648.0 ? INT32_MIN : int32_t(rounded);
  return (ruler ? ruler->TimeToX(ms) : 0) + margin;
}

// The maximum is at y 0 and the minimum at the bottom edge. With a height of 200 and a range of 0
// to 100, the value 25 gives 200 - 50 = 150. Values outside the range give a y outside the window,
// and an empty range puts everything at the bottom.
int ANCurveMapping::ValueToY(double v) const {
  const double span = maximum - minimum;
  if (!(span != 0)) return height;
  return Round(height - height * (v - minimum) / span);
}

// The inverse of the two methods above: with a height of 200 and a range of 0 to 100, y 150 gives
// back 25. A window without height yields zeros, which avoids the division.
void ANCurveMapping::ScreenToGraph(int x, int y, double* t, double* v) const {
  if (height <= 0) {
    *t = *v = 0;
    return;
  }
  *t = ruler ? ruler->XToTime(x - margin) : 0;
  *v = minimum + double(height - y) * (maximum - minimum) / height;
}

// A hit is less than three pixels from the mark's rounded centre. An offset of 2 and 2 counts,
// since 8 is below 9, but one of 3 and 0 does not.
bool IsCurveMarkHit(int x, int y, double markX, double markY) {
  const double dx = x - RoundDouble(markX), dy = y - RoundDouble(markY);
  return dx * dx + dy * dy < 9;
}

// Here h and u are the handle's offsets from its key in time and value, dt and dv the drag, and v
// the key's own value. The limits apply to the handle's absolute value, not to its offset: with v
// 90, u 5, dv 20 and a maximum of 100, the end stops at 100 and the offset returned is 10.
ANControlPointMove MoveControlPoint(double h, double u, double dt, double dv, double v, double minimum, double maximum,
                                    bool shift, const ANCurveMapping& mapping) {
  double T = h + dt;
  double E = ClampToRange(v + u + dv, minimum, maximum);
  if (shift) {
    // With Shift, a handle within 10 pixels of its key's time or value snaps to it, each direction
    // on its own. Only the distance counts, so it is measured from zero instead of from the key's
    // real place.
    if (std::fabs(mapping.TimeToScreenX(T) - mapping.TimeToScreenX(0)) <= 10) T = 0;
    if (std::abs(mapping.ValueToY(E - v) - mapping.ValueToY(0)) <= 10) E = v;
  }
  return ANControlPointMove{T, E - v};
}

// ---------------------------------------------------------------------------

ANCurveEditor::ANCurveEditor(ANTimelineRuler* ruler) : ruler_(ruler) {}

ANCurveEditor::~ANCurveEditor() = default;

void ANCurveEditor::SetSource(ANComposition* composition) {
  // The open menu's context points at the previous composition and object, so it goes before they
  // are replaced.
  keyMenu_.reset();
  composition_ = composition;
  object_ = nullptr;
  property_ = nullptr;
  if (!composition) {
    keyDrag_.clear();
    handleDrag_ = HandleDrag();
    return;
  }
  // With any of the low five bits of editMode set, the object being edited is shown; otherwise the
  // first selected one.
  object_ = (composition->editMode & 31) ? composition->editTarget : composition->GetFirstSelectedObject();
  // Only a value of the object shown: another object's value would be drawn
  // on that object's times and edited through it.
  ANPropertyNode* current = composition->editProperty;
  if (ObjectHolds(object_, current)) property_ = static_cast<ANProperty*>(current);
}

// Adds to the list without clearing it, in composition time. For an object with start 1000, in
// point 200 and duration 3000 it adds 1200 and 4200. Key times count from the object's start
// without the in point, so a key at 500 adds 1500.
void ANCurveEditor::CollectSnapTimes(std::vector<int32_t>* times) const {
  if (!composition_ || !object_ || !property_) return;
  const int32_t start = object_->start + object_->inPoint;
  times->push_back(start);
  times->push_back(start + object_->duration);
  VisitKeyTrack(property_, [&](auto& track) {
    for (auto* k = track.keys; k; k = k->next) times->push_back(int32_t(RoundDouble(k->time + object_->start)));
  });
}

// Half the width of a key mark, rounded up, so that the square of a key at the ruler's left edge
// is not cut off. PaintGraph uses the same 0.875 for the mark's size.
int ANCurveEditor::GetLeftMargin() const { return (CharsToPixelsX(0.875f) + 1) / 2; }

// The result is a copy of the present height and range, so take a new one for each event instead
// of keeping it.
ANCurveMapping ANCurveEditor::Mapping() const {
  ANCurveMapping m;
  m.ruler = ruler_;
  m.margin = GetLeftMargin();
  m.height = height;
  m.minimum = range_.minimum;
  m.maximum = range_.maximum;
  return m;
}

// An override of zero or more replaces the keyboard state; a negative one reads the real key,
// whose state is negative while it is held down.
bool ANCurveEditor::ShiftHeld() const {
  if (shiftOverride_ >= 0) return shiftOverride_ != 0;
  return GetKeyState(VK_SHIFT) < 0;
}

// A notify callback, when set, takes the place of the parent window; the message never goes to
// both.
void ANCurveEditor::Send(UINT code, WPARAM wParam, LPARAM lParam) {
  if (notify)
    notify(code, wParam, lParam);
  else
    NotifyParent(code, wParam, lParam);
}

// The range must not change during a drag. OnMouseMove converts the press and the present point
// with the same mapping, and a scale that grew with the dragged value would alter the distance
// under a resting mouse. For other types the last range stays.
void ANCurveEditor::UpdateRange() {
  if (IsDragging() || !property_) return;
  switch (property_->type) {
    case AN_TYPE_PROPERTY_NUMBER: range_ = CurveValueRange(static_cast<ANPropertyNumber*>(property_)->track); break;
    case AN_TYPE_PROPERTY_POINT: range_ = CurveValueRange(static_cast<ANPropertyPoint*>(property_)->track); break;
    case AN_TYPE_PROPERTY_COLOR: range_ = CurveValueRange(static_cast<ANPropertyColor*>(property_)->track); break;
    case AN_TYPE_PROPERTY_PARAM: range_ = CurveValueRange(static_cast<ANPropertyParam*>(property_)->track); break;
    default: break;
  }
}

// True only when the property shown is the scale of the object's own transform and that transform
// is constrained. DragKeys and DragHandle then move both components together.
bool ANCurveEditor::IsConstrainedScale() const {
  if (!object_ || !property_) return false;
  ANTransform* t = FindTransform(object_);
  return t && t->constrain && property_ == t->GetScale();
}

// Mouse.

void ANCurveEditor::OnLButtonDown(int x, int y) {
  // Capture keeps the moves and the release coming here when the mouse leaves the window during a
  // drag.
  if (Window()) SetCapture(Window());
  // Cleared for each press, so that a drag records one step at its first real move and a plain
  // click on a selected key records none.
  stepRecorded_ = false;
  press_ = POINT{x, y};
  keyDrag_.clear();
  handleDrag_ = HandleDrag();
  if (!composition_ || !object_ || !property_) return;
  switch (property_->type) {
    case AN_TYPE_PROPERTY_NUMBER: {
      auto* p = static_cast<ANPropertyNumber*>(property_);
      // A press that meets neither a key nor a handle adds a key, or selects the one already at
      // that time. AddKeyAt stores nothing to drag, so moving on with the button held has no
      // effect.
      if (!HitTestKeys(p, x, y)) AddKeyAt(p, x);
      break;
    }
    case AN_TYPE_PROPERTY_POINT: {
      auto* p = static_cast<ANPropertyPoint*>(property_);
      if (!HitTestKeys(p, x, y)) AddKeyAt(p, x);
      break;
    }
    case AN_TYPE_PROPERTY_COLOR: {
      auto* p = static_cast<ANPropertyColor*>(property_);
      if (!HitTestKeys(p, x, y)) AddKeyAt(p, x);
      break;
    }
    default: break;
  }
  InvalidateWindow(this);
}

void ANCurveEditor::OnLButtonUp(int x, int y) {
  (void)x, (void)y;
  // The drag records are emptied before the repaint, because UpdateRange refits the scale only
  // when no drag is running.
  keyDrag_.clear();
  handleDrag_ = HandleDrag();
  if (Window() && GetCapture() == Window()) ReleaseCapture();
  RepaintNow(this);
  LogMarks();
}

void ANCurveEditor::OnMouseMove(int x, int y) {
  if (!IsDragging() || !composition_ || !object_ || !property_) return;
  const ANCurveMapping m = Mapping();
  double tm = 0, vm = 0, tp = 0, vp = 0;
  m.ScreenToGraph(x, y, &tm, &vm);
  m.ScreenToGraph(press_.x, press_.y, &tp, &vp);
  // The distance counts from the press, not from the last move. The drag methods add it to values
  // stored at the press, so rounding and limits do not build up from move to move.
  const double dt = tm - tp, dv = vm - vp;
  if (NearlyEqualDouble(dt, 0) && NearlyEqualDouble(dv, 0)) return;
  const bool keys = !keyDrag_.empty();
  switch (property_->type) {
    case AN_TYPE_PROPERTY_NUMBER: {
      auto* p = static_cast<ANPropertyNumber*>(property_);
      keys ? DragKeys(p, dt, dv) : DragHandle(p, dt, dv);
      break;
    }
    case AN_TYPE_PROPERTY_POINT: {
      auto* p = static_cast<ANPropertyPoint*>(property_);
      keys ? DragKeys(p, dt, dv) : DragHandle(p, dt, dv);
      break;
    }
    case AN_TYPE_PROPERTY_COLOR: {
      auto* p = static_cast<ANPropertyColor*>(property_);
      keys ? DragKeys(p, dt, dv) : DragHandle(p, dt, dv);
      break;
    }
    default: return;
  }
  Send(5005, 0, 0);
  InvalidateWindow(this);
}

void ANCurveEditor::OnRButtonDown(int x, int y) {
  if (!composition_ || !object_ || !property_) return;
  switch (property_->type) {
    case AN_TYPE_PROPERTY_NUMBER: OpenKeyMenu(static_cast<ANPropertyNumber*>(property_), x, y); break;
    case AN_TYPE_PROPERTY_POINT: OpenKeyMenu(static_cast<ANPropertyPoint*>(property_), x, y); break;
    case AN_TYPE_PROPERTY_COLOR: OpenKeyMenu(static_cast<ANPropertyColor*>(property_), x, y); break;
    default: break;
  }
}

bool ANCurveEditor::RunKeyCommand(UINT id) {
  // The command's notifications may bring a new source, which deletes the
  // editor's context: it runs on its own.
  std::unique_ptr<ANKeyMenuContext> context = std::move(keyMenu_);
  // Taking the context out also means that a menu's command runs at most once; a call without an
  // open menu returns false.
  if (!context) return false;
  const bool handled = context->OnCommand(id);
  LogMarks();
  return handled;
}

// Goes through the keys in list order and through each key's components, testing the key's mark
// before its handles. The first hit wins. It sets component_ and fills either keyDrag_ or
// handleDrag_, and a miss changes nothing.
template <class Prop>
bool ANCurveEditor::HitTestKeys(Prop* property, int x, int y) {
  using Key = typename Prop::Key;
  using C = ANCurveComponents<decltype(property->track.value)>;
  auto& track = property->track;
  const ANCurveMapping m = Mapping();
  const double start = object_->start;
  for (Key *k = track.keys, *prev = nullptr; k; prev = k, k = k->next) {
    const bool selected = (k->flags & AN_KEY_SELECTED) != 0;
    const double kx = m.TimeToScreenX(k->time + start);
    for (int c = 0; c < C::kCount; ++c) {
      const double v = C::Get(k->value, c);
      if (IsCurveMarkHit(x, y, kx, m.ValueToY(v))) {
        component_ = c;
        // Pressing an unselected key replaces the selection, or adds to it with Shift. A key that
        // is already selected leaves the selection alone, so that several keys can be dragged
        // together.
        if (!selected) {
          RecordStep(L"Select animation key");
          if (!ShiftHeld()) composition_->DeselectAllKeys();
          k->flags |= AN_KEY_SELECTED;
          Send(5006, 1, 0);
        }
        for (Key* s = track.keys; s; s = s->next) {
          if (!(s->flags & AN_KEY_SELECTED)) continue;
          Key* copy = new Key;
          if (!copy) continue;
          // Each selected key is copied as it was at the press, and DragKeys computes from these
          // copies. The shared pointer was made from a Key pointer, so it deletes the copy as a
          // Key although its own type is void.
          copy->CopyFields(*s);
          keyDrag_.push_back(KeyDrag{s, std::shared_ptr<void>(copy)});
        }
        return true;
      }
      // A handle can be grabbed when its key or the neighbour on that side is selected. A zero
      // handle lies on the key itself and is left out.
      const bool prevShown = (selected || (prev && (prev->flags & AN_KEY_SELECTED))) && !k->PrevHandleIsZero();
      const bool nextShown = (selected || (k->next && (k->next->flags & AN_KEY_SELECTED))) && !k->NextHandleIsZero();
      for (int side = 0; side < 2; ++side) {
        if (!(side ? nextShown : prevShown)) continue;
        const double ht = side ? k->nextHandleTime : k->prevHandleTime;
        const auto& hv = side ? k->nextHandleValue : k->prevHandleValue;
        if (!IsCurveMarkHit(x, y, m.TimeToScreenX(k->time + ht + start), m.ValueToY(v + C::Get(hv, c)))) continue;
        component_ = c;
        handleDrag_.key = k;
        handleDrag_.next = side != 0;
        handleDrag_.time = ht;
        // All components are kept, not just the one pressed, because a constrained scale moves the
        // other one as well.
        for (int i = 0; i < C::kCount; ++i) handleDrag_.value[i] = C::Get(hv, i);
        return true;
      }
    }
  }
  return false;
}

template <class Prop>
void ANCurveEditor::AddKeyAt(Prop* property, int x) {
  auto& track = property->track;
  // The ruler gives composition time, while keys count from the object's start: T 1500 with start
  // 1000 looks for a key at 500.
  const int32_t T = ruler_->XToTime(x - GetLeftMargin());
  const double t = double(T - object_->start);
  auto* key = track.FindKey(t);
  if (!key) {
    RecordStep(L"Add animation key");
    // The new key takes the curve's present value at that time. The height of the press plays no
    // part.
    key = track.AddKey(t, track.ValueAt(t));
    if (!key) return;
    ANKeyBase::SetAutoHandles(key, (track.userdata & AN_TRACK_AUTO_HANDLES) != 0);
  }
  ANKeyList::RefreshHandles(key, track);
  composition_->SelectOnlyKey(key);
  ruler_->SetCursorTime(T, true);
  // The canvas follows the cursor as it does for every cursor move.
  composition_->currentTime = ruler_->Cursor();
  Send(1000, WPARAM(ruler_->Cursor()), 0);
  composition_->SetEditMode(object_, composition_->editMode);
  // Set before the messages go out, so that a receiver answering with SetSource finds this
  // property as the one to show.
  composition_->editProperty = property;
  Send(5014, reinterpret_cast<WPARAM>(object_), 0);
  Send(5006, 0, 0);
}

// Only key marks open the menu, not handles, and the first hit in list order is taken. An
// unselected key becomes the only selected one; a selected key keeps the whole selection for the
// command.
template <class Prop>
void ANCurveEditor::OpenKeyMenu(Prop* property, int x, int y) {
  using Key = typename Prop::Key;
  using C = ANCurveComponents<decltype(property->track.value)>;
  const ANCurveMapping m = Mapping();
  Key* hit = nullptr;
  for (Key* k = property->track.keys; k && !hit; k = k->next)
    for (int c = 0; c < C::kCount && !hit; ++c)
      if (IsCurveMarkHit(x, y, m.TimeToScreenX(k->time + object_->start), m.ValueToY(C::Get(k->value, c)))) {
        hit = k;
        component_ = c;
      }
  if (!hit) return;
  if (!(hit->flags & AN_KEY_SELECTED)) {
    RecordStep(L"Select animation key");
    composition_->SelectOnlyKey(hit);
    Send(5006, 1, 0);
  }
  // Held in a member so that SetSource can drop it and RunKeyCommand can take it over.
  keyMenu_.reset(new ANKeyMenuContext);
  keyMenu_->owner = Window();
  keyMenu_->ruler = ruler_;
  keyMenu_->composition = composition_;
  keyMenu_->object = object_;
  keyMenu_->send = [this](UINT code, WPARAM wParam, LPARAM lParam) -> LRESULT {
    Send(code, wParam, lParam);
    return 0;
  };
  // With a callback this runs at once; only the route to the parent window is posted.
  keyMenu_->post = [this](UINT code, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (notify) return notify(code, wParam, lParam);
    return PostNotifyParent(code, wParam, lParam);
  };
  // Zero means that no command was chosen.
  const UINT command = keyMenu_->ShowKeyMenu(hit);
  if (command) RunKeyCommand(command);
}

template <class Prop>
void ANCurveEditor::DragKeys(Prop* property, double dt, double dv) {
  using Key = typename Prop::Key;
  using V = decltype(property->track.value);
  using C = ANCurveComponents<V>;
  auto& track = property->track;
  if (!stepRecorded_) {
    RecordStep(L"Move selected animation key(s)");
    stepRecorded_ = true;
  }
  const ANCurveMapping m = Mapping();
  const double rate = composition_->format.frameRate;
  const double start = object_->start;
  const bool constrained = IsConstrainedScale();
  const bool shift = ShiftHeld();
  for (const KeyDrag& d : keyDrag_) {
    Key* k = static_cast<Key*>(d.key);
    // The track may have lost keys since the press, so the pointer is looked up before anything is
    // read through it.
    if (!track.Contains(k)) continue;
    const Key& s = *static_cast<const Key*>(d.snapshot.get());
    // On a frame start, inside the composition (in composition time).
    double t = s.time + dt;
    if (rate > 0) t = SnapTimeToFrameRate(t + start, rate) - start;
    // Key times are relative to the object, so the composition's limits are shifted by its start:
    // with start 1000 and duration 5000 a key stays between -1000 and 4000.
    k->time = std::clamp(t, -start, double(composition_->duration) - start);
    const double old = C::Get(s.value, component_);
    const double moved = ClampToRange(old + dv, property->minimum, property->maximum);
    V value = k->value;
    C::Set(&value, component_, moved);
    if (constrained && C::kCount == 2) {
      const int other = 1 - component_;
      // The other component is worked out from its value at the press, so that repeated moves do
      // not compound the ratio.
      C::Set(&value, other, ScaleByRatio(C::Get(s.value, other), moved, old));
    }
    k->value = value;
    for (int side = 0; side < 2; ++side) {
      double& ht = side ? k->nextHandleTime : k->prevHandleTime;
      V& hv = side ? k->nextHandleValue : k->prevHandleValue;
      // With no drag distance this only fits the handle to the key's new value. If the maximum is
      // 100 and a key with a handle offset of 30 moves to 80, the end would be at 110, so the
      // offset becomes 20. Shift can also snap the handle here.
      const ANControlPointMove r = MoveControlPoint(ht, C::Get(hv, component_), 0, 0, moved, property->minimum,
                                                    property->maximum, shift, m);
      ht = r.timeOffset;
      C::Set(&hv, component_, r.valueOffset);
    }
  }
  // Dragged keys may have passed others. The list must be in time order again before handles are
  // refreshed, since that and the painting depend on which keys are neighbours.
  SortKeyList(&track.keys);
  for (Key* k = track.keys; k; k = k->next)
    if (k->flags & AN_KEY_SELECTED) ANKeyList::RefreshHandles(k, track);
}

template <class Prop>
void ANCurveEditor::DragHandle(Prop* property, double dt, double dv) {
  using Key = typename Prop::Key;
  using V = decltype(property->track.value);
  using C = ANCurveComponents<V>;
  auto& track = property->track;
  Key* k = static_cast<Key*>(handleDrag_.key);
  if (!track.Contains(k)) return;
  if (!stepRecorded_) {
    RecordStep(L"Move a control point");
    stepRecorded_ = true;
  }
  const double v = C::Get(k->value, component_);
  // Starts from the offsets stored at the press, while the key's own value is read live, as a
  // handle drag does not change it.
  const ANControlPointMove r = MoveControlPoint(handleDrag_.time, handleDrag_.value[component_], dt, dv, v,
                                                property->minimum, property->maximum, ShiftHeld(), Mapping());
  double& ht = handleDrag_.next ? k->nextHandleTime : k->prevHandleTime;
  V& hv = handleDrag_.next ? k->nextHandleValue : k->prevHandleValue;
  ht = r.timeOffset;
  C::Set(&hv, component_, r.valueOffset);
  if (IsConstrainedScale() && C::kCount == 2) {
    const int other = 1 - component_;
    C::Set(&hv, other, ClampToRange(v + handleDrag_.value[other] + dv, property->minimum, property->maximum) - v);
  }
  // A handle moved by hand takes its key out of automatic handles. The new offsets are then
  // limited against the neighbouring keys.
  ANKeyBase::SetAutoHandles(k, false);
  ANKeyBase::ClampHandles(k, track.PreviousKey(k), k->next);
}

// Painting.

void ANCurveEditor::DrawBuffered(LGdiDrawContext* context) {
  HDC dc = context->Dc();
  if (!dc) return;
  RECT all = {0, 0, width, height};
  const COLORREF oldBk = SetBkColor(dc, RGB(64, 64, 64));
  // Drawing no text with ETO_OPAQUE fills the rectangle with the background colour and needs no
  // brush.
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &all, nullptr, 0, nullptr);
  SetBkColor(dc, oldBk);
  SetTextColor(dc, RGB(255, 255, 255));
  SetBkMode(dc, TRANSPARENT);
  const int margin = GetLeftMargin();
  Line(dc, margin, 0, margin, height, RGB(200, 200, 200));
  Line(dc, width - 1, 0, width - 1, height, RGB(200, 200, 200));
  const int32_t type = property_ ? property_->type : 0;
  if (composition_ && object_ && property_) {
    switch (type) {
      case AN_TYPE_PROPERTY_NUMBER: PaintGraph(dc, static_cast<ANPropertyNumber*>(property_)); break;
      case AN_TYPE_PROPERTY_POINT: PaintGraph(dc, static_cast<ANPropertyPoint*>(property_)); break;
      case AN_TYPE_PROPERTY_COLOR: PaintGraph(dc, static_cast<ANPropertyColor*>(property_)); break;
      case AN_TYPE_PROPERTY_PARAM: PaintGraph(dc, static_cast<ANPropertyParam*>(property_)); break;
      default: break;
    }
  }
  // Also reached when a property is set but has no numeric curve; the types named below then add a
  // line with the reason.
  if (!composition_ || !object_ || !property_ || !IsCurveType(type)) {
    std::wstring text = L"Select a property to display.";
    if (type == AN_TYPE_PROPERTY_TEXT) text += L"\nCan't edit curve for a string property.";
    if (type == AN_TYPE_PROPERTY_SHAPE_PATH) text += L"\nCan't edit curve for a path property.";
    if (type == AN_TYPE_PROPERTY_GRADIENT) text += L"\nCan't edit curve for a gradient property.";
    PaintMessage(dc, text.c_str());
  }
  if (ruler_) {
    const int x = ruler_->TimeToX(ruler_->Cursor());
    if (x >= margin && x < width) Line(dc, x, 0, x, height, ruler_->CursorColour());
  }
}

void ANCurveEditor::PaintMessage(HDC dc, const wchar_t* text) {
  HFONT font = ArialFont(2 * LinesToPixelsY(0.8f));
  HGDIOBJ old = SelectObject(dc, font);
  RECT measure = {0, 0, width, height};
  // DT_CALCRECT draws nothing and only shrinks the rectangle to the text. The second call draws in
  // a box of that size centred in the window: a text 100 wide in a width of 400 runs from 150 to
  // 250.
  DrawTextW(dc, text, -1, &measure, DT_CALCRECT | DT_NOPREFIX | DT_CENTER);
  const int w = measure.right - measure.left, h = measure.bottom - measure.top;
  RECT box = {(width - w) / 2, (height - h) / 2, (width - w) / 2 + w, (height - h) / 2 + h};
  SetTextColor(dc, RGB(255, 255, 255));
  DrawTextW(dc, text, -1, &box, DT_NOPREFIX | DT_CENTER);
  SelectObject(dc, old);
  DeleteObject(font);
}

void ANCurveEditor::PaintValueGrid(HDC dc) {
  const double span = range_.maximum - range_.minimum;
  const double step = CurveGridStep(span, height);
  // Besides having nothing to draw, a zero step would keep the loop below from ever ending.
  if (step <= 0) return;
  HFONT font = ArialFont(LinesToPixelsY(0.8f));
  HGDIOBJ old = SelectObject(dc, font);
  SIZE eight = {};
  GetTextExtentPoint32W(dc, L"8", 1, &eight);
  SetTextColor(dc, RGB(128, 128, 128));
  const ANCurveMapping m = Mapping();
  const double factor = property_ ? property_->factor : 1;
  const int margin = GetLeftMargin();
  // Starts at the multiple of the step at or below the minimum, so that labels are round numbers.
  // For -10 to 110 with step 25 it starts at -25, which falls below the window and is skipped, and
  // lines appear at 0, 25, 50, 75 and 100.
  for (double v = std::floor(range_.minimum / step) * step; v < range_.maximum; v += step) {
    const int y = m.ValueToY(v);
    if (y < 0 || y > height) continue;
    wchar_t label[64];
    // The factor changes only the label: a stored 0.5 with factor 100 reads 50, while the line
    // stays at 0.5.
    FormatCurveLabel(v * factor, label);
    SIZE size = {};
    GetTextExtentPoint32W(dc, label, int(wcslen(label)), &size);
    // The line leaves the label's width free at both ends, though the label is written only on the
    // left.
    Line(dc, size.cx + margin, y, width - (size.cx + margin), y, RGB(200, 200, 200));
    TextOutW(dc, margin, y - eight.cy / 2 + 1, label, int(wcslen(label)));
  }
  SelectObject(dc, old);
  DeleteObject(font);
}

template <class Prop>
void ANCurveEditor::PaintGraph(HDC dc, Prop* property) {
  using Key = typename Prop::Key;
  using C = ANCurveComponents<decltype(property->track.value)>;
  auto& track = property->track;
  // Must come before the grid and the mapping, which both read range_.
  UpdateRange();
  PaintValueGrid(dc);
  const ANCurveMapping m = Mapping();
  const double start = object_->start;
  const int margin = GetLeftMargin();
  const int size = CharsToPixelsX(0.875f);
  const Key* first = track.keys;
  const Key* last = track.LastKey();
  for (int c = 0; c < C::kCount; ++c) {
    const COLORREF colour = kComponentColours[c];
    // The value before the first key and after the last.
    if (first) {
      const int x0 = Round(m.TimeToScreenX(first->time + start));
      const int x1 = Round(m.TimeToScreenX(last->time + start));
      if (x0 > 0)
        Line(dc, margin, m.ValueToY(C::Get(first->value, c)), x0, m.ValueToY(C::Get(first->value, c)), colour);
      if (x1 < width)
        Line(dc, x1, m.ValueToY(C::Get(last->value, c)), width, m.ValueToY(C::Get(last->value, c)), colour);
    } else {
      // Without keys the property has one value for all times, drawn as a level line.
      const int y = m.ValueToY(C::Get(track.ValueAt(0), c));
      Line(dc, margin, y, width, y, colour);
    }
    // The curve: one Bezier through every key and the facing handles.
    if (first && first->next) {
      // PolyBezier needs one starting point and then three points for each segment, so three keys
      // give seven points. Handles are stored as offsets and are added to their key here.
      std::vector<POINT> points;
      points.push_back(POINT{Round(m.TimeToScreenX(first->time + start)), m.ValueToY(C::Get(first->value, c))});
      for (const Key* k = first; k->next; k = k->next) {
        const Key* n = k->next;
        points.push_back(POINT{Round(m.TimeToScreenX(k->time + k->nextHandleTime + start)),
                               m.ValueToY(C::Get(k->value, c) + C::Get(k->nextHandleValue, c))});
        points.push_back(POINT{Round(m.TimeToScreenX(n->time + n->prevHandleTime + start)),
                               m.ValueToY(C::Get(n->value, c) + C::Get(n->prevHandleValue, c))});
        points.push_back(POINT{Round(m.TimeToScreenX(n->time + start)), m.ValueToY(C::Get(n->value, c))});
      }
      HPEN pen = CreatePen(PS_SOLID, 1, colour);
      HGDIOBJ old = SelectObject(dc, pen);
      PolyBezier(dc, points.data(), DWORD(points.size()));
      SelectObject(dc, old);
      DeleteObject(pen);
    }
    // The marks: keys, and the handles of segments with a selected key.
    HBRUSH fill = CreateSolidBrush(colour);
    for (const Key* k = first; k; k = k->next) {
      const int kx = Round(m.TimeToScreenX(k->time + start));
      const int ky = m.ValueToY(C::Get(k->value, c));
      RECT outline = {kx - size / 2, ky - size / 2, kx - size / 2 + size, ky - size / 2 + size};
      FrameRect(dc, &outline, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
      if (k->flags & AN_KEY_SELECTED) {
        RECT inner = {kx - (size - 1) / 2, ky - (size - 1) / 2, kx - (size - 1) / 2 + size - 1,
                      ky - (size - 1) / 2 + size - 1};
        FillRect(dc, &inner, fill);
      }
      const Key* n = k->next;
      // Both facing handles of a segment are shown when either of its ends is selected. The outer
      // handles of the first and last key belong to no segment and are not drawn.
      if (!n || !((k->flags | n->flags) & AN_KEY_SELECTED)) continue;
      const struct {
        const Key* key;
        double time;
        double value;
        bool zero;
      } handles[2] = {
          {k, k->nextHandleTime, C::Get(k->nextHandleValue, c), k->NextHandleIsZero()},
          {n, n->prevHandleTime, C::Get(n->prevHandleValue, c), n->PrevHandleIsZero()},
      };
      for (const auto& h : handles) {
        if (h.zero) continue;
        const int x0 = Round(m.TimeToScreenX(h.key->time + start));
        const int y0 = m.ValueToY(C::Get(h.key->value, c));
        const int hx = Round(m.TimeToScreenX(h.key->time + h.time + start));
        const int hy = m.ValueToY(C::Get(h.key->value, c) + h.value);
        Line(dc, x0, y0, hx, hy, RGB(128, 128, 128));
        HGDIOBJ oldBrush = SelectObject(dc, fill);
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
        // The extra pixel makes up for the missing outline: with a null pen the ellipse comes out
        // one pixel smaller.
        Ellipse(dc, hx - size / 2, hy - size / 2, hx - size / 2 + size + 1, hy - size / 2 + size + 1);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
      }
    }
    DeleteObject(fill);
  }
}

void ANCurveEditor::LogMarks() {
  // The environment is read once, at the first call, so setting the variable later has no effect.
  static const bool wanted = _wgetenv(L"KESTROVA_LOG_LAYOUT") != nullptr;
  if (!wanted || !Window() || !object_ || !property_ || !IsCurveType(property_->type)) return;
  POINT origin = {0, 0};
  ClientToScreen(Window(), &origin);
  const ANCurveMapping m = Mapping();
  const double start = object_->start;
  wchar_t line[300];
  swprintf(line, 300, L"Curve editor: %ls, %d x %d at %ld %ld, values %.6f..%.6f", object_->name, int(width),
           int(height), long(origin.x), long(origin.y), range_.minimum, range_.maximum);
  LogText(line);
  auto log = [&](auto& track) {
    using C = ANCurveComponents<std::remove_reference_t<decltype(track.value)>>;
    int i = 0;
    for (auto* k = track.keys; k; k = k->next, ++i)
      for (int c = 0; c < C::kCount; ++c) {
        const double v = C::Get(k->value, c);
        // Positions are logged in screen pixels and through the same mapping as the hit tests, so
        // a logged point is where a press meets the mark. Handles of zero length are logged too,
        // at their key's own position.
        const long kx = origin.x + Round(m.TimeToScreenX(k->time + start)), ky = origin.y + m.ValueToY(v);
        const long px = origin.x + Round(m.TimeToScreenX(k->time + k->prevHandleTime + start));
        const long py = origin.y + m.ValueToY(v + C::Get(k->prevHandleValue, c));
        const long nx = origin.x + Round(m.TimeToScreenX(k->time + k->nextHandleTime + start));
        const long ny = origin.y + m.ValueToY(v + C::Get(k->nextHandleValue, c));
        swprintf(line, 300, L"Curve key: %d component %d at %ld %ld, %ls, previous %ld %ld, next %ld %ld, %.0f ms", i,
                 c, kx, ky, (k->flags & AN_KEY_SELECTED) ? L"selected" : L"not selected", px, py, nx, ny, k->time);
        LogText(line);
      }
  };
  switch (property_->type) {
    case AN_TYPE_PROPERTY_NUMBER: log(static_cast<ANPropertyNumber*>(property_)->track); break;
    case AN_TYPE_PROPERTY_POINT: log(static_cast<ANPropertyPoint*>(property_)->track); break;
    case AN_TYPE_PROPERTY_COLOR: log(static_cast<ANPropertyColor*>(property_)->track); break;
    case AN_TYPE_PROPERTY_PARAM: log(static_cast<ANPropertyParam*>(property_)->track); break;
    default: break;
  }
}
