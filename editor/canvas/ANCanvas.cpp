/*
 * Shows the active composition on a canvas window and turns pointer input into selecting, moving,
 * scaling, rotating, panning and menus. RenderCurrentFrame fills frame_ and its client position;
 * PaintDirect later copies that picture without rendering and draws the overlays live from the
 * model, so a changed object needs Refresh before its picture follows. OnLButtonDown takes the
 * capture and records in shared fields such as target_, grabbedHandle_ and modifier_ what the drag
 * will do, OnMouseMove carries it out and OnLButtonUp ends it. Painting feeds input too: the
 * rotation handle can be hit only where the last paint put it. The parent window hears of changes
 * through numbered notifications.
 */
#include "canvas/ANCanvas.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "gen/LCancelCheck.h"
#include "gen/LLog.h"
#include "gen/LNumbers.h"
#include "gen/LSettings.h"
#include "model/ANFileTags.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "model/ANTransform.h"
#include "product/LUsageStats.h"
#include "ui/draw/LGdiDrawContext.h"

namespace {

constexpr COLORREF kFieldGrey = RGB(150, 150, 150);
constexpr COLORREF kHandleGrey = RGB(200, 200, 200);
constexpr COLORREF kHandleBlue = RGB(45, 155, 235);
constexpr COLORREF kHoverRed = RGB(255, 0, 0);
constexpr COLORREF kDummyPurple = RGB(163, 73, 164);

// Menu commands of the empty canvas.
enum : UINT { kMenuSettings = 5, kMenuBackground = 6, kMenuOnionSkin = 7, kMenuPaste = 8 };

// The high bit is the key's state now; the low bit, which can report an earlier press, is masked
// off.
bool KeyDown(int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }

// Halves go away from zero on both sides, 2.5 to 3 and -2.5 to -3, so points left of or above the
// client origin round as mirror images of those inside.
int RoundHalfAway(double v) { return int(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

// The composition's visibility rule with its solo scan done once: hidden
// and sound objects are never visible; with any solo object only solo ones.
struct VisibilityRule {
  // The scan stops at the first solo object. A sound object's solo flag does not count, or soloing
  // a sound would hide every picture object.
  explicit VisibilityRule(const ANComposition* c) {
    for (ANObject* o = c->objects; o && !solo; o = o->NextObject())
      solo = o->type != AN_TYPE_OBJECT_SOUND && (o->flags & AN_OBJECT_SOLO);
  }
  // The hidden flag is tested first, so an object that is both hidden and solo stays hidden.
  bool Visible(const ANObject* o) const {
    if (o->type == AN_TYPE_OBJECT_SOUND || (o->flags & AN_OBJECT_HIDDEN)) return false;
    return !solo || (o->flags & AN_OBJECT_SOLO);
  }
  bool solo = false;
};

// The straight-alpha frame over the grey checkerboard of a composition
// without background: cells of max(w / 50, h / 50) pixels, at least 2.
void LayOverCheckerboard(LImage& image) {
  uint8_t* bits = image.GetBits();
  if (!bits || image.format != L_PIXEL_FORMAT_BGRA32) return;
  // A 1920 x 1080 image gets cells of max(38, 21) = 38 pixels. The floor of 2 also keeps the
  // divisions below from dividing by zero in images under 50 pixels.
  const int cell = std::max(2, std::max(image.width / 50, image.height / 50));
  for (int y = 0; y < image.height; ++y) {
    uint8_t* p = bits + intptr_t(y) * image.stride0;
    for (int x = 0; x < image.width; ++x, p += 4) {
      const int back = ((x / cell + y / cell) % 2) ? 175 : 220;
      const int a = p[3];
      // Adding 127 before the division rounds to the nearest value: colour 100 at alpha 128 over
      // 220 gives (12800 + 27940 + 127) / 255 = 160. Alpha 0 gives exactly the cell's grey and
      // alpha 255 leaves the colour as it was.
      for (int c = 0; c < 3; ++c) p[c] = uint8_t((p[c] * a + back * (255 - a) + 127) / 255);
      // The pixel is opaque from here on, so anything that needs the frame's own alpha has to run
      // before this function.
      p[3] = 255;
    }
  }
}

void DrawImageGdi(HDC dc, const LImage& image, int x, int y) {
  // The const is cast away only to reach the pixels; they are read, not changed.
  LImage& source = const_cast<LImage&>(image);
  if (!dc || !source.GetBits() || source.format != L_PIXEL_FORMAT_BGRA32) return;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  // The bitmap is declared as wide as the whole stride, so padding at the row ends counts as
  // pixels and the rows stay aligned. The width passed to the draw call keeps that padding off the
  // screen.
  info.bmiHeader.biWidth = source.stride0 / 4;
  // A negative height tells GDI that the first row in memory is the top one.
  info.bmiHeader.biHeight = -source.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, x, y, DWORD(source.width), DWORD(source.height), 0, 0, 0, UINT(source.height),
                    source.GetBits(), &info, DIB_RGB_COLORS);
}

void Polyline5(HDC dc, const POINT p[4]) {
  // Polyline does not close a figure by itself, so the first corner is repeated at the end.
  POINT closed[5] = {p[0], p[1], p[2], p[3], p[0]};
  Polyline(dc, closed, 5);
}

void FillSquare(HDC dc, POINT centre, int size, COLORREF colour) {
  // FillRect leaves out the right and bottom edges, so exactly size pixels are filled each way:
  // size 7 at centre 10 covers 7 to 13.
  const int half = size / 2;
  RECT r = {centre.x - half, centre.y - half, centre.x - half + size, centre.y - half + size};
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

}  // namespace

// Tries the program's own cursor resource first and falls back to a system cursor. The eraser and
// fill cursors have no case here and would come out as the arrow; UpdateCursor gets those from
// BrushToolCursor. LoadCursorW returns shared cursors, so callers must not destroy the result.
HCURSOR LoadCanvasCursor(int cursor) {
  // The program's own cursors of panning, moving, path drawing and rotating.
  int own = 0;
  switch (cursor) {
    case kCanvasCursorPan: own = 374; break;
    case kCanvasCursorMove: own = 391; break;
    case kCanvasCursorPath: own = 412; break;
    case kCanvasCursorRotate: own = 427; break;
    default: break;
  }
  if (own) {
    if (const HCURSOR loaded = LoadCursorW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(own))) return loaded;
  }
  const wchar_t* id = IDC_ARROW;
  switch (cursor) {
    case kCanvasCursorNorthWestSouthEast: id = IDC_SIZENWSE; break;
    case kCanvasCursorNorthSouth: id = IDC_SIZENS; break;
    case kCanvasCursorNorthEastSouthWest: id = IDC_SIZENESW; break;
    case kCanvasCursorWestEast: id = IDC_SIZEWE; break;
    case kCanvasCursorHand: id = IDC_HAND; break;
    case kCanvasCursorCross: id = IDC_CROSS; break;
    case kCanvasCursorIBeam: id = IDC_IBEAM; break;
    // A program file without its own cursors (the test programs) shows
    // the nearest system cursors instead.
    case kCanvasCursorPan: id = IDC_SIZEALL; break;
    case kCanvasCursorMove: id = IDC_SIZEALL; break;
    case kCanvasCursorPath: id = IDC_CROSS; break;
    case kCanvasCursorRotate: id = IDC_HAND; break;
    default: break;
  }
  return LoadCursorW(nullptr, id);
}

// All four edges count as inside, but a rectangle without width contains nothing. That matters for
// the rotation handle, which is reset to all zeros while it is not drawn: without the width test a
// click at (0, 0) would hit it.
bool RectContainsInclusive(const RECT& r, int x, int y) {
  return r.right > r.left && x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

// The rubber band.

void ANRubberBand::Begin(bool additive, POINT point, ANComposition* composition) {
  // A non-null composition_ is what marks the band as running; Update, End and PaintGdi do nothing
  // without it.
  composition_ = composition;
  additive_ = additive;
  moved_ = false;
  start_ = current_ = point;
  // End compares against this count to tell whether the band changed the selection.
  selectedAtStart_ = composition ? composition->CountSelectedObjects() : 0;
  keptSelected_.SetCount(0);
  // Only an additive band needs to know what was selected before it, so that Update does not
  // deselect those objects when the band misses them.
  if (additive && composition)
    for (ANObject* o = composition->objects; o; o = o->NextObject())
      if (o->isSelected) keptSelected_.PushBack(o);
}

// Recomputes the selection for the whole band from its start to the given point, so objects drop
// out again when the band shrinks. The announce callback runs before an object is deselected,
// while the old selection flag is still in place.
template <class Announce>
void ANRubberBand::Update(POINT point, const ANMatrix& view, Announce&& announce) {
  if (!composition_) return;
  moved_ = true;
  current_ = point;
  // Invert works in place, so the caller's view is copied first. The band is then compared in
  // composition space, where the objects' corners already are; a view that cannot be inverted
  // leaves the selection untouched.
  ANMatrix inverse = view;
  if (!inverse.Invert()) return;
  ANPoint a{double(start_.x), double(start_.y)}, b{double(current_.x), double(current_.y)};
  inverse.TransformPoint(&a);
  inverse.TransformPoint(&b);
  // The pointer may have gone left of or above the start, so the two corners are put in order
  // first.
  const LRectD band = NormalizeRect(a, b);
  const double t = composition_->currentTime;
  for (ANObject* o = composition_->objects; o; o = o->NextObject()) {
    bool meets = false;
    // Objects that are locked, invisible or outside the current time cannot be caught by the band.
    if (o->IsActiveAt(t) && composition_->IsObjectVisible(o) && !(o->flags & AN_OBJECT_LOCKED)) {
      ANPoint c[4];
      o->GetCornersAt(t - o->start, c);
      // The test uses the box around the four corners, so a rotated object is caught when the band
      // touches that box, even in a part its outline does not reach.
      const LRectD box = GetCornerBounds(c);
      meets = box.Intersects(band);
    }
    if (meets) {
      o->isSelected = 1;
      continue;
    }
    bool kept = false;
    for (uint32_t i = 0; i < keptSelected_.count && !kept; ++i) kept = keptSelected_[i] == o;
    if (o->isSelected && !(additive_ && kept)) {
      announce(L"Change object selection");
      o->isSelected = 0;
    }
  }
}

// Returns whether the selection is to be reported as changed, and ends the band. A plain click,
// neither moved nor additive, clears the selection and sets clearedByClick; an additive click
// without movement keeps it.
bool ANRubberBand::End(bool* clearedByClick) {
  *clearedByClick = false;
  if (!composition_) return false;
  bool changed = false;
  if (moved_ || additive_) {
    changed = composition_->CountSelectedObjects() != selectedAtStart_;
  } else {
    composition_->ClearSelection();
    *clearedByClick = true;
    changed = true;
  }
  // The composition is dropped only here, since the code above still asks it for the selection.
  Reset();
  return changed;
}

void ANRubberBand::Reset() {
  composition_ = nullptr;
  keptSelected_.SetCount(0);
  selectedAtStart_ = 0;
}

void ANRubberBand::PaintGdi(HDC dc) const {
  if (!composition_ || !dc) return;
  const int left = std::min(start_.x, current_.x), right = std::max(start_.x, current_.x);
  const int top = std::min(start_.y, current_.y), bottom = std::max(start_.y, current_.y);
  // The white veil of alpha 30 over the band, then its dashed outline.
  HDC memory = CreateCompatibleDC(dc);
  // One white pixel is enough: AlphaBlend stretches it over the whole band.
  HBITMAP white = CreateCompatibleBitmap(dc, 1, 1);
  if (memory && white) {
    HGDIOBJ old = SelectObject(memory, white);
    SetPixel(memory, 0, 0, RGB(255, 255, 255));
    // With no per-pixel alpha flag, the constant 30 of 255 applies alone, so the veil adds about
    // 12 percent white.
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 30, 0};
    if (right > left && bottom > top) AlphaBlend(dc, left, top, right - left, bottom - top, memory, 0, 0, 1, 1, blend);
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back before
    // the clean-up.
    SelectObject(memory, old);
  }
  if (white) DeleteObject(white);
  if (memory) DeleteDC(memory);
  LOGBRUSH lb = {BS_SOLID, RGB(125, 125, 125), 0};
  HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_DASH | PS_ENDCAP_FLAT, 3, &lb, 0, nullptr);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  // Rectangle leaves out its right and bottom edge, hence the 1 added to both.
  Rectangle(dc, left, top, right + 1, bottom + 1);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
}

