/*
 * Keeps a visible time range inside 0..length_, maps it to pixel columns and back, and paints
 * ticks, bookmarks and a cursor from that mapping. Zooming and scrolling work out a wanted range
 * and pass it to SetVisibleRange, which clamps it and refreshes span_, the divisor of the
 * conversions. Mouse moves arm a short timer on a hidden helper window; when it fires,
 * OnTrackMouse moves what OnLButtonDown picked up or shows a tip. User changes are reported
 * through listener_, which is called without a null test and so must be set before input arrives.
 */
#include "ui/controls/LTimeRuler.h"

#include <windowsx.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cwchar>
#include <new>

#include "gen/LDate.h"
#include "ui/controls/LDialogControls.h"
#include "ui/draw/LBitmap.h"
#include "ui/draw/LGdiDrawContext.h"
#include "ui/window/LWindow.h"

namespace {

// An inverted range collapses to lo, so callers may pass an upper bound that falls below the lower
// one. With length_ 500 and minimumSpan_ 1000, SetVisibleRange passes hi = -500 and gets 0.
int32_t Clamp32(int64_t v, int64_t lo, int64_t hi) {
  if (hi < lo) hi = lo;
  return int32_t(std::min(std::max(v, lo), hi));
}

// Halves go away from zero on both sides: 2.5 gives 3 and -2.5 gives -3. Values beyond the 32-bit
// range stop at its ends, because converting them directly would be undefined.
int32_t RoundHalfAway(double v) {
  const double r = v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
  if (r > INT32_MAX) return INT32_MAX;
  if (r < INT32_MIN) return INT32_MIN;
  return int32_t(r);
}

void FillGradient(HDC dc, const RECT& box, COLORREF top, COLORREF bottom) {
  TRIVERTEX v[2] = {};
  v[0].x = box.left;
  v[0].y = box.top;
  // TRIVERTEX channels are 16 bits wide, so the 8-bit value goes into the high byte: 0xFF becomes
  // 0xFF00.
  v[0].Red = COLOR16(GetRValue(top) << 8);
  v[0].Green = COLOR16(GetGValue(top) << 8);
  v[0].Blue = COLOR16(GetBValue(top) << 8);
  v[1].x = box.right;
  v[1].y = box.bottom;
  v[1].Red = COLOR16(GetRValue(bottom) << 8);
  v[1].Green = COLOR16(GetGValue(bottom) << 8);
  v[1].Blue = COLOR16(GetBValue(bottom) << 8);
  GRADIENT_RECT rect = {0, 1};
  GradientFill(dc, v, 2, &rect, 1, GRADIENT_FILL_RECT_V);
}

// An opaque text call with no characters fills the box with the background colour, so no brush has
// to be made. The old colour is put back for whoever uses the context next.
void FillRulerColour(HDC dc, const RECT& box, COLORREF colour) {
  const COLORREF old = SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

LRESULT CALLBACK TimerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER) {
    auto* ruler = reinterpret_cast<LTimeRuler*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Windows timers repeat until they are killed. Killing this one before the call makes it a
    // single shot, and OnMouseMove arms it again.
    KillTimer(window, wParam);
    if (ruler && wParam == LTimeRuler::kHoverTimer) ruler->OnHoverTimer();
    return 0;
  }
  return CallWindowProcW(reinterpret_cast<WNDPROC>(GetPropW(window, L"LTimeRulerOldProc")), window, message, wParam,
                         lParam);
}

}  // namespace

// Picks the tick distances for a visible span of s. Both results stay 0 when the unit is unknown
// or the rate has no denominator, and PaintBase then draws no ticks.
void TimeRulerTickIntervals(int32_t s, int32_t unit, int32_t numerator, int32_t denominator, int32_t* major,
                            int32_t* minor) {
  *major = 0;
  *minor = 0;
  if (unit == 0) {
    static const struct {
      int32_t below, major, minor;
    } rows[] = {
        {20, 1, 1},
        {200, 10, 1},
        {2000, 100, 10},
        {20000, 1000, 100},
        {200000, 10000, 1000},
        {1200000, 60000, 10000},
        {7200000, 600000, 60000},
        {43200000, 3600000, 600000},
        {86400000, 21600000, 3600000},
        {172800000, 43200000, 21600000},
    };
    // The rows ascend, so the first limit above s wins: a span of 5000 passes 2000, stops at 20000
    // and gets a major tick each 1000 and a minor tick each 100.
    for (const auto& row : rows)
      if (s < row.below) {
        *major = row.major;
        *minor = row.minor;
        return;
      }
    *major = 86400000;
    *minor = 43200000;
    return;
  }
  if (unit != 2 || denominator == 0) return;
  // The rate is rounded to a whole number of at least 1, which all the limits below scale with.
  // 30000/1001 gives 30; a span of 500 is then below 20 * 30 = 600 and gets major 30, minor 5.
  const int32_t v = std::max(RoundHalfAway(double(numerator) / denominator), 1);
  const int64_t s64 = s;
  if (s64 < 2 * int64_t(v)) {
    *major = 5, *minor = 1;
  } else if (s64 < 20 * int64_t(v)) {
    *major = v, *minor = 5;
  } else if (s64 < 120 * int64_t(v)) {
    *major = 10 * v, *minor = v;
  } else if (s64 < 3600 * int64_t(v)) {
    *major = 600 * v, *minor = 10 * v;
  } else {
    *major = 6000 * v, *minor = 600 * v;
  }
}

