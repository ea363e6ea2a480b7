/*
 * Draws a timeline row with its nested rows and turns mouse input on it into selection, key
 * dragging, rubber-band selection and collapsing. The outermost row owns the window; WindowPart
 * passes its messages on, and RowAt finds the nested row under the pointer. A press goes through
 * SelectKey, MoveKeys and ReleaseMouse of that one row, held in pressedRow_, while the capture and
 * the timer belong to the host window. Results travel up through Notify to the tree window. The
 * rubber band and the display switches are shared by the rows.
 */
#include "ANTimelineRow.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <functional>

#include "ANKeyMenuContext.h"
#include "ANPropertyRow.h"
#include "ANTimelineRubberBand.h"
#include "ANTimelineRuler.h"
#include "gen/LLog.h"
#include "gen/LSdf.h"
#include "model/ANKey.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"
#include "model/ANValueTypes.h"
#include "ui/draw/LGdiDrawContext.h"
#include "ui/window/LWindow.h"

namespace {

// ETO_OPAQUE without text paints the box in the background colour, so no brush has to be made.
// Right and bottom are exclusive, and an empty or inverted box draws nothing.
void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  if (right <= left || bottom <= top) return;
  RECT box = {left, top, right, bottom};
  const COLORREF old = SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

// LineTo leaves out the end point, so a line from 0 to height covers the pixels 0 to height - 1.
void LineAcross(HDC dc, int x0, int y0, int x1, int y1, COLORREF colour) {
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
  SelectObject(dc, old);
  DeleteObject(pen);
}

}  // namespace

// One font is kept for all callers and replaced when another height is asked for. That deletes the
// former font, so a caller must not hold the handle, or leave it selected, across a call with a
// different height. The negative height asks for the character height rather than the cell height.
HFONT ANTimelineRowLabelFont(int height) {
  static HFONT font = nullptr;
  static int made = 0;
  if (!font || made != height) {
    if (font) DeleteObject(font);
    font = CreateFontW(-height, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, L"Tahoma");
    made = height;
  }
  return font;
}

// Logs the text line by line, but only when its hash differs from the one the caller keeps in
// lastHash, so a repeated state is not logged again. A final newline adds no empty line: "a\n"
// logs just "a".
void LogRowLines(const std::wstring& text, size_t* lastHash) {
  const size_t hash = std::hash<std::wstring>()(text);
  if (hash == *lastHash) return;
  *lastHash = hash;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find(L'\n', start);
    // For the last line end is npos, and substr cuts the oversized length down to the rest of the
    // text.
    LogText(text.substr(start, end - start).c_str());
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
}

ANTimelineRowSwitches& TimelineRowSwitches() {
  static ANTimelineRowSwitches switches;
  return switches;
}

ANTimelineRow::ANTimelineRow(ANObject* object, ANComposition* composition, ANTimelineRuler* ruler,
                             const ANTimelineRowMetrics* metrics, const wchar_t* caption, int indentLevel,
                             bool renamable)
    : object_(object),
      composition_(composition),
      ruler_(ruler),
      metrics_(metrics),
      expand_(kExpandToggle, 597, 596),
      indent_(indentLevel),
      renamable_(renamable) {
  caption_[0] = 0;
  if (caption) wcsncpy(caption_, caption, 259);
  // wcsncpy writes no terminator when the caption has 259 characters or more, so the last place is
  // closed by hand.
  caption_[259] = 0;
  expand_.SetState(1);
}

// The window of an object row: it turns the window's messages into the
// row's calls and goes with the window.
class ANTimelineRow::WindowPart : public LBufferedCustomWindowGdi {
 public:
  explicit WindowPart(ANTimelineRow* row) : row_(row) {}
  void DrawBuffered(LGdiDrawContext* context) override {
    if (context->Dc()) row_->DrawWindow(context->Dc(), int(width), int(height));
  }
  void OnLButtonDown(int x, int y) override { row_->OnLButtonDown(x, y); }
  void OnLButtonUp(int x, int y) override { row_->OnLButtonUp(x, y); }
  void OnMouseMove(int x, int y) override { row_->OnMouseMove(x, y); }
  void OnMouseLeave() override { row_->OnMouseLeave(); }
  void OnLButtonDblClk(int x, int y) override { row_->OnLButtonDblClk(x, y); }
  void OnRButtonDown(int x, int y) override { row_->OnRButtonDown(x, y); }
  void OnSize() override { row_->OnSize(int(width), int(height)); }
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_TIMER && wParam == kTimerId) {
      row_->OnTimer();
      return 0;
    }
    // lParam names the window that gains the capture. ReleaseCapture sends this message too,
    // before it returns, so the row's code clears its gesture state first where the gesture has
    // ended normally.
    if (message == WM_CAPTURECHANGED && HWND(lParam) != window) row_->OnCaptureLost();
    return LBufferedCustomWindowGdi::WindowProc(window, message, wParam, lParam);
  }

 private:
  ANTimelineRow* row_;
};

