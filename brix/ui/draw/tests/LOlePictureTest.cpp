/*
 * Loads a resource picture by name, checks its size and first pixel, then loads twice more into
 * the same object, the second time with a name that does not exist.
 */
#include "ui/draw/LOlePicture.h"

#include <gtest/gtest.h>

#include <vector>

#include "KBitmapPixels.h"
#include "ui/draw/LBitmap.h"

namespace {

TEST(OlePicture, LoadsAndReloadsResourcePictures) {
  LOlePicture picture;
  ASSERT_TRUE(picture.Load(L"OLEPIC"));
  int width = 0, height = 0;
  ASSERT_TRUE(GetBitmapSize(picture.Handle(), &width, &height));
  EXPECT_EQ(width, 5);
  EXPECT_EQ(height, 4);
  const std::vector<uint32_t> pixels = ktest::BitmapPixels(picture.Handle());
  ASSERT_FALSE(pixels.empty());
  EXPECT_EQ(pixels[0] & 0xFFFFFF, 0xFF8000u);  // stored as B 0, G 128, R 255

  ASSERT_TRUE(picture.Load(L"OLEPIC"));  // a reload replaces the picture
  EXPECT_TRUE(GetBitmapSize(picture.Handle(), &width, &height));
  // A failed load does not keep the earlier picture: the handle is null afterwards.
  EXPECT_FALSE(picture.Load(L"NOSUCHPICTURE"));
  EXPECT_EQ(picture.Handle(), nullptr);
}

}  // namespace
