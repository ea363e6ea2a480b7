/*
 * Loads, converts, scales and draws GDI bitmaps, with each object owning one handle that Attach
 * replaces and deletes. Pictures arrive from resources, files, icons or a decoded LImage, and pass
 * through 32-bit pixel vectors wherever alpha has to be worked on. Alpha drawing expects
 * premultiplied colours, so PrepareAlpha runs once after loading and before AlphaBlendAt or
 * AlphaBlendStretched. The dimmable variant loads once and keeps a second, greyed handle beside
 * the main one.
 */
#include "ui/draw/LBitmap.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "gen/LCancelCheck.h"
#include "gen/LComPtr.h"
#include "gen/LStream.h"
#include "image/LImage.h"
#include "image/LImageConvert.h"
#include "image/LImageDecode.h"

namespace {

HMODULE ProgramModule() { return GetModuleHandleW(nullptr); }

struct ScreenDc {
  HDC dc = GetDC(nullptr);
  ~ScreenDc() {
    if (dc) ReleaseDC(nullptr, dc);
  }
};

// A memory DC with a bitmap selected for the object's lifetime.
struct BitmapSelection {
  HDC dc;
  HGDIOBJ previous = nullptr;
  BitmapSelection(HBITMAP bitmap) : dc(CreateCompatibleDC(nullptr)) {
    if (dc) previous = SelectObject(dc, bitmap);
  }
  // The old object goes back first: a bitmap still selected into a DC cannot be deleted by its
  // owner.
  ~BitmapSelection() {
    if (!dc) return;
    if (previous) SelectObject(dc, previous);
    DeleteDC(dc);
  }
  // False also when the bitmap is already selected into another DC, since GDI allows one at a
  // time.
  bool Ok() const { return dc && previous; }
};

// The bitmap's pixels as 32-bit words, top-down; empty on failure.
std::vector<uint32_t> ReadPixels32(HBITMAP bitmap, int width, int height) {
  // The cast comes before the multiplication, so a large picture does not overflow int.
  std::vector<uint32_t> pixels(size_t(width) * height);
  BITMAPINFO info = {};
  info.bmiHeader = MakeTopDownHeader(width, height, 32);
  ScreenDc screen;
  // GetDIBits returns the number of scan lines copied; a partial read counts as failure.
  if (!screen.dc || GetDIBits(screen.dc, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS) != height)
    pixels.clear();
  return pixels;
}

// A top-down 32-bit section holding the pixels; null on failure.
HBITMAP MakeSection32(const std::vector<uint32_t>& pixels, int width, int height) {
  BITMAPINFO info = {};
  info.bmiHeader = MakeTopDownHeader(width, height, 32);
  void* bits = nullptr;
  ScreenDc screen;
  const HBITMAP section = CreateDIBSection(screen.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!section || !bits) return section;
  // Copies the whole vector, so it must hold exactly width * height pixels.
  std::memcpy(bits, pixels.data(), pixels.size() * 4);
  GdiFlush();
  return section;
}

// Gives 0 for a null handle or one that is not a bitmap, which callers treat as having no picture.
int BitsPerPixel(HBITMAP bitmap) {
  BITMAP info;
  return bitmap && GetObjectW(bitmap, sizeof(info), &info) == int(sizeof(info)) ? info.bmBitsPixel : 0;
}

// The RCDATA picture of that name decoded (silently, never cancelled); false
// when there is none or it cannot be decoded.
bool DecodeRcdata(const wchar_t* name, LImage* image) {
  const HRSRC found = FindResourceW(ProgramModule(), name, reinterpret_cast<LPCWSTR>(RT_RCDATA));
  if (!found) return false;
  const HGLOBAL loaded = LoadResource(ProgramModule(), found);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return false;
  // The stream reads the resource in place; that memory stays valid while the module is loaded and
  // needs no freeing.
  LComPtr<LMemoryReadStream> stream(new LMemoryReadStream(bytes, SizeofResource(ProgramModule(), found)));
  LNeverCancel never;
  return DecodeImageStream(image, stream.Get(), 0, never) == L_DONE && image->IsValid();
}

}  // namespace

