// The eyedropper's screen copy. Only the few pixels around the sampled point
// are copied: a copy of the whole virtual screen would cost a bitmap as large
// as every monitor together (hundreds of megabytes on large multi-monitor
// desks) for one pixel, and fail there for lack of memory.
#include <cstring>

#include "image/LPixelFormat.h"
#include "ui/dialogs/LColourPicker.h"

namespace {

// Pixels copied on each side of the sampled point.
constexpr int kEyedropperRadius = 4;

RECT VirtualScreen() {
  const int x = GetSystemMetrics(SM_XVIRTUALSCREEN);
  const int y = GetSystemMetrics(SM_YVIRTUALSCREEN);
  return RECT{x, y, x + GetSystemMetrics(SM_CXVIRTUALSCREEN), y + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

}  // namespace

RECT EyedropperCaptureRect(POINT screen, const RECT& virtualScreen, int radius) {
  RECT empty = {0, 0, 0, 0};
  if (!PtInRect(&virtualScreen, screen) || radius < 0) return empty;
  RECT rect = {screen.x - radius, screen.y - radius, screen.x + radius + 1, screen.y + radius + 1};
  RECT clipped;
  if (!IntersectRect(&clipped, &rect, &virtualScreen)) return empty;
  return clipped;
}

bool CaptureScreenRect(const RECT& rect, LImage* image) {
  image->Clear();
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return false;
  bool ok = false;
  const HWND desktop = GetDesktopWindow();
  const HDC screen = GetDC(desktop);
  const HDC memory = screen ? CreateCompatibleDC(screen) : nullptr;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HBITMAP bitmap = memory ? CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
  if (bitmap && bits) {
    const HGDIOBJ old = SelectObject(memory, bitmap);
    if (BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY | CAPTUREBLT)) {
      GdiFlush();
      if (image->Allocate(L_PIXEL_FORMAT_BGRA32, width, height)) {
        uint8_t* target = image->GetBits();
        if (target) {
          const auto* source = static_cast<const uint8_t*>(bits);
          for (int row = 0; row < height; ++row) {
            uint8_t* line = target + intptr_t(row) * image->stride0;
            std::memcpy(line, source + intptr_t(row) * width * 4, size_t(width) * 4);
            for (int x = 0; x < width; ++x) line[x * 4 + 3] = 255;
          }
          ok = true;
        }
      }
    }
    SelectObject(memory, old);
  }
  if (bitmap) DeleteObject(bitmap);
  if (memory) DeleteDC(memory);
  if (screen) ReleaseDC(desktop, screen);
  if (!ok) image->Clear();
  return ok;
}

bool SampleScreenPixel(POINT screen, COLORREF* colour) {
  const RECT area = EyedropperCaptureRect(screen, VirtualScreen(), kEyedropperRadius);
  LImage image;
  if (!CaptureScreenRect(area, &image)) return false;
  const int x = screen.x - area.left;
  const int y = screen.y - area.top;
  if (x < 0 || y < 0 || x >= image.width || y >= image.height) return false;
  const uint8_t* pixel = image.GetBits() + intptr_t(y) * image.stride0 + x * 4;
  *colour = RGB(pixel[2], pixel[1], pixel[0]);
  return true;
}
