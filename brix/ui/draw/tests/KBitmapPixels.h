// Reading and making small bitmaps in the drawing tests.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace ktest {

// The bitmap's pixels as 32-bit words (0xAARRGGBB), top-down; empty when
// GDI cannot read them.
inline std::vector<uint32_t> BitmapPixels(HBITMAP bitmap) {
  BITMAP info = {};
  if (GetObjectW(bitmap, sizeof(info), &info) != int(sizeof(info))) return {};
  std::vector<uint32_t> pixels(size_t(info.bmWidth) * info.bmHeight);
  BITMAPINFO header = {};
  header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  header.bmiHeader.biWidth = info.bmWidth;
  header.bmiHeader.biHeight = -info.bmHeight;
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 32;
  const HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, bitmap, 0, info.bmHeight, pixels.data(), &header, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (rows != info.bmHeight) pixels.clear();
  return pixels;
}

inline int BitmapBits(HBITMAP bitmap) {
  BITMAP info = {};
  return GetObjectW(bitmap, sizeof(info), &info) == int(sizeof(info)) ? info.bmBitsPixel : 0;
}

// A top-down DIB section of the given depth (8: with the palette given as
// 0x00RRGGBB words) holding the pixels, rows packed to 4 bytes.
inline HBITMAP MakeSection(int width, int height, int bits, const void* pixels,
                           const std::vector<uint32_t>& palette = {}) {
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
  } info = {};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = width;
  info.header.biHeight = -height;
  info.header.biPlanes = 1;
  info.header.biBitCount = WORD(bits);
  info.header.biClrUsed = DWORD(palette.size());
  for (size_t i = 0; i < palette.size(); i++)
    info.colours[i] = RGBQUAD{BYTE(palette[i]), BYTE(palette[i] >> 8), BYTE(palette[i] >> 16), 0};
  void* to = nullptr;
  const HBITMAP section = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &to, nullptr,
                                           0);
  if (section && to && pixels) std::memcpy(to, pixels, size_t((width * bits + 31) / 32 * 4) * height);
  return section;
}

// A 32-bit memory DC target filled with one colour.
class Target32 {
 public:
  Target32(int width, int height, uint32_t fill) : width_(width), height_(height) {
    const std::vector<uint32_t> pixels(size_t(width) * height, fill);
    bitmap_ = MakeSection(width, height, 32, pixels.data());
    dc_ = CreateCompatibleDC(nullptr);
    previous_ = SelectObject(dc_, bitmap_);
  }
  ~Target32() {
    SelectObject(dc_, previous_);
    DeleteDC(dc_);
    DeleteObject(bitmap_);
  }
  Target32(const Target32&) = delete;
  Target32& operator=(const Target32&) = delete;

  HDC Dc() const { return dc_; }
  std::vector<uint32_t> Pixels() const {
    GdiFlush();
    return BitmapPixels(bitmap_);
  }

 private:
  int width_, height_;
  HBITMAP bitmap_ = nullptr;
  HDC dc_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

}  // namespace ktest
