// The eraser and the restore brush: round dabs laid on an object (or taken
// off it) at a pointer point and along the stroke from the last one, and
// the round cursor that shows the brush. Kept apart from the canvas window
// so that tables can check the dabs a stroke lays.
#pragma once

#include "canvas/ANDrawingToolSettings.h"
#include "model/ANValueTypes.h"

class ANObject;
class LImage;

// The distance between dabs along a stroke: 0.25 / smoothing when the
// fine-stroke switch is on, else 0.01 (object units). A smoothing below 1
// becomes 1, in the settings themselves.
double EraserStrokeStep(ANDrawingToolSettings* settings, bool fineStrokes);

// The eraser (erase) or the restore brush on the object at its local time.
// The object's eraser size becomes brush size x 0.002. The composition
// point `to` is taken into the object's space; erasing adds a dab there of
// that radius, restoring removes every dab whose centre lies within the
// eraser size of it. With `from` (the last pointer point, composition
// coordinates) the stroke is filled in: a running point starts there and
// moves toward `to` by EraserStrokeStep while it is farther than one step,
// taking a dab at each stop. The object's eraser softness becomes
// (100 - smoothing) x 0.1. Answers how many places took a dab (or had
// dabs removed); a stroke that would not end (a point out of reach of the
// object's space) lays its first dab only, and a stroke stops after
// kEraserStrokeLimit places.
constexpr int kEraserStrokeLimit = 1 << 16;
int ApplyEraser(ANObject* object, double localTime, const ANPoint& to, const ANPoint* from, bool erase,
                ANDrawingToolSettings* settings, bool fineStrokes);

// The diameter of the round brush cursors in pixels for the brush size on a
// client area of width x height at the view zoom: zoom x max(width x
// 0.0015105740, height x 0.0050505050) x size / 3, rounded up and at most
// the smaller side; 0 for nothing to show.
int BrushCursorDiameter(float size, int width, int height, double zoom);
// The picture of a round cursor of that diameter (BGRA32, see-through
// around): the eraser's ring (a black ring a tenth of the diameter wide,
// 1 to 3 pixels, with a white line along its middle when it is wider than
// a pixel) or, filled, the pencil's black disc with that white line
// around. False when the image cannot be made.
bool DrawBrushCursorImage(LImage* image, int diameter, bool filled);