ANTimelineRow::~ANTimelineRow() { DestroyRowWindow(); }

HWND ANTimelineRow::Window() const { return window_ ? window_->Window() : nullptr; }

// Climbs to the outermost row, whose window carries the nested rows as well.
ANTimelineRow* ANTimelineRow::HostRow() {
  ANTimelineRow* r = this;
  while (r->parent_) r = r->parent_;
  return r;
}

HWND ANTimelineRow::HostWindow() { return HostRow()->Window(); }

// Does nothing when the row already has a window or the tree has none. The children are created
// last because by then the row's window exists and is attached.
void ANTimelineRow::CreateWindowIn(LWindow* tree, UINT id) {
  if (Window() || !tree || !tree->Window()) return;
  HWND window = CreateChildControl(tree, kCustomWindowClass, L"", id, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0);
  if (!window) return;
  window_.reset(new WindowPart(this));
  window_->Attach(tree, id);
  CreateChildren();
}

void ANTimelineRow::DestroyRowWindow() {
  HWND window = Window();
  if (!window) return;
  DestroyChildren();
  if (GetCapture() == window) ReleaseCapture();
  KillTimer(window, kTimerId);
  pressedRow_ = hoverRow_ = pendingToggleRow_ = nullptr;
  pendingToggle_ = nullptr;
  // The window forgets its object before it goes, so that no message of its
  // destruction reaches a row being deleted.
  window_.reset();
  // The handle was read at the top because Window() returns null once window_ has been reset.
  DestroyWindow(window);
}

bool ANTimelineRow::ObjectLocked() const { return object_ && (object_->flags & AN_OBJECT_LOCKED); }

// A locked row counts as collapsed whatever collapsed_ says. PaintRow and RowAt make the same
// test, and the three must agree, or hidden rows would take up space or receive clicks.
int ANTimelineRow::GetHeight() const {
  if (collapsed_ || ObjectLocked()) return BaseHeight();
  return BaseHeight() + ChildrenHeight();
}

void ANTimelineRow::SetSelected(bool on) {
  if (selected_ == on) return;
  selected_ = on;
  Repaint();
}

void ANTimelineRow::SetCaption(const wchar_t* text) {
  if (!text || wcsncmp(text, caption_, 259) == 0) return;
  wcsncpy(caption_, text, 259);
  caption_[259] = 0;
  Repaint();
}

// Only the sign of value is kept: PaintHeader draws the red line at the top for -1, at the bottom
// for 1 and not at all for 0. UpdateWindow paints the change before this returns.
void ANTimelineRow::SetDropMarker(int value) {
  value = value < 0 ? -1 : value > 0 ? 1 : 0;
  if (value == dropMarker_) return;
  dropMarker_ = value;
  if (HWND w = HostWindow()) {
    InvalidateRect(w, nullptr, FALSE);
    UpdateWindow(w);
  }
}

void ANTimelineRow::Repaint() {
  if (HWND w = HostWindow()) InvalidateRect(w, nullptr, FALSE);
}

// The row asks for selection first and then flips. Collapsing a row of indent 1 also takes the
// selection off its object. The notification carries the object for indent 1 and the row itself
// for deeper rows, so the receiver has to know which of the two it gets.
void ANTimelineRow::ToggleCollapsed() {
  RequestSelect();
  collapsed_ = !collapsed_;
  if (collapsed_ && object_ && indent_ == 1) object_->isSelected = 0;
  Notify(kRowToggled, indent_ == 1 ? reinterpret_cast<WPARAM>(object_) : reinterpret_cast<WPARAM>(this),
         collapsed_ ? 1 : 0);
}

void ANTimelineRow::RequestSelect() { Notify(kRequestSelect, reinterpret_cast<WPARAM>(this), 0); }

