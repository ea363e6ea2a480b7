// Vertex, path and mask editing: hit tests of vertices, control points and
// edges, vertex selection, the drags that move vertices and control
// points, the vertex menu and its commands. Every change is announced as
// one undo step per gesture (code 5001) before the model changes.
#include "canvas/ANCanvasVertexEdit.h"

#include <algorithm>

#include "canvas/ANCanvas.h"
#include "canvas/ANCanvasShapeTools.h"
#include "model/ANMask.h"
#include "model/ANMatrix.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "model/ANTransform.h"
#include "product/SVarTest.h"

namespace {

// The object's mask list when it has one (never created here).
ANMaskList* FindMasks(ANObject* object) {
  // The type is checked before the cast, so a node of another type under this id answers null just
  // as a missing one does.
  ANPropertyNode* node = object ? ANPropertyNode::FindById(object, anprop::kMaskList) : nullptr;
  return node && node->type == AN_TYPE_PROPERTY_MASK_LIST ? static_cast<ANMaskList*>(node) : nullptr;
}

// The high bit tells whether the key is down at the moment of the call. The low bits are masked
// off because they say nothing about the present state.
bool KeyHeld(int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }

// Compares squared distances, so no root is needed, and a point exactly on the radius counts as a
// hit: an offset of 3 and 4 with radius 5 gives 25 <= 25.
bool Within(POINT a, POINT b, int radius) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy <= double(radius) * radius;
}

// The index counts every mask in list order, selected or not, which is how the mask number in
// path_.focus is counted too. A negative index or one past the end answers null.
ANMask* MaskAt(ANMaskList* masks, int index) {
  int i = 0;
  for (ANMask* m = masks ? masks->First() : nullptr; m; m = static_cast<ANMask*>(m->next), ++i)
    if (i == index) return m;
  return nullptr;
}

}  // namespace

// Removes the selected vertices of each selected mask and deletes a mask whose path ends up empty.
// The answer tells whether anything was removed; *removedMasks counts the deleted masks, so the
// caller knows when pointers to masks may have gone stale.
bool RemoveSelectedMaskVertices(ANMaskList* masks, int* removedMasks) {
  *removedMasks = 0;
  if (!masks) return false;
  bool removed = false;
  ANPropertyShapePath* remembered = nullptr;
  int rememberedFirst = 0;
  // link holds the address of the pointer that leads to the current mask, first the list head and
  // later some mask's next. Unlinking is then the same assignment for the first mask as for a
  // later one.
  ANNode** link = &masks->children;
  while (*link) {
    ANMask* m = static_cast<ANMask*>(*link);
    ANPropertyShapePath* path = m->selected ? m->GetPath() : nullptr;
    // The first selected index has to be read before the removal, which takes that selection away.
    // A mask that is not selected, has no path or has no selected vertex gives -1 and is passed
    // over.
    const int k = path ? path->GetFirstSelectedVertex() : -1;
    if (k < 0) {
      link = &m->next;
      continue;
    }
    path->RemoveSelectedVertices();
    removed = true;
    // The mask is unlinked before it is deleted. link stays where it is, because *link already
    // leads to the following mask; advancing it here would skip that one.
    if (path->GetVertexCount() == 0) {
      *link = m->next;
      delete m;
      ++*removedMasks;
      if (remembered == path) remembered = nullptr;
      continue;
    }
    remembered = path;
    rememberedFirst = k;
    link = &m->next;
  }
  // Leaves one vertex selected, in the last path that lost vertices and still has some: the one
  // before the first removed. If vertex 3 was the first removed, 2 is selected; if it was 0, the
  // new vertex 0 is.
  if (remembered) remembered->SelectVertex(std::max(rememberedFirst - 1, 0), true);
  return removed;
}

// The canvas's part.

ANPropertyShapePath* ANCanvas::EditedPath(int maskIndex) const {
  // maskIndex matters in edit mode 4 alone; callers in mode 2 pass -1. Null covers a missing
  // target, a target that is not a shape in mode 2, a mask index out of range and the other edit
  // modes, so callers need one test for all of them.
  ANComposition* c = Composition();
  if (!c || !c->editTarget) return nullptr;
  if (c->editMode == 2) return c->editTarget->type == AN_TYPE_OBJECT_SHAPE ? c->editTarget->GetShapePath() : nullptr;
  if (c->editMode == 4) {
    ANMask* m = MaskAt(FindMasks(c->editTarget), maskIndex);
    return m ? m->GetPath() : nullptr;
  }
  return nullptr;
}

