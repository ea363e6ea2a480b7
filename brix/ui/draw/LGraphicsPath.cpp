/*
 * Builds, measures and reshapes vector paths on a GDI+ path handle, and turns TrueType glyph
 * outlines from GDI into such paths. GDI+ results go through Keep, and operations on a temporary
 * copy hand the copy's status_ back to the object that was asked. Curves are turned into lines by
 * Flatten, which walks points and types through LPathIterator; Widen, the flat bounds and the hit
 * test build on it. Glyph data is parsed contour by contour, and underline and strikeout bars are
 * added as rectangles whose turning direction the caller picks.
 */
#include "ui/draw/LGraphicsPath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "gen/LMatrix4F.h"
#include "gen/LMemory.h"
#include "ui/draw/LFontSpec.h"
#include "ui/draw/LStringFormat.h"

#include <objidl.h>
#include <gdiplus.h>

namespace flat = Gdiplus::DllExports;

namespace {

static_assert(sizeof(LPointF) == sizeof(Gdiplus::PointF), "points pass straight to GDI+");

constexpr float kFlatness = 0.25f;
constexpr double kDegrees = 3.14159265358979323846 / 180;

const Gdiplus::PointF* AsGdiplus(const LPointF* points) { return reinterpret_cast<const Gdiplus::PointF*>(points); }

// A solid opaque black pen of the width and style, set up as widening wants
// it (the dash pattern before the miter limit, no dash offset); null when
// GDI+ cannot make it.
Gdiplus::GpPen* MakePen(float width, const LPenStyle* style, int* status) {
  Gdiplus::GpPen* pen = nullptr;
  *status = flat::GdipCreatePen1(0xFF000000, width, Gdiplus::UnitWorld, &pen);
  if (*status != Gdiplus::Ok || !pen) return nullptr;
  // A style that fails still returns the pen, with the error in status, so the caller has to look
  // at both and delete the pen.
  if (style) *status = ApplyPenStyle(pen, *style, L_PEN_STYLE_FOR_WIDENING);
  return pen;
}

// The cubic controls of the quadratic from p over control b to c.
void QuadraticControls(const LPointF& p, const LPointF& b, const LPointF& c, LPointF* c1, LPointF* c2) {
  *c1 = LPointF{(p.x + 2 * b.x) / 3, (p.y + 2 * b.y) / 3};
  *c2 = LPointF{(c.x + 2 * b.x) / 3, (c.y + 2 * b.y) / 3};
}

}  // namespace

LGraphicsPath::LGraphicsPath() { Keep(flat::GdipCreatePath(Gdiplus::FillModeAlternate, &path_)); }

// CopyFrom tests path_ before setting it, so the member has to start out null.
LGraphicsPath::LGraphicsPath(const LGraphicsPath& other) { CopyFrom(other); }

LGraphicsPath::~LGraphicsPath() {
  if (path_) flat::GdipDeletePath(path_);
}

LGraphicsPath* LGraphicsPath::Clone() const {
  LGraphicsPath* copy = new (std::nothrow) LGraphicsPath(*this);
  if (copy && copy->status_ == 0) return copy;
  Keep(copy ? copy->status_ : int(Gdiplus::OutOfMemory));
  delete copy;
  return nullptr;
}

bool LGraphicsPath::CopyFrom(const LGraphicsPath& other) {
  // Copying from itself must stop here, or the next lines would delete the source.
  if (&other == this) return true;
  if (path_) flat::GdipDeletePath(path_);
  path_ = nullptr;
  status_ = 0;
  const bool ok = other.path_ && Keep(flat::GdipClonePath(other.path_, &path_)) && path_;
  if (!ok) {
    // A source without a path makes no GDI+ call that could fail, so the error is set by hand. The
    // empty path made next keeps the object usable, and its result stays out of status_.
    if (status_ == 0) status_ = Gdiplus::InvalidParameter;
    if (!path_) flat::GdipCreatePath(Gdiplus::FillModeAlternate, &path_);
  }
  return ok;
}

// GDI+ also sets the fill mode back to alternate on a reset, so SetFillMode has to come after it.
bool LGraphicsPath::Reset() { return path_ && Keep(flat::GdipResetPath(path_)); }

bool LGraphicsPath::SetFillMode(bool winding) {
  return path_ &&
         Keep(flat::GdipSetPathFillMode(path_, winding ? Gdiplus::FillModeWinding : Gdiplus::FillModeAlternate));
}

bool LGraphicsPath::StartFigure() { return path_ && Keep(flat::GdipStartPathFigure(path_)); }

bool LGraphicsPath::CloseFigure() { return path_ && Keep(flat::GdipClosePathFigure(path_)); }

