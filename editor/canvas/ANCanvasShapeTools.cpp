// The shape drawing tools: creating a shape at the button down, shaping it
// while the pointer drags, adding vertices click by click and finishing.
// Every change is announced as one undo step per gesture (code 5001)
// before the model changes.
#include "canvas/ANCanvasShapeTools.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "canvas/ANCanvas.h"
#include "gen/LLog.h"
#include "gen/LSettings.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "product/LUsageStats.h"
#include "product/SVarTest.h"

// Turns mouse gestures into shape objects and drives their paths. A button down creates a shape
// or, while one is in edit mode 2, adds a vertex to it; a drag then resizes the shape, pulls
// control points or extends a stroke. FinishDrawing ends the work: it puts the tool back to select
// and leaves the finished object selected. Between these calls path_ carries the start point, the
// focused vertex and the closing flag, while stroke_ holds pencil points that the path does not
// have yet. Most steps fetch their shape through EditedShape and do nothing when it returns null.
const wchar_t* ShapeToolBaseName(int tool, bool namedByTool) {
  if (tool == kCanvasToolLine) return L"Line";
  if (!namedByTool) return L"Shape";
  switch (tool) {
    case kCanvasToolRectangle: return L"Rectangle";
    case kCanvasToolEllipse: return L"Ellipse";
    case kCanvasToolCustomShape: return L"Custom Shape";
    case kCanvasToolPencil: return L"Pencil";
    case kCanvasToolPolyLine: return L"Poly Line";
    case kCanvasToolBezier: return L"Bezier Curve";
    default: return L"Shape";
  }
}

// Null means that the tool draws no shape. CreateShape relies on this and returns before it resets
// any gesture state.
const wchar_t* ShapeToolStepName(int tool) {
  switch (tool) {
    case kCanvasToolRectangle: return L"Add a new rectangle shape";
    case kCanvasToolEllipse: return L"Add a new ellipse shape";
    case kCanvasToolCustomShape:
    case kCanvasToolPencil:
    case kCanvasToolLine:
    case kCanvasToolPolyLine:
    case kCanvasToolBezier: return L"Add a new custom shape";
    default: return nullptr;
  }
}

// The size is negative on an axis where p lies before start. With square set, the larger extent is
// used for both: from (0.1, 0.1) to (0.4, 0.3) the size is 0.3 by 0.2, and 0.3 by 0.3 as a square.
ANPoint NewShapeSize(const ANPoint& start, const ANPoint& p, bool square) {
  ANPoint size{p.x - start.x, p.y - start.y};
  if (square) size.x = size.y = std::max(size.x, size.y);
  return size;
}

// More smoothing records points closer together: 0 gives 1.5, 50 gives 1.0 and 100 gives 0.5. A
// negative setting counts as 0. ShapeToolDrag converts the result to pixels.
double PencilStepChars(int smoothing) { return 1.5 - std::max(smoothing, 0) * 0.01; }

void SmoothPencilPath(ANPropertyShapePath* path, double brushSize, int smoothing) {
  // The setting is scaled to a small factor: 40 becomes 40 * 0.01 * 0.05 = 0.02.
  if (path) path->SmoothPencilStroke(brushSize, smoothing * 0.01 * 0.05);
}

// Keeps the two lists equally long, since AddStrokePoint uses the count of one to index the other.
// When the second append fails, the first is taken back and the point is lost as a whole.
bool ANPencilStroke::Add(const ANPoint& local, POINT client) {
  if (!local_.PushBack(local)) return false;
  if (client_.PushBack(client)) return true;
  local_.SetCount(local_.count - 1);
  return false;
}

void ANPencilStroke::Clear() {
  local_.Free();
  client_.Free();
}

// The rectangle that a round-ended segment can touch. For a pen of 5 the reach is 5 / 2 + 1 = 3,
// so a segment from (10, 10) to (20, 10) gives 7, 7, 24, 14. Right and bottom get one more because
// a RECT excludes those edges.
RECT StrokeSegmentBounds(POINT a, POINT b, int penWidth) {
  const int reach = std::max(penWidth, 1) / 2 + 1;
  return RECT{std::min(a.x, b.x) - reach, std::min(a.y, b.y) - reach, std::max(a.x, b.x) + reach + 1,
              std::max(a.y, b.y) + reach + 1};
}

