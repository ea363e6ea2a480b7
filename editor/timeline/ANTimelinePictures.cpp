#include "ANTimelinePictures.h"

#include <algorithm>
#include <vector>

#include "ui/controls/LDialogUnits.h"
#include "ui/draw/LBitmap.h"

HICON LoadTimelinePicture(int id, int size) {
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

bool ShowButtonPicture(HWND button, int id, int size) {
  if (!button) return false;
  const HICON icon = LoadTimelinePicture(id, size);
  if (!icon) return false;
  const LONG_PTR style = GetWindowLongPtrW(button, GWL_STYLE);
  if (!(style & BS_ICON)) SetWindowLongPtrW(button, GWL_STYLE, (style & ~LONG_PTR(BS_BITMAP)) | BS_ICON);
  const HICON old = reinterpret_cast<HICON>(SendMessageW(button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon)));
  if (old && old != icon) DestroyIcon(old);
  // The picture stands for the text (the tool-tip names the button): a
  // drawn button with both would show them side by side.
  SetWindowTextW(button, L"");
  InvalidateRect(button, nullptr, TRUE);
  return true;
}

int TimelinePictureSize(HWND window) {
  return window ? std::max(LinesToPixelsY(window, 1.3f), 8) : 16;
}