// The canvas.

ANCanvas::ANCanvas(ANProject* project)
    : project_(project), renderer_(project), grid_(ReadSettingInt(L"Settings", L"SnappingGridCellSize", 50)) {
  // The toolkit's object menu (the panels' selection menu) is built here.
  SetObjectMenuBuilder(&BuildPanelSelectionMenu);
}

ANCanvas::~ANCanvas() {
  CloseTextEditorBar();
  ClearOnionSlots();
}

// Null without a project or without an active composition. The result is looked up on each call
// and not kept, so callers have to test it.
ANComposition* ANCanvas::Composition() const { return project_ ? project_->active : nullptr; }

// Built anew from the composition and the current client size on each call, so no cached view can
// go stale after a pan or a resize.
ANCanvasView ANCanvas::View() const { return MakeCanvasView(Composition(), width, height); }

// The leading :: reaches the free function; without it the name would find this member, which
// takes other arguments.
void ANCanvas::BuildViewMatrix(ANMatrix* out) const { ::BuildViewMatrix(View(), out); }

ANPoint ANCanvas::ClientToComposition(int x, int y) const { return ::ClientToComposition(View(), x, y); }

POINT ANCanvas::CompositionToClient(const ANPoint& p) const { return ::CompositionToClient(View(), p); }

ANObject* ANCanvas::HitTest(int x, int y) const {
  ANMatrix view;
  BuildViewMatrix(&view);
  return HitTestObject(Composition(), view, x, y, HandleRadius());
}

// A drag calls this on many moves, but only the first call after a button press notifies the
// parent, because the press clears stepAnnounced_. Call it before changing the model. The name
// travels as a bare pointer inside the WPARAM.
void ANCanvas::BeginEditStep(const wchar_t* name) {
  if (stepAnnounced_) return;
  stepAnnounced_ = true;
  NotifyParent(5001, reinterpret_cast<WPARAM>(name), 0);
}

void ANCanvas::Reset() {
  frame_.Clear();
  // target_, hoverObject_ and the entries of moves_ point at objects of the model, so they are
  // dropped along with the rendered frame.
  target_ = nullptr;
  anchorDrag_ = false;
  hoverObject_ = nullptr;
  hoverHandle_ = -1;
  band_.Reset();
  moves_.SetCount(0);
  textEdit_.Forget();
  CloseTextEditorBar();
  InvalidateWindow(this);
}

void ANCanvas::RenderFrameAt(ANComposition* composition, double time, const ANMatrix& matrix, int w, int h,
                             LImage* out) {
  LNeverCancel never;
  // A failed render leaves an empty image, not old pixels; callers recognise it by GetBits
  // returning null.
  if (!renderer_.RenderFrame(never, composition, time, matrix, w, h, out)) out->Clear();
}

// Renders the current time into frame_, lays the onion skin under it if that is on, and then the
// checkerboard. It does not repaint; Refresh does that afterwards.
void ANCanvas::RenderCurrentFrame() {
  ANComposition* c = Composition();
  ANMatrix m;
  int w = 0, h = 0;
  // This also sets frameLeft_ and frameTop_, which painting later pairs with frame_, so position
  // and picture have to be renewed together.
  BuildRenderMatrix(View(), &m, &w, &h, &frameLeft_, &frameTop_);
  if (!c || w <= 0 || h <= 0) {
    frame_.Clear();
    return;
  }
  ++renderCount_;
  RenderFrameAt(c, c->currentTime, m, w, h, &frame_);
  if (onionAllowed_ && c->onionSkin && c->currentTime > 0) {
    // The keyframe images are reused while the view's translation, the duration and the frame rate
    // are those they were rendered with. Otherwise all slots are rendered again, which costs one
    // full render for each keyframe collected.
    if (onionRendered_ && onionTranslation_[0] == m.m[12] && onionTranslation_[1] == m.m[13] &&
        onionDuration_ == c->duration && onionRate_ == c->format.frameRate) {
      DrawOnionSkin(c->currentTime);
    } else {
      // Only the translation is recorded here; RenderOnionSkin records the duration and frame rate
      // itself.
      onionTranslation_[0] = m.m[12];
      onionTranslation_[1] = m.m[13];
      RenderOnionSkin();
      DrawOnionSkin(c->currentTime);
    }
  }
  // This has to come last. The checkerboard makes every pixel opaque, so an onion skin blended
  // afterwards would also show through the grey cells instead of only through the frame.
  if (c->backgroundKind == 3) LayOverCheckerboard(frame_);
  LogLayout();
}