// A nested row hands the code to its parent, and the outermost row sends it to the parent of its
// window. The send returns after the tree has handled it; without a window the result is 0.
LRESULT ANTimelineRow::Notify(UINT code, WPARAM wParam, LPARAM lParam) {
  if (parent_) return parent_->OnRowNotify(code, wParam, lParam);
  HWND window = Window();
  HWND tree = window ? GetParent(window) : nullptr;
  return tree ? SendMessageW(tree, LWM_NOTIFY_BASE + code, wParam, lParam) : 0;
}

// The capture belongs to the host window, so it can't tell which row is being dragged; pressed_
// adds that.
bool ANTimelineRow::HasRowCapture() const {
  ANTimelineRow* host = const_cast<ANTimelineRow*>(this)->HostRow();
  return pressed_ && host->Window() && GetCapture() == host->Window();
}

// The callers here announce the step before they change anything, so the receiver still finds the
// old state.
bool ANTimelineRow::AnnounceUndo(const wchar_t* step) {
  Notify(5001, reinterpret_cast<WPARAM>(step), 0);
  return true;
}

// The tags 110 and 111 are the ones LoadStateChunk reads back, so both places must change
// together. The second byte is not written when the first one fails.
bool ANTimelineRow::SaveState(LSdfWriter& writer) const {
  return writer.WriteByte(110, collapsed_ ? 1 : 0) && writer.WriteByte(111, selected_ ? 1 : 0);
}

// A known tag returns true even if its byte can't be read, and the present value then stays. False
// means the tag is not one of this class.
bool ANTimelineRow::LoadStateChunk(LSdfChunk& chunk) {
  uint8_t value = 0;
  switch (chunk.tag) {
    case 110:
      if (chunk.ReadByte(&value)) collapsed_ = value != 0;
      return true;
    case 111:
      if (chunk.ReadByte(&value)) selected_ = value != 0;
      return true;
    default: return false;
  }
}

COLORREF ANTimelineRow::LabelColour() const { return selected_ ? GetSysColor(COLOR_HIGHLIGHT) : RGB(75, 75, 75); }

// Key times count from the object's start, so a key at 500 in an object starting at 2000 is placed
// at 2500. The x counts from the left edge of the track, without the caption. A missing key or
// ruler gives 0, the same as a key at that edge.
int ANTimelineRow::KeyToX(const ANKeyBase* key) const {
  if (!key || !ruler_) return 0;
  return int(std::lround(ruler_->TimeToXExact(key->time + (object_ ? object_->start : 0))));
}

void ANTimelineRow::LayoutRow(int width, int height) {
  const int indent = metrics_->DlgX(4) * indent_;
  const int size = metrics_->Y(0.9);
  // Centres the toggle in the row's own line: a line of 24 and a toggle of 18 leave 3 pixels above
  // it. The children get the height below that line.
  expand_.Place(indent, (BaseHeight() - size) / 2, size, size);
  LayoutChildren(0, BaseHeight(), width, height - BaseHeight());
  expand_.SetState(collapsed_ ? 1 : 0);
  expand_.SetImages(cacheWarning_ ? 491 : 597, cacheWarning_ ? 491 : 596);
  expand_.SetTip(cacheWarning_ ? L"There is not enough cache memory to render this object"
                               : collapsed_ ? L"Expand" : L"Collapse");
}

void ANTimelineRow::PaintBackground(HDC dc, int width, int height) {
  const int base = BaseHeight(), caption = CaptionWidth();
  int y = 0;
  if (selected_) {
    Fill(dc, caption, 0, width, base, RGB(128, 128, 128));
    y = base;
  }
  // Each band starts one pixel below y, which leaves room for the separator PaintHeader draws
  // there, and the last band is cut at the row's bottom. A selected row starts at the second band,
  // to keep the lighter one just painted. BaseHeight() must be positive for the loop to end.
  for (; y < height; y += base) Fill(dc, 0, y + 1, width, std::min(y + base, height), RGB(75, 75, 75));
}

