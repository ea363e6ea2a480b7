/*
 * Works out where a scroll bar's thumb lies along its track, in one dimension, and turns points
 * and drags into positions. Layout sizes the thumb from contentLength; SetOffset and DragTo then
 * move it without resizing it. Offsets run from 0 downwards, and position is the same distance as
 * a fraction: -75 of a range of 300 gives 0.25. DragTo changes only position and thumb, so the
 * offset follows once SetOffset is called.
 */
#include "ui/widgets/LWidgetScrollBarTrack.h"

#include <algorithm>

namespace {

// The thumb's start for a position, kept between the arrows.
float ThumbStartAt(const LWidgetScrollBarTrack& track, float length) {
  float a = track.arrowLength;
  float start = a + (track.Usable() - length) * track.position;
  float last = track.trackLength - a - length;
  if (start > last) start = last;
  if (start < a) start = a;
  return start;
}

// Grows span to cover add. The flag keeps the initial {0, 0} from counting as a real span, which
// would stretch the union back to 0.
void Include(LWidgetScrollSpan* span, bool* any, LWidgetScrollSpan add) {
  if (add.end <= add.start) return;
  if (!*any) {
    *span = add;
    *any = true;
    return;
  }
  span->start = std::min(span->start, add.start);
  span->end = std::max(span->end, add.end);
}

}  // namespace

void LWidgetScrollBarTrack::Layout(float length) {
  float a = arrowLength;
  trackLength = length;
  if (length > 0) {
    ratio = contentLength / length;
    if (ratio > 0) {
      visibleFraction = std::min(1.0f / ratio, 1.0f);
      float usable = Usable();
      // The thumb gets no shorter than arrowLength unless the usable track is: with usable 80,
      // arrowLength 10 and a fraction of 0.05, 4 is raised to 10 and visibleFraction becomes
      // 0.125.
      float thumbLength = std::max(std::min(usable, a), usable * visibleFraction);
      if (usable > 0) visibleFraction = thumbLength / usable;
      float start = a + (usable - thumbLength) * position;
      thumb = {start, start + thumbLength};
    }
  }
  canGoBack = position > 0;
  canGoForward = offset > static_cast<float>(static_cast<int32_t>(-(contentLength - length)));
}

LWidgetScrollSpan LWidgetScrollBarTrack::SetOffset(float newOffset) {
  LWidgetScrollSpan dirty = {0, 0};
  bool any = false;
  Include(&dirty, &any, thumb);
  // DragTo moves the thumb without reporting a dirty span, so the place it had at the press is
  // included too.
  Include(&dirty, &any, thumbAtPress);

  int32_t range = static_cast<int32_t>(contentLength - trackLength);
  offset = newOffset;
  position = range == 0 ? 0.0f : newOffset / static_cast<float>(-range);
  bool back = newOffset < 0;
  bool forward = static_cast<float>(-range) < newOffset;
  if (back != canGoBack) Include(&dirty, &any, FirstArrow());
  if (forward != canGoForward) Include(&dirty, &any, SecondArrow());
  canGoBack = back;
  canGoForward = forward;

  float length = thumb.end - thumb.start;
  float start = ThumbStartAt(*this, length);
  thumb = {start, start + length};
  Include(&dirty, &any, thumb);
  if (any) dirty.end += 1;
  return dirty;
}

int32_t LWidgetScrollBarTrack::PartAt(float p) const {
  if (p >= 0 && p < arrowLength) return L_SCROLL_PART_FIRST_ARROW;
  if (p >= trackLength - arrowLength && p <= trackLength) return L_SCROLL_PART_SECOND_ARROW;
  if (thumb.end > thumb.start && p >= thumb.start && p <= thumb.end) return L_SCROLL_PART_THUMB;
  return L_SCROLL_PART_NONE;
}

int32_t LWidgetScrollBarTrack::PressModeAt(float p) const {
  switch (PartAt(p)) {
    case L_SCROLL_PART_THUMB: return L_SCROLL_PRESS_THUMB;
    case L_SCROLL_PART_FIRST_ARROW: return L_SCROLL_PRESS_FIRST_ARROW;
    case L_SCROLL_PART_SECOND_ARROW: return L_SCROLL_PRESS_SECOND_ARROW;
    default: break;
  }
  return p >= arrowLength && p < thumb.start ? L_SCROLL_PRESS_PAGE_BACK : L_SCROLL_PRESS_PAGE_FORWARD;
}

void LWidgetScrollBarTrack::StartDrag(float p) {
  pressPoint = p;
  thumbAtPress = thumb;
}

void LWidgetScrollBarTrack::DragTo(float p) {
  float length = thumbAtPress.end - thumbAtPress.start;
  float a = arrowLength;
  // Measured from the press, not from the last move, so clamping at an end adds no drift.
  float start = thumbAtPress.start + (p - pressPoint);
  float last = trackLength - a - length;
  if (start > last) start = last;
  if (start < a) start = a;
  thumb = {start, start + length};
  float room = Usable() - length;
  position = room > 0 ? (start - a) / room : 0.0f;
}