// Gives the pixel size a render of the whole frame would have in the present view, or returns
// false when part of the frame lies outside the client area. ShowFrame accepts only images of
// exactly this size.
bool ANCanvas::WholeFrameSize(int* width, int* height) const {
  *width = *height = 0;
  const ANCanvasView view = View();
  double fw = 0, fh = 0;
  LRectD r;
  if (!GetFrameRect(view, &fw, &fh, &r)) return false;
  // Within half a pixel of the client area: the fitted view touches its edges.
  if (r.left < -0.5 || r.top < -0.5 || r.right > view.width + 0.5 || r.bottom > view.height + 0.5) return false;
  ANMatrix m;
  int left = 0, top = 0;
  BuildRenderMatrix(view, &m, width, height, &left, &top);
  return *width > 0 && *height > 0;
}

// Puts an already rendered picture in place of the canvas's own render and repaints at once. It
// returns false when the picture does not fit the present view, and the caller then has to get the
// frame drawn another way.
bool ANCanvas::ShowFrame(const LImage& image) {
  ANComposition* c = Composition();
  int w = 0, h = 0;
  if (!c || !WholeFrameSize(&w, &h) || image.width != w || image.height != h) return false;
  // The given image carries no onion skin, so with one to show the canvas must render the frame
  // itself.
  if (onionAllowed_ && c->onionSkin && c->currentTime > 0) return false;
  if (!image.IsValid() || image.format != L_PIXEL_FORMAT_BGRA32 || !frame_.Assign(image)) return false;
  ANMatrix m;
  // The size was checked above; this call is for frameLeft_ and frameTop_, which may still belong
  // to an earlier view.
  BuildRenderMatrix(View(), &m, &w, &h, &frameLeft_, &frameTop_);
  if (c->backgroundKind == 3) LayOverCheckerboard(frame_);
  ++shownFrameCount_;
  LogLayout();
  RepaintNow(this);
  return true;
}

void ANCanvas::LogLayout() {
  // Read once per process, so setting the variable later has no effect. With no buffer the call
  // returns the length needed, so it is enough that the variable exists, whatever it holds.
  static const bool wanted = GetEnvironmentVariableW(L"KESTROVA_LOG_LAYOUT", nullptr, 0) > 0;
  ANComposition* c = Composition();
  if (!wanted || !c || !Window()) return;
  POINT origin = {0, 0};
  ClientToScreen(Window(), &origin);
  LString text;
  wchar_t line[400];
  int hittable = 0;
  for (ANObject* o = c->objects; o; o = o->NextObject())
    hittable += o->IsActiveAt(c->currentTime) && c->IsObjectVisible(o) && !(o->flags & AN_OBJECT_LOCKED);
  swprintf(line, 400, L"Canvas: client %ld %ld size %d %d, frame %d %d size %d %d, time %d, objects %d %d",
           long(origin.x), long(origin.y), width, height, frameLeft_, frameTop_, frame_.width, frame_.height,
           int(c->currentTime), c->ObjectCount(), hittable);
  text.Append(line);
  for (ANObject* o = c->objects; o; o = o->NextObject()) {
    if (!o->IsActiveAt(c->currentTime) || !c->IsObjectVisible(o)) continue;
    ANPoint k[4];
    o->GetCornersAt(c->currentTime - o->start, k);
    double x = 0, y = 0;
    for (const ANPoint& p : k) {
      // A quarter of each corner is added up, which gives the mean of the four, the object's
      // centre even when it is rotated.
      x += p.x / 4;
      y += p.y / 4;
    }
    const POINT centre = CompositionToClient(ANPoint{x, y});
    // Corners 0 and 2 lie opposite each other; the min and max below put them in order when the
    // object is flipped or turned.
    const POINT a = CompositionToClient(k[0]), b = CompositionToClient(k[2]);
    swprintf(line, 400, L"\nCanvas object: %ld %ld box %ld %ld %ld %ld [%.60ls]", long(centre.x), long(centre.y),
             long(std::min(a.x, b.x)), long(std::min(a.y, b.y)), long(std::max(a.x, b.x)), long(std::max(a.y, b.y)),
             o->name);
    text.Append(line);
  }
  // This runs after each rendered or shown frame, so a layout equal to the last one logged is
  // dropped to keep the log short.
  if (text.Equals(loggedLayout_)) return;
  loggedLayout_.AssignString(text);
  // One log line per row.
  const wchar_t* row = text.Text();
  while (*row) {
    const wchar_t* end = wcschr(row, L'\n');
    wchar_t one[400];
    // A row is cut at 399 characters to leave room for the terminating zero in the buffer of 400.
    const size_t n = std::min<size_t>(399, end ? size_t(end - row) : wcslen(row));
    wmemcpy(one, row, n);
    one[n] = 0;
    LogText(one);
    if (!end) break;
    row = end + 1;
  }
}

// Renders the collected keyframe times into the onion slots, using the view's present matrix and
// size. The slots are emptied first, so an early return or a failed render cannot leave a picture
// from an older state.
void ANCanvas::RenderOnionSkin() {
  for (ANOnionSlot& slot : onion_) {
    slot.image.Clear();
    slot.time = -1;
  }
  onionRendered_ = true;
  ANComposition* c = Composition();
  ANMatrix m;
  int w = 0, h = 0, l = 0, t = 0;
  // The frame's position goes into locals here, so frameLeft_ and frameTop_ keep belonging to
  // frame_.
  BuildRenderMatrix(View(), &m, &w, &h, &l, &t);
  if (!c || w <= 0 || h <= 0) return;
  onionDuration_ = c->duration;
  onionRate_ = c->format.frameRate;
  int32_t times[kOnionSlotCount];
  const int count = CollectOnionTimes(c, times, kOnionSlotCount);
  for (int k = 0; k < count; ++k) {
    RenderFrameAt(c, times[k], m, w, h, &onion_[k].image);
    // A slot gets its time only when it really holds pixels; -1 marks an empty one.
    if (onion_[k].image.GetBits()) onion_[k].time = times[k];
  }
}

void ANCanvas::ClearOnionSlots() {
  for (ANOnionSlot& slot : onion_) {
    slot.image.Clear();
    slot.time = -1;
  }
  // Makes the next RenderCurrentFrame with the onion skin on render the slots again, even if the
  // view has not changed.
  onionRendered_ = false;
}

void ANCanvas::DrawOnionSkin(double time) {
  int32_t times[kOnionSlotCount];
  bool filled[kOnionSlotCount];
  for (int k = 0; k < kOnionSlotCount; ++k) {
    times[k] = onion_[k].time;
    filled[k] = onion_[k].image.GetBits() != nullptr;
  }
  const int k = ChooseOnionSlot(times, filled, kOnionSlotCount, time);
  // A negative index means that no slot suits this time, and the frame stays as it is.
  if (k < 0) return;
  LImage& slot = onion_[k].image;
  // The loop below walks both images in step, so they must have the same size.
  if (slot.width != frame_.width || slot.height != frame_.height || !frame_.GetBits()) return;
  // The keyframe at full opacity, the frame over it at 0.8.
  for (int y = 0; y < frame_.height; ++y) {
    uint8_t* f = frame_.GetBits() + intptr_t(y) * frame_.stride0;
    const uint8_t* s = slot.GetBits() + intptr_t(y) * slot.stride0;
    for (int x = 0; x < frame_.width; ++x, f += 4, s += 4) {
      const double fa = f[3] / 255.0 * 0.8, sa = s[3] / 255.0;
      // Straight-alpha compositing, divided by the resulting alpha. With both pixels opaque, 200
      // over 100 gives (200 * 0.8 + 100 * 0.2) / 1 = 180. Where the keyframe is empty, an opaque
      // frame pixel keeps its colour and ends at alpha 204.
      const double a = fa + sa * (1 - fa);
      // Both pixels are fully transparent here; going on would divide by zero.
      if (a <= 0) continue;
      for (int c = 0; c < 3; ++c) f[c] = uint8_t(std::lround((f[c] * fa + s[c] * sa * (1 - fa)) / a));
      f[3] = uint8_t(std::lround(a * 255));
    }
  }
}

