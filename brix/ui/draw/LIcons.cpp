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
  // An empty AND mask: the colour bitmap's alpha decides what shows.
  std::vector<uint8_t> maskBits(size_t((size + 15) / 16 * 2) * size_t(size), 0);
  const HBITMAP mask = CreateBitmap(size, size, 1, 1, maskBits.data());
  if (!mask) return nullptr;
  ICONINFO info = {};
  info.fIcon = TRUE;
  info.hbmMask = mask;
  info.hbmColor = colour.Handle();
  const HICON icon = CreateIconIndirect(&info);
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
