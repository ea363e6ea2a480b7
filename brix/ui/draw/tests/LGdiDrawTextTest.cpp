/*
 * Holds the GDI text helpers to what DrawTextW itself answers and to the pixels they leave on a
 * memory canvas. The TextCanvas constructor selects the font and colours into the canvas DC and
 * hands that DC to the context, so raw and helper results come from the same state. Expected
 * numbers are mostly computed at run time, which frees the tests from the metrics of one font.
 * Because the background is opaque, the ink found on the white canvas is the whole line cell and
 * not just the glyph strokes.
 */
#include "ui/draw/LGdiDraw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <string>

#include "KDibCanvas.h"
#include "gen/LString.h"
#include "ui/draw/LGdiDrawContext.h"

namespace {

using ktest::DibCanvas;

// Three distinct colours tell a pixel's origin: white was not touched, black belongs to a glyph,
// green is the background painted behind text.
const COLORREF kTextWhite = RGB(255, 255, 255);
const COLORREF kTextBlack = RGB(0, 0, 0);
const COLORREF kTextGreen = RGB(0, 255, 0);

// A canvas with a context on it and a plain (not smoothed) font selected,
// black text on an opaque green background.
class TextCanvas {
 public:
  TextCanvas(int width, int height, bool italic = false) : canvas(width, height) {
    // Without smoothing no blended shades appear, so Count and Mask can look for exact colours.
    // The negative height asks for 14 units of character height rather than cell height.
    font_ = CreateFontW(-14, 0, 0, 0, FW_NORMAL, italic, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, DEFAULT_PITCH, L"DejaVu Sans");
    previous_ = SelectObject(canvas.Dc(), font_);
    SetTextColor(canvas.Dc(), kTextBlack);
    SetBkColor(canvas.Dc(), kTextGreen);
    SetBkMode(canvas.Dc(), OPAQUE);
    context.SetDc(canvas.Dc());
  }
  ~TextCanvas() {
    // GDI does not delete a font that is still selected in a DC, so the old object goes back in
    // first. The canvas is a member and still exists while this body runs.
    SelectObject(canvas.Dc(), previous_);
    DeleteObject(font_);
  }
  bool Ok() const { return canvas.Ok() && font_; }
  // DrawText's own answer for one line of the text.
  RECT RawExtent(const wchar_t* text, UINT format = 0) {
    // The box is far wider than the texts, and DT_CALCRECT writes the size back without drawing.
    // Since left and top are 0, right is the width and bottom the line height.
    RECT rect = {0, 0, 0x7FFF, 0x7FFF};
    DrawTextW(canvas.Dc(), text, -1, &rect, format | DT_CALCRECT | DT_NOPREFIX);
    return rect;
  }

  // Declared before the context, so it is destroyed after it and the DC outlives the context that
  // was given it.
  DibCanvas canvas;
  LGdiDrawContext context;

