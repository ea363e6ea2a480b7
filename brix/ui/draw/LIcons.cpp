#include "ui/draw/LIcons.h"

#include "ui/draw/LBitmap.h"

HICON LoadIconById(int id) {
  return static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
}

HICON LoadAppIcon(int width, int height) {
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, width, height, 0));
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
