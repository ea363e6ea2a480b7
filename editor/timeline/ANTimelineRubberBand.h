// The rubber band that selects keys across the timeline's rows. Only one
// band can be active in the process; rows start, move and end it, the
// object tree moves its vertical drift when it scrolls and the ruler's
// auto-scroll moves its horizontal drift.
#pragma once

#include <windows.h>

#include <cstdint>

class ANComposition;

struct ANTimelineRubberBand {
  ANComposition* composition = nullptr;  // null: no band
  POINT start = {0, 0};                  // screen pixels
  POINT current = {0, 0};
  double driftX = 0;  // scroll since the band started, pixels
  double driftY = 0;

  bool IsActive() const { return composition != nullptr; }
  void Begin(ANComposition* c, POINT screenPoint);
  void End() { composition = nullptr; }
  // The band in the client coordinates of a window whose client origin lies
  // at origin (screen pixels): the start corrected by the rounded drifts,
  // the current point, normalised.
  RECT InClient(POINT origin) const;
};

// The process-wide band.
ANTimelineRubberBand& TimelineRubberBand();
