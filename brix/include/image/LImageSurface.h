// Bridges that let GDI and GDI+ draw into an image: a GDI memory bitmap
// holding a copy of the image's pixels (LGdiSurface) and a GDI+ bitmap over
// the image's own pixels (LOffscreenSurface). The drawing contexts that the
// user-interface toolkit puts on top of them are not part of these bridges.
#pragma once

#include <windows.h>

#include <cstdint>

class LImage;

namespace Gdiplus {
class GpBitmap;
class GpGraphics;
}  // namespace Gdiplus

#include "image/LImageGdiplus.h"

// A memory device context with a screen-compatible bitmap that holds a copy
// of the image. The image is not owned.
struct LGdiSurface {
  LGdiSurface() = default;
  ~LGdiSurface();
  LGdiSurface(const LGdiSurface&) = delete;
  LGdiSurface& operator=(const LGdiSurface&) = delete;

  // Makes the DC and bitmap for the image and copies the pixels in; false
  // when the DC or bitmap cannot be made.
  bool Bind(LImage* image);
  // Copies the bitmap back into the image (on destruction too), selects the
  // old object back and deletes the bitmap and DC.
  void Unbind();

  LImage* image = nullptr;
  int width = 0;
  int height = 0;
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
  RECT clip = {0, 0, 0, 0};
};

// Copies the surface's bitmap back into its image (all rows, through the
// surface's DC); nothing when the image has no width or height.
void CopyBitmapToImage(LGdiSurface* surface);

// A GDI+ bitmap over the image's pixels and a GDI+ graphics drawing into
// it; drawing lands in the image at once. GDI+ must have been started.
struct LOffscreenSurface {
  LOffscreenSurface() = default;
  ~LOffscreenSurface();
  LOffscreenSurface(const LOffscreenSurface&) = delete;
  LOffscreenSurface& operator=(const LOffscreenSurface&) = delete;

  // (Re)creates the bitmap and graphics for the image; the surface has no
  // graphics when the image is invalid or its format is not one GDI+ can
  // address. True when it has a graphics afterwards.
  bool AttachImage(LImage* image);
  void Release();

  LImage* image = nullptr;
  int width = 0;
  int height = 0;
  Gdiplus::GpBitmap* bitmap = nullptr;
  Gdiplus::GpGraphics* graphics = nullptr;
  RECT clip = {0, 0, 0, 0};
};