LTimeRuler::LTimeRuler() {
  // A message-only window that never shows; it exists to receive the hover timer. If it can't be
  // made, OnMouseMove does nothing and the ruler works without hover tracking.
  timerWindow_ = CreateWindowExW(0, L"button", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (timerWindow_) {
    SetWindowLongPtrW(timerWindow_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetPropW(timerWindow_, L"LTimeRulerOldProc",
             reinterpret_cast<HANDLE>(GetWindowLongPtrW(timerWindow_, GWLP_WNDPROC)));
    // The procedure is replaced last, because TimerWindowProc needs the ruler pointer and the old
    // procedure from its first message on.
    SetWindowLongPtrW(timerWindow_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TimerWindowProc));
  }
}

LTimeRuler::~LTimeRuler() {
  if (timerWindow_) {
    KillTimer(timerWindow_, kHoverTimer);
    // The button's own procedure goes back before the property is removed: DestroyWindow still
    // sends messages, and TimerWindowProc could no longer find where to pass them.
    SetWindowLongPtrW(timerWindow_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GetPropW(timerWindow_, L"LTimeRulerOldProc")));
    RemovePropW(timerWindow_, L"LTimeRulerOldProc");
    DestroyWindow(timerWindow_);
  }
  tip_.Hide();
  DeleteAllBookmarks();
}

void LTimeRuler::Attach(LWindow* owner, UINT id) {
  LCustomWindowGdi::Attach(owner, id);
  parent_ = owner;
  // One less than the width, so that the start of the range falls on column 0 and its end on the
  // last column: 801 pixels give 800.
  usableWidth_ = std::max(int(width) - 1, 0);
}

void LTimeRuler::SetSize(int w, int h) {
  width = w;
  height = h;
  usableWidth_ = std::max(w - 1, 0);
}

void LTimeRuler::OnSize() { usableWidth_ = std::max(int(width) - 1, 0); }

// Keeps the divisor positive even for a collapsed range, as long as there is some length. With a
// length of 0 it can be 0, which the conversions and the painting test for.
void LTimeRuler::RecomputeSpan() {
  span_ = std::max(std::min(minimumSpan_, length_), end_ - start_);
}

void LTimeRuler::Repaint() { InvalidateWindow(this); }

// Pulls range and cursor back inside the new length before the span is worked out from them.
// Bookmarks keep their times, and the listener isn't told.
void LTimeRuler::SetLength(int32_t ms) {
  length_ = std::max(ms, 0);
  if (start_ > length_) start_ = length_;
  if (end_ > length_) end_ = length_;
  if (cursor_ > length_) cursor_ = length_;
  RecomputeSpan();
  Repaint();
}

// Accepts the ends in either order and doesn't notify the listener; callers that want that do it
// themselves.
void LTimeRuler::SetVisibleRange(int32_t a, int32_t b) {
  if (a > b) std::swap(a, b);
  if (a == start_ && b == end_) return;
  // The start is limited first so that the minimum span still fits behind it. With length 1000 and
  // minimum 100, a request for 950..960 becomes 900..1000.
  start_ = Clamp32(a, 0, int64_t(length_) - minimumSpan_);
  // The length wins over the minimum span when it is shorter.
  end_ = int32_t(std::min<int64_t>(std::max<int64_t>(b, int64_t(start_) + minimumSpan_), length_));
  if (end_ < start_) end_ = start_;
  RecomputeSpan();
  Repaint();
}

void LTimeRuler::GetVisibleRange(int32_t* start, int32_t* end) const {
  *start = start_;
  *end = end_;
}

// Changes the span used for scaling at once, but leaves start_ and end_ as they are until the next
// SetVisibleRange.
void LTimeRuler::SetMinimumSpan(int32_t ms) {
  minimumSpan_ = std::max(ms, 1);
  RecomputeSpan();
}

void LTimeRuler::SetTickUnit(int32_t unit, int32_t numerator, int32_t denominator) {
  tickUnit_ = unit;
  rateNumerator_ = numerator;
  rateDenominator_ = denominator;
}

