/*
 * Turns a pan track into time-ordered points for the pan envelope, moving key times by the
 * segment's offset and flipping the sign.
 */
#include "audio/ANPanPoints.h"

#include <algorithm>

namespace {

// The project's pan runs -100 (left) .. +100 (right); the pan law's value
// runs the other way.
double PanValue(double pan) { return -pan / 100.0; }

}  // namespace

std::vector<LPanPoint> MakePanPoints(const ANEffectParam& pan, int32_t durationMs, int32_t offsetMs) {
  std::vector<LPanPoint> points;
  points.push_back(MakePanPoint(0, PanValue(pan.track.ValueAt(0))));
  for (const ANKey<double>* k = pan.track.keys; k; k = k->next) {
    const double at = k->time + offsetMs;
    // With an offset of 500, a key at 200 with pan 50 becomes a point at 700 with value -0.5.
    if (at >= 0 && k->time < double(durationMs) - 1) points.push_back(MakePanPoint(int32_t(at), PanValue(k->value)));
  }
  points.push_back(MakePanPoint(int32_t(int64_t(durationMs) + offsetMs - 1), PanValue(pan.track.ValueAt(durationMs))));
  if (points.size() >= 2)
    std::stable_sort(points.begin(), points.end(), [](const LPanPoint& a, const LPanPoint& b) { return a.ms < b.ms; });
  return points;
}
