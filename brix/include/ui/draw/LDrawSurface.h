// The base of everything with a pixel size that lends it to a drawing
// context's mapping: custom windows, off-screen surfaces, dialog background
// painters.
#pragma once

#include <cstdint>

class LGdiDrawContext;

// Modes of the two setters: 1 and 3 make the change relative to the
// context's current mapping (the given values are multiplied by the current
// scales); any other value sets them as they are.
class LDrawSurface {
 public:
  LDrawSurface() = default;
  LDrawSurface(int32_t width, int32_t height) : width(width), height(height) {}

  // Window extent := (scaleX x width, scaleY x height), so that one pixel of
  // the surface shows that many logical units; the viewport extent := the
  // surface's size. The scales in force before are written to the outputs
  // (either may be null). The DC's mapping mode must allow scaling
  // (MM_ANISOTROPIC or MM_ISOTROPIC), which the caller sets. False when the
  // context has no DC or GDI refuses the extents.
  virtual bool SetLogicalScale(LGdiDrawContext* context, float scaleX, float scaleY, float* currentX, float* currentY,
                               int mode);
  // The same with (x, y) as the new window extent.
  virtual bool SetLogicalExtent(LGdiDrawContext* context, int x, int y, float* currentX, float* currentY, int mode);
  // Window extent / viewport extent of the context's DC per axis (0 for an
  // axis whose viewport extent is 0). False, with the outputs 0, when the
  // context has no DC or GDI cannot tell.
  virtual bool GetLogicalScale(LGdiDrawContext* context, float* scaleX, float* scaleY);
  virtual ~LDrawSurface() = default;

  int32_t width = 0;
  int32_t height = 0;

 private:
  bool SetWindowExtent(LGdiDrawContext* context, float ex, float ey, float* currentX, float* currentY, int mode);
};
