/*
 * Checks fast number and parameter-text routines against slower, general ones: the text formatter,
 * its number reader and the string map serve as reference, and results must agree to the byte or
 * bit. Small helpers run both routes on one input and compare them. The tests feed these helpers
 * chosen edge cases first and then many random inputs from generators with fixed seeds, so a
 * failure can be repeated. The last tests pin the rules for picking fields and collecting indexes,
 * both of which work on an already parsed LParamTextA.
 */
#include "gen/LParamText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "gen/LRedBlack.h"
#include "gen/LStringMap.h"
#include "gen/LTextFormat.h"

namespace {

std::string Formatter(double v) {
  char text[L_TEXT_BUFFER];
  FormatTextA260(text, "%f", v);
  return text;
}

std::string Fast(double v) {
  char text[L_TEXT_BUFFER];
  // The returned length is compared with the terminated text here, so every use of Fast checks it
  // as well.
  const int n = FormatFixed6(v, text);
  EXPECT_EQ(n, static_cast<int>(strlen(text)));
  return text;
}

// Copying the bytes keeps the exact pattern, including the sign of zero and NaN payloads, where a
// pointer cast would break the aliasing rules.
double FromBits(uint64_t bits) {
  double v;
  memcpy(&v, &bits, sizeof v);
  return v;
}

// The same number: equal bits, or both not a number.
bool Same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || memcmp(&a, &b, sizeof a) == 0; }

TEST(LParamText, FixedSixWritesWhatTheFormatterWrites) {
  const double inf = std::numeric_limits<double>::infinity();
  // The two ties go opposite ways: 0.0078125 stays at 0.007812, whose last digit is already even,
  // while 0.0234375 goes up to 0.023438.
  const double cases[] = {0,
                          -0.0,
                          1,
                          -1,
                          0.5,
                          0.0078125,  // exact ties at the seventh decimal round to even
                          0.0234375,
                          2.5e-7,
                          5e-7,
                          1.0000005,
                          0.9999995,
                          0.99999949999999994,  // carries into the whole part
                          999999.9999995,
                          4e-320,
                          5e-324,
                          -5e-324,
                          1e-7,
                          123456.789,
                          9007199254740991.0,
                          9007199254740992.0,  // 2^53: the formatter's route
                          1e15,
                          1e22,
                          1e251,
                          1e252,
                          -1.7976931348623157e308,
                          inf,
                          -inf,
                          std::nan(""),
                          -std::nan("")};
  for (double v : cases) EXPECT_EQ(Fast(v), Formatter(v)) << v;

  // Every binade, ties of every width and decimal-looking numbers.
  std::mt19937_64 random(7);
  for (int i = 0; i < 60000; ++i) {
    const uint64_t exponent = random() % 1100;  // 2^-1023 .. 2^76 and the subnormals
    // The shift by 12 leaves 52 random fraction bits, the exponent fills bits 52 to 62, and the
    // last term keeps a random sign in bit 63. Exponents stay below 1100 and so never reach 2047,
    // the field for infinities and NaN.
    const double v = FromBits((random() >> 12) | (exponent << 52) | (random() & (uint64_t(1) << 63)));
    ASSERT_EQ(Fast(v), Formatter(v)) << v;
    // A whole number of at most 1000000 over a power of two is exact in binary, so it can lie
    // precisely halfway at the seventh decimal, as 1/2^7 does.
    const double tie = std::ldexp(static_cast<double>(static_cast<int64_t>(random() % 2000001) - 1000000),
                                  -static_cast<int>(random() % 40));
    ASSERT_EQ(Fast(tie), Formatter(tie)) << tie;
    // Whole numbers up to 10^10 over 10^0 to 10^11 resemble typed decimals, which binary can
    // seldom hold exactly.
    const double decimal = static_cast<double>(static_cast<int64_t>(random() % 20000000001) - 10000000000) /
                           std::pow(10.0, static_cast<double>(random() % 12));
    ASSERT_EQ(Fast(decimal), Formatter(decimal)) << decimal;
  }
}

