/*
 * Reads and sets the mapping between logical units and pixels of a GDI context. Both setters
 * reduce to SetWindowExtent, which first reports the scales in force and then sets the window and
 * viewport extents. The scale is logical units per pixel, window extent over viewport extent.
 */
#include "ui/draw/LDrawSurface.h"

#include <windows.h>

#include "ui/draw/LGdiDrawContext.h"

namespace {

bool IsRelative(int mode) { return mode == 1 || mode == 3; }

void Put(float* out, float value) {
  if (out) *out = value;
}

}  // namespace

bool LDrawSurface::GetLogicalScale(LGdiDrawContext* context, float* scaleX, float* scaleY) {
  // Zeroed first, so a failed read leaves 0 in the outputs and not old values.
  Put(scaleX, 0.0f);
  Put(scaleY, 0.0f);
  HDC dc = context ? context->Dc() : nullptr;
  SIZE window = {0, 0}, viewport = {0, 0};
  if (!dc || !GetWindowExtEx(dc, &window) || !GetViewportExtEx(dc, &viewport)) return false;
  Put(scaleX, viewport.cx != 0 ? float(window.cx) / float(viewport.cx) : 0.0f);
  Put(scaleY, viewport.cy != 0 ? float(window.cy) / float(viewport.cy) : 0.0f);
  return true;
}

// Window extent := (ex, ey), relative to the current scales in modes 1 and
// 3; viewport extent := the surface's size.
bool LDrawSurface::SetWindowExtent(LGdiDrawContext* context, float ex, float ey, float* currentX, float* currentY,
                                   int mode) {
  float sx = 0.0f, sy = 0.0f;
  // Read before anything changes, because the caller gets the previous scales and the relative
  // modes multiply by them.
  const bool known = GetLogicalScale(context, &sx, &sy);
  Put(currentX, sx);
  Put(currentY, sy);
  if (!known) return false;
  if (IsRelative(mode)) {
    ex *= sx;
    ey *= sy;
  }
  HDC dc = context->Dc();
  // The window extent goes first, as isotropic mapping requires. The conversion to int drops any
  // fraction.
  const bool window = SetWindowExtEx(dc, int(ex), int(ey), nullptr) != 0;
  const bool viewport = SetViewportExtEx(dc, width, height, nullptr) != 0;
  return window && viewport;
}

bool LDrawSurface::SetLogicalExtent(LGdiDrawContext* context, int x, int y, float* currentX, float* currentY,
                                    int mode) {
  return SetWindowExtent(context, float(x), float(y), currentX, currentY, mode);
}

bool LDrawSurface::SetLogicalScale(LGdiDrawContext* context, float scaleX, float scaleY, float* currentX,
                                   float* currentY, int mode) {
  // With a surface 400 wide, a scale of 2 gives a window extent of 800, and 800 / 400 reads back
  // as 2. In mode 1 with a current scale of 2 the extent becomes 1600, so the scale becomes 4.
  return SetWindowExtent(context, scaleX * float(width), scaleY * float(height), currentX, currentY, mode);
}
