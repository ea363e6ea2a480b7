// The effect pass of an object's layer: its effects, then its masks. Runs on
// the drawing thread or on a render job's thread, on the lists it is given.
#pragma once

#include "gen/LGeometry.h"

class ANEffectList;
class ANMaskList;
class ANMatrix;
class LCancelCheck;
class LImage;

// True when the list holds an enabled effect / an enabled mask.
bool HasEnabledEffect(const ANEffectList* effects);
bool HasEnabledMask(const ANMaskList* masks);

// result = the plain layer (BGRA32, straight alpha) with the enabled effects
// applied at the time, then its alpha multiplied by the coverage of the
// enabled masks. matrix maps the object's space to layer pixels and bounds
// are the object's own bounds at the time. False when there is nothing to
// apply, when an effect or mask fails, or on cancel.
bool ApplyObjectEffectsAndMasks(LImage& layer, LCancelCheck& cancel, LImage* result, double time,
                                ANEffectList* effects, ANMaskList* masks, const ANMatrix& matrix,
                                const LRectD& bounds);