namespace {

// Segment i runs from vertex i to vertex i + 1, so the last vertex starts none and gives false. A
// control point lying on its own vertex counts as absent; one that lies elsewhere at either end is
// enough.
bool SegmentHasControlPoints(const ANVertexArray& a, int i) {
  const int n = a.Count();
  if (i < 0 || i + 1 >= n) return false;
  return !a[i].cn.Equals(a[i].v) || !a[i + 1].cp.Equals(a[i + 1].v);
}

// The curve flags of an open figure as a list of n bytes: the path's own
// list where it has one, else 1 for every segment that has control points
// (so that a vertex converted alone leaves the other curves as they are).
uint8_t* CurrentCurveFlags(const ANPropertyShapePath* path, int n) {
  // At least one byte is requested, so null can only mean that memory ran out. The zero fill also
  // covers vertices beyond the end of a shorter stored list.
  uint8_t* flags = static_cast<uint8_t*>(std::calloc(size_t(n > 0 ? n : 1), 1));
  if (!flags) return nullptr;
  if (path->segmentCount > 0) {
    std::memcpy(flags, path->segmentFlags, size_t(std::min(n, int(path->segmentCount))));
  } else {
    // The path's value at time 0 decides which segments count as curves, whatever the current time
    // is.
    const ANVertexArray a = path->track.ValueAt(0);
    for (int i = 0; i < n; ++i) flags[i] = SegmentHasControlPoints(a, i) ? 1 : 0;
  }
  return flags;
}

// Takes ownership of flags, which must come from the C allocator because a later call releases it
// with free. It must not be the path's present list, which is freed first.
void StoreCurveFlags(ANPropertyShapePath* path, uint8_t* flags, int n) {
  std::free(path->segmentFlags);
  path->segmentFlags = flags;
  path->segmentCount = n;
  // The flags' curves take the vertices' own control points.
  path->controlPointsInVertices = 1;
}

// Sets the flag of both segments that meet at vertex k: k = 2 writes flags 1 and 2, while k = 0
// writes only flag 0. False means no path, an index out of range or no memory, and the path is
// then unchanged.
bool MarkVertexFlags(ANPropertyShapePath* path, int k, uint8_t value) {
  if (!path) return false;
  const int n = path->GetVertexCount();
  if (k < 0 || k >= n) return false;
  if (!path->openFigure) {
    // A closed figure is drawn from its vertices' control points alone: a
    // list would draw it as an open chain.
    std::free(path->segmentFlags);
    path->segmentFlags = nullptr;
    path->segmentCount = 0;
    return true;
  }
  uint8_t* flags = CurrentCurveFlags(path, n);
  if (!flags) return false;
  if (k > 0) flags[k - 1] = value;
  flags[k] = value;
  StoreCurveFlags(path, flags, n);
  return true;
}

}  // namespace

// Flag 0 marks the adjoining segments as straight. On a closed figure this and MarkVertexCurve
// have the same effect, since the value is not used there and only the list is dropped.
bool MarkVertexAngle(ANPropertyShapePath* path, int k) { return MarkVertexFlags(path, k, 0); }

bool MarkVertexCurve(ANPropertyShapePath* path, int k) { return MarkVertexFlags(path, k, 1); }

void ClosePathFigure(ANPropertyShapePath* path) {
  if (!path) return;
  path->openFigure = 0;
  path->polyline = 0;
  // List and count have to be cleared together: CurrentCurveFlags copies from the list whenever
  // the count is above zero.
  std::free(path->segmentFlags);
  path->segmentFlags = nullptr;
  path->segmentCount = 0;
}

int CurveNeighbour(int k, int count) {
  if (k < 0 || k >= count || count < 2) return -1;
  return k >= 2 ? k - 1 : k + 1;
}

// The canvas's gestures.

