/*
 * Draws a parsed SVG document onto a drawing context through GDI+. DrawSvgDocument sets up an
 * LSvgRenderContext with the scale and origin that fit the document to its target, and
 * DrawSvgElements then walks the element list and hands each record to the drawing method for its
 * kind. Shapes become an outline in their own units, which is cut into lines under the transform
 * in force, then filled and stroked with brushes made from the record's paints. The fill and
 * stroke brushes and one saved transform live in the render context and are reused from element to
 * element, so each drawing method must leave them restored or released.
 */
#include "ui/svg/LSvgRenderContext.h"

#include <objidl.h>
#include <gdiplus.h>

#include <cmath>
#include <cwchar>

#include "gen/LArray.h"
#include "gen/LCancelCheck.h"
#include "image/LImageFile.h"
#include "image/svg/LSvgDocument.h"
#include "image/svg/LSvgPathData.h"
#include "ui/draw/LBrush.h"
#include "ui/draw/LDrawContext.h"
#include "ui/draw/LFontMetrics.h"
#include "ui/draw/LFontSpec.h"
#include "ui/draw/LGraphicsPath.h"
#include "ui/draw/LOffscreenSurface.h"
#include "ui/draw/LPenStyle.h"
#include "ui/draw/LStringFormat.h"

namespace flat = Gdiplus::DllExports;

