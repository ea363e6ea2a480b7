/*
 * Checks the growing strings LString and LStringA, the sinks that append to them, the conversions
 * between UTF-8, UTF-16, ANSI and big-endian text, and the helpers for fixed buffers, tokens and
 * numbers. Many tests run a table of cases through one loop and attach the case to the message, so
 * a failure names its row. Capacities are compared as exact numbers and include the terminator,
 * which makes the growth rules part of what is tested. Several return values count differently
 * from one helper to the next: units, bytes, with the terminator or without it.
 */
#include "gen/LString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The result is a temporary, so a pointer from c_str() on it lasts only to the end of the calling
// statement.
std::wstring Repeat(wchar_t c, int n) { return std::wstring(n, c); }

// A string without a buffer and one holding an allocated "" must be equal in both directions, and
// a null text counts as empty as well.
TEST(LString, NeverAllocatedReadsAsEmpty) {
  LString none;
  LString empty(L"");
  EXPECT_EQ(none.buffer, nullptr);
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_STREQ(none.Text(), L"");
  EXPECT_TRUE(none.Equals(empty));
  EXPECT_TRUE(empty.Equals(none));
  EXPECT_TRUE(none.EqualsText(L""));
  EXPECT_TRUE(none.EqualsText(nullptr));
  EXPECT_FALSE(none.EqualsText(L"a"));
  LUtf8Text utf8(none);
  EXPECT_STREQ(utf8.Text(), "");

  LString copy(none);  // a source without buffer gives a copy without buffer
  EXPECT_EQ(copy.buffer, nullptr);
  EXPECT_EQ(copy.capacity, 0);
  LString target(L"old");
  // Assigning a string without a buffer drops the old text and its buffer instead of storing an
  // empty one.
  target.AssignString(none);
  EXPECT_EQ(target.buffer, nullptr);
  EXPECT_EQ(target.length, 0);
}

TEST(LString, CopiesAreExact) {
  LString a(L"hello");
  EXPECT_EQ(a.length, 5);
  EXPECT_EQ(a.capacity, 6);
  // Growing may leave spare room in a. A copy does not inherit it: it takes the length plus one
  // for the terminator.
  a.Append(L" world, this makes it grow");
  LString b(a);
  EXPECT_EQ(b.capacity, b.length + 1);
  EXPECT_TRUE(b.Equals(a));
  LString c;
  c.Assign(L"xyz");
  EXPECT_EQ(c.capacity, 4);
  c.AssignString(a);
  EXPECT_EQ(c.capacity, a.length + 1);
  EXPECT_STREQ(c.Text(), a.Text());
}

// When the text and its terminator no longer fit, the units needed are added to the old capacity:
// 100 + 300 + 1 = 401, and 260 + 401 = 661. With 159 units the need is exactly 260 and nothing
// grows; with 160 it is 261, giving 521. A single character onto nothing starts at 260.
TEST(LString, AppendGrowthRules) {
  struct Case {
    const char* what;
    int startLength;      // -1: never allocated
    int startCapacity;
    int appendLength;     // 0: AppendChar
    int expectCapacity;
  } cases[] = {
      {"one char onto nothing", -1, 0, 0, 260},
      {"300 units onto nothing", -1, 0, 300, 301},
      {"300 units onto length 100 capacity 260", 100, 260, 300, 661},
      {"fits without growing", 100, 260, 159, 260},
      {"one unit too many", 100, 260, 160, 521},
      {"char at the edge", 258, 260, 0, 260},
      {"char past the edge", 259, 260, 0, 521},
  };
  for (const Case& c : cases) {
    LString s;
    if (c.startLength >= 0) {
      // The start text must fit the capacity given here. The check after Append makes sure that
      // the row really begins at its stated capacity.
      ASSERT_TRUE(s.InitCapacity(c.startCapacity));
      s.Append(Repeat(L'a', c.startLength).c_str());
      ASSERT_EQ(s.capacity, c.startCapacity) << c.what;
    }
    if (c.appendLength == 0)
      EXPECT_TRUE(s.AppendChar(L'z'));
    else
      EXPECT_TRUE(s.Append(Repeat(L'b', c.appendLength).c_str()));
    EXPECT_EQ(s.capacity, c.expectCapacity) << c.what;
    // A start of -1 counts as length 0, and an append length of 0 stands for the one unit of
    // AppendChar.
    const int expectLength = (c.startLength > 0 ? c.startLength : 0) + (c.appendLength ? c.appendLength : 1);
    EXPECT_EQ(s.length, expectLength) << c.what;
    EXPECT_EQ(s.buffer[s.length], 0) << c.what;
  }
}

