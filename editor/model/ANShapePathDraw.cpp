// Shape paths as GDI+ paths: the outline that fills and masks draw, and the
// hit test of single segments.
#include <cstdlib>

#include "gen/LMemory.h"
#include "model/ANMatrix.h"
#include "model/ANProperty.h"
#include "ui/draw/LGraphicsPath.h"

namespace {

// Turns the vertices of a shape path at a given time into curves for drawing and for picking. Both
// methods first read the animated vertices, then pass their double points through small helpers
// that narrow them to float. Drawing fills one path with the whole shape, while the hit test
// builds a separate one-curve path per segment to learn which one was struck.
LPointF ToFloat(const ANPoint& p) { return LPointF{static_cast<float>(p.x), static_cast<float>(p.y)}; }

void AddLine(LGraphicsPath* path, const ANPoint& a, const ANPoint& b) {
  path->AddLine(ToFloat(a), ToFloat(b));
}

void AddBezier(LGraphicsPath* path, const ANPoint& p0, const ANPoint& p1, const ANPoint& p2,
               const ANPoint& p3) {
  path->AddBezier(ToFloat(p0), ToFloat(p1), ToFloat(p2), ToFloat(p3));
}

}  // namespace

void ANPropertyShapePath::MakeGraphicsPath(LGraphicsPath* path, double time) const {
  path->Reset();
  const ANVertexArray a = track.ValueAt(time);
  const int count = a.Count();
  if (count == 0) return;
  if (count == 1) {
    AddLine(path, a[0].v, a[0].v);
    return;
  }
  if (polyline || segmentCount > 0) {
    int i = 0;
    while (i < count - 1) {
      const bool curved = i < segmentCount && segmentFlags[i] == 1;
      if (curved && controlPointsInVertices) {
        AddBezier(path, a[i].v, a[i].cn, a[i + 1].cp, a[i + 1].v);
        i += 1;
      } else if (curved && i + 3 < count) {
        // Older paths: the vertices themselves are the curve's four points.
        AddBezier(path, a[i].v, a[i + 1].v, a[i + 2].v, a[i + 3].v);
        i += 3;
      } else if (curved) {
        // Fewer than three vertices follow, so no full curve is left; lines finish the path and
        // end the outer loop as well.
        for (; i < count - 1; ++i) AddLine(path, a[i].v, a[i + 1].v);
      } else {
        AddLine(path, a[i].v, a[i + 1].v);
        i += 1;
      }
    }
    return;
  }
  // Each curve adds three points after the shared start: four vertices give n = 4 and 13 points
  // when closed, n = 3 and 10 points when open.
  const int n = openFigure ? count - 1 : count;
  LPointF* points = static_cast<LPointF*>(AllocGuarded(size_t(3) * n + 1, sizeof(LPointF)));
  if (!points) return;
  points[0] = ToFloat(a[0].v);
  for (int i = 0; i < n; ++i) {
    const int j = (i + 1) % count;
    points[3 * i + 1] = ToFloat(a[i].cn);
    points[3 * i + 2] = ToFloat(a[j].cp);
    points[3 * i + 3] = ToFloat(a[j].v);
  }
  path->AddBeziers(points, 3 * n + 1);
  free(points);
}

int ANPropertyShapePath::HitTestSegment(const ANPoint& point, const ANMatrix& matrix, double time,
                                        double tolerance) const {
  const ANVertexArray a = track.ValueAt(time);
  const int count = a.Count();
  if (count < 2) return -1;
  const LPenStyle pen;
  for (int i = 0; i < count; ++i) {
    const int j = (i + 1) % count;
    ANPoint p[4] = {a[i].v, a[i].cn, a[j].cp, a[j].v};
    // The vertices are moved rather than the point, so the caller passes the point in the matrix's
    // target space.
    for (ANPoint& q : p) matrix.TransformPoint(&q);
    LGraphicsPath segment;
    AddBezier(&segment, p[0], p[1], p[2], p[3]);
    // The pen is centred on the curve, so a width of twice the tolerance reaches that far on
    // either side.
    if (segment.IsOutlineVisible(static_cast<float>(point.x), static_cast<float>(point.y),
                                 static_cast<float>(2 * tolerance), pen))
      return i;
  }
  return -1;
}