TEST(LParamText, IntegersWriteWhatTheFormatterWrites) {
  const int64_t cases[] = {0, 1, -1, 9, 10, 99, 100, -100, 123456789, INT64_MAX, INT64_MIN};
  for (int64_t v : cases) {
    // The longest results, INT64_MIN and the largest unsigned value, take 20 characters and a
    // terminator, well within 32.
    char fast[32], slow[L_TEXT_BUFFER];
    FormatInt64(v, fast);
    FormatTextA260(slow, "%lld", static_cast<long long>(v));
    EXPECT_STREQ(fast, slow);
    // The same bits read as unsigned: -1 becomes 18446744073709551615.
    FormatUInt64(static_cast<uint64_t>(v), fast);
    FormatTextA260(slow, "%I64u", static_cast<unsigned long long>(v));
    EXPECT_STREQ(fast, slow);
  }
}

// What ParseDoublePrefixA reads, ReadNumberPrefix reads the same: the value
// to the bit and the same end; what it reads as infinite is no number.
void ExpectReadsAsTheFormatterReader(const std::string& text, int limit = 0x7FFFFFFF) {
  // The reference reader has no limit argument, so it gets a copy that is cut to size. The fast
  // reader gets the whole text and must stop at the limit by itself.
  const std::string cut = text.substr(0, std::min<size_t>(text.size(), static_cast<size_t>(limit)));
  double slow = -1, fast = -1;
  const char* slowEnd = ParseDoublePrefixA(cut.c_str(), &slow);
  const char* fastEnd = ReadNumberPrefix(text.c_str(), limit, &fast);
  if (slowEnd && !std::isfinite(slow)) {
    // Beyond the range of doubles: refused.
    slowEnd = nullptr;
    slow = 0;
  }
  // The pointers belong to different strings, so the ends are compared as offsets, with -1 for no
  // number.
  ASSERT_EQ(fastEnd ? fastEnd - text.c_str() : -1, slowEnd ? slowEnd - cut.c_str() : -1) << text;
  ASSERT_TRUE(Same(fast, slow)) << text << ": " << fast << " " << slow;
}

TEST(LParamText, NumbersReadAsTheFormatterReaderReadsThem) {
  // Some rows sit on rounding edges: 9007199254740993 is 2^53 + 1, halfway between two doubles,
  // and 2.4703282292062328e-324 is about half the smallest subnormal.
  const char* cases[] = {"",
                         " ",
                         "abc",
                         "-",
                         "+",
                         ".",
                         "-.",
                         "1",
                         "+1.5",
                         "-0",
                         "-0.000000",
                         " \t\n12.25xyz",
                         "1.",
                         ".5",
                         "00000000000000000000001.5",
                         "1e",
                         "1e+",
                         "1e5",
                         "1E-5",
                         "-2.5e+3x",
                         "1e400",
                         "-1e400",
                         "1e-400",
                         "-1e-400",
                         "2.4703282292062328e-324",
                         "4.9e-324",
                         "123456789012345678901234567890",
                         "0.1234567890123456789",
                         "9007199254740993",
                         "179769313486231570000000000000000000000000000000000000000000000000000000"
                         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
                         "000000000000000000000000000000000000000000000000000000000000000.000000",
                         "0.00000000000000000000000000000000000001",
                         "1.5.5",
                         "1,5",
                         "0x10",
                         "--1"};
  for (const char* c : cases) ExpectReadsAsTheFormatterReader(c);
  // Cut short: only the first bytes count.
  ExpectReadsAsTheFormatterReader("123.456", 4);
  ExpectReadsAsTheFormatterReader("  7", 2);
  ExpectReadsAsTheFormatterReader("1e5", 2);
  ExpectReadsAsTheFormatterReader(std::string(300, '1'), L_FIXED6_MAX);

  std::mt19937_64 random(11);
  const char alphabet[] = "0123456789.-+e ";
  for (int i = 0; i < 40000; ++i) {
    const double v = FromBits(random());
    // Random bits can also form an infinity or a NaN; those words have their own test below.
    if (std::isfinite(v)) ExpectReadsAsTheFormatterReader(Fast(v));
    ExpectReadsAsTheFormatterReader(Fast(static_cast<double>(random() % 100000000) / 1000));
    std::string junk;
    // The alphabet holds little but the characters of numbers, so the junk often comes close to a
    // valid one. Subtracting 1 leaves out the terminator.
    for (int n = static_cast<int>(random() % 24); n > 0; --n) junk += alphabet[random() % (sizeof alphabet - 1)];
    ExpectReadsAsTheFormatterReader(junk);
  }
}

