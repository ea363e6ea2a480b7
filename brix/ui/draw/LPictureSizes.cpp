/*
 * Picks and loads bitmaps and icons to suit the screen's dpi, with 96 dpi as the plain size.
 * LoadBitmapForDpiAt lists which larger renders exist as named resources, lets ChooseRenderHeight
 * pick one and falls back to the plain numbered bitmap. Icons are instead loaded at the scaled
 * size directly. The returned handles belong to the caller.
 */
#include "ui/draw/LPictureSizes.h"

#include <cwchar>

namespace {

// The larger renders a picture may have: 125, 150 and 200 percent.
const int kScales[] = {125, 150, 200};

HBITMAP LoadNamed(HMODULE module, const wchar_t* name) {
  if (!FindResourceW(module, name, reinterpret_cast<LPCWSTR>(RT_BITMAP))) return nullptr;
  return static_cast<HBITMAP>(LoadImageW(module, name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

// The dpi the glyphs are drawn for: the screen's when first asked.
int GlyphDpi() {
  // Asked once and kept, so glyph sizes stay the same for the life of the process even if the
  // screen's dpi changes.
  static const int dpi = ScreenDpi();
  return dpi;
}

}  // namespace

int ScreenDpi() {
  const HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

// MulDiv rounds to the nearest: 15 at 120 dpi is 18.75 and gives 19.
int ScaledPictureSize(int size, int dpi) { return MulDiv(size, dpi > 0 ? dpi : 96, 96); }

// The stored heights must be in ascending order, as the first one that is large enough wins. Size
// 16 at 144 dpi wants 24: {16, 20, 32} gives 32, while {16, 20} falls back to its last, 20.
int ChooseRenderHeight(int size, int dpi, const int* stored, int count) {
  if (!stored || count <= 0) return size;
  const int wanted = ScaledPictureSize(size, dpi);
  for (int i = 0; i < count; ++i)
    if (stored[i] >= wanted) return stored[i];
  return stored[count - 1];
}

HBITMAP LoadBitmapForDpiAt(HMODULE module, int id, int size, int dpi) {
  // The heights stored for this picture, the 96-dpi one first.
  int stored[1 + sizeof(kScales) / sizeof(kScales[0])] = {size};
  int count = 1;
  for (int scale : kScales) {
    // 125 percent is 120 dpi, so size 16 looks for height 20, under a name such as B7_20.
    const int height = ScaledPictureSize(size, scale * 96 / 100);
    wchar_t name[32];
    swprintf(name, 32, L"B%d_%d", id, height);
    if (FindResourceW(module, name, reinterpret_cast<LPCWSTR>(RT_BITMAP))) stored[count++] = height;
  }
  const int height = ChooseRenderHeight(size, dpi, stored, count);
  if (height != size) {
    wchar_t name[32];
    swprintf(name, 32, L"B%d_%d", id, height);
    if (const HBITMAP larger = LoadNamed(module, name)) return larger;
  }
  return static_cast<HBITMAP>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

HBITMAP LoadBitmapForDpi(HMODULE module, int id, int size) { return LoadBitmapForDpiAt(module, id, size, ScreenDpi()); }

int GlyphPixels(int size) { return ScaledPictureSize(size, GlyphDpi()); }

HICON LoadGlyphIconAt(HMODULE module, int id, int width, int height, int dpi) {
  return static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, ScaledPictureSize(width, dpi),
                                       ScaledPictureSize(height, dpi), LR_DEFAULTCOLOR | LR_CREATEDIBSECTION));
}

HICON LoadGlyphIcon(HMODULE module, int id, int width, int height) {
  return LoadGlyphIconAt(module, id, width, height, GlyphDpi());
}
