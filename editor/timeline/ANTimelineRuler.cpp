/*
 * Runs the timeline's time ruler: it paints labels, ticks, the loop range and cached frames, and
 * moves the cursor and bookmarks. Times are whole milliseconds and are converted to frames at
 * rate_ for snapping, labels and marks. A moved time first takes the snap offset, when there is a
 * panel and snapping is on, and is then put on a frame. While auto-scroll is active, a 50 ms timer
 * on a hidden window shifts the visible range and can take the cursor along.
 */
#include "ANTimelineRuler.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "ANTimelinePanel.h"
#include "ANTimelineSnap.h"
#include "gen/LNumbers.h"
#include "gen/LSdf.h"
#include "model/ANKey.h"
#include "model/ANValueTypes.h"
#include "ui/draw/LGdiDrawContext.h"
#include "ui/window/LWindow.h"

namespace {

constexpr wchar_t kAutoScrollProp[] = L"ANTimelineRulerOldProc";

// Takes over a plain button window: the ruler comes from its user data and the button's own
// procedure from a property, which must exist while this procedure is installed because the other
// messages are passed on to it.
LRESULT CALLBACK AutoScrollProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && wParam == ANTimelineRuler::kAutoScrollTimer) {
    auto* ruler = reinterpret_cast<ANTimelineRuler*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (ruler) ruler->OnAutoScrollTimer();
    return 0;
  }
  return CallWindowProcW(reinterpret_cast<WNDPROC>(GetPropW(window, kAutoScrollProp)), window, message, wParam,
                         lParam);
}

void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  RECT box = {left, top, right, bottom};
  const COLORREF old = SetBkColor(dc, colour);
  // An opaque ExtTextOut without text fills the box in the background colour, so no brush is
  // needed; right and bottom are exclusive.
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &box, nullptr, 0, nullptr);
  SetBkColor(dc, old);
}

}  // namespace

ANRulerLabelStep ChooseLabelStep(int32_t span, int width, int slotPixels, double rate) {
  ANRulerLabelStep result;
  const int slots = slotPixels > 0 ? width / slotPixels : 0;
  const double frameMs = FrameDurationMs(rate);
  if (slots <= 0 || frameMs <= 0 || span <= 0) {
    result.step.frames = 1;
    return result;
  }
  const double msPerSlot = double(span) / slots;
  // The 1e-9 keeps rounding noise in an exact quotient from adding a frame, and the lower limit of
  // 1 keeps a deep zoom from giving a zero step.
  const int32_t framesPerSlot = std::max(int32_t(std::ceil(msPerSlot / frameMs - 1e-9)), 1);
  const ANTimecode tc = TimecodeFromFrames(framesPerSlot, rate);
  ANTimecode& step = result.step;
  ANTimecode& minor = result.minor;
  if (tc.hours > 0) {
    // Any smaller remainder counts as one more whole unit, so the labels never come closer than a
    // slot: 1 h 5 min becomes 2 hours.
    const int v = tc.hours + ((tc.minutes || tc.seconds || tc.frames) ? 1 : 0);
    step.hours = v;
    if (v > 1)
      minor.hours = 1;
    else
      minor.minutes = 30;
  } else if (tc.minutes > 0) {
    const int v = tc.minutes + ((tc.seconds || tc.frames) ? 1 : 0);
    if (v > 30) {
      step.hours = 1, minor.minutes = 10;
    } else if (v > 10) {
      step.minutes = 30, minor.minutes = 10;
    } else if (v > 5) {
      step.minutes = 10, minor.minutes = 1;
    } else if (v > 1) {
      step.minutes = 5, minor.minutes = 1;
    } else {
      step.minutes = 1;
    }
  } else if (tc.seconds > 0) {
    const int v = tc.seconds + (tc.frames ? 1 : 0);
    if (v > 30) {
      step.minutes = 1, minor.seconds = 10;
    } else if (v > 10) {
      step.seconds = 30, minor.seconds = 10;
    } else if (v > 5) {
      step.seconds = 10, minor.seconds = 1;
    } else if (v > 1) {
      step.seconds = 5, minor.seconds = 1;
    } else {
      step.seconds = 1;
    }
  } else if (tc.frames > 0) {
    const int32_t n = NominalFrameRate(rate);
    int32_t f = tc.frames;
    // The smallest divisor of n from f up to n / 2, when there is one.
    for (int32_t i = f; i <= n / 2; ++i)
      if (i > 0 && n % i == 0) {
        // At 30 fps, 4 frames become 5 and 7 become 10, so labels fall on the same frames in each
        // second. At 25 fps, 6 finds no divisor up to 12 and stays 6.
        f = i;
        break;
      }
    // More than half a second of frames goes to a full second; 15 of 30 still passes as a frame
    // step.
    if (f * 2 > n) {
      step.seconds = 1;
    } else {
      step.frames = f;
      if (f <= 10) minor.frames = 1;
    }
  } else {
    step.frames = 1;
  }
  return result;
}

