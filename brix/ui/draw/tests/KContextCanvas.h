// An LDrawContext drawing into a GDI+ bitmap over a 32-bit image of the
// test's own, so that tests read back exact pixels with their alpha.
#pragma once

#include <objidl.h>
#include <gdiplus.h>

#include <cstdint>
#include <string>

#include "image/LImage.h"
#include "ui/draw/LDrawContext.h"

namespace ktest {

class ContextCanvas {
 public:
  // Transparent black to start with; shapes are drawn without anti-aliasing
  // so that their edges are exact.
  ContextCanvas(int width, int height) {
    if (!image_.Allocate(L_PIXEL_FORMAT_BGRA32, width, height) || !image_.GetBits()) return;
    namespace flat = Gdiplus::DllExports;
    if (flat::GdipCreateBitmapFromScan0(width, height, image_.stride0, PixelFormat32bppARGB, image_.GetBits(),
                                        &bitmap_) != Gdiplus::Ok)
      return;
    Gdiplus::GpGraphics* graphics = nullptr;
    if (flat::GdipGetImageGraphicsContext(bitmap_, &graphics) != Gdiplus::Ok) return;
    context.AdoptGraphics(graphics);
    context.SetAntialias(false);
  }
  ~ContextCanvas() {
    context.ReleaseGdiplus();
    if (bitmap_) Gdiplus::DllExports::GdipDisposeImage(bitmap_);
  }
  ContextCanvas(const ContextCanvas&) = delete;
  ContextCanvas& operator=(const ContextCanvas&) = delete;

  bool Ok() const { return context.Graphics() != nullptr; }
  // The pixel as 0xAARRGGBB; 0 outside.
  uint32_t At(int x, int y) {
    if (x < 0 || y < 0 || x >= image_.width || y >= image_.height) return 0;
    Gdiplus::DllExports::GdipFlush(context.Graphics(), Gdiplus::FlushIntentionSync);
    const uint8_t* p = image_.GetBits() + size_t(y) * size_t(image_.stride0) + size_t(x) * 4;
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  // Rows of '#' (pixel equal to argb) and '.', each row followed by '|'.
  std::string Mask(uint32_t argb) {
    std::string out;
    for (int y = 0; y < image_.height; ++y) {
      for (int x = 0; x < image_.width; ++x) out += At(x, y) == argb ? '#' : '.';
      out += '|';
    }
    return out;
  }
  LImage& Image() { return image_; }

  LDrawContext context;

 private:
  LImage image_;
  Gdiplus::GpBitmap* bitmap_ = nullptr;
};

}  // namespace ktest
