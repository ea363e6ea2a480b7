/*
 * Works on plain double coordinates and keeps no state. The quadrilateral test is built on the
 * segment test, which clips in x before it looks at y.
 */
#include "ANTimelineGeometry.h"

#include <algorithm>

namespace {

double Cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

}  // namespace

// Multiplying by g makes the result the same for either winding of the triangle, and a g of 0
// gives false. For A (0,0), B (2,0), C (1,1) and P (1,2), g is 2 and both other cross products are
// 1, so the answer is true.
bool IsPointBeyondVertex(const ANPoint& a, const ANPoint& b, const ANPoint& c, const ANPoint& p) {
  const double g = Cross(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y);
  return g * Cross(a.x - p.x, a.y - p.y, c.x - p.x, c.y - p.y) > 0 &&
         g * Cross(p.x - b.x, p.y - b.y, c.x - b.x, c.y - b.y) > 0;
}

ANPoint ClosestPointOnSegment(const ANPoint& p, const ANPoint& s0, const ANPoint& s1) {
  const double dx = s1.x - s0.x, dy = s1.y - s0.y;
  const double length2 = dx * dx + dy * dy;
  // The negated comparison also sends a NaN length to s0.
  if (!(length2 > 0)) return s0;
  const double u = std::clamp(((p.x - s0.x) * dx + (p.y - s0.y) * dy) / length2, 0.0, 1.0);
  ANPoint q;
  q.x = s0.x + u * dx;
  q.y = s0.y + u * dy;
  return q;
}

bool SegmentIntersectsRect(const ANPoint& p0, const ANPoint& p1, const LRectD& box) {
  const double xa = std::max(std::min(p0.x, p1.x), box.left);
  const double xb = std::min(std::max(p0.x, p1.x), box.right);
  if (xa > xb) return false;
  double ya, yb;
  if (p0.x == p1.x) {
    ya = std::min(p0.y, p1.y);
    yb = std::max(p0.y, p1.y);
  } else {
    const double slope = (p1.y - p0.y) / (p1.x - p0.x);
    const double y0 = p0.y + (xa - p0.x) * slope, y1 = p0.y + (xb - p0.x) * slope;
    ya = std::min(y0, y1);
    yb = std::max(y0, y1);
  }
  ya = std::max(ya, box.top);
  yb = std::min(yb, box.bottom);
  return ya <= yb;
}

bool QuadIntersectsRect(const ANPoint points[4], const LRectD& box) {
  for (int i = 0; i < 4; ++i)
    if (SegmentIntersectsRect(points[i], points[(i + 1) % 4], box)) return true;
  return false;
}
