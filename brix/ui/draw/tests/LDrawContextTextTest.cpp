/*
 * Draws and measures text through a GDI+ draw context and judges it by the pixels left on a canvas
 * or by the numbers returned. The fixture starts GDI+ and builds a 16-pixel font spec, which a
 * test must set on a context before that context can draw or measure. Drawing tests reduce a
 * canvas to the box around its ink or count pixels by colour. Measuring tests mostly compare one
 * result with another, because exact widths depend on the font installed.
 */
#include "ui/draw/LDrawContext.h"

#include <gtest/gtest.h>

#include "KContextCanvas.h"
#include "KDibCanvas.h"
#include "KTestSupport.h"

#include <objidl.h>
#include <gdiplus.h>

#include <functional>

#include "ui/draw/LBrush.h"
#include "ui/draw/LFontSpec.h"
#include "ui/draw/LScreenDrawContext.h"

namespace {

using ktest::ContextCanvas;

// The fixture's members outlive the locals of a test body, so the GDI+ session is still there when
// the canvases and contexts are destroyed.
class DrawContextText : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test draws without GDI+ or
    // a font family.
    ASSERT_TRUE(gdiplus_.Started());
    int status = 0;
    Gdiplus::GpFontFamily* family = CreateSansSerifFamily(&status);
    ASSERT_TRUE(family);
    // The name is copied into face_, which lets the family be deleted at once; only the name is
    // needed to build font specs.
    Gdiplus::DllExports::GdipGetFamilyName(family, face_, LANG_NEUTRAL);
    Gdiplus::DllExports::GdipDeleteFontFamily(family);
    spec_.Init(L_FONT_UNIT_PIXEL, face_, 16, 0, 1.0f);
  }
  ktest::GdiplusSession gdiplus_;
  // GdipGetFamilyName writes up to LF_FACESIZE characters, so the buffer must not be smaller.
  WCHAR face_[LF_FACESIZE] = {};
  LFontSpec spec_;
};

// The box around the pixels that are not transparent; empty when none.
RECT Inked(ContextCanvas& canvas, int width, int height) {
  // The top byte is alpha. Faintly covered edge pixels count as ink too, so the box is the
  // outermost extent of the antialiased glyphs.
  return ktest::InkedBox(width, height, [&](int x, int y) { return (canvas.At(x, y) >> 24) != 0; });
}

