#include "render/ANTextOutline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cwchar>
#include <limits>
#include <string>

#include "KTestSupport.h"
#include "gen/LRichText.h"
#include "model/ANKeyText.h"
#include "model/ANModelHooks.h"
#include "model/ANObjectText.h"
#include "ui/draw/LGraphicsPath.h"

namespace {

TEST(TextOutlineHelpers, SpacesAndTheWaveCurve) {
  for (wchar_t c : {L'\t', L'\n', L'\r', L' '}) EXPECT_TRUE(IsTextSpace(c)) << int(c);
  for (wchar_t c : {L'a', L'\0', L'\x0B', L'\x0C', L'\xA0', L'_'}) EXPECT_FALSE(IsTextSpace(c)) << int(c);

  struct Case {
    double t, peak, scale;
  } cases[] = {
      {0, 1.5, 0},       {-1, 1.5, 0},               // clamped below
      {0.7, 1.5, 1.5},   {1, 1.5, 1},  {2, 1.5, 1},  // the peak at 0.7, settled at 1
      {0.35, 1, 0.3125},                             // u = 0.5: 0.125 x 2.5
      {0.85, 3, 2},                                  // g = 0.5: halfway back from 3 to 1
  };
  for (const Case& c : cases) EXPECT_NEAR(PopInScale(c.t, c.peak), c.scale, 1e-6) << c.t << " " << c.peak;
}

TEST(TextOutlineHelpers, PointAtDistanceAlongAPolyline) {
  const LPointF bend[] = {{0, 0}, {10, 0}, {10, 10}};
  const LPointF back[] = {{10, 0}, {0, 0}};
  const LPointF doubled[] = {{0, 0}, {0, 0}, {0, 4}};  // a segment without length
  struct Case {
    const LPointF* points;
    int count;
    float distance;
    bool found;
    ANPathPosition want;
  } cases[] = {
      {bend, 3, 15, true, {10, 5, 0, 1, 1, 0, 90}},
      {bend, 3, 4, true, {4, 0, 1, 0, 0, -1, 0}},
      {bend, 3, 20, true, {10, 10, 0, 1, 1, 0, 90}},
      {bend, 3, 25, false, {}},
      {bend, 1, 0, false, {}},
      {back, 2, 2.5f, true, {7.5f, 0, -1, 0, 0, 1, -180}},
      {doubled, 3, 1, true, {0, 1, 0, 1, 1, 0, 90}},
      {doubled, 3, 0, true, {0, 0, 0, 1, 1, 0, 90}},  // never divides by the empty segment
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "distance " << c.distance << " over " << c.count << " points");
    ANPathPosition got;
    got.x = -99;
    ASSERT_EQ(PointAtDistance(c.points, c.count, &got, c.distance), c.found);
    if (!c.found) {
      EXPECT_EQ(got.x, -99);  // left unwritten
      continue;
    }
    const float g[7] = {got.x, got.y, got.tangentX, got.tangentY, got.normalX, got.normalY, got.degrees};
    const float w[7] = {c.want.x,       c.want.y,       c.want.tangentX, c.want.tangentY,
                        c.want.normalX, c.want.normalY, c.want.degrees};
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(g[i], w[i], 1e-4) << "field " << i;
  }
}