namespace {

constexpr float kEpsilon = 1.0f / 8388608.0f;  // 2^-23

// Not a number compares false here and so counts as not zero. Code that needs a usable positive
// value therefore also tests it with !(v > kEpsilon).
bool IsZero(float v) { return std::fabs(v) <= kEpsilon; }

LPointF P(float x, float y) { return LPointF{x, y}; }

// The piece's characters up to its terminator, never past its array.
int PieceLength(const wchar_t* text) { return int(wcsnlen(text, L_SVG_SHORT_TEXT - 1)); }

// Takes the flat part of the 4 by 4 matrix: m[0], m[1] is where the x axis goes, m[4], m[5] the y
// axis, and m[12], m[13] the shift. The result belongs to the caller, who frees it with
// GdipDeleteMatrix; it is null when GDI+ could not make one.
void ToGdiplusMatrix(const LMatrix4F& m, Gdiplus::GpMatrix** matrix) {
  *matrix = nullptr;
  flat::GdipCreateMatrix2(m.m[0], m.m[1], m.m[4], m.m[5], m.m[12], m.m[13], matrix);
}

// The gradient's colour ramp: the first stop's colour at 0, the stops, the
// last stop's colour at 1. Offsets are kept within 0..1 and never below the
// one before, so the ramp is one GDI+ takes; the end colours are added only
// where a stop does not already lie at the end, as a repeated position at
// either end makes some GDI+ shaders drop the whole ramp.
int GradientRamp(const LSvgPaint& paint, LColourAlpha* colours, float* positions) {
  // Both arrays must hold L_SVG_MAX_STOPS + 2 entries: every stop, and one added entry at either
  // end.
  const int stops = int(paint.stopCount < uint32_t(L_SVG_MAX_STOPS) ? paint.stopCount : L_SVG_MAX_STOPS);
  if (stops <= 0) return 0;
  // Offsets 0.2, 0.1, 0.9 come out as five entries at 0, 0.2, 0.2, 0.9 and 1: the first colour is
  // repeated at 0, the second stop is raised to 0.2, and the last colour is repeated at 1.
  int count = 0;
  float last = 0.0f;
  for (int i = 0; i < stops; ++i) {
    float offset = paint.stopOffsets[i];
    if (!(offset >= last)) offset = last;  // also NaN
    if (offset > 1.0f) offset = 1.0f;
    last = offset;
    const LColourAlpha colour{paint.stopColours[i].colour & 0xFFFFFF, paint.stopColours[i].alpha};
    if (count == 0 && offset > 0.0f) {
      colours[count] = colour;
      positions[count++] = 0.0f;
    }
    colours[count] = colour;
    positions[count++] = offset;
  }
  // A result that is not empty has at least two entries, which RampAt relies on: a lone stop at 0
  // gains one at 1, and a lone stop farther along has already gained one at 0.
  if (count == 1 || positions[count - 1] < 1.0f) {
    colours[count] = colours[count - 1];
    positions[count++] = 1.0f;
  }
  return count;
}

// The colour of the ramp at t (0..1), interpolated between its entries.
LColourAlpha RampAt(const LColourAlpha* colours, const float* positions, int count, float t) {
  // Starts at the second entry, as the entry before it is read too, so count must be 2 or more.
  // With positions 0, 0.5, 1 and t = 0.75 it stops at i = 2, and f is 0.25 / 0.5, half way between
  // the last two colours.
  int i = 1;
  while (i < count - 1 && positions[i] < t) ++i;
  const float span = positions[i] - positions[i - 1];
  // Two entries at one position have no span to divide by; the later colour is taken.
  const float f = span > 0 ? (t - positions[i - 1]) / span : 1.0f;
  const float k = f < 0 ? 0 : f > 1 ? 1 : f;
  auto mix = [k](int a, int b) { return uint8_t(std::lround(a + (b - a) * k)); };
  const LColourAlpha& a = colours[i - 1];
  const LColourAlpha& b = colours[i];
  const COLORREF rgb = RGB(mix(GetRValue(a.colour), GetRValue(b.colour)), mix(GetGValue(a.colour), GetGValue(b.colour)),
                           mix(GetBValue(a.colour), GetBValue(b.colour)));
  return LColourAlpha{rgb, mix(a.alpha, b.alpha)};
}

// A radial gradient as a picture of its ellipse, shaded by the distance
// from the centre relative to the rim and transparent outside, drawn by a
// texture brush that does not repeat it. Shading the picture here gives
// every stop its place on every GDI+; path-gradient shaders do not all honour
// more than the centre and rim colours.
LBrush* RadialTexture(const float* geometry, const LColourAlpha* colours, const float* positions, int count,
                      const LMatrix4F& transform) {
  constexpr int kSide = 256;
  const float cx = geometry[0], cy = geometry[1], rx = geometry[2], ry = geometry[3];
  // With a radius of nothing there is no distance to measure against, so the last colour covers
  // everything. The test also catches a radius that is not a number.
  if (!(rx > kEpsilon) || !(ry > kEpsilon)) return LBrush::LBrushFromColourAlpha(colours[count - 1]);
  LImage picture;
  if (!picture.Allocate(L_PIXEL_FORMAT_BGRA32, kSide, kSide) || !picture.GetBits()) return nullptr;
  for (int y = 0; y < kSide; ++y) {
    uint8_t* row = picture.GetBits() + size_t(y) * size_t(picture.stride0);
    for (int x = 0; x < kSide; ++x) {
      // Measures from the pixel's centre, scaled so that the picture runs from -1 to 1: column 0
      // gives about -0.996 and column 255 about 0.996. The ellipse is thus a unit circle here and
      // gets its real radii from the brush transform.
      const float u = (x + 0.5f) / kSide * 2 - 1, v = (y + 0.5f) / kSide * 2 - 1;
      // One pixel is 2 / 256 wide in these units, and that is how far past 1 a distance still
      // takes the rim's colour; anything beyond is left transparent.
      const float d = std::sqrt(u * u + v * v);
      // The rim's pixels are kept so that the edge is the shape's, not ours.
      const LColourAlpha c = d <= 1.0f + 2.0f / kSide ? RampAt(colours, positions, count, d > 1 ? 1 : d)
                                                      : LColourAlpha{0, 0};
      // The format keeps its bytes in the order blue, green, red, alpha, and the colour is stored
      // without being multiplied by the alpha.
      row[x * 4 + 0] = GetBValue(c.colour);
      row[x * 4 + 1] = GetGValue(c.colour);
      row[x * 4 + 2] = GetRValue(c.colour);
      row[x * 4 + 3] = c.alpha;
    }
  }
  LBrush* brush = LBrush::LBrushTexture(picture);
  auto* texture = static_cast<Gdiplus::GpTexture*>(brush->GdiplusBrush());
  if (!texture) return brush;
  // Clamping leaves everything outside the picture unpainted; tiling would repeat the ellipse
  // beside itself.
  flat::GdipSetTextureWrapMode(texture, Gdiplus::WrapModeClamp);
  Gdiplus::GpMatrix* placed = nullptr;
  // Lays the picture over the ellipse's bounding box. With cx = 50 and rx = 40, column 0 lands on
  // 10 and column 256 on 90.
  flat::GdipCreateMatrix2(2 * rx / kSide, 0, 0, 2 * ry / kSide, cx - rx, cy - ry, &placed);
  Gdiplus::GpMatrix* matrix = nullptr;
  ToGdiplusMatrix(transform, &matrix);
  if (placed && matrix) {
    // Appended, so that the picture is first placed in the gradient's own coordinates and only
    // then moved by the gradient's transform.
    flat::GdipMultiplyMatrix(placed, matrix, Gdiplus::MatrixOrderAppend);
    flat::GdipSetTextureTransform(texture, placed);
  }
  if (placed) flat::GdipDeleteMatrix(placed);
  if (matrix) flat::GdipDeleteMatrix(matrix);
  return brush;
}

// GDI+ flattens a curve by halving it until a flatness test passes, and far
// from the origin float rounding keeps that test from passing: a circle of
// a few pixels a hundred thousand pixels out recurses until the stack is
// gone. So curves are cut into lines here, a bounded number per curve,
// before GDI+ sees a path; a record that reaches farther out than a float
// holds whole pixels is not drawn at all; and a dashed stroke that would
// make more dashes than a drawing can show in reasonable time is drawn solid.
constexpr double kFarthestPixel = 16777216.0;  // 2^24
// Counted in whole repeats of the dash list, not in single dashes; see TooManyDashes.
constexpr double kMostDashes = 100000.0;
constexpr double kDeviceTolerance = 0.25;  // pixels between a curve and its lines
// By the step formula in CutIntoLines the cap is reached at a bend of about 349,500 pixels. A
// curve bent more than that gets no more lines, so the work stays bounded at the price of the
// tolerance.
constexpr int kMostLinesPerCurve = 1024;

// Must be read after the element's own transform has been applied, as the reach tests and the
// curve steps are measured in the pixels it gives.
LMatrix4F DeviceMatrix(LDrawContext& context) {
  LMatrix4F m;
  if (!context.GetTransform(&m)) m.SetIdentity();
  return m;
}

// The largest factor by which the matrix stretches a length.
double DeviceScale(const LMatrix4F& m) {
  // Each hypot is the length a unit step along one axis has on the target, and the longer one is
  // taken. A scale of 2 by 3 followed by a turn gives 3.
  return std::fmax(std::hypot(double(m.m[0]), double(m.m[1])), std::hypot(double(m.m[4]), double(m.m[5])));
}

// Doubles, so that the distance tests are not themselves spoilt by the rounding they guard
// against.
struct DevicePoint {
  double x, y;
};

DevicePoint ToDevice(const LMatrix4F& m, const LPointF& p) {
  return DevicePoint{p.x * double(m.m[0]) + p.y * double(m.m[4]) + double(m.m[12]),
                     p.x * double(m.m[1]) + p.y * double(m.m[5]) + double(m.m[13])};
}

// Whether the point, widened by the margin, stays where the target can be
// drawn on.
bool Reachable(const DevicePoint& d, double margin) {
  // The finite tests come first because the shape may hold any number at all; an infinite or
  // undefined position counts as out of reach.
  return std::isfinite(d.x) && std::isfinite(d.y) && std::fabs(d.x) + margin <= kFarthestPixel &&
         std::fabs(d.y) + margin <= kFarthestPixel;
}

// The path with every curve cut into lines that stay within a quarter pixel
// of it on the target (the matrix maps the path's units to pixels), and the
// length of the lines in pixels. False, with nothing to draw, when a point
// (curves by their control points, which hold them) widened by the margin
// lies out of reach.
bool CutIntoLines(const LGraphicsPath& path, const LMatrix4F& device, double margin, LGraphicsPath* lines,
                  double* deviceLength) {
  *deviceLength = 0;
  LPathIterator walk(path);
  if (!walk.IsReadable()) return false;
  // The points of the figure being gathered. They are handed over in one go when the figure ends,
  // is closed, or another begins.
  LArray<LPointF> figure;
  bool ok = true;
  // A figure of a single point becomes a line of no length, so that the point is not lost. The
  // list is emptied afterwards, as the next figure must not be joined to this one.
  auto flush = [&](bool close) {
    if (figure.count == 1) ok = lines->AddLine(figure[0], figure[0]) && ok;
    if (figure.count > 1) ok = lines->AddLines(figure.data, int(figure.count)) && ok;
    if (close && figure.count) ok = lines->CloseFigure() && ok;
    figure.SetCountDiscarding(0);
  };
  // Adds to the measured length before the push, while the last point in the list is still the
  // start of the new line.
  auto add = [&](const LPointF& p) {
    if (figure.count) {
      const DevicePoint a = ToDevice(device, figure[figure.count - 1]), b = ToDevice(device, p);
      *deviceLength += std::hypot(b.x - a.x, b.y - a.y);
    }
    ok = figure.PushBack(p) && ok;
  };
  for (; !walk.AtEnd() && ok; walk.Next()) {
    const int type = walk.SegmentType();
    const int n = walk.SegmentPointCount();
    const LPointF* p = walk.SegmentPoints();
    // Returning from here can leave earlier figures in lines, so a caller must not draw them after
    // a false result. SetClip resets its path for this reason.
    for (int i = 0; i < n; ++i)
      if (!Reachable(ToDevice(device, p[i]), margin)) return false;
    if (type == 0) {
      flush(false);
      ok = lines->StartFigure() && ok;
      add(p[0]);
    } else if (type == 1) {
      // A line's start is already in the list as its last point, so only its end is added.
      add(p[0]);
    } else if (type == 3 && figure.count) {
      // Uniform steps keep within the tolerance when the curve's second
      // differences, measured on the target, allow it.
      const LPointF p0 = figure[figure.count - 1];
      const DevicePoint d0 = ToDevice(device, p0), d1 = ToDevice(device, p[0]), d2 = ToDevice(device, p[1]),
                        d3 = ToDevice(device, p[2]);
      // The bend is the larger second difference of the four control points. A cubic cut into n
      // even steps strays from its lines by at most 6 * bend / (8 * n * n), which is solved for n
      // below: a bend of 48 pixels gives the root of 144, so 12 lines.
      const double bend = std::fmax(std::hypot(d0.x - 2 * d1.x + d2.x, d0.y - 2 * d1.y + d2.y),
                                    std::hypot(d1.x - 2 * d2.x + d3.x, d1.y - 2 * d2.y + d3.y));
      double wanted = std::ceil(std::sqrt(6.0 * bend / (8.0 * kDeviceTolerance)));
      // A curve that is straight and evenly spaced has a bend of 0 and would get no steps, losing
      // its end point.
      if (!(wanted >= 1)) wanted = 1;
      if (wanted > kMostLinesPerCurve) wanted = kMostLinesPerCurve;
      const int steps = int(wanted);
      for (int i = 1; i <= steps; ++i) {
        // At the last step t is exactly 1 and u is 0, so the final point is the curve's own end
        // and the next segment joins without a gap.
        const float t = float(i) / float(steps), u = 1 - t;
        const float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        add(LPointF{a * p0.x + b * p[0].x + c * p[1].x + d * p[2].x, a * p0.y + b * p[0].y + c * p[1].y + d * p[2].y});
      }
    } else if (type == 128) {
      flush(true);
    }
  }
  flush(false);
  return ok;
}

// The stroke's widest reach beyond its outline, in pixels.
double StrokeMargin(const LSvgShape& shape, const LMatrix4F& device) {
  // The full width is used where a stroke reaches only half of it to each side, so the margin errs
  // on the large side. Width 10, miter limit 4 and a scale of 2 give 80 pixels, while a miter's
  // tip reaches at most 40.
  const double width = std::fabs(double(shape.strokeWidth));
  const double miter = shape.miterLimit > 1 ? double(shape.miterLimit) : 1.0;
  const double margin = width * miter * DeviceScale(device);
  // A margin past counting is replaced by the whole allowed distance, which leaves practically no
  // point reachable, so the shape is not drawn.
  return std::isfinite(margin) ? margin : kFarthestPixel;
}

// Whether dashing an outline of that many pixels would make more dashes
// than a drawing can show.
bool TooManyDashes(const LSvgShape& shape, const LMatrix4F& device, double deviceLength) {
  if (shape.dashStyle != L_SVG_DASH_CUSTOM || shape.dashes.count == 0) return false;
  double period = 0;
  for (uint32_t i = 0; i < shape.dashes.count; ++i) period += std::fabs(double(shape.dashes.data[i]));
  // An odd list is run through twice before it repeats, just as SetSvgPenStyle lays it out: 5, 3,
  // 2 has a period of 20, not 10.
  if (shape.dashes.count % 2) period *= 2;
  period *= DeviceScale(device);
  // A period of 0 or one that is not a number also counts as too many, as it would never use up
  // the outline. With a period of 20 pixels, an outline of 3,000,000 pixels makes 150,000 repeats
  // and is drawn solid.
  return !(period > 0) || deviceLength / period > kMostDashes;
}

}  // namespace

