/*
 * Draws bitmaps, images and icons through GDI, and provides an off-screen buffer. The bitmap draws
 * select their source into a temporary memory DC and copy from there; images are first turned into
 * a device bitmap. The buffer follows an order: BeginDibBuffer redirects the caller's DC variable
 * to memory, drawing goes there, MakeDibBufferOpaque may fix the alpha, and EndDibBuffer copies
 * the result back and restores the variable.
 */
#include "ui/draw/LGdiDraw.h"

#include <cstdint>
#include <cstdlib>

#include "image/LImage.h"
#include "image/LImageConvert.h"
#include "image/LPixelFormat.h"
#include "ui/draw/LGdiDrawContext.h"

namespace {

// A memory DC compatible with another with one bitmap selected; both are
// given back when the object goes away.
class SelectedBitmap {
 public:
  SelectedBitmap(HDC compatibleWith, HBITMAP bitmap) {
    dc_ = CreateCompatibleDC(compatibleWith);
    if (dc_ && bitmap) previous_ = SelectObject(dc_, bitmap);
  }
  ~SelectedBitmap() {
    // The original bitmap goes back first, so the caller's bitmap is free to be deleted or
    // selected elsewhere once this object is gone.
    if (previous_) SelectObject(dc_, previous_);
    if (dc_) DeleteDC(dc_);
  }
  SelectedBitmap(const SelectedBitmap&) = delete;
  SelectedBitmap& operator=(const SelectedBitmap&) = delete;

  // False when the DC could not be made or the bitmap not selected, for instance because it is
  // already selected into another DC.
  bool Ok() const { return previous_ != nullptr; }
  HDC Dc() const { return dc_; }

 private:
  HDC dc_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

// Comparing the returned size also rejects handles that are not bitmaps.
bool BitmapSize(HBITMAP bitmap, BITMAP* out) { return bitmap && GetObjectW(bitmap, sizeof(*out), out) == sizeof(*out); }

}  // namespace

bool DrawBitmapStretched(LGdiDrawContext* context, HBITMAP bitmap, int x, int y, int width, int height) {
  BITMAP info;
  if (!BitmapSize(bitmap, &info)) return false;
  HDC dc = context->Dc();
  SelectedBitmap source(dc, bitmap);
  if (!source.Ok()) return false;
  const int previousMode = SetStretchBltMode(dc, HALFTONE);
  POINT previousOrigin;
  SetBrushOrgEx(dc, 0, 0, &previousOrigin);  // halftone needs it after the mode change
  const bool done = StretchBlt(dc, x, y, width, height, source.Dc(), 0, 0, info.bmWidth, info.bmHeight, SRCCOPY) != 0;
  SetBrushOrgEx(dc, previousOrigin.x, previousOrigin.y, nullptr);
  // A mode of 0 means the earlier call failed, so there is nothing to restore.
  if (previousMode) SetStretchBltMode(dc, previousMode);
  return done;
}

// Scales with whatever stretch mode the DC already has, unlike DrawBitmapStretched, which switches
// to halftone for the call.
bool DrawBitmapToRect(HDC dc, HBITMAP bitmap, const RECT& rect) {
  BITMAP info;
  if (!BitmapSize(bitmap, &info)) return false;
  SelectedBitmap source(dc, bitmap);
  if (!source.Ok()) return false;
  return StretchBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, source.Dc(), 0, 0,
                    info.bmWidth, info.bmHeight, SRCCOPY) != 0;
}

bool DrawBitmapAlpha(LGdiDrawContext* context, HBITMAP bitmap, int x, int y, int width, int height) {
  BITMAP info;
  if (!BitmapSize(bitmap, &info)) return false;
  SelectedBitmap source(context->Dc(), bitmap);
  if (!source.Ok()) return false;
  // The constant alpha of 255 leaves the blending to the pixels' own alpha. AlphaBlend expects
  // colours already multiplied by that alpha.
  const BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  return AlphaBlend(context->Dc(), x, y, width, height, source.Dc(), 0, 0, info.bmWidth, info.bmHeight, blend) != 0;
}

