/*
 * Checks the cursor helpers against the system's own state: after each setter GetCursor must equal
 * the handle LoadCursorW gives for the same id, which works because shared cursors load to the
 * same handle. The second test builds a cursor from a BGRA image, takes it apart with GetIconInfo,
 * then shows and restores it. The current cursor outlasts each call, so steps build on the one
 * before.
 */
#include "ui/draw/LCursor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "KBitmapPixels.h"
#include "image/LImage.h"
#include "ui/draw/LBitmap.h"

namespace {

TEST(Cursor, StandardAndResourceCursors) {
  struct Case {
    void (*set)();
    const wchar_t* id;
  } const cases[] = {{SetArrowCursor, IDC_ARROW},       {SetHandCursor, IDC_HAND},
                     {SetSizeNwseCursor, IDC_SIZENWSE}, {SetSizeNeswCursor, IDC_SIZENESW},
                     {SetSizeNsCursor, IDC_SIZENS},     {SetSizeWeCursor, IDC_SIZEWE}};
  for (const Case& c : cases) {
    c.set();
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, c.id));
  }
  ASSERT_TRUE(SetCursorFromResource(201));
  EXPECT_EQ(GetCursor(), LoadCursorW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(201)));
  // A resource that cannot be loaded leaves the current cursor in place, here still 201.
  EXPECT_FALSE(SetCursorFromResource(999));
  EXPECT_EQ(GetCursor(), LoadCursorW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(201)));

  const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  SetCursorIfChanged(arrow);
  EXPECT_EQ(GetCursor(), arrow);
  SetCursorIfChanged(arrow);
  EXPECT_EQ(GetCursor(), arrow);

  const HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // Saved so that the change to the class cursor can be undone below.
  const LONG_PTR before = GetClassLongPtrW(window, GCLP_HCURSOR);
  SetHandCursor();
  SetClassCursorToCurrent(window);
  EXPECT_EQ(HCURSOR(GetClassLongPtrW(window, GCLP_HCURSOR)), LoadCursorW(nullptr, IDC_HAND));
  SetClassLongPtrW(window, GCLP_HCURSOR, before);  // the class is shared with the rest of the program
  DestroyWindow(window);
}

TEST(Cursor, FromImageMaskColourHotSpotAndRestore) {
  // 16 x 16 BGRA: the left half opaque red, the right half without alpha.
  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 16, 16));
  uint8_t* bits = image.LockBits();
  ASSERT_NE(bits, nullptr);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) {
      // Stored little-endian, 0xFFFF0000 lies in memory as 00 00 FF FF, which is blue, green, red,
      // alpha. Rows advance by the image's stride, not by an assumed 64 bytes.
      const uint32_t pixel = x < 8 ? 0xFFFF0000 : 0x00FFFFFF;
      std::memcpy(bits + y * image.stride0 + x * 4, &pixel, 4);
    }
  SetArrowCursor();
  const HCURSOR arrow = GetCursor();
  LCursor cursor;
  // With no cursor created yet there is nothing to show.
  EXPECT_FALSE(cursor.Show());
  ASSERT_TRUE(cursor.CreateFromImage(image, 3, 5));
  ICONINFO info = {};
  ASSERT_TRUE(GetIconInfo(cursor.Handle(), &info));
  EXPECT_FALSE(info.fIcon);
  EXPECT_EQ(info.xHotspot, 3u);
  EXPECT_EQ(info.yHotspot, 5u);
  ASSERT_NE(info.hbmColor, nullptr);
  const std::vector<uint32_t> colour = ktest::BitmapPixels(info.hbmColor);
  const std::vector<uint32_t> mask = ktest::BitmapPixels(info.hbmMask);
  ASSERT_EQ(colour.size(), 256u);
  ASSERT_GE(mask.size(), 256u);
  EXPECT_EQ(colour[0], 0xFFFF0000u);
  EXPECT_EQ(mask[0] & 0xFFFFFF, 0u);          // opaque
  // Pixel 15 is the last of the first row, in the half without alpha; a set mask bit keeps the
  // screen there.
  EXPECT_EQ(mask[15] & 0xFFFFFF, 0xFFFFFFu);  // transparent
  // GetIconInfo makes new bitmaps that belong to the caller.
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);

  const HCURSOR made = cursor.Handle();
  ASSERT_TRUE(cursor.Show());
  EXPECT_EQ(GetCursor(), made);
  cursor.Restore();
  EXPECT_EQ(GetCursor(), arrow);
  // Restore puts back the cursor current before Show and also gives up the created one.
  EXPECT_EQ(cursor.Handle(), nullptr);

  LImage invalid;
  EXPECT_FALSE(cursor.CreateFromImage(invalid, 0, 0));
  EXPECT_EQ(cursor.Handle(), nullptr);
}

}  // namespace