// Counts with the whole nominal rate, so a minute at nominal 30 is 1800 frames. An empty timecode
// gives 0, which PaintLabels reads as no small ticks.
int64_t LabelStepFrames(const ANTimecode& s, double rate) {
  const int64_t n = NominalFrameRate(rate);
  return n * (3600 * int64_t(s.hours) + 60 * int64_t(s.minutes) + s.seconds) + s.frames;
}

// Shows the unit of the step alone, and adds or switches to the larger unit where the smaller one
// is zero: with a step in seconds, 1 min 0 s reads 01:00s and 1 min 5 s reads 5s. The buffer must
// hold 260 characters.
void FormatRulerLabel(const ANTimecode& step, const ANTimecode& at, double rate, wchar_t* text) {
  const int d = DropFramesPerMinute(rate);
  if (step.hours) {
    swprintf(text, 260, L"%dh", int(at.hours));
  } else if (step.minutes) {
    if (at.minutes == 0)
      swprintf(text, 260, L"%02d:%02dm", int(at.hours), 0);
    else
      swprintf(text, 260, L"%dm", int(at.minutes));
  } else if (step.seconds) {
    if (at.seconds == 0)
      swprintf(text, 260, L"%02d:%02ds", int(at.minutes), 0);
    else
      swprintf(text, 260, L"%ds", int(at.seconds));
  } else if (at.frames == 0) {
    swprintf(text, 260, L"%02ds", int(at.seconds));
  } else if (at.frames > d) {
    // Drop-frame timecode can begin a minute at frame d instead of 0, so frames up to d show the
    // seconds too: with d = 2, frame 2 reads 00s02f and frame 5 reads 05f.
    swprintf(text, 260, L"%02df", int(at.frames));
  } else {
    swprintf(text, 260, L"%02ds%02df", int(at.seconds), int(at.frames));
  }
}

// Turns cached times into pixel columns, joining neighbours. Only the last mark is compared and
// only its right edge grows, so the times must come in ascending order.
std::vector<ANCacheMark> CacheMarkColumns(const LTimeRuler& ruler, const std::vector<int32_t>& times, double rate) {
  std::vector<ANCacheMark> marks;
  if (rate <= 0) return marks;
  const int usable = ruler.UsableWidth();
  for (int32_t t : times) {
    const int64_t frame = int64_t(RoundDouble(t * 0.001 * rate));
    // A mark runs to the start of the next frame: at 30 fps, 100 ms is frame 3 and ends at 133 ms.
    // When zoomed out both ends can share a pixel, hence the minimum width of 1.
    const int32_t next = int32_t((frame + 1) * 1000 / rate);
    int left = ruler.TimeToX(t), right = std::max(ruler.TimeToX(next), left + 1);
    left = std::max(left, 0);
    right = std::min(right, usable + 1);
    if (right <= left) continue;
    if (!marks.empty() && left <= marks.back().right)
      marks.back().right = std::max(marks.back().right, right);
    else
      marks.push_back({left, right});
  }
  return marks;
}