bool DrawImageAtOrigin(LImage& image, LGdiDrawContext* context, int maxWidth, int maxHeight) {
  if (!image.IsValid() || image.width <= 0 || image.height <= 0) return false;
  // GDI reads 32- and 24-bit pixels as B, G, R and rows at its own stride:
  // red-first or padded images go through a copy in GDI's layout.
  const bool redFirst = image.format == L_PIXEL_FORMAT_RGBA32 || image.format == L_PIXEL_FORMAT_RGB24;
  if (redFirst || image.stride0 != image.GetDefaultStride0()) {
    int format = image.format;
    if (format == L_PIXEL_FORMAT_RGBA32) format = L_PIXEL_FORMAT_BGRA32;
    if (format == L_PIXEL_FORMAT_RGB24) format = L_PIXEL_FORMAT_BGR24;
    LImage copy;
    LImageInfo header;
    header.Init(format, image.width, image.height);
    copy.SetInfo(header);
    if (!ConvertImage(image, copy) || copy.stride0 != copy.GetDefaultStride0()) return false;
    // Goes no deeper than one level: the copy is blue-first and has the default stride, so the
    // test above fails for it.
    return DrawImageAtOrigin(copy, context, maxWidth, maxHeight);
  }
  uint8_t* bits = image.GetBits();
  if (!bits) return false;
  BITMAPINFOHEADER* header = MakeBitmapInfoHeader(image.Info());
  if (!header) return false;
  HDC dc = context->Dc();
  bool done = false;
  HBITMAP bitmap = CreateCompatibleBitmap(dc, image.width, image.height);
  if (bitmap) {
    // SetDIBits needs a bitmap that is not selected into a DC, so the selection comes after it.
    if (SetDIBits(dc, bitmap, 0, image.height, bits, reinterpret_cast<BITMAPINFO*>(header), DIB_RGB_COLORS) > 0) {
      SelectedBitmap source(dc, bitmap);
      // The image is cropped, not scaled: 800 x 600 with limits of 640 x 480 shows its top left
      // 640 x 480 pixels.
      const int width = image.width < maxWidth ? image.width : maxWidth;
      const int height = image.height < maxHeight ? image.height : maxHeight;
      done = source.Ok() && BitBlt(dc, 0, 0, width, height, source.Dc(), 0, 0, SRCCOPY);
    }
    // The inner scope has ended by now, so the bitmap is no longer selected and can be deleted.
    DeleteObject(bitmap);
  }
  free(header);
  return done;
}

bool DrawIconAt(LGdiDrawContext* context, HICON icon, int x, int y) {
  // Zero sizes without DI_DEFAULTSIZE draw the icon at its own size.
  return icon && DrawIconEx(context->Dc(), x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
}

// Call EndDibBuffer after a failure too: the variable already holds the memory DC, or null, and
// only EndDibBuffer deletes that DC and puts the target back. The variable must stay alive until
// then.
bool BeginDibBuffer(HDC dc, HDC* dcVariable, LDibBuffer* buffer, int x, int y, int width, int height) {
  *buffer = LDibBuffer();
  buffer->target = dc;
  buffer->dcVariable = dcVariable;
  buffer->x = x;
  buffer->y = y;
  buffer->width = width;
  buffer->height = height;
  HDC memory = CreateCompatibleDC(dc);
  *dcVariable = memory;
  if (!memory) return false;
  BITMAPINFO info = {};
  info.bmiHeader = MakeTopDownHeader(width, height, 32);
  void* bits = nullptr;
  buffer->section = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!buffer->section) return false;
  buffer->previous = SelectObject(memory, buffer->section);
  if (buffer->previous) return true;
  DeleteObject(buffer->section);
  buffer->section = nullptr;
  return false;
}

// Sets the alpha of each pixel to 255, since many GDI calls leave it at 0: 0x00112233 becomes
// 0xFF112233.
bool MakeDibBufferOpaque(LDibBuffer* buffer) {
  if (!buffer->section || buffer->width <= 0 || buffer->height <= 0) return false;
  const size_t pixels = static_cast<size_t>(buffer->width) * static_cast<size_t>(buffer->height);
  // Keeps the byte count within a LONG: 0x1FFFFFFF pixels take 2147483644 bytes, just below the
  // limit of 2147483647.
  if (pixels > 0x1FFFFFFF) return false;
  const LONG bytes = static_cast<LONG>(pixels * 4);
  auto* words = static_cast<uint32_t*>(malloc(bytes));
  if (!words) return false;
  // GDI batches its calls, so pending drawing must be finished before the pixels are read.
  GdiFlush();
  bool done = GetBitmapBits(buffer->section, bytes, words) == bytes;
  if (done) {
    for (size_t i = 0; i < pixels; ++i) words[i] |= 0xFF000000u;
    done = SetBitmapBits(buffer->section, bytes, words) == bytes;
  }
  free(words);
  return done;
}

bool EndDibBuffer(LDibBuffer* buffer) {
  HDC memory = *buffer->dcVariable;
  bool done = false;
  if (buffer->section) {
    // Buffer origin (0, 0) lands on (x, y): with x 30 and y 40, buffer pixel (5, 5) appears at
    // (35, 45).
    done = BitBlt(buffer->target, buffer->x, buffer->y, buffer->width, buffer->height, memory, 0, 0, SRCCOPY) != 0;
    // The section has to leave the DC before it can be deleted.
    if (buffer->previous) SelectObject(memory, buffer->previous);
    DeleteObject(buffer->section);
    buffer->section = nullptr;
    buffer->previous = nullptr;
  }
  if (memory) DeleteDC(memory);
  *buffer->dcVariable = buffer->target;
  return done;
}
