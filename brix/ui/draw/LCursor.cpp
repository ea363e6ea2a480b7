/*
 * Sets the mouse pointer from system cursors, program resources or an image. LCursor owns the
 * cursor it builds from an image: CreateFromImage makes it, Show puts it up and remembers the one
 * before, and Restore brings that one back and destroys its own. Showing it again then needs
 * another CreateFromImage.
 */
#include "ui/draw/LCursor.h"

#include <vector>

#include "image/LImage.h"
#include "ui/draw/LBitmap.h"

namespace {
void SetStandard(const wchar_t* id) { SetCursor(LoadCursorW(nullptr, id)); }
}  // namespace

void SetArrowCursor() { SetStandard(IDC_ARROW); }
void SetHandCursor() { SetStandard(IDC_HAND); }
void SetSizeNwseCursor() { SetStandard(IDC_SIZENWSE); }
void SetSizeNeswCursor() { SetStandard(IDC_SIZENESW); }
void SetSizeNsCursor() { SetStandard(IDC_SIZENS); }
void SetSizeWeCursor() { SetStandard(IDC_SIZEWE); }

bool SetCursorFromResource(int id) {
  const HCURSOR cursor = LoadCursorW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id));
  if (!cursor) return false;
  SetCursor(cursor);
  return true;
}

void SetCursorIfChanged(HCURSOR cursor) {
  if (GetCursor() != cursor) SetCursor(cursor);
}

// Changes the class, so the cursor applies to every window of that class and not just this one.
void SetClassCursorToCurrent(HWND window) {
  SetClassLongPtrW(window, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(GetCursor()));
}

LCursor::~LCursor() {
  if (created_) DestroyCursor(created_);
}

bool LCursor::CreateFromImage(LImage& image, int hotSpotX, int hotSpotY) {
  if (created_) DestroyCursor(created_);
  created_ = nullptr;
  LPixelIterator pixels;
  if (!image.IsValid() || !pixels.AttachForRead(image, 0)) return false;
  const int width = image.width;
  const int height = image.height;
  // Monochrome rows are padded to 16 bits; a set bit is transparent.
  const int rowBytes = (width + 15) / 16 * 2;
  // For a width of 17 each row takes 4 bytes. All bits start at 0, which is opaque.
  std::vector<uint8_t> maskBits(size_t(rowBytes) * height, 0);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      pixels.MoveTo(x, y);
      // A value up to 0x00FFFFFF has a zero alpha byte. The leftmost pixel is the highest bit, so
      // x = 10 sets 0x20 in the row's second byte.
      if (pixels.Read() <= 0x00FFFFFF) maskBits[size_t(y) * rowBytes + x / 8] |= uint8_t(0x80 >> (x % 8));
    }
  }
  LBitmap colour;
  if (!colour.FromImage(image)) return false;
  const HBITMAP mask = CreateBitmap(width, height, 1, 1, maskBits.data());
  if (!mask) return false;
  ICONINFO info = {};
  // FALSE asks for a cursor, which is what makes the hot spot count.
  info.fIcon = FALSE;
  info.xHotspot = DWORD(hotSpotX);
  info.yHotspot = DWORD(hotSpotY);
  info.hbmMask = mask;
  info.hbmColor = colour.Handle();
  created_ = CreateIconIndirect(&info);
  // CreateIconIndirect copies both bitmaps, so the mask can go now and the colour bitmap when it
  // leaves scope.
  DeleteObject(mask);
  return created_ != nullptr;
}

bool LCursor::Show() {
  if (!created_) return false;
  saved_ = SetCursor(created_);
  return true;
}

void LCursor::Restore() {
  // The former cursor goes back up first, so that the one being destroyed is no longer on screen.
  SetCursor(saved_);
  saved_ = nullptr;
  if (created_) DestroyCursor(created_);
  created_ = nullptr;
}