bool LGraphicsPath::GetLastPoint(LPointF* point) const {
  if (GetPointCount() == 0) return false;
  Gdiplus::PointF last;
  if (!Keep(flat::GdipGetPathLastPoint(path_, &last))) return false;
  *point = LPointF{last.X, last.Y};
  return true;
}

bool LGraphicsPath::AddLine(const LPointF& p1, const LPointF& p2) { return AddLineXY(p1.x, p1.y, p2.x, p2.y); }

// In an open figure GDI+ joins the last point to x1, y1 with a line of its own when they differ.
bool LGraphicsPath::AddLineXY(float x1, float y1, float x2, float y2) {
  return path_ && Keep(flat::GdipAddPathLine(path_, x1, y1, x2, y2));
}

bool LGraphicsPath::LineToPoint(const LPointF& p) {
  LPointF last;
  // Without a current point nothing is added and the call still succeeds, so a figure must be
  // started with a segment that brings its own first point. BezierTo and QuadraticTo follow the
  // same rule.
  if (GetPointCount() == 0) return true;
  return GetLastPoint(&last) && AddLine(last, p);
}

bool LGraphicsPath::AddLines(const LPointF* points, int count) {
  return path_ && Keep(flat::GdipAddPathLine2(path_, AsGdiplus(points), count));
}

bool LGraphicsPath::AddBezier(const LPointF& p0, const LPointF& p1, const LPointF& p2, const LPointF& p3) {
  return path_ && Keep(flat::GdipAddPathBezier(path_, p0.x, p0.y, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y));
}

// GDI+ wants one start point and three more for each curve, so count is 4, 7, 10 and so on.
bool LGraphicsPath::AddBeziers(const LPointF* points, int count) {
  return path_ && Keep(flat::GdipAddPathBeziers(path_, AsGdiplus(points), count));
}

bool LGraphicsPath::BezierTo(const LPointF& control1, const LPointF& control2, const LPointF& end) {
  LPointF last;
  if (GetPointCount() == 0) return true;
  return GetLastPoint(&last) && AddBezier(last, control1, control2, end);
}

// The cubic traces the same curve, with controls two thirds of the way to the quadratic's one.
// From (0, 0) over (3, 6) to (6, 0) they are (2, 4) and (4, 4).
bool LGraphicsPath::AddQuadratic(const LPointF& start, const LPointF& control, const LPointF& end) {
  LPointF c1, c2;
  QuadraticControls(start, control, end, &c1, &c2);
  return AddBezier(start, c1, c2, end);
}

bool LGraphicsPath::QuadraticTo(const LPointF& control, const LPointF& end) {
  LPointF last;
  if (GetPointCount() == 0) return true;
  return GetLastPoint(&last) && AddQuadratic(last, control, end);
}

bool LGraphicsPath::AddArc90(float x, float y, float w, float h, float startAngle) {
  // One cubic, as GDI+ makes a quarter arc, computed here: Wine's arc adds a
  // zero-length piece after some quarters and starts others a rounding error
  // away from the exact point, which joins them to the figure by a stray line.
  if (!(w > 0) || !(h > 0)) return Keep(Gdiplus::InvalidParameter);
  const double rx = w / 2.0, ry = h / 2.0, cx = x + rx, cy = y + ry;
  // The angles are polar; the ellipse's parametric angle of each end.
  const auto parametric = [&](double a) { return std::atan2(std::sin(a) * rx, std::cos(a) * ry); };
  const double t0 = parametric(startAngle * kDegrees);
  double t1 = parametric((startAngle + 90.0) * kDegrees);
  // atan2 ends at 180 degrees: from a start of 180 the end comes out as -90 and is raised to 270,
  // so the sweep stays positive.
  if (t1 < t0) t1 += 2 * 3.14159265358979323846;
  // The control distance for one cubic; a quarter circle has a sweep of 90 degrees and gives 4/3 *
  // tan(22.5) = 0.5523.
  const double k = 4.0 / 3 * std::tan((t1 - t0) / 4);
  const double c0 = std::cos(t0), s0 = std::sin(t0), c1 = std::cos(t1), s1 = std::sin(t1);
  return AddBezier(LPointF{float(cx + rx * c0), float(cy + ry * s0)},
                   LPointF{float(cx + rx * (c0 - k * s0)), float(cy + ry * (s0 + k * c0))},
                   LPointF{float(cx + rx * (c1 + k * s1)), float(cy + ry * (s1 - k * c1))},
                   LPointF{float(cx + rx * c1), float(cy + ry * s1)});
}