int ANCanvas::HitTestVertex(ANObject* object, ANPropertyShapePath* path, POINT point) const {
  if (!object || !path) return -1;
  const double t = LocalTime(object);
  // The search for the nearest vertex runs in the object's own space, but the hit is decided after
  // mapping that vertex back to client pixels. The tolerance on screen therefore does not change
  // with the zoom or the object's scale.
  const int v = path->FindNearestVertex(t, ClientToLocal(object, point.x, point.y));
  if (v < 0) return -1;
  ANPoint p;
  path->GetVertexPoint(t, v, &p);
  return Within(LocalToClient(object, p), point, CharsToPixelsX(0.5f)) ? v : -1;
}

int ANCanvas::HitTestEdge(ANObject* object, ANPropertyShapePath* path, POINT point) const {
  ANComposition* c = Composition();
  if (!c || !object || !path || c->viewZoom == 0) return -1;
  // The object's matrix, then the view's: the edge in client pixels.
  ANMatrix objectMatrix, view, toClient;
  ComposeObjectMatrix(object->GetTransform(), LocalTime(object), &objectMatrix);
  BuildViewMatrix(&view);
  ANMatrix::Multiply(objectMatrix, view, &toClient);
  // The pointer is passed in client pixels together with the matrix that brings the path there, so
  // the tolerance is in pixels as well. The answer is an edge index, which VertexMenuAt stores in
  // path_.focus.index.
  return path->HitTestSegment(ANPoint{double(point.x), double(point.y)}, toClient, LocalTime(object),
                              CharsToPixelsX(0.5f));
}

// Tests the control points around selected vertices: both of the vertex itself, then the two that
// face it from its neighbours. With 4 vertices and vertex 0 selected, the order is previous and
// next of 0, next of 3, previous of 1. The first hit wins; on a miss *index is -1 and *part 0.
bool ANCanvas::HitTestControlPoint(ANObject* object, ANPropertyShapePath* path, POINT point, int* index,
                                   int* part) const {
  *index = -1;
  *part = 0;
  if (!object || !path) return false;
  const ANVertexArray a = path->track.ValueAt(LocalTime(object));
  const int n = a.Count();
  const int radius = CharsToPixelsX(1.5f);
  // A control point that lies on its vertex is absent and not grabbed.
  auto hit = [&](int i, int which) {
    const ANPoint& cpoint = which == kVertexPartPrevious ? a[i].cp : a[i].cn;
    if (cpoint.Equals(a[i].v) || !Within(LocalToClient(object, cpoint), point, radius)) return false;
    *index = i;
    *part = which;
    return true;
  };
  for (int i = 0; i < n; ++i) {
    if (!path->IsVertexSelected(i)) continue;
    if (hit(i, kVertexPartPrevious) || hit(i, kVertexPartNext)) return true;
    // With a single vertex both neighbour indexes would come back to the vertex itself, whose
    // control points have just been tested.
    if (n < 2) return false;
    if (hit(i == 0 ? n - 1 : i - 1, kVertexPartNext) || hit((i + 1) % n, kVertexPartPrevious)) return true;
  }
  return false;
}

// Unlike HitTestControlPoint this ignores the selection and looks at the control points of every
// vertex, and it does not tell which one was hit.
bool ANCanvas::IsOverControlPoint(ANObject* object, ANPropertyShapePath* path, POINT point) const {
  if (!object || !path) return false;
  const ANVertexArray a = path->track.ValueAt(LocalTime(object));
  const int radius = CharsToPixelsX(1.5f);
  for (int i = 0; i < a.Count(); ++i)
    for (const ANPoint* q : {&a[i].cp, &a[i].cn})
      if (!q->Equals(a[i].v) && Within(LocalToClient(object, *q), point, radius)) return true;
  return false;
}

