// A GDI+ path held with the status of its last failing call, the geometry
// built on it (curves, arcs, rounded rectangles, bounds, widening, text and
// glyph outlines) and a walk over the path's points by segments.
// GDI+ must have been started by the program.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gen/LArray.h"
#include "gen/LGeometry.h"
#include "ui/draw/LPenStyle.h"

struct LFontSpec;
struct LMatrix4F;
struct LStringFormat;

namespace Gdiplus {
class GpPath;
}  // namespace Gdiplus

class LGraphicsPath {
 public:
  // An empty path filled by the alternate (even-odd) rule.
  LGraphicsPath();
  // A clone of the other path; its status is that of the clone alone.
  LGraphicsPath(const LGraphicsPath& other);
  LGraphicsPath& operator=(const LGraphicsPath&) = delete;
  ~LGraphicsPath();

  // Every call below keeps the status of a failing GDI+ call (0 = Ok) and
  // later calls go on; a path that could not be made stays empty. Calls that
  // answer a bool answer false when GDI+ refused them.
  int GetLastStatus() const { return status_; }
  Gdiplus::GpPath* Handle() const { return path_; }

  // A new clone (delete it), or null when it could not be made.
  LGraphicsPath* Clone() const;
  // Replaces this path by a clone of the other.
  bool CopyFrom(const LGraphicsPath& other);

  bool Reset();
  // Winding (non-zero) when true, else alternate.
  bool SetFillMode(bool winding);
  // The next segment starts a new figure; closing joins the figure's last
  // point to its first.
  bool StartFigure();
  bool CloseFigure();

  bool AddLine(const LPointF& p1, const LPointF& p2);
  bool AddLineXY(float x1, float y1, float x2, float y2);
  // From the path's last point; nothing (and true) on an empty path.
  bool LineToPoint(const LPointF& p);
  bool AddLines(const LPointF* points, int count);
  bool AddBezier(const LPointF& start, const LPointF& control1, const LPointF& control2, const LPointF& end);
  // A chain of Bezier segments: count = 3n + 1 points.
  bool AddBeziers(const LPointF* points, int count);
  // From the path's last point; nothing (and true) on an empty path.
  bool BezierTo(const LPointF& control1, const LPointF& control2, const LPointF& end);
  // The quadratic as the cubic with controls (start + 2 control) / 3 and
  // (end + 2 control) / 3.
  bool AddQuadratic(const LPointF& start, const LPointF& control, const LPointF& end);
  bool QuadraticTo(const LPointF& control, const LPointF& end);
  // The arc of the ellipse in the box from the start angle (degrees,
  // clockwise from the x axis) over 90 degrees.
  bool AddArc90(float x, float y, float w, float h, float startAngle);
  // The arc of the ellipse in the box, turned by rotation degrees about its
  // centre, from start over sweep degrees as cubic pieces of at most 45
  // degrees. A negative start counts from 360; start is clamped to 0..360,
  // sweep and rotation to -360..360.
  bool AddEllipticArc(float x, float y, float w, float h, float start, float sweep, float rotation);
  bool AddCircle(float cx, float cy, float r);
  bool AddEllipseCentre(float cx, float cy, float rx, float ry);
  bool AddRectangle(float x, float y, float w, float h);
  // Appends the other path; connect joins its first figure to the current one.
  bool AddPath(const LGraphicsPath& other, bool connect);

  // World bounds without a pen (left, top, right, bottom); zero on failure.
  LRectF GetBounds() const;
  // Bounds of a copy flattened to within 0.25.
  LRectF GetFlatBounds() const;
  // Bounds of a copy widened by a pen of the width; zero for an empty path.
  LRectF GetWidenedBounds(float width) const;
  // The points of a copy flattened to within 0.25; count 0 and nothing
  // written when it has none. False when they could not be read.
  bool GetFlatPoints(LArray<LPointF>* points) const;