// Without scroll, only the cursor moves. With it, a cursor outside the range brings the range
// along: in follow mode just far enough to reach it, otherwise by turning a page. For a range of
// 0..100 and a cursor at 130, follow mode shows 30..130 and paging shows 130..230.
// OnScrolledToCursor is called even if the range already held the cursor.
void LTimeRuler::SetCursor(int32_t t, bool scroll) {
  cursor_ = Clamp32(t, 0, length_);
  if (!scroll) {
    Repaint();
    return;
  }
  const int32_t span = span_;
  if (cursor_ > end_) {
    if (followMode_)
      SetVisibleRange(cursor_ - span, cursor_);
    else
      SetVisibleRange(cursor_, std::min<int64_t>(int64_t(cursor_) + span, length_));
  } else if (cursor_ < start_) {
    if (followMode_)
      SetVisibleRange(cursor_, cursor_ + span);
    else
      SetVisibleRange(std::max(cursor_ - span, 0), cursor_);
  }
  Repaint();
  listener_->OnScrolledToCursor();
}

int LTimeRuler::TimeToX(int32_t t) const {
  if (span_ <= 0) return 0;
  // Multiplying in 64 bits before dividing keeps the precision. With start 0, span 1000 and 500
  // usable pixels, time 333 gives 166500, plus 500 is 167000, so column 167. Negative values are
  // negated around the division because it truncates towards zero. Times outside the range give
  // columns outside the ruler, which callers must check.
  const int64_t num = (int64_t(t) - start_) * usableWidth_;
  // Integer rounding to the nearest pixel, halves away from zero.
  const int64_t x = num >= 0 ? (num + span_ / 2) / span_ : -((-num + span_ / 2) / span_);
  return int(x);
}

double LTimeRuler::TimeToXExact(double t) const {
  if (span_ <= 0) return 0;
  return (t - start_) * usableWidth_ / span_;
}

// The inverse of TimeToX only up to rounding: when a column covers several times, the trip there
// and back may shift. In a span of 1000 over 500 pixels, time 333 maps to column 167, which maps
// back to 334. The result isn't limited to the length.
int32_t LTimeRuler::XToTime(int x) const {
  if (usableWidth_ <= 0) return start_;
  return RoundHalfAway(start_ + double(x) * span_ / usableWidth_);
}

// Tries a range shorter by a twentieth of the length, centred on the cursor and pushed inside the
// length, and reports whether it would differ from the present one. ZoomIn uses it only as a gate
// and works out its own step.
bool LTimeRuler::CanZoomIn() const {
  if (length_ <= 0) return false;
  int32_t s = std::max(span_ - length_ / 20, minimumSpan_);
  s = std::min(s, length_);
  int64_t a = int64_t(cursor_) - s / 2;
  if (a < 0) a = 0;
  if (a + s > length_) a = length_ - s;
  return a != start_ || a + s != end_;
}

bool LTimeRuler::CanZoomOut() const { return length_ > 0 && span_ < length_; }

void LTimeRuler::ZoomIn() {
  if (!CanZoomIn() || span_ <= 0) return;
  // The divisor grows as the view gets narrower, so the steps shrink with it. For a length of
  // 10000, a span of 10000 loses 10000/22 = 454, while a span of 1000 loses 10000/40 = 250.
  const int32_t k = int32_t(2 * (length_ / span_) + 20);
  const int32_t step = length_ / k;
  const int32_t newSpan = span_ - step;
  int32_t centre = start_ + span_ / 2;
  // A visible cursor draws the new centre towards itself, by up to three quarters of half the new
  // span. For range 0..1000, new span 750 and cursor 1000, the centre moves from 500 by 281 to
  // 781. The test of span_ / 2 avoids a division by zero when the span is 1.
  if (cursor_ >= start_ && cursor_ <= end_ && span_ / 2 > 0) {
    const double pull = (double(cursor_ - centre) / (span_ / 2)) * 0.75 * newSpan / 2;
    centre += RoundHalfAway(pull);
  }
  ZoomToSpan(newSpan, centre);
}

// Keeps the centre and ignores the cursor. The step comes from the current span, so it doesn't
// exactly undo ZoomIn: with length 10000, 1000 shrinks to 750, which grows back to 967.
void LTimeRuler::ZoomOut() {
  if (!CanZoomOut() || span_ <= 0) return;
  const int32_t k = int32_t(2 * (length_ / span_) + 20);
  const int32_t newSpan = Clamp32(int64_t(span_) + length_ / k, 0, INT32_MAX);
  ZoomToSpan(newSpan, start_ + span_ / 2);
}