namespace {

// The type is checked before the cast, so an edited object of another kind gives null, as does any
// edit mode other than 2.
ANObjectShape* EditedShape(ANComposition* c) {
  if (!c || c->editMode != 2 || !c->editTarget || c->editTarget->type != AN_TYPE_OBJECT_SHAPE) return nullptr;
  return static_cast<ANObjectShape*>(c->editTarget);
}

bool GridSnapping() { return ReadSettingBool(L"Settings", L"EnableCanvasSnapping", false); }

}  // namespace

// Time counted from the object's own start: at composition time 5 an object starting at 2 is at 3.
// Without a composition or an object it is 0.
double ANCanvas::LocalTime(ANObject* object) const {
  ANComposition* c = Composition();
  return c && object ? c->currentTime - object->start : 0;
}

// Without an object the point stays in composition coordinates.
ANPoint ANCanvas::ClientToLocal(ANObject* object, int x, int y) const {
  ANPoint p = ClientToComposition(x, y);
  if (object) object->CompositionToObject(&p, LocalTime(object));
  return p;
}

POINT ANCanvas::LocalToClient(ANObject* object, const ANPoint& local) const {
  ANPoint p = local;
  if (object) object->ObjectToComposition(&p, LocalTime(object));
  return CompositionToClient(p);
}

ANPoint ANCanvas::SnappedCompositionPoint(int x, int y) {
  ANPoint p = ClientToComposition(x, y);
  ANComposition* c = Composition();
  if (c && GridSnapping()) {
    // SnapPoint gives an offset to the grid, not a position, hence the addition. Only the start
    // point and the resizing of a new shape pass through here; later vertices use ClientToLocal
    // and are not snapped.
    const ANPoint snap = grid_.SnapPoint(p, c->aspectNumerator, c->aspectDenominator, View());
    p = ANPoint{p.x + snap.x, p.y + snap.y};
  }
  return p;
}

// Needs path_.start to be set already. The new vertex becomes the focus, which is how a drag in
// the same gesture finds the vertex whose control points it pulls.
void ANCanvas::AddFirstPathVertex(ANObject* object) {
  ANPropertyShapePath* path = object->GetShapePath();
  if (!path) return;
  ANPoint local = path_.start;
  object->CompositionToObject(&local, LocalTime(object));
  const int i = path->AddVertex(local);
  if (i < 0) return;
  path->SelectVertex(i, true);
  path_.focus = ANVertexFocus{-1, i, kVertexPartPoint};
}

