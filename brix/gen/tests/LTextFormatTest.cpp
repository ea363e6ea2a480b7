/*
 * Checks text formatting, escaping, URL coding and number parsing by comparing results with
 * literal expected strings, usually in tables of rows run by one loop. Escapers write through a
 * sink in a fixed order: reset it onto a string, append, close it, then read the string. Wide and
 * 8-bit variants get the same input where both exist, so a difference between them shows up as a
 * failure. The formatter is also held against the C library's snprintf, and fixed-size targets are
 * checked for where they cut, what they return and whether they write past their end.
 */
#include "gen/LTextFormat.h"

#include "gen/LHexDigits.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Runs one escaper over a wide and an 8-bit text and returns both results.
template <typename WideFn, typename ByteFn>
void ExpectEscaped(WideFn wide, ByteFn bytes, const char* input, const char* expect) {
  // The wide escaper gets the input converted from UTF-8, and its result is converted back, so one
  // expected UTF-8 string serves both variants.
  LString w;
  w.AssignUtf8(input);
  LString out;
  LTextSink sink;
  LString::Reset(&out, &sink);
  wide(&sink, w.Text());
  // The sink has to be closed before the string is read; the 8-bit half below keeps the same
  // order.
  sink.Close();
  LUtf8Text outUtf8(out);
  EXPECT_STREQ(outUtf8.Text(), expect) << "wide: " << input;

  LStringA outA;
  LTextSinkA sinkA;
  LStringA::Reset(&outA, &sinkA);
  bytes(&sinkA, input);
  sinkA.Close();
  EXPECT_STREQ(outA.Text(), expect) << "bytes: " << input;
}

// A CR LF or LF CR pair counts as one line break. A run of n breaks, with n at least 2, becomes n
// - 2 `<br>` followed by one `<p>`: four LFs give `<br><br><p>`, while a single break gives just
// `<br>`.
TEST(LTextFormat, HtmlEscape) {
  struct Case {
    const char *text, *expect;
  } cases[] = {
      {"a<b & \"c\"", "a&lt;b &amp; &quot;c&quot;"},
      {"it's > 0", "it&#39;s &gt; 0"},
      {"one\r\ntwo", "one<br>two"},
      {"one\n\rtwo", "one<br>two"},
      {"one\r\n\r\ntwo", "one<p>two"},
      {"one\n\n\ntwo", "one<br><p>two"},
      {"one\n\n\n\ntwo", "one<br><br><p>two"},
      {"end\n", "end<br>"},
      {"end\n\n", "end<p>"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"", ""},
  };
  for (const Case& c : cases) ExpectEscaped(AppendHtmlEscaped, AppendHtmlEscapedA, c.text, c.expect);
}

TEST(LTextFormat, JsonEscape) {
  struct Case {
    const char *text, *expect;
  } cases[] = {
      {"\t\"\\\x01", "\\t\\\"\\\\\\u0001"},
      {"\b\f\n\r", "\\b\\f\\n\\r"},
      {"\x1F\x0B", "\\u001F\\u000B"},
      {"a/b\x7F\xC3\xA9", "a/b\x7F\xC3\xA9"},  // '/', 127 and non-ASCII unchanged
      {"", ""},
  };
  for (const Case& c : cases) ExpectEscaped(AppendJsonEscaped, AppendJsonEscapedA, c.text, c.expect);
}

