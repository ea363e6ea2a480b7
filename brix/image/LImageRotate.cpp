/*
 * Rotates an image by a number of turns into a destination that it allocates itself. Exact quarter
 * turns move the pixels one by one and keep the format, while other angles are drawn by GDI+ into
 * a BGRA32 image large enough for the turned corners. The source must be a different object from
 * the destination.
 */
#include "image/LImageRotate.h"

#include "image/LImage.h"
#include "image/LImageGdiplus.h"

#include "gen/LCancelCheck.h"

#include <objidl.h>
#include <gdiplus.h>

#include <cmath>
#include <cstring>

namespace flat = Gdiplus::DllExports;

namespace {

LResult TurnByQuarters(LCancelCheck& cancel, LImage& source, LImage& destination, int quarters) {
  if (!IsRgbPixelFormat(source.format) || !source.GetBits()) return L_FAILED;
  // An odd number of quarters swaps width and height.
  const bool across = quarters & 1;
  const bool made = destination.Allocate(source.format, across ? source.height : source.width,
                                         across ? source.width : source.height);
  if (cancel.IsCancelled()) return L_CANCELLED;
  if (!made || !destination.IsValid()) return L_FAILED;
  LPixelIterator from, to;
  // The source is read in plain order and the destination iterator takes the quarter turns, so a
  // single loop serves all four cases.
  if (!from.AttachForRead(source, 0) || !to.Attach(destination, quarters)) return L_FAILED;
  for (; !from.AtEnd() && !to.AtEnd(); from.Next(), to.Next()) to.Write(from.Read());
  return L_DONE;
}

LResult TurnWithGdiplus(LCancelCheck& cancel, LImage& source, LImage& destination, double degrees) {
  int boxWidth = 0, boxHeight = 0;
  GetRotatedBounds(source.width, source.height, degrees, &boxWidth, &boxHeight);
  const bool made = destination.Allocate(L_PIXEL_FORMAT_BGRA32, boxWidth, boxHeight);
  if (cancel.IsCancelled()) return L_CANCELLED;
  if (!made || !destination.IsValid()) return L_FAILED;
  // The turned image does not cover the corners of its box, so they keep whatever is cleared here.
  destination.Erase();
  const int sourcePixelFormat = GdiplusPixelFormatOf(source.format);
  uint8_t* sourceBits = source.GetBits();
  uint8_t* destinationBits = destination.LockBits();
  if (source.format < L_PIXEL_FORMAT_BGRA32 || source.format > L_PIXEL_FORMAT_ARGB1555 || !sourceBits ||
      !destinationBits)
    return L_FAILED;
  Gdiplus::GpBitmap* from = nullptr;
  Gdiplus::GpBitmap* to = nullptr;
  Gdiplus::GpGraphics* graphics = nullptr;
  // Both bitmaps work directly on the images' memory, so what is drawn lands in the destination
  // without a copy. The chain stops at the first failure, leaving later pointers null for the
  // clean-up.
  bool ok = flat::GdipCreateBitmapFromScan0(source.width, source.height, source.stride0, sourcePixelFormat,
                                            sourceBits, &from) == Gdiplus::Ok &&
            flat::GdipCreateBitmapFromScan0(destination.width, destination.height, destination.stride0,
                                            PixelFormat32bppARGB, destinationBits, &to) == Gdiplus::Ok &&
            flat::GdipGetImageGraphicsContext(to, &graphics) == Gdiplus::Ok;
  if (ok) {
    // The appended transforms move the centre to the origin, turn, and move it back. At 45 degrees
    // a 100 x 50 image gets a 107 x 107 box and is drawn at (3.5, 28.5). Source-copy mode writes
    // alpha as it is instead of blending it, and the flush completes the drawing before the
    // bitmaps go.
    const float centreX = destination.width / 2.0f, centreY = destination.height / 2.0f;
    ok = flat::GdipSetCompositingMode(graphics, Gdiplus::CompositingModeSourceCopy) == Gdiplus::Ok &&
         flat::GdipSetPixelOffsetMode(graphics, Gdiplus::PixelOffsetModeHighQuality) == Gdiplus::Ok &&
         flat::GdipTranslateWorldTransform(graphics, -centreX, -centreY, Gdiplus::MatrixOrderAppend) ==
             Gdiplus::Ok &&
         flat::GdipRotateWorldTransform(graphics, float(degrees), Gdiplus::MatrixOrderAppend) == Gdiplus::Ok &&
         flat::GdipTranslateWorldTransform(graphics, centreX, centreY, Gdiplus::MatrixOrderAppend) ==
             Gdiplus::Ok &&
         flat::GdipDrawImageRect(graphics, from, (destination.width - source.width) / 2.0f,
                                 (destination.height - source.height) / 2.0f, float(source.width),
                                 float(source.height)) == Gdiplus::Ok &&
         flat::GdipFlush(graphics, Gdiplus::FlushIntentionSync) == Gdiplus::Ok;
  }
  // The graphics object goes before the bitmap it draws on.
  if (graphics) flat::GdipDeleteGraphics(graphics);
  if (to) flat::GdipDisposeImage(to);
  if (from) flat::GdipDisposeImage(from);
  return ok ? L_DONE : L_FAILED;
}

}  // namespace

void GetRotatedBounds(int width, int height, double degrees, int* boxWidth, int* boxHeight) {
  const double radians = degrees * 3.14159265358979323846 / 180.0;
  // Absolute values make the box the same size whichever way the image is turned.
  const double c = std::fabs(std::cos(radians)), s = std::fabs(std::sin(radians));
  // Rounded off before the ceiling so that 100.0000000001 stays 100.
  *boxWidth = int(std::ceil(std::round((width * c + height * s) * 1e6) / 1e6));
  *boxHeight = int(std::ceil(std::round((width * s + height * c) * 1e6) / 1e6));
}

LResult RotateImage(LCancelCheck& cancel, LImage& source, LImage& destination, double turns) {
  // The destination is reallocated before the source is read, so the same object cannot serve as
  // both.
  if (!source.IsValid() || &source == &destination || !std::isfinite(turns)) return L_FAILED;
  // Whole turns drop out and negative ones wrap: 1.5 becomes 0.5 and -0.25 becomes 0.75.
  const double fraction = turns - std::floor(turns);
  // Quarters are exact in binary, so a plain comparison works; a value slightly off a quarter is
  // drawn by GDI+ instead.
  for (int quarters = 0; quarters < 4; ++quarters)
    if (fraction == quarters * 0.25) return TurnByQuarters(cancel, source, destination, quarters);
  return TurnWithGdiplus(cancel, source, destination, fraction * 360.0);
}

LResult RotateImageNoCancel(LImage& source, LImage& destination, double turns) {
  LNeverCancel never;
  return RotateImage(never, source, destination, turns);
}
