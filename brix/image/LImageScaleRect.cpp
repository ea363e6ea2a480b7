/*
 * Draws a rectangle of one image, scaled with GDI+ high quality bicubic filtering, into a second
 * image that is allocated here at the new size. ScaleImageRect settles the size, allocates the
 * destination and copies resolution and pixel aspect; DrawScaled then wraps the pixels of both
 * images in GDI+ bitmaps and draws. An empty target size counts as done, with the destination
 * cleared.
 */
#include "image/LImageScaleRect.h"

#include "image/LImage.h"
#include "image/LImageGdiplus.h"

#include "gen/LCancelCheck.h"

#include <objidl.h>
#include <gdiplus.h>

#include <algorithm>

namespace flat = Gdiplus::DllExports;

namespace {

LResult DrawScaled(LCancelCheck& cancel, LImage& source, LImage& destination, int x, int y, int width, int height) {
  const int pixelFormat = GdiplusPixelFormatOf(source.format);
  uint8_t* sourceBits = source.GetBits();
  uint8_t* destinationBits = destination.LockBits();
  if (!sourceBits || !destinationBits || !source.StridesHoldRows()) return L_FAILED;
  // The handles start null so that the shared cleanup below releases just what was created,
  // whichever step of the chain stopped.
  Gdiplus::GpBitmap* whole = nullptr;
  Gdiplus::GpBitmap* part = nullptr;
  Gdiplus::GpBitmap* target = nullptr;
  Gdiplus::GpGraphics* graphics = nullptr;
  Gdiplus::GpImageAttributes* attributes = nullptr;
  Gdiplus::BitmapData locked = {};
  const Gdiplus::GpRect rect(x, y, width, height);
  bool isLocked = false;
  LResult result = L_FAILED;
  if (flat::GdipCreateBitmapFromScan0(source.width, source.height, source.stride0, pixelFormat, sourceBits, &whole) ==
          Gdiplus::Ok &&
      flat::GdipBitmapLockBits(whole, &rect, Gdiplus::ImageLockModeRead, pixelFormat, &locked) == Gdiplus::Ok) {
    // With a bitmap of its own, the rectangle is filtered without reading source pixels outside
    // it; at its borders the flip wrap mode supplies mirrored pixels. Source copy mode writes
    // alpha as it is instead of blending with the cleared destination.
    isLocked = true;
    // The locked rows as a bitmap of their own, drawn into the whole destination.
    if (flat::GdipCreateBitmapFromScan0(width, height, locked.Stride, pixelFormat, static_cast<BYTE*>(locked.Scan0),
                                        &part) == Gdiplus::Ok &&
        flat::GdipCreateBitmapFromScan0(destination.width, destination.height, destination.stride0, pixelFormat,
                                        destinationBits, &target) == Gdiplus::Ok &&
        flat::GdipGetImageGraphicsContext(target, &graphics) == Gdiplus::Ok &&
        flat::GdipCreateImageAttributes(&attributes) == Gdiplus::Ok &&
        flat::GdipSetImageAttributesWrapMode(attributes, Gdiplus::WrapModeTileFlipXY, 0xFF000000u, FALSE) ==
            Gdiplus::Ok &&
        flat::GdipSetPixelOffsetMode(graphics, Gdiplus::PixelOffsetModeHighQuality) == Gdiplus::Ok &&
        flat::GdipSetInterpolationMode(graphics, Gdiplus::InterpolationModeHighQualityBicubic) == Gdiplus::Ok &&
        flat::GdipSetCompositingMode(graphics, Gdiplus::CompositingModeSourceCopy) == Gdiplus::Ok) {
      // Last chance to cancel: the draw is a single call that does not look at the cancel check.
      if (cancel.IsCancelled()) {
        result = L_CANCELLED;
      } else if (flat::GdipDrawImageRectRectI(graphics, part, 0, 0, destination.width, destination.height, 0, 0, width,
                                              height, Gdiplus::UnitPixel, attributes, nullptr, nullptr) ==
                     Gdiplus::Ok &&
                 flat::GdipFlush(graphics, Gdiplus::FlushIntentionSync) == Gdiplus::Ok) {
        result = L_DONE;
      }
    }
  }
  // The graphics object goes before the bitmap it draws on, and the part bitmap goes before the
  // unlock because it points straight into the locked rows.
  if (attributes) flat::GdipDisposeImageAttributes(attributes);
  if (graphics) flat::GdipDeleteGraphics(graphics);
  if (target) flat::GdipDisposeImage(target);
  if (part) flat::GdipDisposeImage(part);
  if (isLocked) flat::GdipBitmapUnlockBits(whole, &locked);
  if (whole) flat::GdipDisposeImage(whole);
  return result;
}

}  // namespace

LResult ScaleImageRect(LCancelCheck& cancel, LImage& source, LImage& destination, int x, int y, int width, int height,
                       int newWidth, int newHeight, bool fit) {
  // Allocating the destination may replace its pixels, so it cannot also be the source.
  if (!source.IsValid() || &source == &destination || width <= 0 || height <= 0) return L_FAILED;
  if (fit) {
    // The tighter side decides: a 400 by 300 rectangle in a 100 by 100 box scales by 0.25 to 100
    // by 75. The products are truncated, not rounded.
    const double scale = std::min(double(newWidth) / width, double(newHeight) / height);
    newWidth = int(scale * width);
    newHeight = int(scale * height);
    // A 2 by 1000 rectangle in that box scales by 0.1 and its width truncates to 0, so the size
    // becomes 1 by 500, taken from the rectangle's own sides.
    if (newWidth == 0) {
      newWidth = 1;
      newHeight = height / width;
    } else if (newHeight == 0) {
      newHeight = 1;
      newWidth = width / height;
    }
  }
  if (newWidth <= 0 || newHeight <= 0) {
    destination.Clear();
    return L_DONE;
  }
  // A new heap store starts cleared, so pixels the draw leaves out stay zero.
  const bool made = destination.Allocate(source.format, newWidth, newHeight);
  if (cancel.IsCancelled()) return L_CANCELLED;
  if (!made || !destination.IsValid()) return L_FAILED;
  destination.resolutionX = source.resolutionX;
  destination.resolutionY = source.resolutionY;
  destination.SetPixelAspect(source.aspectNumerator, source.aspectDenominator);
  if (source.format < L_PIXEL_FORMAT_BGRA32 || source.format > L_PIXEL_FORMAT_ARGB1555) return L_FAILED;
  const LResult result = DrawScaled(cancel, source, destination, x, y, width, height);
  // A cancelled draw keeps the allocated destination.
  if (result == L_FAILED) destination.Clear();
  return result;
}

LResult ScaleImageRectNoCancel(LImage& source, LImage& destination, int x, int y, int width, int height,
                               int newWidth, int newHeight, bool fit) {
  LNeverCancel never;
  return ScaleImageRect(never, source, destination, x, y, width, height, newWidth, newHeight, fit);
}
