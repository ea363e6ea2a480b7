/*
 * Shows the start times of one page of slides and a draggable cursor, and keeps the storyboard's
 * current time. Time and cursor x are two forms of one position: SetTime derives x from time and
 * SetCursorX derives time from x, both through the page's first slide, the slides per page and the
 * strip's width. User steps, clicks and drags also notify the listener, while SetTime stays
 * silent. A drag advances on a 30 ms timer rather than on mouse messages. Painting records the
 * handle's box, which the mouse handlers later use for their hit tests.
 */
#include "ANStoryboardTimeStrip.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "ANStoryboardPanel.h"
#include "ANStoryboardSlides.h"
#include "gen/LNumbers.h"
#include "model/ANProject.h"
#include "ui/draw/LGdiDrawContext.h"
#include "ui/draw/LGdiFont.h"

namespace {

// Commands of the strip's menu, which the timeline panel carries out.
constexpr UINT kTrimCommand = 90;
constexpr UINT kCurveEditorCommand = 313;
constexpr UINT kCloseStoryboardCommand = 317;

}  // namespace

// ExtTextOutW with ETO_OPAQUE and no characters fills the box with the background colour, so no
// brush has to be made and deleted; the old background colour is put back for the text drawn
// later.
void FillStoryboardBox(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  RECT box = {left, top, right, bottom};
  const COLORREF old = SetBkColor(dc, colour);
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

void OutlineStoryboardBox(HDC dc, int left, int top, int right, int bottom, COLORREF colour, int pen) {
  FillStoryboardBox(dc, left, top, right, top + pen, colour);
  FillStoryboardBox(dc, left, bottom - pen, right, bottom, colour);
  FillStoryboardBox(dc, left, top, left + pen, bottom, colour);
  FillStoryboardBox(dc, right - pen, top, right, bottom, colour);
}

// The drag timer's id is this object's address, so it must not outlive the object.
ANStoryboardTimeStrip::~ANStoryboardTimeStrip() {
  if (Window()) KillTimer(Window(), UINT_PTR(this));
}

// The base class attaches first because the font is made from the window it provides.
void ANStoryboardTimeStrip::Attach(LWindow* owner, UINT id) {
  LBufferedCustomWindowGdi::Attach(owner, id);
  if (Window()) MakeFontFromWindow(&font_, Window(), CharsToPixelsX(0.35f), false, false);
}

// Setting the time to 0 matters beyond the reset: BuildSlideList takes over the composition's
// current time only when the strip's time is not positive.
void ANStoryboardTimeStrip::Clear() {
  composition_ = nullptr;
  slides_.clear();
  built_ = false;
  firstVisible_ = 0;
  cursorX_ = -1;
  time_ = 0;
  selectedStart_ = selectedEnd_ = -1;
  EndDrag();
  InvalidateWindow(this);
}

void ANStoryboardTimeStrip::BuildSlideList(ANComposition* composition, bool scroll) {
  composition_ = composition;
  slides_.clear();
  if (!composition || composition->duration < 1) {
    cursorX_ = -1;
    time_ = 0;
    InvalidateWindow(this);
    return;
  }
  CollectSlideTimes(composition, &slides_);
  built_ = true;
  // An index equal to the slide count is allowed, as the add cell stands after the last slide.
  if (firstVisible_ > int(slides_.size())) firstVisible_ = int(slides_.size());
  if (time_ <= 0) SetTime(scroll, composition->currentTime);
  InvalidateWindow(this);
}

// With slides at 0, 400 and 1000 in a composition of 1500 ms, slide 0 ends at 400 and slide 2 at
// 1500. Without a composition the last slide ends at its own start, so its length is 0.
double ANStoryboardTimeStrip::SlideEnd(int i) const {
  if (i + 1 < int(slides_.size())) return slides_[size_t(i + 1)];
  return composition_ ? composition_->duration : (i >= 0 && i < int(slides_.size()) ? slides_[size_t(i)] : 0);
}

// The last start at or before the time wins. Nearly equal counts as reached, so a time rounded to
// just below a start still belongs to that slide. With starts 0, 400 and 1000, 399 gives 0, 400
// gives 1 and 5000 gives 2.
int ANStoryboardTimeStrip::SlideAt(double time) const {
  if (slides_.empty()) return -1;
  int i = 0;
  for (int k = 0; k < int(slides_.size()); ++k)
    if (slides_[size_t(k)] <= time || NearlyEqualDouble(slides_[size_t(k)], time)) i = k;
  return i;
}

void ANStoryboardTimeStrip::SetTime(bool scroll, double time) {
  if (dragging_) return;
  time_ = time;
  TimeToCursorX(scroll);
}

// Cells are separated by a gap of 1.5 characters that is not taken off the cell width. With a
// width of 1000, 10 slides per page and a gap of 15, the middle of page index 2 is 2 * 15 + 2.5 *
// 100 = 280.
int ANStoryboardTimeStrip::PageX(int pageIndex, double fraction) const {
  const double m = CharsToPixelsX(1.5f);
  const double cell = double(width) / slidesPerPage_;
  return int(pageIndex * m + (pageIndex + fraction) * cell);
}

void ANStoryboardTimeStrip::TimeToCursorX(bool scroll) {
  if (!composition_) {
    cursorX_ = -1;
    return;
  }
  int i = 0;
  // Without slides the whole composition counts as one slide from 0 to its end.
  double start = 0, end = composition_->duration;
  if (!slides_.empty()) {
    i = SlideAt(time_);
    start = slides_[size_t(i)];
    end = SlideEnd(i);
  }
  const double length = end - start;
  // A slide of length 0 puts the cursor at its start instead of dividing by zero.
  const double f = length > 0 ? std::clamp((time_ - start) / length, 0.0, 1.0) : 0.0;
  // The page moves only as far as needed: with 10 per page and the first at 0, slide 12 makes 3
  // the first, so it takes the last cell. This comes before PageX because x is counted from the
  // first visible slide.
  if (scroll) {
    if (i < firstVisible_) SetFirstVisible(i);
    if (i >= firstVisible_ + slidesPerPage_) SetFirstVisible(i - slidesPerPage_ + 1);
  }
  cursorX_ = PageX(i - firstVisible_, f);
}

void ANStoryboardTimeStrip::CursorXToTime(bool notify) {
  if (!composition_) return;
  const double m = CharsToPixelsX(1.5f);
  const double cell = double(width) / slidesPerPage_;
  int page = int(cursorX_ / (m + cell));
  // Rounding must not pick a cell that begins right of the cursor.
  if (PageX(page, 0) > cursorX_) --page;
  page = std::max(page, 0);
  double f = cell > 0 ? (cursorX_ - PageX(page, 0)) / cell : 0;
  // An x in the gap after a cell reads as the end of that slide: with cells of 100 and a gap of
  // 15, x = 110 gives 1.1, clamped to 1.
  f = std::clamp(f, 0.0, 1.0);
  if (slides_.empty()) {
    time_ = f * composition_->duration;
  } else {
    int i = firstVisible_ + page;
    // Right of the last slide, as over the add cell, the time is the last slide's end.
    if (i >= int(slides_.size())) {
      i = int(slides_.size()) - 1;
      f = 1;
    }
    time_ = slides_[size_t(i)] + f * (SlideEnd(i) - slides_[size_t(i)]);
  }
  if (notify) NotifyTime();
}

// Unlike SetTime this also works during a drag, and DragCursorTo depends on it.
void ANStoryboardTimeStrip::SetCursorX(int x, bool notify) {
  cursorX_ = std::max(x, 0);
  CursorXToTime(notify);
  InvalidateWindow(this);
}

double ANStoryboardTimeStrip::GetSlideStartAfter() const {
  // A start nearly equal to the time is passed over, so that rounding cannot return the slide the
  // time already stands on.
  for (double t : slides_)
    if (t > time_ && !NearlyEqualDouble(t, time_)) return t;
  if (!slides_.empty()) return slides_.back();
  return time_;
}

bool ANStoryboardTimeStrip::SetFirstVisible(int first) {
  // The + 1 is the add cell: with 12 slides and 10 per page the largest first is 3, showing slides
  // 3 to 11 and the add cell.
  first = std::clamp(first, 0, std::max(int(slides_.size()) + 1 - slidesPerPage_, 0));
  if (first == firstVisible_) return false;
  firstVisible_ = first;
  return true;
}

void ANStoryboardTimeStrip::StepBack() {
  if (slides_.empty()) return;
  int i = SlideAt(time_);
  // Inside a slide the step goes to its own start, and only from there to the slide before: with
  // starts 0, 400 and 1000, 700 goes to 400 and then to 0.
  if (i > 0 && (time_ <= slides_[size_t(i)] || NearlyEqualDouble(time_, slides_[size_t(i)]))) --i;
  time_ = slides_[size_t(i)];
  // The page turns back once the target is its first slide, so the slide before it stays in view.
  if (i - firstVisible_ <= 0 && firstVisible_ > 0) SetFirstVisible(firstVisible_ - 1);
  TimeToCursorX(true);
  NotifyPage();
  NotifyTime();
  InvalidateWindow(this);
}

void ANStoryboardTimeStrip::StepForward() {
  if (slides_.empty() || !composition_) return;
  const int i = SlideAt(time_);
  time_ = i + 1 < int(slides_.size()) ? slides_[size_t(i + 1)] : double(composition_->duration);
  // The page moves on already when the next slide would take the last cell, leaving one cell
  // visible after it.
  if (i + 1 - firstVisible_ >= slidesPerPage_ - 1 && i + 1 < int(slides_.size())) SetFirstVisible(firstVisible_ + 1);
  TimeToCursorX(true);
  NotifyPage();
  NotifyTime();
  InvalidateWindow(this);
}

// This is 0 until a paint has drawn the handle, which is why the callers give it a minimum of
// their own.
int ANStoryboardTimeStrip::HandleHalfWidth() const { return (handle_.right - handle_.left) / 2; }

void ANStoryboardTimeStrip::GoToEnd() {
  SetFirstVisible(int(slides_.size()) + 1 - slidesPerPage_);
  cursorX_ = int(width) - std::max(HandleHalfWidth(), 10);
  if (composition_) time_ = composition_->duration;
  NotifyPage();
  NotifyTime();
  InvalidateWindow(this);
}

void ANStoryboardTimeStrip::GoToStart() {
  firstVisible_ = 0;
  time_ = slides_.empty() ? 0 : slides_.front();
  TimeToCursorX(false);
  NotifyPage();
  NotifyTime();
  InvalidateWindow(this);
}

void ANStoryboardTimeStrip::NotifyTime() {
  if (listener_) listener_->OnStoryboardTimeChanged();
}

void ANStoryboardTimeStrip::NotifyPage() {
  if (listener_) listener_->OnStoryboardPageChanged();
}

void ANStoryboardTimeStrip::DrawBuffered(LGdiDrawContext* context) {
  HDC dc = context->Dc();
  if (!dc) return;
  const int w = int(width), h = int(height);
  FillStoryboardBox(dc, 0, 0, w, h, RGB(100, 100, 100));
  FillStoryboardBox(dc, 0, h - 10, w, h, RGB(64, 64, 64));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(205, 205, 205));
  HGDIOBJ oldFont = SelectObject(dc, font_.Get() ? font_.Get() : GetStockObject(DEFAULT_GUI_FONT));
  // An x of -1 means not placed yet; a positive time is placed here.
  if (time_ > 0 && cursorX_ == -1) TimeToCursorX(false);
  const int c = CharsToPixelsX(1.5f);
  const int cell = w / std::max(slidesPerPage_, 1);
  wchar_t label[64];
  const auto centred = [&](const wchar_t* text, int x) {
    SIZE size = {};
    GetTextExtentPoint32W(dc, text, int(wcslen(text)), &size);
    // Kept inside the strip: the first and the last label would be cut in half.
    const int left = std::max(1, std::min(x - int(size.cx) / 2, w - 1 - int(size.cx)));
    TextOutW(dc, left, h - 10 - size.cy, text, int(wcslen(text)));
  };
  const int count = int(slides_.size());
  int lastDrawn = -1;
  if (count == 0) {
    FormatSlideTime(0, label, 64);
    {
      SIZE size = {};
      GetTextExtentPoint32W(dc, label, int(wcslen(label)), &size);
      TextOutW(dc, 2, h - 10 - size.cy, label, int(wcslen(label)));
    }
    if (composition_) {
      FormatSlideTime(composition_->duration, label, 64);
      SIZE size = {};
      GetTextExtentPoint32W(dc, label, int(wcslen(label)), &size);
      TextOutW(dc, w - 1 - size.cx, h - 10 - size.cy, label, int(wcslen(label)));
    }
  } else {
    for (int i = firstVisible_; i < count && i < firstVisible_ + slidesPerPage_; ++i) {
      // One pixel in, so that the outline painted last does not cover the first tick.
      const int x = (c + cell) * (i - firstVisible_) + 1;
      FormatSlideTime(slides_[size_t(i)], label, 64);
      centred(label, x);
      FillStoryboardBox(dc, x, h - 15, x + 1, h - 5, RGB(160, 160, 160));
      lastDrawn = i;
    }
    // The composition's end is labelled only when the last slide is on the page, at the place
    // where a further slide would start.
    if (lastDrawn == count - 1 && composition_) {
      const int x = (c + cell) * (count - firstVisible_) + 1;
      FormatSlideTime(composition_->duration, label, 64);
      centred(label, x);
    }
  }
  handle_ = RECT{};
  const bool onPage = count == 0 || lastDrawn == count - 1 ||
                      (firstVisible_ < count && time_ >= slides_[size_t(firstVisible_)] && lastDrawn >= 0 &&
                       time_ <= slides_[size_t(lastDrawn)]);
  if (cursorX_ >= 0 && composition_ && onPage) {
    FillStoryboardBox(dc, cursorX_, 0, cursorX_ + 1, h, cursorColour_);
    // The handle: a small downward arrow on the band.
    const int left = cursorX_ - (c - 1) / 2;
    handle_ = RECT{left, h - 10, left + c, h};
    POINT arrow[3] = {{left, h - 10}, {left + c, h - 10}, {cursorX_, h - 1}};
    HBRUSH brush = CreateSolidBrush(cursorColour_);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    Polygon(dc, arrow, 3);
    // The brush must be out of the device context before it is deleted.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
  }
  OutlineStoryboardBox(dc, 0, 0, w, h, RGB(205, 205, 205), 1);
  SelectObject(dc, oldFont);
  if (panel_) panel_->UpdateScrollBar();
}

