#include "ui/draw/LGraphicsPath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gen/LArray.h"
#include "gen/LMatrix4F.h"
#include "gen/LMemory.h"

#include <objidl.h>
#include <gdiplus.h>

namespace flat = Gdiplus::DllExports;

namespace {

static_assert(sizeof(LPointF) == sizeof(Gdiplus::PointF), "points pass straight to GDI+");

const Gdiplus::PointF* AsGdiplus(const LPointF* points) {
  return reinterpret_cast<const Gdiplus::PointF*>(points);
}

// A solid opaque black pen of the width and style; null when GDI+ fails.
Gdiplus::GpPen* MakePen(float width, const LPenStyle& style, int* status) {
  Gdiplus::GpPen* pen = nullptr;
  *status = flat::GdipCreatePen1(0xFF000000, width, Gdiplus::UnitWorld, &pen);
  if (*status != Gdiplus::Ok || !pen) return nullptr;
  const auto cap = [](int32_t c) {
    return c >= 0 && c <= 3 ? static_cast<Gdiplus::LineCap>(c) : Gdiplus::LineCapFlat;
  };
  const Gdiplus::DashCap dash = style.dashCap == 1   ? Gdiplus::DashCapRound
                                : style.dashCap == 2 ? Gdiplus::DashCapTriangle
                                                     : Gdiplus::DashCapFlat;
  const Gdiplus::LineJoin join = style.lineJoin == 1   ? Gdiplus::LineJoinBevel
                                 : style.lineJoin == 2 ? Gdiplus::LineJoinRound
                                 : style.lineJoin == 3 ? Gdiplus::LineJoinMiterClipped
                                                       : Gdiplus::LineJoinMiter;
  flat::GdipSetPenStartCap(pen, cap(style.startCap));
  flat::GdipSetPenEndCap(pen, cap(style.endCap));
  flat::GdipSetPenDashCap197819(pen, dash);
  flat::GdipSetPenLineJoin(pen, join);
  return pen;
}

}  // namespace

LGraphicsPath::LGraphicsPath() { Keep(flat::GdipCreatePath(Gdiplus::FillModeAlternate, &path_)); }

LGraphicsPath::LGraphicsPath(const LGraphicsPath& other) : status_(other.status_) {
  if (!other.path_) return;
  Keep(flat::GdipClonePath(other.path_, &path_));
  if (!path_) Keep(flat::GdipCreatePath(Gdiplus::FillModeAlternate, &path_));
}

LGraphicsPath::~LGraphicsPath() {
  if (path_) flat::GdipDeletePath(path_);
}

void LGraphicsPath::Reset() {
  if (path_) Keep(flat::GdipResetPath(path_));
}

void LGraphicsPath::AddLine(float x1, float y1, float x2, float y2) {
  if (path_) Keep(flat::GdipAddPathLine(path_, x1, y1, x2, y2));
}

void LGraphicsPath::AddBezier(const LPointF p[4]) {
  if (path_)
    Keep(flat::GdipAddPathBezier(path_, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y, p[3].x,
                                 p[3].y));
}

void LGraphicsPath::AddBeziers(const LPointF* points, int count) {
  if (path_) Keep(flat::GdipAddPathBeziers(path_, AsGdiplus(points), count));
}

void LGraphicsPath::Transform(const LMatrix4F& m) {
  if (!path_) return;
  Gdiplus::GpMatrix* matrix = nullptr;
  const int status = flat::GdipCreateMatrix2(m.m[0], m.m[1], m.m[4], m.m[5], m.m[12], m.m[13],
                                             &matrix);
  Keep(status);
  if (status != Gdiplus::Ok || !matrix) return;
  Keep(flat::GdipTransformPath(path_, matrix));
  flat::GdipDeleteMatrix(matrix);
}

void LGraphicsPath::Widen(float width, const LPenStyle& style, float flatness) {
  if (!path_) return;
  int status = 0;
  Gdiplus::GpPen* pen = MakePen(width, style, &status);
  Keep(status);
  if (!pen) return;
  // Curves are flattened first (widening does the same), by our own
  // subdivision: some GDI+ versions recurse without end when flattening
  // curves far from the origin.
  Flatten(flatness);
  Keep(flat::GdipWidenPath(path_, pen, nullptr, flatness));
  flat::GdipDeletePen(pen);
}

bool LGraphicsPath::IsOutlineVisible(float x, float y, float width, const LPenStyle& style) {
  // The stroke's outline, flattened, tested by the non-zero winding rule: a
  // geometric answer rather than one rounded to whole pixels.
  LGraphicsPath outline(*this);
  outline.Widen(width, style, 0.25f);
  outline.Flatten(0.25f);
  Keep(outline.status_);
  LGraphicsPathWalker walker;
  if (outline.status_ != 0 || !walker.Attach(outline)) return false;
  int winding = 0;
  LPointF start = {0, 0}, last = {0, 0};
  const auto edge = [&](const LPointF& a, const LPointF& b) {
    if ((a.y <= y) == (b.y <= y)) return;
    const double cross = double(b.x - a.x) * (y - a.y) - double(x - a.x) * (b.y - a.y);
    if (a.y <= y && cross > 0) ++winding;
    if (a.y > y && cross < 0) --winding;
  };
  LPathStep step;
  bool open = false;
  while (walker.Next(&step)) {
    if (step.type == 0) {
      if (open) edge(last, start);
      start = last = step.points[0];
      open = true;
      continue;
    }
    for (int i = 0; i < step.count; ++i) {
      edge(last, step.points[i]);
      last = step.points[i];
    }
  }
  if (open) edge(last, start);
  return winding != 0;
}

