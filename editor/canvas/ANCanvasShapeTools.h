// The canvas's shape drawing tools: rectangles and ellipses dragged out from
// a corner, custom shapes, poly lines and Bezier curves built click by
// click, pencil strokes and lines. The gestures are ANCanvas operations
// (ANCanvasShapeTools.cpp); what they decide without a window is here.
#pragma once

#include <windows.h>

#include "gen/LArray.h"
#include "model/ANValueTypes.h"

class ANPropertyShapePath;

// What the pointer works on in a path: the mask index (-1 the shape's own
// path), the vertex or edge index (-1 none) and the part (0 the vertex, 1
// its previous control point, 2 its next).
struct ANVertexFocus {
  int mask = -1;
  int index = -1;
  int part = 0;
};

enum : int { kVertexPartPoint = 0, kVertexPartPrevious = 1, kVertexPartNext = 2 };

// The path-building state of the canvas.
struct ANPathEditState {
  // The gesture's start in composition coordinates.
  ANPoint start;
  ANVertexFocus focus;
  // The coming button up finishes the path closed on its first vertex.
  bool closingPath = false;
  // A Bezier curve is being built: clicks with the select tool add vertices.
  bool bezierDrawing = false;
  // The path changed during the gesture (the button up refreshes the panels).
  bool pathChanged = false;
  // The gesture dragged a vertex's control points out.
  bool handlesDragged = false;
};

// The pencil's stroke while its button is down: the points it recorded, in
// the new shape's local space (the button up hands them to the shape's path
// at once) and in client pixels (the canvas draws them over its frame in the
// meantime, one segment a move, so a move costs the same however long the
// stroke has grown).
class ANPencilStroke {
 public:
  // False, with nothing recorded, when out of memory.
  bool Add(const ANPoint& local, POINT client);
  void Clear();
  int Count() const { return int(local_.count); }
  const ANPoint* LocalPoints() const { return local_.data; }
  const POINT* ClientPoints() const { return client_.data; }

 private:
  LArray<ANPoint> local_;
  LArray<POINT> client_;
};

// The client rectangle a segment drawn with a round pen of the width covers
// (a pixel more on each side, for the pen's rounding).
RECT StrokeSegmentBounds(POINT a, POINT b, int penWidth);

// The base of a new shape's name: "Line" for the line tool; else the
// tool's name with naming by tool on ("Rectangle", "Ellipse", "Custom
// Shape", "Pencil", "Poly Line", "Bezier Curve"), "Shape" otherwise.
const wchar_t* ShapeToolBaseName(int tool, bool namedByTool);
// The undo step that creates the tool's shape; null for tools that draw none.
const wchar_t* ShapeToolStepName(int tool);
// The size of a rectangle or ellipse dragged from start to p; square makes
// both components the larger of the two signed values.
ANPoint NewShapeSize(const ANPoint& start, const ANPoint& p, bool square);
// How far, in average character widths, the pointer must move before the
// pencil records a point: 1.5 less a hundredth per smoothing step.
double PencilStepChars(int smoothing);
// The pencil's stroke after the button up: smoothed with the brush size
// and the tolerance smoothing x 0.0005.
void SmoothPencilPath(ANPropertyShapePath* path, double brushSize, int smoothing);

// Per-vertex curve flags of an open figure (the segment flags of the path):
// convert to angle clears flags k - 1 (k > 0) and k, starting from the
// path's list (zeros without one); a closed figure gets n zero bytes.
// False when out of memory.
bool MarkVertexAngle(ANPropertyShapePath* path, int k);
// Convert to curve: flags k - 1 (k > 0) and k become 1, starting from the
// path's list or, without one, from a list with 1 exactly there; a closed
// figure ends with an empty list.
bool MarkVertexCurve(ANPropertyShapePath* path, int k);
// Closing an open figure: the open flag and the curve flags go.
void ClosePathFigure(ANPropertyShapePath* path);
// The neighbour whose middle with vertex k gives Convert to Curve its
// handle: k - 1 when k >= 2, else k + 1; -1 when the path has no
// neighbour for k (a single vertex).
int CurveNeighbour(int k, int count);