// The way to make a model change visible: it renders first and then asks for the paint, since a
// paint alone would show the old frame_ again.
void ANCanvas::Refresh(bool repaintNow) {
  RenderCurrentFrame();
  SyncTextEditorBar();
  if (repaintNow)
    RepaintNow(this);
  else
    InvalidateWindow(this);
}

void ANCanvas::Draw(LGdiDrawContext* context) {
  if (!context || !context->Dc()) return;
  PaintDirect(context->Dc());
}

// Where the frame lies on the client area. At a quality below 1 fewer pixels were rendered, so the
// size is scaled back: 960 pixels at 0.5 cover 1920. A quality of 0 or less counts as 1. Without a
// composition or a frame it is the whole client area.
RECT ANCanvas::FrameClientRect() const {
  ANComposition* c = Composition();
  if (!c || !frame_.IsValid()) return RECT{0, 0, width, height};
  const double s = c->quality > 0 ? c->quality : 1.0;
  const int w = s >= 1 ? frame_.width : RoundHalfAway(frame_.width / s);
  const int h = s >= 1 ? frame_.height : RoundHalfAway(frame_.height / s);
  return RECT{frameLeft_, frameTop_, frameLeft_ + w, frameTop_ + h};
}

// Paints back to front: grey field, outlines around the frame, the frame, the pencil stroke, then
// the overlays. Leaving the frame's rectangle out of the first two steps means its pixels are not
// painted grey before the picture covers them.
void ANCanvas::PaintDirect(HDC dc) {
  RECT all = {0, 0, width, height};
  ANComposition* c = Composition();
  // The frame covers its own rectangle: the grey field and the outlines
  // under the frame are drawn around it only.
  RECT frame = {0, 0, 0, 0};
  if (c && frame_.GetBits()) {
    const double s = c->quality > 0 ? c->quality : 1.0;
    const int w = s >= 1 ? frame_.width : RoundHalfAway(frame_.width / s);
    const int h = s >= 1 ? frame_.height : RoundHalfAway(frame_.height / s);
    frame = RECT{frameLeft_, frameTop_, frameLeft_ + w, frameTop_ + h};
  }
  // The saved state ends the exclusion below again. Both ways out restore it, and that must happen
  // before the frame is drawn, or the frame would be clipped away.
  const int saved = SaveDC(dc);
  if (frame.right > frame.left) ExcludeClipRect(dc, frame.left, frame.top, frame.right, frame.bottom);
  HBRUSH grey = CreateSolidBrush(kFieldGrey);
  FillRect(dc, &all, grey);
  DeleteObject(grey);
  if (!c) {
    RestoreDC(dc, saved);
    // The placeholder: the field alone, with a line that says why.
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(90, 90, 90));
    DrawTextW(dc, L"No composition is open.", -1, &all, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    return;
  }
  // Outlines show only outside the frame: none when it covers the canvas.
  const bool covered = frame.left <= 0 && frame.top <= 0 && frame.right >= width && frame.bottom >= height;
  if (overlaysShown_ && !covered) PaintOverlaysUnder(dc, frame);
  RestoreDC(dc, saved);
  if (frame_.GetBits()) {
    // c cannot be null here, as that case returned above.
    const double s = c->quality > 0 ? c->quality : 1.0;
    if (s >= 1) {
      DrawImageGdi(dc, frame_, frameLeft_, frameTop_);
    } else {
      // A preview rendered below full quality is drawn enlarged.
      LImage& f = frame_;
      BITMAPINFO info = {};
      info.bmiHeader.biSize = sizeof(info.bmiHeader);
      info.bmiHeader.biWidth = f.stride0 / 4;
      info.bmiHeader.biHeight = -f.height;
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 32;
      // In this mode enlarging repeats pixels without blending them.
      SetStretchBltMode(dc, COLORONCOLOR);
      // The target size is rounded just as the excluded rectangle was, so no unpainted strip is
      // left between the picture and the grey field.
      StretchDIBits(dc, frameLeft_, frameTop_, RoundHalfAway(f.width / s), RoundHalfAway(f.height / s), 0, 0,
                    f.width, f.height, f.GetBits(), &info, DIB_RGB_COLORS, SRCCOPY);
    }
  }
  // The pencil's stroke not yet handed to its shape.
  PaintPencilStroke(dc);
  // Drawn after the clipping has been restored, so these overlays may lie on the frame as well as
  // around it.
  if (overlaysShown_) PaintOverlaysOver(dc);
}

// Draws the dotted outlines of objects that reach beyond the frame. The caller has clipped the
// frame out, so only the parts around it appear, and it has made sure that there is a composition.
void ANCanvas::PaintOverlaysUnder(HDC dc, const RECT& frame) {
  ANComposition* c = Composition();
  const double t = c->currentTime;
  ANMatrix view;
  BuildViewMatrix(&view);
  LOGBRUSH lb = {BS_SOLID, kHandleGrey, 0};
  // A cosmetic pen with PS_ALTERNATE sets every other pixel, which gives the finest dotted line.
  HPEN dotted = ExtCreatePen(PS_COSMETIC | PS_ALTERNATE, 1, &lb, 0, nullptr);
  HGDIOBJ old = SelectObject(dc, dotted);
  // Built once before the loop, so the search for a solo object is not repeated for each object.
  const VisibilityRule rule(c);
  for (ANObject* o = c->objects; o; o = o->NextObject()) {
    if (!o->IsActiveAt(t) || !rule.Visible(o)) continue;
    ANPoint corners[4];
    o->GetCornersAt(t - o->start, corners);
    POINT p[4];
    bool inside = true;
    for (int i = 0; i < 4; ++i) {
      view.TransformPoint(&corners[i]);
      p[i] = POINT{RoundHalfAway(corners[i].x), RoundHalfAway(corners[i].y)};
      // With all four corners strictly inside the rectangle, the edges between them are inside
      // too, so testing the corners is enough.
      inside = inside && p[i].x > frame.left && p[i].x < frame.right && p[i].y > frame.top && p[i].y < frame.bottom;
    }
    // An outline wholly under the frame would not be seen.
    if (!inside) Polyline5(dc, p);
  }
  SelectObject(dc, old);
  DeleteObject(dotted);
}

// Marks the object under the pointer by red brackets at its corners. Lengths are worked out in
// composition units and only the end points are converted, so the brackets grow with the zoom and
// turn with the object.
void ANCanvas::PaintHoverFrame(HDC dc, ANObject* o) {
  ANComposition* c = Composition();
  const double t = c->currentTime;
  if (!o->IsActiveAt(t)) return;
  ANPoint k[4];
  o->GetCornersAt(t - o->start, k);
  const double a = std::hypot(k[3].x - k[0].x, k[3].y - k[0].y);
  const double b = std::hypot(k[1].x - k[0].x, k[1].y - k[0].y);
  // A side of no length would make the divisions in bracket fail, so a collapsed object gets no
  // frame.
  if (a <= 2.220446049250313e-16 || b <= 2.220446049250313e-16) return;
  double la = 0, lb = 0;
  // The longer side sets the bracket length at a fifth of itself, and on the shorter side it is
  // capped at half of that side. Sides of 1.0 and 0.3 give la = 0.2 and lb = min(0.15, 0.2) =
  // 0.15.
  if (a > b) {
    la = 0.2 * a;
    lb = std::min(0.5 * b, 0.2 * a);
  } else {
    lb = 0.2 * b;
    la = std::min(0.5 * a, 0.2 * b);
  }
  HPEN pen = CreatePen(PS_SOLID, 2, kHoverRed);
  HGDIOBJ old = SelectObject(dc, pen);
  // Draws from one corner toward another, over the fraction length / side of the way between them.
  auto bracket = [&](int from, int toward, double side, double length) {
    const ANPoint& p = k[from];
    const ANPoint& q = k[toward];
    const ANPoint e{p.x + (q.x - p.x) * length / side, p.y + (q.y - p.y) * length / side};
    const POINT s = CompositionToClient(p), f = CompositionToClient(e);
    MoveToEx(dc, s.x, s.y, nullptr);
    LineTo(dc, f.x, f.y);
  };
  bracket(0, 3, a, la);
  bracket(0, 1, b, lb);
  bracket(1, 2, a, la);
  bracket(1, 0, b, lb);
  bracket(2, 1, b, la > 0 ? std::min(la, b) : 0);
  bracket(2, 3, a, lb > 0 ? std::min(lb, a) : 0);
  bracket(3, 0, a, la);
  bracket(3, 2, b, lb);
  SelectObject(dc, old);
  DeleteObject(pen);
}