void ANCanvas::CreateShape() {
  ANComposition* c = Composition();
  const wchar_t* step = ShapeToolStepName(tool_);
  if (!c || !step) return;
  const bool namedByTool = SVarTestVariant("KESTROVANamingbasedontoolon", "KESTROVANamingbasedontooloff") == 0;
  wchar_t name[260];
  c->MakeUniqueObjectName(name, ShapeToolBaseName(tool_, namedByTool));
  const bool bezierDrawing = path_.bezierDrawing;
  // Drops what the previous shape left behind, such as its closing flag and focus. Only
  // bezierDrawing is carried across the reset.
  path_ = ANPathEditState{};
  stroke_.Clear();
  lastStrokePaint_ = RECT{0, 0, 0, 0};
  path_.bezierDrawing = bezierDrawing;
  path_.start = SnappedCompositionPoint(down_.x, down_.y);
  ANObjectShape* shape = nullptr;
  if (tool_ == kCanvasToolRectangle)
    shape = new (std::nothrow) ANObjectRectangle(name, path_.start);
  else if (tool_ == kCanvasToolEllipse)
    shape = new (std::nothrow) ANObjectEllipse(name, path_.start);
  else
    shape = new (std::nothrow) ANObjectShape(name, 0, path_.start);
  if (!shape) return;
  // Announced after the allocation, so that a failure leaves no empty undo step, and before the
  // shape is linked into the composition.
  BeginEditStep(step);
  shape->fillKind = AN_SHAPE_FILL_SOLID;
  const bool stroke = tool_ == kCanvasToolPencil || tool_ == kCanvasToolLine;
  ANPropertyShapePath* path = shape->GetShapePath();
  if (stroke) {
    shape->fillKind = AN_SHAPE_FILL_NONE;
    if (path) path->openFigure = 1;
    if (ANPropertyColor* colour = shape->GetStrokeColor())
      colour->track.value = ANColor::FromColorRef(drawingTools_.lineColour);
    // The width is stored in thousandths: a brush size of 5 becomes 0.005.
    if (ANPropertyNumber* width = shape->GetStrokeWidth()) width->track.value = drawingTools_.brushSize * 0.001;
  } else if (tool_ == kCanvasToolPolyLine || tool_ == kCanvasToolBezier) {
    shape->fillKind = AN_SHAPE_FILL_NONE;
    if (ANPropertyNumber* width = shape->GetStrokeWidth()) width->track.value = 0.001;
    if (path && tool_ == kCanvasToolPolyLine) path->polyline = path->openFigure = 1;
    if (tool_ == kCanvasToolBezier) path_.bezierDrawing = true;
  }
  shape->duration = c->duration;
  // The front of the list is the top of the stacking order.
  shape->next = c->objects;
  c->objects = shape;
  c->editProperty = nullptr;
  c->SetEditMode(shape, 2);
  // Rectangles and ellipses get their geometry from the drag through SetSize. The other tools need
  // a vertex at the start point for the next click or stroke to continue from.
  if (tool_ != kCanvasToolRectangle && tool_ != kCanvasToolEllipse) AddFirstPathVertex(shape);
  if (tool_ == kCanvasToolCustomShape || tool_ == kCanvasToolPolyLine || tool_ == kCanvasToolBezier)
    NotifyParent(5007, reinterpret_cast<WPARAM>(shape), 1);
  else
    NotifyParent(5005, 0, 0);
}

