// Wrapping an image's own pixels as a GDI+ bitmap.
#pragma once

#include "gen/LResult.h"

#include <cstdint>

class LCancelCheck;
class LImage;

namespace Gdiplus {
class GpBitmap;
}  // namespace Gdiplus

// The GDI+ pixel format GDI+ uses for an image format, 0 when GDI+ cannot
// address that format.
int32_t GdiplusPixelFormatOf(int format);

// A GDI+ bitmap over the image's pixels and stride (no copy) for formats
// 0..3; others L_FAILED. Unless keepResolution is set, and when both
// resolutions are given, the bitmap's dpi follows the image's resolution
// and pixel aspect. On any status but L_DONE *bitmap is null. GDI+ must
// have been started; the bitmap must not outlive the image's pixels.
LResult MakeGdiplusBitmap(LImage& image, LCancelCheck& cancel, Gdiplus::GpBitmap** bitmap, bool keepResolution);
// The same, disposing the bitmap the holder had first.
LResult ReplaceGdiplusBitmap(LImage& image, LCancelCheck& cancel, Gdiplus::GpBitmap** holder, bool keepResolution);
