/*
 * Keeps Bezier handle times between neighbouring keys, solves a segment's time curve by bisection,
 * and snaps times to frames.
 */
#include "model/ANKey.h"

#include <cmath>

void ANKeyBase::SetAutoHandles(ANKeyBase* key, bool on) {
  if (on)
    key->flags |= AN_KEY_AUTO_HANDLES;
  else
    key->flags &= ~AN_KEY_AUTO_HANDLES;
}

void ANKeyBase::ClampHandles(ANKeyBase* key, ANKeyBase* prev, ANKeyBase* next) {
  if (key->prevHandleTime > 0) key->prevHandleTime = 0;
  if (key->nextHandleTime < 0) key->nextHandleTime = 0;
  if (prev) {
    // Relies on prev not being later than key, or the offset turns negative. With prev at 100, its
    // handle +80 and key at 150, 180 overshoots, so the offset becomes 50.
    if (prev->time + prev->nextHandleTime > key->time) prev->nextHandleTime = key->time - prev->time;
    if (key->time + key->prevHandleTime < prev->time) key->prevHandleTime = prev->time - key->time;
  }
  if (next) {
    if (next->time + next->prevHandleTime < key->time) next->prevHandleTime = key->time - next->time;
    if (key->time + key->nextHandleTime > next->time) key->nextHandleTime = next->time - key->time;
  }
}

static double BezierAt(double p0, double p1, double p2, double p3, double u) {
  double s = 1 - u;
  return s * s * s * p0 + 3 * u * s * s * p1 + 3 * u * u * s * p2 + u * u * u * p3;
}

double FindBezierTimeParameter(double p0, double p1, double p2, double p3, double t) {
  double lo = 0, hi = 1, u = 0.5;
  // The curve at u = 0.5, whose weights are 1/8, 3/8, 3/8, 1/8.
  double x = 0.125 * p0 + 0.375 * p1 + 0.375 * p2 + 0.125 * p3;
  for (int step = 0; step < 64; ++step) {
    if (NearlyEqualDouble(x, t)) break;
    if (t > x) {
      // Stops once halving no longer moves u noticeably, as when t lies beyond p3.
      if (NearlyEqualDouble(lo, u)) break;
      lo = u;
      u = u + (hi - u) / 2;
    } else {
      if (NearlyEqualDouble(hi, u)) break;
      hi = u;
      u = u - (u - lo) / 2;
    }
    x = BezierAt(p0, p1, p2, p3, u);
  }
  return u;
}

int SnapTimeToFrameMs(double ms, double rate) {
  // The negated test also catches NaN.
  if (!(rate > 0)) return 0;
  double frame = RoundDouble(ms * 0.001 * rate);
  return static_cast<int>(std::trunc(frame * 1000 / rate));
}

double SnapTimeToFrameRate(double ms, double rate) {
  if (!(rate > 0)) return 0;
  double frame = RoundDouble(ms * 0.001 * rate);
  // Floor differs from truncation below zero: -40 ms at rate 30 gives -34 here, -33 above.
  return std::floor(frame * 1000 / rate);
}