// A pure query that leaves selection and focus alone. For a shape any control point counts, while
// for masks only selected masks are looked at, and there only control points around selected
// vertices.
bool ANCanvas::IsOverPathPoint(POINT point) const {
  ANComposition* c = Composition();
  if (!c || !c->editTarget) return false;
  ANObject* target = c->editTarget;
  if (c->editMode == 2) {
    ANPropertyShapePath* path = target->type == AN_TYPE_OBJECT_SHAPE ? target->GetShapePath() : nullptr;
    return path && (HitTestVertex(target, path, point) >= 0 || IsOverControlPoint(target, path, point));
  }
  if (c->editMode != 4) return false;
  ANMaskList* masks = FindMasks(target);
  for (ANMask* m = masks ? masks->First() : nullptr; m; m = static_cast<ANMask*>(m->next)) {
    ANPropertyShapePath* path = m->selected ? m->GetPath() : nullptr;
    int index = -1, part = 0;
    if (path && (HitTestVertex(target, path, point) >= 0 || HitTestControlPoint(target, path, point, &index, &part)))
      return true;
  }
  return false;
}

// Handles a press in an edit mode, trying vertices before control points, so a vertex wins where
// both are in reach. True means the press was used here; false means nothing was hit and there was
// no selection to clear, and then no undo step is announced.
bool ANCanvas::SelectVertexAt(int x, int y) {
  ANComposition* c = Composition();
  if (!c || !c->editTarget) return false;
  ANObject* target = c->editTarget;
  const POINT point{x, y};
  const bool exclusive = !KeyHeld(VK_SHIFT);
  if (c->editMode == 2) {
    ANPropertyShapePath* path = target->type == AN_TYPE_OBJECT_SHAPE ? target->GetShapePath() : nullptr;
    if (!path) return false;
    const int v = HitTestVertex(target, path, point);
    if (v >= 0) {
      // Vertex 0 has this meaning only while a curve is being drawn. Another vertex hit during
      // drawing is selected in the ordinary way below.
      if (path_.bezierDrawing && v == 0) {
        // The first vertex closes the curve at the button up.
        BeginEditStep(L"Finish editing shape");
        path_.bezierDrawing = false;
        static_cast<ANObjectShape*>(target)->fillKind = AN_SHAPE_FILL_SOLID;
        path_.closingPath = true;
        // The flags are set before this call because ReleaseCapture sends WM_CAPTURECHANGED before
        // it returns, so code reacting to that message already finds the path marked as closing.
        if (HasCapture(this)) ReleaseCapture();
        return true;
      }
      BeginEditStep(L"Select a shape vertex");
      path_.focus = ANVertexFocus{-1, v, kVertexPartPoint};
      if (path->SelectVertex(v, exclusive)) NotifyParent(5006, 1, 0);
      RepaintNow(this);
      return true;
    }
    int index = -1, part = 0;
    if (HitTestControlPoint(target, path, point, &index, &part)) {
      // Grabbing a control point changes only the focus, so no step is announced yet. MoveVertices
      // announces it once the drag really moves the point.
      path_.focus = ANVertexFocus{-1, index, part};
      return true;
    }
    // During drawing a press on an empty place adds the next vertex, so it must be caught before
    // the code below that clears the selection.
    if (path_.bezierDrawing) {
      tool_ = kCanvasToolBezier;
      AddPathVertex();
      return true;
    }
    if (path->GetFirstSelectedVertex() < 0) return false;
    BeginEditStep(L"Remove vertex selection");
    path->DeselectAllVertices();
    NotifyParent(5006, 1, 0);
    RepaintNow(this);
    return true;
  }
  if (c->editMode != 4) return false;
  ANMaskList* masks = FindMasks(target);
  int d = 0;
  // d advances for skipped masks too, since continue still runs the loop's increment. That keeps
  // it equal to the index MaskAt expects when the focus is used later.
  for (ANMask* m = masks ? masks->First() : nullptr; m; m = static_cast<ANMask*>(m->next), ++d) {
    ANPropertyShapePath* path = m->selected ? m->GetPath() : nullptr;
    if (!path) continue;
    const int v = HitTestVertex(target, path, point);
    if (v >= 0) {
      BeginEditStep(L"Select a mask vertex");
      path_.focus = ANVertexFocus{d, v, kVertexPartPoint};
      if (masks->SelectVertex(d, v, exclusive)) NotifyParent(5006, 1, 0);
      RepaintNow(this);
      return true;
    }
    int index = -1, part = 0;
    if (HitTestControlPoint(target, path, point, &index, &part)) {
      path_.focus = ANVertexFocus{d, index, part};
      return true;
    }
  }
  // Masks that are not selected are included here, so vertices still selected in one of them are
  // also cleared by a press on an empty place.
  bool any = false;
  for (ANMask* m = masks ? masks->First() : nullptr; m && !any; m = static_cast<ANMask*>(m->next))
    if (ANPropertyShapePath* p = m->GetPath()) any = p->GetFirstSelectedVertex() >= 0;
  if (!any) return false;
  BeginEditStep(L"Remove vertex selection");
  masks->DeselectAllVertices();
  NotifyParent(5006, 1, 0);
  RepaintNow(this);
  return true;
}

