/*
 * Checks the SVG text parsers and the geometry behind path drawing: numbers, commands, lengths,
 * colours, base64 and text spaces first, then arc conversion, transforms and the outline that is
 * flattened to points. Most tests run a table of inputs through a single function and print the
 * input when a row fails. The path parsers take a pointer to the caller's cursor and move it,
 * while the length and parenthesis parsers return a count of characters, so the tests check how
 * far each one got as well as its value. Outputs are often filled with a marker beforehand to show
 * whether a failed call touched them.
 */
#include "image/svg/LSvgPathData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

namespace {

// The cursor is advanced by the parser itself, so the loop needs no step of its own. It ends at
// the first text that is not a number, which makes "x1" an empty list and not the list {1}.
std::vector<float> ReadNumbers(const wchar_t* text) {
  std::vector<float> numbers;
  float v;
  const wchar_t* s = text;
  while (ReadSvgPathNumber(&s, &v)) numbers.push_back(v);
  return numbers;
}

TEST(LSvgPathData, NumbersSplitAtSignsAndSecondPoints) {
  struct Case {
    const wchar_t* text;
    std::vector<float> numbers;
  } cases[] = {
      {L"10-5", {10, -5}},                 // a sign starts the next number
      {L"1.5.5", {1.5f, 0.5f}},            // a second point does too
      {L"1e2-3", {100, -3}},
      {L"-2E-1,+4", {-0.2f, 4}},           // signs after an exponent belong to it
      {L" \t\r\n7 ,, 8", {7, 8}},
      {L"x1", {}},                         // not a number
      {L"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadNumbers(c.text), c.numbers) << std::wstring(c.text).c_str();
}

TEST(LSvgPathData, HugeNumbersStayFiniteAndAreReadWhole) {
  // A number far longer than any buffer is consumed whole, and values that
  // overflow a float are held at a finite bound.
  const std::wstring digits(5000, L'9');
  // The digits make 10^400, far beyond a float or a double, and the exponent brings it back to 1.
  // Clamping the digits before applying the exponent, or dropping some of them uncounted, would
  // give another value.
  const std::wstring one = L"1" + std::wstring(400, L'0') + L"e-400";  // 1, if read whole
  const std::wstring text = digits + L" 2 1e999 -1e999 " + one;
  std::vector<float> numbers = ReadNumbers(text.c_str());
  ASSERT_EQ(numbers.size(), 5u);
  for (float v : numbers) EXPECT_TRUE(std::isfinite(v));
  // The exact bound is left open: the test asks only for a finite value beyond 1e14 in size, with
  // the sign kept.
  EXPECT_GT(numbers[0], 1e14f);
  EXPECT_EQ(numbers[1], 2);
  EXPECT_LT(numbers[3], -1e14f);
  EXPECT_NEAR(numbers[4], 1, 1e-6);
  LSvgLength length;
  // The count covers the number and its unit: 1 + 400 + 5 characters for the number and 2 for
  // "in", so 408.
  EXPECT_EQ(ParseSvgLength((one + L"in").c_str(), 16, &length), int(one.size()) + 2);
  EXPECT_NEAR(length.value, 96, 1e-4);
}

TEST(LSvgPathData, CommandsRepeatWithMovesBecomingLines) {
  struct Case {
    // 0 means that no command came before. For a repeat, the previous letter is what decides the
    // result, and M turns into L while m turns into l.
    wchar_t previous;
    const wchar_t* text;
    wchar_t command;
    // Blanks and a command letter are consumed, but never a number. " 3" after C moves 1, past the
    // blank, and leaves the 3 for the number reader. "#" gives L again with no movement, so a
    // repeated command does not prove that numbers follow.
    int advance;
  } cases[] = {
      {0, L"M 1", L'M', 2},  {L'M', L"1 2", L'L', 0}, {L'm', L"1", L'l', 0}, {L'C', L" 3", L'C', 1},
      {L'L', L"F", L'F', 1}, {L'L', L"", 0, 0},         {L'L', L"#", L'L', 0}, {0, L"  z", L'z', 3},
  };
  for (const Case& c : cases) {
    const wchar_t* s = c.text;
    EXPECT_EQ(NextSvgPathCommand(c.previous, &s), c.command) << std::wstring(c.text).c_str();
    EXPECT_EQ(s - c.text, c.advance) << std::wstring(c.text).c_str();
  }
}

TEST(LSvgPathData, LengthsConvertUnitsAt96DotsPerInch) {
  struct Case {
    const wchar_t* text;
    float value;
    bool read;
    bool percentage;
    // Separators around the number count as used: "7 " gives 2 and " ,3" gives 3. An unknown unit
    // is not consumed, so "7qq" gives 1 and stores 7 even though read is false.
    int used;
  } cases[] = {
      {L"1in", 96, true, false, 3},      {L"12pt", 16, true, false, 4},   {L"2em", 32, true, false, 3},
      {L"2ex", 16, true, false, 3},      {L"25.4mm", 96, true, false, 6}, {L"2.54cm", 96, true, false, 6},
      {L"1pc", 16, true, false, 3},      {L"5px", 5, true, false, 3},     {L"50%", 0.5f, true, true, 3},
      {L"7 ", 7, true, false, 2},        {L"7qq", 7, false, false, 1},    {L" ,3", 3, true, false, 3},
      {L"abc", -1, false, false, 0},  // nothing read: the value is kept
  };
  for (const Case& c : cases) {
    LSvgLength length;
    length.value = -1;
    // The 16 is the font size behind the relative units: 2em is 2 * 16 = 32, and ex counts as half
    // an em, so 2ex is 16. It plays no part in the absolute units, where 12pt is 12 / 72 * 96 =
    // 16.
    const int used = ParseSvgLength(c.text, 16, &length);
    EXPECT_NEAR(length.value, c.value, 1e-3) << std::wstring(c.text).c_str();
    EXPECT_EQ(length.read, c.read) << std::wstring(c.text).c_str();
    EXPECT_EQ(length.percentage, c.percentage) << std::wstring(c.text).c_str();
    EXPECT_EQ(used, c.used) << std::wstring(c.text).c_str();
  }
}

TEST(LSvgPathData, Colours) {
  // Doubles as the mark of a refused colour: the loop expects a true result exactly where the
  // table has another value. A row whose real colour was 0x123456 would therefore be judged
  // wrongly.
  const uint32_t kUnchanged = 0x123456;
  struct Case {
    const wchar_t* text;
    uint32_t colour;  // red in the low byte
  } cases[] = {
      {L"#fff", 0xFFFFFF},
      {L"#ABCDEF", 0xEFCDAB},
      {L"  #102030", 0x302010},
      {L"#abcd", kUnchanged},        // neither 3 nor 6 digits
      {L"#abc ", kUnchanged},        // a trailing space makes the length wrong
      {L"rgb(300,0,0)", 44},         // low byte of 300
      {L"rgb(1, 2)", 0x000201},      // missing numbers are 0
      {L"Red", 0x0000FF},
      {L"DarkSlateGrey", 0x4F4F2F},
      {L"yellowgreen", 0x32CD9A},
      {L"aliceblue", 0xFFF8F0},
      {L"inherit", kUnchanged},
      {L"notacolour", kUnchanged},
  };
  for (const Case& c : cases) {
    LSvgColour colour;
    colour.colour = kUnchanged;
    // Success must set alpha to 255 and failure must leave it alone, so it starts at a value that
    // is neither 0 nor 255.
    colour.alpha = 7;
    const bool parsed = ParseSvgColour(&colour, c.text);
    EXPECT_EQ(colour.colour, c.colour) << std::wstring(c.text).c_str();
    EXPECT_EQ(parsed, c.colour != kUnchanged) << std::wstring(c.text).c_str();
    EXPECT_EQ(colour.alpha, parsed ? 255 : 7) << std::wstring(c.text).c_str();
  }
}

TEST(LSvgPathData, EveryColourKeywordIsFound) {
  // The lookup is a binary search: a keyword out of order would be lost.
  int n = 0;
  // The keyword function returns null past the last entry, which ends the loop. Looking the names
  // up in upper case also shows that case is ignored.
  for (; SvgColourKeyword(n); n++) {
    std::wstring upper = SvgColourKeyword(n);
    for (wchar_t& c : upper) c = wchar_t(towupper(c));
    LSvgColour colour;
    colour.alpha = 0;
    EXPECT_TRUE(ParseSvgColour(&colour, upper.c_str())) << upper.c_str();
    EXPECT_EQ(colour.alpha, 255);
  }
  // Without this count, a list that ended early or was empty would pass the loop above.
  EXPECT_EQ(n, 147);
}

TEST(LSvgPathData, NumbersInParentheses) {
  float v[3] = {};
  int count = 0;
  // The result is the index of the closing parenthesis, not of the character after it: the text
  // has 12 characters and the answer is 11.
  EXPECT_EQ(ParseNumbersInParens(L"f(1, -2 3e1)", v, 3, &count), 11);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(v[2], 30);
  EXPECT_EQ(ParseNumbersInParens(L"f(1 2 3 4)", v, 3, &count), -1);  // more than asked for
  EXPECT_EQ(ParseNumbersInParens(L"f 1 2", v, 3, &count), -1);
  EXPECT_EQ(ParseNumbersInParens(L"f(1 2", v, 3, &count), -1);
}

TEST(LSvgPathData, Base64SkipsForeignCharacters) {
  struct Case {
    const wchar_t* text;
    std::string bytes;
  } cases[] = {
      {L"TWFu", "Man"}, {L"TW\r\nFu", "Man"}, {L"TWE=", "Ma"}, {L"TQ==", "M"}, {L"T", ""}, {L"", ""},
  };
  for (const Case& c : cases) {
    LArray<uint8_t> bytes;
    // Four characters carry 24 bits, or 3 bytes. "TWE=" has 18 usable bits and gives 2 bytes, and
    // a lone "T" has 6, too few for one, yet the call still succeeds.
    ASSERT_TRUE(DecodeBase64W(c.text, wcslen(c.text), &bytes));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data), bytes.count), c.bytes)
        << std::wstring(c.text).c_str();
  }
}