// ---- Geometry

bool AddSvgRectToPath(const LSvgRect& rect, LGraphicsPath* path) {
  const float x = rect.x, y = rect.y, w = rect.width, h = rect.height;
  // One radius serves both directions, the larger of the two: rx = 5 with ry = 8 gives round
  // corners of radius 8.
  const float r = rect.rx > rect.ry ? rect.rx : rect.ry;
  // A radius that is not positive (or not a number) has no arcs to draw.
  if ((IsZero(rect.rx) && IsZero(rect.ry)) || !(r > kEpsilon)) return path->AddRectangle(x, y, w, h);
  const float d = 2 * r;
  bool ok = path->StartFigure();
  // Goes round clockwise from the top left corner. Each arc is a quarter of the d by d box set in
  // its corner, and the angle names the side it starts from: 180 the left, 270 the top, 0 the
  // right, 90 the bottom.
  ok = path->AddArc90(x, y, d, d, 180.0f) && ok;
  ok = path->AddLineXY(x + d, y, x + w - d, y) && ok;
  ok = path->AddArc90(x + w - d, y, d, d, 270.0f) && ok;
  ok = path->AddLineXY(x + w, y + d, x + w, y + h - d) && ok;
  ok = path->AddArc90(x + w - d, y + h - d, d, d, 0.0f) && ok;
  ok = path->AddLineXY(x + w - d, y + h, x + d, y + h) && ok;
  ok = path->AddArc90(x, y + h - d, d, d, 90.0f) && ok;
  ok = path->AddLineXY(x, y + h - d, x, y + d) && ok;
  return path->CloseFigure() && ok;
}