void ANCanvas::ResizeNewShape(int x, int y) {
  ANObjectShape* shape = EditedShape(Composition());
  if (!shape) return;
  const ANPoint p = SnappedCompositionPoint(x, y);
  // Measured from the fixed start point on each move, so the shape can shrink again as well as
  // grow. Shift is read each time too, so pressing or releasing it during the drag takes effect at
  // the next move.
  const ANPoint size = NewShapeSize(path_.start, p, (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0);
  shape->SetSize(size.x, size.y);
  NotifyParent(5003, reinterpret_cast<WPARAM>(shape), 0);
  NotifyParent(5005, 0, 0);
}

void ANCanvas::AddPathVertex() {
  ANObjectShape* shape = EditedShape(Composition());
  ANPropertyShapePath* path = shape ? shape->GetShapePath() : nullptr;
  if (!path) return;
  const int v = HitTestVertex(shape, path, down_);
  // The poly line adds a vertex even when the click hit an existing one, then goes on to the test
  // below. A click on its first vertex therefore both draws the segment back to it and closes the
  // path. The other tools get past this block only by hitting a vertex.
  if (v < 0 || tool_ == kCanvasToolPolyLine) {
    BeginEditStep(L"Add a vertex");
    const int i = path->AddVertex(ClientToLocal(shape, down_.x, down_.y));
    if (i >= 0) {
      path->SelectVertex(i, true);
      path_.focus = ANVertexFocus{-1, i, kVertexPartPoint};
    }
    NotifyParent(5006, 0, 0);
    NotifyParent(5005, 0, 0);
    if (tool_ != kCanvasToolPolyLine) return;
  }
  if (HasCapture(this)) ReleaseCapture();
  // A click on another existing vertex adds nothing.
  if (v != 0) return;
  BeginEditStep(L"Finish editing shape");
  if (tool_ == kCanvasToolPolyLine || tool_ == kCanvasToolBezier) {
    shape->fillKind = AN_SHAPE_FILL_SOLID;
    path_.bezierDrawing = false;
  }
  // Read by FinishDrawing, which then moves the shape to edit mode 1 with its fill colour as the
  // edited property.
  path_.closingPath = true;
}

void ANCanvas::CreateControlPoints(int x, int y) {
  ANComposition* c = Composition();
  if (!c || !c->editTarget || (c->editMode != 2 && c->editMode != 4)) return;
  ANObject* target = c->editTarget;
  // The focus names both the path and the vertex. Both are checked before the undo step is
  // announced, so a drag without a focused vertex changes nothing.
  ANPropertyShapePath* path = EditedPath(path_.focus.mask);
  if (!path || path_.focus.index < 0) return;
  BeginEditStep(L"Create vertex control points");
  path->SetMirroredControlPoints(path_.focus.index, LocalTime(target), ClientToLocal(target, x, y));
  // Keeps ShapeToolButtonUp from replacing the dragged handles with its default ones.
  path_.handlesDragged = true;
  NotifyParent(5003, reinterpret_cast<WPARAM>(target), 0);
  NotifyParent(5005, 0, 0);
}

void ANCanvas::AddStrokePoint(int x, int y, bool pencil) {
  ANObjectShape* shape = EditedShape(Composition());
  ANPropertyShapePath* path = shape ? shape->GetShapePath() : nullptr;
  if (!path) return;
  const ANPoint p = ClientToLocal(shape, x, y);
  if (pencil) {
    // The point waits in the stroke for the button up, which hands the
    // whole stroke to the path: the frame is not rendered again meanwhile,
    // only the new segment is drawn over it.
    const int n = stroke_.Count();
    // The first segment begins at the start point, which is already vertex 0 of the path and is
    // not kept in the stroke.
    const POINT from = n > 0 ? stroke_.ClientPoints()[n - 1] : CompositionToClient(path_.start);
    if (!stroke_.Add(p, POINT{x, y})) return;
    // The index the point's vertex will have, after the first one.
    path_.focus = ANVertexFocus{-1, n + 1, kVertexPartPoint};
    PaintStrokeSegment(from, POINT{x, y});
    return;
  }
  // The line's end follows the pointer in its path; the frame is not
  // rendered again meanwhile: the places of the line before and after are
  // painted again, with the line drawn over the frame.
  const RECT before = LineRubberRect(shape, path);
  // RemoveLastVertex never takes the only vertex, so the first move goes from one vertex to two,
  // and each later move replaces the second.
  RemoveLastVertex(path);
  path->AddVertex(p);
  const RECT after = LineRubberRect(shape, path);
  // The old place is included so that painting also erases the line's previous position.
  UnionRect(&lastStrokePaint_, &before, &after);
  if (Window()) {
    InvalidateRect(Window(), &lastStrokePaint_, FALSE);
    UpdateWindow(Window());
  }
}

// With a single vertex both ends coincide, and the result is a small square around it.
RECT ANCanvas::LineRubberRect(ANObject* shape, ANPropertyShapePath* path) const {
  const int n = path->GetVertexCount();
  if (n == 0) return RECT{0, 0, 0, 0};
  ANPoint a, b;
  path->GetVertexPoint(LocalTime(shape), 0, &a);
  path->GetVertexPoint(LocalTime(shape), n - 1, &b);
  return StrokeSegmentBounds(LocalToClient(shape, a), LocalToClient(shape, b), StrokePenWidth());
}

// Empties the stroke even when the shape is gone or the path could not take the points. The call
// that FinishDrawing might make after FinishStroke therefore finds nothing to add twice.
void ANCanvas::CommitPencilStroke() {
  if (stroke_.Count() == 0) return;
  ANObjectShape* shape = EditedShape(Composition());
  ANPropertyShapePath* path = shape ? shape->GetShapePath() : nullptr;
  if (path) {
    path->openFigure = 1;
    if (!path->AddVertices(stroke_.LocalPoints(), stroke_.Count()))
      LogText(L"Canvas: not enough memory for the pencil's stroke");
  }
  stroke_.Clear();
  lastStrokePaint_ = RECT{0, 0, 0, 0};
}

int ANCanvas::StrokePenWidth() const {
  // The stroke's width is brush size thousandths of the frame's height.
  const POINT top = CompositionToClient(ANPoint{0, 0}), bottom = CompositionToClient(ANPoint{0, 1});
  // The frame spans 0 to 1 vertically, so its height in pixels scales the pen: brush size 5 on a
  // frame 600 pixels high gives 3. Thin strokes still get one pixel.
  return std::max(1, int(std::lround(drawingTools_.brushSize * 0.001 * std::abs(bottom.y - top.y))));
}

// The caller must delete the pen. Round caps let segments that are painted one at a time meet
// without gaps at the corners.
HPEN ANCanvas::CreateStrokePen(int* width) const {
  *width = StrokePenWidth();
  LOGBRUSH brush = {BS_SOLID, drawingTools_.lineColour, 0};
  return ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_ROUND | PS_JOIN_ROUND, DWORD(*width), &brush, 0, nullptr);
}

