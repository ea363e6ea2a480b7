// The layout and the edit over real GDI+ measuring and drawing.
#include <gtest/gtest.h>

#include <string>

#include "KTestSupport.h"
#include "image/LImage.h"
#include "ui/draw/LOffscreenSurface.h"
#include "ui/text/LTextEdit.h"
#include "ui/text/LTextLayout.h"

namespace {

// Keeps GDI+ running for the length of each test, as the measurer and the drawing need it; a test
// body does not run if the session failed to start.
class LTextDrawTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gdiplus_.Started()); }
  ktest::GdiplusSession gdiplus_;
};

// A styled text of many words in three sizes, two faces and colours.
void FillStyled(LTextLayout* layout, int words) {
  std::wstring text;
  for (int i = 0; i < words; ++i) text += (i % 7 == 6) ? L"line\n" : L"word" + std::to_wstring(i % 10) + L" ";
  layout->ReplaceText(0, 0, text.c_str());
  LTextFormat format = layout->GetFormatAt(0);
  // Each range covers 20 characters and starts 37 after the last, leaving 17 between them in the
  // starting format. Sizes cycle through 8, 12 and 16 points.
  for (int start = 0, k = 0; start < layout->Length(); start += 37, ++k) {
    format.halfPoints = 16 + (k % 3) * 8;
    format.bold = k % 2;
    format.colour = k % 2 ? RGB(200, 0, 0) : RGB(0, 0, 0);
    wcscpy(format.face, k % 4 == 3 ? L"Courier New" : L"Arial");
    layout->ApplyFormat(start, format, start + 20);
  }
}

// Lays out the same text with a measurer that measures afresh and one that remembers. Widths are
// compared exactly, so a remembered value must equal the measured one, and remembering must need
// less than a tenth of the calls.
TEST_F(LTextDrawTest, RememberedWidthsGiveTheSameLayout) {
  LGdiplusTextMeasurer measuring, remembering;
  measuring.SetCaching(false);
  LTextLayout a, b;
  a.SetMeasurer(&measuring);
  b.SetMeasurer(&remembering);
  FillStyled(&a, 300);
  FillStyled(&b, 300);
  a.Layout(400, 300);
  b.Layout(400, 300);
  // Keeps the comparison from passing on a nearly empty layout.
  ASSERT_GT(a.LineCount(), 10);
  ASSERT_EQ(a.LineCount(), b.LineCount());
  ASSERT_EQ(a.SegmentCount(), b.SegmentCount());
  for (int i = 0; i < a.LineCount(); ++i) {
    EXPECT_EQ(a.Line(i).width, b.Line(i).width) << i;
    EXPECT_EQ(a.Line(i).bottom, b.Line(i).bottom) << i;
    EXPECT_EQ(a.Line(i).ascent, b.Line(i).ascent) << i;
    EXPECT_EQ(a.Line(i).firstSegment, b.Line(i).firstSegment) << i;
  }
  for (int i = 0; i < a.SegmentCount(); ++i) {
    EXPECT_EQ(a.Segment(i).start, b.Segment(i).start) << i;
    EXPECT_EQ(a.Segment(i).end, b.Segment(i).end) << i;
    EXPECT_EQ(a.Segment(i).x, b.Segment(i).x) << i;
    EXPECT_EQ(a.Segment(i).y, b.Segment(i).y) << i;
  }
  // Remembering measures each font and character once.
  EXPECT_LT(remembering.MeasureCalls() * 10, measuring.MeasureCalls());
}

// Draws the text, selection and caret into an image and checks its pixels against GetCaretPos and
// the line bottoms. The box starts at (10, 10), so 10 is added to layout positions to get pixels.
TEST_F(LTextDrawTest, TextSelectionAndCaretLandWhereTheLayoutSays) {
  LGdiplusTextMeasurer measurer;
  LTextLayout layout;
  layout.SetMeasurer(&measurer);
  // Left and top alignment keep both offsets at 0, which the expected positions rely on.
  layout.align = 0;
  layout.lineAlign = 0;
  layout.ReplaceText(0, 0, L"Hello world\nsecond");
  LTextEdit edit(&layout);
  edit.left = 10;
  edit.top = 10;
  edit.right = 290;
  edit.bottom = 110;
  edit.Relayout();
  edit.anchor = 0;
  edit.caret = 5;  // "Hello" selected, the caret after it

  LImage image;
  ASSERT_TRUE(image.Allocate(L_PIXEL_FORMAT_BGRA32, 300, 120));
  {
    LOffscreenSurface surface(&image);
    ASSERT_TRUE(surface.IsValid());
    surface.Context().ClearAlpha(LColourAlpha{RGB(255, 255, 255), 255});
    layout.Draw(&surface.Context(), RECT{10, 10, 290, 110});
    edit.Paint(surface.Context().Graphics());
    // Comes before any pixel of the image is read.
    ASSERT_TRUE(surface.Flush());
  }
  const auto pixel = [&](int x, int y) {
    // The bytes lie in the order blue, green, red, so they are turned round for RGB.
    const uint8_t* p = image.GetBits() + y * image.stride0 + x * 4;
    return RGB(p[2], p[1], p[0]);
  };
  float x5 = 0, y5 = 0, x11 = 0, unused = 0;
  layout.GetCaretPos(5, &x5, &y5);
  // Index 11 is the line feed, so this is the right end of the first line.
  layout.GetCaretPos(11, &x11, &unused);
  const int lineBottom = int(10 + layout.Line(0).bottom);
  ASSERT_GT(x5, 20);
  // Grey selection behind "Hello", nothing behind " world" past it.
  int grey = 0, inkAfter = 0;
  // Only red and blue are compared, so black ink on the selection counts as well as its grey
  // ground.
  for (int x = 11; x < int(10 + x5) - 2; ++x)
    for (int y = 12; y < lineBottom - 1; ++y)
      if (pixel(x, y) != RGB(255, 255, 255) && GetRValue(pixel(x, y)) == GetBValue(pixel(x, y))) ++grey;
  for (int x = int(10 + x5) + 3; x < int(10 + x11); ++x)
    for (int y = 12; y < lineBottom - 1; ++y)
      if (GetRValue(pixel(x, y)) < 128) ++inkAfter;
  // Asks for about three fifths of the scanned area rather than all of it.
  EXPECT_GT(grey, int((x5 - 4) * (lineBottom - 13) * 0.6)) << "the selection covers the selected characters";
  EXPECT_GT(inkAfter, 10) << "the unselected word is drawn";
  EXPECT_EQ(pixel(int(10 + x11) + 20, 15), RGB(255, 255, 255)) << "nothing right of the first line";
  // The caret: a dark column at x5 from the line top to its bottom.
  int dark = 0;
  // Each row tries x5 both rounded and cut off, since the caret may land on either column.
  for (int y = 11; y < lineBottom - 1; ++y)
    if (GetRValue(pixel(int(10 + x5 + 0.5f), y)) < 100 || GetRValue(pixel(int(10 + x5), y)) < 100) ++dark;
  EXPECT_GT(dark, (lineBottom - 12) * 8 / 10);
  // The second line's ink lies below the first line's bottom.
  int below = 0;
  // Starts just under the first line, so any ink counted comes from below it.
  for (int y = lineBottom + 1; y < 110; ++y)
    for (int x = 10; x < 100; ++x)
      if (GetRValue(pixel(x, y)) < 128) ++below;
  EXPECT_GT(below, 20);
}

}  // namespace
