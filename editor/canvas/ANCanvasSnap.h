// Snapping on the canvas: dragged corners pulled onto the corners and edges
// of other objects and of the frame (SnapPointsToQuads), or onto the canvas
// grid (ANCanvasGrid), which also draws itself. Settings of "Settings":
// "EnableSnapping" (object snapping, default on), "EnableCanvasSnapping"
// (grid snapping, default off), "EnableCanvasGrid" (grid shown, default
// off), "SnappingGridCellSize" (default 50).
#pragma once

#include <windows.h>

#include <cstdint>

#include "canvas/ANCanvasGeometry.h"
#include "gen/LArray.h"
#include "model/ANMatrix.h"

// Four points around a shape; edge k runs from corner k to corner k + 1.
struct ANSnapQuad {
  ANPoint corners[4];
};

// Appends a copy of the quad; false when out of memory.
bool AppendQuad(LArray<ANSnapQuad>* quads, const ANPoint corners[4]);

// The offset to add to every moving point: the nearest corner within reach
// (threshold: a squared distance in composition units), else the nearest
// edge point, or a two-edge fit across a corner when two moving points meet
// the two edges of one corner; (0, 0) when nothing is in reach. Ties keep
// the earlier candidate (points, then quads, then corners in order).
ANPoint SnapPointsToQuads(const ANPoint* points, int pointCount, const ANSnapQuad* quads, int quadCount,
                          double threshold);
// The squared composition distance of 10 client pixels of the view.
double CanvasSnapThreshold(const ANMatrix& view);

// The grid shown over the frame, computed from the aspect terms, the cell
// size and the view.
class ANCanvasGrid {
 public:
  explicit ANCanvasGrid(int cellSize);

  void SetCellSize(int cellSize) { cellSize_ = cellSize > 0 ? cellSize : 50; }
  // The lines for the aspect terms, the shown step for the view, and the
  // segments to draw (client pixels); nothing for a zero aspect.
  void Update(int aspectW, int aspectH, const ANCanvasView& view);
  // The offset that snaps the points to the shown lines: each point inside
  // the frame snaps to the corners and edges of its cell within 10 pixels.
  ANPoint SnapPoints(const ANPoint* points, int count, int aspectW, int aspectH, const ANCanvasView& view);
  ANPoint SnapPoint(const ANPoint& point, int aspectW, int aspectH, const ANCanvasView& view) {
    return SnapPoints(&point, 1, aspectW, aspectH, view);
  }
  // Draws the segments of the last update with a one-pixel pen of the
  // colour on the device context.
  void DrawGdi(HDC dc, COLORREF colour) const;

  const LArray<double>& VerticalLines() const { return vertical_; }
  const LArray<double>& HorizontalLines() const { return horizontal_; }
  int Step() const { return step_; }
  // Segments as x1, y1, x2, y2.
  const LArray<RECT>& Segments() const { return segments_; }
  const LArray<ANSnapQuad>& Cells() const { return cells_; }

 private:
  void ComputeLines(int aspectW, int aspectH);
  void ComputeStep();
  bool VisibleRect(LRectD* out) const;
  double DrawnSpacing() const;
  void BuildSegments();
  void BuildCellsAround(const ANPoint* points, int count);

  LArray<double> vertical_;
  LArray<double> horizontal_;
  int step_ = 1;
  int cellSize_ = 50;
  int aspectW_ = 0;
  int aspectH_ = 0;
  ANCanvasView view_;
  ANMatrix matrix_;
  LArray<ANSnapQuad> cells_;
  LArray<RECT> segments_;
};

// The grid's colour: light grey with the white-grid variant on, else green.
COLORREF CanvasGridColour();
