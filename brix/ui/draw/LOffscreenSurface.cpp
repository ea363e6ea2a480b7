#include "ui/draw/LOffscreenSurface.h"

#include "image/LImage.h"
#include "image/LImageGdiplus.h"
#include "image/LPixelFormat.h"

#include <objidl.h>
#include <gdiplus.h>

namespace flat = Gdiplus::DllExports;

namespace {

// The bitmap header that describes the image's rows top-down; false for a
// format GDI has no layout for.
bool DescribeImage(const LImage& image, BITMAPV4HEADER* header) {
  MakeBitmapV4Header(image.height, header, image.format, image.width);
  return header->bV4BitCount != 0;
}

// GDI keeps 24- and 32-bit pixels blue first; red-first images have red and
// blue exchanged in place on the way to GDI (and back again after it).
void ExchangeRedAndBlue(LImage& image) {
  const int step = image.format == L_PIXEL_FORMAT_RGBA32 ? 4 : image.format == L_PIXEL_FORMAT_RGB24 ? 3 : 0;
  uint8_t* bits = image.GetBits();
  if (!step || !bits) return;
  for (int y = 0; y < image.height; ++y) {
    uint8_t* p = bits + size_t(y) * image.stride0;
    for (int x = 0; x < image.width; ++x, p += step) {
      const uint8_t red = p[0];
      p[0] = p[2];
      p[2] = red;
    }
  }
}

}  // namespace

LGdiSurface::LGdiSurface(LImage* image) : image_(image) {
  if (!image_) return;
  width = image_->width;
  height = image_->height;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  bitmap_ = dc && width > 0 && height > 0 ? CreateCompatibleBitmap(screen, width, height) : nullptr;
  ReleaseDC(nullptr, screen);
  if (!bitmap_) {
    if (dc) DeleteDC(dc);
    return;
  }
  BITMAPV4HEADER header;
  if (uint8_t* bits = image_->GetBits(); bits && DescribeImage(*image_, &header)) {
    ExchangeRedAndBlue(*image_);
    SetDIBits(dc, bitmap_, 0, UINT(height), bits, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
    ExchangeRedAndBlue(*image_);
  }
  previous_ = SelectObject(dc, bitmap_);
  context_.SetDc(dc);
  context_.SetPaintRect(RECT{0, 0, width, height});
  SetBkMode(dc, TRANSPARENT);
}

LGdiSurface::~LGdiSurface() {
  HDC dc = context_.Dc();
  if (!dc) return;
  BITMAPV4HEADER header;
  uint8_t* bits = image_->width > 0 && image_->height > 0 ? image_->GetBits() : nullptr;
  if (bits && DescribeImage(*image_, &header) &&
      GetDIBits(dc, bitmap_, 0, UINT(image_->height), bits, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS))
    ExchangeRedAndBlue(*image_);
  SelectObject(dc, previous_);
  DeleteObject(bitmap_);
  DeleteDC(dc);
  context_.SetDc(nullptr);
}

LOffscreenSurface::LOffscreenSurface(LImage* image) : image_(image) {
  if (!image_ || !image_->IsValid()) return;
  width = image_->width;
  height = image_->height;
  // Red-first and indexed formats have no GDI+ layout one can draw on.
  const int32_t format = image_->format <= L_PIXEL_FORMAT_RGB555 ? GdiplusPixelFormatOf(image_->format) : 0;
  uint8_t* bits = image_->GetBits();
  if (!format || !bits) return;
  if (flat::GdipCreateBitmapFromScan0(width, height, image_->stride0, format, bits, &bitmap_) != Gdiplus::Ok ||
      !bitmap_) {
    bitmap_ = nullptr;
    return;
  }
  Gdiplus::GpGraphics* graphics = nullptr;
  if (flat::GdipGetImageGraphicsContext(bitmap_, &graphics) != Gdiplus::Ok || !graphics) {
    flat::GdipDisposeImage(bitmap_);
    bitmap_ = nullptr;
    return;
  }
  context_.SetPaintRect(RECT{0, 0, width, height});
  context_.AdoptGraphics(graphics);
}

LOffscreenSurface::~LOffscreenSurface() {
  if (context_.Graphics()) flat::GdipFlush(context_.Graphics(), Gdiplus::FlushIntentionSync);
  context_.ReleaseGdiplus();
  if (bitmap_) flat::GdipDisposeImage(bitmap_);
}

bool LOffscreenSurface::Flush() {
  return context_.Graphics() && flat::GdipFlush(context_.Graphics(), Gdiplus::FlushIntentionSync) == Gdiplus::Ok;
}

void ReplaceGdiSurface(LGdiSurface** holder, LGdiSurface* surface) {
  delete *holder;
  *holder = surface;
}

void ReplaceOffscreenSurface(LOffscreenSurface** holder, LOffscreenSurface* surface) {
  delete *holder;
  *holder = surface;
}
