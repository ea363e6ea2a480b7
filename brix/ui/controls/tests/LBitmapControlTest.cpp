#include "ui/controls/LBitmapControl.h"

#include "ui/draw/LBitmap.h"
#include "ui/draw/LGdiDrawContext.h"

#include <gtest/gtest.h>

#include "KDibCanvas.h"

namespace {

// A 2 x 2 bitmap: red, silver (the transparent colour), blue, green.
HBITMAP MakeBitmap() {
  const uint32_t pixels[4] = {0xFF0000, 0xC0C0C0, 0x0000FF, 0x00FF00};  // 0x00RRGGBB rows, top-down
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = 2;
  info.bmiHeader.biHeight = -2;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateDIBitmap(screen, &info.bmiHeader, CBM_INIT, pixels, &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  return bitmap;
}

TEST(BitmapControl, PaintsTheBitmapAtTheControlsSize) {
  HBITMAP bitmap = MakeBitmap();
  ASSERT_NE(bitmap, nullptr);
  LBitmapControl control;
  LGdiDrawContext context;

  // Same size: the bitmap itself, no copy.
  ktest::DibCanvas same(4, 4);
  context.SetDc(same.Dc());
  control.bitmap = bitmap;
  control.width = control.height = 2;
  control.Paint(&context);
  GdiFlush();
  EXPECT_EQ(same.At(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(same.At(1, 0), RGB(192, 192, 192));
  EXPECT_EQ(same.At(1, 1), RGB(0, 255, 0));
  EXPECT_EQ(same.At(2, 2), RGB(255, 255, 255)) << "outside the control's size";
  EXPECT_EQ(control.ScaledCopy(), nullptr);

  // Another size: a scaled copy, kept while the size stays.
  ktest::DibCanvas larger(6, 6);
  context.SetDc(larger.Dc());
  control.width = control.height = 4;
  control.Paint(&context);
  GdiFlush();
  const HBITMAP copy = control.ScaledCopy();
  ASSERT_NE(copy, nullptr);
  int w = 0, h = 0;
  ASSERT_TRUE(GetBitmapSize(copy, &w, &h));
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 4);
  // The copy covers the control's 4 x 4 pixels (how it blends its colours is
  // the system's).
  const RECT drawn = larger.Extent(RGB(255, 255, 255));
  EXPECT_EQ(drawn.left, 0);
  EXPECT_EQ(drawn.top, 0);
  EXPECT_EQ(drawn.right, 4);
  EXPECT_EQ(drawn.bottom, 4);
  control.Paint(&context);
  EXPECT_EQ(control.ScaledCopy(), copy) << "the cached copy is reused";
  control.width = 6;
  control.Paint(&context);
  EXPECT_NE(control.ScaledCopy(), nullptr);
  EXPECT_EQ(GetObjectType(copy), 0u) << "the old copy is deleted";

  // Transparent: silver leaves what was there.
  ktest::DibCanvas clear(4, 4, RGB(1, 2, 3));
  context.SetDc(clear.Dc());
  control.width = control.height = 2;
  control.transparent = true;
  control.Paint(&context);
  GdiFlush();
  EXPECT_EQ(clear.At(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(clear.At(1, 0), RGB(1, 2, 3));

  // No bitmap: nothing drawn.
  ktest::DibCanvas empty(4, 4);
  context.SetDc(empty.Dc());
  control.bitmap = nullptr;
  control.Paint(&context);
  GdiFlush();
  EXPECT_EQ(empty.Count(RGB(255, 255, 255)), 16);
  DeleteObject(bitmap);
}

}  // namespace