// Encoding works on UTF-8 bytes for both widths. The four-byte row reaches the wide variant as a
// surrogate pair, which must be joined into one character before it is encoded as four %XX groups.
TEST(LTextFormat, UrlEncode) {
  struct Case {
    const char *text, *expect;
  } cases[] = {
      {" \xC3\xA9~", "%20%C3%A9~"},
      {"AZaz09!-._~", "AZaz09!-._~"},
      {"a+b&c=d/e", "a%2Bb%26c%3Dd%2Fe"},
      {"\xF0\x9F\x98\x80", "%F0%9F%98%80"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // AppendUrlEncodedA is overloaded for 8-bit and wide text, so its bare name can't be deduced
    // as a template argument; the typed pointer picks the 8-bit overload.
    void (*bytes)(LTextSinkA*, const char*) = AppendUrlEncodedA;
    ExpectEscaped(AppendUrlEncoded, bytes, c.text, c.expect);
  }

  // Lone surrogates: converted with the next unit; one at the end is dropped.
  struct WideCase {
    const wchar_t* text;
    const char* expect;
  } wide[] = {
      {L"a\xD800", "a"},
      {L"\xD800z", "%EF%BF%BDz"},
      // The stray low surrogate takes the next unit along, which leaves the
      // low half of the pair alone at the end.
      {L"\xDC00\xD83D\xDE00", "%EF%BF%BD%EF%BF%BD"},
  };
  for (const WideCase& c : wide) {
    // The same wide text goes through the 8-bit sink and then through AssignUrlEncoded, and both
    // routes must agree on how they treat unpaired surrogates.
    LStringA out;
    LTextSinkA sink;
    LStringA::Reset(&out, &sink);
    AppendUrlEncodedA(&sink, c.text);
    sink.Close();
    EXPECT_STREQ(out.Text(), c.expect);
    LString w;
    w.AssignUrlEncoded(c.text);
    LUtf8Text back(w);
    EXPECT_STREQ(back.Text(), c.expect);
  }

  // Each character becomes the six characters %C3%A9, so 259 holds 43 whole groups and one more
  // '%'. The cut is by length alone and may split an escape; the 8-bit case below also ends in a
  // lone '%', after 86 groups of %20.
  std::wstring longText(100, L'\x00E9');  // 600 characters encoded
  wchar_t dst[L_TEXT_BUFFER];
  UrlEncodeW260(dst, longText.c_str());
  EXPECT_EQ(wcslen(dst), 259u);
  char dstA[L_TEXT_BUFFER];
  UrlEncodeA260(dstA, std::string(100, ' ').c_str());
  EXPECT_EQ(strlen(dstA), 259u);
  EXPECT_EQ(HexDigitUpper(11), 'B');
}

TEST(LTextFormat, NullTextsAppendNothing) {
  // Typed null variables make each variadic argument a pointer of the type the conversion reads.
  // The result of 3 counts just the bars, so a null text adds nothing, not even a placeholder.
  const wchar_t* none = nullptr;
  LString w;
  EXPECT_EQ(w.Format(L"%s|%H|%J|%U", none, none, none, none), 3);
  EXPECT_STREQ(w.Text(), L"|||");
  const char* noneA = nullptr;
  LStringA a;
  EXPECT_EQ(a.Format("%s|%H|%J|%U", noneA, noneA, noneA, noneA), 3);
  EXPECT_STREQ(a.Text(), "|||");
  EXPECT_EQ(a.Format(nullptr), 0);
  wchar_t dst[L_TEXT_BUFFER];
  EXPECT_EQ(FormatTextW260(dst, nullptr), 0);
  EXPECT_STREQ(dst, L"");
}

TEST(LTextFormat, Conversions) {
  // 1LL << 40 is 1099511627776, which doesn't fit in 32 bits, so an argument fetched with the
  // wrong width shows up in the output.
  const long long big = 1LL << 40;
  struct Case {
    std::string expect;
    std::string got;
  };
  LStringA a;
  // Every row formats into the same string, so the result is copied out before the next call
  // replaces it.
  auto run = [&a](const char* format, auto... args) {
    a.Format(format, args...);
    return std::string(a.Text());
  };
  const Case cases[] = {
      {"[   42]", run("[%5d]", 42)},
      {"3.142", run("%.3f", 3.14159)},
      {"1099511627776", run("%lld", big)},
      {"18446744073709551615", run("%I64u", UINT64_MAX)},
      {"-9223372036854775807", run("%I64d", -INT64_MAX)},
      {"18446744073709551615", run("%llu", UINT64_MAX)},
      // Each argument is read with its own width: 64-bit values around others.
      {"1 1099511627776 2.5 x 3", run("%d %lld %g %s %d", 1, big, 2.5, "x", 3)},
      {"   1099511627776", run("%16lld", big)},
      {"ffffffffff", run("%llx", (1ULL << 40) - 1)},
      {"ff -1 4294967295 17", run("%x %d %u %o", 255, -1, 0xFFFFFFFFu, 15)},
      {"1e+10 1.500000e+00", run("%g %e", 1e10, 1.5)},
      {"2.50", run("%.2lf", 2.5)},  // l and L are ignored for doubles
      {"2.50", run("%.2Lf", 2.5)},
      {"4294967296", run("%Iu", static_cast<size_t>(1) << 32)},  // pointer-sized
      {"7", run("%I32d", 7)},
      {"100%", run("%d%%", 100)},
      {"A", run("%c", 'A')},
      {"42   |", run("%-5d|", 42)},  // flags: see FlagsWidthsAndPrecisions
      {"d|", run("%*d|", 5)},        // '*' is the letter; the rest is text
      {"a", run("a%", 1)},           // a lone '%' ends the format
      {"a", run("a%5", 1)},
      {"x", run("%nx", static_cast<int*>(nullptr))},  // %n never writes
      {"0000000000001234", run("%p", reinterpret_cast<void*>(0x1234))},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expect);

  LString w;
  // Mixes 32-bit, 64-bit, floating-point and character arguments in the wide formatter; the last
  // one, U+20AC, would not survive being narrowed to a byte.
  w.Format(L"%s=%d %lld %.1f %c", L"\x00E9", -5, big, 0.25, L'\x20AC');
  EXPECT_STREQ(w.Text(), L"\x00E9=-5 1099511627776 0.2 \x20AC");  // 0.25 rounds to even
  w.AppendFormat(L"+%ls", L"more");
  EXPECT_STREQ(w.Text(), L"\x00E9=-5 1099511627776 0.2 \x20AC+more");
  LString w2;
  // Appending to a string that has never been assigned must work like formatting into it, here
  // with an escaping conversion.
  w2.AppendFormat(L"%H", L"<");
  EXPECT_STREQ(w2.Text(), L"&lt;");
}

// The same format and arguments through this formatter and through the C
// library's snprintf; the format stays a literal at each row.
std::string FormattedByUs(const char* format, ...) {
  LStringA text;
  va_list args;
  va_start(args, format);
  LTextSinkA sink;
  LStringA::Reset(&text, &sink);
  // The formatter takes the argument list itself, so it must finish before va_end; the sink is
  // closed before the text is copied into the returned string.
  FormatIntoLStringA(&sink, format, args);
  sink.Close();
  va_end(args);
  return text.Text();
}

// Expands to three initializers of a row: the format, this formatter's text and the C library's
// text. The lambda is called on the spot so that each row has its own buffer, and a negative
// snprintf result becomes "?", which matches no expected text.
#define K_BOTH(format, ...)                                                                     \
  format, FormattedByUs(format, __VA_ARGS__), [&] {                                             \
    char c[300];                                                                                \
    return snprintf(c, sizeof c, format, __VA_ARGS__) >= 0 ? std::string(c) : std::string("?"); \
  }()

TEST(LTextFormat, FlagsWidthsAndPrecisions) {
  struct Case {
    const char* expect;
    const char* format;
    std::string ours, theirs;  // this formatter, the C library
  };
  // Some rows give flags that others override, on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
  const Case cases[] = {
      {"00042", K_BOTH("%05d", 42)},
      {"01:02:03.04", K_BOTH("%02d:%02d:%02d.%02d", 1, 2, 3, 4)},
      {"0a", K_BOTH("%02x", 10)},
      {"03.142", K_BOTH("%06.3f", 3.14159)},
      {"007", K_BOTH("%03d", 7)},
      {"-0042", K_BOTH("%05d", -42)},
      {"42   |", K_BOTH("%-5d|", 42)},
      {"42   |", K_BOTH("%-05d|", 42)},  // '-' wins over '0'
      {"+5 -5 +0", K_BOTH("%+d %+d %+d", 5, -5, 0)},
      {" 5 -5", K_BOTH("% d % d", 5, -5)},
      {"+5", K_BOTH("%+ d", 5)},  // '+' wins over ' '
      {"+0042", K_BOTH("%+05d", 42)},
      {"   042", K_BOTH("%06.3d", 42)},  // a precision turns '0' off for integers
      {"", K_BOTH("%.0d", 0)},
      {"    ", K_BOTH("%4.0d", 0)},
      {"7     |", K_BOTH("%-6u|", 7u)},
      {"4294967295", K_BOTH("%+u", 0xFFFFFFFFu)},  // no sign for unsigned
      {"0xff 0XFF 0 010 0", K_BOTH("%#x %#X %#x %#o %#o", 255, 255, 0, 8, 0)},
      {"0x000000ff", K_BOTH("%#010x", 255)},
      {"0000BEEF", K_BOTH("%08X", 0xBEEFu)},
      {"-2147483648", K_BOTH("%d", INT32_MIN)},
      {"-0000001099511627776", K_BOTH("%020lld", -(1LL << 40))},
      {"1099511627776", K_BOTH("%08lld", 1LL << 40)},
      {"+9223372036854775807", K_BOTH("%+lld", INT64_MAX)},
      {"-9223372036854775808", K_BOTH("%lld", INT64_MIN)},
      {"0x00ffffffffff", K_BOTH("%#014llx", (1ULL << 40) - 1)},
      {"-0003.14", K_BOTH("%+08.2f", -3.14159)},
      {" 0002.50", K_BOTH("% 08.2f", 2.5)},
      {"2.50     |", K_BOTH("%-9.2f|", 2.5)},
      {"3.", K_BOTH("%#.0f", 3.0)},
      {"1.00000", K_BOTH("%#g", 1.0)},
      {"01.235e+04", K_BOTH("%010.3e", 12345.678)},
      {"+0.000123", K_BOTH("%+.3g", 0.0001234)},
      {"-0.000000", K_BOTH("%f", -0.0)},
      {"+0.0", K_BOTH("%+.1f", 0.0)},
      {"     inf|-inf    ", K_BOTH("%08f|%-8f", HUGE_VAL, -HUGE_VAL)},  // never zero-padded
  };
#pragma GCC diagnostic pop
  // Both results are compared with the literal, not just with each other, so a mistake in an
  // expected text also fails on the C library's line.
  for (const Case& c : cases) {
    EXPECT_EQ(c.ours, c.expect) << c.format;
    EXPECT_EQ(c.theirs, c.expect) << c.format << " (the C library)";
  }

  // Forms of this formatter alone, and the wide formatter.
  struct Own {
    // The limit applies to each conversion, not to the whole result: %-300d| gives '5', 258 spaces
    // and then the bar, 260 characters in all. A sign counts towards the 259, which is why %+0999d
    // has 257 zeros.
    std::string expect, got;
  } own[] = {
      {"-00000001099511627776", FormattedByUs("%021I64d", -(1LL << 40))},
      {"7       |", FormattedByUs("%-8I64u|", 7ULL)},
      {"0x0000002a", FormattedByUs("%#010Ix", static_cast<size_t>(42))},
      // Widths and precisions are held to 259 characters with their flags kept.
      {std::string(258, '0') + "5", FormattedByUs("%0300d", 5)},
      {"5" + std::string(258, ' ') + "|", FormattedByUs("%-300d|", 5)},
      {"+" + std::string(257, '0') + "5", FormattedByUs("%+0999d", 5)},
      {std::string(255, '0') + "1.50", FormattedByUs("%0300.2f", 1.5)},
      {"x", FormattedByUs("%-5sx", "")},  // text conversions take no width
      {"ab", FormattedByUs("%#05s%+c", "a", 'b')},
  };
  for (const Own& c : own) EXPECT_EQ(c.got, c.expect);

  LString w;
  w.Format(L"%05d|%-4x|%+.1f|%#o", 42, 255, 2.25, 8);
  EXPECT_STREQ(w.Text(), L"00042|ff  |+2.2|010");
}

#undef K_BOTH

TEST(LTextFormat, NumbersStayWithinTheConversionLimit) {
  LStringA a;
  // Plain %f would need 301 digits, a point and six decimals, 308 characters in all. The formatter
  // switches to an exponent with 17 significant digits, enough for a double to be read back
  // exactly.
  a.Format("%f", 1e300);
  EXPECT_STREQ(a.Text(), "1.0000000000000001e+300");  // value kept, not cut
  double back = 0;
  ASSERT_TRUE(ParseDoubleA(a.Text(), &back));
  EXPECT_EQ(back, 1e300);
  a.Format("%f", -1.7976931348623157e308);
  EXPECT_LE(a.length, 259);
  ASSERT_TRUE(ParseDoubleA(a.Text(), &back));
  EXPECT_EQ(back, -1.7976931348623157e308);

  // Widths and precisions past the limit are outside the grammar's limits and
  // cut, never overrun.
  struct Case {
    const char* format;
  } cases[] = {{"%999d"}, {"%99999999999999999999d"}, {"%.300f"}, {"%400.300e"}, {"%300lld"}};
  // The rows check length and bounds, not digits. The buffer is filled with 'Z' beyond the limit,
  // so a write just past the last allowed character changes the guard at L_TEXT_BUFFER.
  for (const Case& c : cases) {
    a.Format(c.format, 5LL);
    EXPECT_LE(a.length, 259) << c.format;
    char fixed[L_TEXT_BUFFER + 8];
    memset(fixed, 'Z', sizeof(fixed));
    FormatTextA260(fixed, c.format, 5LL);
    EXPECT_EQ(fixed[L_TEXT_BUFFER], 'Z') << c.format;
  }
  LString w;
  w.Format(L"%f", 1e300);
  EXPECT_STREQ(w.Text(), L"1.0000000000000001e+300");

  LStringA d;
  FormatDoubleA(0.5, &d);
  EXPECT_STREQ(d.Text(), "0.500000");
  // back still holds the large negative number from above, so this also shows that a failed parse
  // stores 0 and doesn't leave the old value.
  EXPECT_FALSE(ParseDoubleA("abc", &back));
  EXPECT_EQ(back, 0.0);
  EXPECT_FALSE(ParseDoubleA(nullptr, &back));
}

// A caller (or a library) may switch the C runtime to a locale whose decimal
// point is a comma; numbers are still written and read with '.'.
TEST(LTextFormat, NumbersIgnoreTheRuntimeLocale) {
  // The locale is process-wide state that other tests would inherit, so all formatting and parsing
  // happens between this call and the one restoring "C", and the results are checked afterwards.
  ASSERT_NE(setlocale(LC_NUMERIC, "German"), nullptr);
  LStringA a;
  a.Format("%f|%.2e|%g", 1.5, -2500.0, 0.25);
  LString w;
  w.Format(L"%.3f", 2.125);
  // The starting nines match none of the expected values, so a slot that was never written fails
  // its check.
  double values[3] = {9, 9, 9};
  const int read = ParseDoublesA(" 2.25 -1e-3\t7,5", values, 3);
  double single = 0;
  const bool parsed = ParseDoubleA("0.125", &single);
  setlocale(LC_NUMERIC, "C");
  EXPECT_STREQ(a.Text(), "1.500000|-2.50e+03|0.25");
  EXPECT_STREQ(w.Text(), L"2.125");
  EXPECT_EQ(read, 3);
  EXPECT_EQ(values[0], 2.25);
  EXPECT_EQ(values[1], -0.001);
  EXPECT_EQ(values[2], 7);  // a comma ends a number
  EXPECT_TRUE(parsed);
  EXPECT_EQ(single, 0.125);
}

// Numbers in front of other text, and texts that hold none.
TEST(LTextFormat, NumberPrefixes) {
  struct Case {
    const char* text;
    double value;
    int rest;  // characters after the number, -1 for no number
  } cases[] = {{"12", 12, 0},       {"  -0.5x", -0.5, 1}, {"+.5", 0.5, 0},   {"3.", 3, 0},
               {"1e3 ", 1000, 1},   {"2e", 2, 1},         {"4E-2", 0.04, 0}, {".", 0, -1},
               {"-", 0, -1},        {"e5", 0, -1},        {"", 0, -1},       {"0x10", 0, 3}};
  for (const Case& c : cases) {
    // 99 is in no row, so rows without a number also prove that 0 is stored while null is
    // returned. An exponent without digits is left unread: "2e" gives 2 with one character
    // remaining, and "0x10" gives 0 with "x10" remaining.
    double v = 99;
    const char* end = ParseDoublePrefixA(c.text, &v);
    EXPECT_EQ(v, c.value) << c.text;
    if (c.rest < 0)
      EXPECT_EQ(end, nullptr) << c.text;
    else
      EXPECT_EQ(end ? static_cast<int>(strlen(end)) : -2, c.rest) << c.text;
  }
}

TEST(LTextFormat, FixedTargetsCutAndTerminate) {
  const std::wstring longText(300, L'w');
  wchar_t dst[L_TEXT_BUFFER + 4];
  dst[L_TEXT_BUFFER] = L'Z';
  EXPECT_EQ(FormatTextW260(dst, L"%s", longText.c_str()), 259);
  EXPECT_EQ(wcslen(dst), 259u);
  EXPECT_EQ(dst[L_TEXT_BUFFER], L'Z');

  wchar_t small[6];
  // The size includes the terminator: six units hold "12345" plus the zero, and the result is the
  // count stored, not the length the full text would have had. A size of 1 leaves room for the
  // terminator alone.
  EXPECT_EQ(FormatTextW(small, 6, L"%d-%s", 12345, L"abc"), 5);
  EXPECT_STREQ(small, L"12345");
  EXPECT_EQ(FormatTextW(small, 1, L"abc"), 0);
  EXPECT_STREQ(small, L"");

  wchar_t buffer[L_TEXT_BUFFER];
  // Both calls share one count and one limit of seven characters plus terminator, so "ab" leaves
  // room for five more and the rest is dropped. Finish comes before the buffer is read.
  LFixedText fixed(buffer, 8);
  fixed.Format(L"ab");
  fixed.Format(L"%s", L"cdefghij");  // appends at the count
  fixed.Finish();
  EXPECT_STREQ(buffer, L"abcdefg");

  char bytes[L_TEXT_BUFFER];
  // Three quotes escape to six bytes, but only four fit beside the terminator, leaving two
  // complete escapes.
  LFixedTextA fixedA(bytes, 5);
  AppendJsonEscapedFixedA(&fixedA, "\"\"\"");
  fixedA.Finish();
  EXPECT_STREQ(bytes, "\\\"\\\"");
}

TEST(LTextFormat, SinkFormattingGrowsFourFold) {
  struct Case {
    // Capacities go up in steps of four: 1040 is 4 * 260 and 4160 is 4 * 1040, so 2000 units, too
    // many for 1040, land in the next step.
    int units, capacity;
  } cases[] = {{1000, 1040}, {2000, 4160}};
  for (const Case& c : cases) {
    const std::wstring text(c.units, L'f');
    LString s;
    EXPECT_EQ(s.Format(L"%s", text.c_str()), c.units);
    EXPECT_EQ(s.capacity, c.capacity);
  }
}

TEST(LTextFormat, UrlDecode) {
  struct Case {
    const char* text;
    const char* expect;
    // Counts source characters read, not characters produced. An incomplete escape at the end is
    // not consumed, so "a%2" gives 1. A decoded zero is dropped but counted: "%41%00B" reads 3 + 3
    // + 1. A digit that isn't hex counts as 0, so %G1 is 1 and %zz is dropped like %00.
    int consumed;
  } cases[] = {
      {"a%2", "a", 1},
      {"%41%00B", "AB", 7},
      {"a+b%20c", "a b c", 7},
      {"%G1", "\x01", 3},
      {"%zz!", "!", 4},
      {"plain", "plain", 5},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    char dst[L_TEXT_BUFFER];
    EXPECT_EQ(UrlDecodeA260(dst, c.text), c.consumed) << c.text;
    EXPECT_STREQ(dst, c.expect) << c.text;
    LString wide;
    wide.AssignUtf8(c.text);
    wchar_t dstW[L_TEXT_BUFFER];
    EXPECT_EQ(UrlDecodeW260(dstW, wide.Text()), c.consumed) << c.text;
    LWideText expect(c.expect);
    EXPECT_STREQ(dstW, expect.Text()) << c.text;
  }

  wchar_t dst[L_TEXT_BUFFER];
  // Escaped bytes are gathered and decoded as UTF-8: three of them give the single unit 20AC, and
  // four give a surrogate pair.
  UrlDecodeW260(dst, L"caf%C3%A9+%E2%82%AC%F0%9F%98%80!");
  EXPECT_STREQ(dst, L"caf\x00E9 \x20AC\xD83D\xDE00!");
  UrlDecodeW260(dst, L"%C3x%FF");  // broken sequences become replacement characters
  EXPECT_STREQ(dst, L"\xFFFDx\xFFFD");
  UrlDecodeW260(dst, L"\x00E9%41");  // undecoded characters are copied
  // The expected literal is split because a \x escape takes every hex digit that follows, and 'A'
  // would otherwise become part of it.
  EXPECT_STREQ(dst, L"\x00E9" L"A");

  // A long run of encoded characters is decoded whole, not split.
  std::wstring many;
  // 200 repeats are 1800 source characters and 600 decoded bytes but only 200 wide units, so the
  // target's limit must be applied to the units produced.
  for (int i = 0; i < 200; ++i) many += L"%E2%82%AC";
  UrlDecodeW260(dst, many.c_str());
  EXPECT_EQ(wcslen(dst), 200u);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(dst[i], 0x20AC) << i;
}

}  // namespace