void ANCanvas::PaintStrokeSegment(POINT a, POINT b) {
  // Cleared first, so that an early return does not leave the area of an earlier segment behind.
  lastStrokePaint_ = RECT{0, 0, 0, 0};
  HWND window = Window();
  HDC dc = window ? GetDC(window) : nullptr;
  if (!dc) return;
  int penWidth = 1;
  HPEN pen = CreateStrokePen(&penWidth);
  // The shape is drawn inside the frame only.
  const RECT frame = FrameClientRect();
  IntersectClipRect(dc, frame.left, frame.top, frame.right, frame.bottom);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, a.x, a.y, nullptr);
  LineTo(dc, b.x, b.y);
  SelectObject(dc, old);
  DeleteObject(pen);
  ReleaseDC(window, dc);
  const RECT segment = StrokeSegmentBounds(a, b, penWidth);
  if (!IntersectRect(&lastStrokePaint_, &segment, &frame)) lastStrokePaint_ = RECT{0, 0, 0, 0};
}

void ANCanvas::PaintPencilStroke(HDC dc) {
  const int n = stroke_.Count();
  ANObjectShape* shape = EditedShape(Composition());
  // The line tool keeps its points in the path rather than in stroke_, so it is handled before the
  // test for an empty stroke.
  if (shape && tool_ == kCanvasToolLine && HasCapture(this)) {
    PaintLineRubber(dc, shape);
    return;
  }
  if (n == 0 || !shape) return;
  // Mapped again from the shape's space: the view may have changed since
  // the points were recorded.
  LArray<POINT> points(uint32_t(n) + 1);
  if (!points.data) return;
  points[0] = CompositionToClient(path_.start);
  for (int i = 0; i < n; ++i) points[uint32_t(i) + 1] = LocalToClient(shape, stroke_.LocalPoints()[i]);
  int penWidth = 1;
  HPEN pen = CreateStrokePen(&penWidth);
  const RECT frame = FrameClientRect();
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, frame.left, frame.top, frame.right, frame.bottom);
  SelectObject(dc, pen);
  Polyline(dc, points.data, n + 1);
  // Restoring gives the caller back its clipping and also deselects the pen, which must happen
  // before the pen is deleted.
  RestoreDC(dc, saved);
  DeleteObject(pen);
}

void ANCanvas::PaintLineRubber(HDC dc, ANObject* shape) {
  ANPropertyShapePath* path = shape->GetShapePath();
  const int n = path ? path->GetVertexCount() : 0;
  if (n < 2) return;
  ANPoint a, b;
  path->GetVertexPoint(LocalTime(shape), 0, &a);
  path->GetVertexPoint(LocalTime(shape), n - 1, &b);
  const POINT ends[2] = {LocalToClient(shape, a), LocalToClient(shape, b)};
  int penWidth = 1;
  HPEN pen = CreateStrokePen(&penWidth);
  const RECT frame = FrameClientRect();
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, frame.left, frame.top, frame.right, frame.bottom);
  SelectObject(dc, pen);
  Polyline(dc, ends, 2);
  RestoreDC(dc, saved);
  DeleteObject(pen);
}

// Removal works on the selection, so everything else is deselected first; otherwise other selected
// vertices would go too. The first vertex is always kept.
void ANCanvas::RemoveLastVertex(ANPropertyShapePath* path) {
  const int n = path->GetVertexCount();
  if (n <= 1) return;
  path->DeselectAllVertices();
  path->SelectVertex(n - 1, true);
  path->RemoveSelectedVertices();
}

