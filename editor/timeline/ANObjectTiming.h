// An object's timing as a bar drag on the timeline found it at the press,
// and the rules by which the drag moves, trims and slides the object:
// mode 0 moves the bar, 1 drags its start edge, 2 its end edge, 3 slides
// the media under a bar that stays.
#pragma once

#include <cstdint>

class ANObject;

enum ANBarDragMode : int { kBarMove = 0, kBarStartEdge = 1, kBarEndEdge = 2, kBarSlide = 3 };

struct ANObjectTiming {
  ANObject* object = nullptr;
  int32_t trim = 0;      // the object's in-point
  int32_t position = 0;  // the object's start
  int32_t duration = 0;
  // The media length at the object's speed for objects whose media has a
  // length; otherwise the largest 32-bit integer.
  int32_t longest = INT32_MAX;
  bool hasLength = false;
};

// Video, sound and nested compositions have a length; images and drawn
// objects do not.
bool ObjectMediaHasLength(ANObject* object);
ANObjectTiming TakeObjectTiming(ANObject* object);

// What the drag of delta ms in the mode makes of the timing, with frame the
// duration of one frame (ms, rounded) and rate the frame rate (0: times are
// not put on frames). Delta is first limited so that no duration falls
// below one frame and no trim leaves the media.
struct ANBarDragResult {
  int32_t trim, position, duration;
  int32_t delta;  // the delta after the limits
};
ANBarDragResult ComputeBarDrag(const ANObjectTiming& timing, int mode, int32_t delta, int32_t frame, double rate);
// Sets the object to the result; in mode 1 on an object without length
// every key shifts by the change of position, so that the keys keep their
// composition times.
void ApplyBarDrag(const ANObjectTiming& timing, int mode, const ANBarDragResult& result);

// The hit mode of x (row pixels) on a header line whose bar spans
// barStart..barEnd and whose media spans mediaStart..mediaEnd (pixels):
// 0 left of the caption column edge, 1 within 4 pixels of the start, 2
// within 5 of the end, 3 outside the bar but over the media (objects with a
// length), else 0.
int HitTestBarAt(int x, int captionEdge, int barStart, int barEnd, bool hasLength, int mediaStart, int mediaEnd);