// Angles are in degrees and polar, measured before the rotation, which turns the arc about the
// box's centre. A negative sweep runs the other way.
bool LGraphicsPath::AddEllipticArc(float x, float y, float w, float h, float start, float sweep, float rotation) {
  if (!std::isfinite(start) || !std::isfinite(sweep) || !std::isfinite(rotation))
    return Keep(Gdiplus::InvalidParameter);
  // One turn is added to a negative start, so -90 becomes 270; what is still outside 0 to 360 is
  // clamped.
  double s = start < 0 ? double(start) + 360 : start;
  s = std::min(std::max(s, 0.0), 360.0);
  const double sw = std::min(std::max(double(sweep), -360.0), 360.0);
  const double rot = std::min(std::max(double(rotation), -360.0), 360.0) * kDegrees;
  const double rx = std::fabs(double(w)) / 2, ry = std::fabs(double(h)) / 2;
  const double cx = x + rx, cy = y + ry, sR = std::sin(rot), cR = std::cos(rot);
  const double step = sw < 0 ? -45 : 45;
  // Pieces of at most 45 degrees: a sweep of 100 gives three, ending at 45, 90 and 100. A full
  // turn gives eight, which is what the points array holds, and a sweep of 0 adds nothing and
  // succeeds.
  const int n = int(std::ceil(sw / step));
  if (n <= 0) return true;
  const auto point = [&](double t) {
    return LPointF{float(cx + rx * std::cos(t) * cR - ry * std::sin(t) * sR),
                   float(cy + rx * std::cos(t) * sR + ry * std::sin(t) * cR)};
  };
  const auto tangent = [&](double t) {
    return LPointD{-rx * std::sin(t) * cR - ry * std::cos(t) * sR, -rx * std::sin(t) * sR + ry * std::cos(t) * cR};
  };
  // The parametric angle of a polar angle: atan2(sin a / ry, cos a / rx),
  // scaled by rx ry so that a flat ellipse divides by nothing.
  const auto parametric = [&](double a) { return std::atan2(std::sin(a) * rx, std::cos(a) * ry); };
  LPointF points[1 + 3 * 8];
  int count = 0;
  for (int i = 0; i < n; ++i) {
    const double a0 = i * step;
    const double a1 = std::fabs((i + 1) * step) < std::fabs(sw) ? (i + 1) * step : sw;
    const double t0 = parametric((s + a0) * kDegrees), t1 = parametric((s + a1) * kDegrees);
    // No correction is needed where atan2 jumps from 180 to -180, because sin(d) and tan(d / 2)
    // are the same when d is off by a full turn. AddArc90 takes the tangent of a quarter of the
    // sweep and so has to correct it.
    const double d = t1 - t0, half = std::tan(d / 2);
    const double k = std::sin(d) * (std::sqrt(4 + 3 * half * half) - 1) / 3;
    const LPointF p0 = point(t0), p1 = point(t1);
    const LPointD v0 = tangent(t0), v1 = tangent(t1);
    if (i == 0) points[count++] = p0;
    points[count++] = LPointF{float(p0.x + k * v0.x), float(p0.y + k * v0.y)};
    points[count++] = LPointF{float(p1.x - k * v1.x), float(p1.y - k * v1.y)};
    points[count++] = p1;
  }
  return AddBeziers(points, count);
}

bool LGraphicsPath::AddCircle(float cx, float cy, float r) { return AddEllipseCentre(cx, cy, r, r); }

bool LGraphicsPath::AddEllipseCentre(float cx, float cy, float rx, float ry) {
  return path_ && Keep(flat::GdipAddPathEllipse(path_, cx - rx, cy - ry, 2 * rx, 2 * ry));
}

bool LGraphicsPath::AddRectangle(float x, float y, float w, float h) {
  return path_ && Keep(flat::GdipAddPathRectangle(path_, x, y, w, h));
}

bool LGraphicsPath::AddPath(const LGraphicsPath& other, bool connect) {
  if (!other.path_) return Keep(Gdiplus::InvalidParameter);
  return path_ && Keep(flat::GdipAddPathPath(path_, other.path_, connect ? TRUE : FALSE));
}

LRectF LGraphicsPath::GetBounds() const {
  Gdiplus::RectF box;
  if (!path_ || !Keep(flat::GdipGetPathWorldBounds(path_, &box, nullptr, nullptr))) return LRectF{0, 0, 0, 0};
  return LRectF{box.X, box.Y, box.X + box.Width, box.Y + box.Height};
}

// GDI+ may count control points in a curve's bounds, although the curve does not reach them. A
// flattened copy has just points on the curve, which gives the tighter box.
LRectF LGraphicsPath::GetFlatBounds() const {
  LGraphicsPath copy(*this);
  if (!copy.Flatten(kFlatness) || copy.status_ != 0) {
    Keep(copy.status_);
    return LRectF{0, 0, 0, 0};
  }
  return copy.GetBounds();
}