  // Maps every point through the matrix's 2-D part (elements 0, 1, 4, 5, 12, 13).
  bool Transform(const LMatrix4F& matrix);
  bool Translate(float dx, float dy);
  // Replaces every curve by straight lines that stay within flatness of it;
  // figures and their closing are kept.
  bool Flatten(float flatness);
  // Replaces the path by the outline of its stroke with an opaque pen of
  // that width and style (none: flat caps, miter joins, solid): caps, joins,
  // dashes and miter limit, not the dash offset. Curves are flattened to
  // within 0.25.
  bool Widen(const LPenStyle* style, float width);
  // The text's outlines in the font (its face, style bits, and its size as
  // the em size), laid out by the format from the origin without a box.
  bool AddString(const LStringFormat& format, const wchar_t* text, const LFontSpec& font, const LPointF& origin);
  // Whether the point lies on the outline drawn with a pen of that width:
  // inside the widened, flattened outline by the non-zero winding rule.
  bool IsOutlineVisible(float x, float y, float width, const LPenStyle& style) const;
  int GetPointCount() const;

 private:
  bool Keep(int status) const {
    if (status != 0) status_ = status;
    return status == 0;
  }
  bool GetLastPoint(LPointF* point) const;

  Gdiplus::GpPath* path_ = nullptr;
  mutable int status_ = 0;
};

// The path's segments in order. At each position: SegmentType 0 starts a
// figure and 1 is a line (one point each), 3 a Bezier (three points: two
// controls and the end), 128 the close of the figure just ended (no point),
// reported before the walk moves on.
class LPathIterator {
 public:
  // Copies the path's points; IsReadable is false when they could not be
  // read (out of memory, GDI+ error), and the walk is then empty.
  explicit LPathIterator(const LGraphicsPath& path);
  LPathIterator(const LPathIterator&) = delete;
  LPathIterator& operator=(const LPathIterator&) = delete;
  ~LPathIterator();

  bool IsReadable() const { return readable_; }
  bool AtEnd() const { return index_ >= count_; }
  void Next();
  int SegmentType() const;
  int SegmentPointCount() const;
  // The segment's points (SegmentPointCount of them).
  const LPointF* SegmentPoints() const { return points_ + index_; }

 private:
  LPointF* points_ = nullptr;
  uint8_t* types_ = nullptr;
  int32_t count_ = 0;
  int32_t index_ = 0;
  bool closePending_ = false;
  bool readable_ = false;
};

// A rounded rectangle: edges and quarter arcs of radius r clockwise from the
// top edge's left end; the figure is left open.
bool AddRoundedRectToPath(LGraphicsPath* path, float x, float y, float w, float h, float radius);

// Adds the TrueType outline of the character (format: GGO_NATIVE or
// GGO_BEZIER, with GGO_GLYPH_INDEX when it is a glyph index) in the DC's font
// through the matrix, offset by (x, y), one closed figure per contour. False
// when the glyph cannot be read or its outline is not understood.
bool AddGlyphOutline(HDC dc, UINT character, LGraphicsPath* path, float x, float y, const MAT2& matrix, UINT format);
// The same for an outline already read: TTPOLYGONHEADER records with their
// curves, every size checked against the buffer.
bool AddGlyphOutlineData(const uint8_t* data, size_t size, LGraphicsPath* path, float x, float y);
// The character's advance (gmCellIncX) plus the kerning of the first pair
// (character, next) in the table; 0 when the glyph cannot be measured.
int GetGlyphAdvance(HDC dc, UINT character, UINT next, const KERNINGPAIR* pairs, int count);
// Whether the first figure, flattened and closed, has a positive sum of
// (y_i + y_(i+1)) (x_(i+1) - x_i): on screen (y down), counter-clockwise.
// False for a figure without points; true for a path without figures.
bool IsFirstSubpathPositive(const LGraphicsPath& path);

// What the underline and strike-out bars need of a text line (pixels).
struct LTextLineMetrics {
  int32_t size = 0;    // the font's em size
  int32_t ascent = 0;  // from the line's top to the baseline
  int32_t descent = 0;
  bool underline = false;
  bool strikeout = false;
};

// Adds the line's underline and strike-out bars, width long from the origin
// (the line's top left), as closed rectangles turning the way positive
// winding says, so that with the winding rule they add to glyphs turning
// that way. Thicknesses and offsets come from the DC's outline font metrics
// when it has them.
bool AddUnderlineStrikeout(const LTextLineMetrics& metrics, LGraphicsPath* path, float width, const LPointF& origin,
                           HDC dc, bool positiveWinding);