// The band only adds to the selection: a vertex it has taken stays selected when the band shrinks
// again. Vertices are compared in composition space, where the band is a plain rectangle even if
// the object is rotated, and a vertex on the band's border is taken.
void ANCanvas::SelectVerticesInBand(POINT point) {
  ANComposition* c = Composition();
  band_.moved_ = true;
  band_.current_ = point;
  if (!c || !c->editTarget) return;
  ANObject* target = c->editTarget;
  const LRectD band =
      NormalizeRect(ClientToComposition(band_.start_.x, band_.start_.y), ClientToComposition(point.x, point.y));
  const double t = LocalTime(target);
  auto take = [&](ANPropertyShapePath* path, int mask) {
    const ANVertexArray a = path->track.ValueAt(t);
    for (int i = 0; i < a.Count(); ++i) {
      // Passing over selected vertices means that a pointer move which takes nothing new announces
      // no step, and that the focus stays on the vertex taken last.
      if (path->IsVertexSelected(i)) continue;
      ANPoint p = a[i].v;
      target->ObjectToComposition(&p, t);
      if (p.x < band.left || p.x > band.right || p.y < band.top || p.y > band.bottom) continue;
      BeginEditStep(L"Select a shape vertex");
      path->SelectVertex(i, false);
      path_.focus = ANVertexFocus{mask, i, kVertexPartPoint};
    }
  };
  if (c->editMode == 2) {
    if (ANPropertyShapePath* path = EditedPath(-1)) take(path, -1);
  } else if (c->editMode == 4) {
    int d = 0;
    for (ANMask* m = FindMasks(target) ? FindMasks(target)->First() : nullptr; m;
         m = static_cast<ANMask*>(m->next), ++d)
      if (m->selected && m->GetPath()) take(m->GetPath(), d);
  }
  RepaintNow(this);
}

// One pointer move of a drag. A focused control point is put at the pointer itself, whereas
// selected vertices are shifted by the distance from last_, so last_ must still hold the previous
// pointer position when this runs.
void ANCanvas::MoveVertices(int x, int y) {
  ANComposition* c = Composition();
  if (!c || !c->editTarget) return;
  ANObject* target = c->editTarget;
  const double t = LocalTime(target);
  const ANPoint p = ClientToLocal(target, x, y);
  const ANPoint l = ClientToLocal(target, last_.x, last_.y);
  // Both ends are converted before subtracting, so the shift is in the object's own units and
  // axes. For an object shown at twice its size, 10 client pixels to the right become 5 units.
  const ANPoint delta{p.x - l.x, p.y - l.y};
  const bool building = tool_ == kCanvasToolPencil || tool_ == kCanvasToolLine;
  if (path_.focus.part != kVertexPartPoint && path_.focus.index >= 0) {
    ANPropertyShapePath* path = EditedPath(c->editMode == 2 ? -1 : path_.focus.mask);
    if (!path) return;
    BeginEditStep(L"Move a control point");
    // With Ctrl the opposite control point turns to stay in line through
    // the vertex, keeping its length; else it stays where it is.
    path->MoveControlPoint(path_.focus.index, path_.focus.part == kVertexPartPrevious ? 0 : 1, t, p,
                           modifier_ != kCanvasModifierCtrl);
  } else if (c->editMode == 2) {
    ANPropertyShapePath* path = EditedPath(-1);
    if (!path || path->GetFirstSelectedVertex() < 0) return;
    // While the pencil or line tool is building a path, its vertices move without a step being
    // announced here.
    if (!building) BeginEditStep(L"Move shape vertex");
    path->MoveSelectedVertices(delta, t);
    if (path->HasKeys())
      if (ANKeyBase* key = path->FindKey(t)) c->SelectOnlyKey(key);
  } else if (c->editMode == 4) {
    ANMaskList* masks = FindMasks(target);
    // Looks for something to move first, because the step has to be announced before the model
    // changes and must not be announced for nothing.
    bool any = false;
    for (ANMask* m = masks ? masks->First() : nullptr; m && !any; m = static_cast<ANMask*>(m->next))
      any = m->selected && m->GetPath() && m->GetPath()->GetFirstSelectedVertex() >= 0;
    if (!any) return;
    BeginEditStep(L"Move mask vertex");
    bool keySelected = false;
    for (ANMask* m = masks->First(); m; m = static_cast<ANMask*>(m->next)) {
      ANPropertyShapePath* path = m->selected ? m->GetPath() : nullptr;
      if (!path) continue;
      path->MoveSelectedVertices(delta, t);
      // SelectOnlyKey replaces the key selection, so just the first moved mask with keys gets to
      // choose it. The flag is set even when no key lies at t, and later masks are not tried then.
      if (!keySelected && path->HasKeys()) {
        keySelected = true;
        if (ANKeyBase* key = path->FindKey(t)) c->SelectOnlyKey(key);
      }
    }
  } else {
    return;
  }
  // Reached only after one of the branches has moved something; the early returns above leave
  // pathChanged as it was.
  path_.pathChanged = true;
  NotifyParent(5003, reinterpret_cast<WPARAM>(target), 0);
  NotifyParent(5005, 0, 0);
}

