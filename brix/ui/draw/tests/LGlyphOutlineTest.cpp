#include "ui/draw/LGraphicsPath.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "KPathSteps.h"
#include "KTestSupport.h"

namespace {

class GlyphOutline : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gdiplus_.Started());
    dc_ = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc_, nullptr);
    // A face Wine's font replacement knows; it lands on whichever TrueType
    // font the machine has.
    font_ = CreateFontW(-200, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, 0, L"Tahoma");
    ASSERT_NE(font_, nullptr);
    old_ = SelectObject(dc_, font_);
  }
  void TearDown() override {
    if (dc_) SelectObject(dc_, old_);
    if (font_) DeleteObject(font_);
    if (dc_) DeleteDC(dc_);
  }

  ktest::GdiplusSession gdiplus_;
  HDC dc_ = nullptr;
  HFONT font_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

const MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

DWORD OutlineSize(HDC dc, UINT c, UINT format) {
  GLYPHMETRICS gm;
  return GetGlyphOutlineW(dc, c, format, &gm, 0, nullptr, &kIdentity);
}

TEST_F(GlyphOutline, AGlyphLargerThanFourKilobytesIsReadWhole) {
  // The most complex of a few pictographs the usual fonts carry.
  UINT large = 0;
  DWORD size = 0;
  for (UINT c : {0x2603u, 0x2766u, 0x263Au, 0x00AEu, 0x0040u}) {
    const DWORD n = OutlineSize(dc_, c, GGO_NATIVE);
    if (n != GDI_ERROR && n > size) size = n, large = c;
  }
  ASSERT_GT(size, 4096u) << "no glyph of this machine's fonts needs more than 4,096 bytes";
  LGraphicsPath path;
  ASSERT_TRUE(AddGlyphOutline(dc_, large, &path, 0, 0, kIdentity, GGO_NATIVE));
  // Every record became points: the path holds at least one point per
  // POINTFX of the outline's records.
  EXPECT_GT(path.GetPointCount(), int((size - 4096) / sizeof(POINTFX)));

  // The same outline read by hand from a buffer of the reported size.
  std::vector<uint8_t> bytes(size);
  GLYPHMETRICS gm;
  ASSERT_NE(GetGlyphOutlineW(dc_, large, GGO_NATIVE, &gm, size, bytes.data(), &kIdentity), GDI_ERROR);
  LGraphicsPath expected;
  ASSERT_TRUE(AddGlyphOutlineData(bytes.data(), bytes.size(), &expected, 0, 0));
  EXPECT_EQ(ktest::PathSteps(path), ktest::PathSteps(expected));
}

}  // namespace
