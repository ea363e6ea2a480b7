/*
 * A scroll bar that turns mouse and timer events into changes of its track, and a plain corner
 * widget. HandleEvent passes each event to a handler; a press sets pressMode, which steers
 * dragging, repeating and painting until release, reset or, for arrows, leaving the bar. The track
 * works in one dimension, and Along and SpanRect convert to and from the bar's rectangle, so
 * vertical and horizontal bars share the code apart from the arrow glyphs. Repaints are limited to
 * the parts that changed where possible.
 */
#include "ui/widgets/LWidgetScrollBar.h"

#include "ui/draw/LBrush.h"
#include "ui/draw/LDrawContext.h"
#include "ui/widgets/LWidgetContainer.h"
#include "ui/widgets/LWidgetScrollView.h"

namespace {

enum : UINT_PTR { L_SCROLLBAR_REPEAT_TIMER = 1 };
// The long first wait lets a short click make a single step; after it, 40 ms gives about 25 steps
// a second.
enum : UINT { L_SCROLLBAR_FIRST_REPEAT_MS = 500, L_SCROLLBAR_NEXT_REPEAT_MS = 40 };

bool IsArrowMode(int32_t mode) { return mode == L_SCROLL_PRESS_FIRST_ARROW || mode == L_SCROLL_PRESS_SECOND_ARROW; }

}  // namespace

// Sends the tick as a widget event, so a repeat reaches OnRepeat through HandleEvent like mouse
// input does.
void LWidgetScrollBarRepeat::OnTimer(UINT_PTR) { SendWidgetEvent(L_WEVENT_SCROLLBAR_REPEAT, owner_, 0, 0); }

void LWidgetScrollBarRepeat::Stop() {
  // Release and leave call this after every kind of press, so there may be no window yet and no
  // timer to kill.
  if (Window()) KillTimer(Window(), L_SCROLLBAR_REPEAT_TIMER);
}

LWidgetScrollBar::LWidgetScrollBar(LWidgetContainer* parent, int userId) : LWidget(parent, userId) {
  backColour = 0x404040;
  secondColour = 0x202020;
  track.arrowLength = static_cast<float>(ScaleX(3));
}

// ---------------------------------------------------------------------------
// Geometry and state

LWidgetScrollBarState LWidgetScrollBar::State() const {
  return {pressMode, track.contentLength, track.trackLength, track.offset, track.position};
}

int32_t LWidgetScrollBar::PartAt(float x, float y) const {
  // Coordinates are relative to the bar. This test is needed because Along reduces the point to
  // one dimension, where a position beside the bar would look like one on it.
  if (x < 0 || y < 0 || x > Width() || y > Height()) return L_SCROLL_PART_NONE;
  return track.PartAt(Along(x, y));
}

void LWidgetScrollBar::Relayout() {
  track.Layout(Length());
  Invalidate();
}

// The track moves its thumb and returns the span to redraw; an empty span repaints nothing.
void LWidgetScrollBar::SetOffset(float offset) { RepaintSpan(track.SetOffset(offset)); }

void LWidgetScrollBar::RepaintSpan(LWidgetScrollSpan span) {
  if (span.end > span.start) InvalidateArea(SpanRect(span));
}

void LWidgetScrollBar::RepaintPart(int32_t part) {
  switch (part) {
    case L_SCROLL_PART_THUMB: RepaintSpan(track.thumb); break;
    case L_SCROLL_PART_FIRST_ARROW: RepaintSpan(track.FirstArrow()); break;
    case L_SCROLL_PART_SECOND_ARROW: RepaintSpan(track.SecondArrow()); break;
    // Other parts have no look of their own, so callers may pass L_SCROLL_PART_NONE.
    default: break;
  }
}

// ---------------------------------------------------------------------------
// Input

void LWidgetScrollBar::OnPress(float x, float y) {
  float p = Along(x, y);
  // Set before Notify, because State reports the mode.
  pressMode = track.PressModeAt(p);
  switch (pressMode) {
    case L_SCROLL_PRESS_THUMB:
      track.StartDrag(p);
      // Capture keeps the drag going when the pointer leaves the bar; OnRelease gives it up.
      SetCapture(handle);
      RepaintSpan(track.thumb);
      break;
    case L_SCROLL_PRESS_FIRST_ARROW:
    case L_SCROLL_PRESS_SECOND_ARROW:
      // The first step is made at once; the timer adds further ones only while the arrow is held.
      Notify();
      RepaintPart(pressMode == L_SCROLL_PRESS_FIRST_ARROW ? L_SCROLL_PART_FIRST_ARROW : L_SCROLL_PART_SECOND_ARROW);
      repeat.Start(L_SCROLLBAR_REPEAT_TIMER, L_SCROLLBAR_FIRST_REPEAT_MS);
      break;
    default: Notify(); break;
  }
}

void LWidgetScrollBar::OnRepeat() {
  // A tick can arrive after the press has ended and must not scroll any more.
  if (!IsArrowMode(pressMode)) return;
  Notify();
  // The mode is tested again because a reset message during Notify may have ended the press.
  if (IsArrowMode(pressMode)) repeat.Start(L_SCROLLBAR_REPEAT_TIMER, L_SCROLLBAR_NEXT_REPEAT_MS);
}

