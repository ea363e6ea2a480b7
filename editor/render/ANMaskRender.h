// The renderer's mask step: an object's enabled masks combined into one
// coverage image that ApplyMaskCoverage (model/ANMask.h) then applies.
#pragma once

#include "gen/LGeometry.h"

class ANMaskList;
class ANMatrix;
class ANObject;
class LCancelCheck;
class LImage;

enum ANMaskStepResult : int {
  AN_MASKS_NONE = 0,    // no enabled mask: the object is drawn unmasked
  AN_MASKS_READY = 1,   // the coverage image holds the combined masks
  AN_MASKS_FAILED = 2,  // a mask could not be rendered or the work was cancelled:
                        // the object is not drawn
};

// The size of an object on the target that feathering is relative to:
// (w + h) x 0.00005, w and h the lengths of the bounds' top and left edges
// mapped by the matrix.
double MaskScaleOf(const LRectD& bounds, const ANMatrix& matrix);

// Makes the coverage a BGRA32 image of width x height holding the list's
// enabled masks: one mask rendered straight into it, several each rendered
// into a cleared image and added channel by channel, every sum limited to
// 255. The coverage is left alone when no mask is enabled.
int RenderMaskList(LCancelCheck& cancel, ANMaskList* masks, const ANMatrix& matrix, double time,
                   double scale, int width, int height, LImage* coverage);

// RenderMaskList for the object's masks at the time, matrix mapping the
// object's space to target pixels, with the scale of the object's bounds at
// that time. An object without a mask list gets none made.
int RenderObjectMasks(LCancelCheck& cancel, ANObject* object, const ANMatrix& matrix, double time,
                      int width, int height, LImage* coverage);