ANTimelineRuler::ANTimelineRuler() {
  millisecondsFormat_ = false;
  tickUnit_ = 2;
  background_ = RGB(64, 64, 64);
  text_ = RGB(255, 255, 255);
  autoScrollWindow_ = CreateWindowExW(0, L"button", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (autoScrollWindow_) {
    SetWindowLongPtrW(autoScrollWindow_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // The old procedure is stored before the new one is installed, since AutoScrollProc needs it
    // from its first message on.
    SetPropW(autoScrollWindow_, kAutoScrollProp,
             reinterpret_cast<HANDLE>(GetWindowLongPtrW(autoScrollWindow_, GWLP_WNDPROC)));
    SetWindowLongPtrW(autoScrollWindow_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AutoScrollProc));
  }
  UpdateMinimumSpan();
}

ANTimelineRuler::~ANTimelineRuler() {
  if (autoScrollWindow_) {
    KillTimer(autoScrollWindow_, kAutoScrollTimer);
    // The button's procedure goes back in before the property is removed; otherwise the messages
    // sent by DestroyWindow would find no procedure to go to.
    SetWindowLongPtrW(autoScrollWindow_, GWLP_WNDPROC,
                      reinterpret_cast<LONG_PTR>(GetPropW(autoScrollWindow_, kAutoScrollProp)));
    RemovePropW(autoScrollWindow_, kAutoScrollProp);
    DestroyWindow(autoScrollWindow_);
  }
}

// A rate of zero or less becomes 30. The tick unit takes the rate as a fraction over 1000, so
// 29.97 is passed as 29970 / 1000.
void ANTimelineRuler::SetFrameRate(double rate) {
  rate_ = rate > 0 ? rate : 30.0;
  const int32_t numerator = int32_t(std::lround(rate_ * 1000));
  SetTickUnit(2, numerator, 1000);
  UpdateMinimumSpan();
}

// The minimum span is 30 frames, 1200 ms at 25 fps, so it must be set again whenever the rate
// changes.
void ANTimelineRuler::UpdateMinimumSpan() { SetMinimumSpan(int32_t(RoundDouble(30 * FrameDurationMs(rate_)))); }

void ANTimelineRuler::SetCursorTime(int32_t t, bool scroll) {
  if (panel_ && TimelineSnaps()) {
    std::vector<int32_t> targets;
    for (const LRulerBookmark* b = Bookmarks(); b; b = b->next) targets.push_back(b->time);
    panel_->CollectSnapTimes(&targets);
    // SnapTimes returns an offset, not a time. The rounding to a frame comes after it, so the
    // cursor ends on a frame even when the target lies between two.
    t += SnapTimes({t}, *this, targets);
  }
  SetCursorTimeRounded(t, scroll);
}

void ANTimelineRuler::SetCursorTimeRounded(int32_t t, bool scroll) { SetCursor(SnapTimeToFrameMs(t, rate_), scroll); }

void ANTimelineRuler::CollectSnapTimes(std::vector<int32_t>* times) const {
  times->push_back(Cursor());
  for (const LRulerBookmark* b = Bookmarks(); b; b = b->next) times->push_back(b->time);
}

void ANTimelineRuler::SetBookmarkTime(LRulerBookmark* bookmark, int32_t t) {
  if (!bookmark) return;
  if (panel_ && TimelineSnaps()) {
    // The cursor is offered as a target here but the other bookmarks are not added, while
    // SetCursorTime adds the bookmarks.
    std::vector<int32_t> targets = {Cursor()};
    panel_->CollectSnapTimes(&targets);
    t += SnapTimes({t}, *this, targets);
  }
  const int32_t snapped = SnapTimeToFrameMs(t, rate_);
  if (snapped == bookmark->time) return;
  // The undo step is announced before the time changes and once per press, as OnLButtonDown clears
  // the flag. A move that stays on the same frame returns earlier and announces nothing.
  if (!bookmarkUndoAnnounced_) {
    bookmarkUndoAnnounced_ = true;
    NotifyParent(5001, reinterpret_cast<WPARAM>(L"Change bookmark position"), 0);
  }
  bookmark->time = snapped;
}

void ANTimelineRuler::FormatTime(int32_t t, wchar_t* text) const {
  // Rounds rather than truncates, because whole milliseconds can fall just short of their frame:
  // 33 ms at 30 fps is 0.99 and must show as frame 1.
  const int32_t frames = int32_t(RoundDouble(t * 0.001 * rate_));
  FormatTimecodeFields(TimecodeFromFrames(frames, rate_), text);
}

// Adds a margin of 0.6 lines after the duration, converted at the current zoom: 8 pixels of 800
// over a span of 10000 ms add 100 ms. If the view reached the duration before the change, its end
// is moved to the new length.
void ANTimelineRuler::UpdateLength() {
  const int m = LinesToPixelsY(0.6f);
  const int32_t margin = width > 0 ? int32_t(RoundDouble(double(m) / width * Span())) : 0;
  const bool pinned = VisibleEnd() >= duration_;
  const int32_t start = VisibleStart();
  SetLength(duration_ + margin);
  if (pinned) SetVisibleRange(start, Length());
}

void ANTimelineRuler::StartAutoScroll(bool moveCursor) {
  autoScrollActive_ = true;
  autoScrollMoveCursor_ = moveCursor;
  if (autoScrollWindow_) SetTimer(autoScrollWindow_, kAutoScrollTimer, 50, nullptr);
}

void ANTimelineRuler::StopAutoScroll() {
  autoScrollActive_ = false;
  if (autoScrollWindow_) KillTimer(autoScrollWindow_, kAutoScrollTimer);
}

void ANTimelineRuler::OnAutoScrollTimer() {
  if (!autoScrollActive_ || !Window()) return;
  POINT p;
  GetCursorPos(&p);
  // The pointer is read directly, since a mouse held still outside the ruler sends no moves while
  // the scrolling must go on.
  ScreenToClient(Window(), &p);
  AutoScrollStep(XToTime(p.x));
}

// One scroll step for a pointer at time t. The distance into the 8-character edge zone, at most
// the zone's width, sets the speed: with a 48-pixel zone and a span of 10000 ms, the full 48
// pixels shift the view by 240 ms per tick.
void ANTimelineRuler::AutoScrollStep(int32_t t) {
  if (!autoScrollActive_) return;
  const int d = CharsToPixelsX(8);
  const int c = TimeToX(t) - TimeToX(VisibleStart());
  int p = 0;
  if (t >= VisibleEnd() && VisibleEnd() < Length() && c >= int(width) - d)
    p = std::min(c - (int(width) - d), d);
  else if (t <= VisibleStart() && VisibleStart() > 0 && c <= d)
    p = -std::min(d - c, d);
  const int32_t shift = int32_t(p * 0.0005 * Span());
  if (shift == 0) return;
  const int32_t span = Span();
  // Keeps the span and stops at either end; the inner limit of 0 covers a span longer than the
  // ruler.
  int32_t a = std::min(std::max(VisibleStart() + shift, 0), std::max(Length() - span, 0));
  SetVisibleRange(a, a + span);
  listener_->OnRangeChanged();
  if (autoScrollMoveCursor_) {
    SetCursorTime(std::min(std::max(Cursor() + shift, 0), Length()), true);
    listener_->OnCursorMoved();
    wchar_t text[260];
    FormatTime(t, text);
    ShowTimeTip(text, TimeToX(t));
  }
}

bool ANTimelineRuler::SaveState(LSdfWriter& writer) const {
  bool ok = writer.WriteInt32(121, VisibleStart()) && writer.WriteInt32(122, VisibleEnd());
  for (const LRulerBookmark* b = Bookmarks(); ok && b; b = b->next) {
    ok = writer.BeginGroup(123) && writer.WriteString(124, b->name) && writer.WriteInt32(125, b->time) &&
         writer.WriteInt32(126, int32_t(b->colour)) && writer.EndChunk();
  }
  return ok;
}

bool ANTimelineRuler::LoadStateChunk(LSdfChunk& chunk) {
  switch (chunk.tag) {
    case 120: return true;
    case 121:
    case 122: {
      int32_t value = 0;
      // An unreadable value still answers true, because the tag belongs to the ruler; only unknown
      // tags answer false.
      if (!chunk.ReadInt32(&value)) return true;
      if (chunk.tag == 121)
        start_ = std::max(value, 0);
      else
        end_ = std::max(value, 0);
      // Start and end arrive in separate chunks, so the span is worked out after each and is right
      // once both are in: start 2000, then end 12000, gives 10000.
      span_ = std::max(end_ - start_, 0);
      return true;
    }
    case 123: {
      wchar_t name[260] = {};
      int32_t time = 0, colour = 0;
      if (!chunk.reader) return true;
      for (LSdfChildIterator it(*chunk.reader, chunk); it.IsValid(); it.Next()) {
        if (it.chunk.tag == 124)
          it.chunk.ReadString(name);
        else if (it.chunk.tag == 125)
          it.chunk.ReadInt32(&time);
        else if (it.chunk.tag == 126)
          it.chunk.ReadInt32(&colour);
      }
      AppendBookmark(name, time, COLORREF(uint32_t(colour)));
      return true;
    }
    default: return false;
  }
}

void ANTimelineRuler::OnLButtonDown(int x, int y) {
  const bool wasDragging = IsDragging();
  LTimeRuler::OnLButtonDown(x, y);
  // Only a press that begins a drag sets the point. A cursor drag outlives the button release, so
  // a later press can find it still running.
  if (IsDragging() && !wasDragging) press_ = {x, y};
  bookmarkUndoAnnounced_ = false;
  if (Window()) SetCapture(Window());
  loopStart_ = loopEnd_ = XToTime(x);
}

void ANTimelineRuler::OnMouseMove(int x, int y) {
  // Windows can send a mouse move without any movement; ignoring it at the press point keeps a
  // plain click from acting as a drag.
  if (IsDragging() && x == press_.x && y == press_.y) return;
  LTimeRuler::OnMouseMove(x, y);
}

void ANTimelineRuler::OnLButtonUp(int, int) {
  // The range-dragging switch is off: a click clears a loop range.
  if (HasCapture(this) && loopStart_ != loopEnd_) {
    loopStart_ = loopEnd_ = 0;
    NotifyParent(5060, 0, 0);
  }
  if (HasCapture(this)) ReleaseCapture();
  // The listener is told while the ruler still holds the bookmark; it is let go just after.
  if (DraggedBookmark()) listener_->OnBookmarkDragEnd(DraggedBookmark());
  SetDraggedBookmark(nullptr);
  // The cursor drag itself ends when the mouse leaves the ruler.
}

void ANTimelineRuler::OnRButtonUp(int x, int y) {
  if (!Parent()) return;
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  AppendMenuItems(menu, x, y);
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kCommandTrim, L"Trim to match content length");
  AppendMenuW(menu, MF_STRING, kCommandChangeDuration, L"Change composition duration...");
  if (panel_) {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, kCommandCurveEditor,
                panel_->IsCurveEditorShown() ? L"Close the curve editor"
                                             : L"Open the curve editor for selected animation keys");
    AppendMenuW(menu, MF_STRING, kCommandStoryboard, L"Open the storyboard editor");
  }
  TrackPopupMenuAtCursor(menu);
  DestroyMenu(menu);
}