void ANTimelineRow::PaintHeader(HDC dc, int width, int height) {
  const int base = BaseHeight(), caption = CaptionWidth();
  if (selected_) Fill(dc, 0, 0, caption, base, GetSysColor(COLOR_HIGHLIGHT));
  for (int y = 0; y < height; y += base) LineAcross(dc, 0, y, width, y, RGB(138, 137, 144));
  LineAcross(dc, caption - 1, 0, caption - 1, height, RGB(138, 137, 144));
  if (dropMarker_ < 0) LineAcross(dc, 0, 1, width, 1, RGB(255, 0, 0));
  if (dropMarker_ > 0) LineAcross(dc, 0, height - 1, width, height - 1, RGB(255, 0, 0));
  // The caption: a shadowed label beside the expand toggle.
  expand_.Paint(dc);
  // The caption ends before the leftmost toggle that is shown. With toggles at 200 and 180 and a
  // gap of 4, right becomes 176, and longer text ends in an ellipsis.
  int right = metrics_->X(42.5);
  for (int i = 0; i < ToggleCount(); ++i) {
    ANImageToggle* t = ToggleAt(i);
    if (t && t->Shown()) right = std::min(right, int(t->Box().left) - metrics_->DlgX(4));
  }
  const int left = int(expand_.Box().right) + metrics_->DlgX(4);
  HGDIOBJ oldFont = SelectObject(dc, ANTimelineRowLabelFont(metrics_->Y(0.9)));
  SetBkMode(dc, TRANSPARENT);
  const int n = int(wcslen(caption_));
  RECT box = {left + 1, 3, right, base};
  SetTextColor(dc, RGB(48, 48, 48));
  DrawTextW(dc, caption_, n, &box, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  OffsetRect(&box, -1, -1);
  SetTextColor(dc, ObjectLocked() ? RGB(150, 150, 150) : RGB(255, 255, 255));
  DrawTextW(dc, caption_, n, &box, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  SelectObject(dc, oldFont);
  for (int i = 0; i < ToggleCount(); ++i)
    if (ANImageToggle* t = ToggleAt(i)) t->Paint(dc);
}

// Later parts cover earlier ones, so the background comes first and the child rows last.
void ANTimelineRow::PaintRow(HDC dc, int width) {
  const int height = GetHeight();
  PaintBackground(dc, width, height);
  PaintHeader(dc, width, height);
  PaintContent(dc, width, height);
  if (!collapsed_ && !ObjectLocked()) PaintChildRows(dc, width);
}

void ANTimelineRow::PaintOverlays(HDC dc, int width, int height) {
  if (!ruler_) return;
  const int caption = CaptionWidth();
  const int trackWidth = width - caption;
  if (TimelineRowSwitches().frameGrid && composition_ && composition_->format.frameRate > 0) {
    const double frame = FrameDurationMs(composition_->format.frameRate);
    const int32_t a = ruler_->VisibleStart(), b = ruler_->VisibleEnd();
    // The grid is drawn only while fewer than 90 frames are visible; with frames of 40 ms that is
    // a view shorter than 3600 ms. The first line is the first frame start at or after the view's
    // start: from 100 the loop begins at 120.
    if ((b - a) / frame < 90)
      for (double t = std::ceil(a / frame) * frame; t <= b; t += frame) {
        const int x = caption + int(std::lround(ruler_->TimeToXExact(t)));
        if (x >= width) break;
        LineAcross(dc, x, 0, x, height, RGB(138, 137, 144));
      }
  }
  const int x = ruler_->TimeToX(ruler_->Cursor());
  if (ruler_->Length() > 0 && x >= 0 && x < trackWidth) LineAcross(dc, caption + x, 0, caption + x, height, RGB(237, 59, 31));
  int32_t start = 0, end = 0;
  if (TimelineRowSwitches().playRange && ruler_->LoopRange(&start, &end))
    for (int32_t t : {start, end}) {
      const int px = caption + ruler_->TimeToX(t);
      LineAcross(dc, px, 0, px, height, RGB(48, 156, 77));
    }
  ANTimelineRubberBand& band = TimelineRubberBand();
  // The band can span several row windows. Each window of the same composition draws the band in
  // its own client coordinates, and its device context clips away the rest.
  if (band.IsActive() && band.composition == composition_ && Window()) {
    const RECT r = band.InClient(ScreenOrigin());
    if (r.right > caption) {
      const int left = std::max(int(r.left), caption);
      LineAcross(dc, left, r.top, r.right, r.top, RGB(255, 255, 255));
      LineAcross(dc, left, r.bottom, r.right, r.bottom, RGB(255, 255, 255));
      LineAcross(dc, r.right, r.top, r.right, r.bottom, RGB(255, 255, 255));
      // When the band reaches in under the caption, its left side is hidden and the top and bottom
      // lines start at the caption's edge.
      if (r.left >= caption) LineAcross(dc, r.left, r.top, r.left, r.bottom, RGB(255, 255, 255));
    }
  }
}

// Draws a diamond centred on x, y, reaching at least 2 pixels each way however small the size. The
// old brush and pen are selected back before the new ones are deleted, since GDI objects should
// not be deleted while selected.
void ANTimelineRow::PaintKeyMark(HDC dc, int x, int y, int size, bool selected) {
  const int h = std::max(size / 2, 2);
  const POINT p[4] = {{x, y - h}, {x + h, y}, {x, y + h}, {x - h, y}};
  HBRUSH brush = CreateSolidBrush(KeyColour(selected));
  HPEN pen = CreatePen(PS_SOLID, 1, selected ? RGB(0, 0, 0) : RGB(200, 200, 200));
  HGDIOBJ oldBrush = SelectObject(dc, brush), oldPen = SelectObject(dc, pen);
  Polygon(dc, p, 4);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(brush);
  DeleteObject(pen);
}

void ANTimelineRow::DrawWindow(HDC dc, int w, int h) {
  Fill(dc, 0, 0, w, h, RGB(64, 64, 64));
  PaintRow(dc, w);
  // The overlays come last so that the time lines run across the child rows too.
  PaintOverlays(dc, w, h);
}

void ANTimelineRow::OnSize(int w, int h) {
  windowWidth_ = w;
  LayoutRow(w, h);
}

// Nested rows differ from the host in y alone, by topInHost_; x is shared by all of them.
POINT ANTimelineRow::ScreenOrigin() {
  POINT p = {0, 0};
  if (HWND w = HostWindow()) ClientToScreen(w, &p);
  p.y += topInHost_;
  return p;
}

POINT ANTimelineRow::ToRow(POINT screen) {
  const POINT o = ScreenOrigin();
  return POINT{screen.x - o.x, screen.y - o.y};
}

// Goes down from this row to the deepest open row at y and returns y relative to that row. For y =
// 70, a child at 24 and in it a grandchild at 24, rowY is 70 - 48 = 22. Collapsed and locked rows
// end the search, as their children are not shown.
ANTimelineRow* ANTimelineRow::RowAt(int x, int y, int* rowY) {
  (void)x;
  ANTimelineRow* row = this;
  int top = 0;
  for (;;) {
    if (row->collapsed_ || row->ObjectLocked()) break;
    int childTop = 0;
    ANTimelineRow* child = row->ChildRowAt(y - top, &childTop);
    if (!child) break;
    top += childTop;
    row = child;
  }
  *rowY = y - top;
  return row;
}

// Mouse interaction.

void ANTimelineRow::SelectKey(int x, int y) {
  // A press becomes one of four gestures: a caption press, a key drag, whatever OnPress takes, or
  // a rubber band. The flags of the last gesture are cleared before the new one is chosen.
  last_ = POINT{x, y};
  pressed_ = true;
  if (HWND w = HostWindow()) SetCapture(w);
  captionPress_ = keyDrag_ = dragMoved_ = false;
  dragged_.clear();
  if (x < CaptionWidth()) {
    if (y < BaseHeight()) captionPress_ = true;
    OnPress(x, y);
    return;
  }
  if (ruler_) {
    ruler_->StartAutoScroll(false);
    // OnAutoScrollTimer compares the view's start with this value to notice that the ruler has
    // scrolled.
    scrollSeen_ = ruler_->VisibleStart();
  }
  if (HWND w = HostWindow()) SetTimer(w, kTimerId, 50, nullptr);
  ANKeyBase* key = HitTestKey(x, y);
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  if (key && composition_) {
    keyDrag_ = true;
    // The pointer's time in the object's own time. MoveKeys measures its shift from here, so the
    // key does not jump to the pointer when it was grabbed off centre.
    pressOffset_ = ruler_->XToTime(x - CaptionWidth()) - (object_ ? object_->start : 0);
    // A key that is already selected leaves the selection alone, so a whole group can be dragged
    // by any of its keys. For an unselected key, Shift adds it and a plain press makes it the only
    // selected key.
    if (!(key->flags & AN_KEY_SELECTED)) {
      AnnounceUndo(L"Select animation key");
      composition_->DeselectAllVertices();
      if (shift) {
        key->flags |= AN_KEY_SELECTED;
        if (object_) object_->isSelected = 1;
      } else {
        composition_->DeselectAllKeys();
        key->flags |= AN_KEY_SELECTED;
        if (object_) composition_->SetEditMode(object_, 0);
      }
      Notify(5006, 1, 0);
    }
    // The selected keys of all objects in the composition are recorded with their times at the
    // press. Each move starts from those times, so rounding to frames does not add up over the
    // drag.
    for (ANObject* o = composition_->FirstObject(); o; o = o->NextObject()) {
      ANKeyRef* keys = nullptr;
      ANPropertyNode::CollectKeys(o, &keys);
      for (ANKeyRef* k = keys; k; k = k->next)
        if (k->key->flags & AN_KEY_SELECTED) dragged_.push_back(ANDraggedKey{k->key, k->key->time, k->key->flags, o});
      ANKeyRef::DeleteList(&keys);
    }
    return;
  }
  // Read before OnPress, which may change the selection. If the object was already selected, a
  // press that OnPress takes also counts as a caption press, and the next move that OnPressMove
  // leaves alone starts a drag of the row.
  const bool objectWasSelected = object_ && object_->isSelected;
  if (OnPress(x, y)) {
    captionPress_ = captionPress_ || objectWasSelected;
    return;
  }
  if (!composition_) return;
  // A press on empty track without Shift clears the selection. The undo step is announced only
  // when there is something to clear.
  if (!shift && (composition_->HasSelectedKey() || composition_->HasSelectedObject() || composition_->editMode)) {
    AnnounceUndo(L"Remove selection");
    composition_->ClearSelection();
    Notify(5006, 1, 0);
  }
  POINT screen = {x, y};
  const POINT o = ScreenOrigin();
  screen.x += o.x;
  screen.y += o.y;
  // The band is kept in screen coordinates because it can run over the windows of several rows.
  TimelineRubberBand().Begin(composition_, screen);
}

void ANTimelineRow::MoveKeys(int x, int y, bool pointChanged) {
  // A repeated position is ignored unless pointChanged says that the content has moved under a
  // resting pointer.
  if (!pointChanged && x == last_.x && y == last_.y) return;
  last_ = POINT{x, y};
  if (!pressed_ || !HostWindow() || GetCapture() != HostWindow()) {
    OnHover(x, y);
    return;
  }
  if (OnPressMove(x, y)) return;
  if (captionPress_) {
    // The gesture is ended before the capture is released, so OnCaptureLost finds nothing to break
    // off, and before the tree is told to start its drag.
    captionPress_ = false;
    pressed_ = false;
    ReleaseCapture();
    Notify(kStartDrag, 0, 0);
    return;
  }
  ANTimelineRubberBand& band = TimelineRubberBand();
  if (band.IsActive()) {
    const POINT o = ScreenOrigin();
    band.current = POINT{x + o.x, y + o.y};
    Notify(kBandMoved, 0, 0);
    return;
  }
  if (!keyDrag_) {
    OnHover(x, y);
    return;
  }
  // With the object's start at 1000, a press at 1500 stores 500; a pointer now at 1900 gives 900 -
  // 500 = 400.
  const int32_t delta = ruler_->XToTime(x - CaptionWidth()) - (object_ ? object_->start : 0) - pressOffset_;
  SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
  if (delta == 0 || !composition_) return;
  // One undo step covers the whole drag, announced before the first key moves.
  if (!dragMoved_) {
    AnnounceUndo(L"Move animation keys");
    dragMoved_ = true;
  }
  const double rate = composition_->format.frameRate;
  for (const ANDraggedKey& k : dragged_) {
    Notify(5002, reinterpret_cast<WPARAM>(k.object), 0);
    // On the start of the nearest frame and within the composition, in the
    // object's time.
    double t = k.time + delta;
    // Frames are counted in composition time, so the object's start is added for the snap and
    // taken off again. At 25 frames a second, a start of 1010 and a key time of 520 give 1530,
    // which snaps to 1520 and comes back as 510.
    if (rate > 0) t = SnapTimeToFrameRate(t + k.object->start, rate) - k.object->start;
    // For a start of 1000 and a duration of 5000, the key may lie between -1000 and 4000.
    t = std::clamp(t, -double(k.object->start), double(composition_->duration - k.object->start));
    ANPropertyNode::MoveKeyInTree(k.object, k.key, t);
  }
  Notify(5005, 0, 0);
  Repaint();
}

void ANTimelineRow::ReleaseMouse(int x, int y) {
  if (ruler_) ruler_->StopAutoScroll();
  if (HWND w = HostWindow()) KillTimer(w, kTimerId);
  const bool wasPressed = pressed_;
  // Cleared before ReleaseCapture, whose message reaches OnCaptureLost at once; a gesture still
  // marked as pressed would be treated there as broken off.
  pressed_ = false;
  if (HostWindow() && GetCapture() == HostWindow()) ReleaseCapture();
  ANTimelineRubberBand& band = TimelineRubberBand();
  if (band.IsActive()) {
    band.End();
    Notify(kBandEnded, 0, 0);
  }
  if (wasPressed) OnPressRelease(x, y);
  // captionPress_ is still set here only if no move turned the press into a row drag. The row is
  // then selected, provided the button came up over the caption.
  if (wasPressed && captionPress_ && IsInCaption(x, y)) {
    captionPress_ = false;
    RequestSelect();
  }
}

// A double click on a property's caption takes precedence; elsewhere in the row's caption it folds
// or unfolds the row. The notification goes out even when there was no property to set.
void ANTimelineRow::DoubleClick(int x, int y) {
  if (ANPropertyRow* line = HitTestPropertyCaption(x, y)) {
    // The curve editor opens on the line's property.
    if (composition_ && object_ && line->Property()) {
      composition_->SetEditMode(object_, 0);
      composition_->editProperty = line->Property();
    }
    Notify(5015, 0, 0);
    return;
  }
  if (y < BaseHeight() && x < CaptionWidth()) ToggleCollapsed();
}

void ANTimelineRow::RightPress(int x, int y) {
  ANKeyBase* key = HitTestKey(x, y);
  if (key && composition_) {
    // The menu works on the selection, so an unselected key first becomes the only selected one,
    // while a selected key keeps its group.
    if (!(key->flags & AN_KEY_SELECTED)) {
      AnnounceUndo(L"Select animation key");
      composition_->DeselectAllKeys();
      key->flags |= AN_KEY_SELECTED;
      Notify(5006, 1, 0);
    }
    ShowKeyMenu(key);
    return;
  }
  OnContextPress(x, y);
}

void ANTimelineRow::ShowKeyMenu(ANKeyBase* key) {
  // The command's notifications go straight to the tree, and the refresh
  // after it is posted: the rows it rebuilds may include this one.
  HWND host = HostWindow();
  HWND tree = host ? GetParent(host) : nullptr;
  ANKeyMenuContext context;
  context.owner = host;
  context.ruler = ruler_;
  context.composition = composition_;
  context.object = object_;
  // tree is captured by value, so both callbacks work without touching this row.
  context.send = [tree](UINT code, WPARAM wParam, LPARAM lParam) -> LRESULT {
    return tree ? SendMessageW(tree, LWM_NOTIFY_BASE + code, wParam, lParam) : 0;
  };
  context.post = [tree](UINT code, WPARAM wParam, LPARAM lParam) -> LRESULT {
    return tree ? PostMessageW(tree, LWM_NOTIFY_BASE + code, wParam, lParam) : 0;
  };
  const UINT command = context.ShowKeyMenu(key);
  if (command) context.OnCommand(command);
}

void ANTimelineRow::OnAutoScrollTimer() {
  if (!pressed_ || !ruler_) return;
  POINT p;
  GetCursorPos(&p);
  const POINT row = ToRow(p);
  const int32_t before = scrollSeen_;
  const int32_t lastStart = ruler_->VisibleStart();
  scrollSeen_ = lastStart;
  if (before == lastStart) return;
  ANTimelineRubberBand& band = TimelineRubberBand();
  // Both times are converted with the present view. If the former start now lies 50 pixels left of
  // the new one, driftX falls by 50, following the content as it scrolls away.
  if (band.IsActive()) band.driftX -= ruler_->TimeToXExact(lastStart) - ruler_->TimeToXExact(before);
  // The pointer may not have moved, but the time under it has, so the move is forced through.
  MoveKeys(row.x, row.y, true);
}

// The window of an object row routes the mouse to the row under it.

void ANTimelineRow::OnLButtonDown(int x, int y) {
  int ry = 0;
  ANTimelineRow* row = RowAt(x, y, &ry);
  pressedRow_ = nullptr;
  if (row->expand_.Contains(x, ry)) {
    // The expand toggle of a locked row takes the click and does nothing. The other toggles are
    // tested before the lock, so they still work on a locked row.
    if (row->ObjectLocked()) return;
    row->ToggleCollapsed();
    return;
  }
  for (int i = 0; i < row->ToggleCount(); ++i) {
    ANImageToggle* t = row->ToggleAt(i);
    if (t && t->Contains(x, ry)) {
      // A toggle with a drag command waits: leaving its box sends the drag command, and releasing
      // the button before that sends the plain one.
      if (t->DragCommand() && t->Enabled()) {
        pendingToggle_ = t;
        pendingToggleRow_ = row;
        if (Window()) SetCapture(Window());
        return;
      }
      if (t->Press()) row->OnChildCommand(t->Command());
      return;
    }
  }
  if (row->ObjectLocked()) return;
  // Set before SelectKey starts the capture and the timer, because OnTimer and OnCaptureLost find
  // the row through this pointer.
  pressedRow_ = row;
  row->SelectKey(x, ry);
}

void ANTimelineRow::OnMouseMove(int x, int y) {
  if (pendingToggle_) {
    ANImageToggle* t = pendingToggle_;
    ANTimelineRow* row = pendingToggleRow_;
    int ry = 0;
    RowAt(x, y, &ry);
    if (t->Contains(x, y - row->topInHost_)) return;
    pendingToggle_ = nullptr;
    if (Window() && GetCapture() == Window()) ReleaseCapture();
    row->OnChildCommand(t->DragCommand());
    return;
  }
  // The pressed row keeps getting the moves when the pointer is over another row, with y measured
  // from its own top, so y may be negative or beyond its height.
  if (pressedRow_ && pressedRow_->pressed_) {
    pressedRow_->MoveKeys(x, y - pressedRow_->topInHost_);
    return;
  }
  int ry = 0;
  ANTimelineRow* row = RowAt(x, y, &ry);
  // The row left behind is told first, so that two rows are not shown hovered at once.
  if (hoverRow_ && hoverRow_ != row) hoverRow_->OnRowMouseLeave();
  hoverRow_ = row;
  if (!row->ObjectLocked()) row->OnHover(x, ry);
}

void ANTimelineRow::OnMouseLeave() {
  if (hoverRow_) hoverRow_->OnRowMouseLeave();
  hoverRow_ = nullptr;
}

void ANTimelineRow::OnLButtonUp(int x, int y) {
  if (pendingToggle_) {
    ANImageToggle* t = pendingToggle_;
    ANTimelineRow* row = pendingToggleRow_;
    pendingToggle_ = nullptr;
    if (Window() && GetCapture() == Window()) ReleaseCapture();
    // The pointer has not left the toggle's box since the press, as OnMouseMove would have sent
    // the drag command and cleared pendingToggle_.
    row->OnChildCommand(t->Command());
    return;
  }
  ANTimelineRow* row = pressedRow_;
  // Cleared first, so the capture message caused by ReleaseMouse finds no pressed row.
  pressedRow_ = nullptr;
  if (row) row->ReleaseMouse(x, y - row->topInHost_);
  else if (Window() && GetCapture() == Window())
    ReleaseCapture();
}

void ANTimelineRow::OnLButtonDblClk(int x, int y) {
  int ry = 0;
  ANTimelineRow* row = RowAt(x, y, &ry);
  if (!row->ObjectLocked()) row->DoubleClick(x, ry);
}

void ANTimelineRow::OnRButtonDown(int x, int y) {
  int ry = 0;
  ANTimelineRow* row = RowAt(x, y, &ry);
  if (!row->ObjectLocked()) row->RightPress(x, ry);
}

// The timer runs on the host window even when a nested row started it, so the tick is passed to
// the pressed row.
void ANTimelineRow::OnTimer() {
  if (pressedRow_) pressedRow_->OnAutoScrollTimer();
}

void ANTimelineRow::OnCaptureLost() {
  // The capture went elsewhere (a drag, a menu): the gesture ends here.
  ANTimelineRow* row = pressedRow_;
  pressedRow_ = nullptr;
  // Gestures that ended normally have already cleared one of these. One broken off gets no
  // OnPressRelease and selects no row, but its timer and rubber band are still ended here.
  if (!row || !row->pressed_) return;
  row->pressed_ = false;
  if (ruler_) ruler_->StopAutoScroll();
  if (HWND w = Window()) KillTimer(w, kTimerId);
  if (TimelineRubberBand().IsActive()) {
    TimelineRubberBand().End();
    row->Notify(kBandEnded, 0, 0);
  }
}