// Settings and key texts hold finite numbers only: a word for a number that
// is not finite, or digits beyond the range of doubles, is no number (value
// 0), so that clamps, which NaN passes, see only numbers.
TEST(LParamText, NumbersThatAreNotFiniteAreRefused) {
  const char* cases[] = {"inf",
                         "-inf",
                         " +INF&",
                         "Infinity",
                         "infinit",
                         "nan",
                         "-NaN(1)",
                         "in",
                         "na",
                         "- inf",
                         "1e400",
                         "-1e400",
                         "1e99999999999999999999"};
  for (const char* c : cases) {
    // Starts at -1, so the check for 0 proves that a refusal writes the value and does not leave
    // it alone.
    double v = -1;
    EXPECT_EQ(ReadNumberPrefix(c, 0x7FFFFFFF, &v), nullptr) << c;
    EXPECT_EQ(v, 0) << c;
  }
  double v = -1;
  const std::string huge = std::string(400, '9');
  EXPECT_EQ(ReadNumberPrefix(huge.c_str(), 0x7FFFFFFF, &v), nullptr);
  // Numbers near the ends of the range still read.
  for (double n : {1.7976931348623157e308, -1e300}) {
    // The fixed form has no exponent: the largest double is written with all its 309 whole digits
    // and must read back as the same value.
    ASSERT_NE(ReadNumberPrefix(Fast(n).c_str(), L_FIXED6_MAX, &v), nullptr) << Fast(n);
    EXPECT_EQ(v, n) << Fast(n);
  }
  // Too small is not refused the way too large is: the number is accepted and reads as 0.
  EXPECT_NE(ReadNumberPrefix("1e-400", 0x7FFFFFFF, &v), nullptr);
  EXPECT_EQ(v, 0);
  double values[3] = {9, 9, 9};
  // The refused word ends the reading. Its own slot becomes 0, and the slot after it keeps its 9.
  EXPECT_EQ(ReadNumbers("1 -inf 2", values, 3), 1);
  EXPECT_EQ(values[1], 0);
  EXPECT_EQ(values[2], 9);
  // The second point starts a new number, giving 1.5 and .25; the x then stops the reading and
  // sets the third slot to 0.
  EXPECT_EQ(ReadNumbers("1.5.25x", values, 3), 2);  // ParseDoublesA's rule: no separator needed
  EXPECT_EQ(values[1], 0.25);
  EXPECT_EQ(values[2], 0);
}

TEST(LParamText, Int64PrefixSaturatesWithinTheLimit) {
  EXPECT_EQ(ReadInt64Prefix(" -42x", 100), -42);
  // Twenty nines are beyond 2^63 - 1, so the result stops at the maximum instead of wrapping.
  EXPECT_EQ(ReadInt64Prefix("99999999999999999999", 100), INT64_MAX);
  // Only the first three digits lie within the limit.
  EXPECT_EQ(ReadInt64Prefix("12345", 3), 123);
  EXPECT_EQ(ReadInt64Prefix(nullptr, 3), 0);
}