LRectF LGraphicsPath::GetWidenedBounds(float width) const {
  if (GetPointCount() == 0) return LRectF{0, 0, 0, 0};
  LGraphicsPath copy(*this);
  if (!copy.Widen(nullptr, width) || copy.status_ != 0) {
    Keep(copy.status_);
    return LRectF{0, 0, 0, 0};
  }
  const LRectF box = copy.GetBounds();
  Keep(copy.status_);
  return box;
}

// An empty path succeeds without touching the array. The points come as one list, with no mark
// where a figure starts or ends.
bool LGraphicsPath::GetFlatPoints(LArray<LPointF>* points) const {
  LGraphicsPath copy(*this);
  if (!copy.Flatten(kFlatness) || copy.status_ != 0)
    return Keep(copy.status_ ? copy.status_ : int(Gdiplus::GenericError));
  const int count = copy.GetPointCount();
  if (count == 0) return true;
  if (!points->SetCount(uint32_t(count))) return Keep(Gdiplus::OutOfMemory);
  if (!Keep(flat::GdipGetPathPoints(copy.path_, reinterpret_cast<Gdiplus::PointF*>(points->data), count))) {
    points->SetCount(0);
    return false;
  }
  return true;
}

bool LGraphicsPath::Transform(const LMatrix4F& m) {
  if (!path_) return false;
  Gdiplus::GpMatrix* matrix = nullptr;
  // Just the 2D affine part is taken: x' = x * m[0] + y * m[4] + m[12] and y' = x * m[1] + y *
  // m[5] + m[13]. The other entries are ignored.
  if (!Keep(flat::GdipCreateMatrix2(m.m[0], m.m[1], m.m[4], m.m[5], m.m[12], m.m[13], &matrix)) || !matrix)
    return false;
  const bool ok = Keep(flat::GdipTransformPath(path_, matrix));
  flat::GdipDeleteMatrix(matrix);
  return ok;
}

bool LGraphicsPath::Translate(float dx, float dy) {
  LMatrix4F m;
  m.SetIdentity();
  m.m[12] = dx;
  m.m[13] = dy;
  return Transform(m);
}

// Replaces the path with the outline of its stroke, so callers that still need the line work on a
// copy. Once the pen exists, a failed step does not return early, since the pen must be deleted;
// results are combined with ok after their calls have run.
bool LGraphicsPath::Widen(const LPenStyle* style, float width) {
  if (!path_) return false;
  int status = 0;
  Gdiplus::GpPen* pen = MakePen(width, style, &status);
  if (!pen) return Keep(status ? status : int(Gdiplus::OutOfMemory));
  bool ok = Keep(status);
  // Curves are flattened first (widening does the same), by our own
  // subdivision: some GDI+ versions recurse without end when flattening
  // curves far from the origin.
  ok = Flatten(kFlatness) && ok;
  ok = Keep(flat::GdipWidenPath(path_, pen, nullptr, kFlatness)) && ok;
  flat::GdipDeletePen(pen);
  return ok;
}

// font.size is used directly in path units and font.unit is not consulted. A face that GDI+ cannot
// find makes the call fail, and the cleanup below still runs.
bool LGraphicsPath::AddString(const LStringFormat& format, const wchar_t* text, const LFontSpec& font,
                              const LPointF& origin) {
  if (!path_ || !text) return Keep(Gdiplus::InvalidParameter);
  int status = 0;
  Gdiplus::GpStringFormat* gpFormat = format.CreateGdiplusFormat(&status);
  if (!gpFormat) return Keep(status ? status : int(Gdiplus::OutOfMemory));
  Gdiplus::GpFontFamily* family = nullptr;
  bool ok = Keep(flat::GdipCreateFontFamilyFromName(font.face, nullptr, &family)) && family;
  if (ok) {
    const INT style = ((font.style & L_FONT_BOLD) ? Gdiplus::FontStyleBold : 0) |
                      ((font.style & L_FONT_ITALIC) ? Gdiplus::FontStyleItalic : 0) |
                      ((font.style & L_FONT_UNDERLINE) ? Gdiplus::FontStyleUnderline : 0) |
                      ((font.style & L_FONT_STRIKEOUT) ? Gdiplus::FontStyleStrikeout : 0);
    // An empty layout box: the text is laid out from the origin without limits.
    const Gdiplus::RectF box(origin.x, origin.y, 0, 0);
    ok = Keep(flat::GdipAddPathString(path_, text, -1, family, style, font.size, &box, gpFormat));
  }
  if (family) flat::GdipDeleteFontFamily(family);
  flat::GdipDeleteStringFormat(gpFormat);
  return ok;
}

