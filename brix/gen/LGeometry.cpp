/*
 * Gives RECT, LRectF and LRectD one set of rules for emptiness, overlap, containment and
 * intersection. The public functions and methods forward to templates that compare raw edges, so
 * the three types cannot drift apart. Edges count as inside in these templates; the half-open
 * point test is the exception.
 */
#include "gen/LGeometry.h"

namespace {

// The shared rules of the three rectangle types.
template <typename R>
bool IsEmptyRect(const R& r) {
  // An inverted rectangle counts as empty as well as a zero-width or zero-height one.
  return r.right <= r.left || r.bottom <= r.top;
}
template <typename R>
bool Overlap(const R& a, const R& b) {
  // Touching edges overlap: spans 0..10 and 10..20 do, though their intersection has zero width
  // and is empty.
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}
template <typename R, typename V>
bool Inside(const R& r, V x, V y) {
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}
template <typename R>
bool Encloses(const R& outer, const R& inner) {
  return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
         inner.bottom <= outer.bottom;
}
template <typename R>
R Overlapping(const R& a, const R& b) {
  // Without this test, disjoint inputs would produce an inverted rectangle.
  if (!Overlap(a, b)) return R{0, 0, 0, 0};
  return R{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
           a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
}

}  // namespace

void ResetQuad(LQuad* quad) {
  for (LPointD& p : quad->points) p = LPointD{0, 0};
}

bool RectIsEmpty(const RECT& r) { return IsEmptyRect(r); }
bool RectsIntersect(const RECT& a, const RECT& b) { return Overlap(a, b); }
bool PointInRect(const RECT& r, int x, int y) { return Inside(r, LONG(x), LONG(y)); }
// Leaving out right and bottom lets adjoining rectangles share an edge without both claiming a
// point on it.
bool PointInRectHalfOpen(const RECT& r, int x, int y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}
bool RectContainsRect(const RECT& outer, const RECT& inner) { return Encloses(outer, inner); }
RECT IntersectRects(const RECT& a, const RECT& b) { return Overlapping(a, b); }

bool LRectF::IsEmpty() const { return IsEmptyRect(*this); }
bool LRectF::Intersects(const LRectF& other) const { return Overlap(*this, other); }
bool LRectF::Contains(float x, float y) const { return Inside(*this, x, y); }
bool LRectF::ContainsRect(const LRectF& inner) const { return Encloses(*this, inner); }

bool LRectD::Intersects(const LRectD& other) const { return Overlap(*this, other); }
LRectD LRectD::Intersection(const LRectD& other) const { return Overlapping(*this, other); }
// Both sides are tested independently, so one point can set left and right of an inverted starting
// rectangle.
void LRectD::Extend(double x, double y) {
  if (x < left) left = x;
  if (x > right) right = x;
  if (y < top) top = y;
  if (y > bottom) bottom = y;
}
bool LRectD::IsValid() const { return right >= left && bottom >= top; }
bool LRectD::IsEmpty() const { return IsEmptyRect(*this); }