void LTimeRuler::ZoomToSpan(int32_t s, int32_t centre) {
  if (s == span_) return;
  s = std::max(s, minimumSpan_);
  // The general branch would subtract (1 + 1) / 2 and show centre - 1..centre; a span of 1 should
  // start at the centre itself.
  if (s == 1) {
    SetVisibleRange(centre, centre + 1);
  } else {
    s = std::min(s, length_);
    int64_t a = int64_t(centre) - (int64_t(s) + 1) / 2;
    int64_t b = a + s;
    // A range that crosses an edge is shifted, not cut, so the span survives. With length 1000,
    // span 400 around 100 gives -100..300 and becomes 0..400.
    if (a < 0) {
      b -= a;
      a = 0;
    }
    if (b > length_) {
      a -= b - length_;
      b = length_;
      if (a < 0) a = 0;
    }
    SetVisibleRange(int32_t(a), int32_t(b));
  }
  listener_->OnRangeChanged();
}

void LTimeRuler::ZoomFull() {
  SetVisibleRange(0, length_);
  listener_->OnRangeChanged();
}

// Divides the distances from the time under x to both ends by factor, which keeps that time under
// the pointer unless an edge or the minimum span interferes. For range 0..1000, time 250 and
// factor 2, the result is 125..625, with 250 still a quarter of the way in.
void LTimeRuler::ZoomAroundX(int x, double factor) {
  if (length_ <= minimumSpan_ || usableWidth_ <= 0 || factor == 1 || factor <= 0) return;
  const int32_t a = XToTime(x);
  if (a < start_ || a > end_) return;
  int64_t s = std::max<int64_t>(RoundHalfAway(a - (a - start_) / factor), 0);
  int64_t e = std::min<int64_t>(int64_t(std::llround(a + (end_ - a) / factor)), INT32_MAX);
  // A result that is too narrow becomes the minimum span centred on the pointer's time: minimum
  // 100 around 250 gives 200..300. A view already at the minimum is left alone.
  if (e - s < minimumSpan_) {
    if (minimumSpan_ >= span_) return;
    s = std::max<int64_t>(a - (int64_t(minimumSpan_) + 1) / 2, 0);
    e = s + minimumSpan_;
  }
  if (s == start_ && e == end_) return;
  SetVisibleRange(int32_t(s), int32_t(std::min<int64_t>(e, INT32_MAX)));
  listener_->OnRangeChanged();
}

// A delta of 120, one wheel notch, moves by a whole visible span. At the edges the span is kept:
// with length 1000, range 700..900 would go to 900..1100 and ends at 800..1000.
void LTimeRuler::ScrollBy(int delta) {
  const int64_t shift = int64_t(delta) * span_ / 120;
  int64_t a = start_ + shift, b = end_ + shift;
  if (a < 0) {
    a = 0;
    b = span_;
  }
  if (b > length_) {
    b = length_;
    a = int64_t(length_) - span_;
  }
  SetVisibleRange(int32_t(a), int32_t(b));
  listener_->OnRangeChanged();
}

// Puts the bookmark at the head of the list and tells the listener. The ruler keeps ownership, so
// the returned pointer is valid until the bookmark is deleted. Null means the allocation failed.
LRulerBookmark* LTimeRuler::AddBookmark(const wchar_t* name, int32_t time, COLORREF colour) {
  auto* bookmark = new (std::nothrow) LRulerBookmark();
  if (!bookmark) return nullptr;
  if (name) wcsncpy(bookmark->name, name, 259);
  bookmark->time = time;
  bookmark->colour = colour;
  bookmark->next = bookmarks_;
  bookmarks_ = bookmark;
  listener_->OnBookmarkAdded(bookmark);
  Repaint();
  return bookmark;
}

// Keeps the order of the calls by adding at the tail, and doesn't notify the listener. Stepping
// through the links themselves makes an empty list no special case.
LRulerBookmark* LTimeRuler::AppendBookmark(const wchar_t* name, int32_t time, COLORREF colour) {
  auto* bookmark = new (std::nothrow) LRulerBookmark();
  if (!bookmark) return nullptr;
  if (name) wcsncpy(bookmark->name, name, 259);
  bookmark->time = time;
  bookmark->colour = colour;
  LRulerBookmark** tail = &bookmarks_;
  while (*tail) tail = &(*tail)->next;
  *tail = bookmark;
  Repaint();
  return bookmark;
}

// Unlinks through the pointer that leads to the node, so the head needs no case of its own. A
// pointer that isn't in the list, null included, gives false and is never dereferenced.
bool LTimeRuler::DeleteBookmark(LRulerBookmark* bookmark) {
  for (LRulerBookmark** link = &bookmarks_; *link; link = &(*link)->next) {
    if (*link != bookmark) continue;
    *link = bookmark->next;
    // Mouse and menu handling keep their own pointers to a bookmark; they must be cleared before
    // it is deleted.
    if (draggedBookmark_ == bookmark) draggedBookmark_ = nullptr;
    if (menuBookmark_ == bookmark) menuBookmark_ = nullptr;
    delete bookmark;
    Repaint();
    return true;
  }
  return false;
}

