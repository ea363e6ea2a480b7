/*
 * Wraps an image's own pixel memory in a GDI+ bitmap and maps the library's format numbers to GDI+
 * pixel formats. GDI+ does not copy memory passed to it this way, so the image must keep its
 * pixels in place until the bitmap is disposed.
 */
#include "image/LImageGdiplus.h"

#include "image/LImage.h"

#include "gen/LCancelCheck.h"

#include <objidl.h>
#include <gdiplus.h>

namespace flat = Gdiplus::DllExports;

int32_t GdiplusPixelFormatOf(int format) {
  switch (format) {
    case L_PIXEL_FORMAT_BGRA32: return 0x26200A;   // 32bppARGB
    case L_PIXEL_FORMAT_BGR24: return 0x21808;     // 24bppRGB
    case L_PIXEL_FORMAT_RGB565: return 0x21006;    // 16bppRGB565
    case L_PIXEL_FORMAT_ARGB1555: return 0x61007;  // 16bppARGB1555
    case L_PIXEL_FORMAT_RGB555: return 0x21005;    // 16bppRGB555
    case L_PIXEL_FORMAT_INDEX4: return 0x30402;    // 4bppIndexed
    case L_PIXEL_FORMAT_INDEX8: return 0x30803;    // 8bppIndexed
    default: return 0;
  }
}

LResult MakeGdiplusBitmap(LImage& image, LCancelCheck& cancel, Gdiplus::GpBitmap** bitmap, bool keepResolution) {
  *bitmap = nullptr;
  if (!image.IsValid() || image.format < L_PIXEL_FORMAT_BGRA32 || image.format > L_PIXEL_FORMAT_ARGB1555)
    return L_FAILED;
  uint8_t* bits = image.LockBits();
  // GDI+ steps through the memory by the stride alone, so one too short for a row is refused
  // before the pointer is passed on.
  if (!bits || !image.StridesHoldRows()) return L_FAILED;
  Gdiplus::GpBitmap* made = nullptr;
  if (flat::GdipCreateBitmapFromScan0(image.width, image.height, image.stride0, GdiplusPixelFormatOf(image.format),
                                      bits, &made) != Gdiplus::Ok ||
      !made)
    return L_FAILED;
  LResult result = L_DONE;
  if (cancel.IsCancelled()) {
    result = L_CANCELLED;
  } else if (!keepResolution && image.resolutionX != 0 && image.resolutionY != 0) {
    // Pixels per metre to dots per inch; a pixel aspect makes the columns wider or narrower.
    const float dpiY = float(image.resolutionY * 0.0254);
    // At 3780 pixels per metre dpiY is about 96; an aspect of 2:1 then gives a dpiX of about 48.
    // With an aspect set, resolutionX only has to be non-zero.
    const float dpiX = image.aspectNumerator > 0 && image.aspectDenominator > 0
                           ? dpiY / (float(image.aspectNumerator) / float(image.aspectDenominator))
                           : float(image.resolutionX * 0.0254);
    if (flat::GdipBitmapSetResolution(made, dpiX, dpiY) != Gdiplus::Ok) result = L_FAILED;
  }
  // Cancelled and failed calls dispose the bitmap here, so the caller owns one only after L_DONE.
  if (result != L_DONE) {
    flat::GdipDisposeImage(made);
    return result;
  }
  *bitmap = made;
  return L_DONE;
}

LResult ReplaceGdiplusBitmap(LImage& image, LCancelCheck& cancel, Gdiplus::GpBitmap** holder, bool keepResolution) {
  // The old bitmap goes first, so a failed replacement leaves null in the holder.
  if (*holder) flat::GdipDisposeImage(*holder);
  *holder = nullptr;
  return MakeGdiplusBitmap(image, cancel, holder, keepResolution);
}