TEST(LParamText, UrlEncodingAsTheFormatter) {
  std::string all;
  // Byte 0 is left out because it would end the text handed to the formatter through c_str().
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  LStringA fast, slow;
  ASSERT_TRUE(fast.Assign("x="));
  // The text assigned before must stay in front of what is appended.
  ASSERT_TRUE(AppendUrlEncodedBytes(&fast, all.data(), static_cast<int>(all.size())));
  slow.Format("x=%U", all.c_str());
  EXPECT_STREQ(fast.Text(), slow.Text());
  // Growing by many small pieces keeps the text whole.
  LStringA pieces;
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    ASSERT_TRUE(AppendUrlEncodedBytes(&pieces, "a b", 3));
    expected += "a%20b";
  }
  EXPECT_EQ(expected, pieces.Text());
  EXPECT_EQ(pieces.length, static_cast<int>(expected.size()));
}

// LParamTextA finds what an LStringMapA filled by ParseParamStringA finds,
// repeated names and decoding rules included.
void ExpectFindsAsTheMap(const std::string& text) {
  LStringMapA map;
  ParseParamStringA(&map, text.c_str());
  LParamTextA params;
  ASSERT_TRUE(params.Parse(text.c_str()));
  int mapCount = 0;
  for (auto* n = TreeFirst(map.root); n; n = TreeNext(n)) {
    ++mapCount;
    ASSERT_STREQ(params.Find(n->key.Text(), nullptr), map.GetText(n->key.Text(), nullptr)) << text;
  }
  // The walk above can't notice a name that only params holds; the equal counts and the lookups in
  // the other direction close that gap.
  EXPECT_EQ(params.Count(), mapCount) << text;
  for (int i = 0; i < params.Count(); ++i)
    ASSERT_STREQ(params.Find(params.Name(i), nullptr), map.GetText(params.Name(i), nullptr)) << text;
  // Wrapping one side in std::string compares the texts; two plain pointers would compare
  // addresses.
  EXPECT_EQ(params.Find("absent", "none"), std::string("none"));
}

TEST(LParamText, FindsWhatTheStringMapFinds) {
  const char* cases[] = {"",
                         "a=1",
                         "a=1&b=2&a=3",
                         "a=1&a=2&a=3&a=4&a=5&b=1&a=6&c=0&a=7",
                         "=x&&a&b=&c==d&%41=%4&e=%&f=%%41&g=+1+&h=%00z",
                         "name%3Dvalue=1&x%26y=2&%zz=3&%4",
                         "value=1.500000&userdata=2&keys=1&position0=500.000000&value0=3.000000"};
  for (const char* c : cases) ExpectFindsAsTheMap(c);
  std::mt19937 random(5);
  // Separators, '%' and digits make up much of this list, so random texts are rich in empty names,
  // empty values and broken escapes.
  const char* pieces[] = {"a", "b", "c", "=", "&", "%", "4", "1", "+", "ab", "="};
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    // 11 is the number of pieces and has to change along with the array.
    for (int n = static_cast<int>(random() % 40); n > 0; --n) text += pieces[random() % 11];
    ExpectFindsAsTheMap(text);
  }
  // Every start alignment and length around the eight-byte steps of the scan.
  std::string runs;
  // Every third piece opens a new pair with '&', and the others run on inside the value. Value
  // lengths from 0 to 10 move the separators across many offsets, and the numbers start over after
  // seven pieces.
  for (int i = 0; i < 40; ++i) runs += (i % 3 ? "a" : "&") + std::to_string(i % 7) + "=" + std::string(i % 11, 'x');
  for (size_t from = 0; from < 16; ++from)
    for (size_t length = 0; length + from <= runs.size(); length += 3) ExpectFindsAsTheMap(runs.substr(from, length));
  // A parsed text can be parsed again, larger or smaller.
  LParamTextA params;
  std::string big;
  for (int i = 0; i < 2000; ++i) big += "&n" + std::to_string(i) + "=" + std::to_string(i * 3);
  ASSERT_TRUE(params.Parse(big.c_str()));
  EXPECT_EQ(params.Count(), 2000);
  EXPECT_STREQ(params.Find("n1999", ""), "5997");
  // Much smaller than the text before it: lookups must find the new n1, and n1999 must not survive
  // from the earlier parse.
  ASSERT_TRUE(params.Parse("n1=x"));
  EXPECT_STREQ(params.Find("n1", ""), "x");
  EXPECT_STREQ(params.Find("n1999", "gone"), "gone");
  // A null text parses successfully as an empty one.
  ASSERT_TRUE(params.Parse(nullptr));
  EXPECT_EQ(params.Count(), 0);
}