void LTimeRuler::DeleteAllBookmarks() {
  while (bookmarks_) {
    LRulerBookmark* next = bookmarks_->next;
    delete bookmarks_;
    bookmarks_ = next;
  }
  draggedBookmark_ = nullptr;
  menuBookmark_ = nullptr;
}

int LTimeRuler::BookmarkCount() const {
  int n = 0;
  for (const LRulerBookmark* b = bookmarks_; b; b = b->next) ++n;
  return n;
}

// Works on the bookmark that AppendMenuItems found under the last menu click, and does nothing if
// there was none. A null name keeps the old one.
void LTimeRuler::EditMenuBookmark(const wchar_t* name, int32_t time, COLORREF colour) {
  if (!menuBookmark_) return;
  if (name) {
    wcsncpy(menuBookmark_->name, name, 259);
    menuBookmark_->name[259] = 0;
  }
  menuBookmark_->time = time;
  menuBookmark_->colour = colour;
  Repaint();
}

void LTimeRuler::SetBookmarkTime(LRulerBookmark* bookmark, int32_t time) {
  if (bookmark) bookmark->time = time;
}

// Of the bookmarks closer than r pixels, just the earliest and the latest compete, and the side of
// their middle decides, so two overlapping marks can both be reached. For columns 100 and 105 the
// middle is 103: x = 102 picks the earlier, 103 the later. If all have the same time, the first in
// the list wins.
LRulerBookmark* LTimeRuler::FindBookmarkNear(int x) const {
  const int r = CharsToPixelsX(1.375f);
  LRulerBookmark* earliest = nullptr;
  LRulerBookmark* latest = nullptr;
  for (LRulerBookmark* b = bookmarks_; b; b = b->next) {
    if (std::abs(TimeToX(b->time) - x) >= r) continue;
    if (!earliest || b->time < earliest->time) earliest = b;
    if (!latest || b->time > latest->time) latest = b;
  }
  if (!earliest) return nullptr;
  if (earliest == latest) return earliest;
  const int middle = (TimeToX(earliest->time) + TimeToX(latest->time) + 1) / 2;
  return x >= middle ? latest : earliest;
}

// The buffer must hold 260 units.
void LTimeRuler::FormatTime(int32_t t, wchar_t* text) const {
  if (millisecondsFormat_) {
    FormatMilliseconds(t, text);
  } else {
    swprintf(text, 260, L"%d", int(t));
  }
}

void LTimeRuler::GetTickIntervals(int32_t* major, int32_t* minor) const {
  TimeRulerTickIntervals(span_, tickUnit_, rateNumerator_, rateDenominator_, major, minor);
}

// Takes x in client pixels and puts the tip at the ruler's lower edge.
void LTimeRuler::ShowTimeTip(const wchar_t* text, int x) {
  if (!parent_ || !Window()) return;
  if (wcscmp(text, tipText_) != 0) wcsncpy(tipText_, text, 259);
  tipX_ = x;
  POINT p = {x, int(height)};
  ClientToScreen(Window(), &p);
  tip_.Show(parent_, Window(), tipText_, p.x, p.y, nullptr);
  tipShown_ = true;
}

void LTimeRuler::HideTimeTip() {
  if (tipShown_) tip_.Hide();
  tipShown_ = false;
  tipText_[0] = 0;
}

void LTimeRuler::SetFixedTipText(const wchar_t* text) {
  wcsncpy(fixedTipText_, text ? text : L"", 259);
}

LRESULT LTimeRuler::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Asks the dialog manager to leave the arrow keys to the ruler instead of moving the focus with
  // them.
  if (message == WM_GETDLGCODE) return DLGC_WANTARROWS;
  if (message == WM_MOUSEWHEEL || message == WM_MOUSEHWHEEL) {
    // The turn is the ruler's zoom or scroll: it does not go on to the
    // windows behind it (a parent that zooms its own view on the wheel
    // would act on the same turn).
    POINT p = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // Wheel messages carry screen coordinates, unlike the other mouse messages, and the zoom needs
    // a column of the ruler.
    ScreenToClient(window, &p);
    if (message == WM_MOUSEWHEEL)
      OnMouseWheel(p.x, p.y, GET_WHEEL_DELTA_WPARAM(wParam));
    else
      OnMouseHWheel(p.x, p.y, GET_WHEEL_DELTA_WPARAM(wParam));
    return 0;
  }
  return LCustomWindowGdi::WindowProc(window, message, wParam, lParam);
}