TEST(LString, AppendEditingOperations) {
  LString s(L"abc");
  s.AppendString(s);  // appending itself reads the old buffer before freeing it
  EXPECT_STREQ(s.Text(), L"abcabc");
  s.Prepend(L">> ");
  EXPECT_STREQ(s.Text(), L">> abcabc");
  LString none;
  s.AppendString(none);
  s.Append(nullptr);
  EXPECT_STREQ(s.Text(), L">> abcabc");

  LStringA a("x");
  // The byte count is passed in, so a zero inside the data is kept. Comparing 4 bytes includes the
  // terminator.
  a.AppendBytes("\0y", 2);
  EXPECT_EQ(a.length, 3);
  EXPECT_EQ(0, memcmp(a.buffer, "x\0y", 4));
}

TEST(LString, ReserveNeverShrinks) {
  LString s(L"keep");
  // Asking for less than the present 5 units succeeds and changes nothing. Asking for more sets
  // exactly that capacity and keeps the text.
  EXPECT_TRUE(s.Reserve(3));
  EXPECT_EQ(s.capacity, 5);
  EXPECT_TRUE(s.Reserve(50));
  EXPECT_EQ(s.capacity, 50);
  EXPECT_STREQ(s.Text(), L"keep");
  LString none;
  EXPECT_TRUE(none.InitCapacity(7));
  EXPECT_STREQ(none.buffer, L"");
  EXPECT_EQ(none.capacity, 7);
}

TEST(LString, MoveHandsTheBufferOver) {
  LString a(L"text");
  LString b(L"other");
  // Comparing this address later proves that the buffer itself changes owner and is not copied.
  // The source must end up without it, or both strings would free it.
  const wchar_t* buffer = a.buffer;
  a.MoveTo(&b);
  EXPECT_EQ(b.buffer, buffer);
  EXPECT_EQ(b.length, 4);
  EXPECT_EQ(a.buffer, nullptr);
  EXPECT_EQ(a.length, 0);
  EXPECT_EQ(a.capacity, 0);
}

TEST(LString, SinkGrowsFourFold) {
  // The capacity is multiplied by four once the text and terminator no longer fit: 259 units need
  // 260 and stay, 260 units need 261 and give 1040, and 2000 units pass through 1040 to 4160.
  struct Case {
    int units, capacity;
  } cases[] = {{259, 260}, {260, 1040}, {1000, 1040}, {2000, 4160}};
  for (const Case& c : cases) {
    LString s;
    LTextSink sink;
    LString::Reset(&s, &sink);
    ASSERT_EQ(s.capacity, 260);
    for (int i = 0; i < c.units; ++i) ASSERT_TRUE(LString::PushChar(&sink, L'x'));
    // Length and terminator are checked only after the sink is closed.
    sink.Close();
    EXPECT_EQ(s.length, c.units);
    EXPECT_EQ(s.capacity, c.capacity) << c.units;
    EXPECT_EQ(s.buffer[s.length], 0);
  }

  LStringA a;
  LTextSinkA sinkA;
  LStringA::Reset(&a, &sinkA);
  std::string big(1000, 'q');
  EXPECT_TRUE(LStringA::AppendCount(&sinkA, big.data(), 1000));  // 260 -> 1040
  EXPECT_EQ(a.capacity, 1040);
  // The need is now 2000 + 1 = 2001 units. That is more than 1040, and a single step to 4160
  // covers it.
  EXPECT_TRUE(LStringA::AppendCount(&sinkA, big.data(), 1000));  // 4160 does not exceed 2001
  EXPECT_EQ(a.capacity, 4160);
  EXPECT_TRUE(AppendCharToStringA(&sinkA, '!'));
  sinkA.Close();
  EXPECT_EQ(a.length, 2001);
  EXPECT_EQ(a.buffer[2000], '!');
}