// Draws eight square handles, the anchor marker and, on request, the rotation handle, whose
// rectangle it stores for hit testing. Sound objects have no place on the canvas and are skipped.
void ANCanvas::PaintHandles(HDC dc, ANObject* o, bool rotationHandle) {
  if (o->type == AN_TYPE_OBJECT_SOUND) return;
  ANComposition* c = Composition();
  const double local = c->currentTime - o->start;
  const bool hot = o == hoverObject_;
  ANPoint k[4];
  o->GetCornersAt(local, k);
  POINT p[4];
  for (int i = 0; i < 4; ++i) p[i] = CompositionToClient(k[i]);
  const int size = CharsToPixelsX(1.0f);
  // Handles 0 to 3 are the corners and 4 to 7 the middles of the edges that start at corner 0 to
  // 3. hoverHandle_ counts the same way, so the order of the two loops must match it.
  for (int i = 0; i < 4; ++i) FillSquare(dc, p[i], size, hot && hoverHandle_ == i ? kHandleBlue : kHandleGrey);
  for (int i = 0; i < 4; ++i) {
    const POINT m = {(p[i].x + p[(i + 1) % 4].x) / 2, (p[i].y + p[(i + 1) % 4].y) / 2};
    FillSquare(dc, m, size, hot && hoverHandle_ == 4 + i ? kHandleBlue : kHandleGrey);
  }
  const POINT anchor = CompositionToClient(AnchorMarkerPoint(o, local));
  const COLORREF anchorColour = hot && hoverHandle_ == kCanvasHandleAnchor ? kHandleBlue : kHandleGrey;
  const int r = CharsToPixelsX(1.5f) / 2;
  HBRUSH brush = CreateSolidBrush(anchorColour);
  HPEN pen = CreatePen(PS_SOLID, 1, anchorColour);
  HGDIOBJ oldBrush = SelectObject(dc, brush), oldPen = SelectObject(dc, pen);
  // Ellipse leaves out its right and bottom edge and LineTo its last pixel, so 1 is added to keep
  // the marker symmetric about the anchor.
  Ellipse(dc, anchor.x - r, anchor.y - r, anchor.x + r + 1, anchor.y + r + 1);
  const int arm = CharsToPixelsX(2.0f) / 2;
  MoveToEx(dc, anchor.x - arm, anchor.y, nullptr);
  LineTo(dc, anchor.x + arm + 1, anchor.y);
  MoveToEx(dc, anchor.x, anchor.y - arm, nullptr);
  LineTo(dc, anchor.x, anchor.y + arm + 1);
  if (rotationHandle) {
    // The rotation handle above the anchor, turning with the object: half
    // the side from corner 0 to 1 plus 1.5 handle heights. Its picture
    // stands in as a ring the handle's size.
    double rotation = 0;
    bool mirrored = false;
    ObjectScreenAngle(o, local, &rotation, &mirrored);
    const double e = std::hypot(double(p[1].x - p[0].x), double(p[1].y - p[0].y));
    const int hw = CharsToPixelsX(2.667f), hh = LinesToPixelsY(1.333f);
    // The distance uses hw, the handle's width: with hw 20 and a side of 100 pixels it is 30 + 50
    // = 80.
    const double d = 1.5 * hw + e / 2;
    // Rotation 0 gives -180 degrees, where sine is 0 and cosine -1, so the handle stands d pixels
    // above the anchor. Rotation 90 puts it d pixels to the right.
    const double phi = rotation * 3.14159265358979323846 / 180 - 3.14159265358979323846;
    const int cx = RoundHalfAway(anchor.x - d * std::sin(phi)), cy = RoundHalfAway(anchor.y + d * std::cos(phi));
    // OnLButtonDown and UpdateCursor test the pointer against this rectangle, so the handle reacts
    // only once it has been painted.
    rotationHandle_ = RECT{cx - hw / 2, cy - hh / 2, cx + hw / 2, cy + hh / 2};
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    const int rr = std::min(hw, hh) / 2;
    Ellipse(dc, cx - rr, cy - rr, cx + rr + 1, cy + rr + 1);
  }
  // The pen and brush made here must be out of the DC before they are deleted, as GDI does not
  // delete an object that is still selected.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(brush);
  DeleteObject(pen);
}

// Draws the path of the object's animated position: a curve for each pair of neighbouring keys, a
// square at each key and the handles that can be grabbed. With fewer than two keys there is no
// path.
void ANCanvas::PaintMotionPath(HDC dc, ANObject* o) {
  ANComposition* c = Composition();
  ANTransform* tr = FindTransform(o);
  ANPropertyPoint* position = tr ? tr->GetPosition() : nullptr;
  if (!position || !position->track.keys || !position->track.keys->next) return;
  // Keys of a child are in its parent's space at the current time.
  ANMatrix parent;
  if (tr->parent) ComposeObjectMatrix(tr->parent, c->currentTime - o->start, &parent);
  auto place = [&](ANPoint p) {
    parent.TransformPoint(&p);
    return p;
  };
  constexpr COLORREF kYellow = RGB(255, 255, 0);
  HPEN pen = CreatePen(PS_SOLID, 1, kYellow);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  for (ANKey<ANPoint>* k = position->track.keys; k && k->next; k = k->next) {
    const ANPoint p0 = place(k->value), p3 = place(k->next->value);
    // Handle values are offsets from their key: a key at (0.1, 0) with a next handle of (0.2, 0)
    // has its control point at (0.3, 0).
    const ANPoint p1 = place(ANPoint{k->value.x + k->nextHandleValue.x, k->value.y + k->nextHandleValue.y});
    const ANPoint p2 =
        place(ANPoint{k->next->value.x + k->next->prevHandleValue.x, k->next->value.y + k->next->prevHandleValue.y});
    POINT line[101];
    float t = 0;
    int n = 0;
    // t is a float sum of 0.01 steps and so only comes near 1; the test of n keeps the loop inside
    // the 101 points whichever way the sum rounds.
    while (t <= 1.0f && n < 101) {
      const double u = 1 - t;
      // The cubic Bezier formula: t = 0 gives p0, t = 1 gives p3, and p1 and p2 pull the curve
      // between them.
      const ANPoint q{u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
                      u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y};
      line[n++] = CompositionToClient(q);
      t += 0.01f;
    }
    Polyline(dc, line, n);
  }
  const int size = CharsToPixelsX(1.0f);
  // XOR drawing with yellow inverts red and green, so the squares stand out on black as well as on
  // the yellow path itself. The normal mode returns before the solid fills below, which must stay
  // plain yellow.
  const int oldRop = SetROP2(dc, R2_XORPEN);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  for (ANKey<ANPoint>* k = position->track.keys; k; k = k->next) {
    const POINT p = CompositionToClient(place(k->value));
    Rectangle(dc, p.x - size / 2, p.y - size / 2, p.x - size / 2 + size, p.y - size / 2 + size);
  }
  SetROP2(dc, oldRop);
  for (ANKey<ANPoint>* k = position->track.keys; k; k = k->next)
    if (k->flags & 1) FillSquare(dc, CompositionToClient(place(k->value)), std::max(1, size - 2), kYellow);
  // The handles that can be grabbed: a line from the key and a dot.
  ANMatrix view;
  BuildViewMatrix(&view);
  ANMotionPathMapping mapping;
  BuildMotionPathMapping(o, c->currentTime, view, &mapping);
  for (ANKey<ANPoint>* k = position->track.keys; k; k = k->next) {
    for (int part : {kMotionInHandle, kMotionOutHandle}) {
      if (!MotionHandleGrabbable(position->track, *k, part)) continue;
      const POINT from = MotionKeyPoint(*k, kMotionKeyPart, mapping), to = MotionKeyPoint(*k, part, mapping);
      MoveToEx(dc, from.x, from.y, nullptr);
      LineTo(dc, to.x, to.y);
      FillSquare(dc, to, std::max(1, size / 2), kYellow);
    }
  }
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
}

