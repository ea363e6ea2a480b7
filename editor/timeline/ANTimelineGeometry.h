// Small plane geometry shared by the timeline rows, the canvas hit tests and
// the project model: the region beyond a triangle's vertex, the nearest
// point of a segment, and segment and quadrilateral tests against a box.
#pragma once

#include "gen/LGeometry.h"
#include "model/ANValueTypes.h"

// With g = cross(B - A, C - A): true when g x cross(A - P, C - P) > 0 and
// g x cross(P - B, C - B) > 0, i.e. P lies strictly in the region opposite
// the triangle ABC at its vertex C.
bool IsPointBeyondVertex(const ANPoint& a, const ANPoint& b, const ANPoint& c, const ANPoint& p);
// The projection of P onto the segment S0S1, kept to its ends; S0 for a
// segment of no length.
ANPoint ClosestPointOnSegment(const ANPoint& p, const ANPoint& s0, const ANPoint& s1);
// The segment's x range clipped to the box's, the y range of that part (the
// whole y range for a vertical segment) clipped to the box's: true when
// something remains. Edges count as inside.
bool SegmentIntersectsRect(const ANPoint& p0, const ANPoint& p1, const LRectD& box);
// True when any of the edges P0P1, P1P2, P2P3, P3P0 meets the box.
bool QuadIntersectsRect(const ANPoint points[4], const LRectD& box);