// Routes a pointer move in an edit mode to the selection band, to pulling out control points or to
// moving. False leaves the drag untaken and last_ unchanged.
bool ANCanvas::VertexDrag(int x, int y) {
  ANComposition* c = Composition();
  if (!c || !c->editTarget || (c->editMode != 2 && c->editMode != 4)) return false;
  // The band comes before the checks on selection and lock, so vertices of a locked object can
  // still be selected with it, though not moved.
  if (band_.Active()) {
    SelectVerticesInBand(POINT{x, y});
    last_ = POINT{x, y};
    return true;
  }
  if (c->GetFirstSelectedObject() != c->editTarget || (c->editTarget->flags & AN_OBJECT_LOCKED)) return false;
  // Ctrl on a vertex pulls control points out of it instead of moving it. Ctrl on a control point
  // goes to MoveVertices, which then turns the opposite one along.
  if (path_.focus.part == kVertexPartPoint && path_.focus.index >= 0 && modifier_ == kCanvasModifierCtrl)
    CreateControlPoints(x, y);
  else
    MoveVertices(x, y);
  // Updated after the move, because MoveVertices measures its shift from the old value.
  last_ = POINT{x, y};
  return true;
}

// Finds what lies under the pointer and writes the fitting commands. The answer is their number, 0
// when nothing was hit, or -1 when there must be no menu. commands needs room for five entries,
// the most a vertex can give: remove, one for control points, two conversions and close.
int ANCanvas::VertexMenuAt(int x, int y, unsigned* commands) {
  ANComposition* c = Composition();
  if (!c || !c->editTarget || (c->editMode != 2 && c->editMode != 4)) return 0;
  ANObject* target = c->editTarget;
  const POINT point{x, y};
  // down_ is kept because AddVertexOnEdge, run later from the menu, inserts the new vertex at that
  // point.
  down_ = last_ = point;
  int vertex = -1;
  bool controlPoints = false;
  bool edge = false;
  if (c->editMode == 2) {
    if (target->type != AN_TYPE_OBJECT_SHAPE) return -1;  // no menu at all
    ANPropertyShapePath* path = target->GetShapePath();
    if (!path) return -1;
    vertex = HitTestVertex(target, path, point);
    if (vertex < 0) {
      const int e = HitTestEdge(target, path, point);
      // Here the focus index is an edge, not a vertex. A miss stores -1, which makes
      // AddVertexOnEdge return without doing anything.
      path_.focus = ANVertexFocus{-1, e, kVertexPartPoint};
      edge = e >= 0;
    } else {
      // A vertex that is already selected keeps the whole selection, so the menu's commands can
      // act on several vertices. Otherwise the one under the pointer becomes the selection.
      if (!path->IsVertexSelected(vertex)) path->SelectVertex(vertex, true);
      controlPoints = path->HasControlPoints(vertex);
      NotifyParent(5006, 1, 0);
    }
  } else {
    ANMaskList* masks = FindMasks(target);
    int d = 0;
    for (ANMask* m = masks ? masks->First() : nullptr; m; m = static_cast<ANMask*>(m->next), ++d) {
      ANPropertyShapePath* path = m->selected ? m->GetPath() : nullptr;
      if (!path) continue;
      const int v = HitTestVertex(target, path, point);
      if (v >= 0) {
        if (!path->IsVertexSelected(v)) {
          masks->DeselectAllVertices();
          path->SelectVertex(v, true);
        }
        vertex = v;
        path_.focus = ANVertexFocus{d, v, kVertexPartPoint};
        controlPoints = path->HasControlPoints(v);
        NotifyParent(5006, 1, 0);
        continue;
      }
      const int e = HitTestEdge(target, path, point);
      if (e >= 0) {
        path_.focus = ANVertexFocus{d, e, kVertexPartPoint};
        edge = true;
        break;
      }
    }
  }
  int n = 0;
  if (vertex >= 0) {
    commands[n++] = kVertexCommandRemove;
    // Offers just the one of the two that would change something: removal when the vertex has
    // control points, the defaults when it has none.
    commands[n++] = controlPoints ? kVertexCommandRemoveControlPoints : kVertexCommandDefaultControlPoints;
    // The two conversions appear or stay away together, and closing the path has a separate test
    // of its own below.
    if (SVarTestVariant("KESTROVAConvertvertexon", "KESTROVAConvertvertexoff") == 0) {
      commands[n++] = kVertexCommandConvertToAngle;
      commands[n++] = kVertexCommandConvertToCurve;
    }
    if (SVarTestVariant("KESTROVAClosepathon", "KESTROVAClosepathoff") == 0) commands[n++] = kVertexCommandClosePath;
  } else if (edge) {
    commands[n++] = kVertexCommandAdd;
  }
  return n;
}

