// The motion path's keys on the canvas: where a position key and its two
// handles show (the key's value, or value plus handle offset, through the
// parent's matrix and the view) and which of them a click finds. The
// canvas's gestures over them (select, drag a key or a handle, remove with
// the right button) are in ANCanvasMotionPath.cpp.
#pragma once

#include <windows.h>

#include "model/ANKey.h"
#include "model/ANMatrix.h"
#include "model/ANValueTypes.h"

class ANObject;

// The grabbed part of a position key.
enum : int { kMotionKeyPart = 0, kMotionInHandle = 1, kMotionOutHandle = 2 };

// Parent space to client pixels: the parent's matrix (identity without a
// parent), then the view.
struct ANMotionPathMapping {
  ANMatrix parent;
  ANMatrix view;
  POINT ToClient(const ANPoint& p) const;
};

// A handle shows when its value offset is not (0, 0): which 1 the in
// handle, 2 the out handle.
bool KeyHasHandle(const ANKey<ANPoint>& key, int which);
// The display point of the key (part 0) or of its in (1) or out (2) handle.
POINT MotionKeyPoint(const ANKey<ANPoint>& key, int part, const ANMotionPathMapping& mapping);
// Whether a handle of the key can be grabbed: the in handle when the key or
// the one before it is selected, the out handle when the key or the one
// after it is selected; and only when the handle shows.
bool MotionHandleGrabbable(const ANKeyTrack<ANPoint>& track, const ANKey<ANPoint>& key, int part);
// The first key of the track (in time order) whose point, in handle or out
// handle lies within the radius of the client point: for each key its own
// point first, then its grabbable handles. Null when nothing is hit.
ANKey<ANPoint>* HitTestMotionTrack(const ANKeyTrack<ANPoint>& track, const ANMotionPathMapping& mapping,
                                   POINT point, int radius, int* part);
// The mapping of a selected object's position keys at the composition time.
void BuildMotionPathMapping(ANObject* object, double compositionTime, const ANMatrix& view,
                            ANMotionPathMapping* out);
