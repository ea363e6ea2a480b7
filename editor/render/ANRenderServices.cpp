/*
 * Hands the layers below the renderer plain function pointers into it, so that they can clear its
 * frame cache, build text outlines, place rasters and draw quads off screen with OpenGL without
 * calling it by name.
 */
#include "render/ANRenderServices.h"

#include "model/ANModelHooks.h"
#include "render/ANFrameCache.h"
#include "render/ANTextOutline.h"
#include "render/LGLContext.h"
#include "render/LGLTexture.h"

#include "image/LColourKernels.h"
#include "image/LImage.h"
#include "image/LTurnedRegion.h"

namespace {
void ClearFrameCache(int flag) { GetEditorFrameCache().Clear(flag != 0); }

class GLEffectSurface : public ANGLEffectSurface {
 public:
  // With no output or no surface to bind, nothing is drawn or written. Past that point the frame
  // is read back even when the upload failed: output then gets a frame without the quad, and the
  // answer is false.
  bool DrawQuad(const ANGLQuad& quad, LImage& input, LImage* output) override {
    LImageInfo format;
    format.Init(L_PIXEL_FORMAT_BGRA32, quad.width, quad.height);
    if (!output || !surface_.Bind(format, quad.samples)) return false;
    LGLContext& c = surface_.Context();
    c.EnableTextures();
    bool uploaded = false;
    {
      // The texture lives inside the frame: released before the read.
      LGLTexture texture(&c);
      uploaded = texture.Upload(input);
      const uint8_t transparent[5] = {0, 0, 0, 0, 0};
      c.ClearToColor(transparent);
      for (int i = 0; i < 16; ++i) c.objectMatrix[i] = quad.matrix[i];
      c.ApplyProjection();
      if (uploaded) texture.DrawRect(quad.texture, quad.vertex);
      texture.Release();
    }
    c.DisableTextures();
    c.ReadBack(output, true);
    return uploaded;
  }

 private:
  LGLOffscreen surface_;
};

}  // namespace

ANGLEffectSurface* CreateGLEffectSurface() { return new GLEffectSurface; }

// Reports only through status, which is written on both roads and so must not be null. Without
// parameters the destination is left as it was.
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
  SetGLEffectServices({IsOpenGLAccelerated, CreateGLEffectSurface});
}