// Draws what lies on top of the frame, the rubber band last. The caller must have a composition,
// as it is used here without a test.
void ANCanvas::PaintOverlaysOver(HDC dc) {
  ANComposition* c = Composition();
  if (gridShown_) {
    grid_.Update(c->aspectNumerator, c->aspectDenominator, View());
    grid_.DrawGdi(dc, CanvasGridColour());
  }
  const int mode = c->editMode & 31;
  ANObject* edited = c->editTarget;
  // Without an edited object the hovered one gets its brackets, unless it is selected and so shows
  // handles already. In mode 1 the edited object gets handles without rotation; the other modes
  // draw neither here.
  if (mode == 0 || !edited) {
    ANObject* h = c->highlighted;
    if (c->objects && h && !h->isSelected && h != edited && c->IsObjectVisible(h)) PaintHoverFrame(dc, h);
  } else if (mode == 1) {
    PaintHandles(dc, edited, false);
  }
  const bool rotation = c->CountSelectedObjects() == 1;
  // Emptied on each paint and filled again only by PaintHandles, so after the selection changes no
  // invisible handle is left to catch clicks.
  rotationHandle_ = RECT{0, 0, 0, 0};
  const VisibilityRule rule(c);
  for (ANObject* o = c->objects; o; o = o->NextObject()) {
    if (!rule.Visible(o)) continue;
    if (o->type == AN_TYPE_OBJECT_DUMMY) {
      ANPoint k[4];
      o->GetCornersAt(c->currentTime - o->start, k);
      POINT p[4];
      for (int i = 0; i < 4; ++i) p[i] = CompositionToClient(k[i]);
      HPEN pen = CreatePen(PS_SOLID, 0, kDummyPurple);
      HBRUSH hatch = CreateHatchBrush(HS_DIAGCROSS, kDummyPurple);
      HGDIOBJ oldPen = SelectObject(dc, pen);
      HGDIOBJ oldBrush = SelectObject(dc, o->isSelected ? static_cast<HGDIOBJ>(hatch) : GetStockObject(NULL_BRUSH));
      // A transparent background lets the picture show between the hatch lines of a selected
      // object.
      const int mode = SetBkMode(dc, TRANSPARENT);
      Polygon(dc, p, 4);
      SetBkMode(dc, mode);
      SelectObject(dc, oldBrush);
      SelectObject(dc, oldPen);
      DeleteObject(hatch);
      DeleteObject(pen);
    }
    // The edited object is left out because its own mode draws what it needs.
    if (o->isSelected && o != edited) {
      PaintHandles(dc, o, rotation);
      PaintMotionPath(dc, o);
    }
  }
  band_.PaintGdi(dc);
}

// Pointer input.

bool ANCanvas::IsPanning() const {
  // During a drag the modifier chosen at the press decides, so letting go of Space does not end a
  // pan. Without a drag, Space held over the client area is enough to show the pan cursor.
  if (HasCapture(this)) return modifier_ == kCanvasModifierPan;
  POINT p;
  if (!GetCursorPos(&p) || !Window()) return false;
  ScreenToClient(Window(), &p);
  return p.x >= 0 && p.y >= 0 && p.x < width && p.y < height && KeyDown(VK_SPACE);
}

// Chooses the cursor by the first case that applies, in the order of the branches below: a running
// rotation, panning, path editing, the rotation handle, the tool, then the selected objects'
// handles and anchors.
void ANCanvas::UpdateCursor() {
  ANComposition* c = Composition();
  int cursor = kCanvasCursorArrow;
  const bool ctrl = KeyDown(VK_CONTROL), space = KeyDown(VK_SPACE), shift = KeyDown(VK_SHIFT);
  // The modifier lasts as long as the left button is down, so letting go of a key in the middle of
  // a drag does not turn it into another kind of drag.
  if (!ctrl && !space && !shift && !IsKeyDownButtonsSwapped(VK_LBUTTON)) modifier_ = kCanvasModifierNone;
  POINT p = {0, 0};
  if (GetCursorPos(&p) && Window()) ScreenToClient(Window(), &p);
  if (rotationDrag_) {
    cursor = kCanvasCursorHand;
  } else if (!c) {
    cursor = kCanvasCursorArrow;
  } else if (IsPanning()) {
    cursor = kCanvasCursorPan;
  } else if (tool_ == kCanvasToolSelect && c->editMode != 0 && c->editMode != 1) {
    // Path and mask editing: the hand over a point the pointer can take.
    cursor = !HasCapture(this) && IsOverPathPoint(p) ? kCanvasCursorHand : kCanvasCursorArrow;
  } else if (RectContainsInclusive(rotationHandle_, p.x, p.y)) {
    cursor = kCanvasCursorHand;
  } else if (tool_ != kCanvasToolSelect) {
    switch (tool_) {
      case kCanvasToolCustomShape:
      case kCanvasToolBezier: cursor = kCanvasCursorPath; break;
      case kCanvasToolText:
      case kCanvasToolAnimatedText: cursor = kCanvasCursorIBeam; break;
      case kCanvasToolEraser:
      case kCanvasToolRestore: cursor = kCanvasCursorEraser; break;
      case kCanvasToolFill: cursor = kCanvasCursorFill; break;
      default: cursor = kCanvasCursorCross; break;
    }
  } else {
    const bool dragging = HasCapture(this);
    ANObject* withHandle = nullptr;
    int handle = -1;
    if (c->HasSelectedObject() && (modifier_ == 0 || modifier_ == 2) && !ctrl && !space) {
      // While a handle is being dragged it stays the one in use, even when the pointer runs ahead
      // of it, and the cursor still follows the object's angle.
      if (dragging && grabbedHandle_ >= 0) {
        cursor = cursor_;
        withHandle = target_;
        handle = grabbedHandle_;
      } else {
        ANMatrix view;
        BuildViewMatrix(&view);
        for (ANObject* o = c->objects; o && handle < 0; o = o->NextObject()) {
          if (!o->isSelected) continue;
          handle = HitTestObjectHandle(o, c->currentTime - o->start, view, p.x, p.y, HandleRadius());
          if (handle >= 0) withHandle = o;
        }
      }
    }
    if (withHandle && handle >= 0) {
      double angle = 0;
      bool mirrored = false;
      ObjectScreenAngle(withHandle, c->currentTime - withHandle->start, &angle, &mirrored);
      cursor = HandleCursor(handle, angle, mirrored);
    } else if (dragging && c->HasSelectedObject()) {
      if (modifier_ == kCanvasModifierCtrl)
        cursor = anchorDrag_ ? kCanvasCursorMove : kCanvasCursorRotate;
      else
        cursor = modifier_ == 0 ? kCanvasCursorMove : kCanvasCursorArrow;
    } else if (c->HasSelectedObject() && ctrl) {
      ANMatrix view;
      BuildViewMatrix(&view);
      if (HitTestAnchor(c, view, p.x, p.y, CharsToPixelsX(1.5f)))
        cursor = kCanvasCursorMove;
      else if (HitTest(p.x, p.y))
        cursor = kCanvasCursorRotate;
    }
  }
  HCURSOR handle = nullptr;
  if (cursor == kCanvasCursorEraser || cursor == kCanvasCursorFill) {
    // A brush cursor that cannot be made leaves the cursor as it is.
    handle = BrushToolCursor(cursor);
    if (!handle) return;
  } else {
    handle = LoadCanvasCursor(cursor);
  }
  cursor_ = cursor;
  SetWindowCursor(handle);
  // The cursor on the screen is set only while it belongs to the canvas; otherwise another
  // window's cursor would change.
  if (MouseInside() || HasCapture(this)) SetCursor(handle);
  // Default message handling sets the class cursor again on mouse moves, so it has to be changed
  // too or the choice would be lost.
  if (Window()) SetClassLongPtrW(Window(), GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(handle));
}

void ANCanvas::OnMouseEnter() {
  // Forgets the last point, so a first move to that same point is still handled and not dropped as
  // no movement.
  lastValid_ = false;
  UpdateCursor();
}

void ANCanvas::OnMouseLeave() {
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  SetWindowCursor(arrow);
  ANComposition* c = Composition();
  if (c && c->ClearHighlightedObject()) {
    hoverObject_ = nullptr;
    NotifyParent(5010, 0, 0);
    InvalidateWindow(this);
  }
}