bool LGraphicsPath::IsOutlineVisible(float x, float y, float width, const LPenStyle& style) const {
  // The stroke's outline, flattened, tested by the non-zero winding rule: a
  // geometric answer rather than one rounded to whole pixels.
  LGraphicsPath outline(*this);
  const bool made = outline.status_ == 0 && outline.Widen(&style, width) && outline.Flatten(kFlatness);
  Keep(outline.status_);
  if (!made) return false;
  LPathIterator walk(outline);
  if (!walk.IsReadable()) return Keep(Gdiplus::OutOfMemory);
  int winding = 0;
  LPointF start = {0, 0}, last = {0, 0};
  const auto edge = [&](const LPointF& a, const LPointF& b) {
    // An end exactly at height y is put on the same side as smaller values, so a pass through a
    // corner shared by two edges is counted once, and level edges drop out.
    if ((a.y <= y) == (b.y <= y)) return;
    // For the edge (5, 0) to (5, 10) and the point (2, 5), cross is 30 and winding goes up; for
    // the point (7, 5) it is -20 and nothing changes. Edges to the right of the point are thus the
    // ones that count.
    const double cross = double(b.x - a.x) * (y - a.y) - double(x - a.x) * (b.y - a.y);
    if (a.y <= y && cross > 0) ++winding;
    if (a.y > y && cross < 0) --winding;
  };
  bool open = false;
  for (; !walk.AtEnd(); walk.Next()) {
    const LPointF* points = walk.SegmentPoints();
    if (walk.SegmentType() == 0) {
      // A figure is completed by the edge back to its start, whether or not it was closed; the
      // last one gets it after the loop.
      if (open) edge(last, start);
      start = last = points[0];
      open = true;
      continue;
    }
    for (int i = 0; i < walk.SegmentPointCount(); ++i) {
      edge(last, points[i]);
      last = points[i];
    }
  }
  if (open) edge(last, start);
  return winding != 0;
}

// Builds a second path and swaps it in at the end, so path_ is unchanged when a step fails. The
// walk reads its own copy of the points.
bool LGraphicsPath::Flatten(float flatness) {
  if (!path_) return false;
  LPathIterator walk(*this);
  if (!walk.IsReadable()) return Keep(Gdiplus::OutOfMemory);
  Gdiplus::GpPath* flatPath = nullptr;
  int status = flat::GdipCreatePath(Gdiplus::FillModeAlternate, &flatPath);
  if (!Keep(status) || !flatPath) return false;
  Gdiplus::GpFillMode fillMode = Gdiplus::FillModeAlternate;
  flat::GdipGetPathFillMode(path_, &fillMode);
  flat::GdipSetPathFillMode(flatPath, fillMode);
  const double tolerance = flatness > 0 ? flatness : 0.25;
  // One figure's points at a time, repeated points dropped.
  LArray<LPointF> figure;
  bool ok = true;
  const auto add = [&](const LPointF& q) {
    if (figure.count == 0 || PointsDiffer(figure.data[figure.count - 1], q)) ok = ok && figure.PushBack(q);
  };
  const auto flush = [&](bool close) {
    if (ok && figure.count > 0) {
      flat::GdipStartPathFigure(flatPath);
      if (figure.count == 1) {  // a lone point stays a line to itself
        // Copied first, because PushBack may move the array that a reference would point into.
        const LPointF only = figure.data[0];
        ok = figure.PushBack(only);
      }
      status = flat::GdipAddPathLine2(flatPath, reinterpret_cast<Gdiplus::PointF*>(figure.data), int(figure.count));
      ok = ok && status == Gdiplus::Ok;
      if (close) flat::GdipClosePathFigure(flatPath);
    }
    figure.SetCount(0);
  };
  for (; ok && !walk.AtEnd(); walk.Next()) {
    const int type = walk.SegmentType(), count = walk.SegmentPointCount();
    const LPointF* points = walk.SegmentPoints();
    if (type == 0) {
      flush(false);
      add(points[0]);
    } else if (type == 128) {
      flush(true);
    } else if (type != 3 || count != 3 || figure.count == 0) {
      for (int i = 0; i < count; ++i) add(points[i]);
    } else {
      // A cubic's chord error with n equal steps is at most 3 L / (4 n^2), L
      // the larger second difference of its control points.
      const LPointF p0 = figure.data[figure.count - 1], p1 = points[0], p2 = points[1], p3 = points[2];
      const double l = std::max(std::hypot(double(p0.x) - 2.0 * p1.x + p2.x, double(p0.y) - 2.0 * p1.y + p2.y),
                                std::hypot(double(p1.x) - 2.0 * p2.x + p3.x, double(p1.y) - 2.0 * p2.y + p3.y));
      // With l = 12 and a tolerance of 0.25 this is the root of 36, 6 steps.
      const double wanted = std::ceil(std::sqrt(0.75 * l / tolerance));
      // The negated test sends 0 and NaN to a single step, and the cap is applied before the
      // conversion to int could overflow.
      const int n = !(wanted >= 1) ? 1 : wanted > 4096 ? 4096 : int(wanted);
      // The start is already in the figure, so i begins at 1; at t = 1 the first three weights are
      // 0 and the end point is met exactly.
      for (int i = 1; i <= n; ++i) {
        const double t = double(i) / n, u = 1 - t;
        const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        add(LPointF{float(a * p0.x + b * p1.x + c * p2.x + d * p3.x),
                    float(a * p0.y + b * p1.y + c * p2.y + d * p3.y)});
      }
    }
  }
  flush(false);
  if (!ok) {
    Keep(status != Gdiplus::Ok ? status : int(Gdiplus::OutOfMemory));
    flat::GdipDeletePath(flatPath);
    return false;
  }
  flat::GdipDeletePath(path_);
  path_ = flatPath;
  return true;
}