// The values of every command are read as absolute positions. The function keeps its own current
// point, since curves and arcs are added with their start given, and it replaces whatever the path
// held before.
bool BuildSvgPathGeometry(const LSvgPath& record, LGraphicsPath* path) {
  // Here and below the call stands before "&& ok", so that a failed piece is reported in the
  // result but does not keep later pieces from being added.
  bool ok = path->Reset();
  LPointF current = P(0, 0), figureStart = P(0, 0);
  // Set from a move until the first segment drawn after it. The figure has no point yet in that
  // time, so a line must bring its own start.
  bool movePending = false;
  for (const LSvgPathCommand* c = record.first; c; c = c->next) {
    const float* v = c->values;
    switch (c->code) {
      case L_SVG_PATH_MOVE:
        current = figureStart = P(v[0], v[1]);
        ok = path->StartFigure() && ok;
        movePending = true;
        break;
      case L_SVG_PATH_LINE: {
        const LPointF end = P(v[0], v[1]);
        ok = (movePending ? path->AddLine(current, end) : path->LineToPoint(end)) && ok;
        movePending = false;
        current = end;
        break;
      }
      case L_SVG_PATH_CUBIC: {
        const LPointF end = P(v[4], v[5]);
        ok = path->AddBezier(current, P(v[0], v[1]), P(v[2], v[3]), end) && ok;
        movePending = false;
        current = end;
        break;
      }
      case L_SVG_PATH_QUAD: {
        const LPointF end = P(v[2], v[3]);
        ok = path->AddQuadratic(current, P(v[0], v[1]), end) && ok;
        movePending = false;
        current = end;
        break;
      }
      case L_SVG_PATH_ARC: {
        const LPointF end = P(v[5], v[6]);
        // An arc with no radii and no turn that ends where it starts adds nothing, not even a
        // point, and a pending move stays pending.
        if (IsZero(v[0]) && IsZero(v[1]) && IsZero(v[2]) && end.x == current.x && end.y == current.y) break;
        LSvgArc arc;
        // A radius of 0 has no ellipse to follow: the arc is the straight line
        // to its end.
        if (IsZero(v[0]) || IsZero(v[1]) ||
            !ArcEndpointToCentre(current.x, current.y, end.x, end.y, v[0], v[1], v[2], v[3] != 0, v[4] != 0, &arc) ||
            !(arc.rx > kEpsilon) || !(arc.ry > kEpsilon)) {
          ok = path->AddLine(current, end) && ok;
        } else {
          LGraphicsPath piece;
          // The centre form gives the box of the ellipse before it is turned; v[2] is the turn.
          // The arc is built in a path of its own and then connected, so that it carries on the
          // open figure.
          ok = piece.AddEllipticArc(arc.cx - arc.rx, arc.cy - arc.ry, 2 * arc.rx, 2 * arc.ry, arc.start, arc.sweep,
                                    v[2]) &&
               ok;
          ok = path->AddPath(piece, true) && ok;
        }
        movePending = false;
        current = end;
        break;
      }
      case L_SVG_PATH_CLOSE:
        ok = path->CloseFigure() && ok;
        // After a close, SVG carries on from the start of the figure, not from its last drawn
        // point.
        current = figureStart;
        break;
      default: break;
    }
  }
  return ok;
}

// Adds to what the path already holds and does not reset it, unlike BuildSvgPathGeometry. Every
// segment is given its start explicitly from the tracked point.
bool AddSvgOutlineToPath(const LSvgOutline& outline, LGraphicsPath* path) {
  bool ok = true;
  LPointF current = P(0, 0);
  for (uint32_t i = 0; i < outline.entries.count; ++i) {
    const LSvgOutlineEntry& e = outline.entries.data[i];
    switch (e.step) {
      case L_SVG_OUTLINE_MOVE:
        // A move that is followed by another move, or by nothing, leaves no segment behind, so it
        // gets a line of no length to put its point in the path.
        ok = path->StartFigure() && ok;
        current = P(e.p[0].x, e.p[0].y);
        // A lone point still starts the figure the next step continues.
        if (i + 1 >= outline.entries.count || outline.entries.data[i + 1].step == L_SVG_OUTLINE_MOVE)
          ok = path->AddLine(current, current) && ok;
        break;
      case L_SVG_OUTLINE_LINE: {
        const LPointF end = P(e.p[0].x, e.p[0].y);
        ok = path->AddLine(current, end) && ok;
        current = end;
        break;
      }
      case L_SVG_OUTLINE_CUBIC: {
        const LPointF end = P(e.p[2].x, e.p[2].y);
        ok = path->AddBezier(current, P(e.p[0].x, e.p[0].y), P(e.p[1].x, e.p[1].y), end) && ok;
        current = end;
        break;
      }
      case L_SVG_OUTLINE_CLOSE: ok = path->CloseFigure() && ok; break;
      default: break;
    }
  }
  return ok;
}

// The reverse of AddSvgOutlineToPath, taking the iterator's segment types 0, 1, 3 and 128 as move,
// line, cubic and close. An unreadable path fails before the outline is touched; a failed entry
// does not stop the rest.
bool AddPathToSvgOutline(const LGraphicsPath& path, LSvgOutline* outline) {
  LPathIterator walk(path);
  if (!walk.IsReadable()) return false;
  bool ok = true;
  for (; !walk.AtEnd(); walk.Next()) {
    const LPointF* p = walk.SegmentPoints();
    switch (walk.SegmentType()) {
      case 0: ok = outline->MoveTo(p[0].x, p[0].y) && ok; break;
      case 1: ok = outline->LineTo(p[0].x, p[0].y) && ok; break;
      case 3: ok = outline->CubicTo(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y) && ok; break;
      case 128: ok = outline->Close() && ok; break;
      default: break;
    }
  }
  return ok;
}

// ---- Brushes and pens