void LTimeRuler::OnMouseEnter() {
  // Wheel messages go to the window with the focus, so the ruler takes it when the pointer enters,
  // but not away from a text field in use.
  if (!FocusIsEdit()) {
    HWND focus = GetFocus();
    wchar_t cls[32] = {};
    if (focus) GetClassNameW(focus, cls, 32);
    if (_wcsicmp(cls, L"RichEdit20W") != 0 && Window()) SetFocus(Window());
  }
}

void LTimeRuler::OnMouseLeave() {
  if (dragging_) listener_->OnDragEnd();
  dragging_ = false;
  HideTimeTip();
  draggedBookmark_ = nullptr;
  if (HasCapture(this)) ReleaseCapture();
  // The timer and its flag are reset together: a flag left set would make OnMouseMove ignore all
  // later moves, and a live timer could bring the tip back.
  if (timerWindow_) KillTimer(timerWindow_, kHoverTimer);
  mouseTimerArmed_ = false;
}

// Moves that arrive while the timer is pending are dropped. Nothing is lost, because OnHoverTimer
// asks for the pointer's position when it fires.
void LTimeRuler::OnMouseMove(int, int) {
  if (mouseTimerArmed_ || !timerWindow_) return;
  mouseTimerArmed_ = true;
  SetTimer(timerWindow_, kHoverTimer, 30, nullptr);
}

void LTimeRuler::OnHoverTimer() {
  mouseTimerArmed_ = false;
  if (!Window()) return;
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(Window(), &p);
  OnTrackMouse(p.x, p.y);
}

// With the capture held it continues the drag of the cursor or a bookmark; otherwise it chooses
// the pointer shape and the tip. Clamping x and t makes a drag past either side stop at the end of
// the range.
void LTimeRuler::OnTrackMouse(int x, int y) {
  x = std::min(std::max(x, 0), usableWidth_);
  const int32_t t = Clamp32(XToTime(x), 0, length_);
  wchar_t time[260], text[600];
  text[0] = 0;
  if (HasCapture(this)) {
    if (dragging_ && (flags_ & kMovesCursor)) {
      // The time is compared first so that a pointer resting on one column doesn't notify the
      // listener again.
      if (t != cursor_) {
        SetCursorTime(t, true);
        listener_->OnCursorMoved();
        Repaint();
      }
      FormatTime(cursor_, time);
      ShowTimeTip(time, x + int(handle_.right - handle_.left));
      return;
    }
    if (draggedBookmark_) {
      const int32_t old = draggedBookmark_->time;
      SetBookmarkTime(draggedBookmark_, t);
      if (draggedBookmark_ && draggedBookmark_->time != old) {
        listener_->OnBookmarkMoved(draggedBookmark_, old);
        Repaint();
      }
      // Tested again because the listener may have deleted the bookmark, and DeleteBookmark then
      // clears this pointer.
      if (draggedBookmark_) {
        FormatTime(draggedBookmark_->time, time);
        swprintf(text, 600, L"%ls: %ls", draggedBookmark_->name, time);
        ShowTimeTip(text, x + CharsToPixelsX(1.375f));
      }
      return;
    }
  }
  POINT p = {x, y};
  const bool onHandle = handleShown_ && PtInRect(&handle_, p);
  SetWindowCursor(LoadCursorW(nullptr, onHandle ? IDC_HAND : IDC_ARROW));
  if (std::abs(x - TimeToX(cursor_)) > 2) {
    if (InBand(y) && parent_) {
      if (LRulerBookmark* b = FindBookmarkNear(x)) {
        FormatTime(b->time, time);
        swprintf(text, 600, L"%ls: %ls", b->name, time);
      }
    }
  } else {
    SetWindowCursor(LoadCursorW(nullptr, IDC_HAND));
  }
  // The fixed text is the fallback when no bookmark is under the pointer; if that is empty too,
  // the tip goes away.
  if (!text[0]) wcsncpy(text, fixedTipText_, 259);
  if (text[0])
    ShowTimeTip(text, x + CharsToPixelsX(1.375f));
  else
    HideTimeTip();
}