void ANTimelineRuler::Draw(LGdiDrawContext* context) {
  HDC dc = context->Dc();
  if (!dc) return;
  const int w = int(width), h = int(height);
  HPEN border = CreatePen(PS_SOLID, 1, RGB(173, 173, 173));
  HBRUSH fill = CreateSolidBrush(RGB(64, 64, 64));
  HGDIOBJ oldPen = SelectObject(dc, border), oldBrush = SelectObject(dc, fill);
  Rectangle(dc, 0, 0, w, h);
  // The old objects are selected back first, as GDI does not delete a pen or brush that is
  // selected into a device context.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(fill);
  DeleteObject(border);
  const int bandTop = GetBandTop();
  for (int y = bandTop; y < h - 1; ++y) {
    const double f = h - 1 - bandTop > 0 ? double(y - bandTop) / (h - 1 - bandTop) : 0;
    // Blends line by line from the top colour towards the bottom one; the fills stay inside the
    // one-pixel border.
    const COLORREF c = RGB(int(187 + (167 - 187) * f), int(201 + (186 - 201) * f), int(225 + (217 - 225) * f));
    Fill(dc, 1, y, w - 1, y + 1, c);
  }
  int32_t a = 0, b = 0;
  if (LoopRange(&a, &b)) {
    const int x0 = TimeToX(std::min(a, b)), x1 = TimeToX(std::max(a, b));
    const int half = bandTop / 2;
    Fill(dc, x0, 1, x1, 1 + half, RGB(25, 101, 46));
    Fill(dc, x0, half + 1, x1, half + 2, RGB(30, 104, 50));
    // With a band top of 20 the three strips cover rows 1 to 10, 11, and 12 to 19. The limit of 0
    // keeps a very low band from giving a negative height.
    Fill(dc, x0, half + 2, x1, half + 2 + std::max(half - 2, 0), RGB(22, 90, 40));
  }
  if (Span() > 0) PaintLabels(dc);
  PaintBookmarksAndCursor(dc);
  // Painted last because the green marks lie on the bottom border line and must cover it.
  PaintCachedFrames(dc);
}