void ANStoryboardTimeStrip::EndDrag() {
  // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once; WindowProc would
  // otherwise handle it as a drag taken away.
  dragging_ = false;
  if (dragTimerArmed_ && Window()) KillTimer(Window(), UINT_PTR(this));
  dragTimerArmed_ = false;
  if (Window() && GetCapture() == Window()) ReleaseCapture();
}

void ANStoryboardTimeStrip::OnMouseLeave() {
  if (dragging_ && Window() && GetCapture() == Window()) return;  // captured: the drag goes on
  EndDrag();
}

void ANStoryboardTimeStrip::OnMouseMove(int x, int y) {
  (void)y;
  if (dragging_) {
    lastDragX_ = x;
    // Moves only arm the timer. However many arrive within 30 ms, they give one step, which reads
    // the mouse position afresh.
    if (!dragTimerArmed_ && Window()) {
      dragTimerArmed_ = true;
      SetTimer(Window(), UINT_PTR(this), 30, nullptr);
    }
    return;
  }
  if (cursorX_ >= 0 && std::abs(x - cursorX_) <= std::max(HandleHalfWidth(), 1))
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
}

void ANStoryboardTimeStrip::OnLButtonDown(int x, int y) {
  (void)y;
  if (!composition_) return;
  if (cursorX_ >= 0 && std::abs(x - cursorX_) <= std::max(HandleHalfWidth(), 1)) {
    dragging_ = true;
    lastDragX_ = x;
    SetCapture(Window());
    return;
  }
  SetCursorX(x, true);
  RepaintNow(this);
}