// Position checks leave a few pixels of slack, since a glyph's ink starts a little inside its
// layout box by an amount that depends on the font.
TEST_F(DrawContextText, LayoutsPlaceTheTextInTheirBoxes) {
  const int W = 160, H = 80;
  struct Row {
    const char* name;
    std::function<void(LDrawContext&)> draw;
    std::function<void(const RECT&)> check;
  } rows[] = {
      {"at a point", [](LDrawContext& c) { c.DrawTextAtPoint(L"Hi", 30, 20); },
       [](const RECT& r) {
         EXPECT_GE(r.left, 30);
         EXPECT_LE(r.left, 34);
         EXPECT_GE(r.top, 20);
         EXPECT_LE(r.top, 28);
       }},
      {"wrapped from the top-left, within the box",
       [](LDrawContext& c) { c.DrawTextWrapped(L"one two three four five six", 10, 10, 60, 60); },
       [](const RECT& r) {
         // The box is x, y, width, height: 10 + 60 puts its right and bottom edges at 70.
         EXPECT_GE(r.left, 10);
         EXPECT_LE(r.right, 70);
         EXPECT_LE(r.left, 14);
         EXPECT_GT(r.bottom - r.top, 30);  // more than one line
         EXPECT_LE(r.bottom, 70);
       }},
      {"centred at the top", [](LDrawContext& c) { c.DrawTextCentredTop(L"mid", 0, 10, 160, 60); },
       [](const RECT& r) {
         EXPECT_NEAR((r.left + r.right) / 2.0, 80, 3);
         EXPECT_LE(r.top, 20);
       }},
      {"centred in the box", [](LDrawContext& c) { c.DrawTextInBox(L"mid", 0, 0, 160, 80); },
       [](const RECT& r) {
         EXPECT_NEAR((r.left + r.right) / 2.0, 80, 3);
         // Vertical slack is wider than horizontal: "mid" has ascenders but no descenders, so its
         // ink is not centred within its own line.
         EXPECT_NEAR((r.top + r.bottom) / 2.0, 40, 5);
       }},
      {"ellipsis keeps one clipped line",
       [](LDrawContext& c) { c.DrawTextEllipsis(L"a long line that cannot fit in the box at all", 10, 10, 80, 60); },
       [](const RECT& r) {
         EXPECT_GE(r.left, 10);
         EXPECT_LE(r.right, 90);
         // One line of a 16-pixel font stays under 24 pixels; a second line would go past it.
         EXPECT_LT(r.bottom - r.top, 24);
       }},
      {"drop hint from x = 20, centred vertically", [](LDrawContext& c) { c.DrawDropHint(140, 80); },
       [](const RECT& r) {
         EXPECT_GE(r.left, 20);
         EXPECT_LE(r.left, 24);
         EXPECT_GT(r.bottom - r.top, 30);  // two lines at least
         EXPECT_NEAR((r.top + r.bottom) / 2.0, 40, 6);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh canvas per row keeps the ink of one layout out of the next one's box.
    ContextCanvas canvas(W, H);
    ASSERT_TRUE(canvas.Ok());
    ASSERT_TRUE(canvas.context.SetFont(spec_));
    row.draw(canvas.context);
    const RECT inked = Inked(canvas, W, H);
    // Without ink the box is empty, and upper bounds such as r.right <= 70 could pass with nothing
    // drawn.
    ASSERT_GT(inked.right, inked.left);
    row.check(inked);
    EXPECT_EQ(canvas.context.GetLastStatus(), 0);
  }
}

TEST_F(DrawContextText, ColoursBrushesAndRuns) {
  ContextCanvas canvas(120, 40);
  ASSERT_TRUE(canvas.Ok());
  LDrawContext& c = canvas.context;
  ASSERT_TRUE(c.SetFont(spec_));
  // COLORREF keeps red in its low byte while the canvas words keep blue there, so this blue must
  // come out as 0x0000FF and not 0xFF0000.
  c.textColour = {RGB(0, 0, 255), 255};
  c.DrawTextAtPoint(L"HHHH", 0, 0);
  // Every inked pixel is blue, at whatever coverage.
  int blue = 0, other = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x) {
      const uint32_t p = canvas.At(x, y);
      if ((p >> 24) == 0) continue;
      // This relies on colours that are not multiplied by alpha: a premultiplied half-covered blue
      // would read 0x000080 and be counted as other.
      if ((p & 0xFFFFFF) == 0x0000FF)
        ++blue;
      else
        ++other;
    }
  // Asks for real ink, because other == 0 would also hold on a blank canvas.
  EXPECT_GT(blue, 20);
  EXPECT_EQ(other, 0);

  // A run draws only its first count units.
  LBrush black(RGB(0, 0, 0));
  ContextCanvas two(120, 40), four(120, 40);
  ASSERT_TRUE(two.context.SetFont(spec_));
  ASSERT_TRUE(four.context.SetFont(spec_));
  two.context.DrawTextRun(L"WWWW", 2, {4, 4}, black);
  four.context.DrawTextRun(L"WWWW", 4, {4, 4}, black);
  const RECT a = Inked(two, 120, 40), b = Inked(four, 120, 40);
  EXPECT_GT(a.right, a.left);
  // Four letters should add to two about the width of two more plus a pixel of gap between them.
  // If the pair inks 30 pixels, the four should ink 61, give or take 4.
  EXPECT_NEAR(double(b.right - b.left) - (a.right - a.left), (a.right - a.left) + 1.0, 4.0);
}

TEST_F(DrawContextText, OutlinedTextStrokesAndFills) {
  LBrush red(RGB(255, 0, 0)), green(RGB(0, 255, 0));
  LFontSpec big;
  // Large and bold, so that a 4-pixel stroke and the fill inside it both leave fully covered
  // pixels.
  big.Init(L_FONT_UNIT_PIXEL, face_, 40, L_FONT_BOLD, 1.0f);
  const struct {
    const char* name;
    const LBrush* outline;
    const LBrush* fill;
    bool wantRed, wantGreen;
  } rows[] = {
      {"outline only", &red, nullptr, true, false},
      {"fill only", nullptr, &green, false, true},
      {"both: the fill covers the outline's inner half", &red, &green, true, true},
      {"neither", nullptr, nullptr, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ContextCanvas canvas(80, 60);
    ASSERT_TRUE(canvas.Ok());
    ASSERT_TRUE(canvas.context.SetFont(big));
    canvas.context.DrawTextOutlined(L"O", {5.2f, 5.7f}, LStringFormat(), row.outline, row.fill, 4.0f);
    int reds = 0, greens = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 80; ++x) {
        // Only opaque, pure colours count. Blended edge pixels match neither word, so a colour is
        // reported only where a stroke or fill fully covers a pixel.
        reds += canvas.At(x, y) == 0xFFFF0000;
        greens += canvas.At(x, y) == 0xFF00FF00;
      }
    EXPECT_EQ(reds > 0, row.wantRed);
    EXPECT_EQ(greens > 0, row.wantGreen);
    EXPECT_EQ(canvas.context.GetLastStatus(), 0);
    const RECT inked = Inked(canvas, 80, 60);
    // With neither brush nothing is inked and the box has no meaningful position.
    if (row.outline || row.fill) {
      // The origin rounds up to (6, 6); the outline reaches 2 pixels out.
      EXPECT_GE(inked.left, 4);
      EXPECT_GE(inked.top, 4);
    }
  }
}

TEST_F(DrawContextText, Measures) {
  // The canvas can be tiny because the layout rectangle is passed to the measuring calls and
  // nothing is drawn.
  ContextCanvas canvas(8, 8);
  ASSERT_TRUE(canvas.Ok());
  LDrawContext& c = canvas.context;
  ASSERT_TRUE(c.SetFont(spec_));
  // Starting at -1 makes a call that reports success without writing its outputs fail the checks
  // below.
  float fw = -1, fh = -1;
  ASSERT_TRUE(c.MeasureTextTypographic(RECT{0, 0, 1000, 1000}, LStringFormat(), &fw, &fh, L"W"));
  EXPECT_GT(fw, 5.0f);
  const int one = c.MeasureTextWidth(L"W");
  const int three = c.MeasureTextWidth(L"WWW");
  EXPECT_GE(float(one), fw);
  // Subtracting cancels any fixed padding in the integer widths, leaving the advance of two more
  // letters.
  EXPECT_NEAR(float(three - one), 2 * fw, 2.0f);
  EXPECT_EQ(c.MeasureTextWidth(L""), 0);

  const int line = c.MeasureTextHeight(L"word", 1000);
  EXPECT_GT(line, 10);
  // A width of 50 has no room for two words side by side, so the text wraps to at least three
  // lines; 2 pixels are allowed for rounding.
  EXPECT_GE(c.MeasureTextHeight(L"word word word word", 50), 3 * line - 2);

  float w = -1, h = -1;
  ASSERT_TRUE(c.MeasureText(RECT{0, 0, 1000, 1000}, LStringFormat(), &w, &h, L"WWW"));
  EXPECT_NEAR(w, float(three), 1.0f);
  float tw = -1, th = -1;
  ASSERT_TRUE(c.MeasureTextTypographic(RECT{0, 0, 1000, 1000}, LStringFormat(), &tw, &th, L"W  "));
  EXPECT_GT(tw, fw + 4);  // typographic measures keep trailing spaces

  // The first character only: a surrogate pair counts as one.
  float cw = -1, ch = -1;
  ASSERT_TRUE(c.MeasureFirstChar(RECT{0, 0, 1000, 1000}, LStringFormat(), &cw, &ch, L"WWWW"));
  // Four letters are passed, yet the result must match the width of one.
  EXPECT_NEAR(cw, float(one), 1.5f);
  EXPECT_FALSE(c.MeasureFirstChar(RECT{0, 0, 1000, 1000}, LStringFormat(), &cw, &ch, L""));

  // Without graphics: 0, and the outputs stay as they were.
  LDrawContext bare;
  EXPECT_EQ(bare.MeasureTextWidth(L"WWW"), 0);
  EXPECT_EQ(bare.MeasureTextHeight(L"WWW", 10), 0);
  // Recognisable values, shared by the three failing calls, show that none of them writes to its
  // outputs.
  float keepW = 7, keepH = 9;
  EXPECT_FALSE(bare.MeasureText(RECT{0, 0, 10, 10}, LStringFormat(), &keepW, &keepH, L"W"));
  EXPECT_FALSE(bare.MeasureTextTypographic(RECT{0, 0, 10, 10}, LStringFormat(), &keepW, &keepH, L"W"));
  EXPECT_FALSE(bare.MeasureFirstChar(RECT{0, 0, 10, 10}, LStringFormat(), &keepW, &keepH, L"W"));
  EXPECT_EQ(keepW, 7);
  EXPECT_EQ(keepH, 9);
  // Drawing without graphics does nothing and does not record an error: the status read afterwards
  // is still 0.
  bare.DrawTextAtPoint(L"W", 0, 0);
  bare.DrawTextOutlined(L"W", {0, 0}, LStringFormat(), nullptr, nullptr, 1);
  EXPECT_EQ(bare.GetLastStatus(), 0);
}

TEST_F(DrawContextText, ScreenContextMeasuresRanges) {
  LScreenDrawContext screen(spec_);
  ASSERT_TRUE(screen.Graphics());
  ASSERT_TRUE(screen.Font());
  float height = -1;
  // A range of 0 characters has no width but still yields a height, so a caller can get the line
  // height without measuring text.
  EXPECT_EQ(screen.MeasureRangeWidth(L"WWWW", 0, &height), 0.0f);
  EXPECT_GT(height, 10.0f);  // the height of "A"
  const float one = screen.MeasureRangeWidth(L"WWWW", 1), two = screen.MeasureRangeWidth(L"WWWW", 2);
  EXPECT_GT(one, 5.0f);
  EXPECT_NEAR(two, 2 * one, 1.0f);
  EXPECT_NEAR(screen.MeasureRangeWidth(L"WWWW", 4), 4 * one, 2.0f);
  EXPECT_NEAR(screen.MeasureRangeWidth(L"WW", 9), two, 0.01f);  // n is cut to the text

  const uint8_t options[2] = {0, 1};
  LScreenDrawContext plain(spec_, options);
  // Both variables start at a value other than the expected one, so a query that fails to write
  // cannot pass.
  Gdiplus::TextRenderingHint hint = Gdiplus::TextRenderingHintSystemDefault;
  Gdiplus::DllExports::GdipGetTextRenderingHint(plain.Graphics(), &hint);
  EXPECT_EQ(hint, Gdiplus::TextRenderingHintClearTypeGridFit);
  Gdiplus::SmoothingMode smoothing = Gdiplus::SmoothingModeInvalid;
  Gdiplus::DllExports::GdipGetSmoothingMode(plain.Graphics(), &smoothing);
  EXPECT_EQ(smoothing, Gdiplus::SmoothingModeNone);
}

}  // namespace
