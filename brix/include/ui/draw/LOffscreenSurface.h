// Surfaces that are not windows: drawing code paints into an image buffer.
// LGdiSurface draws with plain GDI into a copy of the image that goes back
// into the image when the surface ends; LOffscreenSurface draws with GDI+
// straight into the image's pixels. One surface at a time per image, on the
// thread that owns the image.
#pragma once

#include <windows.h>

#include "ui/draw/LGdiDrawContext.h"

class LImage;

// A memory DC with a screen-compatible bitmap holding the image's pixels;
// the context draws there. Formats 0 and 5 (32 bits), 1 and 6 (24 bits),
// 2 (RGB565) and 3 (ARGB1555) are copied; red-first formats reach GDI in its
// own blue-first order and come back in theirs. Other formats copy nothing.
class LGdiSurface {
 public:
  explicit LGdiSurface(LImage* image);
  // Copies the bitmap back into the image (when it has a size), then frees
  // the bitmap and the DC.
  ~LGdiSurface();
  LGdiSurface(const LGdiSurface&) = delete;
  LGdiSurface& operator=(const LGdiSurface&) = delete;

  LGdiDrawContext& Context() { return context_; }
  // False when the DC or the bitmap could not be made; the context then has
  // no DC.
  bool IsValid() const { return bitmap_ != nullptr; }

  int width = 0;
  int height = 0;

 private:
  LGdiDrawContext context_;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  LImage* image_ = nullptr;
};
