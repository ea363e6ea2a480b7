// The geometry of one scroll bar along its axis, with no window: an arrow
// button at each end, the track between them and the thumb in the track.
// The vertical and the horizontal bar widgets (LWidgetScrollBar.h) keep one
// and map it onto y or x.
#pragma once

#include <cstdint>

// Parts of a bar under a point.
enum : int32_t {
  L_SCROLL_PART_THUMB = 0,
  L_SCROLL_PART_FIRST_ARROW = 1,
  L_SCROLL_PART_SECOND_ARROW = 2,
  L_SCROLL_PART_NONE = 3,
};

// Press modes, from a press to its release.
enum : int32_t {
  L_SCROLL_PRESS_NONE = 0,
  L_SCROLL_PRESS_THUMB = 1,
  L_SCROLL_PRESS_FIRST_ARROW = 2,
  L_SCROLL_PRESS_SECOND_ARROW = 4,
  L_SCROLL_PRESS_PAGE_BACK = 6,
  L_SCROLL_PRESS_PAGE_FORWARD = 8,
};

// A stretch along the axis, from start to end.
struct LWidgetScrollSpan {
  float start, end;
};

struct LWidgetScrollBarTrack {
  float contentLength = 0;
  // View length / content length, at most 1.
  float visibleFraction = 1.0f;
  float arrowLength = 0;
  // The offset shown: 0 or negative.
  float offset = 0;
  // The bar's whole length.
  float trackLength = 0;
  // Where the thumb is, 0..1.
  float position = 1.0f;
  // Content length / track length.
  float ratio = 1.0f;
  bool canGoBack = false;
  bool canGoForward = true;
  LWidgetScrollSpan thumb = {0, 0};
  LWidgetScrollSpan thumbAtPress = {0, 0};
  float pressPoint = 0;

  // Length between the arrows.
  float Usable() const { return trackLength - 2 * arrowLength; }
  LWidgetScrollSpan FirstArrow() const { return {0, arrowLength}; }
  LWidgetScrollSpan SecondArrow() const { return {trackLength - arrowLength, trackLength}; }

  // Lays the bar out over a length: track, ratio, visible fraction, thumb
  // and which arrows are active.
  void Layout(float length);
  // Shows an offset (0 or negative): position, active arrows and thumb. The
  // answer is the stretch to repaint: old and new thumb, the thumb at the
  // last press and each arrow whose active state changed, one pixel longer
  // at the far end.
  LWidgetScrollSpan SetOffset(float offset);
  // The part at a point along the axis.
  int32_t PartAt(float p) const;
  // What a press at p starts (not the thumb drag's bookkeeping; StartDrag).
  int32_t PressModeAt(float p) const;
  void StartDrag(float p);
  // The thumb follows the pointer from the press, kept between the arrows,
  // and the position follows the thumb.
  void DragTo(float p);
};
