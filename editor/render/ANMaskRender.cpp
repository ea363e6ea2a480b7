/*
 * Renders an object's enabled masks into one coverage image. RenderObjectMasks finds the mask
 * list, derives a scale from the object's bounds through MaskScaleOf and passes both to
 * RenderMaskList, which draws the masks and adds them up. With AN_MASKS_NONE coverage is left
 * untouched; after AN_MASKS_FAILED its content may be partial.
 */
#include "render/ANMaskRender.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "gen/LCancelCheck.h"
#include "image/LImage.h"
#include "model/ANFileTags.h"
#include "model/ANMask.h"
#include "model/ANMatrix.h"
#include "model/ANObject.h"

// Averages the lengths of the transformed top and left edges and divides by 10000, so moving or
// rotating the layer does not change it. Edges of 1920 and 1080 give 3000 * 0.00005 = 0.15.
double MaskScaleOf(const LRectD& bounds, const ANMatrix& matrix) {
  ANPoint topLeft{bounds.left, bounds.top};
  ANPoint topRight{bounds.right, bounds.top};
  ANPoint bottomLeft{bounds.left, bounds.bottom};
  matrix.TransformPoint(&topLeft);
  matrix.TransformPoint(&topRight);
  matrix.TransformPoint(&bottomLeft);
  const double w = std::hypot(topRight.x - topLeft.x, topRight.y - topLeft.y);
  const double h = std::hypot(bottomLeft.x - topLeft.x, bottomLeft.y - topLeft.y);
  return (w + h) * 0.00005;
}

int RenderMaskList(LCancelCheck& cancel, ANMaskList* masks, const ANMatrix& matrix, double time,
                   double scale, int width, int height, LImage* coverage) {
  int enabled = 0;
  for (ANMask* m = masks ? masks->First() : nullptr; m; m = static_cast<ANMask*>(m->next))
    if (m->enabled) ++enabled;
  if (enabled == 0) return AN_MASKS_NONE;
  if (!coverage->Allocate(L_PIXEL_FORMAT_BGRA32, width, height) || !coverage->GetBits())
    return AN_MASKS_FAILED;
  // A single mask is drawn straight into coverage, which saves the second image and the adding.
  if (enabled == 1) {
    for (ANMask* m = masks->First(); m; m = static_cast<ANMask*>(m->next))
      if (m->enabled)
        return m->Render(cancel, coverage, matrix, time, scale) ? AN_MASKS_READY
                                                                : AN_MASKS_FAILED;
  }
  LImage one;
  if (!one.Allocate(L_PIXEL_FORMAT_BGRA32, width, height)) return AN_MASKS_FAILED;
  // The sums below read coverage before writing it, so each row must start at zero.
  for (int y = 0; y < height; ++y)
    memset(coverage->GetBits() + intptr_t(y) * coverage->stride0, 0, size_t(width) * 4);
  for (ANMask* m = masks->First(); m; m = static_cast<ANMask*>(m->next)) {
    if (!m->enabled) continue;
    // Render clears the image to opaque black first.
    if (!m->Render(cancel, &one, matrix, time, scale)) return AN_MASKS_FAILED;
    for (int y = 0; y < height; ++y) {
      uint8_t* to = coverage->GetBits() + intptr_t(y) * coverage->stride0;
      const uint8_t* from = one.GetBits() + intptr_t(y) * one.stride0;
      // Overlapping masks add up, held to 255: 200 + 100 gives 255, where a plain byte would wrap
      // to 44.
      for (int x = 0; x < width * 4; ++x) {
        const int sum = to[x] + from[x];
        to[x] = static_cast<uint8_t>(sum > 255 ? 255 : sum);
      }
    }
  }
  return AN_MASKS_READY;
}

int RenderObjectMasks(LCancelCheck& cancel, ANObject* object, const ANMatrix& matrix, double time,
                      int width, int height, LImage* coverage) {
  ANPropertyNode* found = object ? ANPropertyNode::FindById(object, anprop::kMaskList) : nullptr;
  // The cast to ANMaskList below relies on this type check.
  if (!found || found->type != AN_TYPE_PROPERTY_MASK_LIST) return AN_MASKS_NONE;
  const double scale = MaskScaleOf(object->GetBoundsAt(time), matrix);
  return RenderMaskList(cancel, static_cast<ANMaskList*>(found), matrix, time, scale, width, height,
                        coverage);
}
