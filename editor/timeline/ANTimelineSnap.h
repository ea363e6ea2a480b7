// Snapping of dragged times on the timeline: a dragged time (the cursor, a
// bookmark) is pulled onto the nearest target time within 10 pixels of the
// ruler, unless snapping is off ("EnableSnapping" of "Settings") or Shift
// is held.
#pragma once

#include <cstdint>
#include <vector>

class LTimeRuler;

// The offset (ms) that brings the dragged time nearest to a target onto it:
// for each dragged time in order, each target within the reach (the ruler's
// time at pixel 10 less its time at pixel 0) that is nearer than the one
// chosen so far; a dragged time already on a target does not count. 0 when
// nothing is in reach or either list is empty.
int32_t SnapTimes(const std::vector<int32_t>& dragged, const LTimeRuler& view, const std::vector<int32_t>& targets);

// Whether the timeline snaps now: snapping on and Shift not held.
bool TimelineSnaps();
// The snapping switch alone.
bool TimelineSnappingOn();
// The snapping toggle: stores "EnableSnapping" ("1"/"0"), which decides
// from then on.
void SetTimelineSnapping(bool on);
// The program's kept snapping switch (null: the setting is read at each
// call); answers the previous check.
typedef bool (*ANSnappingCheck)();
ANSnappingCheck SetTimelineSnappingCheck(ANSnappingCheck check);