TEST(LParamText, FieldsArePickedInOnePassUnlessTheyRepeat) {
  // names are whole names, while families are prefixes followed by a number. "value" stands in
  // both lists, so value=1 fills the named field and value0 goes to the family.
  const char* const names[2] = {"keys", "value"};
  const char* const families[2] = {"position", "value"};
  LParamTextA params;
  ASSERT_TRUE(params.Parse("value=1&keys=3&position0=5&value0=a&position2=7&valu=&x=1&x=2&position01=9&value3=z"));
  LParamFields fields;
  // The limit of 3 admits the numbers 0 to 2, so position2 is kept and value3 is not.
  ASSERT_TRUE(fields.Pick(params, names, 2, families, 2, 3));  // x repeats, but is not asked for
  EXPECT_STREQ(fields.Named(0, "-"), "3");
  EXPECT_STREQ(fields.Named(1, "-"), "1");
  EXPECT_STREQ(fields.Numbered(0, 0, "-"), "5");
  // The number comes first and the family second, so (0, 1) is value0.
  EXPECT_STREQ(fields.Numbered(0, 1, "-"), "a");
  EXPECT_STREQ(fields.Numbered(1, 0, "-"), "-");  // absent
  EXPECT_STREQ(fields.Numbered(2, 0, "-"), "7");
  EXPECT_TRUE(fields.Beyond());  // value3 is past the limit; position01 is no index
  const char* const again[1] = {"value"};
  ASSERT_TRUE(params.Parse("value=1&position0=2&value=3"));
  EXPECT_FALSE(fields.Pick(params, again, 1, families, 2, 4));  // a name asked for repeats
  ASSERT_TRUE(params.Parse("position0=2&position0=3"));
  // A repeated member of a family makes Pick fail just as a repeated plain name does.
  EXPECT_FALSE(fields.Pick(params, again, 1, families, 2, 4));
  ASSERT_TRUE(params.Parse(""));
  // The same object is used again after two failed picks and must start out empty, with nothing
  // left of the old fields or of the mark that Beyond reports.
  ASSERT_TRUE(fields.Pick(params, again, 1, families, 2, 0));
  EXPECT_STREQ(fields.Named(0, "none"), "none");
  EXPECT_FALSE(fields.Beyond());
}

TEST(LParamText, IndexesAreThoseTheTextHolds) {
  LParamTextA params;
  ASSERT_TRUE(params.Parse("pos7=a&pos2=b&pos02=c&pos-1=d&pos2=e&pos=f&pos2147483648=g&pos9=h&posx=i"));
  LParamIndexes indexes;
  // Keeps 2 and 7, in rising order and each once, though pos2 appears twice. The names pos02,
  // pos-1, pos and posx hold no plain number, 2147483648 is past the largest int, and 9 is not
  // below the limit of 9.
  ASSERT_TRUE(indexes.Collect(params, "pos", 9));
  ASSERT_EQ(indexes.Count(), 2);
  EXPECT_EQ(indexes[0], 2);
  EXPECT_EQ(indexes[1], 7);
  std::string many;
  // Written from 199 down to 0, so the rising result must come from sorting and not from the order
  // of the text.
  for (int i = 199; i >= 0; --i) many += "&n" + std::to_string(i) + "=1";
  ASSERT_TRUE(params.Parse(many.c_str()));
  ASSERT_TRUE(indexes.Collect(params, "n", 1000));
  ASSERT_EQ(indexes.Count(), 200);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(indexes[i], i);
}

}  // namespace
