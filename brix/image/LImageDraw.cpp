/*
 * Draws an image on a device context, either as it is or blended over what the context already
 * shows. The plain way hands the pixels straight to GDI. The blended way reads the background into
 * a 24-bit buffer, mixes the image into it by its alpha and draws the buffer back. It falls back
 * on the plain way for formats it cannot read and when the buffer cannot be allocated.
 */
#include "image/LImage.h"

#include "image/LRgb16.h"

#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------
// Drawing images to a device context

void LImage::DrawToDC(HDC dc, LImage& image, int x, int y) {
  const uint8_t* bits = image.GetBits();
  if (!dc || !bits || !image.IsValid() || image.width <= 0 || image.height <= 0) return;
  BITMAPV4HEADER header;
  MakeBitmapV4Header(image.height, &header, image.format, image.width);
  // A bit count of zero marks a format with no GDI description; nothing is drawn then.
  if (header.bV4BitCount == 0) return;
  // BITMAPV4HEADER starts with the fields of BITMAPINFOHEADER, and GDI tells the two apart by the
  // size field.
  auto* info = reinterpret_cast<BITMAPINFO*>(&header);
  if (image.stride0 == GetDefaultStride(image.width, image.format)) {
    SetDIBitsToDevice(dc, x, y, DWORD(image.width), DWORD(image.height), 0, 0, 0, UINT(image.height), bits, info,
                      DIB_RGB_COLORS);
    return;
  }
  // Rows GDI cannot step through: one scan line at a time, each as a
  // one-row bitmap.
  header.bV4Height = -1;
  for (int row = 0; row < image.height; ++row)
    SetDIBitsToDevice(dc, x, y + row, DWORD(image.width), 1, 0, 0, 0, 1, bits + intptr_t(row) * image.stride0, info,
                      DIB_RGB_COLORS);
}

namespace {

bool ReadForBlend(int format, const uint8_t* p, uint8_t* b, uint8_t* g, uint8_t* r, uint8_t* a) {
  switch (format) {
    case L_PIXEL_FORMAT_BGRA32: *b = p[0], *g = p[1], *r = p[2], *a = p[3]; return true;
    case L_PIXEL_FORMAT_BGR24: *b = p[0], *g = p[1], *r = p[2], *a = 255; return true;
    case L_PIXEL_FORMAT_RGBA32: *r = p[0], *g = p[1], *b = p[2], *a = p[3]; return true;
    case L_PIXEL_FORMAT_RGB24: *r = p[0], *g = p[1], *b = p[2], *a = 255; return true;
    case L_PIXEL_FORMAT_RGB565: UnpackRgb565(uint16_t(p[0] | p[1] << 8), r, g, b), *a = 255; return true;
    case L_PIXEL_FORMAT_ARGB1555: {
      const uint16_t w = uint16_t(p[0] | p[1] << 8);
      UnpackRgb555(w, r, g, b);
      *a = UnpackArgb1555Alpha(w);
      return true;
    }
    default: return false;
  }
}

// d + ((s - d) x alpha x 257 + 255) / 65536 with the quotient rounded down.
uint8_t Over(uint8_t d, uint8_t s, uint32_t alpha) {
  // 255 over 0 at alpha 128 gives 8388735 / 65536 = 128. A negative n needs an explicit floor
  // because C++ division rounds toward zero: 0 over 255 gives -8388225 / 65536, rounded down to
  // -128, so 127.
  const int32_t n = (int32_t(s) - int32_t(d)) * int32_t(alpha) * 257 + 255;
  return uint8_t(d + (n >= 0 ? n / 65536 : -((-n + 65535) / 65536)));
}

}  // namespace

void LImage::DrawToDCBlended(HDC dc, LImage& image, int x, int y) {
  if (!dc || !image.IsValid() || image.width <= 0 || image.height <= 0) return;
  const uint8_t* bits = image.GetBits();
  uint8_t probe[4] = {};
  uint8_t b, g, r, a;
  // The probe bytes are not drawn; the call only asks whether the format can be read.
  if (!bits || !ReadForBlend(image.format, probe, &b, &g, &r, &a)) {
    DrawToDC(dc, image, x, y);
    return;
  }
  const int width = image.width, height = image.height;
  // DIB rows are padded to four bytes: 5 pixels take 15 bytes in a row of 16.
  const size_t rowBytes = (size_t(width) * 3 + 3) & ~size_t(3);
  auto* buffer = static_cast<uint8_t*>(malloc(rowBytes * size_t(height)));
  if (!buffer) {
    DrawToDC(dc, image, x, y);
    return;
  }
  HDC memory = CreateCompatibleDC(dc);
  // Made from dc and not from memory, because a new memory DC holds a monochrome bitmap and the
  // copy would lose its colors.
  HBITMAP bitmap = memory ? CreateCompatibleBitmap(dc, width, height) : nullptr;
  BITMAPINFO info = {};
  info.bmiHeader = MakeTopDownHeader(width, height, 24);
  bool ok = bitmap != nullptr;
  if (ok) {
    HGDIOBJ previous = SelectObject(memory, bitmap);
    ok = BitBlt(memory, 0, 0, width, height, dc, x, y, SRCCOPY) != 0;
    // GetDIBits requires that the bitmap is not selected into a device context.
    SelectObject(memory, previous);
    ok = ok && GetDIBits(memory, bitmap, 0, UINT(height), buffer, &info, DIB_RGB_COLORS) == height;
  }
  if (ok) {
    const int step = GetPixelStep(image.format);
    for (int row = 0; row < height; ++row) {
      const uint8_t* s = bits + intptr_t(row) * image.stride0;
      uint8_t* d = buffer + row * rowBytes;
      for (int i = 0; i < width; ++i, s += step, d += 3) {
        ReadForBlend(image.format, s, &b, &g, &r, &a);
        const uint32_t alpha = (uint32_t(a) * 255 * 257 + 255) >> 16;  // the global opacity 255
        d[0] = Over(d[0], b, alpha);
        d[1] = Over(d[1], g, alpha);
        d[2] = Over(d[2], r, alpha);
      }
    }
    SetDIBitsToDevice(dc, x, y, DWORD(width), DWORD(height), 0, 0, 0, UINT(height), buffer, &info, DIB_RGB_COLORS);
  }
  if (bitmap) DeleteObject(bitmap);
  if (memory) DeleteDC(memory);
  free(buffer);
}
