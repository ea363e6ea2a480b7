/*
 * Checks the buffered draw contexts, the app icon and the scaling of a draw surface against real
 * GDI bitmaps and a real window. A buffered context is laid over a target with a device context
 * and a paint rectangle; drawing goes into the buffer's bitmap and reaches the target on Flush,
 * after which the canvas is read back pixel by pixel. One templated routine serves the GDI+ pair
 * and the plain GDI pair, with a specialised painter for each. The surface test carries its scale
 * from row to row, so its cases depend on their order.
 */
#include "ui/draw/LBufferedDrawContext.h"

#include <gtest/gtest.h>

#include "KContextCanvas.h"
#include "KDibCanvas.h"
#include "KPopupWindow.h"
#include "KTestSupport.h"

#include "ui/draw/LDrawSurface.h"

namespace {

using ktest::ContextCanvas;
using ktest::DibCanvas;

const COLORREF kBufferedWhite = RGB(255, 255, 255);
const COLORREF kBufferedRed = RGB(255, 0, 0);
const COLORREF kBufferedBlue = RGB(0, 0, 255);

class BufferedDrawContext : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gdiplus_.Started()); }
  ktest::GdiplusSession gdiplus_;
};

// A handle that GetObjectW rejects leaves the zeroed BITMAP as it was, so the result is 0 x 0
// rather than stray values.
SIZE BitmapSize(HBITMAP bitmap) {
  BITMAP info = {};
  GetObjectW(bitmap, sizeof(info), &info);
  return SIZE{info.bmWidth, info.bmHeight};
}

