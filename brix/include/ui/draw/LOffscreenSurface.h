// Surfaces that are not windows: drawing code paints into an image buffer.
// LGdiSurface draws with plain GDI into a copy of the image that goes back
// into the image when the surface ends; LOffscreenSurface draws with GDI+
// straight into the image's pixels. One surface at a time per image, on the
// thread that owns the image.
#pragma once

#include <windows.h>

#include "ui/draw/LDrawContext.h"
#include "ui/draw/LDrawSurface.h"
#include "ui/draw/LGdiDrawContext.h"

class LImage;

namespace Gdiplus {
class GpBitmap;
}  // namespace Gdiplus

// A memory DC with a screen-compatible bitmap holding the image's pixels;
// the context draws there. Formats 0 and 5 (32 bits), 1 and 6 (24 bits),
// 2 (RGB565) and 3 (ARGB1555) are copied; red-first formats reach GDI in its
// own blue-first order and come back in theirs. Other formats copy nothing.
class LGdiSurface : public LDrawSurface {
 public:
  explicit LGdiSurface(LImage* image);
  // Copies the bitmap back into the image (when it has a size), then frees
  // the bitmap and the DC.
  ~LGdiSurface() override;
  LGdiSurface(const LGdiSurface&) = delete;
  LGdiSurface& operator=(const LGdiSurface&) = delete;

  LGdiDrawContext& Context() { return context_; }
  // False when the DC or the bitmap could not be made; the context then has
  // no DC.
  bool IsValid() const { return bitmap_ != nullptr; }

 private:
  LGdiDrawContext context_;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  LImage* image_ = nullptr;
};

// A GDI+ bitmap over the image's own pixels with the context's graphics on
// it: drawing lands in the image at once (after Flush for what GDI+ may still
// hold), nothing is copied. Formats 0 to 4 are drawn on; other formats (YUV,
// red-first, indexed) leave the context without graphics, and every drawing
// call then does nothing. GDI+ must have been started.
class LOffscreenSurface : public LDrawSurface {
 public:
  explicit LOffscreenSurface(LImage* image);
  ~LOffscreenSurface() override;
  LOffscreenSurface(const LOffscreenSurface&) = delete;
  LOffscreenSurface& operator=(const LOffscreenSurface&) = delete;

  LDrawContext& Context() { return context_; }
  bool IsValid() const { return context_.Graphics() != nullptr; }
  // Has GDI+ finish what it drew; false when it reports a failure.
  bool Flush();

 private:
  LDrawContext context_;
  Gdiplus::GpBitmap* bitmap_ = nullptr;
  LImage* image_ = nullptr;
};

// Holder replacers: delete the surface in the holder, then store the new one.
void ReplaceGdiSurface(LGdiSurface** holder, LGdiSurface* surface);
void ReplaceOffscreenSurface(LOffscreenSurface** holder, LOffscreenSurface* surface);
