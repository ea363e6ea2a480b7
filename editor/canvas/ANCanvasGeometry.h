// The canvas's arithmetic, kept apart from its window so that tables can
// check it: the view transform between composition coordinates and canvas
// pixels, the part of the frame the canvas renders, hit testing of objects
// and their scale handles, the cursor a handle shows, the gesture modifier
// and the onion-skin frame choice.
//
// Composition coordinates have height 1.0, width = the aspect and the
// origin at the centre, y growing downward.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gen/LGeometry.h"
#include "model/ANMatrix.h"

class ANComposition;
class ANObject;

// What places the frame on the canvas: the composition's aspect, zoom, view
// offsets (pixels) and preview scale, and the canvas's client size.
struct ANCanvasView {
  double aspect = 0;
  double zoom = 1.0;
  double offsetX = 0;
  double offsetY = 0;
  double previewScale = 1.0;
  int width = 0;
  int height = 0;
};

// The view of the composition on a client area of that size (the identity
// view, aspect 0, without a composition).
ANCanvasView MakeCanvasView(const ANComposition* composition, int width, int height);

// Composition to client pixels: scaled by the zoom, moved to the fitted
// rectangle of the aspect centred in the client area, then by the offsets.
// The identity when the aspect, width or height is 0.
void BuildViewMatrix(const ANCanvasView& view, ANMatrix* out);
// The inverse of the view matrix applied to a client point.
ANPoint ClientToComposition(const ANCanvasView& view, double x, double y);
// The view matrix applied, both results rounded half away from zero.
POINT CompositionToClient(const ANCanvasView& view, const ANPoint& point);
// The displayed frame size (the fitted size times the zoom) and that
// rectangle in client pixels; false (all zero) for a degenerate view.
bool GetFrameRect(const ANCanvasView& view, double* width, double* height, LRectD* rect);

// What the canvas renders: only the part of the frame inside the client
// area, at the preview scale. *width and *height are 0 (and the matrix the
// identity) for a degenerate view or a frame wholly outside the canvas. The
// matrix maps composition coordinates to the rendered image's pixels; the
// image goes to the client point *left, *top (each at least 0) at its size
// divided by the preview scale.
void BuildRenderMatrix(const ANCanvasView& view, ANMatrix* out, int* width, int* height, int* left, int* top);

// Scale handles: 0..3 the corners (left/top, left/bottom, right/bottom,
// right/top), 4..7 the middles of the edges 0-1, 1-2, 2-3 and 3-0.
constexpr int kCanvasHandleCount = 8;
constexpr int kCanvasHandleAnchor = 8;
// The handle's point in composition coordinates (index clamped to 0..7).
ANPoint HandlePoint(const ANPoint corners[4], int index);
// The first handle of the object at the time whose client point lies within
// radius pixels of (x, y) (squared distances compared), or -1.
int HitTestObjectHandle(ANObject* object, double time, const ANMatrix& view, int x, int y, int radius);
// The point lies inside the object's corner quad at its local time.
bool ObjectContainsPoint(ANObject* object, double time, const ANPoint& point);
// The object under the client point at the composition's current time:
// first the selected objects in list order that are visible and not locked
// (also outside their time span), by a handle within handleRadius pixels or
// their quad; then the unselected ones active now, visible and not locked,
// by their quad. Null when none.
ANObject* HitTestObject(ANComposition* composition, const ANMatrix& view, int x, int y, int handleRadius);
// The first selected, visible object (list order) whose anchor marker lies
// within radius pixels of the client point, or null.
ANObject* HitTestAnchor(ANComposition* composition, const ANMatrix& view, int x, int y, int radius);
// The anchor marker: the position at the local time, through the parent's
// matrix when the object has a parent (composition coordinates).
ANPoint AnchorMarkerPoint(ANObject* object, double localTime);

// Cursors the canvas shows. The resize cursors name their directions.
enum ANCanvasCursor : int {
  kCanvasCursorArrow = 0,
  kCanvasCursorNorthWestSouthEast,
  kCanvasCursorNorthSouth,
  kCanvasCursorNorthEastSouthWest,
  kCanvasCursorWestEast,
  kCanvasCursorHand,
  kCanvasCursorCross,
  kCanvasCursorIBeam,
  kCanvasCursorPan,     // resource 374
  kCanvasCursorMove,    // resource 391
  kCanvasCursorPath,    // resource 412
  kCanvasCursorRotate,  // resource 427
  kCanvasCursorEraser,  // the round brush of the eraser and the restore brush
  kCanvasCursorFill,    // the picture of RCDATA 351
};
// The resize cursor of a scale handle for the object's on-screen angle
// (degrees, its rotation plus its ancestors'); mirrored (an odd number of
// negative scale products along the chain) turns corner handles by 90 and
// edge handles by 180 degrees. The arrow for an index outside 0..7.
ANCanvasCursor HandleCursor(int handle, double angle, bool mirrored);
// The object's on-screen angle and mirroring at the local time: the
// rotations of the object and its ancestors, the running sum changing sign
// at each ancestor whose scale x times scale y is negative.
void ObjectScreenAngle(ANObject* object, double localTime, double* angle, bool* mirrored);

// Gesture modifiers, from the keys held at the button down: Shift 2, else
// Ctrl 1, else Space 4, else 0; during a move drag H gives 8, V 16.
enum ANCanvasModifier : int {
  kCanvasModifierNone = 0,
  kCanvasModifierCtrl = 1,
  kCanvasModifierShift = 2,
  kCanvasModifierPan = 4,
  kCanvasModifierHorizontal = 8,
  kCanvasModifierVertical = 16,
};
ANCanvasModifier ChooseModifier(bool shift, bool ctrl, bool space);

// The rectangle with the smaller x and y as left and top.
LRectD NormalizeRect(const ANPoint& a, const ANPoint& b);

// The onion skin: slots of keyframe renders. The slot to blend under the
// frame at time t: among the filled slots whose time is below t - 1 the one
// with the greatest time (the later slot on equal times), else slot 0; -1
// when that slot is not filled or its time u is not 0 <= u < t.
constexpr int kOnionSlotCount = 15;
int ChooseOnionSlot(const int32_t* times, const bool* filled, int count, double t);
// A time at which some object has a key within 1 ms on its anchor,
// position, scale, rotation, opacity, shape path, fill colour, fill
// gradient, line colour or line width (relative to each object's start
// unless absolute).
bool IsKeyframeTime(ANComposition* composition, double t, bool absolute);
// The first count keyframe times from 0 in frame steps (the duration itself
// taken even when it is no keyframe), as the onion slots hold them; answers
// how many were found.
int CollectOnionTimes(ANComposition* composition, int32_t* times, int count);