LBrush* MakeSvgPaintBrush(const LSvgPaint& paint, LBrush** holder, uint32_t spread) {
  // The holder owns the brush, and the returned pointer is that same brush, so a caller must not
  // delete it. The earlier brush goes even when no new one is made. Null means nothing to paint:
  // no paint kind, no stops, or no usable picture.
  delete *holder;
  *holder = nullptr;
  LBrush* brush = nullptr;
  LColourAlpha colours[L_SVG_MAX_STOPS + 2];
  float positions[L_SVG_MAX_STOPS + 2];
  switch (paint.kind) {
    case L_SVG_PAINT_COLOUR:
      brush = LBrush::LBrushFromColourAlpha(LColourAlpha{paint.colour & 0xFFFFFF, paint.alpha});
      break;
    case L_SVG_PAINT_LINEAR: {
      const int count = GradientRamp(paint, colours, positions);
      if (count == 0) break;
      const float* g = paint.geometry;
      const float dx = g[2] - g[0], dy = g[3] - g[1];
      const float length = std::sqrt(dx * dx + dy * dy);
      // The length divides the direction below, so a gradient whose ends coincide has to be dealt
      // with first.
      if (!(length > kEpsilon)) {
        // A gradient of no length shows its last colour.
        brush = LBrush::LBrushFromColourAlpha(colours[count - 1]);
        break;
      }
      // The ramp is laid along the x axis and turned into place: some GDI+
      // shaders lose a gradient whose own vector is vertical.
      brush = LBrush::LBrushLinearGradient(colours[0], colours[count - 1], P(0, 0), P(length, 0),
                                           spread == L_SVG_SPREAD_REPEAT ? 0 : 1);
      brush->SetLinearBlend(count, colours, positions);
      Gdiplus::GpMatrix* placed = nullptr;
      // Turns the x axis onto the gradient's direction and moves 0 to its start. From (10, 20) to
      // (10, 70) the length is 50, and the ramp's end (50, 0) is carried to (10, 70).
      flat::GdipCreateMatrix2(dx / length, dy / length, -dy / length, dx / length, g[0], g[1], &placed);
      Gdiplus::GpMatrix* matrix = nullptr;
      ToGdiplusMatrix(paint.gradientTransform, &matrix);
      if (placed && matrix && brush->GdiplusBrush()) {
        // The gradient's own transform comes last, acting on the ramp once it is in place.
        flat::GdipMultiplyMatrix(placed, matrix, Gdiplus::MatrixOrderAppend);
        flat::GdipSetLineTransform(static_cast<Gdiplus::GpLineGradient*>(brush->GdiplusBrush()), placed);
      }
      if (placed) flat::GdipDeleteMatrix(placed);
      if (matrix) flat::GdipDeleteMatrix(matrix);
      break;
    }
    case L_SVG_PAINT_RADIAL: {
      const int count = GradientRamp(paint, colours, positions);
      if (count == 0) break;
      brush = RadialTexture(paint.geometry, colours, positions, count, paint.gradientTransform);
      break;
    }
    case L_SVG_PAINT_IMAGE: {
      if (!paint.pattern.IsValid()) break;
      brush = LBrush::LBrushTexture(const_cast<LImage&>(paint.pattern));
      if (brush->GdiplusBrush()) {
        // Only the turn is taken from the transform, as the angle of its x axis in degrees: m[0] =
        // 0 with m[1] = 1 gives 90.
        const float degrees = float(std::atan2(paint.gradientTransform.m[1], paint.gradientTransform.m[0]) * 57.29578);
        flat::GdipRotateTextureTransform(static_cast<Gdiplus::GpTexture*>(brush->GdiplusBrush()), degrees,
                                         Gdiplus::MatrixOrderPrepend);
      }
      break;
    }
    default: break;
  }
  *holder = brush;
  return brush;
}

void SetSvgPenStyle(const LSvgShape& shape, LPenStyle* style) {
  // The record's numbers are passed on as the pen's own, so a value outside the known range falls
  // back to a butt cap or a miter join.
  const int32_t cap = int32_t(shape.lineCap <= L_SVG_CAP_ROUND ? shape.lineCap : L_SVG_CAP_BUTT);
  const int32_t join = int32_t(shape.lineJoin <= L_SVG_JOIN_ROUND ? shape.lineJoin : L_SVG_JOIN_MITER);
  style->Init(cap, cap, join, shape.miterLimit, L_DASH_SOLID);
  // The pen is already a complete solid one at this point, so each return from here on leaves a
  // usable style. The width is tested because the dashes are divided by it.
  if (shape.dashStyle != L_SVG_DASH_CUSTOM || shape.dashes.count == 0 || !(std::fabs(shape.strokeWidth) > kEpsilon))
    return;
  LArray<float> lengths;
  if (!lengths.SetCountDiscarding(shape.dashes.count)) return;
  // GDI+ measures dashes in pen widths, SVG in user units: dashes 6 and 4 on a stroke 2 wide
  // become 3 and 2.
  for (uint32_t i = 0; i < shape.dashes.count; ++i) lengths.data[i] = shape.dashes.data[i] / shape.strokeWidth;
  // SVG repeats an odd list twice over; GDI+ wants pairs of dash and gap.
  if (lengths.count % 2 == 1) {
    // The count is taken before the loop, which makes the list longer as it goes: 5, 3, 2 becomes
    // 5, 3, 2, 5, 3, 2.
    const uint32_t n = lengths.count;
    for (uint32_t i = 0; i < n; ++i) {
      const float length = lengths.data[i];  // PushBack may move the array
      if (!lengths.PushBack(length)) return;
    }
  }
  if (lengths.count > uint32_t(INT32_MAX)) return;
  style->SetDashPattern(lengths.data, int32_t(lengths.count));
}

bool AddSvgTextToPath(LGraphicsPath* path, const LStringFormat& format, const wchar_t* text, const LFontSpec& font,
                      const LPointF& origin) {
  if (path->AddString(format, text, font, origin)) return true;
  // A face GDI+ has no family for is drawn in the sans-serif family, as the
  // drawing context's fonts are.
  int status = 0;
  Gdiplus::GpFontFamily* family = CreateSansSerifFamily(&status);
  if (!family) return false;
  LFontSpec fallback = font;
  // GDI+ writes the family's name straight into the copied specification, so size and style stay
  // those of the font asked for.
  const bool named = flat::GdipGetFamilyName(family, fallback.face, LANG_NEUTRAL) == Gdiplus::Ok;
  flat::GdipDeleteFontFamily(family);
  if (!named) return false;
  // Built apart so that the path receives the fallback text only when all of it could be made, and
  // then as figures of its own, not connected to the last one.
  LGraphicsPath retry;
  if (!retry.AddString(format, text, fallback, origin)) return false;
  return path->AddPath(retry, false);
}