TEST(LSvgPathData, TextSpacesCollapse) {
  struct Case {
    const wchar_t* text;
    const wchar_t* normal;
  } cases[] = {
      {L"  two\n     lines   here ", L"two lines here"},
      {L"a\nb", L"ab"},  // a line break goes without a space
      {L"\ta\t\tb\r", L"a b"},
      {L"   ", L""},
  };
  for (const Case& c : cases) {
    // The spaces are collapsed in place, so the literal is copied to writable memory first. The
    // string keeps its old size afterwards, which is why the comparison goes through c_str() and
    // stops at the new terminator.
    std::wstring text = c.text;
    NormaliseSvgTextSpaces(&text[0]);
    EXPECT_STREQ(text.c_str(), c.normal);
  }
}

TEST(LSvgPathData, ArcsOfZeroRadiusOrNoLengthMakeNoArc) {
  // Each would divide by zero in the centre conversion.
  struct Case {
    float x1, y1, x2, y2, rx, ry;
  } cases[] = {{0, 0, 10, 10, 0, 0}, {0, 0, 10, 10, 5, 0}, {0, 0, 10, 10, 0, 5}, {3, 3, 3, 3, 5, 5}};
  for (const Case& c : cases) {
    LSvgArc arc;
    arc.cx = 12345;
    EXPECT_FALSE(ArcEndpointToCentre(c.x1, c.y1, c.x2, c.y2, c.rx, c.ry, 0, false, true, &arc));
    EXPECT_EQ(arc.cx, 12345);
  }
}

