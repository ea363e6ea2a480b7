// Small geometry routines of the renderer, the effects, the particles and the
// canvas: double rectangles moved and scaled, strict overlaps, an aspect
// fitted into a box, points in a quadrilateral.
#pragma once

#include <windows.h>

#include "gen/LGeometry.h"

// out = source with x added to left and right and y to top and bottom.
void OffsetRectD(double x, double y, LRectD* out, const LRectD& source);
// out = source with left and right multiplied by x, top and bottom by y.
void ScaleRectD(double x, double y, LRectD* out, const LRectD& source);
// out = source with left and right multiplied by 1/x, top and bottom by 1/y.
// A zero divisor is the caller's to avoid.
void DivideRectD(double x, double y, LRectD* out, const LRectD& source);

// max(left) < min(right) and max(top) < min(bottom): rectangles that only
// touch do not overlap (RectsIntersect counts them).
bool RectsOverlapStrict(const RECT& a, const RECT& b);
// Any of left, top, right, bottom differs.
bool RectsDiffer(const RECT& a, const RECT& b);

// Fits the source's aspect e into the box of aspect h (an aspect of zero
// height is 0): the output starts as the whole box; when e > h its height
// becomes box height x h / e, when e < h its width becomes box width x e / h;
// x and y centre it in the box.
struct LFitBox {
  float width, height, x, y;
};
LFitBox FitAspectInBox(float sourceWidth, float sourceHeight, float boxWidth, float boxHeight);

// Inside the quadrilateral p0..p3 when strictly inside triangle (p1, p0, p2)
// or (p2, p0, p3); points on an edge or on the diagonal p0-p2 are outside.
bool PointInQuad(const LQuad& quad, const LPointD& point);
// |b.x - a.x| < distance and |b.y - a.y| < distance.
bool PointsWithin(const POINT& a, const POINT& b, int distance);
