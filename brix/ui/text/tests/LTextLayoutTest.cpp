#include "ui/text/LTextLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "KFixedMeasurer.h"
#include "gen/LRichText.h"

namespace {

// Left and top aligned, measured by the fixed measurer.
struct KLayoutFixture {
  // Declared before the layout, which holds a pointer to it, so it is destroyed after the layout.
  KFixedMeasurer measurer;
  LTextLayout layout;
  // The measurer is set before the text goes in. Layout is left to the test, because the width is
  // what most of them vary.
  explicit KLayoutFixture(const wchar_t* text) {
    layout.SetMeasurer(&measurer);
    layout.align = 0;
    layout.lineAlign = 0;
    layout.ReplaceText(0, 0, text);
  }
};

std::wstring LineText(const LTextLayout& layout, int line) {
  const LTextLine& l = layout.Line(line);
  // An empty line has no segments and shows it by a first index above its last. Without this test
  // the code below would read segments that belong to other lines.
  if (l.firstSegment > l.lastSegment) return L"";
  const int start = layout.Segment(l.firstSegment).start;
  const int end = layout.Segment(l.lastSegment).end;
  // A segment's end is exclusive. Line feeds lie outside the segments, so they do not appear in
  // the result.
  return std::wstring(layout.Text() + start, layout.Text() + end);
}

std::vector<std::wstring> LayoutLines(const LTextLayout& layout) {
  std::vector<std::wstring> lines;
  for (int i = 0; i < layout.LineCount(); ++i) lines.push_back(LineText(layout, i));
  return lines;
}

// Bold per character, '1' or '0'.
std::string BoldMask(const LTextLayout& layout) {
  std::string mask;
  for (int i = 0; i < layout.Length(); ++i) mask += layout.RunFormatAt(i).bold ? '1' : '0';
  return mask;
}

// Applies the mask one character at a time, each as the range from i to i + 1. The other
// properties come from the format at 0. The alignment is copied from the layout because
// ApplyFormat would otherwise change it for the whole text.
void SetBold(LTextLayout* layout, const char* mask) {
  LTextFormat format = layout->GetFormatAt(0);
  format.align = layout->align;
  format.lineAlign = layout->lineAlign;
  for (int i = 0; mask[i]; ++i) {
    format.bold = mask[i] == '1';
    layout->ApplyFormat(i, format, i + 1);
  }
}

// A line breaks at the last word start that fits, or between characters if there is none. In "ab
// cd" at 40 the d would reach 50, so the whole word "cd" moves down and the line keeps "ab " with
// its space. In "abcdef" at 35 there is no word start, so three characters stay. Each line takes
// at least one character, which is what makes zero, negative and NaN widths come to an end.
TEST(LTextLayoutTest, BreaksLinesAtWordsAndBetweenCharacters) {
  struct Row {
    const wchar_t* text;
    float width;
    std::vector<std::wstring> lines;
    const char* fault;
  } rows[] = {
      {L"ab cd", 40, {L"ab ", L"cd"}, "the second word starts the next line after the space"},
      {L"ab cd", 100, {L"ab cd"}, "a text that fits stays on one line"},
      {L"abcdef", 35, {L"abc", L"def"}, "a word longer than the width breaks between characters"},
      {L"abc", 5, {L"a", L"b", L"c"}, "a character wider than the width still takes a line"},
      {L"ab  cd", 35, {L"ab ", L" cd"}, "a space followed by a space is no word break"},
      {L"ab  cd", 45, {L"ab  ", L"cd"}, "the break at the current character ends the line before it"},
      {L"    ", 25, {L"  ", L"  "}, "a line of spaces breaks between characters"},
      {L"ab cd ef", 55, {L"ab ", L"cd ef"}, "the carried word continues the next line"},
      {L"ab\ncd", 100, {L"ab", L"cd"}, "a line feed ends its line and belongs to no segment"},
      {L"a\n\nb", 100, {L"a", L"", L"b"}, "an empty line keeps a place for the caret"},
      {L"ab\n", 100, {L"ab", L""}, "a text ending in a line feed has one more, empty line"},
      {L"WWa", 45, {L"WW", L"a"}, "widths come from the measurer per character"},
      {L"abc", 0, {L"a", L"b", L"c"}, "no width still takes one character a line"},
      {L"abc", -40, {L"a", L"b", L"c"}, "a negative width is no width (layout never returned)"},
      {L"abc", std::nanf(""), {L"a", L"b", L"c"}, "a NaN width is no width (layout never returned)"},
      {L"abc", -std::numeric_limits<float>::infinity(), {L"a", L"b", L"c"}, "nor is an infinitely negative one"},
      {L"abc", std::numeric_limits<float>::infinity(), {L"abc"}, "an infinite width holds every character"},
  };
  for (const Row& row : rows) {
    KLayoutFixture f(row.text);
    f.layout.Layout(row.width, 1000);
    // Breaks are compared as text, so a row fails both on a wrong break and on a character lost or
    // doubled between lines.
    EXPECT_EQ(LayoutLines(f.layout), row.lines) << row.fault;
    // Segments follow each other and lie on the lines that list them.
    for (int l = 0; l < f.layout.LineCount(); ++l)
      for (int s = f.layout.Line(l).firstSegment; s <= f.layout.Line(l).lastSegment; ++s)
        EXPECT_EQ(f.layout.Segment(s).line, l) << row.fault;
  }
}

// Line bottoms add up from the top of the text block, and a line's width includes its trailing
// space: "ab " is 30. Alignment does not change these values but is given separately, as an offset
// for each line and one for the block.
TEST(LTextLayoutTest, LinesStackAndAlign) {
  KLayoutFixture f(L"ab cd");
  f.layout.Layout(40, 1000);
  ASSERT_EQ(f.layout.LineCount(), 2);
  EXPECT_FLOAT_EQ(f.layout.Line(0).width, 30);
  EXPECT_FLOAT_EQ(f.layout.Line(0).bottom, 20);
  EXPECT_FLOAT_EQ(f.layout.Line(1).width, 20);
  EXPECT_FLOAT_EQ(f.layout.Line(1).bottom, 40);
  const LTextSegment& moved = f.layout.Segment(f.layout.Line(1).firstSegment);
  EXPECT_FLOAT_EQ(moved.x, 0) << "the carried word starts its line";
  EXPECT_FLOAT_EQ(moved.y, 20);

  // A 100-unit line centred in 300; a block 40 high at the bottom of 100.
  KLayoutFixture g(L"abcdefghij\nabc");
  // Centred is 1, right or bottom is 2. The lines are 100 and 30 wide, so centring in 300 gives
  // (300 - 100) / 2 = 100 and (300 - 30) / 2 = 135. Two lines make a block 40 high, which at the
  // bottom of 100 starts at 60. With the values swapped below, the results are 300 - 100 = 200 and
  // (100 - 40) / 2 = 30.
  g.layout.align = 1;
  g.layout.lineAlign = 2;
  g.layout.Layout(300, 100);
  EXPECT_FLOAT_EQ(g.layout.Line(0).xOffset, 100);
  EXPECT_FLOAT_EQ(g.layout.Line(1).xOffset, 135);
  EXPECT_FLOAT_EQ(g.layout.VerticalOffset(), 60);
  g.layout.align = 2;
  g.layout.lineAlign = 1;
  // The size stays the same and assigning to align does not mark the layout as changed, so without
  // this call Layout could keep the old line offsets.
  g.layout.MarkDirty();
  g.layout.Layout(300, 100);
  EXPECT_FLOAT_EQ(g.layout.Line(0).xOffset, 200);
  EXPECT_FLOAT_EQ(g.layout.VerticalOffset(), 30);

  // The extra line after a final line feed is as high as the one before.
  KLayoutFixture h(L"ab\n");
  h.layout.Layout(100, 1000);
  ASSERT_EQ(h.layout.LineCount(), 2);
  EXPECT_FLOAT_EQ(h.layout.Line(1).bottom - h.layout.Line(0).bottom, h.layout.Line(0).bottom);
  float x = -1, y = -1;
  // Index 3 is the text length, behind the line feed. The height returned is the bottom of the
  // caret's line, hence 40 for the second line. Starting from -1 shows whether both values were
  // written.
  h.layout.GetCaretPos(3, &x, &y);
  EXPECT_FLOAT_EQ(x, 0);
  EXPECT_FLOAT_EQ(y, 40) << "the caret stands at the text end on the empty line";

  // An empty text is one line as high as its font.
  KLayoutFixture e(L"");
  e.layout.Layout(100, 1000);
  ASSERT_EQ(e.layout.LineCount(), 1);
  EXPECT_FLOAT_EQ(e.layout.Line(0).bottom, 20);
  // A point far to the right still gives index 0, the one position an empty text has.
  EXPECT_EQ(e.layout.HitTest(50, 5), 0);
}

// Twice the size doubles every measure: the large characters are 20 wide with an ascent of 32. The
// line takes the largest ascent, 32, and the larger height, 40, and its width is 10 + 10 + 20 + 20
// = 60. Each segment keeps its own ascent, so that the small one can be set lower to meet the
// shared baseline.
TEST(LTextLayoutTest, MixedSizesShareOneBaseline) {
  KLayoutFixture f(L"abcd");
  LTextFormat big = f.layout.GetFormatAt(0);
  big.align = 0;
  big.lineAlign = 0;
  big.halfPoints = 48;
  // Splits the text into two segments, "ab" and "cd", since a segment has one format.
  f.layout.ApplyFormat(2, big, 4);
  f.layout.Layout(1000, 1000);
  ASSERT_EQ(f.layout.LineCount(), 1);
  EXPECT_FLOAT_EQ(f.layout.Line(0).ascent, 32);
  EXPECT_FLOAT_EQ(f.layout.Line(0).bottom, 40);
  EXPECT_FLOAT_EQ(f.layout.Line(0).width, 60);
  const LTextSegment& small = f.layout.Segment(0);
  const LTextSegment& large = f.layout.Segment(1);
  EXPECT_FLOAT_EQ(small.ascent, 16);
  EXPECT_FLOAT_EQ(large.ascent, 32);
  EXPECT_FLOAT_EQ(large.x, 20);
}

// The limit is 70 % of the character's own width: 7 of 10 units, but 14 of 20 for the W. Indexes
// count the line feed, so the W on the second line is at 5 and the text end at 7. A point outside
// the text is taken to the nearest line and line end.
TEST(LTextLayoutTest, HitTestLandsAfterACharacterAtSeventyPercent) {
  KLayoutFixture f(L"abcd\nWx");
  f.layout.Layout(1000, 1000);
  struct Row {
    float x, y;
    int index;
    const char* fault;
  } rows[] = {
      {6.9f, 5, 0, "69 % across the first character stays before it"},
      {7.0f, 5, 1, "70 % across lands after it"},
      {16.9f, 5, 1, "the rule applies per character"},
      {17.0f, 5, 2, ""},
      {-5, 5, 0, "left of the text"},
      {500, 5, 4, "right of the line: its end, before the line feed"},
      {13.9f, 25, 5, "a wide character needs 14 of its 20 units"},
      {14.0f, 25, 6, ""},
      {500, 500, 7, "below the text: the last line"},
  };
  for (const Row& row : rows) EXPECT_EQ(f.layout.HitTest(row.x, row.y), row.index) << row.x << " " << row.fault;

  LTextLayout none;
  EXPECT_EQ(none.HitTest(0, 0), -1) << "no lines before the first layout";
}

// At width 40 the text wraps into "ab " and "cd". Index 3 could be the end of the first line or
// the start of the second, and the second wins. Index 5, the text end, still belongs to the last
// segment, while 9 lies beyond the text and gives 0, 0 and a negative segment.
TEST(LTextLayoutTest, CaretPositionsAndSegmentsAtTheirEnds) {
  KLayoutFixture f(L"ab cd");
  f.layout.Layout(40, 1000);
  struct Row {
    int index;
    float x, y;
    int segmentLine;
  } rows[] = {
      {0, 0, 20, 0}, {2, 20, 20, 0}, {3, 0, 40, 1}, {5, 20, 40, 1}, {9, 0, 0, -1},
  };
  for (const Row& row : rows) {
    float x = -1, y = -1;
    f.layout.GetCaretPos(row.index, &x, &y);
    EXPECT_FLOAT_EQ(x, row.x) << row.index;
    EXPECT_FLOAT_EQ(y, row.y) << row.index;
    const int s = f.layout.GetSegmentAt(row.index);
    EXPECT_EQ(s < 0 ? -1 : f.layout.Segment(s).line, row.segmentLine) << row.index;
  }
}

// ReplaceText takes a count to remove, a position and the new text, where null inserts nothing.
// Formats are stored as changes at positions, which must move with the text. Inserting X at 1 in
// "abcd" pushes the change to bold from 1 to 2, so X stays plain like the a before it. Removing
// two characters at 0 also removes the place where bold began, yet c must stay bold, so the change
// moves to 0.
TEST(LTextLayoutTest, ReplaceTextMovesAttributeChangesWithTheText) {
  struct Row {
    int count, position;
    const wchar_t* text;
    const wchar_t* after;
    // Expected bold mask of the resulting text, one digit for each character.
    const char* bold;
    const char* fault;
  } rows[] = {
      // "abcd" with b and c bold.
      {1, 0, nullptr, L"bcd", "110", "deleting the first character brings the change at 1 to 0"},
      {2, 0, nullptr, L"cd", "10", "the format after a removed head is kept"},
      {2, 1, nullptr, L"ad", "00", "the format after a removed middle is kept"},
      {0, 2, L"XY", L"abXYcd", "011110", "inserted text takes the format before it"},
      {0, 1, L"X", L"aXbcd", "00110", "a change at the insertion point moves behind the new text"},
      {0, 0, L"X", L"Xabcd", "00110", "the six changes at 0 stay there"},
      {1, 0, L"XY", L"XYbcd", "00110", "replacing the first character keeps the next one's format behind the new text"},
      {4, 0, nullptr, L"", "", "removing everything"},
      {9, 3, nullptr, L"abc", "011", "the count is limited to the text"},
      {0, 99, L"e", L"abcde", "01100", "the position is limited to the length"},
  };
  for (const Row& row : rows) {
    KLayoutFixture f(L"abcd");
    SetBold(&f.layout, "0110");
    // Confirms the starting mask, so that a failure further down points to ReplaceText and not to
    // SetBold.
    ASSERT_EQ(BoldMask(f.layout), "0110");
    f.layout.ReplaceText(row.count, row.position, row.text);
    EXPECT_STREQ(f.layout.Text(), row.after) << row.fault;
    EXPECT_EQ(BoldMask(f.layout), row.bold) << row.fault;
    EXPECT_TRUE(f.layout.IsDirty());
    // The changes stay in position order.
    uint32_t last = 0;
    for (const LRichTextChange* c = f.layout.Document().GetChanges(); c; c = c->next) {
      // Equal positions are allowed, because changes of different kinds can share one place, as
      // those at 0 do.
      EXPECT_GE(c->position, last) << row.fault;
      last = c->position;
    }
  }
}

// When a syllable ends in a double consonant whose second half equals the next syllable's initial,
// that half is dropped from the first syllable. Final 3 before initial 9 becomes final 1, a
// decrease of 2. The final is the lowest part of a syllable's code, so subtracting from the code
// changes nothing else.
TEST(LTextLayoutTest, HangulFinalsSplitByTheNextInitial) {
  // Unicode orders syllables by initial, vowel and final. There are 21 vowels with 28 finals each,
  // so one initial spans 588 codes; the vowel used here is the first.
  const auto syllable = [](int initial, int final) { return wchar_t(0xAC00 + initial * 588 + final); };
  struct Row {
    int initial, final, decrease;
  } rows[] = {
      {9, 3, 2},
      {12, 5, 1},
      {18, 6, 2},
      {0, 9, 1},
      {6, 10, 2},
      {7, 11, 3},
      {9, 12, 4},
      {16, 13, 5},
      {17, 14, 6},
      {18, 15, 7},
      {9, 18, 1},
      // Simple finals equal to the initial, and other pairs, stay.
      {0, 1, 0},
      {1, 2, 0},
      {2, 4, 0},
      {3, 7, 0},
      {5, 8, 0},
      {6, 16, 0},
      {7, 17, 0},
      {9, 19, 0},
      {10, 20, 0},
      {11, 21, 0},
      {12, 22, 0},
      {14, 23, 0},
      {15, 24, 0},
      {16, 25, 0},
      {17, 26, 0},
      {18, 27, 0},
      {0, 3, 0},
      {9, 0, 0},
  };
  for (const Row& row : rows) {
    const wchar_t before = syllable(2, row.final);
    EXPECT_EQ(ComposeHangulSyllable(before, syllable(row.initial, 0)), wchar_t(before - row.decrease))
        << row.initial << "/" << row.final;
  }
  // If either character is not a Hangul syllable, the first one comes back unchanged.
  EXPECT_EQ(ComposeHangulSyllable(L'a', syllable(9, 0)), L'a') << "not a syllable";
  EXPECT_EQ(ComposeHangulSyllable(syllable(0, 3), L'b'), syllable(0, 3));

  // Through an insertion: the syllable before the insertion point changes.
  KLayoutFixture f(L"");
  const wchar_t first[] = {syllable(2, 3), 0};
  const wchar_t second[] = {syllable(9, 0), 0};
  // The first syllable has final 3 and the second initial 9, so the second insertion must rewrite
  // the character already at 0 to final 1. The inserted syllable itself stays as it is.
  f.layout.ReplaceText(0, 0, first);
  f.layout.ReplaceText(0, 1, second);
  EXPECT_EQ(f.layout.Text()[0], syllable(2, 1));
  EXPECT_EQ(f.layout.Text()[1], syllable(9, 0));
}

TEST(LTextLayoutTest, FormatsApplyToRangesAndTravelWithCopies) {
  KLayoutFixture f(L"one two");
  LTextFormat red = f.layout.GetFormatAt(0);
  EXPECT_STREQ(red.face, L"Arial");
  EXPECT_EQ(red.halfPoints, 24);
  red.colour = RGB(255, 0, 0);
  red.underline = 1;
  red.align = 2;
  red.lineAlign = 0;
  // Covers "tw", since the end index is exclusive. Colour and underline apply to that range, but
  // the alignment in the same format goes to the whole layout.
  f.layout.ApplyFormat(4, red, 6);
  EXPECT_EQ(f.layout.align, 2);
  f.layout.Layout(1000, 100);
  EXPECT_EQ(f.layout.GetFormatAt(3).colour, 0u);
  EXPECT_EQ(f.layout.GetFormatAt(5).colour, COLORREF(RGB(255, 0, 0)));
  EXPECT_EQ(f.layout.GetFormatAt(5).underline, 1);
  // The 0 here is a colour table index, unlike the colour values that GetFormatAt returns above.
  EXPECT_EQ(f.layout.RunFormatAt(6).colour, 0) << "the text after the range keeps its format";
  EXPECT_EQ(f.layout.RunFormatAt(6).underline, 0);

  // A copy of "tw" carries its format; inserted into another layout at 1 it
  // is red there, and the text after it keeps the format it had.
  LRichText* copy = f.layout.CopyRange(4, 6);
  // The caller owns the copy and deletes it. That happens before the checks below, so the
  // receiving layout must have taken over the text and formats and may not refer to the copy.
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy->GetText(), L"tw");
  KLayoutFixture g(L"xyz");
  LTextFormat green = g.layout.GetFormatAt(0);
  green.colour = RGB(0, 255, 0);
  green.align = 0;
  green.lineAlign = 0;
  g.layout.ApplyFormat(0, green, 3);
  // Replaces the one character at 1, the y, with "tw". The z must stay green although red text now
  // stands before it.
  g.layout.InsertRichText(1, 1, *copy);
  delete copy;
  EXPECT_STREQ(g.layout.Text(), L"xtwz");
  const auto colourAt = [&](int i) { return g.layout.Document().GetColor(g.layout.RunFormatAt(i).colour); };
  EXPECT_EQ(colourAt(0), uint32_t(RGB(0, 255, 0)));
  EXPECT_EQ(colourAt(1), uint32_t(RGB(255, 0, 0)));
  EXPECT_EQ(colourAt(2), uint32_t(RGB(255, 0, 0)));
  EXPECT_EQ(colourAt(3), uint32_t(RGB(0, 255, 0)));
  EXPECT_EQ(g.layout.RunFormatAt(1).underline, 1);
  EXPECT_EQ(g.layout.RunFormatAt(3).underline, 0);