void SvgFontToFontSpec(const LSvgFontSpec& font, LFontSpec* spec) {
  wchar_t face[L_SVG_SHORT_TEXT];
  // The copy is bounded and ended here, so the record's face need not carry a terminator within
  // its array.
  const size_t length = wcsnlen(font.face, L_SVG_SHORT_TEXT - 1);
  wmemcpy(face, font.face, length);
  face[length] = 0;
  spec->Init(L_FONT_UNIT_WORLD, face, font.size, font.style, 1.0f);
}

// ---- The render context

LSvgRenderContext::LSvgRenderContext() { savedTransform.SetIdentity(); }

// The measuring surface points at measureImage, so it is deleted here in the body, before the
// members are destroyed. The document and the drawing context are borrowed and are not freed.
LSvgRenderContext::~LSvgRenderContext() {
  ReleaseBrushes();
  delete measureSurface;
}

// The pointers are cleared because MakeSvgPaintBrush deletes whatever its holder still points to.
void LSvgRenderContext::ReleaseBrushes() {
  delete fillBrush;
  fillBrush = nullptr;
  delete strokeBrush;
  strokeBrush = nullptr;
}

void LSvgRenderContext::Prepare(LSvgDocument* drawn, LDrawContext* target, float targetWidth, float targetHeight,
                                float dotsPerInch) {
  ReleaseBrushes();
  document = drawn;
  context = target;
  // These stay in force when a size below turns out not to be positive: the drawing is then shown
  // unscaled, though still shifted by its view box.
  scaleX = scaleY = 1.0f;
  originX = drawn->viewBoxX;
  originY = drawn->viewBoxY;
  savedTransform.SetIdentity();
  float vw = drawn->viewBoxWidth, vh = drawn->viewBoxHeight;
  // Without a view box the document's own size is the area to fit, so the fit becomes 1.
  if (IsZero(vw)) vw = drawn->width;
  if (IsZero(vh)) vh = drawn->height;
  float unit = drawn->unitX < drawn->unitY ? drawn->unitX : drawn->unitY;
  // The unit is in millimetres, and 0.0393700787 is inches per millimetre; the default makes one
  // unit 1/96 inch.
  if (!(unit > 0)) unit = 25.4f / 96.0f;
  if (!(vw > 0 && vh > 0 && drawn->width > 0 && drawn->height > 0 && targetWidth > 0 && targetHeight > 0)) return;
  const float fitX = drawn->width / vw, fitY = drawn->height / vh;
  // The smaller fit keeps the whole view box inside the document's size without distorting it.
  const float fit = fitX < fitY ? fitX : fitY;
  const float k = fit * unit * dotsPerInch * 0.03937007874015748f;
  const float widthPixels = drawn->width * unit * 0.03937007874015748f * dotsPerInch;
  const float heightPixels = drawn->height * unit * 0.03937007874015748f * dotsPerInch;
  // Unit and dots per inch stand in both k and the pixel size and cancel out, leaving target /
  // size * fit; dotsPerInch must still be positive, as it is divided by. A 200 by 100 document
  // with a 100 by 100 view box on a 400 by 200 target has a fit of 1 and scales by 2 both ways.
  scaleX = targetWidth / widthPixels * k;
  scaleY = targetHeight / heightPixels * k;
}

// Leaves the context's transform changed, so a caller that goes on drawing must save and restore
// it, as DrawSvgDocument does.
LResult DrawSvgElements(LSvgRenderContext& state, LCancelCheck& cancel) {
  LSvgDocument* document = state.document;
  LDrawContext* context = state.context;
  if (!document || !context) return L_DONE;
  // The origin is in view box units, not target pixels, so scaling and shifting cannot change
  // places.
  if (!IsZero(state.scaleX - 1.0f) || !IsZero(state.scaleY - 1.0f)) context->Scale(state.scaleX, state.scaleY);
  if (!IsZero(state.originX) || !IsZero(state.originY)) context->Translate(-state.originX, -state.originY);
  context->MultiplyTransform(document->transform);
  const int count = document->Count();
  if (count == 0) return L_DONE;
  const double step = 1.0 / count;
  double progress = 0;
  for (const LSvgElement* e = document->first; e; e = e->next) {
    state.DrawElement(*e);
    // Asked only between elements, when the element just drawn has put back its transform and
    // clip, so a cancelled drawing leaves neither behind.
    if (cancel.IsCancelled()) return L_CANCELLED;
    progress += step;
    cancel.SetProgress(progress);
  }
  return L_DONE;
}

// The kind alone decides the cast and nothing checks it, so a record's kind must match its real
// type. Polygon and polyline share one type and differ only by kind.
void LSvgRenderContext::DrawElement(const LSvgElement& e) {
  switch (e.kind) {
    case L_SVG_CIRCLE: DrawCircle(static_cast<const LSvgCircle&>(e)); break;
    case L_SVG_ELLIPSE: DrawEllipse(static_cast<const LSvgEllipse&>(e)); break;
    case L_SVG_LINE: DrawLine(static_cast<const LSvgLine&>(e)); break;
    case L_SVG_POLYGON: DrawPolygon(static_cast<const LSvgPolyShape&>(e)); break;
    case L_SVG_POLYLINE: DrawPolyline(static_cast<const LSvgPolyShape&>(e)); break;
    case L_SVG_RECT: DrawRect(static_cast<const LSvgRect&>(e)); break;
    case L_SVG_PATH: DrawPath(static_cast<const LSvgPath&>(e)); break;
    case L_SVG_IMAGE: {
      const auto& image = static_cast<const LSvgImageElement&>(e);
      if (image.bytes && image.byteCount) DrawImage(image);
      break;
    }
    case L_SVG_TEXT: DrawText(static_cast<const LSvgText&>(e)); break;
    default: break;
  }
}

// There is a single slot, so calls cannot be nested: a second save before the restore would lose
// the outer transform.
void LSvgRenderContext::SaveGraphicsState(const LSvgElement& element) {
  if (!context->GetTransform(&savedTransform)) savedTransform.SetIdentity();
  context->MultiplyTransform(element.transform);
}

void LSvgRenderContext::RestoreGraphicsState() { context->SetTransform(savedTransform); }