int LGraphicsPath::GetPointCount() const {
  INT count = 0;
  if (!path_ || !Keep(flat::GdipGetPointCount(path_, &count))) return 0;
  return count;
}

// Takes its own copy of points and types, so the path may change during the walk. An empty path is
// readable with nothing to walk; count_ is set after both reads have succeeded, which keeps the
// walk away from arrays that were not filled.
LPathIterator::LPathIterator(const LGraphicsPath& path) {
  const int count = path.GetPointCount();
  if (!path.Handle()) return;
  readable_ = true;
  if (count == 0) return;
  points_ = static_cast<LPointF*>(AllocGuarded(size_t(count), sizeof(LPointF)));
  types_ = static_cast<uint8_t*>(AllocGuarded(size_t(count), 1));
  readable_ = points_ && types_ &&
              flat::GdipGetPathPoints(path.Handle(), reinterpret_cast<Gdiplus::PointF*>(points_), count) ==
                  Gdiplus::Ok &&
              flat::GdipGetPathTypes(path.Handle(), types_, count) == Gdiplus::Ok;
  if (readable_) count_ = count;
}

LPathIterator::~LPathIterator() {
  free(points_);
  free(types_);
}

void LPathIterator::Next() {
  if (AtEnd()) return;
  // A curve has three entries, so index_ moves to its last one, where the close flag sits. Without
  // the closePending_ test, leaving the close step would skip two more entries.
  if ((types_[index_] & Gdiplus::PathPointTypePathTypeMask) == Gdiplus::PathPointTypeBezier && !closePending_)
    index_ = std::min(index_ + 2, count_ - 1);
  if (closePending_ || !(types_[index_] & Gdiplus::PathPointTypeCloseSubpath)) {
    ++index_;
    closePending_ = false;
  } else {
    // Closing is reported as a step of its own before index_ moves on: a triangle with the flag on
    // its third point gives the types 0, 1, 1, 128.
    closePending_ = true;
  }
}

int LPathIterator::SegmentType() const {
  // 0 is also the type of a figure's start, so AtEnd has to be asked first.
  if (AtEnd()) return 0;
  if (closePending_) return 128;
  const int kind = types_[index_] & Gdiplus::PathPointTypePathTypeMask;
  return kind == Gdiplus::PathPointTypeLine || kind == Gdiplus::PathPointTypeBezier ? kind : 0;
}

int LPathIterator::SegmentPointCount() const {
  if (AtEnd() || closePending_) return 0;
  const int kind = types_[index_] & Gdiplus::PathPointTypePathTypeMask;
  return kind == Gdiplus::PathPointTypeBezier ? std::min(3, count_ - index_) : 1;
}

// Goes clockwise with y pointing down and leaves closing the figure to the caller. With x = 0, w =
// 100 and r = 10 the top line runs from 10 to 90 and the next arc's box from 80 to 100. r has to
// be above 0, since AddArc90 rejects an empty box, and at most half of each side, or the lines run
// backwards.
bool AddRoundedRectToPath(LGraphicsPath* path, float x, float y, float w, float h, float r) {
  const float d = 2 * r;
  bool ok = path->AddLineXY(x + r, y, x + w - r, y);
  ok = path->AddArc90(x + w - d, y, d, d, -90) && ok;
  ok = path->AddLineXY(x + w, y + r, x + w, y + h - r) && ok;
  ok = path->AddArc90(x + w - d, y + h - d, d, d, 0) && ok;
  ok = path->AddLineXY(x + w - r, y + h, x + r, y + h) && ok;
  ok = path->AddArc90(x, y + h - d, d, d, 90) && ok;
  ok = path->AddLineXY(x, y + h - r, x, y + r) && ok;
  return path->AddArc90(x, y, d, d, 180) && ok;
}

