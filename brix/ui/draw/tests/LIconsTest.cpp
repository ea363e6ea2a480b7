/*
 * Loads icons by resource id and at asked sizes, puts one into an LBitmap and draws one on a white
 * target. Sizes and single pixels tell whether the right image arrived.
 */
#include "ui/draw/LIcons.h"

#include <gtest/gtest.h>

#include <vector>

#include "KBitmapPixels.h"
#include "ui/draw/LBitmap.h"

namespace {

// GetIconInfo hands out bitmap copies that the caller must delete. An icon without a colour bitmap
// is measured by its mask, which is just as wide. Failure gives 0.
int IconWidth(HICON icon) {
  ICONINFO info = {};
  if (!GetIconInfo(icon, &info)) return 0;
  int width = 0, height = 0;
  GetBitmapSize(info.hbmColor ? info.hbmColor : info.hbmMask, &width, &height);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return width;
}

TEST(Icons, LoadsAtTheirSizes) {
  const HICON byId = LoadIconById(1);
  ASSERT_NE(byId, nullptr);
  EXPECT_EQ(IconWidth(byId), GetSystemMetrics(SM_CXICON));
  DestroyIcon(byId);
  EXPECT_EQ(LoadIconById(77), nullptr);

  for (const int size : {16, 32}) {
    const HICON app = LoadAppIcon(size, size);
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(IconWidth(app), size);
    DestroyIcon(app);
  }
}

TEST(Icons, IntoHolderAndDrawn) {
  LBitmap holder;
  holder.Attach(CreateBitmap(1, 1, 1, 1, nullptr));
  const HBITMAP before = holder.Handle();
  ASSERT_TRUE(LoadIconInto(&holder, 1));
  // Type 0 means that the handle is no longer a GDI object: loading deleted the bitmap held
  // before.
  EXPECT_EQ(GetObjectType(before), 0u);
  int width = 0, height = 0;
  ASSERT_TRUE(GetBitmapSize(holder.Handle(), &width, &height));
  ASSERT_EQ(width, 32);
  const std::vector<uint32_t> pixels = ktest::BitmapPixels(holder.Handle());
  EXPECT_EQ(pixels[0], 0xFF0000FFu);   // left half opaque blue
  EXPECT_EQ(pixels[31], 0x00000000u);  // right half transparent
  // A failed load empties the holder instead of keeping the old picture.
  EXPECT_FALSE(LoadIconInto(&holder, 77));
  EXPECT_EQ(holder.Handle(), nullptr);

  const HICON icon = LoadAppIcon(16, 16);
  ktest::Target32 target(16, 16, 0xFFFFFF);
  EXPECT_TRUE(DrawIconAt(icon, target.Dc(), 0, 0, 16, 16));
  const std::vector<uint32_t> drawn = target.Pixels();
  EXPECT_EQ(drawn[0] & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(drawn[15] & 0xFFFFFF, 0xFFFFFFu);
  DestroyIcon(icon);
  EXPECT_FALSE(DrawIconAt(nullptr, target.Dc(), 0, 0, 16, 16));
}

}  // namespace