  // Whole-text format, size and colour replace every change of their kind.
  g.layout.SetFontSize(20);
  g.layout.SetColour(RGB(0, 0, 255));
  for (int i = 0; i < g.layout.Length(); ++i) {
    EXPECT_EQ(g.layout.RunFormatAt(i).halfPoints, 40);
    EXPECT_EQ(colourAt(i), uint32_t(RGB(0, 0, 255)));
  }
}

// The measurer's call count shows whether text was measured again. A width change of 0.1 is below
// the limit, so the lines are kept even though the layout was called with other values.
TEST(LTextLayoutTest, RelayoutIsSkippedWhenNothingChanged) {
  KLayoutFixture f(L"some text here");
  f.layout.Layout(1000, 100);
  const int measured = f.measurer.calls;
  f.layout.Layout(1000.1f, 300);
  EXPECT_EQ(f.measurer.calls, measured) << "a height change or a width change under 1/8 re-measures nothing";
  EXPECT_FLOAT_EQ(f.layout.VerticalOffset(), 0);
  f.layout.lineAlign = 2;
  f.layout.Layout(1000.1f, 300);
  EXPECT_FLOAT_EQ(f.layout.VerticalOffset(), 280) << "the vertical offset follows the height";
  // A width this much smaller changes the line breaks, so here measuring has to happen.
  f.layout.Layout(50, 300);
  EXPECT_GT(f.measurer.calls, measured);
}