void LWidgetScrollBar::OnDrag(float x, float y) {
  if (pressMode == L_SCROLL_PRESS_THUMB) {
    LWidgetScrollSpan before = track.thumb;
    track.DragTo(Along(x, y));
    // Covers the old and the new place of the thumb plus one pixel, so no trace stays behind: a
    // move from 20..50 to 30..60 repaints 20..61.
    RepaintSpan({before.start < track.thumb.start ? before.start : track.thumb.start,
                 (before.end > track.thumb.end ? before.end : track.thumb.end) + 1});
    Notify();
  }
  int32_t part = PartAt(x, y);
  // Moves within the same part repaint nothing; crossing a border redraws the part left and the
  // part entered.
  if (part != hoverPart) {
    RepaintPart(hoverPart);
    hoverPart = part;
    RepaintPart(hoverPart);
  }
}

void LWidgetScrollBar::OnRelease() {
  if (pressMode == L_SCROLL_PRESS_THUMB) {
    ReleaseCapture();
    RepaintSpan(track.thumb);
  } else if (IsArrowMode(pressMode)) {
    RepaintPart(pressMode == L_SCROLL_PRESS_FIRST_ARROW ? L_SCROLL_PART_FIRST_ARROW : L_SCROLL_PART_SECOND_ARROW);
  }
  repeat.Stop();
  // Cleared last because the branches above need to know what was pressed.
  pressMode = L_SCROLL_PRESS_NONE;
}

void LWidgetScrollBar::OnLeave() {
  repeat.Stop();
  // A held arrow stops with its timer: nothing would release it once the
  // button goes up outside the bar, and it would stay drawn as held.
  if (IsArrowMode(pressMode)) {
    RepaintPart(pressMode == L_SCROLL_PRESS_FIRST_ARROW ? L_SCROLL_PART_FIRST_ARROW : L_SCROLL_PART_SECOND_ARROW);
    pressMode = L_SCROLL_PRESS_NONE;
  }
  int32_t old = hoverPart;
  // Cleared before the repaint, so that Paint no longer finds the part hovered.
  hoverPart = L_SCROLL_PART_NONE;
  RepaintPart(old);
}

int LWidgetScrollBar::HandleEvent(LWidgetEvent& event) {
  int x = 0, y = 0;
  switch (event.code) {
    case L_WEVENT_LEFT_DOWN:
    // Windows sends the double click in place of the second button-down, so it must count as a
    // press or every other fast click on an arrow would be lost.
    case L_WEVENT_LEFT_DOUBLE:
      event.GetPoint(&x, &y);
      OnPress(float(x), float(y));
      return 1;
    // Nothing to do yet: the hovered part is found at the first move.
    case L_WEVENT_MOUSE_ENTER: return 1;
    case L_WEVENT_LEFT_UP: OnRelease(); return 1;
    case L_WEVENT_MOUSE_MOVE:
      event.GetPoint(&x, &y);
      OnDrag(float(x), float(y));
      return 1;
    case L_WEVENT_MOUSE_LEFT: OnLeave(); return 1;
    case L_WEVENT_SCROLLBAR_REPEAT: OnRepeat(); return 1;
    default: return 0;
  }
}

int LWidgetScrollBar::HandleMessage(LWidgetMessage& message) {
  switch (message.key) {
    case L_WKEY_SCROLLBAR_RESET:
      // With the mode cleared, OnRepeat ignores a tick that is still under way.
      pressMode = L_SCROLL_PRESS_NONE;
      track.position = 0;
      track.offset = 0;
      return L_WANSWER_DONE;
    case L_WKEY_SCROLLBAR_SET_OFFSET: SetOffset(static_cast<float>(message.GetInt())); return L_WANSWER_DONE;
    case L_WKEY_SCROLLBAR_GET_STATE: {
      void* out = message.RecordOut(sizeof(LWidgetScrollBarState));
      // The sender's block is missing or of the wrong size, or the message isn't a get of a
      // record; nothing has been written.
      if (!out) return L_WANSWER_NO_RECORD_6;
      LWidgetScrollBarState state = State();
      memcpy(out, &state, sizeof state);
      return L_WANSWER_DONE;
    }
    case L_WKEY_SCROLLBAR_SET_CONTENT:
      track.contentLength = message.GetFloat();
      // The thumb depends on the content length, so the track is laid out again and the whole bar
      // redrawn.
      Relayout();
      return L_WANSWER_DONE;
    default: return LWidget::HandleMessage(message);
  }
}

void LWidgetScrollBar::Invalidate() { InvalidateArea({0, 0, Width(), Height()}); }

void LWidgetScrollBar::InvalidateArea(const LWidgetRect& rect) {
  // Inside a view the area is shifted from the bar's coordinates by left, top; without one the
  // base class takes it in the bar's own coordinates.
  if (view)
    view->InvalidateViewArea(rect.Moved(left, top));
  else
    LWidget::InvalidateArea(rect);
}

// ---------------------------------------------------------------------------
// Painting

