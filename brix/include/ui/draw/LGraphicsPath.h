// A GDI+ path held with the status of its last failing call, the pen style
// used to widen and hit-test outlines, and a walk over the path's points.
// GDI+ must have been started by the program.
#pragma once

#include <cstdint>

#include "gen/LGeometry.h"
#include "ui/draw/LPenStyle.h"

struct LMatrix4F;

namespace Gdiplus {
class GpPath;
}  // namespace Gdiplus

class LGraphicsPath {
 public:
  // An empty path filled by the alternate (even-odd) rule.
  LGraphicsPath();
  // A clone of the other path (its status when cloning fails).
  LGraphicsPath(const LGraphicsPath& other);
  LGraphicsPath& operator=(const LGraphicsPath&) = delete;
  ~LGraphicsPath();

  // Every call below keeps the status of a failing GDI+ call (0 = Ok) and
  // later calls go on; a path that could not be made stays empty.
  int GetLastStatus() const { return status_; }
  Gdiplus::GpPath* Handle() const { return path_; }

  void Reset();
  void AddLine(float x1, float y1, float x2, float y2);
  void AddBezier(const LPointF points[4]);
  // A chain of Bezier segments: count = 3n + 1 points.
  void AddBeziers(const LPointF* points, int count);
  // Maps every point through the matrix's 2-D part (elements 0, 1, 4, 5, 12, 13).
  void Transform(const LMatrix4F& matrix);
  // Replaces every curve by straight lines that stay within flatness of it;
  // figures and their closing are kept.
  void Flatten(float flatness);
  // Replaces the path by the outline of its stroke with a pen of that width
  // and style; curves are flattened to within flatness.
  void Widen(float width, const LPenStyle& style, float flatness);
  // Whether the point lies on the outline drawn with a pen of that width:
  // inside the widened, flattened outline by the non-zero winding rule.
  bool IsOutlineVisible(float x, float y, float width, const LPenStyle& style);
  int GetPointCount() const;

 private:
  void Keep(int status) {
    if (status != 0) status_ = status;
  }

  Gdiplus::GpPath* path_ = nullptr;
  int status_ = 0;
};

// One step of a path: type 0 start of a figure and 1 line (one point each),
// 3 Bezier (three points), 128 close of the figure (no point).
struct LPathStep {
  int32_t type = 0;
  int32_t count = 0;
  const LPointF* points = nullptr;
};

// Walks a snapshot of a path's points by steps.
class LGraphicsPathWalker {
 public:
  // False when the path's points cannot be read (out of memory, GDI+ error).
  bool Attach(const LGraphicsPath& path);
  LGraphicsPathWalker() = default;
  LGraphicsPathWalker(const LGraphicsPathWalker&) = delete;
  LGraphicsPathWalker& operator=(const LGraphicsPathWalker&) = delete;
  ~LGraphicsPathWalker();

  // The next step; false at the end.
  bool Next(LPathStep* step);

 private:
  LPointF* points_ = nullptr;
  uint8_t* types_ = nullptr;
  int32_t count_ = 0;
  int32_t index_ = 0;
  bool closePending_ = false;
};