TEST(LSvgPathData, ArcCentres) {
  struct Case {
    float x1, y1, x2, y2, rx, ry;
    bool large, sweep;
    float cx, cy, rxOut, start, sweepAngle;
  } cases[] = {
      // A half circle of radius 5 from (0,0) to (10,0), either way round.
      {0, 0, 10, 0, 5, 5, false, true, 5, 0, 5, 180, 180},
      {0, 0, 10, 0, 5, 5, false, false, 5, 0, 5, 180, -180},
      // Radii too small are scaled up to just reach.
      {0, 0, 10, 0, 1, 1, false, true, 5, 0, 5, 180, 180},
      // A quarter circle, small and large.
      {10, 0, 0, 10, 10, 10, false, true, 0, 0, 10, 0, 90},
      {10, 0, 0, 10, 10, 10, true, false, 0, 0, 10, 0, -270},
  };
  for (const Case& c : cases) {
    LSvgArc arc;
    ASSERT_TRUE(ArcEndpointToCentre(c.x1, c.y1, c.x2, c.y2, c.rx, c.ry, 0, c.large, c.sweep, &arc));
    EXPECT_NEAR(arc.cx, c.cx, 1e-3);
    EXPECT_NEAR(arc.cy, c.cy, 1e-3);
    EXPECT_NEAR(arc.rx, c.rxOut, 1e-3);
    // Angles a whole turn apart count as equal: a start of -180 against 180 gives -360 + 720 =
    // 360, and the remainder is 0. Adding 720 keeps the argument positive for such values.
    EXPECT_NEAR(std::fabs(std::fmod(arc.start - c.start + 720, 360.0f)), 0, 1e-2);
    EXPECT_NEAR(arc.sweep, c.sweepAngle, 1e-2);
  }
}