// FillRect leaves out the right and bottom edges: {12, 12, 16, 16} colours pixels 12 to 15 both
// ways, the same 4 x 4 square that the GDI+ painter asks for by size.
void FillGdi(HDC dc, const RECT& rect, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

// Paints the whole buffer red with GDI, then, through GDI+ when asked, a
// blue square at (12, 12).
template <typename Buffered>
void PaintBuffer(Buffered& buffered, bool gdiplus);

template <>
void PaintBuffer(LBufferedDrawContext& buffered, bool) {
  FillGdi(buffered.Dc(), RECT{0, 0, 30, 20}, kBufferedRed);
  // A failed ASSERT leaves only this function, so the caller would still flush, with the red fill
  // alone in the buffer.
  ASSERT_TRUE(buffered.BindGdiplus());
  buffered.FillRectColourInt(kBufferedBlue, 12, 12, 4, 4);
}

template <>
void PaintBuffer(LBufferedGdiDrawContext& buffered, bool) {
  FillGdi(buffered.Dc(), RECT{0, 0, 30, 20}, kBufferedRed);
  FillGdi(buffered.Dc(), RECT{12, 12, 16, 16}, kBufferedBlue);
}

template <typename Buffered, typename Target>
void CopiesOnlyThePaintRectangle() {
  DibCanvas canvas(40, 30, kBufferedWhite);
  ASSERT_TRUE(canvas.Ok());
  Target target;
  target.SetDc(canvas.Dc());
  // 20 wide and 10 high, and away from the origin, so that a copy to the wrong offset shows in the
  // pixels below.
  target.SetPaintRect(RECT{10, 10, 30, 20});
  Buffered buffered(&target);
  ASSERT_TRUE(buffered.Dc());
  // As large as the paint rectangle reaches, so that coordinates match.
  const SIZE size = BitmapSize(buffered.Bitmap());
  EXPECT_EQ(size.cx, 30);
  EXPECT_EQ(size.cy, 20);
  EXPECT_EQ(GetBkMode(buffered.Dc()), TRANSPARENT);
  int width = 0, height = 0;
  buffered.GetSize(&width, &height);
  // 30 - 10 + 1 = 21 across and 20 - 10 + 1 = 11 down: the extent of the paint rectangle plus one,
  // not the 30 x 20 of the bitmap.
  EXPECT_EQ(width, 21);  // the target's size
  EXPECT_EQ(height, 11);
  PaintBuffer(buffered, true);
  EXPECT_TRUE(buffered.Flush());
  // Flush also gives up the buffer, so both handles are gone before the canvas is looked at.
  EXPECT_EQ(buffered.Dc(), nullptr);
  EXPECT_EQ(buffered.Bitmap(), nullptr);
  // The 20 x 10 area at (10, 10) and nothing else.
  EXPECT_EQ(canvas.At(10, 10), kBufferedRed);
  EXPECT_EQ(canvas.At(29, 19), kBufferedRed);
  EXPECT_EQ(canvas.At(13, 13), kBufferedBlue);
  // The next four points lie one pixel outside the left, top, right and bottom edges of the paint
  // rectangle.
  EXPECT_EQ(canvas.At(9, 10), kBufferedWhite);
  EXPECT_EQ(canvas.At(10, 9), kBufferedWhite);
  EXPECT_EQ(canvas.At(30, 15), kBufferedWhite);
  EXPECT_EQ(canvas.At(15, 20), kBufferedWhite);
  EXPECT_EQ(canvas.At(0, 0), kBufferedWhite);
  // 1200 pixels less the 200 copied leaves 1000 white; the blue square lies within those 200 and
  // does not change the count.
  EXPECT_EQ(canvas.Count(kBufferedWhite), 40 * 30 - 20 * 10);
  // Released already: a second release or flush changes nothing.
  buffered.Release();
  EXPECT_FALSE(buffered.Flush());
}

TEST_F(BufferedDrawContext, CopiesOnlyThePaintRectangle) {
  CopiesOnlyThePaintRectangle<LBufferedDrawContext, LDrawContext>();
}

TEST_F(BufferedDrawContext, PlainGdiCopiesOnlyThePaintRectangle) {
  CopiesOnlyThePaintRectangle<LBufferedGdiDrawContext, LGdiDrawContext>();
}

TEST_F(BufferedDrawContext, SizeOfAWindowIsItsClientRectanglePlusOne) {
  ktest::PopupWindow popup(100, 50);
  const HWND window = popup.Get();
  ASSERT_TRUE(window);
  HDC dc = GetDC(window);
  LDrawContext context;
  context.SetDc(dc);
  // Much smaller than the client area, so 101 x 51 can only come from the window; the paint
  // rectangle would give 11 x 11.
  context.SetPaintRect(RECT{0, 0, 10, 10});
  int width = 0, height = 0;
  context.GetSize(&width, &height);
  EXPECT_EQ(width, 101);
  EXPECT_EQ(height, 51);
  LBufferedDrawContext buffered(&context);
  width = height = 0;
  buffered.GetSize(&width, &height);
  EXPECT_EQ(width, 101);
  EXPECT_EQ(height, 51);
  // Released without a flush, so nothing is copied, and before the target's device context goes
  // back to the window.
  buffered.Release();
  ReleaseDC(window, dc);
}

TEST_F(BufferedDrawContext, AppIcon) {
  ContextCanvas canvas(16, 16);
  ASSERT_TRUE(canvas.Ok());
  // The icon is static, shared by all contexts, so it is cleared first to make the failing draw
  // independent of earlier tests.
  LDrawContext::SetAppIcon(nullptr);
  EXPECT_FALSE(canvas.context.DrawAppIcon(0, 0, 16, 16, 1));
  EXPECT_NE(canvas.context.GetLastStatus(), 0);

  // An 8 x 8 icon of opaque red.
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 8;
  info.bmiHeader.biHeight = 8;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  uint32_t* bits = nullptr;
  HBITMAP colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
  ASSERT_TRUE(colour);
  // Every pixel is the same, so the bottom-up row order of a positive biHeight makes no
  // difference.
  for (int i = 0; i < 64; ++i) bits[i] = 0xFFFF0000;
  HBITMAP mask = CreateBitmap(8, 8, 1, 1, nullptr);
  ICONINFO icon = {TRUE, 0, 0, mask, colour};
  HICON handle = CreateIconIndirect(&icon);
  ASSERT_TRUE(handle);
  LDrawContext::SetAppIcon(handle);
  EXPECT_EQ(LDrawContext::GetAppIcon(), handle);
  // The failed draw above left its status behind; without this the 0 checked below would not speak
  // for the second draw.
  canvas.context.ClearLastStatus();
  EXPECT_TRUE(canvas.context.DrawAppIcon(4, 4, 8, 8, 1));
  // Drawn at (4, 4) with size 8 the icon covers 4 to 11 both ways, so (7, 7) is inside and (1, 1)
  // outside.
  EXPECT_EQ(canvas.At(7, 7), 0xFFFF0000u);
  EXPECT_EQ(canvas.At(1, 1), 0u);
  EXPECT_EQ(canvas.context.GetLastStatus(), 0);
  // The static must let go of the handle before it is destroyed, or later draws would use a dead
  // icon.
  LDrawContext::SetAppIcon(nullptr);
  DestroyIcon(handle);
  DeleteObject(colour);
  DeleteObject(mask);
}

TEST(DrawSurface, LogicalScaleAndExtent) {
  DibCanvas canvas(8, 8);
  ASSERT_TRUE(canvas.Ok());
  // Window and viewport extents can be set freely only in a scalable mapping mode; MM_TEXT ignores
  // them.
  SetMapMode(canvas.Dc(), MM_ANISOTROPIC);
  LGdiDrawContext context;
  context.SetDc(canvas.Dc());
  LDrawSurface surface(200, 100);
  const auto scale = [&](float* x, float* y) { return surface.GetLogicalScale(&context, x, y); };
  float x = -1, y = -1, cx = -1, cy = -1;
  ASSERT_TRUE(scale(&x, &y));
  EXPECT_EQ(x, 1.0f);
  EXPECT_EQ(y, 1.0f);

  // The scale is logical units per pixel, and each row's was values are the now values of the row
  // before. A relative scale multiplies: 2 x 2 = 4. An extent is divided by the surface size: 50 /
  // 200 = 0.25. A relative extent does both: 0.25 x 100 / 200 = 0.125 and 0.25 x 200 / 100 = 0.5.
  const struct {
    const char* name;
    bool extent;  // SetLogicalExtent, else SetLogicalScale
    float a, b;
    int mode;
    float wasX, wasY, nowX, nowY;
  } rows[] = {
      {"scale: one pixel shows (2, 0.5) units", false, 2, 0.5f, 0, 1, 1, 2, 0.5f},
      {"scale relative (mode 1)", false, 2, 2, 1, 2, 0.5f, 4, 1},
      {"extent", true, 50, 25, 0, 4, 1, 0.25f, 0.25f},
      {"extent relative (mode 3)", true, 100, 200, 3, 0.25f, 0.25f, 0.125f, 0.5f},
      {"other modes are absolute", false, 1, 1, 2, 0.125f, 0.5f, 1, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const bool done = row.extent ? surface.SetLogicalExtent(&context, int(row.a), int(row.b), &cx, &cy, row.mode)
                                 : surface.SetLogicalScale(&context, row.a, row.b, &cx, &cy, row.mode);
    EXPECT_TRUE(done);
    EXPECT_FLOAT_EQ(cx, row.wasX);
    EXPECT_FLOAT_EQ(cy, row.wasY);
    ASSERT_TRUE(scale(&x, &y));
    EXPECT_FLOAT_EQ(x, row.nowX);
    EXPECT_FLOAT_EQ(y, row.nowY);
    SIZE viewport = {};
    GetViewportExtEx(canvas.Dc(), &viewport);
    // Only the window extent carries the scale; the viewport stays at the surface's 200 x 100.
    EXPECT_EQ(viewport.cx, 200);
    EXPECT_EQ(viewport.cy, 100);
  }
  // Scale 0.3 of 200 x 100 is (60, 30) units, kept whole.
  EXPECT_TRUE(surface.SetLogicalScale(&context, 0.3f, 0.3f, nullptr, nullptr, 0));
  SIZE window = {};
  GetWindowExtEx(canvas.Dc(), &window);
  EXPECT_EQ(window.cx, 60);
  EXPECT_EQ(window.cy, 30);

  // Without a device context the calls fail and zero their outputs, so old values cannot pass for
  // a scale.
  LGdiDrawContext none;
  EXPECT_FALSE(surface.GetLogicalScale(&none, &x, &y));
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
  EXPECT_FALSE(surface.SetLogicalScale(&none, 1, 1, &cx, &cy, 0));
  EXPECT_EQ(cx, 0.0f);
}

}  // namespace