LBitmap::LBitmap(int id) {
  // LR_CREATEDIBSECTION keeps the picture's own colour depth instead of the display's; the alpha
  // code chooses its path by that depth.
  bitmap_ = static_cast<HBITMAP>(
      LoadImageW(ProgramModule(), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
}

LBitmap::~LBitmap() { Free(); }

void LBitmap::Free() { Attach(nullptr); }

// Takes ownership of the handle. Attaching the handle already held does nothing, and null just
// frees.
void LBitmap::Attach(HBITMAP bitmap) {
  if (bitmap_ && bitmap_ != bitmap) DeleteObject(bitmap_);
  bitmap_ = bitmap;
}

bool LBitmap::LoadById(int id) { return LoadByName(MAKEINTRESOURCEW(id)); }

bool LBitmap::LoadByName(const wchar_t* name) {
  // The old picture is dropped even when loading fails, so a false result leaves the object empty.
  Attach(static_cast<HBITMAP>(LoadImageW(ProgramModule(), name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
  return bitmap_ != nullptr;
}

bool LBitmap::LoadFromFile(const wchar_t* path) {
  Attach(static_cast<HBITMAP>(LoadImageW(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION)));
  return bitmap_ != nullptr;
}

// Reads RCDATA pictures only, not BITMAP resources. The old picture is freed first, so every
// failure leaves the object empty.
bool LBitmap::LoadScaled(const wchar_t* name, int width, int height) {
  Free();
  LImage picture;
  LImage scaled;
  if (!DecodeRcdata(name, &picture) || width < 1 || height < 1) return false;
  if (LImage::ScaleTo(picture, scaled, width, height, false, 1) != L_DONE) {
    // Formats the scaler does not take are scaled as BGRA32.
    LImage converted;
    converted.Init(L_PIXEL_FORMAT_BGRA32, picture.width, picture.height);
    if (!ConvertImage(picture, converted) || LImage::ScaleTo(converted, scaled, width, height, false, 1) != L_DONE)
      return false;
  }
  return FromImage(scaled);
}

// Scaling comes before PrepareAlpha, so the colours are multiplied by the final alpha values.
bool LBitmap::LoadRcdataImage(const wchar_t* name, int width, int height) {
  return LBitmap::LoadScaled(name, width, height) && PrepareAlpha();
}

bool LBitmap::LoadNamed(const wchar_t* name) {
  Free();
  // An RCDATA entry wins over a BITMAP resource of the same name; if it exists but cannot be
  // decoded, the BITMAP is not tried. The plain loader is called with its class name because
  // LPictureBitmap::LoadByName itself calls this method, and dispatching there would recurse.
  if (FindResourceW(ProgramModule(), name, reinterpret_cast<LPCWSTR>(RT_RCDATA))) {
    LImage picture;
    if (!DecodeRcdata(name, &picture) || !FromImage(picture)) return false;
  } else if (!LBitmap::LoadByName(name)) {
    return false;
  }
  return PrepareAlpha();
}

// Copies the pixels, so the bitmap does not depend on the source afterwards. An invalid source
// leaves the old picture in place; any later failure leaves the object empty.
bool LBitmap::FromImage(LImage& source) {
  if (!source.IsValid()) return false;
  Free();
  LImage converted;
  // Points at the source or at the converted copy, which is declared outside the branch so that it
  // lives until the pixels are written.
  LImage* image = &source;
  if (!IsRgbPixelFormat(source.format)) {
    converted.Init(L_PIXEL_FORMAT_BGRA32, source.width, source.height);
    if (!ConvertImage(source, converted) || !IsRgbPixelFormat(converted.format)) return false;
    image = &converted;
  }
  const int format = image->format;
  const int width = image->width;
  const int height = image->height;
  const uint8_t* bits = image->LockBits();
  if (!bits || !image->StridesHoldRows()) return false;

  std::unique_ptr<BITMAPINFOHEADER, decltype(&std::free)> header(MakeBitmapInfoHeader(*image), &std::free);
  if (!header) return false;
  header->biHeight = height;  // the section is bottom-up
  ScreenDc screen;
  void* sectionBits = nullptr;
  const HBITMAP section = CreateDIBSection(screen.dc, reinterpret_cast<BITMAPINFO*>(header.get()), DIB_RGB_COLORS,
                                           &sectionBits, nullptr, 0);
  if (!section) return false;

  // GDI reads blue first; formats that keep red first are written through a
  // row buffer with the two swapped.
  const bool redFirst = format == L_PIXEL_FORMAT_RGBA32 || format == L_PIXEL_FORMAT_RGB24;
  const int step = GetPixelStep(format);
  const int rowBytes = GetDefaultStride(width, format);
  bool ok = true;
  // With tightly packed rows in GDI's channel order one call sets everything; the negative height
  // tells SetDIBits that the input rows run top-down.
  if (image->stride0 == rowBytes && !redFirst) {
    header->biHeight = -height;
    ok = SetDIBits(screen.dc, section, 0, height, bits, reinterpret_cast<BITMAPINFO*>(header.get()), DIB_RGB_COLORS) ==
         height;
  } else {
    // Bottom-up scan line i is the image's row height - 1 - i; the bits
    // passed point at the first scan line set.
    header->biHeight = height;
    header->biSizeImage = 0;
    std::vector<uint8_t> row(rowBytes);
    for (int y = height - 1; y >= 0 && ok; y--) {
      // The offset is computed in a signed, pointer-sized type, so it does not overflow int and
      // keeps the sign of the stride.
      const uint8_t* from = bits + intptr_t(y) * image->stride0;
      std::memcpy(row.data(), from, size_t(width) * step);
      if (redFirst)
        for (int x = 0; x < width; x++) std::swap(row[size_t(x) * step], row[size_t(x) * step + 2]);
      ok = SetDIBits(screen.dc, section, height - 1 - y, 1, row.data(), reinterpret_cast<BITMAPINFO*>(header.get()),
                     DIB_RGB_COLORS) == 1;
    }
  }
  // The section is not yet in bitmap_, so it has to be deleted here.
  if (!ok) {
    DeleteObject(section);
    return false;
  }
  bitmap_ = section;
  return true;
}

// The icon stays the caller's. The result has plain, not premultiplied, alpha; PrepareAlpha does
// that step. A null or unreadable icon leaves the old picture, while later failures empty the
// object.
bool LBitmap::FromIcon(HICON icon) {
  ICONINFO parts = {};
  if (!icon || !GetIconInfo(icon, &parts)) return false;
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  std::vector<uint32_t> mask;
  if (parts.hbmColor) {
    if (GetBitmapSize(parts.hbmColor, &width, &height)) pixels = ReadPixels32(parts.hbmColor, width, height);
  } else if (GetBitmapSize(parts.hbmMask, &width, &height)) {
    // A monochrome icon's mask is twice as high: the AND mask above the XOR image.
    height /= 2;
    const std::vector<uint32_t> both = ReadPixels32(parts.hbmMask, width, height * 2);
    if (!both.empty()) {
      // Masked pixels become white with alpha 0, the others take their XOR colour. All top bytes
      // stay 0, so the alpha step below runs for monochrome icons too.
      pixels.resize(size_t(width) * height);
      for (size_t i = 0; i < pixels.size(); i++)
        pixels[i] = (both[i] & 0xFFFFFF) ? 0x00FFFFFF : both[i + pixels.size()] & 0xFFFFFF;
    }
  }
  bool ok = !pixels.empty();
  // A single pixel with a non-zero top byte means the icon has real alpha, and the mask is then
  // ignored.
  if (ok && std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p <= 0x00FFFFFF; })) {
    // No alpha of its own: the AND mask says which pixels are opaque.
    int maskWidth = 0, maskHeight = 0;
    ok = GetBitmapSize(parts.hbmMask, &maskWidth, &maskHeight);
    if (ok) mask = ReadPixels32(parts.hbmMask, maskWidth, maskHeight);
    // A monochrome icon's mask has twice the pixels needed. Rows are read top-down, so its first
    // half is the AND mask.
    ok = ok && maskWidth == width && mask.size() >= pixels.size();
    for (size_t i = 0; ok && i < pixels.size(); i++)
      if ((mask[i] & 0xFFFFFF) == 0) pixels[i] |= 0xFF000000u;
  }
  // GetIconInfo hands out copies of both bitmaps that the caller must delete, so this runs on
  // success and failure alike.
  if (parts.hbmColor) DeleteObject(parts.hbmColor);
  if (parts.hbmMask) DeleteObject(parts.hbmMask);
  Free();
  if (!ok) return false;
  bitmap_ = MakeSection32(pixels, width, height);
  return bitmap_ != nullptr;
}

// Turns the picture into the premultiplied 32-bit form that AlphaBlend needs. Call it once per
// picture: with alpha 128 a channel of 200 becomes 100, and a second run would make it 50. On
// failure the bitmap stays as it was.
bool LBitmap::PrepareAlpha() {
  const int bits = BitsPerPixel(bitmap_);
  // Other depths have no alpha to prepare and count as success; 0 means there is no bitmap.
  if (bits != 32 && bits != 8) return bits != 0;
  int width = 0, height = 0;
  GetBitmapSize(bitmap_, &width, &height);
  std::vector<uint32_t> pixels = ReadPixels32(bitmap_, width, height);
  if (pixels.empty()) return false;
  for (uint32_t& p : pixels) {
    if (bits == 32) {
      const uint32_t a = p >> 24;
      const auto times = [a](uint32_t c) { return c * a / 255; };
      p = a << 24 | times((p >> 16) & 0xFF) << 16 | times((p >> 8) & 0xFF) << 8 | times(p & 0xFF);
    } else {
      // Read through the palette: the grey 192,192,192 is the picture's background.
      p = (p & 0xFFFFFF) == 0xC0C0C0 ? 0 : (p | 0xFF000000u);
    }
  }
  // The new section is built before Attach deletes the old one, so a failure here loses nothing.
  const HBITMAP prepared = MakeSection32(pixels, width, height);
  if (!prepared) return false;
  Attach(prepared);
  return true;
}

// Replaces the twin with a grey copy at half the alpha. The handle passed in must be null or a
// bitmap the caller owns, because it is deleted even if no new twin can be made.
bool LBitmap::MakeDimmed(HBITMAP* twin) const {
  if (*twin) DeleteObject(*twin);
  *twin = nullptr;
  const int bits = BitsPerPixel(bitmap_);
  if (bits != 24 && bits != 32) return false;
  int width = 0, height = 0;
  GetBitmapSize(bitmap_, &width, &height);
  std::vector<uint32_t> pixels = ReadPixels32(bitmap_, width, height);
  if (pixels.empty()) return false;
  for (uint32_t& p : pixels) {
    // A 24-bit picture has no alpha, so it counts as fully opaque.
    const uint32_t a = bits == 24 ? 255 : p >> 24;
    const uint32_t half = uint32_t(a * 0.5);
    const double luma = 0.11 * (p & 0xFF) + 0.59 * ((p >> 8) & 0xFF) + 0.30 * ((p >> 16) & 0xFF);
    // Scaling by the halved alpha keeps grey at or below it, as premultiplied pixels require.
    // Opaque red has luma 76.5 and half 127, which gives grey 38 and the pixel 0x7F262626.
    const uint32_t grey = uint32_t(luma * half / 255);
    p = half << 24 | grey << 16 | grey << 8 | grey;
  }
  *twin = MakeSection32(pixels, width, height);
  return *twin != nullptr;
}

// Replaces the picture with a resized one at least 2 pixels wide. If reading or scaling fails, the
// old picture is kept.
bool LBitmap::ResizeCopy(int width, int height) {
  if (!bitmap_) return false;
  // GDI's stretching drops the alpha byte of a 32-bit picture (under Wine
  // every pixel comes out transparent), so those are scaled here.
  int sourceWidth = 0, sourceHeight = 0;
  // A height of 0 skips this branch and goes to CopyImage, which takes 0 to mean the source's own
  // height.
  if (BitsPerPixel(bitmap_) == 32 && height > 0 && GetBitmapSize(bitmap_, &sourceWidth, &sourceHeight)) {
    const std::vector<uint32_t> pixels = ReadPixels32(bitmap_, sourceWidth, sourceHeight);
    LImage source;
    LImage scaled;
    if (pixels.empty() || !source.Allocate(L_PIXEL_FORMAT_BGRA32, sourceWidth, sourceHeight)) return false;
    uint8_t* bits = source.LockBits();
    if (!bits || !source.StridesHoldRows()) return false;
    for (int y = 0; y < sourceHeight; y++)
      std::memcpy(bits + intptr_t(y) * source.stride0, &pixels[size_t(y) * sourceWidth], size_t(sourceWidth) * 4);
    if (LImage::ScaleTo(source, scaled, std::max(width, 2), height, false, 1) != L_DONE) return false;
    return FromImage(scaled);
  }
  // The copy is made before Attach deletes the original it is taken from.
  const HBITMAP copy = static_cast<HBITMAP>(
      CopyImage(bitmap_, IMAGE_BITMAP, std::max(width, 2), height, LR_CREATEDIBSECTION));
  if (!copy) return false;
  Attach(copy);
  return true;
}

// The other bitmap stays the caller's. It must not be this object's own handle, since Free deletes
// that before the copy is made.
bool LBitmap::CopyResized(HBITMAP other, int width, int height) {
  Free();
  if (!other) return false;
  bitmap_ = static_cast<HBITMAP>(CopyImage(other, IMAGE_BITMAP, std::max(width, 2), height, LR_CREATEDIBSECTION));
  return bitmap_ != nullptr;
}

// Draws at the picture's own size. A 32-bit picture must already be premultiplied, or its
// half-transparent pixels come out too bright.
bool LBitmap::AlphaBlendAt(HDC dc, int x, int y) const {
  int width = 0, height = 0;
  if (!GetBitmapSize(bitmap_, &width, &height)) return false;
  BitmapSelection source(bitmap_);
  // A picture without an alpha channel is drawn opaque.
  const BYTE perPixel = BitsPerPixel(bitmap_) == 32 ? AC_SRC_ALPHA : 0;
  // The constant alpha of 255 adds no fading, so transparency comes from the pixels alone.
  const BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, perPixel};
  return source.Ok() && AlphaBlend(dc, x, y, width, height, source.dc, 0, 0, width, height, blend);
}

// The whole picture is stretched to the given size, under the same alpha rule as AlphaBlendAt.
bool LBitmap::AlphaBlendStretched(HDC dc, int x, int y, int width, int height) const {
  int sourceWidth = 0, sourceHeight = 0;
  if (!GetBitmapSize(bitmap_, &sourceWidth, &sourceHeight)) return false;
  BitmapSelection source(bitmap_);
  const BYTE perPixel = BitsPerPixel(bitmap_) == 32 ? AC_SRC_ALPHA : 0;
  const BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, perPixel};
  return source.Ok() && AlphaBlend(dc, x, y, width, height, source.dc, 0, 0, sourceWidth, sourceHeight, blend);
}

// A straight copy: alpha is ignored and transparent pixels overwrite the target.
bool LBitmap::Blit(HDC dc, int x, int y) const {
  int width = 0, height = 0;
  if (!GetBitmapSize(bitmap_, &width, &height)) return false;
  BitmapSelection source(bitmap_);
  return source.Ok() && BitBlt(dc, x, y, width, height, source.dc, 0, 0, SRCCOPY);
}

// Draws at the DC's origin, leaving out pixels that are exactly 192,192,192; a shade that is off
// by one is drawn.
bool LBitmap::DrawTransparent(HDC dc) const {
  int width = 0, height = 0;
  if (!GetBitmapSize(bitmap_, &width, &height)) return false;
  BitmapSelection source(bitmap_);
  const HBITMAP maskBitmap = CreateBitmap(width, height, 1, 1, nullptr);
  if (!source.Ok() || !maskBitmap) {
    if (maskBitmap) DeleteObject(maskBitmap);
    return false;
  }
  bool ok;
  {
    // This scope ends before the mask is deleted, because its destructor has to deselect the
    // bitmap first.
    BitmapSelection mask(maskBitmap);
    // The mask is white where the picture has the background colour.
    const COLORREF sourceBack = SetBkColor(source.dc, 0xC0C0C0);
    ok = mask.Ok() && BitBlt(mask.dc, 0, 0, width, height, source.dc, 0, 0, SRCCOPY);
    SetBkColor(source.dc, sourceBack);
    // Monochrome to colour maps 0 to the text colour and 1 to the background.
    const COLORREF text = SetTextColor(dc, 0x000000);
    const COLORREF back = SetBkColor(dc, 0xFFFFFF);
    // With target D and picture S, the first step gives D^S. Where the mask is white the AND keeps
    // that and the last XOR restores D; where it is black the AND gives 0 and the last XOR leaves
    // S.
    ok = ok && BitBlt(dc, 0, 0, width, height, source.dc, 0, 0, SRCINVERT) &&
         BitBlt(dc, 0, 0, width, height, mask.dc, 0, 0, SRCAND) &&
         BitBlt(dc, 0, 0, width, height, source.dc, 0, 0, SRCINVERT);
    SetTextColor(dc, text);
    SetBkColor(dc, back);
  }
  DeleteObject(maskBitmap);
  return ok;
}

bool LPictureBitmap::LoadScaled(const wchar_t* name, int width, int height) {
  return LoadRcdataImage(name, width, height);
}

bool LPictureBitmap::LoadByName(const wchar_t* name) { return LoadNamed(name); }

// Deletes only the twin; the main bitmap is freed by the LBitmap destructor.
LDimmableBitmap::~LDimmableBitmap() {
  if (dimmed_) DeleteObject(dimmed_);
}

// A twin is optional: depths that MakeDimmed refuses still count as loaded as long as the main
// bitmap exists.
bool LDimmableBitmap::Loaded(bool ok) { return ok && (MakeDimmed() || bitmap_ != nullptr); }

bool LDimmableBitmap::LoadById(int id) { return LoadByName(MAKEINTRESOURCEW(id)); }

// Once a picture is held this returns true without looking at the name or size, so Free must come
// before loading another. Free leaves the old twin in place until the next successful load
// replaces it.
bool LDimmableBitmap::LoadScaled(const wchar_t* name, int width, int height) {
  return bitmap_ || Loaded(LPictureBitmap::LoadScaled(name, width, height));
}

bool LDimmableBitmap::LoadByName(const wchar_t* name) { return bitmap_ || Loaded(LPictureBitmap::LoadByName(name)); }

bool LDimmableBitmap::LoadFromFile(const wchar_t* path) {
  return bitmap_ || Loaded(LPictureBitmap::LoadFromFile(path));
}

bool LDimmableBitmap::MakeDimmed() { return LBitmap::MakeDimmed(&dimmed_); }

// Both outputs are written in every case, as 0 on failure. The type check turns away handles to
// other GDI objects before their data is read as a BITMAP.
bool GetBitmapSize(HBITMAP bitmap, int* width, int* height) {
  BITMAP info;
  if (!bitmap || GetObjectType(bitmap) != OBJ_BITMAP || GetObjectW(bitmap, sizeof(info), &info) != int(sizeof(info))) {
    *width = *height = 0;
    return false;
  }
  *width = info.bmWidth;
  *height = info.bmHeight;
  return true;
}

// Empties the pair in reverse order, the second object before the first.
void GdiObjectPair::Destroy() {
  second.Replace(nullptr);
  first.Replace(nullptr);
}
