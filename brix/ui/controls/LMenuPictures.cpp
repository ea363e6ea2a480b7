/*
 * Shows bitmaps in menu items by having the menu ask its owner window to measure and draw them.
 * The setter records the bitmap handle in a shared set and stores the same handle as the item's
 * data. The message handler, which the owner window has to call, checks that data against the set
 * before treating it as a bitmap. Nothing here frees a bitmap, so each must outlive the menus that
 * show it.
 */
#include "ui/controls/LMenuPictures.h"

#include <mutex>
#include <set>

namespace {

// The pictures handed to menus: an item's data is taken for a picture only
// when it is one of these, so other owner-drawn items are left alone.
std::mutex g_lock;
std::set<HBITMAP> g_pictures;

bool IsMenuPicture(ULONG_PTR data) {
  std::lock_guard<std::mutex> hold(g_lock);
  return data && g_pictures.count(reinterpret_cast<HBITMAP>(data)) != 0;
}

// Bitmap heights can be negative, so the sign is dropped: -16 gives a cy of 16. A handle that is
// no bitmap returns false and leaves size untouched.
bool PictureSize(HBITMAP picture, SIZE* size) {
  BITMAP info = {};
  if (!GetObjectW(picture, sizeof(info), &info)) return false;
  size->cx = info.bmWidth;
  size->cy = info.bmHeight < 0 ? -info.bmHeight : info.bmHeight;
  return true;
}

void DrawMenuPicture(const DRAWITEMSTRUCT& item, HBITMAP picture) {
  SIZE size = {};
  if (!PictureSize(picture, &size)) return;
  const HDC memory = CreateCompatibleDC(item.hDC);
  if (!memory) return;
  const HGDIOBJ old = SelectObject(memory, picture);
  const RECT& r = item.rcItem;
  // Centres the picture: with left 10, right 42 and a width of 16, x is 10 + (32 - 16) / 2 = 18.
  const int x = r.left + (r.right - r.left - size.cx) / 2;
  const int y = r.top + (r.bottom - r.top - size.cy) / 2;
  // AC_SRC_ALPHA uses the picture's own alpha, which AlphaBlend expects in a 32-bit bitmap with
  // premultiplied colours.
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  if (item.itemState & (ODS_GRAYED | ODS_DISABLED)) blend.SourceConstantAlpha = 96;
  AlphaBlend(item.hDC, x, y, size.cx, size.cy, memory, 0, 0, size.cx, size.cy, blend);
  // The picture must leave the DC before the DC is deleted, and a bitmap can be selected into only
  // one DC at a time.
  SelectObject(memory, old);
  DeleteDC(memory);
}

}  // namespace

bool SetMenuItemPicture(HMENU menu, UINT command, HBITMAP picture) {
  if (!menu || !picture) return false;
  {
    // Registered before the item refers to it, so a measure or draw request already finds it in
    // the set.
    std::lock_guard<std::mutex> hold(g_lock);
    g_pictures.insert(picture);
  }
  MENUITEMINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_BITMAP | MIIM_DATA;
  info.hbmpItem = HBMMENU_CALLBACK;
  info.dwItemData = reinterpret_cast<ULONG_PTR>(picture);
  return SetMenuItemInfoW(menu, command, FALSE, &info) != FALSE;
}

HBITMAP MenuItemPicture(HMENU menu, UINT command) {
  MENUITEMINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_BITMAP | MIIM_DATA;
  if (!menu || !GetMenuItemInfoW(menu, command, FALSE, &info) || info.hbmpItem != HBMMENU_CALLBACK ||
      !IsMenuPicture(info.dwItemData))
    return nullptr;
  return reinterpret_cast<HBITMAP>(info.dwItemData);
}

bool HandleMenuPictureMessage(UINT message, LPARAM lParam) {
  if (message == WM_MEASUREITEM) {
    auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
    if (!item || item->CtlType != ODT_MENU || !IsMenuPicture(item->itemData)) return false;
    SIZE size = {};
    if (!PictureSize(reinterpret_cast<HBITMAP>(item->itemData), &size)) return false;
    // A quarter of the picture's width more keeps the item's text off it.
    item->itemWidth = UINT(size.cx + size.cx / 4);
    item->itemHeight = UINT(size.cy);
    return true;
  }
  if (message == WM_DRAWITEM) {
    const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    if (!item || item->CtlType != ODT_MENU || !IsMenuPicture(item->itemData)) return false;
    DrawMenuPicture(*item, reinterpret_cast<HBITMAP>(item->itemData));
    return true;
  }
  return false;
}
