/*
 * Makes an image drawable in two ways. The GDI surface copies the pixels into a screen-compatible
 * bitmap on Bind and back on Unbind, so the image shows the drawing only after that. The GDI+
 * surface wraps the image's own memory, so drawing lands there directly. Both keep a plain pointer
 * to the image, which must outlive the binding.
 */
#include "image/LImageSurface.h"

#include "image/LImage.h"
#include "image/LImageGdiplus.h"
#include "image/LPixelFormat.h"

#include <objidl.h>
#include <gdiplus.h>

namespace flat = Gdiplus::DllExports;

// ---------------------------------------------------------------------------
// GDI

void CopyBitmapToImage(LGdiSurface* surface) {
  LImage* image = surface->image;
  if (!image || image->width == 0 || image->height == 0 || !surface->bitmap) return;
  uint8_t* bits = image->GetBits();
  if (!bits) return;
  BITMAPV4HEADER header;
  MakeBitmapV4Header(image->height, &header, image->format, image->width);
  GetDIBits(surface->dc, surface->bitmap, 0, static_cast<UINT>(image->height), bits,
            reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
}

LGdiSurface::~LGdiSurface() { Unbind(); }

bool LGdiSurface::Bind(LImage* target) {
  Unbind();
  if (!target) return false;
  image = target;
  width = target->width;
  height = target->height;
  HDC screen = GetDC(nullptr);
  dc = CreateCompatibleDC(screen);
  // Made from the screen DC because a new memory DC holds a monochrome bitmap, and a bitmap
  // compatible with it would be monochrome too.
  bitmap = dc ? CreateCompatibleBitmap(screen, width, height) : nullptr;
  ReleaseDC(nullptr, screen);
  if (!dc || !bitmap) {
    if (dc) DeleteDC(dc);
    dc = nullptr;
    image = nullptr;
    return false;
  }
  if (uint8_t* bits = target->GetBits()) {
    BITMAPV4HEADER header;
    MakeBitmapV4Header(height, &header, target->format, width);
    SetDIBits(dc, bitmap, 0, static_cast<UINT>(height), bits,
              reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
  }
  previous = SelectObject(dc, bitmap);
  clip = {0, 0, width, height};
  SetBkMode(dc, TRANSPARENT);
  return true;
}

void LGdiSurface::Unbind() {
  if (!dc) return;
  // The copy needs image, dc and bitmap, so it comes before they are let go. Then the previous
  // object is selected back, because a bitmap still selected into a DC cannot be deleted.
  CopyBitmapToImage(this);
  if (previous) SelectObject(dc, previous);
  DeleteObject(bitmap);
  DeleteDC(dc);
  dc = nullptr;
  bitmap = nullptr;
  previous = nullptr;
  image = nullptr;
}

// ---------------------------------------------------------------------------
// GDI+

LOffscreenSurface::~LOffscreenSurface() { Release(); }

void LOffscreenSurface::Release() {
  // The graphics object draws on the bitmap, so it goes first.
  if (graphics) flat::GdipDeleteGraphics(graphics);
  if (bitmap) flat::GdipDisposeImage(bitmap);
  graphics = nullptr;
  bitmap = nullptr;
}

bool LOffscreenSurface::AttachImage(LImage* target) {
  if (!target || !target->IsValid()) return false;
  if (graphics) flat::GdipDeleteGraphics(graphics);
  graphics = nullptr;
  image = target;
  width = target->width;
  height = target->height;
  const int32_t format = GdiplusPixelFormatOf(target->format);
  uint8_t* bits = target->GetBits();
  if (!format || !bits) return false;
  Gdiplus::GpBitmap* created = nullptr;
  // GDI+ does not copy these pixels: the bitmap uses the image's memory for as long as it exists.
  // The old bitmap is dropped only after the new one has been made.
  if (flat::GdipCreateBitmapFromScan0(width, height, target->stride0, format, bits, &created) !=
          Gdiplus::Ok ||
      !created)
    return false;
  if (bitmap) flat::GdipDisposeImage(bitmap);
  bitmap = created;
  if (flat::GdipGetImageGraphicsContext(bitmap, &graphics) != Gdiplus::Ok || !graphics) {
    flat::GdipDisposeImage(bitmap);
    bitmap = nullptr;
    graphics = nullptr;
    return false;
  }
  clip = {0, 0, width, height};
  return true;
}
