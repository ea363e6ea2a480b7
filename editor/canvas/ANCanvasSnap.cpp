/*
 * Finds the offset that pulls moving points onto nearby corners and edges, and builds, snaps to
 * and paints a square grid over the frame. In composition space the frame is centred on (0, 0), 1
 * high and as wide as the aspect ratio. Update derives the lines, the view matrix, the step and
 * the client segments in that order, because the step needs lines and matrix and the segments need
 * all three. SnapPoints runs Update itself and turns the cells under the points into quads for
 * SnapPointsToQuads, while DrawGdi just replays the stored segments.
 */
#include "canvas/ANCanvasSnap.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "gen/LNumbers.h"
#include "product/SVarTest.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

int RoundHalfAway(double v) { return int(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

double Length(double x, double y) { return std::sqrt(x * x + y * y); }

// t is the dot product left undivided, so it is compared with 0 and the squared length to clamp to
// the ends. A zero-length edge gives t = 0 and returns a before the division. For a (0, 0), b (4,
// 0) and p (3, 2), t is 12, len2 is 16 and the result is (3, 0).
ANPoint NearestOnSegment(const ANPoint& a, const ANPoint& b, const ANPoint& p) {
  const double bx = b.x - a.x, by = b.y - a.y;
  const double t = bx * (p.x - a.x) + by * (p.y - a.y);
  if (t <= 0) return a;
  const double len2 = bx * bx + by * by;
  if (t >= len2) return b;
  return ANPoint{a.x + bx * t / len2, a.y + by * t / len2};
}

}  // namespace

bool AppendQuad(LArray<ANSnapQuad>* quads, const ANPoint corners[4]) {
  ANSnapQuad q;
  for (int i = 0; i < 4; ++i) q.corners[i] = corners[i];
  return quads->PushBack(q);
}

ANPoint SnapPointsToQuads(const ANPoint* points, int pointCount, const ANSnapQuad* quads, int quadCount,
                          double threshold) {
  ANPoint offset{0, 0};
  if (pointCount <= 0 || quadCount <= 0) return offset;
  double best = DBL_MAX;
  for (int i = 0; i < pointCount; ++i) {
    const ANPoint& p = points[i];
    for (int q = 0; q < quadCount; ++q)
      for (int c = 0; c < 4; ++c) {
        const ANPoint& corner = quads[q].corners[c];
        const double d2 = (corner.y - p.y) * (corner.y - p.y) + (corner.x - p.x) * (corner.x - p.x);
        if (d2 <= threshold && d2 < best) {
          best = d2;
          offset = ANPoint{corner.x - p.x, corner.y - p.y};
        }
      }
  }
  // A corner in reach ends the search even when an edge is closer. Otherwise best is still DBL_MAX
  // and the edge pass starts afresh.
  if (best != DBL_MAX) return offset;

  const ANPoint* prevPoint = nullptr;
  int prevQuad = -1, prevEdge = -1;
  for (int i = 0; i < pointCount; ++i) {
    const ANPoint& p = points[i];
    for (int q = 0; q < quadCount; ++q) {
      const ANPoint* c = quads[q].corners;
      for (int k = 0; k < 4; ++k) {
        const ANPoint& a = c[k];
        const ANPoint& b = c[(k + 1) % 4];
        const ANPoint n = NearestOnSegment(a, b, p);
        const double g = (n.x - p.x) * (n.x - p.x) + (n.y - p.y) * (n.y - p.y);
        if (g > threshold) continue;
        // Edges that follow each other around the quad share a corner, including the wrap from 3
        // to 0; opposite edges such as 0 and 2 do not.
        const bool adjacent = prevEdge >= 0 && (k == (prevEdge + 1) % 4 || prevEdge == (k + 1) % 4);
        if (prevQuad == q && prevPoint && (prevPoint->x != p.x || prevPoint->y != p.y) && adjacent) {
          // The shared corner S, the previous edge's other end U, this
          // edge's other end V; M is the previous point.
          const int shared = k == (prevEdge + 1) % 4 ? k : prevEdge;
          const ANPoint& s = c[shared];
          const ANPoint& u = c[shared == k ? prevEdge : (prevEdge + 1) % 4];
          const ANPoint& v = c[shared == k ? (k + 1) % 4 : k];
          const ANPoint& m = *prevPoint;
          // Slides the segment from M to P, keeping its direction and length, until M lies on the
          // line S-U and P on the line S-V. an, cn and sn are the angles at M, P and S of that
          // triangle, and the sine rule gives the distances from S. With S (0, 0), U (0, 1), V (1,
          // 0), M (0.01, 0.5) and P (0.5, 0.01), both distances are 0.49 and the offset is (-0.01,
          // -0.01).
          const double theta = std::atan2(p.y - m.y, p.x - m.x);
          const double an = kPi - (std::atan2(u.y - s.y, u.x - s.x) - theta);
          const double cn = std::atan2(v.y - s.y, v.x - s.x) - theta;
          const double sn = kPi - (cn + an);
          const double l = Length(p.x - m.x, p.y - m.y);
          const double dv = l * std::sin(an) / std::sin(sn);
          const double du = l * std::sin(cn) / std::sin(sn);
          const double lv = Length(v.x - s.x, v.y - s.y), lu = Length(u.x - s.x, u.y - s.y);
          // An edge without length, or a sine of exactly zero at S, would divide by zero; such a
          // pair falls through to the plain nearest-edge test.
          if (lv > 0 && lu > 0 && std::isfinite(dv) && std::isfinite(du)) {
            const ANPoint y{s.x + (v.x - s.x) * dv / lv, s.y + (v.y - s.y) * dv / lv};
            const ANPoint x{s.x + (u.x - s.x) * du / lu, s.y + (u.y - s.y) * du / lu};
            // The two differences are equal apart from rounding, so their mean fits both points.
            // The first fit is returned at once, without weighing it against best.
            return ANPoint{((y.x - p.x) + (x.x - m.x)) / 2, ((y.y - p.y) + (x.y - m.y)) / 2};
          }
        }
        if (g < best) {
          best = g;
          offset = ANPoint{n.x - p.x, n.y - p.y};
        }
        // Remembers the last edge in reach, not the nearest one, for the corner fit.
        prevPoint = &p;
        prevQuad = q;
        prevEdge = k;
      }
    }
  }
  return offset;
}

double CanvasSnapThreshold(const ANMatrix& view) {
  ANMatrix inverse = view;
  // A view that cannot be inverted gives 0, which leaves only exact hits in reach. Otherwise the
  // difference of two points cancels the translation: at 1080 pixels per unit, 10 pixels are
  // 0.00926 units and the result is about 0.0000857.
  if (!inverse.Invert()) return 0;
  ANPoint a{0, 0}, b{10, 0};
  inverse.TransformPoint(&a);
  inverse.TransformPoint(&b);
  return (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
}

ANCanvasGrid::ANCanvasGrid(int cellSize) { SetCellSize(cellSize); }

void ANCanvasGrid::ComputeLines(int aspectW, int aspectH) {
  vertical_.SetCount(0);
  horizontal_.SetCount(0);
  if (aspectW <= 0 || aspectH <= 0) return;
  const double a = double(aspectW) / aspectH;
  // The aspect cancels out of the spacing, which comes to cellSize_ / 1687.5 on both axes. At 16:9
  // with cell size 50, n is 60, the spacing about 0.0296, and there are 61 columns and 34 rows.
  const double n = a * 0.5625 * (50.0 / cellSize_) * 60;
  const double spacing = a / n;
  // The extra one is the line on the left or top edge. The cap is applied while the value is still
  // a double, before the conversion to an unsigned integer could overflow.
  const uint32_t columns = uint32_t(std::min(std::trunc(n) + 1, 100000.0));
  const uint32_t rows = uint32_t(std::min(std::trunc(1 / spacing) + 1, 100000.0));
  // Failing on one list empties both, so no later stage works on half a grid.
  if (!vertical_.SetCount(columns) || !horizontal_.SetCount(rows)) {
    vertical_.SetCount(0);
    horizontal_.SetCount(0);
    return;
  }
  for (uint32_t i = 0; i < columns; ++i) vertical_[i] = -a / 2 + spacing * i;
  for (uint32_t i = 0; i < rows; ++i) horizontal_[i] = -0.5 + spacing * i;
}

// Doubles the step until neighbouring shown lines are at least 8 pixels apart: at 5 pixels a cell
// it becomes 2. The longer list is measured; as both lists share one spacing, horizontal lines can
// stand in for x values here.
void ANCanvasGrid::ComputeStep() {
  step_ = 1;
  const LArray<double>& lines = vertical_.count > horizontal_.count ? vertical_ : horizontal_;
  if (lines.count < 2) return;
  for (;;) {
    ANPoint a{lines[0], -0.5}, b{lines[uint32_t(step_)], -0.5};
    matrix_.TransformPoint(&a);
    matrix_.TransformPoint(&b);
    if (b.x - a.x >= 8) return;
    // Keeps lines[step_] inside the list and ends the loop at any zoom: 61 lines stop at step 32
    // at the latest.
    if (uint32_t(step_) * 2 >= lines.count) return;  // the last measurable step
    step_ *= 2;
  }
}

double ANCanvasGrid::DrawnSpacing() const {
  const LArray<double>& lines = vertical_.count > horizontal_.count ? vertical_ : horizontal_;
  if (lines.count < 2) return 0;
  const uint32_t s = std::min(uint32_t(step_), lines.count - 1);
  return lines[s] - lines[0];
}

bool ANCanvasGrid::VisibleRect(LRectD* out) const {
  ANMatrix inverse = matrix_;
  if (!inverse.Invert()) return false;
  ANPoint a{0, 0}, b{double(view_.width), double(view_.height)};
  inverse.TransformPoint(&a);
  inverse.TransformPoint(&b);
  const double half = double(aspectW_) / aspectH_ / 2;
  LRectD r{std::max(std::min(a.x, b.x), -half), std::max(std::min(a.y, b.y), -0.5),
           std::min(std::max(a.x, b.x), half), std::min(std::max(a.y, b.y), 0.5)};
  if (r.left > r.right || r.top > r.bottom) return false;
  *out = r;
  return true;
}

void ANCanvasGrid::BuildSegments() {
  segments_.SetCount(0);
  LRectD r;
  if (aspectH_ <= 0 || !VisibleRect(&r)) return;
  // The ends are clipped to the visible part before they become pixels, so zooming in does not
  // produce far-off coordinates.
  auto add = [this](ANPoint a, ANPoint b) {
    matrix_.TransformPoint(&a);
    matrix_.TransformPoint(&b);
    segments_.PushBack(RECT{RoundHalfAway(a.x), RoundHalfAway(a.y), RoundHalfAway(b.x), RoundHalfAway(b.y)});
  };
  // Takes multiples of step_ from the first line, as BuildCellsAround does, so snapping matches
  // what is drawn.
  for (uint32_t i = 0; i < vertical_.count; i += uint32_t(step_))
    if (vertical_[i] >= r.left && vertical_[i] <= r.right) add({vertical_[i], r.top}, {vertical_[i], r.bottom});
  for (uint32_t i = 0; i < horizontal_.count; i += uint32_t(step_))
    if (horizontal_[i] >= r.top && horizontal_[i] <= r.bottom)
      add({r.left, horizontal_[i]}, {r.right, horizontal_[i]});
}

void ANCanvasGrid::Update(int aspectW, int aspectH, const ANCanvasView& view) {
  if (aspectW <= 0 || aspectH <= 0) {
    aspectW_ = aspectH_ = 0;
    vertical_.SetCount(0);
    horizontal_.SetCount(0);
    segments_.SetCount(0);
    return;
  }
  aspectW_ = aspectW;
  aspectH_ = aspectH;
  view_ = view;
  ComputeLines(aspectW, aspectH);
  BuildViewMatrix(view, &matrix_);
  ComputeStep();
  BuildSegments();
}

void ANCanvasGrid::BuildCellsAround(const ANPoint* points, int count) {
  cells_.SetCount(0);
  const double d = DrawnSpacing();
  if (d <= 0 || aspectH_ <= 0) return;
  const double a = double(aspectW_) / aspectH_;
  const double left = -a / 2, top = -0.5, right = a / 2, bottom = 0.5;
  const int64_t lastV = int64_t(vertical_.count) - 1, lastH = int64_t(horizontal_.count) - 1;
  for (int k = 0; k < count; ++k) {
    const ANPoint& p = points[k];
    // An outside point adds no cell of its own, but SnapPointsToQuads still tests it against the
    // cells of the others.
    if (p.x < left || p.x > right || p.y < top || p.y > bottom) continue;
    const int64_t i = int64_t(step_) * int64_t(std::floor((p.x - left) / d));
    const int64_t j = int64_t(step_) * int64_t(std::floor((p.y - top) / d));
    if (i > lastV || j > lastH) continue;
    const double x0 = vertical_[uint32_t(i)], y0 = horizontal_[uint32_t(j)];
    // After the last shown line the cell ends at the frame's edge and may be smaller than the
    // others.
    const double x1 = i + step_ <= lastV ? vertical_[uint32_t(i + step_)] : right;
    const double y1 = j + step_ <= lastH ? horizontal_[uint32_t(j + step_)] : bottom;
    const ANPoint corners[4] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
    AppendQuad(&cells_, corners);
  }
}

ANPoint ANCanvasGrid::SnapPoints(const ANPoint* points, int count, int aspectW, int aspectH,
                                 const ANCanvasView& view) {
  Update(aspectW, aspectH, view);
  const double threshold = CanvasSnapThreshold(matrix_);
  BuildCellsAround(points, count);
  return SnapPointsToQuads(points, count, cells_.data, int(cells_.count), threshold);
}

void ANCanvasGrid::DrawGdi(HDC dc, COLORREF colour) const {
  if (!dc || !segments_.count) return;
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  for (uint32_t i = 0; i < segments_.count; ++i) {
    const RECT& s = segments_[i];
    MoveToEx(dc, s.left, s.top, nullptr);
    LineTo(dc, s.right, s.bottom);
  }
  // The pen must be out of the device context before it can be deleted.
  SelectObject(dc, old);
  DeleteObject(pen);
}

COLORREF CanvasGridColour() {
  return SVarTestVariant("KESTROVAWhitegridon", "KESTROVAWhitegridoff") == 0 ? RGB(236, 236, 236)
                                                                             : RGB(50, 215, 100);
}
