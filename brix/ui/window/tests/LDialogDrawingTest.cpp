/*
 * Draws onto an in-memory bitmap and checks the exact pixels, colours and text flags that come
 * back. Canvas owns a device context and its pixel memory; a test hands Dc() to a drawing routine
 * and then reads the result with At, Map or Count, which look at the memory directly. Shapes are
 * compared as small character pictures, so a shape that is one pixel off fails visibly. The
 * remaining tests call the style and text helpers on plain values and need no canvas.
 */
#include "ui/window/LDialogDrawing.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A white 32-bit memory canvas whose pixels are read back as COLORREFs.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // The negative height makes the bitmap top-down, so row 0 comes first in memory and pixel (x,
    // y) sits at y * width + x, as At assumes. With a positive height the pictures would come out
    // upside down.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
    for (int i = 0; i < width * height; ++i) bits_[i] = 0xFFFFFF;
  }
  // The old bitmap goes back first, because GDI does not delete a bitmap that is still selected
  // into a device context.
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC Dc() const { return dc_; }
  COLORREF At(int x, int y) const {
    // GDI may batch drawing calls, so the batch is flushed before the bitmap memory is read
    // directly; without this a pixel could still show its earlier value.
    GdiFlush();
    const uint32_t p = bits_[y * width_ + x];
    // The bitmap stores red in the high byte and a COLORREF stores it in the low one. Blue is
    // 0x0000FF in the bitmap and becomes RGB(0, 0, 255), which is 0xFF0000.
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
  // The pixels of a colour as a picture: '#' where it is, '.' elsewhere.
  std::string Map(COLORREF colour) const {
    std::string map;
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) map += At(x, y) == colour ? '#' : '.';
      map += '\n';
    }
    return map;
  }
  int Count(COLORREF colour) const {
    int n = 0;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) n += At(x, y) == colour;
    return n;
  }

 private:
  int width_, height_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
  uint32_t* bits_ = nullptr;
};

const COLORREF kDialogRed = RGB(255, 0, 0);
const COLORREF kDialogBlue = RGB(0, 0, 255);

TEST(DialogDrawing, OutlinesFillsAndLinesCoverExactlyTheirPixels) {
  // Right and bottom are exclusive: columns 1 to 4 and rows 1 to 3, so 4 x 3 = 12 pixels when
  // filled and 10 when outlined.
  const RECT rect = {1, 1, 5, 4};
  Canvas frame(6, 5);
  FrameRectPen(kDialogRed, rect, frame.Dc());
  EXPECT_EQ(frame.Map(kDialogRed),
            "......\n"
            ".####.\n"
            ".#..#.\n"
            ".####.\n"
            "......\n");
  // The two halves of a 3-D border make the same outline without overlap.
  Canvas halves(6, 5);
  // The two halves take 5 pixels each of the 10. The bottom left corner belongs to the half drawn
  // with true, the top right corner to the one drawn with false.
  DrawRectHalfFrame(kDialogRed, rect, halves.Dc(), true);
  DrawRectHalfFrame(kDialogBlue, rect, halves.Dc(), false);
  EXPECT_EQ(halves.Map(kDialogRed),
            "......\n"
            ".###..\n"
            ".#....\n"
            ".#....\n"
            "......\n");
  EXPECT_EQ(halves.Map(kDialogBlue),
            "......\n"
            "....#.\n"
            "....#.\n"
            "..###.\n"
            "......\n");

  Canvas fill(6, 5);
  FillRectSolid(kDialogBlue, fill.Dc(), rect);
  EXPECT_EQ(fill.Count(kDialogBlue), 12);
  EXPECT_EQ(fill.At(1, 1), kDialogBlue);
  EXPECT_EQ(fill.At(5, 4), RGB(255, 255, 255));

  Canvas line(6, 2);
  DrawLinePen(kDialogRed, line.Dc(), 0, 0, 4, 0);
  EXPECT_EQ(line.Map(kDialogRed), "####..\n......\n") << "the end point is not drawn";
}

