/*
 * Loads icons from the running module's resources, builds an icon with transparency from a picture
 * resource, and draws icons. The loaders return a null handle when the resource can't be had, and
 * the window and drawing helpers check for that before they go on. Handles returned by the loaders
 * belong to the caller, while LoadIconInto destroys its temporary icon itself.
 */
#include "ui/draw/LIcons.h"

#include <cstdint>
#include <vector>

#include "ui/draw/LBitmap.h"

HICON LoadIconById(int id) {
  return static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
}

HICON LoadAppIcon(int width, int height) {
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, width, height, 0));
}

void SetAppIcons(HWND window) {
  if (const HICON big = LoadAppIcon(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)))
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  if (const HICON small = LoadAppIcon(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON)))
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

HICON LoadPictureIcon(int id, int size) {
  LBitmap colour;
  if (size < 1 || !colour.LoadScaled(MAKEINTRESOURCEW(id), size, size)) return nullptr;
  // The colour bitmap's alpha decides what shows; the AND mask leaves out
  // the see-through pixels too, for the drawings that take the mask alone
  // (a disabled button's picture, which would otherwise be a full square).
  const size_t maskRow = size_t((size + 15) / 16 * 2);
  // A one-bit mask row is padded to whole 16-bit words: 20 pixels take (20 + 15) / 16 * 2 = 4
  // bytes. All bits start at 0, opaque, and stay so if the bitmap isn't the expected 32-bit
  // section.
  std::vector<uint8_t> maskBits(maskRow * size_t(size), 0);
  DIBSECTION section = {};
  if (GetObjectW(colour.Handle(), sizeof section, &section) == sizeof section && section.dsBm.bmBits &&
      section.dsBm.bmBitsPixel == 32 && section.dsBm.bmWidth == size && section.dsBm.bmHeight != 0) {
    const bool bottomUp = section.dsBm.bmHeight > 0;
    for (int y = 0; y < size; ++y) {
      const uint8_t* row = static_cast<const uint8_t*>(section.dsBm.bmBits) +
                           size_t(bottomUp ? size - 1 - y : y) * size_t(section.dsBm.bmWidthBytes);
      // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1 of the row.
      for (int x = 0; x < size; ++x)
        if (row[4 * x + 3] < 0x80) maskBits[size_t(y) * maskRow + size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    }
  }
  const HBITMAP mask = CreateBitmap(size, size, 1, 1, maskBits.data());
  if (!mask) return nullptr;
  ICONINFO info = {};
  info.fIcon = TRUE;
  info.hbmMask = mask;
  info.hbmColor = colour.Handle();
  const HICON icon = CreateIconIndirect(&info);
  // CreateIconIndirect copies both bitmaps, so the mask goes here whether or not an icon came out,
  // and colour keeps its own bitmap.
  DeleteObject(mask);
  return icon;
}

bool LoadIconInto(LBitmap* holder, int id) {
  holder->Free();
  const HICON icon = LoadIconById(id);
  if (!icon) return false;
  const bool ok = holder->FromIcon(icon);
  DestroyIcon(icon);
  return ok;
}

bool DrawIconAt(HICON icon, HDC dc, int x, int y, int width, int height) {
  return icon && DrawIconEx(dc, x, y, icon, width, height, 0, nullptr, DI_NORMAL);
}
