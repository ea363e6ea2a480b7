// A memory DC with a 32-bit top-down DIB section selected, for pixel-exact
// checks of GDI drawing.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace ktest {

// The description of a top-down 32-bit DIB of width x height pixels.
inline BITMAPINFO TopDownInfo32(int width, int height) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// A top-down 32-bit DIB section of width x height words (0xAARRGGBB), not
// selected into any DC; null on failure.
inline HBITMAP MakeSection(int width, int height, const uint32_t* words) {
  const BITMAPINFO info = TopDownInfo32(width, height);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap) memcpy(bits, words, sizeof(uint32_t) * width * height);
  return bitmap;
}

// The box around the pixels of a width x height picture for which
// inked(x, y) holds; empty (0, 0, 0, 0) when there are none.
template <typename Inked>
RECT InkedBox(int width, int height, Inked inked) {
  RECT r = {width, height, 0, 0};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (inked(x, y)) {
        if (x < r.left) r.left = x;
        if (y < r.top) r.top = y;
        if (x + 1 > r.right) r.right = x + 1;
        if (y + 1 > r.bottom) r.bottom = y + 1;
      }
  if (r.right == 0) r = RECT{0, 0, 0, 0};
  return r;
}

class DibCanvas {
 public:
  DibCanvas(int width, int height, COLORREF background = RGB(255, 255, 255)) : width_(width), height_(height) {
    dc_ = CreateCompatibleDC(nullptr);
    const BITMAPINFO info = TopDownInfo32(width, height);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    if (bitmap_) previous_ = SelectObject(dc_, bitmap_);
    Clear(background);
  }
  ~DibCanvas() {
    if (previous_) SelectObject(dc_, previous_);
    if (bitmap_) DeleteObject(bitmap_);
    if (dc_) DeleteDC(dc_);
  }
  DibCanvas(const DibCanvas&) = delete;
  DibCanvas& operator=(const DibCanvas&) = delete;

  bool Ok() const { return dc_ && bits_; }
  HDC Dc() const { return dc_; }
  HBITMAP Bitmap() const { return bitmap_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

  // Every pixel := colour with the given alpha byte.
  void Clear(COLORREF colour, uint8_t alpha = 0) {
    GdiFlush();
    if (!bits_) return;
    for (int i = 0; i < width_ * height_; ++i) bits_[i] = Word(colour, alpha);
  }
  // The pixel as a COLORREF (alpha dropped); 0xFFFFFFFF outside.
  COLORREF At(int x, int y) const {
    if (!bits_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0xFFFFFFFFu;
    GdiFlush();
    const uint32_t w = bits_[y * width_ + x];
    return RGB((w >> 16) & 0xFF, (w >> 8) & 0xFF, w & 0xFF);
  }
  // The pixel's word as stored (0xAARRGGBB).
  uint32_t WordAt(int x, int y) const {
    GdiFlush();
    return bits_[y * width_ + x];
  }
  uint8_t AlphaAt(int x, int y) const {
    GdiFlush();
    return static_cast<uint8_t>(bits_[y * width_ + x] >> 24);
  }
  // The picture as rows of '#' (pixel of the colour) and '.', each row
  // followed by '|'.
  std::string Mask(COLORREF colour) const {
    std::string out;
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) out += At(x, y) == colour ? '#' : '.';
      out += '|';
    }
    return out;
  }
  // Number of pixels of the colour.
  int Count(COLORREF colour) const {
    int n = 0;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) n += At(x, y) == colour;
    return n;
  }
  // The bounding box of the pixels that differ from the colour; empty
  // (0, 0, 0, 0) when there are none.
  RECT Extent(COLORREF background) const {
    return InkedBox(width_, height_, [&](int x, int y) { return At(x, y) != background; });
  }

  static uint32_t Word(COLORREF colour, uint8_t alpha) {
    return static_cast<uint32_t>(alpha) << 24 | GetRValue(colour) << 16 | GetGValue(colour) << 8 | GetBValue(colour);
  }

 private:
  int width_;
  int height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  uint32_t* bits_ = nullptr;
};

}  // namespace ktest