TEST(DialogDrawing, GradientsRunFromTheTopLeftColour) {
  for (const bool vertical : {false, true}) {
    Canvas canvas(64, 64);
    // The colour passed after the device context is the one at the top left, so this gradient
    // starts blue and ends red.
    FillRectGradient(RECT{0, 0, 64, 64}, RGB(255, 0, 0), canvas.Dc(), RGB(0, 0, 255), vertical);
    const COLORREF start = canvas.At(0, 0);
    const COLORREF end = vertical ? canvas.At(0, 63) : canvas.At(63, 0);
    const COLORREF across = vertical ? canvas.At(63, 0) : canvas.At(0, 63);
    // Over 64 pixels a channel changes by about 4 per pixel, so a tolerance of 8 allows roughly
    // two steps at either end.
    EXPECT_LE(GetRValue(start), 8) << vertical;
    EXPECT_GE(GetBValue(start), 247) << vertical;
    EXPECT_GE(GetRValue(end), 247) << vertical;
    EXPECT_LE(GetBValue(end), 8) << vertical;
    EXPECT_EQ(across, start) << vertical << ": the other direction is flat";
  }
}

TEST(DialogDrawing, StaticStylesChooseTheTextFlags) {
  // The end and path ellipsis styles replace word breaking, while alignment is still added to
  // them. SS_WORDELLIPSIS contains the bits of both other ellipsis styles, so testing single bits
  // would mistake it for one of them.
  const struct {
    DWORD style;
    UINT format;
  } cases[] = {
      {SS_LEFT, DT_WORDBREAK},
      {SS_RIGHT, DT_WORDBREAK | DT_RIGHT},
      {SS_CENTER, DT_WORDBREAK | DT_CENTER},
      {SS_CENTERIMAGE, DT_WORDBREAK | DT_VCENTER | DT_SINGLELINE},
      {SS_ENDELLIPSIS, DT_END_ELLIPSIS},
      {SS_PATHELLIPSIS | SS_RIGHT, DT_PATH_ELLIPSIS | DT_RIGHT},
      {SS_WORDELLIPSIS, DT_WORDBREAK},
      {SS_NOPREFIX, DT_WORDBREAK | DT_NOPREFIX},
  };
  for (const auto& c : cases) EXPECT_EQ(StaticTextFormat(c.style), c.format) << std::hex << c.style;
}

TEST(DialogDrawing, AShadowedTextDrawsItsShadowBehindIt) {
  Canvas canvas(80, 30);
  SelectObject(canvas.Dc(), GetStockObject(DEFAULT_GUI_FONT));
  DrawStaticTextShadowed(canvas.Dc(), RECT{2, 2, 78, 28}, L"Hello", kDialogRed, kDialogBlue, SS_LEFT);
  // The shadow needs fewer pixels than the text because the strokes drawn over it hide part of it.
  EXPECT_GT(canvas.Count(kDialogRed), 10);
  EXPECT_GT(canvas.Count(kDialogBlue), 2) << "the shadow shows below and right of the strokes";
  Canvas empty(20, 20);
  DrawStaticText(L"", empty.Dc(), RECT{0, 0, 20, 20}, kDialogRed, SS_LEFT);
  EXPECT_EQ(empty.Count(RGB(255, 255, 255)), 400);
}

TEST(DialogDrawing, TextRoutines) {
  EXPECT_EQ(GetFirstCharUnits(L""), 0);
  EXPECT_EQ(GetFirstCharUnits(nullptr), 0);
  EXPECT_EQ(GetFirstCharUnits(L"ab"), 1);
  // A high and a low surrogate form one character of two units; the x after them shows that the
  // count stops there.
  EXPECT_EQ(GetFirstCharUnits(L"\xD83D\xDE00x"), 2);
  EXPECT_EQ(GetFirstCharUnits(L"\xD83D"), 1) << "a lone surrogate is one unit";
  const struct {
    const wchar_t* text;
    const wchar_t* trimmed;
  } cases[] = {
      {L"0.000", L"0"}, {L"12.500", L"12.5"}, {L"12.0", L"12"}, {L"3.25", L"3.25"}, {L"100", L"100"}, {L"0", L"0"},
  };
  for (const auto& c : cases) {
    wchar_t text[32];
    // Trimming works in place, so the literal is copied to a writable buffer. "100" keeps its
    // zeros because it has no decimal point, and "12.0" loses the point together with the zero.
    wcscpy(text, c.text);
    TrimDecimalZeros(text);
    EXPECT_STREQ(text, c.trimmed);
  }
}

}  // namespace
