/*
 * Turns one object's plain layer into its finished one in up to two steps, the effect chain and
 * then the mask coverage. RunObjectEffectPass looks for enabled work first, keeps the output of
 * each step in a local image that feeds the next, and writes result last. Any step that fails ends
 * the pass at once through Failure, which sorts a cancel from a real error.
 */
#include "render/ANEffectPass.h"

#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "model/ANMask.h"
#include "model/ANMatrix.h"
#include "model/ANPropertyTree.h"
#include "render/ANEffectGraph.h"
#include "render/ANMaskRender.h"

bool HasEnabledMask(const ANMaskList* masks) {
  for (ANNode* n = masks ? masks->children : nullptr; n; n = n->next)
    if (n->type == AN_TYPE_PROPERTY_MASK && static_cast<ANMask*>(n)->enabled) return true;
  return false;
}

namespace {

// The steps answer just true or false, so the check itself is asked why one stopped.
ANEffectPassResult Failure(LCancelCheck& cancel) {
  return cancel.IsCancelled() ? AN_EFFECT_PASS_CANCELLED : AN_EFFECT_PASS_FAILED;
}

}  // namespace

ANEffectPassResult RunObjectEffectPass(LImage& layer, LCancelCheck& cancel, LImage* result, double time,
                                       ANEffectList* effects, ANMaskList* masks, const ANMatrix& matrix,
                                       const LRectD& bounds) {
  const bool withEffects = HasEnabledEffect(effects);
  const bool withMasks = HasEnabledMask(masks);
  // Tested before result, so a pass with nothing enabled answers NOTHING even when result is null.
  if (!withEffects && !withMasks) return AN_EFFECT_PASS_NOTHING;
  if (!result) return AN_EFFECT_PASS_FAILED;
  const double scale = MaskScaleOf(bounds, matrix);
  LImage effected;
  LImage* source = &layer;
  if (withEffects) {
    if (!RunObjectEffectGraph(cancel, layer, effects, time, scale, &effected)) return Failure(cancel);
    source = &effected;
  }
  if (!withMasks) {
    if (!result->Assign(*source) || !result->IsValid()) return Failure(cancel);
  } else {
    // The coverage takes the size of source, not of layer, so that it matches the image it is
    // multiplied into.
    LImage coverage;
    if (RenderMaskList(cancel, masks, matrix, time, scale, source->width, source->height, &coverage) !=
        AN_MASKS_READY)
      return Failure(cancel);
    if (!result->Allocate(L_PIXEL_FORMAT_BGRA32, source->width, source->height) ||
        !ApplyMaskCoverage(result, source, &coverage, cancel) || !result->IsValid())
      return Failure(cancel);
  }
  // The last word is the check's: a cancel that came while the steps ran
  // (and that a step did not look at) still cancels the pass.
  return cancel.IsCancelled() ? AN_EFFECT_PASS_CANCELLED : AN_EFFECT_PASS_DONE;
}

// NOTHING gives false here as well, so false alone does not mean an error.
bool ApplyObjectEffectsAndMasks(LImage& layer, LCancelCheck& cancel, LImage* result, double time,
                                ANEffectList* effects, ANMaskList* masks, const ANMatrix& matrix,
                                const LRectD& bounds) {
  return RunObjectEffectPass(layer, cancel, result, time, effects, masks, matrix, bounds) == AN_EFFECT_PASS_DONE;
}