namespace {

// 16.16 fixed point with a signed whole part and an unsigned fraction: value -1 with fract 32768
// is -0.5. y is not flipped, so its direction is that of the matrix GDI was given.
LPointF FromFixed(const POINTFX& p, float x, float y) {
  return LPointF{float(p.x.value + p.x.fract / 65536.0) + x, float(p.y.value + p.y.fract / 65536.0) + y};
}

// One TTPOLYCURVE record's points after the current point; the caller has
// checked the record's type and point count.
bool AddGlyphCurve(int type, const LPointF* q, int n, LGraphicsPath* path, LPointF* current) {
  bool ok = true;
  if (type == TT_PRIM_LINE) {
    for (int i = 0; i < n; ++i) {
      ok = path->AddLine(*current, q[i]) && ok;
      *current = q[i];
    }
    return ok;
  }
  if (type == TT_PRIM_QSPLINE) {
    // Each control point but the last ends its piece halfway to the next
    // one; the last piece ends on the record's last point itself.
    for (int i = 0; i + 1 < n; ++i) {
      // With points (2, 2), (6, 2) and (8, 0), the first piece ends at (4, 2) and the second at
      // (8, 0).
      const LPointF end = i + 2 == n ? q[i + 1] : LPointF{(q[i].x + q[i + 1].x) / 2, (q[i].y + q[i + 1].y) / 2};
      ok = path->AddQuadratic(*current, q[i], end) && ok;
      *current = end;
    }
    return ok;
  }
  if (type == TT_PRIM_CSPLINE) {
    for (int i = 0; i + 2 < n; i += 3) {
      ok = path->AddBezier(*current, q[i], q[i + 1], q[i + 2]) && ok;
      *current = q[i + 2];
    }
    return ok;
  }
  return false;
}

}  // namespace

// Reads contours, each a header followed by curve records, and checks sizes before each copy. A
// malformed record returns false at once and leaves what was already added in the path; a failed
// path call is remembered in ok while the parsing goes on. x and y shift the points.
bool AddGlyphOutlineData(const uint8_t* data, size_t size, LGraphicsPath* path, float x, float y) {
  if (!path || (size > 0 && !data)) return false;
  LArray<LPointF> points;
  bool ok = true;
  size_t at = 0;
  while (at < size) {
    TTPOLYGONHEADER header;
    if (size - at < sizeof header) return false;
    memcpy(&header, data + at, sizeof header);
    if (header.dwType != TT_POLYGON_TYPE || header.cb < sizeof header || header.cb > size - at) return false;
    const size_t end = at + header.cb;
    size_t curve = at + sizeof header;
    LPointF current = FromFixed(header.pfxStart, x, y);
    ok = path->StartFigure() && ok;
    while (curve < end) {
      WORD type = 0, n = 0;
      if (end - curve < 2 * sizeof(WORD)) return false;
      memcpy(&type, data + curve, sizeof type);
      memcpy(&n, data + curve + sizeof type, sizeof n);
      curve += 2 * sizeof(WORD);
      const bool known = type == TT_PRIM_LINE || (type == TT_PRIM_QSPLINE && n >= 2) ||
                         (type == TT_PRIM_CSPLINE && n % 3 == 0);
      // A quadratic record needs a control and an end point, a cubic one whole triples. Dividing
      // the space left, rather than multiplying n, tells how many whole points it holds.
      if (!known || n == 0 || (end - curve) / sizeof(POINTFX) < n || !points.SetCount(n)) return false;
      for (WORD i = 0; i < n; ++i) {
        POINTFX p;
        memcpy(&p, data + curve + i * sizeof p, sizeof p);
        points[i] = FromFixed(p, x, y);
      }
      curve += n * sizeof(POINTFX);
      ok = AddGlyphCurve(type, points.data, n, path, &current) && ok;
    }
    ok = path->CloseFigure() && ok;
    at = end;
  }
  return ok;
}

bool AddGlyphOutline(HDC dc, UINT character, LGraphicsPath* path, float x, float y, const MAT2& matrix, UINT format) {
  GLYPHMETRICS metrics;
  // Asked first with no buffer, GDI returns the size needed. format has to be one that yields
  // outline records, GGO_NATIVE or GGO_BEZIER, because the parser reads nothing else.
  const DWORD size = GetGlyphOutlineW(dc, character, format, &metrics, 0, nullptr, &matrix);
  if (size == GDI_ERROR) return false;
  if (size == 0) return true;  // a glyph without contours, such as a space
  // The buffer is the size GDI reported; small outlines stay on the stack.
  uint8_t small[4096];
  uint8_t* buffer = size <= sizeof small ? small : static_cast<uint8_t*>(AllocGuarded(size, 1));
  if (!buffer) return false;
  const bool ok = GetGlyphOutlineW(dc, character, format, &metrics, size, buffer, &matrix) != GDI_ERROR &&
                  AddGlyphOutlineData(buffer, size, path, x, y);
  if (buffer != small) free(buffer);
  return ok;
}