 private:
  HFONT font_ = nullptr;
  HGDIOBJ previous_ = nullptr;
};

TEST(GdiDrawText, ItalicFontsGetASixthOfTheHeightMore) {
  const wchar_t* text = L"Slanted words";
  for (bool italic : {false, true}) {
    SCOPED_TRACE(italic ? "italic" : "upright");
    TextCanvas t(8, 8, italic);
    ASSERT_TRUE(t.Ok());
    const RECT raw = t.RawExtent(text);
    const int height = raw.bottom - raw.top;
    ASSERT_GT(height, 6);
    // Rounds the sixth up: a height of 17 gives 22 / 6 = 3, where plain division would give 2.
    const int allowance = italic ? (height + 5) / 6 : 0;
    EXPECT_EQ(t.context.MeasureTextWidthGdi(text), raw.right - raw.left + allowance);
    EXPECT_EQ(MeasureWrappedWidthGdi(1000, &t.context, text), raw.right - raw.left + allowance);
  }
}

TEST(GdiDrawText, WrappedWidthExceedsTheWidthOnlyForAWordThatDoesNotFit) {
  TextCanvas t(8, 8);
  ASSERT_TRUE(t.Ok());
  const int word = t.context.MeasureTextWidthGdi(L"Wonderful");
  EXPECT_LE(MeasureWrappedWidthGdi(word + 2, &t.context, L"Wonderful Wonderful Wonderful"), word + 2);
  // A lone word has no place to wrap, so the answer is the word's own width, about twice what was
  // asked for.
  EXPECT_EQ(MeasureWrappedWidthGdi(word / 2, &t.context, L"Wonderful"), word);
}

TEST(GdiDrawText, FitTextPrefixBisectsToTheLongestPrefixThatFits) {
  TextCanvas t(8, 8);
  ASSERT_TRUE(t.Ok());
  const wchar_t* text = L"ABCDEFGH";
  const int abcd = t.context.MeasureTextWidthGdi(L"ABCD");
  const int abcde = t.context.MeasureTextWidthGdi(L"ABCDE");
  // With five letters wider than four, abcde - 1 is still at least abcd, which makes the count of
  // 4 in that case certain.
  ASSERT_LT(abcd, abcde);
  struct Case {
    const wchar_t* text;
    int width;
    int count;
    const wchar_t* prefix;
  } cases[] = {
      {text, 1, 1, L"A"},           // narrower than one character: still one
      {text, 0, 1, L"A"},
      {text, abcd, 4, L"ABCD"},
      {text, abcde - 1, 4, L"ABCD"},
      {text, abcde, 5, L"ABCDE"},
      {text, 5000, 8, L"ABCDEFGH"},
      {L"", 5000, 0, L""},         // nothing to fit
      {L"", 1, 0, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width);
    LString result;
    // Old content shows whether an empty prefix really overwrites the string.
    result.Assign(L"stale");
    EXPECT_EQ(FitTextPrefix(&t.context, &result, c.text, c.width), c.count);
    EXPECT_STREQ(result.Text(), c.prefix);
    // The result string is optional: with null the count alone comes back, and it must not change.
    EXPECT_EQ(FitTextPrefix(&t.context, nullptr, c.text, c.width), c.count);
  }
}

TEST(GdiDrawText, AWordWiderThanTheBoxIsSplitOverLines) {
  const wchar_t* text = L"Incomprehensibilities";
  TextCanvas t(200, 200);
  ASSERT_TRUE(t.Ok());
  const RECT line = t.RawExtent(text);
  const int lineHeight = line.bottom - line.top;
  // No line may be wider than a third of the word, so splitting it takes at least three lines.
  const int width = (line.right - line.left) / 3;

  // DrawText alone keeps the word on one line, cut at the box.
  EXPECT_EQ(DrawTextWrapped(10, 10, &t.context, text, width, 150), lineHeight);
  RECT ink = t.canvas.Extent(kTextWhite);
  EXPECT_EQ(ink.bottom - ink.top, lineHeight);

  // The first drawing has to go, or its ink would be counted in the extent below.
  t.canvas.Clear(kTextWhite);
  const int height = DrawTextBreakingWords(10, 10, &t.context, text, width, 150);
  EXPECT_GE(height, 3 * lineHeight);
  // Measuring and drawing must break at the same places, or a box sized by the one would not hold
  // the other.
  EXPECT_EQ(t.context.MeasureWrappedHeight(text, width), height);
  ink = t.canvas.Extent(kTextWhite);
  EXPECT_EQ(ink.left, 10);
  EXPECT_LE(ink.right, 10 + width);
  EXPECT_EQ(ink.bottom - ink.top, height);

  // Words that fit keep the plain word wrap.
  const wchar_t* words = L"a b c";
  EXPECT_EQ(t.context.MeasureWrappedHeight(words, 1000), lineHeight);
  t.canvas.Clear(kTextWhite);
  EXPECT_EQ(DrawTextBreakingWordsCentred(0, 0, &t.context, words, 200, 100), lineHeight);
  ink = t.canvas.Extent(kTextWhite);
  EXPECT_NEAR((ink.left + ink.right) / 2, 100, 2);
}

TEST(GdiDrawText, BoxAlignments) {
  using Draw = int (*)(int, int, LGdiDrawContext*, const wchar_t*, int, int);
  // The ink's left, centre and right against the box x = 20 .. 180, y = 10 .. 90.
  struct Case {
    const char* name;
    Draw draw;
    int edge;  // 0 left, 1 centre, 2 right
    bool middle;
  } cases[] = {
      {"wrapped", DrawTextWrapped, 0, false},
      {"centred", DrawTextWrappedCentred, 1, false},
      {"right", DrawTextWrappedRight, 2, false},
      {"centred line", DrawTextCentredLine, 1, true},
      {"ellipsis", DrawTextEllipsis, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextCanvas t(200, 100);
    ASSERT_TRUE(t.Ok());
    // These functions take the top before the left: 10 is the y and 20 the x.
    EXPECT_GT(c.draw(10, 20, &t.context, L"Mid", 160, 80), 0);
    const RECT ink = t.canvas.Extent(kTextWhite);
    const RECT raw = t.RawExtent(L"Mid");
    const int x = c.edge == 0 ? ink.left : c.edge == 1 ? (ink.left + ink.right) / 2 : ink.right;
    EXPECT_NEAR(x, c.edge == 0 ? 20 : c.edge == 1 ? 100 : 180, 2);
    // A centred line of height 17 in the 80 pixel box starts at 10 + 63 / 2 = 41; the other cases
    // start at the top.
    EXPECT_EQ(ink.top, c.middle ? 10 + (80 - raw.bottom) / 2 : 10);
  }
}

TEST(GdiDrawText, EllipsisShortensALineThatDoesNotFit) {
  TextCanvas t(300, 40);
  ASSERT_TRUE(t.Ok());
  const wchar_t* text = L"A rather long line of text";
  const int full = t.context.MeasureTextWidthGdi(text);
  EXPECT_GT(DrawTextEllipsis(0, 0, &t.context, text, full / 2, 30), 0);
  const RECT ink = t.canvas.Extent(kTextWhite);
  EXPECT_LE(ink.right, full / 2);
  EXPECT_GT(ink.right, full / 4);
}

TEST(GdiDrawText, TransparentVariantsLeaveTheBackgroundAndRestoreTheMode) {
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which);
    TextCanvas t(120, 40);
    ASSERT_TRUE(t.Ok());
    const int height = which == 0 ? DrawTextWrappedCentredTransparent(&t.context, L"Glass", 5, 120, 30)
                                  : DrawTextEllipsisTransparent(&t.context, L"Glass", 0, 5, 120, 30);
    EXPECT_GT(height, 0);
    EXPECT_EQ(t.canvas.Count(kTextGreen), 0);  // no opaque background behind the text
    EXPECT_GT(t.canvas.Count(kTextBlack), 0);
    // The constructor chose OPAQUE, so a helper that left its own mode behind would be noticed
    // here.
    EXPECT_EQ(GetBkMode(t.canvas.Dc()), OPAQUE);
  }
  // The opaque mode paints the background colour: the check above means something.
  TextCanvas t(120, 40);
  ASSERT_TRUE(t.Ok());
  DrawTextWrappedCentred(5, 0, &t.context, L"Glass", 120, 30);
  EXPECT_GT(t.canvas.Count(kTextGreen), 0);
}

