// The effect chain of one object: its enabled effect nodes in list order,
// each as a frame filter over a still image of the object's layer.
//
// Not yet built: the effects' frame filters and the graph builder. Until they
// are, RunObjectEffectGraph applies nothing and answers false, so an object
// with an enabled effect is drawn from its plain layer (the renderer's
// fallback when an effect pass fails).
#pragma once

class ANEffectList;
class LCancelCheck;
class LImage;

// The layer with the list's enabled effects applied at the time into
// result, effectScale being the object's size on the frame (see
// MaskScaleOf). False when the chain cannot be built or run, or on cancel.
inline bool RunObjectEffectGraph(LCancelCheck& /*cancel*/, LImage& /*layer*/,
                                 ANEffectList* /*effects*/, double /*time*/,
                                 double /*effectScale*/, LImage* /*result*/) {
  return false;
}
