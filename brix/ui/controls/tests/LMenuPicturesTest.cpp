// Menu item pictures drawn by the window that shows the menu: the item
// names HBMMENU_CALLBACK and carries its picture, the size and draw
// messages of such an item are answered with the picture, and other
// owner-drawn items are left to their owners.
#include "ui/controls/LMenuPictures.h"

#include <gtest/gtest.h>

#include "KDibCanvas.h"

#include <cstdint>
#include <vector>

namespace {

// A 32-bit top-down DIB section: a see-through frame around an opaque red
// square (premultiplied).
HBITMAP MakePicture(int size) {
  std::vector<uint32_t> pixels(size_t(size) * size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      pixels[y * size + x] = (x >= 4 && x < size - 4 && y >= 4 && y < size - 4) ? 0xFFFF0000u : 0u;
  return ktest::MakeSection(size, size, pixels.data());
}

TEST(MenuPictures, TheItemCarriesItsPictureAndItsMessagesAreAnswered) {
  const HBITMAP picture = MakePicture(16);
  ASSERT_NE(picture, nullptr);
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 41, L"Pictured");
  AppendMenuW(menu, MF_STRING, 42, L"Plain");
  EXPECT_TRUE(SetMenuItemPicture(menu, 41, picture));
  EXPECT_FALSE(SetMenuItemPicture(menu, 99, picture)) << "no such item";
  EXPECT_FALSE(SetMenuItemPicture(menu, 42, nullptr)) << "no picture";

  MENUITEMINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_BITMAP | MIIM_DATA;
  ASSERT_TRUE(GetMenuItemInfoW(menu, 41, FALSE, &info));
  EXPECT_EQ(info.hbmpItem, HBMMENU_CALLBACK);
  EXPECT_EQ(MenuItemPicture(menu, 41), picture);
  EXPECT_EQ(MenuItemPicture(menu, 42), nullptr);

  // Its size: the picture's, with room before the text.
  MEASUREITEMSTRUCT measure = {};
  measure.CtlType = ODT_MENU;
  measure.itemID = 41;
  measure.itemData = info.dwItemData;
  EXPECT_TRUE(HandleMenuPictureMessage(WM_MEASUREITEM, reinterpret_cast<LPARAM>(&measure)));
  EXPECT_EQ(measure.itemWidth, 20u);
  EXPECT_EQ(measure.itemHeight, 16u);

  // Drawn over a white item: the see-through frame stays white (not black),
  // the square is red.
  const HDC screen = GetDC(nullptr);
  const HDC dc = CreateCompatibleDC(screen);
  const HBITMAP target = CreateCompatibleBitmap(screen, 20, 16);
  ReleaseDC(nullptr, screen);
  const HGDIOBJ old = SelectObject(dc, target);
  RECT all = {0, 0, 20, 16};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  DRAWITEMSTRUCT draw = {};
  draw.CtlType = ODT_MENU;
  draw.itemID = 41;
  draw.hDC = dc;
  draw.rcItem = all;
  draw.itemData = info.dwItemData;
  EXPECT_TRUE(HandleMenuPictureMessage(WM_DRAWITEM, reinterpret_cast<LPARAM>(&draw)));
  EXPECT_EQ(GetPixel(dc, 3, 1), RGB(255, 255, 255)) << "see-through part";
  EXPECT_EQ(GetPixel(dc, 10, 8), RGB(255, 0, 0)) << "the picture";

  // Items that are not ours: another owner-drawn menu item's data, a
  // control's item.
  MEASUREITEMSTRUCT other = measure;
  other.itemData = 12345;
  EXPECT_FALSE(HandleMenuPictureMessage(WM_MEASUREITEM, reinterpret_cast<LPARAM>(&other)));
  DRAWITEMSTRUCT control = draw;
  control.CtlType = ODT_BUTTON;
  EXPECT_FALSE(HandleMenuPictureMessage(WM_DRAWITEM, reinterpret_cast<LPARAM>(&control)));
  EXPECT_FALSE(HandleMenuPictureMessage(WM_PAINT, 0));

  SelectObject(dc, old);
  DeleteObject(target);
  DeleteDC(dc);
  DestroyMenu(menu);
  DeleteObject(picture);
}

}  // namespace
