// The themed controls' glyph icons as the program carries them: a control
// loads its glyph at the glyph's size scaled to the display, and the icon
// holds a render of exactly that size (nothing stretched) with the glyph
// drawn in it, at 100, 125, 150 and 200 percent.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "ui/draw/LPictureSizes.h"

namespace {

struct Size {
  int width, height;
};

// The glyphs, their size at 96 dpi and the size loaded at 120, 144 and 192
// dpi, in that order.
const struct {
  int id;
  Size sizes[4];
  const char* what;
} kGlyphs[] = {
    {305, {{8, 8}, {10, 10}, {12, 12}, {16, 16}}, "down triangle (up-down, sort)"},
    {306, {{8, 8}, {10, 10}, {12, 12}, {16, 16}}, "up triangle (up-down, sort)"},
    {307, {{16, 16}, {20, 20}, {24, 24}, {32, 32}}, "check mark (check box)"},
    {309, {{16, 16}, {20, 20}, {24, 24}, {32, 32}}, "radio dot (radio button)"},
    {310, {{16, 16}, {20, 20}, {24, 24}, {32, 32}}, "drop chevron (combo box)"},
    {311, {{16, 16}, {20, 20}, {24, 24}, {32, 32}}, "chevron down (scroll bar, tree)"},
    {312, {{16, 16}, {20, 20}, {24, 24}, {32, 32}}, "chevron up (scroll bar)"},
    {313, {{16, 16}, {20, 20}, {24, 24}, {32, 32}}, "chevron left (scroll bar)"},
    {314, {{16, 16}, {20, 20}, {24, 24}, {32, 32}}, "chevron right (scroll bar, tree)"},
    {315, {{11, 13}, {14, 16}, {17, 20}, {22, 26}}, "trackbar thumb, small"},
    {317, {{16, 16}, {20, 20}, {24, 24}, {32, 32}}, "triangle right (tree)"},
    {318, {{16, 16}, {20, 20}, {24, 24}, {32, 32}}, "triangle down-right (tree)"},
};
const int kDpis[] = {96, 120, 144, 192};

std::uint32_t BigEndian(const BYTE* p) { return (p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// The size of the render the icon stores that a load at width x height
// takes (the entry the icon directory lookup picks); {0, 0} when missing.
Size StoredRender(HMODULE module, int id, int width, int height) {
  const HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(id), reinterpret_cast<LPCWSTR>(RT_GROUP_ICON));
  if (!group) return {0, 0};
  auto* directory = static_cast<BYTE*>(LockResource(LoadResource(module, group)));
  const int entry = LookupIconIdFromDirectoryEx(directory, TRUE, width, height, LR_DEFAULTCOLOR);
  const HRSRC icon = FindResourceW(module, MAKEINTRESOURCEW(entry), reinterpret_cast<LPCWSTR>(RT_ICON));
  if (!icon) return {0, 0};
  const auto* bits = static_cast<const BYTE*>(LockResource(LoadResource(module, icon)));
  const DWORD length = SizeofResource(module, icon);
  if (length >= 24 && std::memcmp(bits, "\x89PNG", 4) == 0)
    return {static_cast<int>(BigEndian(bits + 16)), static_cast<int>(BigEndian(bits + 20))};
  if (length < sizeof(BITMAPINFOHEADER)) return {0, 0};
  BITMAPINFOHEADER header;
  std::memcpy(&header, bits, sizeof header);
  return {header.biWidth, header.biHeight / 2};  // colour and mask, one above the other
}

// The icon's own size, and how many of its pixels show when it is drawn
// over a key colour.
Size IconSize(HICON icon) {
  ICONINFO info = {};
  if (!GetIconInfo(icon, &info)) return {0, 0};
  BITMAP bitmap = {};
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return {bitmap.bmWidth, info.hbmColor ? bitmap.bmHeight : bitmap.bmHeight / 2};
}

int DrawnPixels(HICON icon, Size size) {
  const COLORREF key = RGB(255, 0, 255);
  BITMAPINFO bmi = {};
  bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
  bmi.bmiHeader.biWidth = size.width;
  bmi.bmiHeader.biHeight = -size.height;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  const HDC dc = CreateCompatibleDC(nullptr);
  const HBITMAP surface = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!surface) {
    DeleteDC(dc);
    return -1;
  }
  const HGDIOBJ old = SelectObject(dc, surface);
  const HBRUSH brush = CreateSolidBrush(key);
  const RECT all = {0, 0, size.width, size.height};
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  DrawIconEx(dc, 0, 0, icon, size.width, size.height, 0, nullptr, DI_NORMAL);
  GdiFlush();
  int drawn = 0;
  const auto* pixels = static_cast<const std::uint32_t*>(bits);
  for (int i = 0; i < size.width * size.height; ++i)
    if ((pixels[i] & 0xFFFFFF) != 0xFF00FF) ++drawn;
  SelectObject(dc, old);
  DeleteObject(surface);
  DeleteDC(dc);
  return drawn;
}

TEST(GlyphPictures, EachControlLoadsTheRenderOfItsScaledSize) {
  const HMODULE program = GetModuleHandleW(nullptr);
  for (const auto& glyph : kGlyphs) {
    for (int i = 0; i < 4; ++i) {
      const int dpi = kDpis[i];
      const Size expected = glyph.sizes[i];
      SCOPED_TRACE(testing::Message() << glyph.id << " " << glyph.what << " at " << dpi << " dpi");
      const Size base = glyph.sizes[0];
      EXPECT_EQ(ScaledPictureSize(base.width, dpi), expected.width);
      EXPECT_EQ(ScaledPictureSize(base.height, dpi), expected.height);
      const Size stored = StoredRender(program, glyph.id, expected.width, expected.height);
      EXPECT_EQ(stored.width, expected.width) << "no render of this size: the glyph would be stretched";
      EXPECT_EQ(stored.height, expected.height);
      const HICON icon = LoadGlyphIconAt(program, glyph.id, base.width, base.height, dpi);
      ASSERT_NE(icon, nullptr);
      const Size loaded = IconSize(icon);
      EXPECT_EQ(loaded.width, expected.width);
      EXPECT_EQ(loaded.height, expected.height);
      EXPECT_GT(DrawnPixels(icon, loaded), 0) << "the glyph draws nothing";
      DestroyIcon(icon);
    }
  }
}

}  // namespace