// Applies a press on target_ to the selection. An object already selected changes nothing, so a
// whole selection can be dragged by any of its members; clickOnSelected_ then lets the release
// treat it as a click.
void ANCanvas::SelectTarget() {
  ANComposition* c = Composition();
  if (!c) return;
  if (target_) {
    if (target_->isSelected) {
      clickOnSelected_ = true;
      return;
    }
    c->DeselectAllKeys();
    if (modifier_ == kCanvasModifierShift)
      target_->isSelected = 1;
    else
      c->SetEditMode(target_, 0);
    NotifyParent(3, reinterpret_cast<WPARAM>(target_), 0);
    LogSelection();
    return;
  }
  // A Shift press on empty canvas keeps the selection, as the user may be about to add to it.
  if (modifier_ == kCanvasModifierShift) return;
  c->ClearSelection();
  NotifyParent(5006, 1, 0);
  LogSelection();
}

// Prepares a move in one pass: selected objects have their start positions recorded, and other
// active, visible objects give their corners as snap targets. It must run after SelectTarget,
// because it goes by isSelected.
void ANCanvas::CollectMoveStarts() {
  ANComposition* c = Composition();
  const double t = c->currentTime;
  ANTransform* targetTransform = FindTransform(target_);
  for (ANObject* o = c->objects; o; o = o->NextObject()) {
    if (o->isSelected) {
      ANMoveStart start;
      start.object = o;
      ANTransform* tr = FindTransform(o);
      ANPropertyPoint* position = tr ? tr->GetPosition() : nullptr;
      if (position) start.position = position->ValueAt(t - o->start);
      moves_.PushBack(start);
      continue;
    }
    if (!o->IsActiveAt(t) || !c->IsObjectVisible(o)) continue;
    bool descendant = false;
    ANTransform* tr = FindTransform(o);
    if (tr && targetTransform) ForEachAncestor(tr, [&](ANTransform* p) { descendant |= p == targetTransform; });
    // Descendants of the target move along with it, so snapping to them would mean chasing a
    // moving goal.
    if (descendant) continue;
    ANPoint corners[4];
    o->GetCornersAt(t - o->start, corners);
    AppendQuad(&snapTargets_, corners);
  }
  // In composition units the frame is 1 high and centred on the origin; at 16:9 its corners lie at
  // x = -0.889 and 0.889. Its edges are snap targets as well.
  const double half = c->Aspect() / 2;
  const ANPoint frame[4] = {{-half, -0.5}, {-half, 0.5}, {half, 0.5}, {half, -0.5}};
  AppendQuad(&snapTargets_, frame);
}

// Decides what the press begins. The order of the tests is the order of precedence, and each one
// that applies returns, so a later one may rely on the earlier ones having failed.
void ANCanvas::OnLButtonDown(int x, int y) {
  // A pencil stroke whose button up never came (the capture was lost)
  // keeps its points.
  CommitPencilStroke();
  if (Window()) SetCapture(Window());
  ANComposition* c = Composition();
  if (!c) return;
  modifier_ = ChooseModifier(KeyDown(VK_SHIFT), KeyDown(VK_CONTROL), KeyDown(VK_SPACE));
  down_ = last_ = POINT{x, y};
  // These fields may still hold the state of the previous drag, so they are cleared before any
  // branch below can return.
  stepAnnounced_ = clickOnSelected_ = anchorDrag_ = moving_ = false;
  grabbedHandle_ = -1;
  motionKey_ = nullptr;
  moves_.SetCount(0);
  snapTargets_.SetCount(0);
  // Tested before the objects, because the handle stands apart from its object and may lie over
  // another one.
  if (RectContainsInclusive(rotationHandle_, x, y)) {
    rotationDrag_ = true;
    target_ = c->GetFirstSelectedObject();
    return;
  }
  if (modifier_ == kCanvasModifierPan) return;
  if (IsEditingText()) {
    // A click on the text being edited keeps it edited; elsewhere on the
    // canvas it ends the editing, and only the text tool goes on to place
    // its next object.
    if (IsEditedText(HitTest(x, y))) {
      // The keyboard goes back to the text.
      if (HasCapture(this)) ReleaseCapture();
      if (textBar_) textBar_->FocusText();
      return;
    }
    EndTextEdit();
    if (tool_ != kCanvasToolText) return;
  }
  if (tool_ == kCanvasToolText || tool_ == kCanvasToolAnimatedText) {
    if (tool_ == kCanvasToolText)
      AddTextObject(x, y);
    else
      AddAnimatedText(x, y);
    return;
  }
  if (tool_ != kCanvasToolSelect) {
    if (BrushToolDown(x, y)) return;
    ShapeToolButtonDown();
    return;
  }
  if ((c->editMode == 2 || c->editMode == 4) && c->editTarget) {
    // Vertex editing: a vertex, a control point or the end of the vertex
    // selection; else a band selects vertices.
    if (c->editTarget->flags & AN_OBJECT_LOCKED) return;
    if (!SelectVertexAt(x, y) && tool_ == kCanvasToolSelect)
      band_.Begin(modifier_ == kCanvasModifierShift, POINT{x, y}, c);
    return;
  } else if (c->editMode == 1 && c->editTarget) {
    // A press in mode 1 ends that mode and then goes on, so the same click can select or drag an
    // object.
    ANObject* edited = c->editTarget;
    c->SetEditMode(edited, 0);
    NotifyParent(3, reinterpret_cast<WPARAM>(edited), 0);
  }
  if (HitTestMotionKey(POINT{x, y})) return;
  ANMatrix view;
  BuildViewMatrix(&view);
  // With Ctrl an anchor comes first. If none is under the pointer, the press goes on to the
  // object, and OnMouseMove then rotates the selection.
  if (modifier_ == kCanvasModifierCtrl) {
    target_ = HitTestAnchor(c, view, x, y, CharsToPixelsX(1.5f));
    if (target_) {
      anchorDrag_ = true;
      anchorCentre_ = AnchorReferenceCentre(target_, c->currentTime - target_->start);
      return;
    }
  }
  target_ = HitTestObject(c, view, x, y, HandleRadius());
  if (target_) {
    // Only an object that was already selected shows handles, so only then can one be grabbed.
    // Grabbing one leaves the selection as it is.
    grabbedHandle_ = target_->isSelected
                         ? HitTestObjectHandle(target_, c->currentTime - target_->start, view, x, y, HandleRadius())
                         : -1;
    if (grabbedHandle_ >= 0) return;
    SelectTarget();
    CollectMoveStarts();
    UpdateCursor();
    InvalidateWindow(this);
    return;
  }
  band_.Begin(modifier_ == kCanvasModifierShift, POINT{x, y}, c);
}