// True means that a clip was pushed, and exactly then the caller must pop it. Call it before
// SaveGraphicsState, as it applies the element's transform by itself.
bool LSvgRenderContext::SetClip(const LSvgElement& element) {
  if (!element.clipPath || element.clipPath->IsEmpty()) return false;
  LGraphicsPath clip;
  AddSvgOutlineToPath(*element.clipPath, &clip);
  LMatrix4F before;
  const bool saved = context->GetTransform(&before);
  // The clip's outline is in the element's coordinates, so the transform is needed while it is cut
  // and set. It is put back below, since SaveGraphicsState applies it again for the drawing.
  context->MultiplyTransform(element.transform);
  context->PushClip();
  // A clip out of reach leaves nothing to see: it clips to no area.
  LGraphicsPath lines;
  double length = 0;
  if (!CutIntoLines(clip, DeviceMatrix(*context), 0, &lines, &length)) lines.Reset();
  context->IntersectClipPath(lines);
  if (saved) context->SetTransform(before);
  return true;
}

void LSvgRenderContext::DrawCircle(const LSvgCircle& c) {
  LGraphicsPath path;
  path.AddEllipseCentre(c.cx, c.cy, c.r, c.r);
  FillAndStrokePath(c, path);
}

void LSvgRenderContext::DrawEllipse(const LSvgEllipse& e) {
  LGraphicsPath path;
  path.AddEllipseCentre(e.cx, e.cy, e.rx, e.ry);
  FillAndStrokePath(e, path);
}

void LSvgRenderContext::DrawLine(const LSvgLine& l) {
  LGraphicsPath path;
  path.AddLineXY(l.x1, l.y1, l.x2, l.y2);
  FillAndStrokePath(l, path);
}

void LSvgRenderContext::DrawPolygon(const LSvgPolyShape& polygon) {
  LGraphicsPath path;
  // An empty list leaves the path empty, and the upper limit guards the cast to int. The points
  // are passed as they lie in memory, so the record's point type must keep the layout of LPointF.
  if (polygon.points.count > 0 && polygon.points.count <= uint32_t(INT32_MAX)) {
    path.AddLines(reinterpret_cast<const LPointF*>(polygon.points.data), int(polygon.points.count));
    path.CloseFigure();
  }
  FillAndStrokePath(polygon, path);
}

void LSvgRenderContext::DrawPolyline(const LSvgPolyShape& polyline) {
  // Left open, so the stroke has two ends with caps; a fill still covers the area, as GDI+ fills
  // an open figure as if it were closed.
  LGraphicsPath path;
  if (polyline.points.count > 0 && polyline.points.count <= uint32_t(INT32_MAX))
    path.AddLines(reinterpret_cast<const LPointF*>(polyline.points.data), int(polyline.points.count));
  FillAndStrokePath(polyline, path);
}

void LSvgRenderContext::DrawPath(const LSvgPath& record) {
  LGraphicsPath path;
  // The result is not looked at: a path with a failed piece is still drawn with the pieces that
  // were added.
  BuildSvgPathGeometry(record, &path);
  FillAndStrokePath(record, path);
}

void LSvgRenderContext::DrawRect(const LSvgRect& rect) {
  LGraphicsPath path;
  AddSvgRectToPath(rect, &path);
  FillAndStrokeRect(rect, path);
}

// The outline comes in the shape's own units. The order is fixed: clip, then transform, then the
// device matrix that includes it, and at the end the reverse, so that the pop meets the same clip
// that was pushed.
void LSvgRenderContext::FillAndStrokePath(const LSvgShape& shape, LGraphicsPath& outline) {
  const bool clipped = SetClip(shape);
  SaveGraphicsState(shape);
  const LMatrix4F device = DeviceMatrix(*context);
  LGraphicsPath path;
  double length = 0;
  if (CutIntoLines(outline, device, StrokeMargin(shape, device), &path, &length)) {
    // The fill goes first so that the stroke lies over its edge. A null brush means that the part
    // is not painted.
    if (MakeSvgPaintBrush(shape.fillPaint, &fillBrush, shape.spreadMethod)) {
      path.SetFillMode(shape.fillRule == L_SVG_FILL_NONZERO);
      context->FillPath(path, *fillBrush);
    }
    LPenStyle pen;
    SetSvgPenStyle(shape, &pen);
    // Dropping the pattern leaves cap, join and miter limit as they were and makes the stroke
    // solid.
    if (TooManyDashes(shape, device, length)) pen.FreeDashPattern();
    if (MakeSvgPaintBrush(shape.strokePaint, &strokeBrush, shape.spreadMethod))
      context->StrokePath(*strokeBrush, path, shape.strokeWidth, &pen);
  }
  RestoreGraphicsState();
  if (clipped) context->PopClip();
  ReleaseBrushes();
}

void LSvgRenderContext::FillAndStrokeRect(const LSvgShape& shape, LGraphicsPath& outline) {
  const bool clipped = SetClip(shape);
  SaveGraphicsState(shape);
  const LMatrix4F device = DeviceMatrix(*context);
  LGraphicsPath path;
  double length = 0;
  // No brush has been made yet at this point, so only the transform and the clip have to be put
  // back.
  if (!CutIntoLines(outline, device, StrokeMargin(shape, device), &path, &length)) {
    RestoreGraphicsState();
    if (clipped) context->PopClip();
    return;
  }
  const LSvgPaint& fill = shape.fillPaint;
  if (MakeSvgPaintBrush(fill, &fillBrush, shape.spreadMethod)) {
    // The fill goes by the bounds of the cut outline, while the stroke follows the outline itself.
    const LRectF box = path.GetBounds();
    const float x = box.left, y = box.top, w = box.right - box.left, h = box.bottom - box.top;
    const uint32_t stops = fill.stopCount < uint32_t(L_SVG_MAX_STOPS) ? fill.stopCount : L_SVG_MAX_STOPS;
    // The radial picture is transparent outside its ellipse, so the last stop's colour is laid
    // under the whole box first. The stop count is limited as in GradientRamp, so both take the
    // same last stop.
    if (fill.kind == L_SVG_PAINT_RADIAL && stops > 0) {
      const LSvgColour& end = fill.stopColours[stops - 1];
      LBrush* under = LBrush::LBrushFromColourAlpha(LColourAlpha{end.colour & 0xFFFFFF, end.alpha});
      context->FillRectF(*under, x, y, w, h);
      delete under;
    }
    context->FillRectF(*fillBrush, x, y, w, h);
  }
  LPenStyle pen;
  SetSvgPenStyle(shape, &pen);
  if (TooManyDashes(shape, device, length)) pen.FreeDashPattern();
  if (MakeSvgPaintBrush(shape.strokePaint, &strokeBrush, shape.spreadMethod))
    context->StrokePath(*strokeBrush, path, shape.strokeWidth, &pen);
  RestoreGraphicsState();
  if (clipped) context->PopClip();
  ReleaseBrushes();
}