void LTimeRuler::OnLButtonDown(int x, int y) {
  if (usableWidth_ <= 0) return;
  if (Window()) {
    SetFocus(Window());
    SetCapture(Window());
  }
  POINT p = {x, y};
  // The handle is tested before the bookmarks, so it wins where they overlap. Its rectangle is the
  // one stored by the last paint.
  if (handleShown_ && PtInRect(&handle_, p)) {
    SetWindowCursor(LoadCursorW(nullptr, IDC_HAND));
    listener_->OnDragBegin();
    dragging_ = true;
    return;
  }
  if (std::abs(x - TimeToX(cursor_)) > 2) {
    if ((flags_ & kBookmarkDrags) && InBand(y)) {
      if (LRulerBookmark* b = FindBookmarkNear(x)) {
        draggedBookmark_ = b;
        listener_->OnBookmarkClicked(b);
        return;
      }
    }
    if (!dragging_) listener_->OnDragBegin();
    if (flags_ & kMovesCursor) {
      // The cursor jumps to the click at once; OnTrackMouse then carries it along while the button
      // is held.
      SetCursorTime(XToTime(x), true);
      listener_->OnCursorMoved();
    }
    dragging_ = true;
    return;
  }
  SetWindowCursor(LoadCursorW(nullptr, IDC_HAND));
  dragging_ = true;
}

void LTimeRuler::OnLButtonUp(int, int) {
  if (HasCapture(this)) ReleaseCapture();
  if (dragging_) listener_->OnDragEnd();
  if (draggedBookmark_) listener_->OnBookmarkDragEnd(draggedBookmark_);
  dragging_ = false;
  draggedBookmark_ = nullptr;
}

void LTimeRuler::AppendMenuItems(HMENU menu, int x, int y) {
  if (flags_ & kZoomItems) {
    AppendMenuW(menu, MF_STRING | (minimumSpan_ >= span_ ? MF_GRAYED : 0), kCommandZoomIn, L"Zoom In");
    AppendMenuW(menu, MF_STRING | (span_ == length_ ? MF_GRAYED : 0), kCommandZoomOut, L"Zoom Out");
    AppendMenuW(menu, MF_STRING | (span_ == length_ ? MF_GRAYED : 0), kCommandZoomFull, L"Zoom Full");
  }
  if (flags_ & kBookmarkItems) {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    LRulerBookmark* b = InBand(y) ? FindBookmarkNear(x) : nullptr;
    // Stored even when null: the command arrives after the menu has closed, and EditMenuBookmark
    // must not act on the bookmark of an earlier click.
    menuBookmark_ = b;
    if (b) {
      AppendMenuW(menu, MF_STRING, kCommandEditBookmark, L"Edit Bookmark...");
      AppendMenuW(menu, MF_STRING, kCommandRemoveBookmark, L"Remove Bookmark");
    } else {
      AppendMenuW(menu, MF_STRING | (setBookmarkEnabled_ ? 0 : MF_GRAYED), kCommandSetBookmark, L"Set Bookmark...");
      menuTime_ = XToTime(x);
    }
  }
}

void LTimeRuler::OnRButtonUp(int x, int y) {
  if (!parent_) return;
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendMenuItems(menu, x, y);
  AppendMenuW(menu, MF_STRING, kCommandTrim, L"Trim to match content length");
  // The chosen command comes to the ruler's window (OnCommand), which hands
  // it on to the parent.
  TrackPopupMenuAtCursor(menu);
  DestroyMenu(menu);
}

void LTimeRuler::OnCommand(WPARAM wParam, UINT) {
  // Sent on with a zero high word and a zero lParam, the form in which a menu command arrives.
  if (parent_ && parent_->Window()) SendMessageW(parent_->Window(), WM_COMMAND, MAKEWPARAM(LOWORD(wParam), 0), 0);
}

void LTimeRuler::OnMouseWheel(int x, int, int delta) {
  if (usableWidth_ <= 0) return;
  const int notches = delta / WHEEL_DELTA;
  // On a ruler of 600 usable pixels, one notch forward gives 1.25 and one back 0.75. On a narrow
  // one, turning back can reach 0 or less, which ZoomAroundX rejects.
  const double factor = 1 + double(notches) * 150 / usableWidth_;
  ZoomAroundX(x, factor);
}

void LTimeRuler::OnMouseHWheel(int, int, int delta) { ScrollBy(delta); }

void LTimeRuler::OnLButtonDblClk(int x, int) { listener_->OnDoubleClick(x); }

void LTimeRuler::Draw(LGdiDrawContext* context) { PaintBase(context->Dc()); }