// Without the capture this tracks the object and handle under the pointer; with it, it carries on
// the drag that OnLButtonDown began, testing the kinds of drag in a fixed order.
void ANCanvas::OnMouseMove(int x, int y) {
  if (path_.closingPath) return;
  if (lastValid_ && last_.x == x && last_.y == y && !HasCapture(this)) return;
  lastValid_ = true;
  // Once the pointer has moved, the press is no longer a click, so the release will not open the
  // text editor.
  clickOnSelected_ = false;
  UpdateCursor();
  ANComposition* c = Composition();
  if (!c) return;
  if (!HasCapture(this)) {
    last_ = POINT{x, y};
    ANObject* hover = HitTest(x, y);
    ANMatrix view;
    BuildViewMatrix(&view);
    int handle = -1;
    if (hover && hover->isSelected)
      handle = HitTestObjectHandle(hover, c->currentTime - hover->start, view, x, y, HandleRadius());
    // The anchor counts only if no other handle was hit and it belongs to the hovered object
    // itself.
    if (hover && handle < 0 && HitTestAnchor(c, view, x, y, CharsToPixelsX(1.5f)) == hover)
      handle = kCanvasHandleAnchor;
    const bool changed = hover != hoverObject_ || handle != hoverHandle_;
    hoverObject_ = hover;
    hoverHandle_ = handle;
    if (hover != c->highlighted) {
      c->highlighted = hover;
      NotifyParent(5010, reinterpret_cast<WPARAM>(hover), 0);
      RepaintNow(this);
      return;
    }
    if (changed) RepaintNow(this);
    return;
  }
  if (rotationDrag_) {
    RotateObjects(x, y, true);
    last_ = POINT{x, y};
    return;
  }
  if (modifier_ == kCanvasModifierPan) {
    // The offset grows by the step since last_, so last_ has to be moved on with each pan step, or
    // the same distance would be added again.
    c->viewOffsetX += x - last_.x;
    c->viewOffsetY += y - last_.y;
    last_ = POINT{x, y};
    NotifyParent(5005, 0, 1);
    return;
  }
  if (tool_ != kCanvasToolSelect) {
    if (BrushToolMove(x, y)) return;
    ShapeToolDrag(x, y);
    return;
  }
  if (VertexDrag(x, y)) return;
  if (band_.Active()) {
    last_ = POINT{x, y};
    ANMatrix view;
    BuildViewMatrix(&view);
    // The band may deselect many objects over many moves, but through BeginEditStep the parent
    // hears of one step only.
    band_.Update(POINT{x, y}, view, [this](const wchar_t* name) { BeginEditStep(name); });
    RepaintNow(this);
    return;
  }
  if (motionKey_ && c->HasSelectedObject()) {
    if (motionPart_ == kMotionKeyPart)
      MoveMotionKeys(x, y);
    else
      MoveMotionKeyHandle(x, y);
  } else if (c->HasSelectedObject()) {
    if (modifier_ == kCanvasModifierCtrl) {
      if (anchorDrag_)
        MoveAnchor(x, y);
      else
        RotateObjects(x, y, false);
    } else if (grabbedHandle_ >= 0) {
      ScaleObjects(x, y, false);
    } else {
      // Holding H or V during a move picks an axis. The keys are looked at only while no modifier
      // is set, so the first choice stays.
      if (modifier_ == kCanvasModifierNone) {
        if (KeyDown('H'))
          modifier_ = kCanvasModifierHorizontal;
        else if (KeyDown('V'))
          modifier_ = kCanvasModifierVertical;
      }
      moving_ = true;
      MoveObjects(x, y);
    }
  }
  last_ = POINT{x, y};
}

void ANCanvas::OnLButtonUp(int x, int y) {
  // A drag ends where the button is let go: a last move the queue had not
  // delivered before the release (a quick release on a busy machine) still
  // counts.
  if (HasCapture(this) && !path_.closingPath && (last_.x != x || last_.y != y)) OnMouseMove(x, y);
  // Noted before the release, because HasCapture cannot tell afterwards whether a drag was under
  // way.
  const bool captured = HasCapture(this);
  if (captured) ReleaseCapture();
  ANComposition* c = Composition();
  if (!c) return;
  if (path_.closingPath) {
    if (tool_ == kCanvasToolSelect || tool_ == kCanvasToolBezier) CountUsage(L"objbezier");
    FinishDrawing();
    path_.closingPath = false;
    return;
  }
  // The capture was lost or given up earlier, for instance by a click into the text being edited,
  // so there is no drag to finish.
  if (!captured) {
    UpdateCursor();
    return;
  }
  rotationDrag_ = false;
  BrushToolUp();
  if (ShapeToolButtonUp(x, y)) {
    UpdateCursor();
    return;
  }
  if (band_.Active()) {
    bool cleared = false;
    if (band_.End(&cleared)) {
      NotifyParent(5006, 1, 0);
      LogSelection();
    }
    // Repainted even if the selection is unchanged, to remove the band from the screen.
    InvalidateWindow(this);
  } else if (moving_) {
    NotifyParent(5006, 1, 0);
  }
  moving_ = false;
  grabbedHandle_ = -1;
  UpdateCursor();
  // Unless text is edited on a double click only, a click on a selected
  // text object edits it.
  if (tool_ == kCanvasToolSelect && clickOnSelected_ && target_ && target_->type == AN_TYPE_OBJECT_TEXT &&
      !TextEditsOnDoubleClickOnly())
    BeginTextEdit(target_);
}

// Windows sends this message in place of the second button down, so the normal press handling runs
// first and sets target_ and clickOnSelected_ for the tests below.
void ANCanvas::OnLButtonDblClk(int x, int y) {
  // A double click on a selected shape edits its masks, else its path.
  // The second click of a double click on the text being edited keeps it
  // edited; a double click on a selected text object edits its text.
  OnLButtonDown(x, y);
  if (IsEditingText()) return;
  if (tool_ == kCanvasToolSelect && clickOnSelected_ && target_ && target_->type == AN_TYPE_OBJECT_TEXT) {
    // Without the capture, the button up that still follows returns early and does not begin the
    // text edit a second time.
    if (HasCapture(this)) ReleaseCapture();
    BeginTextEdit(target_);
    return;
  }
  if (tool_ == kCanvasToolSelect) EnterEditModeAtDownPoint();
}

void ANCanvas::OnMButtonDown(int, int) {
  if (Window()) SetCapture(Window());
  if (!Composition()) return;
  stepAnnounced_ = clickOnSelected_ = anchorDrag_ = moving_ = false;
  grabbedHandle_ = -1;
  moves_.SetCount(0);
  snapTargets_.SetCount(0);
  modifier_ = kCanvasModifierPan;
  POINT p;
  if (GetCursorPos(&p) && Window()) {
    ScreenToClient(Window(), &p);
    last_ = p;
  }
  UpdateCursor();
}

void ANCanvas::OnMButtonUp(int, int) {
  if (HasCapture(this)) ReleaseCapture();
  UpdateCursor();
}

void ANCanvas::OnRButtonDown(int x, int y) {
  ANComposition* c = Composition();
  if (!c || tool_ != kCanvasToolSelect) return;
  down_ = last_ = POINT{x, y};
  // Clears what an earlier menu left behind, so a command cannot act on the object of that menu.
  menuContext_.composition = nullptr;
  menuContext_.object = nullptr;
  // Motion keys and vertices are tried before objects, as they are small and would otherwise be
  // hidden behind the object they lie on.
  if (RemoveMotionKeyAt(POINT{x, y})) return;
  if (ShowVertexMenu(x, y)) return;
  if (ANObject* hit = HitTest(x, y)) {
    if (c->IsOnlySelectedObject(hit))
      ShowObjectMenu(c, &menuContext_, hit, false);
    else
      ShowSelectionMenu(c, &menuContext_);
    return;
  }
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendMenuW(menu, MF_STRING | MF_GRAYED, kMenuPaste, L"Paste");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kMenuSettings, L"Composition settings");
  AppendMenuW(menu, MF_STRING, kMenuBackground, L"Composition background");
  AppendMenuW(menu, MF_STRING, kMenuOnionSkin,
              c->onionSkin ? L"Hide the previous keyframe as an overlay" : L"Show the previous keyframe as an overlay");
  TrackPopupMenuAtCursor(menu);
  DestroyMenu(menu);
}

// The object menu is asked first, then come the canvas's own commands; whatever is left goes to
// the vertex menu. The three share one range of numbers, so new ids must not collide.
void ANCanvas::OnCommand(WPARAM wParam, UINT) {
  if (HandleObjectMenuCommand(LOWORD(wParam))) return;
  switch (LOWORD(wParam)) {
    case kMenuSettings: NotifyParent(6, 0, 0); break;
    case kMenuBackground: NotifyParent(6, 1, 0); break;
    case kMenuOnionSkin: NotifyParent(5031, 0, 0); break;
    case kMenuPaste: NotifyParent(5042, 0, 0); break;
    case kTextEditorFinishCommand: EndTextEdit(); break;
    default: OnVertexCommand(LOWORD(wParam)); break;
  }
}

// Does not render here; the parent is told of the new size. Panning sends the same message with a
// last argument of 1.
void ANCanvas::OnSize() {
  if (Composition()) NotifyParent(5005, 0, 0);
}

void ANCanvas::LogSelection() {
  ANComposition* c = Composition();
  if (!c) return;
  // The selection as the model holds it, for the checks that drive the
  // canvas with real input.
  wchar_t text[600];
  int n = swprintf(text, 600, L"Canvas selection: %d", c->CountSelectedObjects());
  for (ANObject* o = c->objects; o && n > 0 && n < 560; o = o->NextObject())
    if (o->isSelected) n += swprintf(text + n, size_t(600 - n), L" [%.40ls]", o->name);
  LogText(text);
}