// The run buffer: tabs become spaces up to the next stop of 7 counted from
// the start of the run, and a run that does not fit is taken in pieces,
// never written past the buffer and never losing a character.
TEST(TextOutlineHelpers, RunBufferExpandsTabsAndNeverOverflows) {
  struct Case {
    const wchar_t* text;
    int capacity;
    int column;
    int used;
    const wchar_t* written;
  } cases[] = {
      {L"\tx", 260, 0, 2, L"       x"}, {L"abc\tx", 260, 0, 5, L"abc    x"},
      {L"\tx", 260, 3, 2, L"    x"},  // a piece that goes on from column 3
      {L"ab\t", 5, 0, 2, L"ab"},      // the tab's 5 spaces do not fit: it waits
      {L"abcdef", 4, 0, 3, L"abc"},   // one unit is the NUL
      {L"\t\t", 9, 0, 1, L"       "},   {L"", 260, 0, 0, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "text of " << wcslen(c.text) << " in " << c.capacity);
    wchar_t buffer[300];
    for (wchar_t& u : buffer) u = L'#';
    int column = c.column, written = -1;
    EXPECT_EQ(FillRunBuffer(c.text, static_cast<int>(wcslen(c.text)), buffer, c.capacity, &column, &written), c.used);
    EXPECT_EQ(written, static_cast<int>(wcslen(c.written)));
    EXPECT_EQ(std::wstring(buffer), std::wstring(c.written));
    EXPECT_EQ(column, c.column + written);
    EXPECT_EQ(buffer[c.capacity], L'#');  // nothing written past the buffer
  }

  // 40 tabs and a letter are 281 units: taken in pieces that add up.
  std::wstring tabs(40, L'\t');
  tabs += L'x';
  int from = 0, column = 0, total = 0, pieces = 0;
  while (from < static_cast<int>(tabs.size())) {
    wchar_t buffer[AN_TEXT_RUN_UNITS + 1];
    buffer[AN_TEXT_RUN_UNITS] = L'#';
    int written = 0;
    const int used = FillRunBuffer(tabs.c_str() + from, static_cast<int>(tabs.size()) - from, buffer, AN_TEXT_RUN_UNITS,
                                   &column, &written);
    ASSERT_GT(used, 0);
    EXPECT_EQ(buffer[AN_TEXT_RUN_UNITS], L'#');
    from += used;
    total += written;
    ++pieces;
  }
  EXPECT_EQ(total, 281);
  EXPECT_EQ(pieces, 2);
}

ANTextFont TestFont(float size) {
  ANTextFont font;
  wcscpy(font.face, L"DejaVu Sans");
  font.size = size;
  return font;
}

LRectF Outline(const wchar_t* text, int32_t animation, double v1, double v2, double v3, bool* made) {
  LRichText rich;
  rich.text.Append(text);
  LGraphicsPath path;
  *made = BuildTextOutline(rich, &path, TestFont(40), 0, animation, v1, v2, v3);
  return path.GetFlatBounds();
}

class TextOutline : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(gdiplus_.Started()); }
  ktest::GdiplusSession gdiplus_;
};

TEST_F(TextOutline, NothingToShowMakesNoOutline) {
  struct Case {
    const wchar_t* text;
    int32_t animation;
    double v1;
  } cases[] = {
      {L"", AN_TEXT_ANIMATION_NONE, -1000},
      {L" \t\r\n ", AN_TEXT_ANIMATION_NONE, -1000},
      {L"ab", AN_TEXT_ANIMATION_TYPEWRITER, 0},
      {L"ab", AN_TEXT_ANIMATION_TYPEWRITER, 0.49},  // trunc(2 x 0.49) = 0 letters
      {L"ab", 4, -1000},                            // no such animation
  };
  for (const Case& c : cases) {
    bool made = true;
    Outline(c.text, c.animation, c.v1, 1, 1, &made);
    EXPECT_FALSE(made) << c.animation << " " << c.v1;
  }
}

// The typewriter's fraction comes from project data: values outside 0..1 and
// values that are not numbers show the whole text or none of it, never a
// count made from an out-of-range conversion.
TEST_F(TextOutline, TypewriterFractionsOutsideTheRangeAreHeld) {
  bool made = false;
  const LRectF whole = Outline(L"ab cd", AN_TEXT_ANIMATION_NONE, -1000, -1000, -1000, &made);
  ASSERT_TRUE(made);
  for (double v : {1.0, 2.5, 1e300, std::numeric_limits<double>::infinity(), -0.5, -1e300,
                   std::numeric_limits<double>::quiet_NaN()}) {
    const LRectF box = Outline(L"ab cd", AN_TEXT_ANIMATION_TYPEWRITER, v, -1000, -1000, &made);
    ASSERT_TRUE(made) << v;
    EXPECT_NEAR(box.right - box.left, whole.right - whole.left, 1e-3) << v;
  }
}