TEST(LTextLayoutTest, ChangedBandCoversTheLinesAnEditTouched) {
  struct Row {
    const wchar_t* before;
    float width;
    int count, position;
    const wchar_t* text;
    float top, bottom;
    const char* fault;
  } rows[] = {
      {L"aaa\nbbb\nccc\nddd", 100, 0, 5, L"x", 20, 40, "a letter typed in the second line changes it alone"},
      {L"aaa\nbbb\nccc\nddd", 100, 1, 5, nullptr, 20, 40, "a letter removed there too"},
      {L"aaa\nbbb\nccc\nddd", 100, 0, 15, L"g", 60, 80, "the last line"},
      {L"aaa\nbbb\nccc\nddd", 100, 0, 0, L"a", 0, 20, "the first line"},
      {L"aaa\nbbb\nccc\nddd", 100, 0, 5, L"\n", 0, 101, "a new line moves everything"},
      {L"aa bb cc", 55, 0, 1, L"x", 0, 20, "the wrapped line after the edit only moved in the text"},
      {L"aa bb cc", 65, 0, 7, L"x", 20, 40, "the second of two wrapped lines"},
  };
  for (const Row& row : rows) {
    KLayoutFixture f(row.before);
    // The first layout is the state the second is compared with; an edit between them is what the
    // band describes.
    f.layout.Layout(row.width, 1000);
    f.layout.ReplaceText(row.count, row.position, row.text);
    f.layout.Layout(row.width, 1000);
    float top = -1, bottom = -1;
    EXPECT_TRUE(f.layout.GetChangedBand(&top, &bottom)) << row.fault;
    EXPECT_FLOAT_EQ(top, row.top) << row.fault;
    EXPECT_FLOAT_EQ(bottom, row.bottom) << row.fault;
  }
  // A format change, or a new width, changes everything; nothing changes
  // nothing.
  KLayoutFixture f(L"aaa bbb ccc ddd eee fff ggg");
  f.layout.Layout(85, 1000);
  float top = -1, bottom = -1;
  f.layout.Layout(85, 1000);
  // The same width with no edit in between: false means there is nothing to repaint.
  EXPECT_FALSE(f.layout.GetChangedBand(&top, &bottom));
  f.layout.SetFontSize(14);
  f.layout.Layout(85, 1000);
  ASSERT_TRUE(f.layout.GetChangedBand(&top, &bottom));
  EXPECT_FLOAT_EQ(top, 0);
  EXPECT_GE(bottom, f.layout.Line(f.layout.LineCount() - 1).bottom);
  // Position 9 is in the third word, behind the first line. The band must start at 0 all the same,
  // because the width changes along with the edit.
  f.layout.ReplaceText(0, 9, L"x");
  f.layout.Layout(60, 1000);
  ASSERT_TRUE(f.layout.GetChangedBand(&top, &bottom));
  EXPECT_FLOAT_EQ(top, 0);
}

}  // namespace
