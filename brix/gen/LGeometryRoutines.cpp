/*
 * Moves and scales rectangles, fits one aspect ratio into another, and tests rectangles, points
 * and quads for overlap or closeness. The functions keep no state and pass results back by value
 * or through the out pointer. The overlap, quad and distance tests are strict: lying exactly on
 * the limit does not count.
 */
#include "gen/LGeometryRoutines.h"

#include <cstdlib>

void OffsetRectD(double x, double y, LRectD* out, const LRectD& source) {
  *out = {source.left + x, source.top + y, source.right + x, source.bottom + y};
}

void ScaleRectD(double x, double y, LRectD* out, const LRectD& source) {
  *out = {source.left * x, source.top * y, source.right * x, source.bottom * y};
}

// Neither divisor may be zero, since the reciprocals become the scale factors.
void DivideRectD(double x, double y, LRectD* out, const LRectD& source) { ScaleRectD(1.0 / x, 1.0 / y, out, source); }

// Unlike RectsIntersect, rectangles that merely touch do not count, nor does an empty one.
bool RectsOverlapStrict(const RECT& a, const RECT& b) {
  const LONG left = a.left > b.left ? a.left : b.left;
  const LONG right = a.right < b.right ? a.right : b.right;
  const LONG top = a.top > b.top ? a.top : b.top;
  const LONG bottom = a.bottom < b.bottom ? a.bottom : b.bottom;
  return left < right && top < bottom;
}

bool RectsDiffer(const RECT& a, const RECT& b) {
  return a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom;
}

// A 200x100 source in a 100x100 box has aspects 2 and 1, so the height becomes 50 and y becomes
// 25.
LFitBox FitAspectInBox(float sourceWidth, float sourceHeight, float boxWidth, float boxHeight) {
  const float source = sourceHeight != 0 ? sourceWidth / sourceHeight : 0.0f;
  const float box = boxHeight != 0 ? boxWidth / boxHeight : 0.0f;
  LFitBox fit = {boxWidth, boxHeight, 0, 0};
  // Each branch divides by the larger aspect, which is then positive.
  if (source > box)
    fit.height = boxHeight * (box / source);
  else if (source < box)
    fit.width = boxWidth * (source / box);
  fit.x = (boxWidth - fit.width) / 2;
  fit.y = (boxHeight - fit.height) / 2;
  return fit;
}

namespace {

int Sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

double Cross(const LPointD& from, const LPointD& to, const LPointD& point) {
  return (to.x - from.x) * (point.y - from.y) - (to.y - from.y) * (point.x - from.x);
}

// (c - a) x (p - a), (a - b) x (p - b), (b - c) x (p - c) of one strict sign.
bool StrictlyInTriangle(const LPointD& a, const LPointD& b, const LPointD& c, const LPointD& p) {
  // The signs only have to agree, so either winding works. A point on an edge gives 0 and is
  // rejected.
  const int s1 = Sign(Cross(a, c, p));
  const int s2 = Sign(Cross(b, a, p));
  const int s3 = Sign(Cross(c, b, p));
  return s1 != 0 && s1 == s2 && s2 == s3;
}

}  // namespace

// The diagonal from points[0] to points[2] splits the quad, so the points must run in order around
// the outline.
bool PointInQuad(const LQuad& quad, const LPointD& point) {
  const LPointD* p = quad.points;
  return StrictlyInTriangle(p[1], p[0], p[2], point) || StrictlyInTriangle(p[2], p[0], p[3], point);
}

bool PointsWithin(const POINT& a, const POINT& b, int distance) {
  // Widening first keeps the difference of two far-apart coordinates from overflowing. A distance
  // of 0 matches nothing, not even equal points.
  return std::llabs(static_cast<long long>(b.x) - a.x) < distance &&
         std::llabs(static_cast<long long>(b.y) - a.y) < distance;
}