void LSvgRenderContext::DrawImage(const LSvgImageElement& record) {
  LImage picture;
  // Decoding comes before the clip and the transform are touched, so a picture that cannot be read
  // has nothing to undo.
  if (LoadImageFromMemory(L_IMAGE_MEMORY_PNG, &picture, record.bytes, record.byteCount) == 0 || !picture.IsValid())
    return;
  const bool clipped = SetClip(record);
  SaveGraphicsState(record);
  const LMatrix4F device = DeviceMatrix(*context);
  bool reachable = true;
  // The transform keeps straight edges straight, so no part of the picture lies farther out than
  // its farthest corner.
  for (const LPointF& corner :
       {P(record.x, record.y), P(record.x + record.drawnWidth, record.y), P(record.x, record.y + record.drawnHeight),
        P(record.x + record.drawnWidth, record.y + record.drawnHeight)})
    reachable = reachable && Reachable(ToDevice(device, corner), 0);
  if (reachable)
    context->DrawImageBuffer(picture, record.x, record.y, record.drawnWidth, record.drawnHeight, 1.0f,
                             L_INTERPOLATION_HQ_BILINEAR);
  RestoreGraphicsState();
  if (clipped) context->PopClip();
}

// A surface of one pixel is enough, as it serves only for measuring. It is kept for later texts,
// and one that turned out invalid is deleted and made anew on the next call.
bool LSvgRenderContext::EnsureTextSurface() {
  if (measureSurface && measureSurface->IsValid()) return true;
  delete measureSurface;
  measureSurface = nullptr;
  if (!measureImage.IsValid() && !measureImage.Allocate(L_PIXEL_FORMAT_BGRA32, 1, 1)) return false;
  measureSurface = new LOffscreenSurface(&measureImage);
  return measureSurface->IsValid();
}

void LSvgRenderContext::DrawText(const LSvgText& text) {
  if (!EnsureTextSurface()) return;
  const bool clipped = SetClip(text);
  MakeSvgPaintBrush(text.fillPaint, &fillBrush, text.spreadMethod);
  MakeSvgPaintBrush(text.strokePaint, &strokeBrush, text.spreadMethod);
  LFontSpec font;
  SvgFontToFontSpec(text.font, &font);
  context->SetFont(font);
  LDrawContext& measure = measureSurface->Context();
  measure.SetFont(font);
  const float ascent = GetFontAscentRatio(font);
  // Stands in when the text has no fill brush. It is deleted separately at the end, while fill
  // only borrows one of the two brushes and must not be deleted itself.
  LBrush* black = LBrush::LBrushFromColourAlpha(LColourAlpha{0, 255});
  LBrush* fill = fillBrush ? fillBrush : black;
  LStringFormat record;
  int status = 0;
  Gdiplus::GpStringFormat* format = record.CreateTypographicFormat(&status, false);
  const RECT layout = {0, 0, 1000, 1000};
  for (const LSvgTextPiece* piece = text.firstPiece; piece; piece = static_cast<const LSvgTextPiece*>(piece->next)) {
    const int length = PieceLength(piece->text);
    // Skipped before the transform is saved, so there is nothing to restore.
    if (length == 0) continue;
    wchar_t chars[L_SVG_SHORT_TEXT];
    wmemcpy(chars, piece->text, size_t(length));
    chars[length] = 0;
    // Saved and restored for each piece, so that one piece's shift and turn do not carry over into
    // the next.
    SaveGraphicsState(text);
    float w = 0, h = 0;
    measure.MeasureTextTypographic(layout, record, &w, &h, chars);
    // Puts the origin at the lower left corner of the measured box, which is why the text is drawn
    // from -h up to 0 and why the rotation turns about that corner.
    context->Translate(piece->x, piece->y + h - ascent);
    context->Rotate(piece->rotation);
    const LMatrix4F device = DeviceMatrix(*context);
    const double margin = StrokeMargin(text, device);
    bool reachable = true;
    for (const LPointF& corner : {P(0, -h), P(w, -h), P(0, 0), P(w, 0)})
      reachable = reachable && Reachable(ToDevice(device, corner), margin);
    if (!reachable) {
      // Out of reach: nothing of the piece could be drawn.
    } else if (strokeBrush) {
      // Stroked text needs outlines, which then go through the same cutting as shapes. The fill is
      // painted last here, covering the inner half of the stroke and keeping the letters' shapes
      // clear.
      LGraphicsPath glyphs, outline;
      AddSvgTextToPath(&glyphs, record, chars, font, P(0, -h));
      double length = 0;
      if (CutIntoLines(glyphs, device, margin, &outline, &length)) {
        outline.SetFillMode(true);
        context->StrokePath(*strokeBrush, outline, text.strokeWidth, nullptr);
        context->FillPath(outline, *fill);
      }
    } else if (format && context->Graphics() && context->Font() && fill->GdiplusBrush()) {
      // The box is made slightly taller than the measured text, so that rounding does not leave it
      // too short.
      const Gdiplus::RectF box(0, -h, w, h + 0.0001f);
      flat::GdipDrawString(context->Graphics(), chars, length, context->Font(), &box, format, fill->GdiplusBrush());
    }
    RestoreGraphicsState();
  }
  if (format) flat::GdipDeleteStringFormat(format);
  delete black;
  if (clipped) context->PopClip();
  ReleaseBrushes();
}

// Places the document with its upper left corner at x, y, scaled towards width by height. The
// render context lives only for this call and takes its brushes and measuring surface with it; the
// caller's transform is put back at the end.
void DrawSvgDocument(LSvgDocument* document, LDrawContext& context, float x, float y, float width, float height) {
  if (!document) return;
  LMatrix4F before;
  const bool saved = context.GetTransform(&before);
  context.Translate(x, y);
  LSvgRenderContext state;
  // The resolution given here does not affect the result, as Prepare divides it out again.
  state.Prepare(document, &context, width, height, 96.0f);
  LNeverCancel never;
  DrawSvgElements(state, never);
  if (saved) context.SetTransform(before);
}
