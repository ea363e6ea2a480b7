// The effect pass of an object's layer: its effects, then its masks. Runs on
// the drawing thread or on a render job's thread, on the lists it is given.
#pragma once

#include "gen/LGeometry.h"

class ANEffectList;
class ANMaskList;
class ANMatrix;
class LCancelCheck;
class LImage;

// True when the list holds an enabled mask (HasEnabledEffect is the model's,
// model/ANPropertyTree.h).
bool HasEnabledMask(const ANMaskList* masks);

// How an effect pass ended. "Nothing" (no enabled effect or mask) asks the
// caller to show the plain layer; a failed or cancelled pass has no layer to
// show at all.
enum ANEffectPassResult {
  AN_EFFECT_PASS_NOTHING = 0,
  AN_EFFECT_PASS_DONE = 1,
  AN_EFFECT_PASS_FAILED = 2,
  AN_EFFECT_PASS_CANCELLED = 3,
};

// result = the plain layer (BGRA32, straight alpha) with the enabled effects
// applied at the time, then its alpha multiplied by the coverage of the
// enabled masks. matrix maps the object's space to layer pixels and bounds
// are the object's own bounds at the time. A pass during which the check
// reported cancellation answers cancelled, whatever its steps answered, so
// that a half-made layer is never taken for a finished one.
ANEffectPassResult RunObjectEffectPass(LImage& layer, LCancelCheck& cancel, LImage* result, double time,
                                       ANEffectList* effects, ANMaskList* masks, const ANMatrix& matrix,
                                       const LRectD& bounds);

// RunObjectEffectPass answering true only for a finished layer.
bool ApplyObjectEffectsAndMasks(LImage& layer, LCancelCheck& cancel, LImage* result, double time,
                                ANEffectList* effects, ANMaskList* masks, const ANMatrix& matrix,
                                const LRectD& bounds);