const wchar_t* VertexCommandName(unsigned command) {
  switch (command) {
    case kVertexCommandAdd: return L"Add Vertex";
    case kVertexCommandRemove: return L"Remove Selected Vertices";
    case kVertexCommandDefaultControlPoints: return L"Set Default Control Points";
    case kVertexCommandRemoveControlPoints: return L"Remove Control Points";
    case kVertexCommandConvertToCurve: return L"Convert to Curve";
    case kVertexCommandConvertToAngle: return L"Convert to Angle";
    case kVertexCommandClosePath: return L"Close Path";
    default: return L"";
  }
}

// False means nothing was under the pointer. A count of -1 answers true without showing a menu, so
// the click counts as handled. The entries' ids are the command values that OnVertexCommand
// switches on.
bool ANCanvas::ShowVertexMenu(int x, int y) {
  unsigned commands[kVertexMenuMax];
  const int n = VertexMenuAt(x, y, commands);
  if (n == 0) return false;
  if (n < 0) return true;
  HMENU menu = CreatePopupMenu();
  if (!menu) return true;
  for (int i = 0; i < n; ++i) AppendMenuW(menu, MF_STRING, commands[i], VertexCommandName(commands[i]));
  TrackPopupMenuAtCursor(menu);
  // The popup belongs to no window, so nothing else would free it.
  DestroyMenu(menu);
  return true;
}

// True means the command is one of these, not that it changed anything: the methods called return
// quietly when their conditions are not met.
bool ANCanvas::OnVertexCommand(unsigned command) {
  switch (command) {
    case kVertexCommandAdd: AddVertexOnEdge(); return true;
    case kVertexCommandRemove: RemoveSelectedVertices(); return true;
    case kVertexCommandDefaultControlPoints: SetVertexControlPoints(true); return true;
    case kVertexCommandRemoveControlPoints: SetVertexControlPoints(false); return true;
    case kVertexCommandConvertToCurve: ConvertVertexToCurve(); return true;
    case kVertexCommandConvertToAngle: ConvertVertexToAngle(); return true;
    case kVertexCommandClosePath: ClosePath(); return true;
    default: return false;
  }
}

