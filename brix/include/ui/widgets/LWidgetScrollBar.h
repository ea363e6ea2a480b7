// Custom-drawn scroll bars of the widget layer and the corner box between
// them. A bar shows an offset over a content length; pressing its arrows,
// its track or dragging its thumb reports to the parent (Notify), which reads
// the bar's state (L_WKEY_SCROLLBAR_GET_STATE) and scrolls. Held arrows
// report again after 500 ms and then every 40 ms until the release or until
// the mouse leaves the bar.
#pragma once

#include "gen/LGeometry.h"
#include "ui/LTimerHost.h"
#include "ui/widgets/LWidget.h"
#include "ui/widgets/LWidgetScrollBarTrack.h"

class LWidgetScrollView;

// Keys of the bars.
enum : uint32_t {
  L_WKEY_SCROLLBAR_RESET = 0x06000102,        // notice: press mode 0, position 0, offset 0
  L_WKEY_SCROLLBAR_SET_OFFSET = 0x0E000101,   // integer set: the offset shown
  L_WKEY_SCROLLBAR_GET_STATE = 0x10000103,    // record (LWidgetScrollBarState) get
  L_WKEY_SCROLLBAR_SET_CONTENT = 0x1E000101,  // float by pointer set: content length, then relayout
};

// The held arrow's timer tick, delivered to the bar as an event so that the
// containers above count it as being dispatched: an owner that deletes the
// bar from the report it makes waits for the tick to return.
enum : uint32_t { L_WEVENT_SCROLLBAR_REPEAT = 0x1143E };

// What a bar tells its parent of itself (20 bytes).
struct LWidgetScrollBarState {
  int32_t pressMode;
  float contentLength;
  float trackLength;
  float offset;
  float position;
};
static_assert(sizeof(LWidgetScrollBarState) == 20, "the bar's state record is 20 bytes");

class LWidgetScrollBar;

// The timer of a held arrow.
class LWidgetScrollBarRepeat : public LTimerHost {
 public:
  explicit LWidgetScrollBarRepeat(LWidgetScrollBar* owner) : owner_(owner) {}
  void OnTimer(UINT_PTR id) override;
  void Stop();

 private:
  LWidgetScrollBar* owner_;
};

class LWidgetScrollBar : public LWidget {
 public:
  // Back colour 0x404040, second colour 0x202020; arrows ScaleX (3) long.
  LWidgetScrollBar(LWidgetContainer* parent, int userId);

  void Paint(LDrawContext& dc) override;
  int HandleMessage(LWidgetMessage& message) override;
  // Left down and double click press, left up releases, moves drag, mouse
  // left leaves; mouse enter answers 1; anything else 0.
  int HandleEvent(LWidgetEvent& event) override;
  // A bar owned by a scroll view repaints in the view's own coordinates,
  // which its content's scrolling does not move.
  void Invalidate() override;
  void InvalidateArea(const LWidgetRect& rect) override;

  // Points in the bar's own coordinates.
  virtual void OnPress(float x, float y);
  virtual void OnDrag(float x, float y);
  virtual void Relayout();
  virtual void SetOffset(float offset);
  void OnRelease();
  void OnLeave();
  // A tick of the held arrow's timer.
  void OnRepeat();

  LWidgetScrollBarState State() const;
  // The part under a point of the bar's own coordinates (none outside it).
  int32_t PartAt(float x, float y) const;

  LWidgetScrollBarTrack track;
  int32_t hoverPart = L_SCROLL_PART_NONE;
  int32_t pressMode = L_SCROLL_PRESS_NONE;
  LWidgetScrollBarRepeat repeat{this};
  // The scroll view that made the bar; null for a bar of its own.
  LWidgetScrollView* view = nullptr;

 protected:
  // The bar's axis: the coordinate along it, its length, its breadth, and
  // a stretch along it as a rectangle of the bar's own coordinates.
  virtual float Along(float x, float y) const = 0;
  virtual float Length() const = 0;
  virtual float Breadth() const = 0;
  virtual LWidgetRect SpanRect(LWidgetScrollSpan span) const = 0;
  // The arrow's glyph: a triangle pointing away from the track.
  virtual void ArrowTriangle(LWidgetScrollSpan arrow, bool first, LPointF points[3]) const = 0;

 private:
  void RepaintPart(int32_t part);
  void RepaintSpan(LWidgetScrollSpan span);
};

class LWidgetVScrollBar : public LWidgetScrollBar {
 public:
  using LWidgetScrollBar::LWidgetScrollBar;

 protected:
  float Along(float, float y) const override { return y; }
  float Length() const override { return Height(); }
  float Breadth() const override { return Width(); }
  LWidgetRect SpanRect(LWidgetScrollSpan span) const override { return {0, span.start, Width(), span.end}; }
  void ArrowTriangle(LWidgetScrollSpan arrow, bool first, LPointF points[3]) const override;
};

class LWidgetHScrollBar : public LWidgetScrollBar {
 public:
  using LWidgetScrollBar::LWidgetScrollBar;

 protected:
  float Along(float x, float) const override { return x; }
  float Length() const override { return Width(); }
  float Breadth() const override { return Height(); }
  LWidgetRect SpanRect(LWidgetScrollSpan span) const override { return {span.start, 0, span.end, Height()}; }
  void ArrowTriangle(LWidgetScrollSpan arrow, bool first, LPointF points[3]) const override;
};

// The box where the two bars meet: its bounds in its back colour.
class LWidgetScrollCorner : public LWidget {
 public:
  // Back colour 0x4B4B4B, set to 0x404040 by OnCreate.
  LWidgetScrollCorner(LWidgetContainer* parent, int userId);
  void Paint(LDrawContext& dc) override;
  void OnCreate() override;
  void Invalidate() override;
  void InvalidateArea(const LWidgetRect& rect) override;

  LWidgetScrollView* view = nullptr;
};
