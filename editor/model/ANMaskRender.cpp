// Masks as coverage images, and applying a coverage image to an object's
// pixels.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "gen/LArray.h"
#include "gen/LCancelCheck.h"
#include "gen/LMatrix4F.h"
#include "image/LBoxBlur.h"
#include "image/LImage.h"
#include "model/ANMask.h"
#include "model/ANMatrix.h"
#include "model/ANProperty.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LDrawContext.h"
#include "ui/draw/LGraphicsPath.h"
#include "ui/draw/LOffscreenSurface.h"

namespace {

// The expansion band is made on the path scaled up by this factor so that
// GDI+'s float arithmetic keeps its precision on small object coordinates.
constexpr double kWidenScale = 10000;
constexpr double kExpansionMaximum = 100;
// Pixels between the image and the box outlines far beyond it are clipped
// to, besides the expansion band's reach.
constexpr double kBoundMargin = 8;

// Coverage levels are opaque greys.
void FillPath(LDrawContext& context, const LGraphicsPath& path, uint8_t level) {
  const LBrush grey(RGB(level, level, level));
  context.FillPath(path, grey);
}

// --- Outlines far beyond the image ----------------------------------------------
//
// GDI+ flattens every curve to within a fraction of a pixel wherever it lies,
// so an outline millions of pixels away (a damaged project can hold one)
// costs seconds per mask and is drawn wrongly at its few visible pixels. Such
// an outline is flattened here instead, pieces far outside kept as chords,
// clipped to the image grown by a margin wider than the expansion band's
// reach, and mapped back into the object's space. Clipping a closed polygon
// to a convex box leaves the winding of every point inside the box as it
// was, and the edges it adds along the box lie farther from the image than
// the band reaches, so the image's pixels come out as before.

struct Pt {
  double x, y;
};

struct Box {
  double x0, y0, x1, y1;
  // All points beyond one side: nothing between them comes near the box.
  bool AllBeyondOneSide(const Pt* p, int n) const {
    bool left = true, right = true, above = true, below = true;
    for (int i = 0; i < n; ++i) {
      left = left && p[i].x < x0;
      right = right && p[i].x > x1;
      above = above && p[i].y < y0;
      below = below && p[i].y > y1;
    }
    return left || right || above || below;
  }
  bool Holds(const Pt& p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
};

constexpr int kMaxSplitDepth = 24;
constexpr double kFlatness = 0.1;  // pixels

void FlattenCurve(const Pt& a, const Pt& b, const Pt& c, const Pt& d, const Box& box, int depth, size_t* splits,
                  std::vector<Pt>* out) {
  const Pt hull[4] = {a, b, c, d};
  const double ex = std::max(std::fabs(b.x - (2 * a.x + d.x) / 3), std::fabs(c.x - (a.x + 2 * d.x) / 3));
  const double ey = std::max(std::fabs(b.y - (2 * a.y + d.y) / 3), std::fabs(c.y - (a.y + 2 * d.y) / 3));
  // Past the path's budget of splits the rest of its curves are chords.
  if (depth >= kMaxSplitDepth || *splits == 0 || box.AllBeyondOneSide(hull, 4) || std::max(ex, ey) <= kFlatness) {
    out->push_back(d);
    return;
  }
  --*splits;
  const auto mid = [](const Pt& p, const Pt& q) { return Pt{(p.x + q.x) / 2, (p.y + q.y) / 2}; };
  const Pt ab = mid(a, b), bc = mid(b, c), cd = mid(c, d), abc = mid(ab, bc), bcd = mid(bc, cd);
  const Pt m = mid(abc, bcd);
  FlattenCurve(a, ab, abc, m, box, depth + 1, splits, out);
  FlattenCurve(m, bcd, cd, d, box, depth + 1, splits, out);
}

// Sutherland-Hodgman against one side: keep(p) says the point is inside,
// cross(p, q) gives where the edge meets the side.
template <class Keep, class Cross>
std::vector<Pt> ClipSide(const std::vector<Pt>& in, Keep keep, Cross cross) {
  std::vector<Pt> out;
  for (size_t i = 0; i < in.size(); ++i) {
    const Pt& p = in[i];
    const Pt& q = in[(i + 1) % in.size()];
    const bool kp = keep(p), kq = keep(q);
    if (kp) out.push_back(p);
    if (kp != kq) out.push_back(cross(p, q));
  }
  return out;
}

std::vector<Pt> ClipPolygon(std::vector<Pt> poly, const Box& b) {
  const auto atX = [](const Pt& p, const Pt& q, double x) {
    return Pt{x, p.y + (q.y - p.y) * (x - p.x) / (q.x - p.x)};
  };
  const auto atY = [](const Pt& p, const Pt& q, double y) {
    return Pt{p.x + (q.x - p.x) * (y - p.y) / (q.y - p.y), y};
  };
  poly = ClipSide(
      poly, [&](const Pt& p) { return p.x >= b.x0; }, [&](const Pt& p, const Pt& q) { return atX(p, q, b.x0); });
  poly = ClipSide(
      poly, [&](const Pt& p) { return p.x <= b.x1; }, [&](const Pt& p, const Pt& q) { return atX(p, q, b.x1); });
  poly = ClipSide(
      poly, [&](const Pt& p) { return p.y >= b.y0; }, [&](const Pt& p, const Pt& q) { return atY(p, q, b.y0); });
  poly = ClipSide(
      poly, [&](const Pt& p) { return p.y <= b.y1; }, [&](const Pt& p, const Pt& q) { return atY(p, q, b.y1); });
  return poly;
}

// The part of segment p-q inside the box (Liang-Barsky); false when none.
bool ClipSegment(Pt p, Pt q, const Box& b, Pt* from, Pt* to) {
  double t0 = 0, t1 = 1;
  const double dx = q.x - p.x, dy = q.y - p.y;
  const double pk[4] = {-dx, dx, -dy, dy};
  const double qk[4] = {p.x - b.x0, b.x1 - p.x, p.y - b.y0, b.y1 - p.y};
  for (int k = 0; k < 4; ++k) {
    if (pk[k] == 0) {
      if (qk[k] < 0) return false;
      continue;
    }
    const double t = qk[k] / pk[k];
    if (pk[k] < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  *from = Pt{p.x + t0 * dx, p.y + t0 * dy};
  *to = Pt{p.x + t1 * dx, p.y + t1 * dy};
  return true;
}

struct Figure {
  std::vector<Pt> points;
  bool closed = false;
};

// The path's figures in target pixels, curves flattened against the box
// with at most `splits` splits in all.
bool FlattenPath(const LGraphicsPath& path, const ANMatrix& matrix, const Box& box, size_t splits,
                 std::vector<Figure>* figures) {
  LPathIterator walk(path);
  if (!walk.IsReadable()) return false;
  const auto place = [&](const LPointF& f) {
    double x = f.x, y = f.y;
    matrix.TransformPoint(&x, &y);
    return Pt{x, y};
  };
  for (; !walk.AtEnd(); walk.Next()) {
    const LPointF* p = walk.SegmentPoints();
    switch (walk.SegmentType()) {
      case 0:
        figures->push_back(Figure());
        figures->back().points.push_back(place(p[0]));
        break;
      case 1:
        if (!figures->empty()) figures->back().points.push_back(place(p[0]));
        break;
      case 3:
        if (!figures->empty()) {
          std::vector<Pt>& points = figures->back().points;
          const Pt from = points.back();
          FlattenCurve(from, place(p[0]), place(p[1]), place(p[2]), box, 0, &splits, &points);
        }
        break;
      case 128:
        if (!figures->empty()) figures->back().closed = true;
        break;
      default: break;
    }
  }
  return true;
}

// Adds the points, mapped back into the object's space, as one figure.
void AddFigure(LGraphicsPath* path, const std::vector<Pt>& points, const ANMatrix& inverse, bool close) {
  if (points.size() < 2) return;
  std::vector<LPointF> mapped(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    double x = points[i].x, y = points[i].y;
    inverse.TransformPoint(&x, &y);
    mapped[i] = LPointF{float(x), float(y)};
  }
  path->StartFigure();
  path->AddLines(mapped.data(), int(mapped.size()));
  if (close) path->CloseFigure();
}

// The visible runs of the figure's edges (the closing edge too when the
// figure is closed) as open figures of the band.
void AddVisibleRuns(LGraphicsPath* band, const Figure& f, const Box& box, const ANMatrix& inverse) {
  std::vector<Pt> run;
  const size_t edges = f.closed ? f.points.size() : f.points.size() - (f.points.empty() ? 0 : 1);
  for (size_t i = 0; i < edges; ++i) {
    Pt a, b;
    if (!ClipSegment(f.points[i], f.points[(i + 1) % f.points.size()], box, &a, &b)) continue;
    if (!run.empty() && (run.back().x != a.x || run.back().y != a.y)) {
      AddFigure(band, run, inverse, false);
      run.clear();
    }
    if (run.empty()) run.push_back(a);
    run.push_back(b);
  }
  AddFigure(band, run, inverse, false);
}

}  // namespace

size_t MaskOutlineSplitLimit(int width, int height) {
  return size_t(256) * size_t(std::max(width, 0) + std::max(height, 0)) + 65536;
}

bool BoundMaskOutline(const LGraphicsPath& path, const ANMatrix& matrix, int width, int height, double reach,
                      LGraphicsPath* fill, LGraphicsPath* band) {
  // The box is the picture grown by the band's reach, but never by more
  // than the picture's diagonal: a reach beyond that (a scale or an
  // expansion a damaged project holds) would make the box, and the work of
  // flattening the outline in it, as large as the numbers say.
  const double diagonal = std::hypot(double(width), double(height));
  const bool wide = !(reach <= diagonal);
  const double margin = (wide ? diagonal : reach) + kBoundMargin;
  const Box box{-margin, -margin, width + margin, height + margin};
  LPathIterator all(path);
  bool fits = true;
  for (; fits && !all.AtEnd(); all.Next()) {
    const LPointF* p = all.SegmentPoints();
    for (int i = 0; i < all.SegmentPointCount(); ++i) {
      double x = p[i].x, y = p[i].y;
      matrix.TransformPoint(&x, &y);
      if (!box.Holds(Pt{x, y})) fits = false;
    }
  }
  ANMatrix inverse = matrix;
  if (fits || !inverse.Invert()) return false;
  std::vector<Figure> figures;
  if (!FlattenPath(path, matrix, box, MaskOutlineSplitLimit(width, height), &figures)) return false;
  fill->Reset();
  band->Reset();
  for (const Figure& f : figures) {
    const std::vector<Pt> clipped = ClipPolygon(f.points, box);
    AddFigure(fill, clipped, inverse, true);
    // A closed figure's band follows its clipped polygon, whose edges along
    // the box lie beyond the band's reach; a band wider than the box's
    // margin would reach them, so it follows the visible edges only, as an
    // open figure's band always does (it has no closing edge).
    if (f.closed && !wide)
      AddFigure(band, clipped, inverse, true);
    else
      AddVisibleRuns(band, f, box, inverse);
  }
  return true;
}

namespace {

// The value at the time, 0 when the property is missing or the value is not
// a finite number.
double FiniteValueAt(ANPropertyNumber* property, double time) {
  const double v = property ? property->ValueAt(time) : 0;
  return std::isfinite(v) ? v : 0;
}

}  // namespace

bool ANMask::Render(LCancelCheck& cancel, LImage* target, const ANMatrix& matrix, double time, double scale) {
  if (!target || !target->IsValid() || target->format != L_PIXEL_FORMAT_BGRA32) return false;
  ANPropertyShapePath* pathProperty = GetPath();
  if (!pathProperty) return false;
  const double feather = FiniteValueAt(GetFeather(), time);
  const bool blurred = feather > 0;
  LImage temporary;
  LImage* drawn = target;
  if (blurred) {
    if (!temporary.Allocate(target->format, target->width, target->height)) return false;
    drawn = &temporary;
  }
  {
    LOffscreenSurface surface(drawn);
    if (!surface.IsValid()) return false;
    LDrawContext& context = surface.Context();
    context.ClearAlpha(LColourAlpha{RGB(0, 0, 0), 255});
    context.SetAntialias(false);

    double opacity = FiniteValueAt(GetOpacity(), time) * 255;
    opacity = opacity < 0 ? 0 : opacity > 255 ? 255 : opacity;
    const uint8_t level = static_cast<uint8_t>(std::lround(opacity));

    LGraphicsPath path;
    pathProperty->MakeGraphicsPath(&path, time);
    LMatrix4F place;
    matrix.ToFloat16(place.m);
    // Within the property's range: a value beyond it comes from a damaged
    // project, and the band's work grows with its width.
    const double expansion =
        std::max(-kExpansionMaximum, std::min(kExpansionMaximum, FiniteValueAt(GetExpansion(), time)));
    // The band's reach in pixels: half its width in object units times the
    // matrix's largest stretch (bounded by the root of its squares).
    const double stretch = std::sqrt(matrix.m[0] * matrix.m[0] + matrix.m[1] * matrix.m[1] + matrix.m[4] * matrix.m[4] +
                                     matrix.m[5] * matrix.m[5]);
    const double reach = std::fabs(expansion / kExpansionMaximum) / 2 * stretch;
    LGraphicsPath boundedFill, boundedBand;
    const bool bounded =
        BoundMaskOutline(path, matrix, target->width, target->height, reach, &boundedFill, &boundedBand);
    const LGraphicsPath& fill = bounded ? boundedFill : path;
    // A matrix GDI+ refuses (one that flattens the object) leaves nothing covered.
    context.ClearLastStatus();
    context.SetTransform(place);
    if (context.GetLastStatus() == 0) FillPath(context, fill, level);

    if (std::fabs(expansion) > 2.220446049250313e-16) {
      LGraphicsPath band(bounded ? boundedBand : path);
      LMatrix4F up, down;
      up.SetIdentity();
      up.Scale(float(kWidenScale), float(kWidenScale));
      down.SetIdentity();
      down.Scale(float(1 / kWidenScale), float(1 / kWidenScale));
      LPenStyle round;
      round.startCap = round.endCap = 2;
      round.dashCap = 1;
      round.lineJoin = 2;
      band.Transform(up);
      band.Widen(&round, float(std::fabs(expansion / kExpansionMaximum) * kWidenScale));
      band.Transform(down);
      band.Transform(place);
      // The widened outline overlaps itself at joins; non-zero filling keeps
      // those overlaps inside the band.
      band.SetFillMode(true);
      context.ResetTransform();
      FillPath(context, band, expansion < 0 ? 0 : level);
    }
    surface.Flush();
  }
  if (cancel.IsCancelled()) return false;
  if (blurred) {
    int sizes[3];
    GaussianBoxSizes(feather / 100 * scale * 2048, sizes);
    if (BlurByThreeBoxes(sizes, cancel, target, &temporary) != L_DONE) return false;
  }
  return true;
}

bool ApplyMaskCoverage(LImage* destination, LImage* source, LImage* coverage, LCancelCheck& cancel) {
  const auto fits = [&](LImage* image) {
    return image && image->IsValid() && image->format == L_PIXEL_FORMAT_BGRA32 && image->IsSameSize(*destination) &&
           image->GetBits();
  };
  if (!destination || !fits(destination) || !fits(source) || !fits(coverage)) return false;
  for (int y = 0; y < destination->height; ++y) {
    uint8_t* d = destination->GetBits() + intptr_t(y) * destination->stride0;
    const uint8_t* s = source->GetBits() + intptr_t(y) * source->stride0;
    const uint8_t* c = coverage->GetBits() + intptr_t(y) * coverage->stride0;
    for (int x = 0; x < destination->width; ++x, d += 4, s += 4, c += 4) {
      if (cancel.IsCancelled()) return false;
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = static_cast<uint8_t>(uint32_t(c[3]) * c[2] * s[3] / 65025);
    }
  }
  return true;
}