// Relies on what VertexMenuAt left behind: the edge and its mask in path_.focus, and the clicked
// point in down_.
void ANCanvas::AddVertexOnEdge() {
  ANComposition* c = Composition();
  if (!c || !c->editTarget || path_.focus.part != kVertexPartPoint || path_.focus.index < 0) return;
  ANObject* target = c->editTarget;
  ANPropertyShapePath* path = EditedPath(c->editMode == 2 ? -1 : path_.focus.mask);
  if (!path || (c->editMode != 2 && c->editMode != 4)) return;
  // A command starts its own step.
  stepAnnounced_ = false;
  BeginEditStep(c->editMode == 2 ? L"Add shape vertex" : L"Add mask vertex");
  const double t = LocalTime(target);
  const int i = path->InsertVertexAt(ClientToLocal(target, down_.x, down_.y), t, path_.focus.index);
  // Selecting in the path reaches that path alone, so the other masks' vertices are cleared first
  // to leave the new vertex as the only selected one. FindMasks cannot be null here, because
  // EditedPath got its path through the same list.
  if (c->editMode == 4) FindMasks(target)->DeselectAllVertices();
  if (i >= 0) path->SelectVertex(i, true);
  NotifyParent(5006, 0, 0);
  NotifyParent(5005, 0, 0);
}

void ANCanvas::RemoveSelectedVertices() {
  ANComposition* c = Composition();
  if (!c || !c->editTarget) return;
  ANObject* target = c->editTarget;
  stepAnnounced_ = false;
  if (c->editMode == 2) {
    ANPropertyShapePath* path = EditedPath(-1);
    const int k = path ? path->GetFirstSelectedVertex() : -1;
    if (k < 0) return;
    // When no usable path would remain, the whole object goes instead. The notifications after
    // RemoveObject carry no pointer to it, unlike those of the ordinary case below.
    if (path->GetVertexCount() < 2 || path->AreAllVerticesSelected()) {
      BeginEditStep(L"Remove object from canvas");
      c->RemoveObject(target);
      NotifyParent(5006, 0, 0);
      NotifyParent(5005, 0, 0);
      return;
    }
    BeginEditStep(L"Remove vertices");
    path->RemoveSelectedVertices();
    // Selects the vertex before the gap so that repeated removal walks backwards along the path.
    // With 2 and 3 removed, k is 2 and vertex 1 is selected; with k at 0 it stays 0.
    path->SelectVertex(std::max(k - 1, 0), true);
    NotifyParent(5003, reinterpret_cast<WPARAM>(target), 0);
    NotifyParent(5005, 0, 0);
    return;
  }
  if (c->editMode != 4) return;
  ANMaskList* masks = FindMasks(target);
  // Asks the same conditions as RemoveSelectedMaskVertices, so the step is announced only when
  // that call will remove something.
  bool any = false;
  for (ANMask* m = masks ? masks->First() : nullptr; m && !any; m = static_cast<ANMask*>(m->next))
    any = m->selected && m->GetPath() && m->GetPath()->GetFirstSelectedVertex() >= 0;
  if (!any) return;
  BeginEditStep(L"Remove selected mask vertices");
  int removedMasks = 0;
  RemoveSelectedMaskVertices(masks, &removedMasks);
  if (!masks->First()) {
    // The last mask went: mask editing ends.
    c->editTarget = nullptr;
    c->editMode = 0;
    c->editProperty = nullptr;
  } else if (removedMasks) {
    c->editProperty = nullptr;  // it may have been one of the removed masks
  }
  NotifyParent(5002, reinterpret_cast<WPARAM>(target), 0);
  NotifyParent(5006, 0, 0);
  NotifyParent(5005, 0, 0);
}

void ANCanvas::SetVertexControlPoints(bool defaults) {
  ANComposition* c = Composition();
  if (!c || !c->editTarget) return;
  ANObject* target = c->editTarget;
  const wchar_t* step = defaults ? L"Set default control points" : L"Remove vertex control points";
  auto apply = [&](ANPropertyShapePath* path) {
    const int n = path->GetVertexCount();
    for (int i = 0; i < n; ++i) {
      if (!path->IsVertexSelected(i)) continue;
      if (defaults)
        path->SetDefaultControlPoints(i, c->currentTime);
      else
        path->RemoveControlPoints(i);
    }
  };
  stepAnnounced_ = false;
  if (c->editMode == 2) {
    ANPropertyShapePath* path = EditedPath(-1);
    if (!path) return;
    BeginEditStep(step);
    apply(path);
  } else if (c->editMode == 4) {
    ANMaskList* masks = FindMasks(target);
    // One selected mask is enough to go on, even if none of its vertices is selected; apply then
    // leaves its path as it is.
    bool open = false;
    for (ANMask* m = masks ? masks->First() : nullptr; m && !open; m = static_cast<ANMask*>(m->next))
      open = m->selected != 0;
    if (!open) return;
    BeginEditStep(step);
    for (ANMask* m = masks->First(); m; m = static_cast<ANMask*>(m->next))
      if (m->selected && m->GetPath()) apply(m->GetPath());
    NotifyParent(5002, reinterpret_cast<WPARAM>(target), 0);
  } else {
    return;
  }
  NotifyParent(5006, 0, 0);
  NotifyParent(5005, 0, 0);
}

