/*
 * Edits the colour stops of a gradient: a vertical strip shows the blend and triangles in a column
 * on its right mark the stops. The stops form a linked list owned by this object, newest first,
 * and hovered_ and selected_ point into it. Mouse moves find the hovered marker, a press selects
 * it or adds a stop and starts a drag under mouse capture, and release ends the drag. The owner
 * hears of each stage through its notify codes. Drawing sorts a copy of the list, so the list
 * itself needs no order.
 */
#include "ui/dialogs/LGradientStopBar.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "ui/draw/LBrush.h"
#include "ui/draw/LDrawContext.h"
#include "ui/draw/LGraphicsPath.h"
#include "ui/window/LWindow.h"

namespace {

constexpr COLORREF kStopBarHot = 0x00C8FF;
constexpr COLORREF kStopBarDisabled = 0xC8C8C8;

float StopBarClamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

}  // namespace

LGradientStopBar::~LGradientStopBar() { ClearStops(); }

// Each attachment starts with an empty list, so stops have to be added after this call.
void LGradientStopBar::Attach(LWindow* owner, UINT id) {
  LCustomWindow::Attach(owner, id);
  ClearStops();
}

// A code of zero switches that notification off, because Notify sends nothing for it.
void LGradientStopBar::SetNotifyCodes(LWindow* owner, UINT dragBegins, UINT addedOrMoved, UINT dragEnds, UINT removed) {
  notifyOwner = owner;
  dragBeginsCode = dragBegins;
  addedOrMovedCode = addedOrMoved;
  dragEndsCode = dragEnds;
  removedCode = removed;
}

// The new stop becomes the head of the list, which keeps ownership; the returned pointer is valid
// until the stop is removed or the list cleared. Null means the list is full or memory ran out,
// and the list is then unchanged.
LGradientStopBarStop* LGradientStopBar::AddStop(float position, LColourAlpha colour) {
  if (StopCount() >= kMaxStops) return nullptr;
  auto* stop = new (std::nothrow) LGradientStopBarStop{stops_, StopBarClamp01(position), colour};
  if (!stop) return nullptr;
  stops_ = stop;
  InvalidateWindow(this);
  return stop;
}

void LGradientStopBar::ClearStops() {
  while (stops_) {
    LGradientStopBarStop* next = stops_->next;
    delete stops_;
    stops_ = next;
  }
  // Both pointers referred to stops that have just been freed.
  hovered_ = selected_ = nullptr;
  dragging = false;
  InvalidateWindow(this);
}

int LGradientStopBar::StopCount() const {
  int count = 0;
  for (const LGradientStopBarStop* s = stops_; s; s = s->next) ++count;
  return count;
}

void LGradientStopBar::Select(LGradientStopBarStop* stop) {
  selected_ = stop;
  InvalidateWindow(this);
}

// Refuses during a drag, which still uses selected_, and refuses to remove the only stop left. On
// success the selection passes to the head of the list.
bool LGradientStopBar::RemoveSelected() {
  if (dragging || !selected_ || !stops_ || !stops_->next) return false;
  // Walking the links rather than the stops lets the head be unlinked in the same way as any other
  // stop.
  LGradientStopBarStop** link = &stops_;
  while (*link && *link != selected_) link = &(*link)->next;
  if (!*link) return false;
  LGradientStopBarStop* gone = *link;
  *link = gone->next;
  // The hovered stop may be the one that goes: a pointer to it must not stay.
  if (hovered_ == gone) hovered_ = nullptr;
  delete gone;
  selected_ = stops_;
  InvalidateWindow(this);
  Notify(removedCode);
  return true;
}

// The margin above and below the strip, which is also how far from a marker's centre the mouse may
// be and still hover it.
int LGradientStopBar::StripInset() const { return LinesToPixelsY(0.31f) + 3; }
int LGradientStopBar::MarkerColumnWidth() const { return CharsToPixelsX(1.67f); }

RECT LGradientStopBar::StripRect() const {
  const int a = StripInset();
  return {0, a, std::max(width - MarkerColumnWidth(), 0), std::max(height - a, a)};
}

// With a height of 120 and an inset of 10, y = 35 gives 25 / 100 = 0.25. The result is not
// clamped: a press uses values outside 0 to 1 to reject the margins, while a drag clamps them.
float LGradientStopBar::PositionAtY(int y) const {
  const int a = StripInset();
  const int stripHeight = height - 2 * a;
  return stripHeight > 0 ? float(y - a) / float(stripHeight) : -1.0f;
}

int LGradientStopBar::YOfPosition(float position) const {
  const int a = StripInset();
  return a + int(std::lround(position * float(std::max(height - 2 * a, 0))));
}

// Fills in the stops by position with an extra entry at 0 and at 1, so kMaxBlend must be at least
// kMaxStops + 2. Stops at 0.7 blue and 0.2 red give positions 0, 0.2, 0.7, 1 in red, red, blue,
// blue. Alpha is forced to 255, and no stops give 0.
int LGradientStopBar::BuildBlend(const LGradientStopBarStop* stops, LColourAlpha colours[kMaxBlend],
                                 float positions[kMaxBlend]) {
  const LGradientStopBarStop* sorted[kMaxStops];
  int count = 0;
  for (const LGradientStopBarStop* s = stops; s && count < kMaxStops; s = s->next) sorted[count++] = s;
  if (!count) return 0;
  // A stable sort keeps stops at the same position in list order, so their colours do not swap
  // between paints.
  std::stable_sort(sorted, sorted + count, [](const LGradientStopBarStop* a, const LGradientStopBarStop* b) {
    return a->position < b->position;
  });
  int n = 0;
  colours[n] = {sorted[0]->colour.colour, 255};
  positions[n++] = 0.0f;
  for (int i = 0; i < count; ++i) {
    colours[n] = {sorted[i]->colour.colour, 255};
    positions[n++] = StopBarClamp01(sorted[i]->position);
  }
  colours[n] = {sorted[count - 1]->colour.colour, 255};
  positions[n++] = 1.0f;
  return n;
}

