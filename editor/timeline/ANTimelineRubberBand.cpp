/*
 * Starts the one shared selection band in screen pixels and converts it to any window's client
 * pixels.
 */
#include "ANTimelineRubberBand.h"

#include <algorithm>
#include <cmath>

void ANTimelineRubberBand::Begin(ANComposition* c, POINT screenPoint) {
  composition = c;
  start = current = screenPoint;
  driftX = driftY = 0;
}

RECT ANTimelineRubberBand::InClient(POINT origin) const {
  // Only the start moves with the drift: start 100, drift -30 and origin 20 give 50.
  const long sx = start.x + std::lround(driftX) - origin.x, sy = start.y + std::lround(driftY) - origin.y;
  const long cx = current.x - origin.x, cy = current.y - origin.y;
  RECT r = {std::min(sx, cx), std::min(sy, cy), std::max(sx, cx), std::max(sy, cy)};
  return r;
}

ANTimelineRubberBand& TimelineRubberBand() {
  static ANTimelineRubberBand band;
  return band;
}