void ANStoryboardTimeStrip::DragCursorTo(int x) {
  const int right = int(width) - std::max(HandleHalfWidth(), 10);
  const int left = CharsToPixelsX(1.5f);
  // The direction is judged against the cursor, so a drag that starts inside the left edge zone
  // and goes right does not scroll back.
  const bool movingRight = x > cursorX_;
  const int count = int(slides_.size());
  if (x > right && movingRight) {
    if (firstVisible_ + slidesPerPage_ <= count && SetFirstVisible(firstVisible_ + 1)) NotifyPage();
    // Pinned to the edge, the cursor stays left of the mouse, so the next timer step sees a
    // rightward move again and goes on scrolling.
    x = right;
  } else if (x < left && !movingRight) {
    if (firstVisible_ > 0) {
      SetFirstVisible(firstVisible_ - 1);
      NotifyPage();
    } else {
      // The first page cannot scroll further back, so the cursor snaps to the first slide's start.
      time_ = count ? slides_.front() : 0;
      TimeToCursorX(false);
      NotifyTime();
      InvalidateWindow(this);
      return;
    }
  }
  // When the add cell is on the page the cursor stops at the last slide's end. With 5 slides,
  // cells of 100 and gaps of 15 that is 4 * 15 + 500 = 560.
  if (firstVisible_ + slidesPerPage_ > count && count > 0) x = std::min(x, PageX(count - 1 - firstVisible_, 1.0));
  SetCursorX(x, true);
}

