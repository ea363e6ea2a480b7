// The canvas's side of the eraser, the restore brush and the fill tool:
// their gestures, the notifications they send and their cursors. The dabs
// and the fill themselves are ANCanvasEraser's and ANCanvasFill's.
#include "canvas/ANCanvas.h"
#include "canvas/ANCanvasEraser.h"
#include "canvas/ANCanvasFill.h"
#include "image/LImage.h"
#include "image/LImageFile.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "product/SVarTest.h"

namespace {

constexpr int kFillCursorPicture = 351;

// The RCDATA picture of the program decoded; false when the program has no
// such picture (the test programs) or it does not decode.
bool LoadPicture(int id, LImage* image) {
  const HMODULE module = GetModuleHandleW(nullptr);
  const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10));  // RT_RCDATA
  const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const void* data = loaded ? LockResource(loaded) : nullptr;
  const DWORD size = found ? SizeofResource(module, found) : 0;
  if (!data || !size) return false;
  return LoadImageFromMemory(L_IMAGE_MEMORY_PNG, image, data, size) != 0 && image->IsValid();
}

}  // namespace

void ANCanvas::EraseAt(int x, int y, bool erase, bool alongDrag) {
  ANComposition* c = Composition();
  ANObject* o = c ? c->GetFirstSelectedObject() : nullptr;
  if (!o) return;
  const ANPoint to = ClientToComposition(x, y);
  const ANPoint from = ClientToComposition(last_.x, last_.y);
  ApplyEraser(o, c->currentTime - o->start, to, alongDrag ? &from : nullptr, erase, &drawingTools_,
              SVarIsOn(L"X7bc"));
}

void ANCanvas::ApplyFillTool() {
  ANComposition* c = Composition();
  ANObject* o = c ? c->GetFirstSelectedObject() : nullptr;
  if (!o) return;
  BeginEditStep(L"Change object fill color");
  const ANFillOutcome outcome = ApplyFill(o, drawingTools_);
  if (outcome.code) NotifyParent(outcome.code, outcome.wParam, outcome.lParam);
}

void ANCanvas::SetBrushSize(float size) {
  if (size < 0) return;
  drawingTools_.brushSize = size;
  UpdateCursor();
}

bool ANCanvas::BrushToolDown(int x, int y) {
  ANComposition* c = Composition();
  erasing_ = restoring_ = false;
  if (tool_ == kCanvasToolRestore) {
    // The restore brush works on the selection as it is.
    ANObject* o = c->GetFirstSelectedObject();
    if (o) BeginEditStep(L"Restoring parts of an object");
    EraseAt(x, y, false, false);
    restoring_ = true;
    if (o) NotifyParent(5003, reinterpret_cast<WPARAM>(o), 0);
    return true;
  }
  if (tool_ != kCanvasToolEraser && tool_ != kCanvasToolFill) return false;
  // The click selects the object it hits: that is part of the step.
  BeginEditStep(tool_ == kCanvasToolEraser ? L"Erasing object" : L"Change object fill color");
  ANMatrix view;
  BuildViewMatrix(&view);
  ANObject* hit = HitTestObject(c, view, x, y, HandleRadius());
  if (hit != target_ || (hit && !hit->isSelected)) {
    target_ = hit;
    SelectTarget();
  }
  if (!target_) {
    tool_ = kCanvasToolSelect;
    NotifyParent(5053, 0, 0);
    return true;
  }
  if (tool_ == kCanvasToolFill) {
    ApplyFillTool();
    return true;
  }
  EraseAt(x, y, true, false);
  erasing_ = true;
  if (ANObject* o = c->GetFirstSelectedObject()) NotifyParent(5003, reinterpret_cast<WPARAM>(o), 0);
  return true;
}

bool ANCanvas::BrushToolMove(int x, int y) {
  const bool erase = tool_ == kCanvasToolEraser && erasing_;
  const bool restore = tool_ == kCanvasToolRestore && restoring_;
  if (!erase && !restore) return false;
  // The same point again would lay its dab twice.
  if (last_.x == x && last_.y == y) return true;
  EraseAt(x, y, erase, true);
  last_ = POINT{x, y};
  ANComposition* c = Composition();
  if (ANObject* o = c ? c->GetFirstSelectedObject() : nullptr) {
    BeginEditStep(erase ? L"Erasing object" : L"Restoring parts of an object");
    NotifyParent(5003, reinterpret_cast<WPARAM>(o), 0);
  }
  return true;
}

void ANCanvas::BrushToolUp() {
  if (tool_ == kCanvasToolEraser && erasing_) {
    erasing_ = false;
    if (!SVarIsOn(L"KMHj")) PostNotifyParent(5053, 0, 0);
  } else if (tool_ == kCanvasToolRestore && restoring_) {
    restoring_ = false;
    PostNotifyParent(6, 0, 0);
  }
}

HCURSOR ANCanvas::BrushToolCursor(int cursor) {
  if (cursor == kCanvasCursorFill) {
    if (!fillCursorLoaded_) {
      fillCursorLoaded_ = true;
      LImage picture;
      if (LoadPicture(kFillCursorPicture, &picture)) fillCursor_.CreateFromImage(picture, 5, 5);
    }
    return fillCursor_.Handle();
  }
  ANComposition* c = Composition();
  if (!c) return nullptr;
  // Made again when the size, the canvas or the zoom changed its diameter.
  const int d = BrushCursorDiameter(drawingTools_.brushSize, width, height, c->viewZoom);
  if (d != eraserCursorDiameter_) {
    eraserCursorDiameter_ = d;
    LImage ring;
    if (d > 0 && DrawBrushCursorImage(&ring, d, false))
      eraserCursor_.CreateFromImage(ring, d / 2, d / 2);
    else
      eraserCursor_.CreateFromImage(ring, 0, 0);  // destroys the one made before
  }
  return eraserCursor_.Handle();
}