TEST(LString, TrimsReplaceAndLines) {
  LString s(L"  a b  ");
  s.TrimLeft();
  EXPECT_STREQ(s.Text(), L"a b  ");
  s.TrimRight();
  EXPECT_STREQ(s.Text(), L"a b");
  EXPECT_EQ(s.length, 3);

  struct Case {
    const wchar_t *text, *find, *replacement, *expect;
  } cases[] = {
      {L"a-b-c", L"-", L"--", L"a--b--c"},  // the replacement is not searched again
      {L"aaaa", L"aa", L"b", L"bb"},
      {L"abc", L"x", L"y", L"abc"},
      {L"abc", L"", L"y", L"abc"},
      {L"abcabc", L"abc", L"", L""},
  };
  // In "aaaa" the search goes on behind each match, so two pairs give "bb". An empty search text
  // changes nothing. In these rows the buffer is exact afterwards, even where nothing was
  // replaced.
  for (const Case& c : cases) {
    LString r(c.text);
    r.ReplaceAll(c.find, c.replacement);
    EXPECT_STREQ(r.Text(), c.expect) << c.text;
    EXPECT_EQ(r.capacity, r.length + 1);
  }

  LString lower(L"MiXeD");
  lower.MakeLower();
  EXPECT_STREQ(lower.Text(), L"mixed");
  // The result is the index of the match, here 6 for the length of "error=", or -1 if there is
  // none.
  EXPECT_EQ(LString(L"error=access_denied").FindAccessDenied(), 6);
  EXPECT_EQ(LString(L"ok").FindAccessDenied(), -1);

  LString line;
  EXPECT_EQ(line.AssignLine(L"first\r\nsecond"), 5);
  EXPECT_STREQ(line.Text(), L"first");
  EXPECT_EQ(line.AssignUntilChar(L"key=value", L'='), 3);
  EXPECT_STREQ(line.Text(), L"key");
  // Only the pair CR LF ends a line here. The lone CR stays in the text, so the first line has 3 +
  // 1 + 5 = 9 units. The cursor moves behind the pair, and after the last line it rests on the
  // terminator.
  const wchar_t* cursor = L"one\rstill\r\ntwo";
  EXPECT_EQ(line.TakeLineCrLf(&cursor), 9);
  EXPECT_STREQ(line.Text(), L"one\rstill");
  EXPECT_EQ(line.TakeLineCrLf(&cursor), 3);
  EXPECT_STREQ(line.Text(), L"two");
  EXPECT_EQ(*cursor, 0);
}

TEST(LStringConversion, Utf8AndWide) {
  struct Case {
    const char* utf8;
    const wchar_t* wide;
  } cases[] = {
      {"", L""},
      {"plain", L"plain"},
      {"\xC3\xA9t\xC3\xA9", L"\x00E9t\x00E9"},
      {"\xE2\x82\xAC", L"\x20AC"},
      {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},  // a pair of surrogates
  };
  // Each text goes to UTF-16 and back again, and the holder LWideText must agree with AssignUtf8.
  for (const Case& c : cases) {
    LString w;
    EXPECT_TRUE(w.AssignUtf8(c.utf8));
    EXPECT_STREQ(w.Text(), c.wide) << c.utf8;
    LUtf8Text back(w);
    EXPECT_STREQ(back.Text(), c.utf8);
    LWideText wide(c.utf8);
    EXPECT_STREQ(wide.Text(), c.wide);
  }
}