void ANCanvas::FinishStroke(int x, int y, bool pencil) {
  ANComposition* c = Composition();
  path_.focus = ANVertexFocus{};
  ANObjectShape* shape = EditedShape(c);
  ANPropertyShapePath* path = shape ? shape->GetShapePath() : nullptr;
  if (pencil) {
    if (path) BeginEditStep(L"Change vertex");
    CommitPencilStroke();
    if (path) {
      // Smoothing needs the whole stroke in the path, so it follows the commit.
      SmoothPencilPath(path, drawingTools_.brushSize, drawingTools_.smoothing);
      NotifyParent(5006, 0, 0);
    }
  } else if (path) {
    const ANPoint p = ClientToLocal(shape, x, y);
    // The end that followed the pointer is replaced by one at the release point.
    RemoveLastVertex(path);
    path->AddVertex(p);
  }
  FinishDrawing();
  // The pencil argument is used here because FinishDrawing may already have put tool_ back to
  // select.
  CountUsage(pencil ? L"objpencil" : L"objline");
  if (!SVarIsOn(pencil ? L"Aa9b" : L"Mlej")) PostNotifyParent(6, 0, 0);
}

void ANCanvas::FinishShape() {
  // From outside a gesture (Escape, a change of tool): its own undo step.
  stepAnnounced_ = false;
  FinishDrawing();
}

bool ANCanvas::IsBuildingPath() const {
  ANComposition* c = Composition();
  if (!c || c->editMode != 2 || !c->editTarget) return false;
  // The bezierDrawing flag keeps this true after ShapeToolButtonUp has switched the Bezier tool to
  // select while the path is still being built.
  return path_.bezierDrawing || tool_ == kCanvasToolCustomShape || tool_ == kCanvasToolPolyLine ||
         tool_ == kCanvasToolBezier;
}

void ANCanvas::FinishDrawing() {
  ANComposition* c = Composition();
  if (stroke_.Count() > 0) {
    // A pencil stroke ended from outside its gesture (Escape, a change of
    // tool) keeps the points it recorded.
    if (EditedShape(c)) BeginEditStep(L"Finish editing shape");
    CommitPencilStroke();
  }
  // With nothing in edit mode 2 the current tool stays chosen.
  if (!c || c->editMode != 2 || !c->editTarget) return;
  ANObject* target = c->editTarget;
  // Remembered before the reset, because the branches below depend on which tool was drawing.
  const int a = tool_;
  tool_ = kCanvasToolSelect;
  ANObjectShape* shape = target->type == AN_TYPE_OBJECT_SHAPE ? static_cast<ANObjectShape*>(target) : nullptr;
  if (shape) path_.bezierDrawing = false;
  const bool closing = path_.closingPath;
  if (shape && shape->IsEmptyShape()) {
    if (a == kCanvasToolCustomShape) {
      // No usable path: the main window removes the shape.
      PostNotifyParent(4, reinterpret_cast<WPARAM>(target), 0);
      return;
    }
    BeginEditStep(L"Finish editing shape");
    // A shape left without extent, such as a rectangle clicked but not dragged, gets a default
    // size: with an aspect of 1.6 it is 0.4 by 0.25.
    shape->SetSize(c->Aspect() * 0.25, 0.25);
  }
  if (shape && (a == kCanvasToolCustomShape || a == kCanvasToolBezier || closing)) {
    BeginEditStep(L"Finish editing shape");
    shape->fillKind = AN_SHAPE_FILL_SOLID;
    c->SetEditMode(target, 1);
    c->editProperty = shape->GetFillColor();
    NotifyParent(5003, reinterpret_cast<WPARAM>(target), 0);
    NotifyParent(5006, 0, 0);
    NotifyParent(5067, reinterpret_cast<WPARAM>(target), 0);
  }
  BeginEditStep(L"Finish editing shape");
  // Follows the default size above, since the centre depends on the final geometry.
  target->CenterAnchorPoint(LocalTime(target));
  c->ClearSelection();
  target->isSelected = 1;
  if (a == kCanvasToolPolyLine && shape) {
    shape->fillKind = AN_SHAPE_FILL_NONE;
    CountUsage(L"polyline");
  }
  if (a != kCanvasToolSelect && a != kCanvasToolCustomShape) {
    // FinishStroke tests the same two switches before it posts notification 6, so the two places
    // have to agree.
    const bool stays = (a == kCanvasToolPencil && SVarIsOn(L"Aa9b")) || (a == kCanvasToolLine && SVarIsOn(L"Mlej"));
    NotifyParent(stays ? 5050 : 5007, reinterpret_cast<WPARAM>(target), 1);
  } else {
    NotifyParent(5006, 0, 0);
  }
  NotifyParent(5005, 0, 0);
  UpdateCursor();
}