void ANTimelineRuler::PaintCachedFrames(HDC dc) {
  if (!panel_ || Span() <= 0) return;
  std::vector<int32_t> times;
  panel_->CollectCachedFrameTimes(&times);
  const int bottom = int(height) - 1;
  for (const ANCacheMark& m : CacheMarkColumns(*this, times, rate_)) Fill(dc, m.left, bottom, m.right, bottom + 1, RGB(0, 255, 0));
}

void ANTimelineRuler::PaintLabels(HDC dc) {
  const ANRulerLabelStep step = ChooseLabelStep(Span(), int(width), CharsToPixelsX(8), rate_);
  // A step of at least one frame keeps the division below valid and the label loop moving.
  const int64_t stepFrames = std::max<int64_t>(LabelStepFrames(step.step, rate_), 1);
  const int64_t minorFrames = LabelStepFrames(step.minor, rate_);
  const double frameMs = FrameDurationMs(rate_);
  if (frameMs <= 0) return;
  LOGFONTW spec = {};
  spec.lfHeight = -LinesToPixelsY(0.9f);
  spec.lfWeight = FW_NORMAL;
  spec.lfPitchAndFamily = FF_SWISS;
  HFONT font = CreateFontIndirectW(&spec);
  HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(173, 173, 173));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  const int line = GetBandTop() + 1;
  int64_t first = int64_t(VisibleStart() / frameMs) - stepFrames;
  if (first < 0) first = 0;
  // Starts on a multiple of the step, so labels keep their times while scrolling, and about a step
  // early for labels cut by the left edge. With a step of 150 frames and the view starting near
  // frame 360, 210 becomes 150.
  first = first / stepFrames * stepFrames;
  // Goes one step past the end, because each label draws the small ticks before it and the last
  // visible ones belong to a label out of view.
  const double lastMs = VisibleEnd() + stepFrames * frameMs;
  for (int64_t f = first; f * frameMs < lastMs; f += stepFrames) {
    const int32_t t = int32_t(f * frameMs);
    const int x = TimeToX(t);
    MoveToEx(dc, x, line - 6, nullptr);
    LineTo(dc, x, line + 6);
    if (minorFrames >= 1) {
      // For a label at frame 150 with a step of 150 and a minor step of 30, this draws 30, 60, 90
      // and 120.
      for (int64_t m = f - stepFrames + minorFrames; m < f; m += minorFrames) {
        if (m < 0) continue;
        const int mx = TimeToX(int32_t(m * frameMs));
        MoveToEx(dc, mx, line - 3, nullptr);
        LineTo(dc, mx, line);
      }
    }
    wchar_t text[260];
    FormatRulerLabel(step.step, TimecodeFromFrames(int32_t(f), rate_), rate_, text);
    SIZE size = {};
    const int n = int(wcslen(text));
    GetTextExtentPoint32W(dc, text, n, &size);
    int left = x - size.cx / 2;
    // The label at time 0 starts at its tick and one at or past the length ends there, so the
    // ruler's ends do not cut them in half.
    if (t == 0) left = x;
    if (t >= Length()) left = x - size.cx;
    TextOutW(dc, left, 1, text, n);
  }
  SelectObject(dc, oldPen);
  DeleteObject(pen);
  if (oldFont) SelectObject(dc, oldFont);
  if (font) DeleteObject(font);
}
