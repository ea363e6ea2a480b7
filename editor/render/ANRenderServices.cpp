#include "render/ANRenderServices.h"

#include "model/ANModelHooks.h"
#include "render/ANFrameCache.h"
#include "render/ANTextOutline.h"

namespace {
void ClearFrameCache(int flag) { GetEditorFrameCache().Clear(flag != 0); }
}  // namespace

void InstallRenderServices() {
  SetFrameCacheClearHook(ClearFrameCache);
  SetTextOutlineBuilder(BuildTextOutline);
}