void ANStoryboardTimeStrip::OnLButtonUp(int x, int y) {
  (void)x, (void)y;
  // A click beside the handle has already set and announced its time on button down.
  if (!dragging_) return;
  EndDrag();
  if (!slides_.empty() && time_ > SlideEnd(int(slides_.size()) - 1)) {
    time_ = SlideEnd(int(slides_.size()) - 1);
    TimeToCursorX(false);
  }
  NotifyTime();
  InvalidateWindow(this);
}

void ANStoryboardTimeStrip::OnRButtonDown(int x, int y) {
  (void)x, (void)y;
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendMenuW(menu, MF_STRING, kTrimCommand, L"Trim to match content length");
  AppendMenuW(menu, MF_STRING, kCurveEditorCommand, L"Open the curve editor for selected animation keys");
  AppendMenuW(menu, MF_STRING, kCloseStoryboardCommand, L"Close the storyboard editor");
  POINT at = {};
  GetCursorPos(&at);
  // TPM_RETURNCMD hands back the chosen id, 0 when the menu was dismissed. Posting it lets this
  // handler return before the panel acts.
  const UINT command = UINT(
      TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, 0, Window(), nullptr));
  DestroyMenu(menu);
  // The panel carries the commands out.
  if (command && Window()) PostMessageW(GetParent(Window()), WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

LRESULT ANStoryboardTimeStrip::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The timer is used as a one-shot: it is killed first and armed again by a mouse move, or below
  // while the mouse is held past an edge.
  if (message == WM_TIMER && wParam == UINT_PTR(this)) {
    KillTimer(window, UINT_PTR(this));
    dragTimerArmed_ = false;
    if (dragging_) {
      POINT p = {};
      GetCursorPos(&p);
      ScreenToClient(window, &p);
      DragCursorTo(p.x);
      // Held against an edge the page goes on scrolling.
      const int right = int(width) - std::max(HandleHalfWidth(), 10);
      if (p.x > right || p.x < CharsToPixelsX(1.5f)) {
        dragTimerArmed_ = true;
        SetTimer(window, UINT_PTR(this), 30, nullptr);
      }
    }
    return 0;
  }
  // Another window took the capture, so the drag ends without ReleaseCapture, which would have
  // nothing of ours to release.
  if (message == WM_CAPTURECHANGED && dragging_ && HWND(lParam) != window) {
    dragging_ = false;
    if (dragTimerArmed_) KillTimer(window, UINT_PTR(this));
    dragTimerArmed_ = false;
  }
  return LBufferedCustomWindowGdi::WindowProc(window, message, wParam, lParam);
}