void LWidgetScrollBar::Paint(LDrawContext& dc) {
  // Turned off so that the filled edges stay sharp, and back on at the end for what is painted
  // next.
  dc.SetAntialias(false);
  dc.FillRectColour(backColour, left, top, Width(), Height());
  // In these arrays index 0 is the first arrow and index 1 the second.
  const bool held[2] = {pressMode == L_SCROLL_PRESS_FIRST_ARROW, pressMode == L_SCROLL_PRESS_SECOND_ARROW};
  const bool active[2] = {track.canGoBack, track.canGoForward};
  const LWidgetScrollSpan arrows[2] = {track.FirstArrow(), track.SecondArrow()};
  const int32_t parts[2] = {L_SCROLL_PART_FIRST_ARROW, L_SCROLL_PART_SECOND_ARROW};
  for (int i = 0; i < 2; i++) {
    // SpanRect is relative to the bar while drawing uses the same coordinates as left and top,
    // hence the shift.
    LWidgetRect box = SpanRect(arrows[i]).Moved(left, top);
    if (active[i]) {
      // Held wins over hovered. An arrow that can't scroll further gets no fill of its own, just a
      // dimmer glyph unless it is held.
      COLORREF fill = held[i] ? 0x4B4B4B : hoverPart == parts[i] ? 0x171717 : backColour;
      dc.FillRectColour(fill, box.left, box.top, box.Width(), box.Height());
    }
    LPointF points[3];
    ArrowTriangle(arrows[i], i == 0, points);
    LBrush glyph(held[i] ? 0xEBEBEB : active[i] ? 0xC8C8C8 : 0x5C5C5C);
    dc.FillTriangle(glyph, points[0].x + left, points[0].y + top, points[1].x + left, points[1].y + top,
                    points[2].x + left, points[2].y + top);
  }
  // When the track can move neither way there is nothing to scroll, and no thumb is drawn.
  if (track.canGoBack || track.canGoForward) {
    LWidgetRect thumb = SpanRect(track.thumb).Moved(left, top);
    // Inset by 2 pixels across the bar.
    if (Breadth() == Width()) {
      thumb.left += 2;
      thumb.right -= 2;
    } else {
      thumb.top += 2;
      thumb.bottom -= 2;
    }
    // The hover colour is dropped while the thumb is dragged, though the pointer is still on it.
    COLORREF fill = hoverPart == L_SCROLL_PART_THUMB && pressMode != L_SCROLL_PRESS_THUMB ? 0x7D7D7D : 0x646464;
    dc.FillRectColour(fill, thumb.left, thumb.top, thumb.Width(), thumb.Height());
  }
  dc.SetAntialias(true);
}

// The glyph's base is half the breadth, its height a quarter; centred in the
// arrow and pointing away from the track.
void LWidgetVScrollBar::ArrowTriangle(LWidgetScrollSpan arrow, bool first, LPointF points[3]) const {
  // For breadth 16 and an arrow from 0 to 16, h is 4: the first arrow's base runs from x 4 to 12
  // at y 10, with its tip at 8, 6.
  float b = Breadth(), cx = b / 2, cy = (arrow.start + arrow.end) / 2, h = b / 4;
  float tip = first ? cy - h / 2 : cy + h / 2, base = first ? cy + h / 2 : cy - h / 2;
  points[0] = {cx - b / 4, base};
  points[1] = {cx + b / 4, base};
  points[2] = {cx, tip};
}

// The vertical glyph with the axes swapped: for breadth 16 and an arrow from 0 to 16, the second
// arrow has its base at x 6 and its tip at x 10.
void LWidgetHScrollBar::ArrowTriangle(LWidgetScrollSpan arrow, bool first, LPointF points[3]) const {
  float b = Breadth(), cy = b / 2, cx = (arrow.start + arrow.end) / 2, h = b / 4;
  float tip = first ? cx - h / 2 : cx + h / 2, base = first ? cx + h / 2 : cx - h / 2;
  points[0] = {base, cy - b / 4};
  points[1] = {base, cy + b / 4};
  points[2] = {tip, cy};
}

// ---------------------------------------------------------------------------
// The corner

LWidgetScrollCorner::LWidgetScrollCorner(LWidgetContainer* parent, int userId) : LWidget(parent, userId) {
  backColour = 0x4B4B4B;
}

void LWidgetScrollCorner::OnCreate() {
  COLORREF colour = 0x404040;
  // GetColour reads a colour through a pointer, so the address is sent and not the value.
  SendWidgetMessage(L_WKEY_SET_BACK_COLOUR, this, reinterpret_cast<intptr_t>(&colour));
}

void LWidgetScrollCorner::Paint(LDrawContext& dc) { dc.FillRectColour(backColour, left, top, Width(), Height()); }

void LWidgetScrollCorner::Invalidate() { InvalidateArea({0, 0, Width(), Height()}); }

// Follows the same rule as the bar: through the view when there is one, else through the base
// class.
void LWidgetScrollCorner::InvalidateArea(const LWidgetRect& rect) {
  if (view)
    view->InvalidateViewArea(rect.Moved(left, top));
  else
    LWidget::InvalidateArea(rect);
}