// Works on shapes only: outside edit mode 2 the path stays null, k is -1 and nothing is announced.
// Of several selected vertices just the first is converted.
void ANCanvas::ConvertVertexToAngle() {
  ANComposition* c = Composition();
  ANPropertyShapePath* path = c && c->editMode == 2 ? EditedPath(-1) : nullptr;
  const int k = path ? path->GetFirstSelectedVertex() : -1;
  if (k < 0) return;
  stepAnnounced_ = false;
  BeginEditStep(L"Change vertex");
  path->RemoveControlPoints(k);
  MarkVertexAngle(path, k);
  NotifyParent(5006, 0, 0);
  NotifyParent(5005, 0, 0);
}

void ANCanvas::ConvertVertexToCurve() {
  ANComposition* c = Composition();
  ANPropertyShapePath* path = c && c->editMode == 2 ? EditedPath(-1) : nullptr;
  const int k = path ? path->GetFirstSelectedVertex() : -1;
  if (k < 0) return;
  const double t = LocalTime(c->editTarget);
  const ANVertexArray a = path->track.ValueAt(t);
  // A single vertex has no neighbour to take the middle with: nothing to do.
  const int neighbour = CurveNeighbour(k, a.Count());
  if (neighbour < 0) return;
  stepAnnounced_ = false;
  BeginEditStep(L"Change vertex");
  // The point halfway to the neighbour sets the reach of the new control points: from (0, 0) to a
  // neighbour at (10, 4) it is (5, 2).
  const ANPoint middle{(a[k].v.x + a[neighbour].v.x) / 2, (a[k].v.y + a[neighbour].v.y) / 2};
  path->SetMirroredControlPoints(k, t, middle);
  MarkVertexCurve(path, k);
  NotifyParent(5006, 0, 0);
  NotifyParent(5005, 0, 0);
}

// Acts on the shape's path as a whole, so unlike the conversions it needs no selected vertex.
void ANCanvas::ClosePath() {
  ANComposition* c = Composition();
  ANPropertyShapePath* path = c && c->editMode == 2 ? EditedPath(-1) : nullptr;
  if (!path) return;
  stepAnnounced_ = false;
  BeginEditStep(L"Change vertex");
  ClosePathFigure(path);
  NotifyParent(5006, 0, 0);
  NotifyParent(5005, 0, 0);
}

// Masks come first, unless mask editing is already on. A shape with masks therefore goes to mode 4
// and, on the next call, to mode 2, and so on in turn. An object that is no shape stays in mode 4
// on a second call, and one without masks enters no mode.
void ANCanvas::EnterEditMode(ANComposition* c, ANObject* object) {
  if (!c || !object) return;
  ANMaskList* masks = FindMasks(object);
  stepAnnounced_ = false;
  if (c->editMode != 4 && masks && masks->First()) {
    BeginEditStep(L"Edit mask");
    // The hit tests and drags pass over masks that are not selected, so all are selected on entry
    // to make each one editable.
    masks->SelectAll();
    c->SetEditMode(object, 4);
    NotifyParent(3, reinterpret_cast<WPARAM>(object), 0);
  } else if (object->type == AN_TYPE_OBJECT_SHAPE) {
    BeginEditStep(L"Edit shape");
    c->editProperty = nullptr;
    c->SetEditMode(object, 2);
    NotifyParent(3, reinterpret_cast<WPARAM>(object), 0);
    PostNotifyParent(5021, 0, 0);
  } else {
    return;
  }
  InvalidateWindow(this);
}

void ANCanvas::EnterEditModeAtDownPoint() {
  ANComposition* c = Composition();
  // The press must have landed on an object that was selected, and that object must still be
  // selected now.
  if (!c || !clickOnSelected_ || !target_ || !target_->isSelected) return;
  EnterEditMode(c, target_);
}
