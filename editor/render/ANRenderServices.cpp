#include "render/ANRenderServices.h"

#include "model/ANModelHooks.h"
#include "render/ANFrameCache.h"
#include "render/ANTextOutline.h"

#include "image/LColourKernels.h"
#include "image/LImage.h"
#include "image/LTurnedRegion.h"

namespace {
void ClearFrameCache(int flag) { GetEditorFrameCache().Clear(flag != 0); }
}  // namespace

void PlaceRaster(LImage& destination, const void* parameters, int* status, LImage& source, int bytesPerPixel) {
  if (!parameters) {
    *status = L_FAILED;
    return;
  }
  const ANRegionTransform& place = *static_cast<const ANRegionTransform*>(parameters);
  LResult result = L_DONE;
  CopyTurnedRegion(destination, &result, source, place.angle, bytesPerPixel, place.left, place.top, place.right,
                   place.bottom);
  *status = result;
}

void InstallRenderServices() {
  SetFrameCacheClearHook(ClearFrameCache);
  SetTextOutlineBuilder(BuildTextOutline);
  SetRasterPlacement(PlaceRaster);
}