void ANCanvas::ShapeToolButtonDown() {
  ANComposition* c = Composition();
  switch (tool_) {
    case kCanvasToolRectangle:
    case kCanvasToolEllipse:
    case kCanvasToolPencil: CreateShape(); break;
    case kCanvasToolCustomShape:
    case kCanvasToolPolyLine:
    case kCanvasToolBezier:
      // Edit mode 2 means that a shape is already under construction, so the click extends it
      // instead of starting another.
      if (c && c->editMode == 2)
        AddPathVertex();
      else
        CreateShape();
      break;
    case kCanvasToolLine:
      if (!c || c->editMode != 2) CreateShape();
      break;
    default: LogText(L"Canvas: this tool's gesture is not available yet"); break;
  }
}

// False means that the tool has no drag here; a pencil move that is too short still counts as
// handled.
bool ANCanvas::ShapeToolDrag(int x, int y) {
  switch (tool_) {
    case kCanvasToolRectangle:
    case kCanvasToolEllipse: ResizeNewShape(x, y); break;
    case kCanvasToolCustomShape:
    case kCanvasToolBezier: CreateControlPoints(x, y); break;
    case kCanvasToolPencil: {
      const double step = CharsToPixelsX(float(PencilStepChars(drawingTools_.smoothing)));
      const double dx = x - last_.x, dy = y - last_.y;
      // Closer than the step to the last recorded point: ignored, the last
      // point stays.
      if (dx * dx + dy * dy <= step * step) return true;
      AddStrokePoint(x, y, true);
      break;
    }
    case kCanvasToolLine: AddStrokePoint(x, y, false); break;
    default: return false;
  }
  // Reached only by moves that were acted on, so several short pencil moves add up until they
  // exceed the step.
  last_ = POINT{x, y};
  return true;
}

bool ANCanvas::ShapeToolButtonUp(int x, int y) {
  ANComposition* c = Composition();
  if (!c) return false;
  // The handle is placed 3 pixels left of the release point. The first vertex of a path gets none,
  // as the count must exceed 1.
  if (tool_ == kCanvasToolBezier && !path_.handlesDragged && c->editMode == 2 && c->editTarget) {
    ANPropertyShapePath* path = c->editTarget->GetShapePath();
    // A click without a drag gives the new vertex short default handles.
    if (path && path->GetVertexCount() > 1) CreateControlPoints(x - 3, y);
  }
  if (path_.pathChanged) {
    path_.pathChanged = false;
    NotifyParent(5006, 0, 0);
  }
  if (tool_ == kCanvasToolRectangle || tool_ == kCanvasToolEllipse) FinishDrawing();
  // Copied after FinishDrawing, which normally has set the tool to select by now, so a finished
  // rectangle or ellipse makes this method return false.
  const int tool = tool_;
  path_.focus = ANVertexFocus{};
  path_.handlesDragged = false;
  if (tool == kCanvasToolPencil || tool == kCanvasToolLine) {
    FinishStroke(x, y, tool == kCanvasToolPencil);
    return true;
  }
  if (tool == kCanvasToolBezier) tool_ = kCanvasToolSelect;
  return tool != kCanvasToolSelect;
}
