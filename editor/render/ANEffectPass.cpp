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

bool ApplyObjectEffectsAndMasks(LImage& layer, LCancelCheck& cancel, LImage* result, double time,
                                ANEffectList* effects, ANMaskList* masks, const ANMatrix& matrix,
                                const LRectD& bounds) {
  const bool withEffects = HasEnabledEffect(effects);
  const bool withMasks = HasEnabledMask(masks);
  if (!withEffects && !withMasks) return false;
  const double scale = MaskScaleOf(bounds, matrix);
  LImage effected;
  LImage* source = &layer;
  if (withEffects) {
    if (!RunObjectEffectGraph(cancel, layer, effects, time, scale, &effected)) return false;
    source = &effected;
  }
  if (!withMasks) return result->Assign(*source) && result->IsValid();
  LImage coverage;
  if (RenderMaskList(cancel, masks, matrix, time, scale, source->width, source->height,
                     &coverage) != AN_MASKS_READY)
    return false;
  if (!result->Allocate(L_PIXEL_FORMAT_BGRA32, source->width, source->height)) return false;
  return ApplyMaskCoverage(result, source, &coverage, cancel) && result->IsValid();
}
