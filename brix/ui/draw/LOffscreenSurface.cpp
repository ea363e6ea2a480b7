#include "ui/draw/LOffscreenSurface.h"

#include "image/LImage.h"
#include "image/LImageGdiplus.h"
#include "image/LPixelFormat.h"

#include <objidl.h>
#include <gdiplus.h>

#include <cstdlib>
#include <cstring>

namespace flat = Gdiplus::DllExports;

namespace {

// The bitmap header that describes the image's rows top-down; false for a
// format GDI has no layout for.
bool DescribeImage(const LImage& image, BITMAPV4HEADER* header) {
  MakeBitmapV4Header(image.height, header, image.format, image.width);
  return header->bV4BitCount != 0;
}

// GDI keeps 24- and 32-bit pixels blue first; red-first images have red and
// blue exchanged on the way to GDI and back again after it.
void ExchangeRedAndBlue(uint8_t* rows, size_t stride, const LImage& image) {
  const int step = image.format == L_PIXEL_FORMAT_RGBA32 ? 4 : image.format == L_PIXEL_FORMAT_RGB24 ? 3 : 0;
  if (!step) return;
  for (int y = 0; y < image.height; ++y) {
    uint8_t* p = rows + size_t(y) * stride;
    for (int x = 0; x < image.width; ++x, p += step) {
      const uint8_t red = p[0];
      p[0] = p[2];
      p[2] = red;
    }
  }
}

// The image's rows as GDI lays them out (a multiple of 4 bytes each): the
// image's own pixels when its rows have that stride, else a copy, which
// goes back into the image's rows with Return.
class GdiRows {
 public:
  explicit GdiRows(LImage& image)
      : image_(image),
        bits_(image.GetBits()),
        stride_((size_t(image.width) * size_t(GetPixelFormatBits(image.format)) + 31) / 32 * 4) {
    if (!bits_ || size_t(image.stride0) == stride_) {
      rows_ = bits_;
      return;
    }
    copy_ = static_cast<uint8_t*>(malloc(stride_ * size_t(image.height)));
    rows_ = copy_;
  }
  ~GdiRows() { free(copy_); }
  GdiRows(const GdiRows&) = delete;
  GdiRows& operator=(const GdiRows&) = delete;

  // Null when there are no pixels or no memory for the copy.
  uint8_t* Rows() const { return rows_; }
  size_t Stride() const { return stride_; }
  // Fills the copy from the image.
  void Take() {
    if (copy_) MoveRows(bits_, size_t(image_.stride0), copy_, stride_);
  }
  // Puts the copy back into the image, keeping its row padding.
  void Return() {
    if (copy_) MoveRows(copy_, stride_, bits_, size_t(image_.stride0));
  }

 private:
  void MoveRows(const uint8_t* from, size_t fromStride, uint8_t* to, size_t toStride) {
    const size_t used = (size_t(image_.width) * size_t(GetPixelFormatBits(image_.format)) + 7) / 8;
    for (int y = 0; y < image_.height; ++y) memcpy(to + size_t(y) * toStride, from + size_t(y) * fromStride, used);
  }

  LImage& image_;
  uint8_t* bits_;
  size_t stride_;
  uint8_t* rows_ = nullptr;
  uint8_t* copy_ = nullptr;
};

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
  if (DescribeImage(*image_, &header)) {
    GdiRows rows(*image_);
    if (uint8_t* data = rows.Rows()) {
      rows.Take();
      ExchangeRedAndBlue(data, rows.Stride(), *image_);
      SetDIBits(dc, bitmap_, 0, UINT(height), data, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
      ExchangeRedAndBlue(data, rows.Stride(), *image_);  // the image's own pixels stay as they were
    }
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
  if (image_->width > 0 && image_->height > 0 && DescribeImage(*image_, &header)) {
    GdiRows rows(*image_);
    uint8_t* data = rows.Rows();
    if (data &&
        GetDIBits(dc, bitmap_, 0, UINT(image_->height), data, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS)) {
      ExchangeRedAndBlue(data, rows.Stride(), *image_);
      rows.Return();
    }
  }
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
