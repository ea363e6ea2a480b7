// Points, rectangles and quadrilaterals in integers, floats and doubles.
#pragma once

#include <windows.h>

struct LPointF {
  float x, y;
};
struct LPointD {
  double x, y;
};
// Four corners of an object on the canvas.
struct LQuad {
  LPointD points[4];
};

// True when the points differ in x or y.
inline bool PointsDiffer(const LPointF& a, const LPointF& b) { return a.x != b.x || a.y != b.y; }
// Sets the four points to zero.
void ResetQuad(LQuad* quad);

// Integer rectangles (RECT). Edges are inclusive unless a name says otherwise.
// Empty: right - left <= 0 or bottom - top <= 0.
bool RectIsEmpty(const RECT& r);
// Touching rectangles intersect.
bool RectsIntersect(const RECT& a, const RECT& b);
bool PointInRect(const RECT& r, int x, int y);
// Left and top inclusive, right and bottom exclusive.
bool PointInRectHalfOpen(const RECT& r, int x, int y);
// True when inner lies within outer.
bool RectContainsRect(const RECT& outer, const RECT& inner);
// The larger left and top and the smaller right and bottom, or all zero when
// the rectangles do not intersect.
RECT IntersectRects(const RECT& a, const RECT& b);

// Float rectangle with the same rules as the integer one.
struct LRectF {
  float left, top, right, bottom;

  bool IsEmpty() const;
  bool Intersects(const LRectF& other) const;
  bool Contains(float x, float y) const;
  bool ContainsRect(const LRectF& inner) const;
};

// Double rectangle: bounds of shapes in composition units.
struct LRectD {
  double left, top, right, bottom;

  // Edges inclusive.
  bool Intersects(const LRectD& other) const;
  // The overlap, or all zero when the rectangles do not intersect.
  LRectD Intersection(const LRectD& other) const;
  // Grows the rectangle so that it includes the point.
  void Extend(double x, double y);
  // right >= left and bottom >= top.
  bool IsValid() const;
  // right <= left or bottom <= top.
  bool IsEmpty() const;
};