TEST(GdiDrawText, MeasuresOfNothingAreZero) {
  TextCanvas t(8, 8);
  ASSERT_TRUE(t.Ok());
  LGdiDrawContext noDc;
  struct Case {
    const char* name;
    LGdiDrawContext* context;
    const wchar_t* text;
    bool heights;
  } cases[] = {{"empty text", &t.context, L"", false},
               {"no text", &t.context, nullptr, true},
               {"no DC", &noDc, L"Text", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.context->MeasureTextWidthGdi(c.text), 0);
    EXPECT_EQ(MeasureWrappedWidthGdi(100, c.context, c.text), 0);
    if (!c.heights) continue;  // an empty text still has a line's height
    EXPECT_EQ(c.context->MeasureWrappedHeight(c.text, 100), 0);
    EXPECT_EQ(DrawTextBreakingWords(0, 0, c.context, c.text, 100, 20), 0);
    EXPECT_FALSE(DrawTextAt(c.context, c.text, 0, 0));
  }
}

TEST(GdiDrawText, TextsAtOddAddressesDrawLikeAlignedOnes) {
  const wchar_t* text = L"Odd address";
  // Counts the terminator: 12 units of 2 bytes are 24, which fit the 64 byte store even when
  // shifted by one.
  const size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
  alignas(4) char store[64];
  char* odd = store + 1;
  memcpy(odd, text, bytes);
  const auto* oddText = reinterpret_cast<const wchar_t*>(odd);

  TextCanvas aligned(120, 40), unaligned(120, 40);
  ASSERT_TRUE(aligned.Ok() && unaligned.Ok());
  EXPECT_GT(DrawTextWrapped(2, 2, &aligned.context, text, 116, 16), 0);
  EXPECT_GT(DrawTextWrapped(2, 2, &unaligned.context, oddText, 116, 16), 0);
  EXPECT_TRUE(DrawTextAt(&aligned.context, text, 2, 20));
  EXPECT_TRUE(DrawTextAt(&unaligned.context, oddText, 2, 20));
  EXPECT_EQ(unaligned.canvas.Mask(kTextBlack), aligned.canvas.Mask(kTextBlack));
  // Two empty masks would also be equal, so some ink is required.
  EXPECT_GT(aligned.canvas.Count(kTextBlack), 0);
  EXPECT_EQ(unaligned.context.MeasureTextWidthGdi(oddText), aligned.context.MeasureTextWidthGdi(text));
}

}  // namespace
