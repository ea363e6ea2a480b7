/*
 * Turns a drag of an object's bar into new timing. The timing taken at the press stays the base:
 * ComputeBarDrag works out trim, position and duration from it without touching the object, and
 * ApplyBarDrag then writes them. Media with a length bounds the trim and the slide, while other
 * objects move their start instead of their trim.
 */
#include "ANObjectTiming.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "model/ANKey.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "model/ANProperty.h"

bool ObjectMediaHasLength(ANObject* object) {
  ANMediaItem* item = object ? object->GetMediaItem() : nullptr;
  return item && item->type != AN_TYPE_MEDIA_IMAGE && item->duration > 0;
}

ANObjectTiming TakeObjectTiming(ANObject* object) {
  ANObjectTiming t;
  t.object = object;
  if (!object) return t;
  t.trim = object->inPoint;
  t.position = object->start;
  t.duration = object->duration;
  if (ObjectMediaHasLength(object)) {
    const double speed = std::fabs(object->speed);
    // The sign of the speed is dropped: 10000 ms at speed -2 lasts 5000. Speed 0 would divide by
    // zero, so it counts as unlimited.
    const double length = speed > 0 ? object->GetMediaItem()->duration / speed : double(INT32_MAX);
    t.longest = int32_t(std::min(std::llround(length), int64_t(INT32_MAX)));
    t.hasLength = true;
  }
  return t;
}

namespace {

int32_t OnFrame(int64_t ms, double rate) {
  // Half the 32-bit range lets one time be subtracted from another: 1073741823 less -1073741824 is
  // still 2147483647.
  const int64_t kept = std::clamp<int64_t>(ms, INT32_MIN / 2, INT32_MAX / 2);
  return rate > 0 ? SnapTimeToFrameMs(double(kept), rate) : int32_t(kept);
}

}  // namespace

ANBarDragResult ComputeBarDrag(const ANObjectTiming& timing, int mode, int32_t delta, int32_t frame, double rate) {
  const int64_t T = timing.trim, P = timing.position, D = timing.duration, L = timing.longest;
  const int64_t F = std::max(frame, 1);
  int64_t d = delta;
  int64_t t2 = T, p2 = P, d2 = D;
  switch (mode) {
    case kBarStartEdge:
      if (timing.hasLength) {
        // With T 200, D 1000 and delta -500, d stops at -200, giving trim 0 and duration 1200.
        d = std::max(d, -T);         // T + d >= 0
        d = std::min(d, D - F);      // D - d >= F
        t2 = T + d;
        d2 = D - d;
      } else {
        d = std::min(d, D - F);
        p2 = P + d;
        d2 = D - d;
      }
      break;
    case kBarEndEdge:
      d = std::max(d, F - D);                        // D + d >= F
      if (timing.hasLength) d = std::min(d, L - T - D);  // T + D + d <= L
      d2 = D + d;
      break;
    case kBarSlide:
      d = std::min(d, T);          // T - d >= 0
      d = std::max(d, T + D - L);  // T - d + D <= L
      if (d > T) d = 0;            // nothing fits: the media stays
      // Trim and position change by opposite amounts, so their sum, where the visible part begins,
      // stays put.
      t2 = T - d;
      p2 = P + d;
      break;
    default: p2 = P + d; break;
  }
  ANBarDragResult r;
  r.trim = OnFrame(t2, rate);
  r.position = OnFrame(p2, rate);
  // The end is put on a frame and the duration taken from it, so both edges land on frames.
  r.duration = OnFrame(p2 + d2, rate) - r.position;
  if (r.duration < F && D >= F) r.duration = int32_t(F);
  r.delta = int32_t(d);
  return r;
}

void ApplyBarDrag(const ANObjectTiming& timing, int mode, const ANBarDragResult& result) {
  ANObject* o = timing.object;
  if (!o) return;
  if (mode == kBarStartEdge && !timing.hasLength && result.position != o->start) {
    // The keys keep their composition times.
    const double shift = double(o->start - result.position);
    // Must run before the start is overwritten. Moving the start from 1000 to 1400 turns a key at
    // 600 into 200, still 1600 in the composition.
    ANKeyRef* keys = nullptr;
    ANPropertyNode::CollectKeys(o, &keys);
    for (ANKeyRef* k = keys; k; k = k->next) k->key->time += shift;
    ANKeyRef::DeleteList(&keys);
  }
  o->inPoint = result.trim;
  o->start = result.position;
  o->duration = result.duration;
}

int HitTestBarAt(int x, int captionEdge, int barStart, int barEnd, bool hasLength, int mediaStart, int mediaEnd) {
  if (x < captionEdge) return kBarMove;
  // The start is tested first, so it wins on a bar too narrow to separate its edges.
  if (std::abs(x - barStart) <= 4) return kBarStartEdge;
  if (std::abs(x - barEnd) < 5) return kBarEndEdge;
  if (hasLength && (x < barStart || x > barEnd) && x >= mediaStart && x <= mediaEnd) return kBarSlide;
  return kBarMove;
}