TEST(LStringConversion, InvalidInputBecomesReplacementCharacters) {
  LString w;
  // The literal is split because a hex escape takes in all hex digits that follow, and "b" is one
  // of them.
  w.AssignUtf8("a\x80" "b\xE2");  // stray continuation byte, cut sequence
  EXPECT_EQ(w.buffer[0], L'a');
  EXPECT_EQ(w.buffer[1], 0xFFFD);
  EXPECT_EQ(w.buffer[2], L'b');
  EXPECT_EQ(w.buffer[w.length], 0);

  const wchar_t lone[] = {L'x', 0xD800, L'y', 0xDC00, 0};  // unpaired surrogates
  // Each unpaired half turns into U+FFFD, the bytes EF BF BD, while the letters around it are
  // kept.
  LUtf8Text utf8(lone);
  EXPECT_STREQ(utf8.Text(), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
  char bytes[L_TEXT_BUFFER];
  EXPECT_EQ(CharToUtf8(0xD800, bytes), 3);
  // The call before left three bytes here, so the comparison below also shows that the shorter
  // result is terminated.
  EXPECT_EQ(CharToUtf8(0x00E9, bytes), 2);
  EXPECT_STREQ(bytes, "\xC3\xA9");
}

TEST(LStringConversion, SurrogateHalves) {
  const struct {
    uint32_t unit;
    bool high, low;
  } cases[] = {
      {0xD7FF, false, false}, {0xD800, true, false},  {0xDBFF, true, false},  {0xDC00, false, true},
      {0xDFFF, false, true},  {0xE000, false, false}, {0x1D800, false, false}};  // a code point is not cut to 16 bits
  for (const auto& c : cases) {
    EXPECT_EQ(IsHighSurrogate(c.unit), c.high) << std::hex << c.unit;
    EXPECT_EQ(IsLowSurrogate(c.unit), c.low) << std::hex << c.unit;
  }
  EXPECT_EQ(CombineSurrogates(0xD800, 0xDC00), 0x10000u);
  // Each half carries 10 bits above 0x10000: 0xD83D gives 0x3D x 0x400 = 0xF400 and 0xDE00 gives
  // 0x200, together 0x1F600.
  EXPECT_EQ(CombineSurrogates(0xD83D, 0xDE00), 0x1F600u);
  EXPECT_EQ(CombineSurrogates(0xDBFF, 0xDFFF), 0x10FFFFu);
}

TEST(LStringConversion, CodePointEncodings) {
  // UTF-8 byte counts change at 0x80, 0x800 and 0x10000; surrogates have no
  // UTF-8 form of their own.
  const struct {
    uint32_t code;
    const char* utf8;
    // The number of UTF-16 units: 1 up to 0xFFFF, and 2 as a surrogate pair above that.
    int units;
  } cases[] = {
      {0x41, "\x41", 1},
      {0x7F, "\x7F", 1},
      {0x80, "\xC2\x80", 1},
      {0x7FF, "\xDF\xBF", 1},
      {0x800, "\xE0\xA0\x80", 1},
      {0xD7FF, "\xED\x9F\xBF", 1},
      {0xD800, "\xEF\xBF\xBD", 1},
      {0xDFFF, "\xEF\xBF\xBD", 1},
      {0xE000, "\xEE\x80\x80", 1},
      {0xFFFF, "\xEF\xBF\xBF", 1},
      {0x10000, "\xF0\x90\x80\x80", 2},
      {0x1F600, "\xF0\x9F\x98\x80", 2},
      {0x10FFFF, "\xF4\x8F\xBF\xBF", 2},
  };
  for (const auto& c : cases) {
    // Four bytes are the longest encoding, so the fifth, preset to zero, ends the text for the
    // comparison.
    char bytes[5] = {};
    const int n = EncodeUtf8(c.code, bytes);
    EXPECT_EQ(n, static_cast<int>(strlen(c.utf8))) << std::hex << c.code;
    EXPECT_STREQ(bytes, c.utf8) << std::hex << c.code;
    wchar_t units[2] = {};
    EXPECT_EQ(EncodeUtf16(c.code, units), c.units) << std::hex << c.code;
    if (c.units == 2) {
      EXPECT_EQ(CombineSurrogates(units[0], units[1]), c.code) << std::hex << c.code;
    } else {
      EXPECT_EQ(units[0], static_cast<wchar_t>(c.code)) << std::hex << c.code;  // lone surrogates too
    }
  }
  // The preset 'x' makes it visible that a zero byte is really written.
  char zero[4] = {'x'};
  EXPECT_EQ(EncodeUtf8(0, zero), 1);  // the terminator is a character like any other
  EXPECT_EQ(zero[0], 0);

  // Against the system's converter: every character of the first plane and a
  // sweep of the others.
  for (uint32_t code = 1; code <= 0x10FFFF; code += code < 0x10000 ? 1 : 251) {
    // Surrogates are no characters, so they are left out of the comparison. From 0x10000 on, the
    // loop advances by 251 to keep the sweep short.
    if (code >= 0xD800 && code <= 0xDFFF) continue;
    wchar_t units[3] = {};
    EncodeUtf16(code, units);
    char expected[8], bytes[5] = {};
    WideToUtf8N(sizeof expected, expected, units);
    EncodeUtf8(code, bytes);
    ASSERT_STREQ(bytes, expected) << std::hex << code;
  }
}

TEST(LStringConversion, FixedBuffersCutAndTerminate) {
  const std::string text(400, 'k');
  wchar_t wide[L_TEXT_BUFFER];
  // The mark sits where the terminator belongs. A length of 259 proves that it was overwritten
  // when the 400 characters were cut.
  wide[259] = L'!';
  EXPECT_EQ(Utf8ToWide260(wide, text.c_str()), wide);
  EXPECT_EQ(wcslen(wide), 259u);

  // Multi-byte characters are never split by the cut.
  std::wstring euros(300, L'\x20AC');
  char small[8];
  // Each euro sign takes 3 bytes. Two and the terminator need 7 of the 8, and a third would need
  // 10. A result of 0 reports the cut.
  EXPECT_EQ(WideToUtf8N(8, small, euros.c_str()), 0);
  EXPECT_STREQ(small, "\xE2\x82\xAC\xE2\x82\xAC");
  const std::wstring faces = L"\xD83D\xDE00\xD83D\xDE00";
  // One face takes 4 bytes, 5 with the terminator. The last byte of the 6 stays unused, since part
  // of a second face must not be written.
  EXPECT_EQ(WideToUtf8N(6, small, faces.c_str()), 0);
  EXPECT_STREQ(small, "\xF0\x9F\x98\x80");
  wchar_t two[3];
  EXPECT_EQ(Utf8ToWideN(3, two, "\xF0\x9F\x98\x80xyz"), 0);
  EXPECT_EQ(two[0], 0xD83D);
  EXPECT_EQ(two[1], 0xDE00);
  EXPECT_EQ(two[2], 0);
  // Without a cut the result counts the terminator: 1 for an empty text, and 4 for "abc" below,
  // which fills its buffer exactly.
  EXPECT_EQ(Utf8ToWideN(3, two, nullptr), 1);  // null converts as ""
  EXPECT_EQ(two[0], 0);
  two[0] = L'x';
  EXPECT_EQ(Utf8ToWideN(0, two, "y"), 0);  // size 0 writes nothing
  EXPECT_EQ(two[0], L'x');

  wchar_t ok[4];
  EXPECT_EQ(Utf8ToWideN(4, ok, "abc"), 4);
  EXPECT_STREQ(ok, L"abc");
}

TEST(LStringConversion, HoldersUseTheHeapForLongTexts) {
  const std::wstring longWide(5000, L'\x00E9');
  LUtf8Text utf8(longWide.c_str());
  // Each of the 5000 characters takes two bytes in UTF-8.
  EXPECT_EQ(strlen(utf8.Text()), 10000u);
  const std::string longUtf8(3000, 'a');
  LWideText wide(longUtf8.c_str());
  EXPECT_EQ(wcslen(wide.Text()), 3000u);
  LWideText none(static_cast<const char*>(nullptr));
  EXPECT_STREQ(none.Text(), L"");
}

TEST(LStringConversion, Ansi) {
  LString w;
  // Plain ASCII letters keep the expected result independent of the system's code page.
  EXPECT_TRUE(w.AssignAnsi("abc"));
  EXPECT_STREQ(w.Text(), L"abc");
  LStringA a;
  EXPECT_TRUE(a.AssignAnsi(L"xyz"));
  EXPECT_STREQ(a.Text(), "xyz");
  EXPECT_EQ(a.length, 3);
}

TEST(LStringConversion, BigEndianUtf16) {
  const uint8_t src[] = {0x00, 'A', 0x20, 0xAC, 0x00, 'B', 0x00, 0x00, 0x00, 'C'};
  wchar_t dst[8];
  // Copying ends at the zero unit although 5 units are allowed, so the "C" behind it is not taken.
  EXPECT_EQ(CopyBigEndianUtf16(dst, src, 5), 3);
  EXPECT_STREQ(dst, L"A\x20AC" L"B");
  // The limit does not include the terminator: two units are copied and a third is written behind
  // them, over the old "B". The destination therefore needs room for one more than the limit.
  EXPECT_EQ(CopyBigEndianUtf16(dst, src, 2), 2);
  EXPECT_STREQ(dst, L"A\x20AC");
}

TEST(LStringFixed, BoundedCopiesAndComparison) {
  wchar_t dst[4] = {L'x', L'x', L'x', L'x'};
  EXPECT_EQ(CopyStringBoundedW(L"abc", dst, 0), 0);
  EXPECT_EQ(dst[0], L'x');  // count 0 writes nothing
  // Here the count includes the terminator, so 1 leaves room for nothing else and 4 allows three
  // characters. The result is the number of characters copied.
  EXPECT_EQ(CopyStringBoundedW(L"abc", dst, 1), 0);
  EXPECT_EQ(dst[0], 0);
  EXPECT_EQ(CopyStringBoundedW(L"abcdef", dst, 4), 3);
  EXPECT_STREQ(dst, L"abc");
  EXPECT_EQ(CopyStringBoundedW(nullptr, dst, 4), 0);
  char a[3];
  EXPECT_EQ(CopyStringBoundedA("xyz", a, 3), 2);
  EXPECT_STREQ(a, "xy");

  // The result is exactly -1, 0 or 1, and null compares equal to an empty text.
  struct Case {
    const wchar_t *a, *b;
    int expect;
  } cases[] = {
      {L"a", L"b", -1}, {L"b", L"a", 1}, {L"abc", L"abc", 0}, {L"ab", L"abc", -1},
      {nullptr, L"", 0}, {L"\xE000", L"\xD800", 1},  // by unsigned unit
      {L"Z", L"a", -1},                               // no case folding
  };
  for (const Case& c : cases) EXPECT_EQ(CompareWideStrings(c.a, c.b), c.expect);
  // The comparison stops after three units, before the texts differ.
  EXPECT_EQ(CompareWideStringsN(L"abcX", L"abcY", 3), 0);
}

TEST(LStringFixed, CopyMemoryFastMatchesMemcpy) {
  // Aligned and misaligned pairs, with and without a 128-byte multiple.
  alignas(16) static uint8_t src[9000];
  alignas(16) static uint8_t dst[9000];
  for (size_t i = 0; i < sizeof(src); ++i) src[i] = static_cast<uint8_t>(i * 7 + 3);
  // 4096 and 1024 are multiples of 128, while 4100 leaves a rest of 4. Offsets 5 and 5 are
  // misaligned alike; 3 and 7 are also misaligned against each other.
  struct Case {
    size_t srcOffset, dstOffset, n;
  } cases[] = {{0, 0, 4096}, {0, 0, 4100}, {5, 5, 3000}, {3, 7, 2000}, {0, 0, 100}, {16, 16, 1024}};
  for (const Case& c : cases) {
    // The fill is renewed for each case, so the bytes next to the copied range show whether the
    // copy wrote too far.
    memset(dst, 0xEE, sizeof(dst));
    CopyMemoryFast(dst + c.dstOffset, src + c.srcOffset, c.n);
    EXPECT_EQ(0, memcmp(dst + c.dstOffset, src + c.srcOffset, c.n)) << c.n;
    EXPECT_EQ(dst[c.dstOffset + c.n], 0xEE) << c.n;
    // At offset 0 there is no byte before the range inside the array.
    if (c.dstOffset) {
      EXPECT_EQ(dst[c.dstOffset - 1], 0xEE);
    }
  }
}

TEST(LStringTokens, TrimsAndTokens) {
  // The table shows where the three differ: TrimSpaces leaves tabs alone, TrimLeadingSpaces takes
  // tabs and line breaks but only at the front, and TrimWhitespace takes them at both ends.
  struct TrimCase {
    void (*fn)(wchar_t*);
    const wchar_t *text, *expect;
  } trims[] = {
      {TrimSpaces, L"  a b  ", L"a b"},
      {TrimSpaces, L"\ta\t", L"\ta\t"},  // spaces only
      {TrimLeadingSpaces, L" \t\r\na ", L"a "},
      {TrimWhitespace, L"\t a b \r\n", L"a b"},
      {TrimWhitespace, L"   ", L""},
  };
  for (const TrimCase& c : trims) {
    wchar_t text[32];
    // The trims edit in place, so the literal is copied to a writable buffer first.
    wcscpy(text, c.text);
    c.fn(text);
    EXPECT_STREQ(text, c.expect);
  }
  // The control character 0x01 counts as a blank, along with the space and the tab.
  EXPECT_EQ(CountLeadingBlanks(L"\x01 \tx"), 3);

  wchar_t dst[L_TEXT_BUFFER];
  EXPECT_EQ(StripLineBreaks(L"line\nnext", dst), 4);
  EXPECT_STREQ(dst, L"line");
  EXPECT_EQ(CopyUntilChar(L"a,b", L',', dst), 1);
  EXPECT_STREQ(dst, L"a");
  const std::wstring longText = Repeat(L'w', 300);
  // The result is the full length of the token, 300, even though only 259 units fit. A caller can
  // tell from it that the text was cut.
  EXPECT_EQ(CopyUntilChar(longText.c_str(), L',', dst), 300);
  EXPECT_EQ(wcslen(dst), 259u);  // cut and terminated
  EXPECT_EQ(CopyWordW(longText.c_str(), dst), 300);
  EXPECT_EQ(wcslen(dst), 259u);

  const wchar_t* cursor = L"a,b";
  // The cursor is moved past the separator. Without a further separator the rest is the token, and
  // the cursor stops on the terminator.
  EXPECT_EQ(ExtractTokenToCharW(&cursor, L',', dst), 1);
  EXPECT_STREQ(cursor, L"b");
  EXPECT_EQ(ExtractTokenToCharW(&cursor, L',', dst), 1);
  EXPECT_STREQ(dst, L"b");
  EXPECT_EQ(*cursor, 0);
  char dstA[L_TEXT_BUFFER];
  EXPECT_EQ(CopyTokenToCharA("k:v", ':', dstA), 1);
  EXPECT_STREQ(dstA, "k");

  cursor = L"word \t next";
  // All blanks behind the word are skipped too, so the cursor already points at the next one.
  EXPECT_EQ(ReadWordW(dst, &cursor), 4);
  EXPECT_STREQ(dst, L"word");
  EXPECT_STREQ(cursor, L"next");

  cursor = L"ab;cd";
  // The result is in bytes, two units of 2 each. Unlike ExtractTokenToCharW, this call leaves the
  // cursor on the separator, so the caller has to step over it.
  EXPECT_EQ(ExtractTokenW(&cursor, L";,", dst), 4);  // bytes
  EXPECT_STREQ(dst, L"ab");
  EXPECT_STREQ(cursor, L";cd");

  wchar_t edit[] = L"a/b/c";
  ReplaceCharW(edit, L'/', L'\\');
  EXPECT_STREQ(edit, L"a\\b\\c");
  RemoveCharW(edit, L'\\');
  EXPECT_STREQ(edit, L"abc");
}

// Too large values stop at the limits, and the lower one is -INT64_MAX, not INT64_MIN. Leading
// blanks and one sign are accepted, but a blank after the sign gives 0, and so does text that does
// not start with a number.
TEST(LStringTokens, ParseInt64) {
  struct Case {
    const char* text;
    int64_t expect;
  } cases[] = {
      {"  -42abc", -42},
      {"99999999999999999999", INT64_MAX},
      {"-99999999999999999999", -INT64_MAX},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", INT64_MAX},
      {"", 0},
      {"   ", 0},
      {"+17", 17},
      {"\t\r\n5", 5},
      {"- 5", 0},
      {"x5", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseInt64A(c.text), c.expect) << c.text;
    // The wide parser must give the same number for the same text.
    LString wide;
    wide.AssignUtf8(c.text);
    EXPECT_EQ(ParseInt64W(wide.Text()), c.expect) << c.text;
  }
  EXPECT_EQ(ParseInt64A(nullptr), 0);
}

// This parser takes no sign, so "-1" and "+1" both give 0. Values above 32 bits stop at
// 0xFFFFFFFF.
TEST(LStringTokens, ParseUInt32AndDigits) {
  struct Case {
    const char* text;
    uint32_t expect;
  } cases[] = {
      {"4294967295", 0xFFFFFFFFu}, {"4294967296", 0xFFFFFFFFu}, {"99999999999999999999999", 0xFFFFFFFFu},
      {"-1", 0},                   {"+1", 0},                   {" 12x", 12},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseUInt32A(c.text), c.expect) << c.text;

  struct Digits {
    uint32_t value;
    int radix;
    const wchar_t* expect;
  } digits[] = {{0, 10, L"0"},          {255, 16, L"FF"},   {35, 36, L"Z"},
                {0xFFFFFFFFu, 2, L"11111111111111111111111111111111"},
                {4294967295u, 10, L"4294967295"}, {5, 1, L""}, {5, 37, L""}};
  for (const Digits& d : digits) {
    // Base 2 is the longest case: 32 digits and the terminator. A radix of 1 or 37 gives an empty
    // text.
    wchar_t dst[40];
    UIntToText(d.value, dst, d.radix);
    EXPECT_STREQ(dst, d.expect);
  }
}

// A lead byte must be followed by as many continuation bytes as it announces: 0xE2 needs two, so
// 0xC3 right behind it fails. The old six-byte form starting with 0xFC is accepted, while 0xFE and
// 0xFF never are.
TEST(LStringTokens, IsUtf8Text) {
  struct Case {
    const char* bytes;
    bool expect;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\xC3\xA9", true},
      {"\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xFC\x80\x80\x80\x80\x80", true},
      {"\x80", false},                 // stray continuation byte
      {"abc\xE2", false},              // cut by the end
      {"\xE2\x82", false},
      {"\xFE", false},
      {"\xFF", false},
      {"\xE2\xC3\xA9", false},         // ANSI text whose bytes only look like a sequence
      {"\xC3\x41", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsUtf8Text(c.bytes), c.expect) << c.bytes;
}

// Digits start behind an "x" of either case, even in "12X3456ab", which reads as 34 56 AB. Missing
// digits count as 0 on the right, so "F" is F0 = 240, and digits after the sixth are ignored.
TEST(LStringTokens, ParseHexColorAndGuid) {
  struct Case {
    const wchar_t* text;
    uint8_t r, g, b;
  } cases[] = {
      {L"0x00FF80", 0, 255, 128}, {L"F", 240, 0, 0}, {L"", 0, 0, 0},
      {L"abcdef99", 0xAB, 0xCD, 0xEF}, {L"12X3456ab", 0x34, 0x56, 0xAB},
  };
  for (const Case& c : cases) {
    // Starting from 1 shows that an empty text really sets all three parts to 0.
    uint8_t r = 1, g = 1, b = 1;
    ParseHexColor(c.text, &r, &g, &b);
    EXPECT_EQ(r, c.r) << c.text;
    EXPECT_EQ(g, c.g) << c.text;
    EXPECT_EQ(b, c.b) << c.text;
  }

  wchar_t a[L_TEXT_BUFFER], b[L_TEXT_BUFFER];
  ASSERT_TRUE(NewGuidText(a));
  ASSERT_TRUE(NewGuidText(b));
  // The form is 32 hex digits in groups of 8-4-4-4-12 with four hyphens and no braces, which puts
  // the hyphens at 8, 13, 18 and 23.
  EXPECT_EQ(wcslen(a), 36u);
  EXPECT_STRNE(a, b);
  for (int i = 0; i < 36; ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23)
      EXPECT_EQ(a[i], L'-');
    else
      EXPECT_TRUE(iswxdigit(a[i])) << i;
  }
}

}  // namespace
