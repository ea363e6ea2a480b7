/*
 * Maps between client pixels and composition space, where the frame is centred on the origin, one
 * unit high and as wide as its aspect. BuildViewMatrix holds that mapping, and the point
 * conversions and the frame rectangle are derived from it. The hit tests take the same matrix and
 * measure handles in client pixels but object outlines in composition space. The rest picks
 * cursors and modifiers, and finds keyframe times for the onion slots. Object values are read at
 * local time, which is the composition time less the object's start.
 */
#include "canvas/ANCanvasGeometry.h"

#include <algorithm>
#include <cmath>

#include "gen/LGeometryRoutines.h"
#include "gen/LNumbers.h"
#include "model/ANFileTags.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "model/ANTransform.h"

namespace {

// Symmetric about zero: 2.5 becomes 3 and -2.5 becomes -3.
int RoundHalfAway(double v) { return int(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

// The fitted size of the aspect in the client area: the largest rectangle
// of that aspect inside it.
void FittedSize(const ANCanvasView& view, double* d, double* e) {
  const double w = view.width, h = view.height, c = view.aspect;
  // 800 x 600 with aspect 2 is narrower than the frame, so the width rules and the result is 800 x
  // 400. Callers rule out a zero height or aspect through Degenerate before these divisions.
  if (w / h <= c) {
    *d = w;
    *e = w / c;
  } else {
    *d = h * c;
    *e = h;
  }
}

bool Degenerate(const ANCanvasView& view) {
  return NearlyEqualDouble(view.aspect, 0) || view.width <= 0 || view.height <= 0;
}

template <class T>
T* FindValueChild(ANNode* node, int32_t id, int32_t type) {
  // A missing node, a missing property or one of another type gives null, which PointValue and
  // NumberValue turn into their fallback. The type check must come before the cast.
  if (!node) return nullptr;
  ANPropertyNode* p = ANPropertyNode::FindById(node, id);
  return p && p->type == type ? static_cast<T*>(p) : nullptr;
}

ANPoint PointValue(ANNode* node, int32_t id, double t, ANPoint fallback) {
  ANPropertyPoint* p = FindValueChild<ANPropertyPoint>(node, id, AN_TYPE_PROPERTY_POINT);
  return p ? p->ValueAt(t) : fallback;
}

double NumberValue(ANNode* node, int32_t id, double t, double fallback) {
  ANPropertyNumber* p = FindValueChild<ANPropertyNumber>(node, id, AN_TYPE_PROPERTY_NUMBER);
  return p ? p->ValueAt(t) : fallback;
}

int64_t SquaredDistance(int ax, int ay, int bx, int by) {
  // Widened before subtracting, so points far off the client area do not overflow an int.
  const int64_t dx = int64_t(ax) - bx, dy = int64_t(ay) - by;
  return dx * dx + dy * dy;
}

bool Hittable(ANComposition* composition, ANObject* object) {
  return !(object->flags & AN_OBJECT_LOCKED) && composition->IsObjectVisible(object);
}

void CollectKeysOf(ANNode* node, const int32_t* ids, int count, ANKeyRef** list) {
  if (!node) return;
  for (int i = 0; i < count; ++i) {
    ANPropertyNode* p = ANPropertyNode::FindById(node, ids[i]);
    if (p && ANNode::IsValueProperty(p)) ANProperty::CollectKeys(p, list);
  }
}

}  // namespace

ANCanvasView MakeCanvasView(const ANComposition* composition, int width, int height) {
  ANCanvasView view;
  view.width = width;
  view.height = height;
  if (!composition) return view;
  view.aspect = composition->Aspect();
  view.zoom = composition->viewZoom;
  view.offsetX = composition->viewOffsetX;
  view.offsetY = composition->viewOffsetY;
  view.previewScale = composition->quality > 0 ? composition->quality : 1.0;
  return view;
}

void BuildViewMatrix(const ANCanvasView& view, ANMatrix* out) {
  // Each call acts on the result of the one before, so the order matters. Zoom comes first, while
  // the frame's centre is still the origin; then the corner moves to the origin, the frame grows
  // to its fitted size, is centred, and is panned in pixels. With 800 x 600, aspect 2, zoom 1 and
  // no offset, the origin goes to (1, 0.5), (400, 200) and finally (400, 300), the client centre.
  out->SetIdentity();
  if (Degenerate(view)) return;
  double d = 0, e = 0;
  FittedSize(view, &d, &e);
  const double c = view.aspect;
  out->Scale(view.zoom, view.zoom);
  out->Translate(c / 2, 0.5);
  out->Scale(d / c, e);
  out->Translate((view.width - d) / 2, (view.height - e) / 2);
  out->Translate(view.offsetX, view.offsetY);
}

ANPoint ClientToComposition(const ANCanvasView& view, double x, double y) {
  ANMatrix m;
  BuildViewMatrix(view, &m);
  m.Invert();
  ANPoint p{x, y};
  m.TransformPoint(&p);
  return p;
}

POINT CompositionToClient(const ANCanvasView& view, const ANPoint& point) {
  ANMatrix m;
  BuildViewMatrix(view, &m);
  ANPoint p = point;
  m.TransformPoint(&p);
  return POINT{RoundHalfAway(p.x), RoundHalfAway(p.y)};
}

bool GetFrameRect(const ANCanvasView& view, double* width, double* height, LRectD* rect) {
  *width = *height = 0;
  *rect = LRectD{0, 0, 0, 0};
  if (Degenerate(view)) return false;
  double d = 0, e = 0;
  FittedSize(view, &d, &e);
  *width = d * view.zoom;
  *height = e * view.zoom;
  // The view only scales and shifts, so two opposite corners fix the rectangle. It is not clipped:
  // 800 x 600 with aspect 2 at zoom 2 gives (-400, -100) to (1200, 700).
  ANMatrix m;
  BuildViewMatrix(view, &m);
  ANPoint a{-view.aspect / 2, -0.5}, b{view.aspect / 2, 0.5};
  m.TransformPoint(&a);
  m.TransformPoint(&b);
  *rect = LRectD{a.x, a.y, b.x, b.y};
  return true;
}

void BuildRenderMatrix(const ANCanvasView& view, ANMatrix* out, int* width, int* height, int* left, int* top) {
  out->SetIdentity();
  *width = *height = *left = *top = 0;
  double fw = 0, fh = 0;
  LRectD r;
  if (!GetFrameRect(view, &fw, &fh, &r)) return;
  const double s = view.previewScale > 0 ? view.previewScale : 1.0;
  // The frame in preview pixels; w and h are the part of it inside the client area. The rectangle
  // (-400, -100) to (1200, 700) in 800 x 600 at scale 0.5 gives l -200 and t -50, and a picture of
  // 400 x 300.
  const double l = r.left * s, t = r.top * s, rr = r.right * s, b = r.bottom * s;
  const int w = RoundHalfAway(std::min(view.width * s, rr) - std::max(0.0, l));
  const int h = RoundHalfAway(std::min(view.height * s, b) - std::max(0.0, t));
  // With the frame wholly outside the client area, the identity and the zeros set above are the
  // answer.
  if (w <= 0 || h <= 0) return;
  out->TransformCompositionToFrame(view.aspect, fw * s, fh * s);
  // Shifts the frame by what is cut off at the left and top, so the picture starts at the first
  // visible pixel. Width and height are in preview pixels, but left and top below are in client
  // pixels.
  out->m[12] += std::min(0.0, l);
  out->m[13] += std::min(0.0, t);
  *width = w;
  *height = h;
  *left = std::max(0, RoundHalfAway(r.left));
  *top = std::max(0, RoundHalfAway(r.top));
}

ANPoint HandlePoint(const ANPoint corners[4], int index) {
  index = std::clamp(index, 0, 7);
  if (index < 4) return corners[index];
  // Handles 4 to 7 are edge middles: 5 lies between corners 1 and 2, and 7 wraps round to lie
  // between 3 and 0.
  const ANPoint& a = corners[index - 4];
  const ANPoint& b = corners[(index - 3) % 4];
  return ANPoint{(a.x + b.x) / 2, (a.y + b.y) / 2};
}

int HitTestObjectHandle(ANObject* object, double time, const ANMatrix& view, int x, int y, int radius) {
  if (!object) return -1;
  ANPoint corners[4];
  object->GetCornersAt(time, corners);
  POINT client[4];
  for (int i = 0; i < 4; ++i) {
    ANPoint p = corners[i];
    view.TransformPoint(&p);
    client[i] = POINT{RoundHalfAway(p.x), RoundHalfAway(p.y)};
  }
  const int64_t r2 = int64_t(radius) * radius;
  // Corners go before edges, so where handles overlap on a small object the corner wins.
  for (int i = 0; i < 4; ++i)
    if (SquaredDistance(client[i].x, client[i].y, x, y) <= r2) return i;
  for (int i = 0; i < 4; ++i) {
    const POINT& a = client[i];
    const POINT& b = client[(i + 1) % 4];
    if (SquaredDistance((a.x + b.x) / 2, (a.y + b.y) / 2, x, y) <= r2) return 4 + i;
  }
  return -1;
}

bool ObjectContainsPoint(ANObject* object, double time, const ANPoint& point) {
  ANPoint corners[4];
  object->GetCornersAt(time, corners);
  LQuad quad;
  for (int i = 0; i < 4; ++i) quad.points[i] = LPointD{corners[i].x, corners[i].y};
  return PointInQuad(quad, LPointD{point.x, point.y});
}

ANObject* HitTestObject(ANComposition* composition, const ANMatrix& view, int x, int y, int handleRadius) {
  if (!composition) return nullptr;
  ANMatrix inverse = view;
  if (!inverse.Invert()) return nullptr;
  ANPoint p{double(x), double(y)};
  inverse.TransformPoint(&p);
  const double t = composition->currentTime;
  // Selected objects come first, so a handle can be grabbed even where another object covers it.
  // In both passes the first match in list order wins.
  for (ANObject* o = composition->objects; o; o = o->NextObject()) {
    if (!o->isSelected || !Hittable(composition, o)) continue;
    const double local = t - o->start;
    if (HitTestObjectHandle(o, local, view, x, y, handleRadius) >= 0 || ObjectContainsPoint(o, local, p)) return o;
  }
  for (ANObject* o = composition->objects; o; o = o->NextObject()) {
    if (o->isSelected || !o->IsActiveAt(t) || !Hittable(composition, o)) continue;
    if (ObjectContainsPoint(o, t - o->start, p)) return o;
  }
  return nullptr;
}

ANPoint AnchorMarkerPoint(ANObject* object, double localTime) {
  ANTransform* t = FindTransform(object);
  ANPoint p = PointValue(t, anprop::kPosition, localTime, ANPoint{0, 0});
  // The position is in the parent's space, so the parent's matrix takes it on to the composition.
  // Without a transform the marker sits at the origin.
  if (t && t->parent) {
    ANMatrix m;
    ComposeObjectMatrix(t->parent, localTime, &m);
    m.TransformPoint(&p);
  }
  return p;
}

ANObject* HitTestAnchor(ANComposition* composition, const ANMatrix& view, int x, int y, int radius) {
  if (!composition) return nullptr;
  const int64_t r2 = int64_t(radius) * radius;
  for (ANObject* o = composition->objects; o; o = o->NextObject()) {
    // Asks only for selection and visibility, so a locked object can still answer here, unlike in
    // HitTestObject.
    if (!o->isSelected || !composition->IsObjectVisible(o)) continue;
    ANPoint p = AnchorMarkerPoint(o, composition->currentTime - o->start);
    view.TransformPoint(&p);
    if (SquaredDistance(RoundHalfAway(p.x), RoundHalfAway(p.y), x, y) <= r2) return o;
  }
  return nullptr;
}

ANCanvasCursor HandleCursor(int handle, double angle, bool mirrored) {
  if (handle < 0 || handle > 7) return kCanvasCursorArrow;
  static const ANCanvasCursor kTable[4][4] = {
      {kCanvasCursorNorthWestSouthEast, kCanvasCursorNorthSouth, kCanvasCursorNorthEastSouthWest,
       kCanvasCursorWestEast},
      {kCanvasCursorNorthEastSouthWest, kCanvasCursorWestEast, kCanvasCursorNorthWestSouthEast,
       kCanvasCursorNorthSouth},
      {kCanvasCursorWestEast, kCanvasCursorNorthWestSouthEast, kCanvasCursorNorthSouth,
       kCanvasCursorNorthEastSouthWest},
      {kCanvasCursorNorthSouth, kCanvasCursorNorthEastSouthWest, kCanvasCursorWestEast,
       kCanvasCursorNorthWestSouthEast},
  };
  // For a corner, 90 moves two columns on and so swaps the diagonals. For an edge, 180 is a full
  // turn of the table and leaves the cursor as it was.
  if (mirrored) angle += handle < 4 ? 90 : 180;
  // A NaN would otherwise reach the conversion to int below, which is undefined.
  if (!std::isfinite(angle)) angle = 0;
  angle = std::fmod(angle, 360.0);
  while (angle < 0) angle += 360;
  // A two-headed cursor looks the same after 180 degrees, so four sectors of 45 centred on 0, 45,
  // 90 and 135 are enough. 50 gives column 1; 170 gives 4, which wraps to 0.
  const int k = int((std::fmod(angle, 180.0) + 22.5) / 45) % 4;
  // Rows: handles 0 and 2, 1 and 3, 4 and 6, 5 and 7.
  const int row = handle < 4 ? handle % 2 : 2 + handle % 2;
  return kTable[row][k];
}

void ObjectScreenAngle(ANObject* object, double localTime, double* angle, bool* mirrored) {
  *angle = 0;
  *mirrored = false;
  ANTransform* t = FindTransform(object);
  if (!t) return;
  double sum = NumberValue(t, anprop::kRotation, localTime, 0);
  const ANPoint own = PointValue(t, anprop::kScale, localTime, ANPoint{1, 1});
  double product = own.x * own.y < 0 ? -1 : 1;
  ForEachAncestor(t, [&](ANTransform* p) {
    const ANPoint s = PointValue(p, anprop::kScale, localTime, ANPoint{1, 1});
    // A flip reverses the rotation gathered so far, so it must come before this ancestor's own
    // rotation is added. An own rotation of 30 under a parent with scale (-1, 1) and rotation 10
    // gives -20, mirrored; a second flip would cancel the mirroring.
    if (s.x * s.y < 0) {
      sum = -sum;
      product = -product;
    }
    sum += NumberValue(p, anprop::kRotation, localTime, 0);
  });
  *angle = sum;
  *mirrored = product < 0;
}

ANCanvasModifier ChooseModifier(bool shift, bool ctrl, bool space) {
  // When several keys are held, shift wins over ctrl and ctrl over space.
  if (shift) return kCanvasModifierShift;
  if (ctrl) return kCanvasModifierCtrl;
  if (space) return kCanvasModifierPan;
  return kCanvasModifierNone;
}

LRectD NormalizeRect(const ANPoint& a, const ANPoint& b) {
  return LRectD{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

int ChooseOnionSlot(const int32_t* times, const bool* filled, int count, double t) {
  if (count <= 0) return -1;
  int chosen = -1;
  for (int k = 0; k < count; ++k) {
    // Looks for the latest filled slot more than 1 before t; on equal times the higher index wins.
    // Times 0, 500 and 1000 at t 1000 choose the slot of 500.
    if (!filled[k] || !(times[k] < t - 1)) continue;
    if (chosen < 0 || times[k] >= times[chosen]) chosen = k;
  }
  // Near the start no slot may be that far back. Slot 0 then still serves if it is filled and its
  // time is from 0 up to, but not including, t.
  if (chosen < 0) chosen = 0;
  if (!filled[chosen]) return -1;
  const double u = times[chosen];
  return u >= 0 && u < t ? chosen : -1;
}

bool IsKeyframeTime(ANComposition* composition, double t, bool absolute) {
  if (!composition) return false;
  static const int32_t kTransformIds[] = {anprop::kAnchor, anprop::kPosition, anprop::kScale, anprop::kRotation,
                                          anprop::kOpacity};
  static const int32_t kShapeIds[] = {anprop::kShapePath, anprop::kFillColor, anprop::kFillGradient,
                                      anprop::kStrokeColor, anprop::kStrokeWidth};
  for (ANObject* o = composition->objects; o; o = o->NextObject()) {
    // Key times are relative to the object's start; with `absolute`, t is compared with them as it
    // is.
    const double local = absolute ? t : t - o->start;
    ANKeyRef* keys = nullptr;
    ANTransform* transform = FindTransform(o);
    CollectKeysOf(transform, kTransformIds, 5, &keys);
    CollectKeysOf(o, kShapeIds, 5, &keys);
    bool found = false;
    for (ANKeyRef* k = keys; k && !found; k = k->next)
      found = k->key && std::fabs(k->key->time - local) <= 1.0;
    // The hit is kept in `found` rather than returned from the loop, so the list is freed either
    // way.
    ANKeyRef::DeleteList(&keys);
    if (found) return true;
  }
  return false;
}

int CollectOnionTimes(ANComposition* composition, int32_t* times, int count) {
  if (!composition) return 0;
  const double rate = composition->format.frameRate > 0 ? composition->format.frameRate : 30.0;
  // Milliseconds per frame; the fallback rate of 30 keeps the division away from zero.
  const double step = 1000.0 / rate;
  const double duration = composition->duration;
  double time = 0;
  int found = 0;
  for (int k = 0; k < count; ++k) {
    while (time < duration && !IsKeyframeTime(composition, std::trunc(time), false)) time += step;
    if (time > duration) break;
    // Only the stored and tested values are truncated; `time` keeps its fraction so the walk does
    // not drift. At 30 frames a second a key at 67 is met at frame 66.67, stored as 66, which the
    // tolerance of 1 in IsKeyframeTime still accepts.
    times[found++] = int32_t(std::trunc(time));
    // Moves past the stored frame, or the next search would stop on it again.
    time += step;
  }
  return found;
}
