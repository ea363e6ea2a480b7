#include "ui/draw/LIcons.h"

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