void LTimeRuler::PaintBase(HDC dc) {
  if (!dc) return;
  HBRUSH fill = CreateSolidBrush(background_);
  HPEN pen = CreatePen(PS_SOLID, 1, border_);
  HGDIOBJ oldBrush = SelectObject(dc, fill), oldPen = SelectObject(dc, pen);
  Rectangle(dc, 0, 0, width, height);
  RECT band = {1, GetBandTop(), int(width) - 1, int(height) - 1};
  if (band.bottom > band.top) FillGradient(dc, band, bandTop_, bandBottom_);
  if (span_ > 0 && usableWidth_ > 0) {
    int32_t major = 0, minor = 0;
    GetTickIntervals(&major, &minor);
    if (major > 0 && minor > 0) {
      // Minor ticks are left out unless they stand more than 5 pixels apart. Span 1000 over 500
      // pixels is 2 per pixel, so a minor distance of 100 gives 50 pixels and they are drawn.
      const bool minors = RoundHalfAway(minor / (double(span_) / usableWidth_)) > 5;
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, text_);
      HFONT font = reinterpret_cast<HFONT>(parent_ && parent_->Window()
                                               ? SendMessageW(parent_->Window(), WM_GETFONT, 0, 0)
                                               : 0);
      HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
      const int bandTop = GetBandTop();
      int lastEnd = INT_MIN;
      // Starts at the first multiple of minor that isn't before start_: for 1234 and 100 that is
      // 1300. The counter has 64 bits so that the last step can pass the 32-bit limit.
      for (int64_t t = (int64_t(start_) + minor - 1) / minor * minor; t <= end_; t += minor) {
        const int x = int(std::lround(TimeToXExact(double(t))));
        if (t % major == 0) {
          MoveToEx(dc, x, bandTop - majorTick_, nullptr);
          LineTo(dc, x, bandTop + majorTick_);
          wchar_t label[260];
          FormatTime(int32_t(t), label);
          label[29] = 0;
          SIZE size = {};
          GetTextExtentPoint32W(dc, label, int(wcslen(label)), &size);
          int left = std::min(std::max(x - int(size.cx) / 2, 0), std::max(int(width) - int(size.cx), 0));
          // A label closer than 10 pixels to the previous one is skipped, though its tick stays.
          // INT_MIN + 10 doesn't overflow, so the first label passes.
          if (left >= lastEnd + 10) {
            TextOutW(dc, left, 1, label, int(wcslen(label)));
            lastEnd = left + size.cx;
          }
        } else if (minors) {
          MoveToEx(dc, x, bandTop - minorTick_, nullptr);
          LineTo(dc, x, bandTop + minorTick_);
        }
      }
      if (oldFont) SelectObject(dc, oldFont);
    }
  }
  // The old objects are selected back first, because a brush or pen must not be deleted while a
  // context still uses it.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(fill);
  DeleteObject(pen);
  PaintBookmarksAndCursor(dc);
}

void LTimeRuler::PaintBookmarksAndCursor(HDC dc) {
  const int h = int(height);
  for (const LRulerBookmark* b = bookmarks_; b; b = b->next) {
    const int x = TimeToX(b->time);
    if (x < 0 || x > usableWidth_) continue;
    // Setting every second pixel gives a dotted line.
    for (int y = 0; y < h; y += 2) SetPixel(dc, x, y, b->colour);
    const int rows = std::max(LinesToPixelsY(0.529f), 1);
    const double first = CharsToPixelsX(1.375f);
    double factor = 0.443;
    for (int i = 0; i < rows; ++i) {
      // The rows narrow upwards into a small triangle and get brighter as they go: a base of 12
      // pixels in 4 rows gives widths 12, 9, 6 and 3.
      const double w = first - first / rows * i;
      const COLORREF c = RGB(std::min(255.0, GetRValue(b->colour) * factor),
                             std::min(255.0, GetGValue(b->colour) * factor),
                             std::min(255.0, GetBValue(b->colour) * factor));
      RECT row = {x - int(w / 2), h - 1 - i, x - int(w / 2) + std::max(int(w), 1), h - i};
      FillRulerColour(dc, row, c);
      factor += 0.369 / rows;
    }
  }
  const int cx = TimeToX(cursor_);
  RECT line = {cx, 0, cx + 1, h};
  FillRulerColour(dc, line, cursorColour_);
  if (handleShown_) {
    // Also the hit area for OnTrackMouse and OnLButtonDown: 11 by 10 pixels, with the cursor's
    // column in the middle.
    handle_ = {cx - 5, h - 10, cx + 6, h};
    // The handle: picture 770 of the program, loaded once; without it a
    // small downward tab in the cursor colour.
    static LBitmap picture;
    static bool loaded = false;
    if (!loaded) {
      picture.LoadRcdataImage(MAKEINTRESOURCEW(770), 11, 10);
      // Set whether or not the load worked, so a missing picture isn't looked for at each paint.
      loaded = true;
    }
    if (picture.Handle() && picture.AlphaBlendAt(dc, cx - 5, h - 10)) return;
    // Six rows shrink from 11 pixels to 1, ending on the cursor's column.
    for (int i = 0; i < 6; ++i) {
      RECT row = {cx - 5 + i, h - 10 + i, cx + 6 - i, h - 9 + i};
      FillRulerColour(dc, row, cursorColour_);
    }
  }
}