void LGraphicsPath::Flatten(float flatness) {
  if (!path_) return;
  LGraphicsPathWalker walker;
  if (!walker.Attach(*this)) {
    Keep(Gdiplus::OutOfMemory);
    return;
  }
  Gdiplus::GpPath* flatPath = nullptr;
  int status = flat::GdipCreatePath(Gdiplus::FillModeAlternate, &flatPath);
  Keep(status);
  if (status != Gdiplus::Ok || !flatPath) return;
  Gdiplus::GpFillMode fillMode = Gdiplus::FillModeAlternate;
  flat::GdipGetPathFillMode(path_, &fillMode);
  flat::GdipSetPathFillMode(flatPath, fillMode);
  const double tolerance = flatness > 0 ? flatness : 0.25;
  // One figure's points at a time, repeated points dropped.
  LArray<LPointF> figure;
  bool ok = true;
  const auto add = [&](const LPointF& q) {
    if (figure.count == 0 || PointsDiffer(figure.data[figure.count - 1], q))
      ok = ok && figure.PushBack(q);
  };
  const auto flush = [&](bool close) {
    if (ok && figure.count > 0) {
      flat::GdipStartPathFigure(flatPath);
      if (figure.count == 1) {  // a lone point stays a line to itself
        const LPointF only = figure.data[0];
        ok = figure.PushBack(only);
      }
      status = flat::GdipAddPathLine2(flatPath, reinterpret_cast<Gdiplus::PointF*>(figure.data),
                                      int(figure.count));
      ok = ok && status == Gdiplus::Ok;
      if (close) flat::GdipClosePathFigure(flatPath);
    }
    figure.SetCount(0);
  };
  LPathStep step;
  while (ok && walker.Next(&step)) {
    if (step.type == 0) {
      flush(false);
      add(step.points[0]);
    } else if (step.type == 128) {
      flush(true);
    } else if (step.type != 3 || step.count != 3 || figure.count == 0) {
      for (int i = 0; i < step.count; ++i) add(step.points[i]);
    } else {
      // A cubic's chord error with n equal steps is at most 3 L / (4 n^2), L
      // the larger second difference of its control points.
      const LPointF p0 = figure.data[figure.count - 1], p1 = step.points[0],
                    p2 = step.points[1], p3 = step.points[2];
      const double l = std::max(std::hypot(double(p0.x) - 2.0 * p1.x + p2.x,
                                            double(p0.y) - 2.0 * p1.y + p2.y),
                                std::hypot(double(p1.x) - 2.0 * p2.x + p3.x,
                                           double(p1.y) - 2.0 * p2.y + p3.y));
      const double wanted = std::ceil(std::sqrt(0.75 * l / tolerance));
      const int n = !(wanted >= 1) ? 1 : wanted > 4096 ? 4096 : int(wanted);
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
    return;
  }
  flat::GdipDeletePath(path_);
  path_ = flatPath;
}

int LGraphicsPath::GetPointCount() const {
  INT count = 0;
  if (!path_ || flat::GdipGetPointCount(path_, &count) != Gdiplus::Ok) return 0;
  return count;
}

LGraphicsPathWalker::~LGraphicsPathWalker() {
  free(points_);
  free(types_);
}

bool LGraphicsPathWalker::Attach(const LGraphicsPath& path) {
  free(points_);
  free(types_);
  points_ = nullptr;
  types_ = nullptr;
  count_ = index_ = 0;
  closePending_ = false;
  const int count = path.GetPointCount();
  if (count == 0) return path.Handle() != nullptr;
  points_ = static_cast<LPointF*>(AllocGuarded(size_t(count), sizeof(LPointF)));
  types_ = static_cast<uint8_t*>(AllocGuarded(size_t(count), 1));
  if (!points_ || !types_) return false;
  const bool ok =
      flat::GdipGetPathPoints(path.Handle(), reinterpret_cast<Gdiplus::PointF*>(points_), count) ==
          Gdiplus::Ok &&
      flat::GdipGetPathTypes(path.Handle(), types_, count) == Gdiplus::Ok;
  if (!ok) return false;
  count_ = count;
  return true;
}

bool LGraphicsPathWalker::Next(LPathStep* step) {
  if (closePending_) {
    closePending_ = false;
    *step = LPathStep{128, 0, nullptr};
    return true;
  }
  if (index_ >= count_) return false;
  const int kind = types_[index_] & Gdiplus::PathPointTypePathTypeMask;
  int n = kind == Gdiplus::PathPointTypeBezier ? 3 : 1;
  if (index_ + n > count_) n = count_ - index_;
  *step = LPathStep{kind, n, points_ + index_};
  index_ += n;
  closePending_ = (types_[index_ - 1] & Gdiplus::PathPointTypeCloseSubpath) != 0;
  return true;
}