void LGradientStopBar::Notify(UINT code) {
  if (!code || !Window()) return;
  NotifyOwnerOrParent(notifyOwner, code, WPARAM(GetDlgCtrlID(Window())), 0);
}

void LGradientStopBar::Draw(LDrawContext* context) {
  const bool enabled = !Window() || IsWindowEnabled(Window());
  context->ClearToParentBackground(Window());
  const int markerWidth = MarkerColumnWidth();
  const int columnLeft = width - markerWidth;
  context->SetAntialias(true);
  for (const LGradientStopBarStop* s = stops_; s; s = s->next) {
    const float y = float(YOfPosition(s->position));
    // The tip points at the strip and the base is at the right edge. A column 20 pixels wide gives
    // a half height of 8.
    const float tipX = float(columnLeft + 1), baseX = float(width - 2), half = float(markerWidth) / 2.5f;
    const COLORREF fill = !enabled ? kStopBarDisabled : s == selected_ ? kStopBarHot : 0x000000;
    LBrush brush(fill);
    context->FillTriangle(brush, tipX, y, baseX, y - half, baseX, y + half);
    if (s == hovered_ && enabled) {
      LGraphicsPath path;
      path.AddLineXY(tipX, y, baseX, y - half);
      path.AddLineXY(baseX, y - half, baseX, y + half);
      path.CloseFigure();
      context->StrokePathColour(kStopBarHot, path, 4.0f);
    }
  }
  context->SetAntialias(false);

  const RECT strip = StripRect();
  const float stripW = float(strip.right - strip.left), stripH = float(strip.bottom - strip.top);
  if (stripW <= 0 || stripH <= 0) return;
  if (!enabled) {
    context->FillRectColour(0x808080, float(strip.left), float(strip.top), stripW, stripH);
  } else {
    LColourAlpha colours[kMaxBlend];
    float positions[kMaxBlend];
    const int count = BuildBlend(stops_, colours, positions);
    if (count) {
      // The brush's line runs a pixel beyond the strip both ways, so that
      // neither edge row wraps round to the other end's colour.
      std::unique_ptr<LBrush> brush(LBrush::LBrushLinearGradient(colours[0], colours[count - 1],
                                                                 LPointF{0.0f, float(strip.top) - 1.0f},
                                                                 LPointF{0.0f, float(strip.bottom) + 1.0f}, 1));
      if (brush && brush->SetLinearBlend(count, colours, positions))
        context->FillRectF(*brush, float(strip.left), float(strip.top), stripW, stripH);
      else
        context->FillRectColour(colours[0].colour, float(strip.left), float(strip.top), stripW, stripH);
    } else {
      context->FillRectColour(0xFFFFFF, float(strip.left), float(strip.top), stripW, stripH);
    }
  }
  context->StrokeRectColour(enabled ? 0x404040 : 0x909090, float(strip.left), float(strip.top), stripW - 1, stripH - 1,
                            1.0f);
}

void LGradientStopBar::OnMouseMove(int x, int y) {
  if (dragging) {
    if (!selected_) return;
    const float p = StopBarClamp01(PositionAtY(y));
    // Dragging on past an end clamps to the same position, which needs no further notification.
    if (p == selected_->position) return;
    selected_->position = p;
    Notify(addedOrMovedCode);
    InvalidateWindow(this);
    return;
  }
  LGradientStopBarStop* found = nullptr;
  if (x >= width - MarkerColumnWidth()) {
    const int a = StripInset();
    // Where markers overlap, the first match wins, which is the stop added last.
    for (LGradientStopBarStop* s = stops_; s && !found; s = s->next)
      if (std::abs(YOfPosition(s->position) - y) <= a) found = s;
  }
  if (found != hovered_) {
    hovered_ = found;
    InvalidateWindow(this);
  }
}

void LGradientStopBar::OnMouseLeave() {
  if (dragging || !hovered_) return;
  hovered_ = nullptr;
  InvalidateWindow(this);
}

// Relies on hovered_ from the latest mouse move and does no hit test of its own. With nothing
// hovered, a press level with the strip adds a stop there, whatever its x.
void LGradientStopBar::OnLButtonDown(int, int y) {
  if (!Window()) return;
  SetFocus(Window());
  if (hovered_) {
    selected_ = hovered_;
    dragging = true;
    SetCapture(Window());
    Notify(dragBeginsCode);
    InvalidateWindow(this);
    return;
  }
  const float p = PositionAtY(y);
  if (p < 0.0f || p > 1.0f || StopCount() >= kMaxStops) return;
  LGradientStopBarStop* stop = AddStop(p, newColour);
  if (!stop) return;
  selected_ = stop;
  dragging = true;
  SetCapture(Window());
  Notify(dragBeginsCode);
  Notify(addedOrMovedCode);
  InvalidateWindow(this);
}

void LGradientStopBar::OnLButtonUp(int, int) {
  if (!dragging) return;
  // Cleared before the capture is released and the owner told, so that handlers run by either
  // already see the drag as over.
  dragging = false;
  if (Window() && GetCapture() == Window()) ReleaseCapture();
  Notify(dragEndsCode);
  InvalidateWindow(this);
}

bool LGradientStopBar::OnKeyDown(uint32_t key) {
  if (key != VK_DELETE) return false;
  RemoveSelected();
  // Delete counts as handled even when RemoveSelected refuses.
  return true;
}