int GetGlyphAdvance(HDC dc, UINT character, UINT next, const KERNINGPAIR* pairs, int count) {
  // FIXED stores the fraction before the whole part, so {0, 1} is 1.0 and this is the identity.
  const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  GLYPHMETRICS metrics;
  if (GetGlyphOutlineW(dc, character, GGO_METRICS, &metrics, 0, nullptr, &identity) == GDI_ERROR) return 0;
  int advance = metrics.gmCellIncX;
  for (int i = 0; pairs && i < count; ++i) {
    if (pairs[i].wFirst == character && pairs[i].wSecond == next) return advance + pairs[i].iKernAmount;
  }
  return advance;
}

bool IsFirstSubpathPositive(const LGraphicsPath& path) {
  LPathIterator walk(path);
  if (walk.AtEnd()) return true;
  LGraphicsPath first;
  LPointF last = walk.SegmentPoints()[0];
  for (bool started = false; !walk.AtEnd(); walk.Next()) {
    const int type = walk.SegmentType(), count = walk.SegmentPointCount();
    const LPointF* q = walk.SegmentPoints();
    if (type == 0 && started) break;
    started = true;
    if (type == 1) first.AddLine(last, q[0]);
    if (type == 3 && count == 3) first.AddBezier(last, q[0], q[1], q[2]);
    if (count > 0) last = q[count - 1];
  }
  // A lone point gives no segment; the line to itself makes a path that can be flattened, whose
  // sum of 0 answers false.
  if (first.GetPointCount() == 0) first.AddLine(last, last);
  LArray<LPointF> flat;
  if (!first.GetFlatPoints(&flat) || flat.count == 0) return false;
  double sum = 0;
  for (uint32_t i = 0; i < flat.count; ++i) {
    const LPointF& a = flat[i];
    const LPointF& b = flat[(i + 1) % flat.count];
    // Twice the signed area, with the modulo closing the figure. The unit square (0, 0), (0, 1),
    // (1, 1), (1, 0) adds 0 + 2 + 0 + 0 and is positive.
    sum += (double(a.y) + b.y) * (double(b.x) - a.x);
  }
  return sum > 0;
}

namespace {

// A closed rectangle; positive turns it the way IsFirstSubpathPositive
// answers true for.
bool AddBar(LGraphicsPath* path, float x, float y, float w, float h, bool positive) {
  const LPointF corners[4] = {{x, y}, {x, y + h}, {x + w, y + h}, {x + w, y}};
  const LPointF reverse[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  bool ok = path->StartFigure();
  ok = path->AddLines(positive ? corners : reverse, 4) && ok;
  return path->CloseFigure() && ok;
}

}  // namespace

// Bars are placed from the baseline at origin.y + ascent. Under a winding fill, bars that turn the
// same way as the glyphs leave overlaps filled, while the opposite way would cancel them;
// positiveWinding lets the caller match what IsFirstSubpathPositive found.
bool AddUnderlineStrikeout(const LTextLineMetrics& metrics, LGraphicsPath* path, float width, const LPointF& origin,
                           HDC dc, bool positiveWinding) {
  if (!metrics.underline && !metrics.strikeout) return true;
  float underThickness = 0.05f * metrics.size, strikeThickness = underThickness;
  float underOffset = underThickness;
  // Without font metrics the strike line sits at half the text height: size 20, ascent 16 and
  // descent 4 give an offset of 6, so it is drawn at 10, and an underline 1 thick at 17.
  float strikeOffset = metrics.ascent - (metrics.ascent + metrics.descent) / 2.0f;
  const UINT size = dc ? GetOutlineTextMetricsW(dc, 0, nullptr) : 0;
  if (size >= sizeof(OUTLINETEXTMETRICW)) {
    // The record is followed by the font's names: its size is the one reported.
    auto* otm = static_cast<OUTLINETEXTMETRICW*>(AllocGuarded(size, 1));
    if (otm && GetOutlineTextMetricsW(dc, size, otm) != 0) {
      underThickness = otm->otmsUnderscoreSize > 0 ? float(otm->otmsUnderscoreSize) : 1.0f;
      // The position of an underline is negative below the baseline in font coordinates, and the
      // bar needs the distance.
      underOffset = float(std::abs(otm->otmsUnderscorePosition));
      strikeThickness = otm->otmsStrikeoutSize != 0 ? float(otm->otmsStrikeoutSize) : 1.0f;
      strikeOffset = float(std::abs(otm->otmsStrikeoutPosition));
    }
    free(otm);
  }
  bool ok = true;
  if (metrics.underline)
    ok = AddBar(path, origin.x, origin.y + metrics.ascent + underOffset, width, underThickness, positiveWinding);
  if (metrics.strikeout)
    ok = AddBar(path, origin.x, origin.y + metrics.ascent - strikeOffset, width, strikeThickness, positiveWinding) &&
         ok;
  return ok;
}