TEST_F(TextOutline, ComplexScriptsAreShapedAndTheBoxStartsAtTheOrigin) {
  for (const wchar_t* text : {L"\x0645\x0631\x062D\x0628\x0627", L"Ab", L"a\tb\nc"}) {
    bool made = false;
    const LRectF box = Outline(text, AN_TEXT_ANIMATION_NONE, -1000, -1000, -1000, &made);
    EXPECT_TRUE(made);
    EXPECT_NEAR(box.left, 0, 1e-3);
    EXPECT_NEAR(box.top, 0, 1e-3);
    EXPECT_GT(box.right, 15);
    EXPECT_GT(box.bottom, 15);
  }
}

// A line far longer than the run buffer is laid out whole: 600 letters are
// 600 advances wide.
TEST_F(TextOutline, RunsLongerThanTheBufferKeepEveryCharacter) {
  bool made = false;
  const LRectF one = Outline(L"ll", AN_TEXT_ANIMATION_NONE, -1000, -1000, -1000, &made);
  ASSERT_TRUE(made);
  const LRectF many = Outline(std::wstring(600, L'l').c_str(), AN_TEXT_ANIMATION_NONE, -1000, -1000, -1000, &made);
  ASSERT_TRUE(made);
  const LRectF single = Outline(L"l", AN_TEXT_ANIMATION_NONE, -1000, -1000, -1000, &made);
  const float advance = (one.right - one.left) - (single.right - single.left);
  ASSERT_GT(advance, 5);
  EXPECT_NEAR(many.right - many.left, (single.right - single.left) + 599 * advance, 0.5);
}

// A pair split between two buffer pieces still kerns: "AV" after 258 letters
// ends the first piece with A and starts the next with V (or a tab's spaces).
TEST_F(TextOutline, KerningCrossesTheRunBufferBoundary) {
  bool made = false;
  auto width = [&](const std::wstring& text, int32_t animation) {
    const LRectF box = Outline(text.c_str(), animation, 0, -1000, -1000, &made);
    EXPECT_TRUE(made);
    return box.right - box.left;
  };
  // Spacing 0 draws letter by letter, without kerning: the pair must kern.
  ASSERT_LT(width(L"AV", AN_TEXT_ANIMATION_NONE) - width(L"AV", AN_TEXT_ANIMATION_SPACING), -0.5);
  const float step = width(L"lAV", AN_TEXT_ANIMATION_NONE) - width(L"lA", AN_TEXT_ANIMATION_NONE);
  const std::wstring letters(258, L'l');
  EXPECT_NEAR(width(letters + L"AV", AN_TEXT_ANIMATION_NONE) - width(letters + L"A", AN_TEXT_ANIMATION_NONE), step,
              0.5);
}

// Text objects get their outline and bounds through the model's hook.
TEST_F(TextOutline, TextObjectBoundsComeFromTheLayout) {
  const ANTextOutlineBuilder previous = SetTextOutlineBuilder(BuildTextOutline);
  {
    ANObjectText o(L"Text", ANPoint{0, 0});
    o.font = TestFont(40);
    LRichText hello;
    RichTextFromUtf8("Hello\nworld", &hello);
    ASSERT_TRUE(o.GetText()->track.value.Assign(hello));
    o.GetStrokeWidth()->AddKey(0, 0);
    o.GetStrokeWidth()->AddKey(500, 10);
    LGraphicsPath* path = o.GetOutlinePathAt(0);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(o.GetOutlinePathAt(0), path);  // kept while nothing changes
    const LRectF outline = path->GetBounds();
    EXPECT_NEAR(outline.left, 0, 0.3);
    EXPECT_NEAR(outline.top, 0, 0.3);
    const LRectD at = o.GetBoundsAt(500);  // widened by the outline width 10
    EXPECT_NEAR(at.left, (outline.left - 10) * AN_TEXT_OBJECT_SCALE, 1e-4);
    EXPECT_NEAR(at.right, (outline.right + 10) * AN_TEXT_OBJECT_SCALE, 1e-4);
    EXPECT_NEAR(at.bottom, (outline.bottom + 10) * AN_TEXT_OBJECT_SCALE, 1e-4);
    // Two lines of 40-pixel text: taller than one line, less than three.
    EXPECT_GT(outline.bottom, 60);
    EXPECT_LT(outline.bottom, 120);
    const LRectD all = o.GetBounds();
    EXPECT_NEAR(all.right, at.right, 1e-9);
  }
  SetTextOutlineBuilder(previous);
}

}  // namespace