TEST(LSvgPathData, PreMultipliedTransformsActOnThePointFirst) {
  LMatrix4F t = SvgIdentity();
  SvgPreTranslate(&t, 10, 0);
  // The point (1, 0) is turned to (0, 1) and then moved to (10, 1). In the other order the move
  // would come first and the turn would carry (11, 0) to (0, 11).
  SvgPreRotateZ(&t, 90 * 0.017453292f);  // as "translate(10) rotate(90)"
  float x = 1, y = 0;
  SvgTransformPoint(t, &x, &y);
  EXPECT_NEAR(x, 10, 1e-5);
  EXPECT_NEAR(y, 1, 1e-5);
  LMatrix4F s = SvgIdentity();
  SvgPreScale(&s, 2, 3);
  SvgPreTranslate(&s, 1, 1);  // "scale(2 3) translate(1 1)"
  x = 0;
  y = 0;
  SvgTransformPoint(s, &x, &y);
  EXPECT_NEAR(x, 2, 1e-5);
  EXPECT_NEAR(y, 3, 1e-5);
}

TEST(LSvgOutline, ArcsFiguresAndBounds) {
  LSvgOutline outline;
  ASSERT_TRUE(outline.MoveTo(0, 0));
  ASSERT_TRUE(outline.LineTo(10, 0));
  ASSERT_TRUE(outline.ArcTo(10, 10, 10, 10, 0, -90, 180));  // right half of a circle round (10, 10)
  ASSERT_TRUE(outline.Close());
  float box[4];
  ASSERT_TRUE(outline.Bounds(box));
  EXPECT_NEAR(box[0], 0, 1e-3);
  EXPECT_NEAR(box[1], 0, 1e-3);
  // The right edge is the middle of the arc, while the other three sides pass through end points
  // of segments. It therefore gets the wider tolerance.
  EXPECT_NEAR(box[2], 20, 0.05);
  EXPECT_NEAR(box[3], 20, 1e-3);
  LArray<LSvgPoint> points;
  LArray<uint32_t> starts;
  ASSERT_TRUE(outline.Flatten(0.1f, &points, &starts));
  EXPECT_EQ(starts.count, 1u);
  EXPECT_EQ(points[points.count - 1].x, 0);  // the closed figure ends at its start
  // Non-finite arcs are refused rather than flattened.
  EXPECT_FALSE(outline.ArcTo(0, 0, INFINITY, 1, 0, 0, 90));
}

}  // namespace
