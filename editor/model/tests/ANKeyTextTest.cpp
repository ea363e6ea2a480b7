#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "model/ANKeyText.h"
#include "model/ANProperty.h"

namespace {

template <class V>
std::string Write(const ANKeyTrack<V>& t) {
  LStringA text;
  EXPECT_TRUE(WriteKeyText(t, &text));
  return text.Text();
}

TEST(ANKeyText, GoldenNumberTexts) {
  ANKeyTrack<double> t(1.5);
  EXPECT_EQ(Write(t), "value=1.500000");
  t.userdata = 2;
  ANKey<double>* k = t.AddKey(500, 3);
  k->flags = 1;
  EXPECT_EQ(Write(t),
            "value=1.500000&userdata=2&keys=1&position0=500.000000&value0=3.000000&userdata0=1"
            "&prevcpposition0=0.000000&prevcpvalue0=0.000000&nextcpposition0=0.000000"
            "&nextcpvalue0=0.000000");
  // Userdata is unsigned in the track item and signed in the key items.
  t.userdata = 0x8000000000000000ull;
  k->flags = 0xFFFFFFFFFFFFFFFFull;
  std::string text = Write(t);
  EXPECT_NE(text.find("&userdata=9223372036854775808&"), std::string::npos) << text;
  EXPECT_NE(text.find("&userdata0=-1&"), std::string::npos) << text;
}

TEST(ANKeyText, ValueTextsOfEachType) {
  ANKeyTrack<ANPoint> p(ANPoint{0.25, -0.5});
  EXPECT_EQ(Write(p), "value=0.250000%20-0.500000");
  ANKeyTrack<ANColor> c(ANColor{1, 0.5, 0});
  EXPECT_EQ(Write(c), "value=1.000000%200.500000%200.000000");
  ANKeyTrack<int32_t> i(-7);
  EXPECT_EQ(Write(i), "value=-7");
  ANKeyTrack<bool> b(true);
  EXPECT_EQ(Write(b), "value=1");
  ANKeyTrack<LRichText> r;
  r.value.text.Assign(L"a&b \u00e9");
  EXPECT_EQ(Write(r), "value=a%26b%20%C3%A9");
  ANKeyTrack<ANGradient> g;
  // The gradient's own parameter string, encoded once more.
  EXPECT_EQ(Write(g),
            "value=color_b0%3D0%26color_b1%3D255%26color_g0%3D0%26color_g1%3D255%26color_r0%3D0"
            "%26color_r1%3D255%26from_x%3D0.000000%26from_y%3D0.500000%26pos0%3D0.000000%26pos1"
            "%3D1.000000%26size%3D2%26to_x%3D1.000000%26to_y%3D0.500000%26type%3D0");
}

// Every value type: a track with keys, handles and flags written, read back
// into a fresh track and written again gives the same text.
template <class V>
void ExpectRoundTrip(const V& a, const V& b) {
  ANKeyTrack<V> t(a);
  t.userdata = 6;
  ANKey<V>* k0 = t.AddKey(0, a);
  ANKey<V>* k1 = t.AddKey(1234.5, b);
  ASSERT_TRUE(k0 && k1);
  k0->flags = 3;
  k0->nextHandleTime = 100.25;
  k0->nextHandleValue = b;
  k1->prevHandleTime = -50;
  k1->prevHandleValue = a;
  std::string first = Write(t);
  ANKeyTrack<V> back;
  ParseKeyText(first.c_str(), &back);
  EXPECT_EQ(back.KeyCount(), 2);
  EXPECT_EQ(Write(back), first);
}

TEST(ANKeyText, WrittenAndReadBackIsIdentical) {
  ExpectRoundTrip<double>(0.125, -3);
  ExpectRoundTrip<int32_t>(5, -9);
  ExpectRoundTrip<bool>(true, false);
  ExpectRoundTrip(ANPoint{1, 2}, ANPoint{-3.5, 4});
  ExpectRoundTrip(ANColor{0, 0.5, 1}, ANColor{1, 1, 0});
  ANGradient g2;
  g2.type = AN_GRADIENT_TYPE_RADIAL;
  g2.stops->color = ANColor{1, 0, 0};
  g2.AppendStop(ANColor{0, 0, 1}, 0.5f);
  ExpectRoundTrip(ANGradient(), g2);
  ANVertexArray v1, v2;
  v1.Append(ANPoint{1, 2});
  v2.Append(ANPoint{3, 4});
  v2.Append(ANPoint{-5, 6.5});
  ExpectRoundTrip(v1, v2);
  LRichText t1, t2;
  t1.text.Assign(L"Hello");
  t2.text.Assign(L"W\u00f6rld & more=");
  ExpectRoundTrip(t1, t2);
}

TEST(ANKeyText, ParsingEdgeCases) {
  ANKeyTrack<double> t;
  t.AddKey(10, 1);
  t.AddKey(20, 2);
  ParseKeyText("", &t);  // empty: nothing changes
  EXPECT_EQ(t.KeyCount(), 2);
  ParseKeyText("value=2", &t);
  EXPECT_FALSE(t.HasKeys());
  EXPECT_EQ(t.value, 2);

  ParseKeyText("keys=2&position1=100&value1=4", &t);
  ASSERT_EQ(t.KeyCount(), 1);
  EXPECT_EQ(t.keys->time, 100);
  EXPECT_EQ(t.keys->value, 4);
  EXPECT_EQ(t.value, 0);

  // Keys out of time order stay in text order; a bad position skips the key;
  // a handle without a readable position stays zero.
  ParseKeyText(
      "value=1&keys=3&position0=50&value0=5&position1=abc&value1=9&position2=10&value2=1"
      "&prevcpposition2=x&prevcpvalue2=7&nextcpposition2=3&nextcpvalue2=junk",
      &t);
  ASSERT_EQ(t.KeyCount(), 2);
  EXPECT_EQ(t.keys->time, 50);
  ANKey<double>* last = t.keys->next;
  EXPECT_EQ(last->time, 10);
  EXPECT_EQ(last->prevHandleTime, 0);
  EXPECT_EQ(last->prevHandleValue, 0);
  EXPECT_EQ(last->nextHandleTime, 3);
  EXPECT_EQ(last->nextHandleValue, 0);

  // Userdata is the unsigned word the writer writes (a signed text is its
  // two's complement) and saturates; a short point or colour text leaves the
  // rest 0.
  ParseKeyText("value=0&userdata=99999999999999999999999", &t);
  EXPECT_EQ(t.userdata, 18446744073709551615ull);
  ParseKeyText("value=0&userdata=-2", &t);
  EXPECT_EQ(t.userdata, 18446744073709551614ull);
  ANKeyTrack<ANPoint> p;
  ParseKeyText("value=7", &p);
  EXPECT_EQ(p.value.x, 7);
  EXPECT_EQ(p.value.y, 0);
  ANKeyTrack<int32_t> i;
  ParseKeyText("value=abc&keys=1&position0=1&value0=99999999999", &i);
  EXPECT_EQ(i.value, 0);
  EXPECT_EQ(i.keys->value, 2147483647);
}

TEST(ANKeyText, HostileCountsAndTruncatedTextsFailCleanly) {
  const char* texts[] = {
      "value=1&keys=2147483647",                       // huge count, no keys
      "value=1&keys=99999999999999999999&position0=1",  // count beyond 64 bits
      "value=1&keys=-5&position0=1",
      "value=1&keys=3&position0=1&value0=2&prevcpposition0=",  // truncated
      "value=%&keys=1&position0=%4",
      "&&&&=&=&keys",
  };
  for (const char* text : texts) {
    ANKeyTrack<double> t;
    ParseKeyText(text, &t);
    EXPECT_LE(t.KeyCount(), 1) << text;
  }
  // A gradient key text whose stop count is huge reads the stops it has.
  ANKeyTrack<ANGradient> g;
  ParseKeyText("value=size%3D2000000000%26pos0%3D0.5%26color_r0%3D300", &g);
  ASSERT_EQ(g.value.StopCount(), 1);
  EXPECT_EQ(g.value.stops->position, 0.5f);
  EXPECT_NEAR(g.value.stops->color.red, 44 / 255.0, 1e-12);  // 300 modulo 256
  // A shape path text whose vertex count is huge is cut to its entries.
  ANKeyTrack<ANVertexArray> v;
  ParseKeyText("value=size%3D2000000000%26v0%3D1%25202", &v);
  ASSERT_LE(v.value.Count(), 2);
  EXPECT_EQ(v.value[0].v.x, 1);
  EXPECT_EQ(v.value[0].v.y, 2);
}

// A claimed count is bounded by what the text holds, not by how many entries
// it has: keys and stops whose indexes leave gaps are all read.
TEST(ANKeyText, GapsInTheNumberingKeepEveryKey) {
  const struct {
    const char* text;
    std::vector<double> times;  // of the keys read, in order
  } cases[] = {
      {"keys=5&position0=1&position3=2", {1, 2}},
      {"keys=3&position2=7", {7}},
      {"keys=2&position0=1&position5=2", {1}},  // index 5 is past the count
      {"keys=2147483647&position2147483646=4", {4}},
      {"keys=9&position8=3&position1=5&position08=6&position-1=7", {5, 3}},  // index order, canonical names
      {"keys=4&position%33=9&position3=8", {9}},  // names are decoded; a repeated name is one key
  };
  for (const auto& c : cases) {
    ANKeyTrack<double> t;
    ParseKeyText(c.text, &t);
    std::vector<double> times;
    for (const ANKey<double>* k = t.keys; k; k = k->next) times.push_back(k->time);
    EXPECT_EQ(times, c.times) << c.text;
  }
  ANGradient g;
  g.ParseText("size=4&pos3=0.5&color_r3=255");
  ASSERT_EQ(g.StopCount(), 1);
  EXPECT_EQ(g.stops->position, 0.5f);
  EXPECT_EQ(g.stops->color.red, 1);
}

// The same number whether it went through a text or not: equal bits, or
// both not a number.
bool SameNumber(double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

// Whatever a key text holds is read back as written: numbers whose text
// takes the exponent form, the largest double, gradients without stops and
// flag words with the top bit set.
TEST(ANKeyText, EveryWrittenNumberReadsBackTheSame) {
  const double numbers[] = {0.5, -0.0, 1e251, 1e252, -3.5e300, 1.7976931348623157e308, -1.7976931348623157e308};
  for (double n : numbers) {
    ANKeyTrack<double> t(n);
    t.userdata = 0x8000000000000000ull | 2;
    ANKey<double>* k = t.AddKey(n, n);
    k->prevHandleTime = n;
    k->prevHandleValue = n;
    k->nextHandleTime = n;
    k->nextHandleValue = -n;
    const std::string text = Write(t);
    ANKeyTrack<double> back;
    ParseKeyText(text.c_str(), &back);
    EXPECT_EQ(Write(back), text);
    EXPECT_EQ(back.userdata, t.userdata) << text;
    EXPECT_TRUE(SameNumber(back.value, n)) << text;
    ASSERT_EQ(back.KeyCount(), 1) << text;
    EXPECT_TRUE(SameNumber(back.keys->time, n)) << text;
    EXPECT_TRUE(SameNumber(back.keys->value, n)) << text;
    EXPECT_TRUE(SameNumber(back.keys->prevHandleTime, n)) << text;
    EXPECT_TRUE(SameNumber(back.keys->prevHandleValue, n)) << text;
    EXPECT_TRUE(SameNumber(back.keys->nextHandleTime, n)) << text;
    EXPECT_TRUE(SameNumber(back.keys->nextHandleValue, -n)) << text;

    ANKeyTrack<ANPoint> p(ANPoint{n, 1});
    p.AddKey(1, ANPoint{2, n});
    ANKeyTrack<ANPoint> pointBack;
    ParseKeyText(Write(p).c_str(), &pointBack);
    EXPECT_TRUE(SameNumber(pointBack.value.x, n) && pointBack.value.y == 1) << Write(p);
    ASSERT_EQ(pointBack.KeyCount(), 1);
    EXPECT_TRUE(SameNumber(pointBack.keys->value.y, n)) << Write(p);

    ANKeyTrack<ANColor> c(ANColor{0, n, 1});
    ANKeyTrack<ANColor> colorBack;
    ParseKeyText(Write(c).c_str(), &colorBack);
    EXPECT_TRUE(SameNumber(colorBack.value.green, n) && colorBack.value.blue == 1) << Write(c);

    ANVertexArray shape;
    shape.Append(ANPoint{n, n});
    shape.Append(ANPoint{1, -n});
    ANKeyTrack<ANVertexArray> s(shape);
    ANKeyTrack<ANVertexArray> shapeBack;
    ParseKeyText(Write(s).c_str(), &shapeBack);
    ASSERT_EQ(shapeBack.value.Count(), 2) << Write(s);
    EXPECT_TRUE(SameNumber(shapeBack.value[0].v.x, n) && SameNumber(shapeBack.value[0].cn.y, n)) << Write(s);
    EXPECT_TRUE(shapeBack.value[1].v.x == 1 && SameNumber(shapeBack.value[1].v.y, -n)) << Write(s);
  }
  // Gradient points are floats.
  const float floats[] = {0.25f, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
  for (float f : floats) {
    ANKeyTrack<ANGradient> g;
    g.value.fromX = f;
    g.value.toY = -f;
    g.AddKey(0, g.value);
    const std::string text = Write(g);
    ANKeyTrack<ANGradient> back;
    ParseKeyText(text.c_str(), &back);
    EXPECT_EQ(Write(back), text);
    ASSERT_EQ(back.KeyCount(), 1);
    EXPECT_TRUE(SameNumber(back.value.fromX, f) && SameNumber(back.value.toY, -f)) << text;
    EXPECT_TRUE(SameNumber(back.keys->value.fromX, f)) << text;
  }
  // A gradient left without stops stays without stops, as the constant and as a key.
  ANKeyTrack<ANGradient> bare;
  bare.value.ClearStops();
  bare.AddKey(5, bare.value);
  ANKeyTrack<ANGradient> bareBack;
  ParseKeyText(Write(bare).c_str(), &bareBack);
  EXPECT_EQ(bareBack.value.StopCount(), 0) << Write(bare);
  ASSERT_EQ(bareBack.KeyCount(), 1);
  EXPECT_EQ(bareBack.keys->value.StopCount(), 0) << Write(bare);
  EXPECT_EQ(Write(bareBack), Write(bare));
  // Ordinary gradients keep their bytes.
  ANGradient plain;
  LStringA plainText;
  ASSERT_TRUE(plain.WriteText(&plainText));
  EXPECT_STREQ(plainText.Text(),
               "color_b0=0&color_b1=255&color_g0=0&color_g1=255&color_r0=0&color_r1=255&from_x=0.000000"
               "&from_y=0.500000&pos0=0.000000&pos1=1.000000&size=2&to_x=1.000000&to_y=0.500000&type=0");
}

// Key texts hold finite numbers only: a number written "inf" or "nan" (as
// "%f" writes them), or too large for a double, reads as no number (0); a
// gradient's point too large for its float reads as no number too.
TEST(ANKeyText, NumbersThatAreNotFiniteReadAsNone) {
  for (const char* word : {"inf", "-inf", "nan", "-nan", "Infinity", "1e999"}) {
    const std::string w = word;
    ANKeyTrack<double> number;
    ParseKeyText(("value=" + w + "&keys=1&position0=" + w + "&value0=" + w + "&prevcpposition0=" + w).c_str(), &number);
    EXPECT_EQ(number.value, 0) << word;
    ASSERT_EQ(number.KeyCount(), 0) << word << ": a key without a readable position is skipped";
    ParseKeyText(("value=1&keys=1&position0=5&value0=" + w + "&nextcpvalue0=" + w).c_str(), &number);
    ASSERT_EQ(number.KeyCount(), 1) << word;
    EXPECT_EQ(number.keys->value, 0) << word;
    EXPECT_EQ(number.keys->nextHandleValue, 0) << word;

    ANKeyTrack<ANPoint> point;
    ParseKeyText(("value=1 " + w).c_str(), &point);
    EXPECT_TRUE(point.value.x == 1 && point.value.y == 0) << word;
    ANKeyTrack<ANColor> colour;
    ParseKeyText(("value=" + w + " 1 1").c_str(), &colour);
    EXPECT_EQ(colour.value.red, 0) << word;
    ANVertexArray shape;
    shape.FromText(("size=1&v0=" + w + " 2&cp0=1 " + w).c_str());
    ASSERT_EQ(shape.Count(), 1) << word;
    EXPECT_TRUE(std::isfinite(shape[0].v.x) && std::isfinite(shape[0].cp.y)) << word;
  }
  for (const char* word : {"inf", "nan", "1e39", "-1e300"}) {
    ANGradient g;
    g.ParseText((std::string("size=2&from_x=") + word + "&to_y=" + word + "&pos1=" + word).c_str());
    EXPECT_TRUE(std::isfinite(g.fromX) && std::isfinite(g.toY)) << word;
    for (const ANGradientColorStop* stop = g.stops; stop; stop = stop->next)
      EXPECT_TRUE(std::isfinite(stop->position)) << word;
  }
}

// Two tracks of points with the same values, key by key; a number that is
// not finite never equals itself.
bool SameTrack(const ANKeyTrack<ANPoint>& a, const ANKeyTrack<ANPoint>& b) {
  auto same = [](const ANPoint& p, const ANPoint& q) { return p.x == q.x && p.y == q.y; };
  if (!same(a.value, b.value) || a.userdata != b.userdata || a.KeyCount() != b.KeyCount()) return false;
  for (const ANKey<ANPoint>*k = a.keys, *l = b.keys; k && l; k = k->next, l = l->next) {
    if (k->time != l->time || !same(k->value, l->value) || k->flags != l->flags ||
        k->prevHandleTime != l->prevHandleTime || k->nextHandleTime != l->nextHandleTime ||
        !same(k->prevHandleValue, l->prevHandleValue) || !same(k->nextHandleValue, l->nextHandleValue))
      return false;
  }
  return true;
}

// The round-trip rule on what a damaged text gave: its value written out
// reads back to a value that writes the same text. (Numbers are written with
// six decimals, so the value a damaged text gave is compared once written.)
template <class V>
std::string WrittenOnceRead(const std::string& bytes) {
  ANKeyTrack<V> first;
  ParseKeyText(bytes.c_str(), &first);  // the reader takes a text: up to the first 0 byte
  const std::string once = Write(first);
  ANKeyTrack<V> again;
  ParseKeyText(once.c_str(), &again);
  EXPECT_EQ(again.KeyCount(), first.KeyCount());
  return once;
}

// The read-write-read check of key texts of points: a text read twice gives
// the same track, and what was read, once written, reads back into the same
// track, which writes the same text.
ktest::ReadOutcome ReadDamagedKeyText(const std::string& bytes) {
  ANKeyTrack<ANPoint> first, twice;
  ParseKeyText(bytes.c_str(), &first);
  ParseKeyText(bytes.c_str(), &twice);
  EXPECT_TRUE(SameTrack(first, twice)) << "the same text read twice";
  const std::string once = WrittenOnceRead<ANPoint>(bytes);
  ANKeyTrack<ANPoint> again, third;
  ParseKeyText(once.c_str(), &again);
  EXPECT_EQ(Write(again), once);
  ParseKeyText(Write(again).c_str(), &third);
  EXPECT_TRUE(SameTrack(again, third)) << once;
  return ktest::ReadOutcome::kAccepted;
}

TEST(ANKeyText, DamagedKeyTextsReadBackAsWritten) {
  // The position of a keyed object as the project file stores it: three keys
  // with automatic handles, flags and the track's flag word.
  ANKeyTrack<ANPoint> position(ANPoint{0.3, -0.1});
  position.userdata = 2;
  position.AddKey(0, ANPoint{0, 0})->flags = 3;
  position.AddKey(1000, ANPoint{0.5, -0.25})->flags = 2;
  position.AddKey(2500.5, ANPoint{-1.75, 12})->flags = 2;
  for (ANKey<ANPoint>* k = position.keys; k; k = k->next) ComputeAutoHandles(position, k);
  const std::string good = Write(position);
  ktest::DamagedInputOptions options;
  options.reader = "key-text";
  options.cutsRefused = false;  // a key text cut short is a shorter key text
  options.numberWords = true;
  const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(good, options, ReadDamagedKeyText);
  EXPECT_GE(tally.inputs, options.minimumInputs);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\key-text"), "key-text", ReadDamagedKeyText);
}

TEST(ANGradientText, DamagedGradientTextsReadBackAsWritten) {
  // A fill gradient as key texts hold it: radial, three stops.
  ANGradient g;
  g.type = AN_GRADIENT_TYPE_RADIAL;
  g.fromX = 0.25f;
  g.toY = 0.75f;
  g.stops->color = ANColor{1, 0.5, 0};
  g.AppendStop(ANColor{0.2, 0.4, 0.6}, 0.625f);
  LStringA text;
  ASSERT_TRUE(g.WriteText(&text));
  auto read = [](const std::string& bytes) {
    auto written = [](const ANGradient& gradient) {
      LStringA out;
      EXPECT_TRUE(gradient.WriteText(&out));
      return std::string(out.Text());
    };
    ANGradient first, twice;
    first.ParseText(bytes.c_str());
    twice.ParseText(bytes.c_str());
    EXPECT_TRUE(twice.Equals(first)) << "the same text read twice";
    const std::string once = written(first);
    ANGradient again;
    again.ParseText(once.c_str());
    EXPECT_EQ(again.StopCount(), first.StopCount());
    EXPECT_EQ(written(again), once);
    ANGradient third;
    third.ParseText(written(again).c_str());
    EXPECT_TRUE(third.Equals(again)) << once;
    return ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "gradient-text";
  options.cutsRefused = false;  // a cut gradient text is read as far as it goes
  options.numberWords = true;
  EXPECT_GE(ktest::RunDamagedInputs(text.Text(), options, read).inputs, options.minimumInputs);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\gradient-text"), "gradient-text", read);
}

TEST(ANGradientText, WriteParseAndSizeRules) {
  ANGradient g;
  g.fromX = 0.1f;
  g.toY = 0.9f;
  g.type = AN_GRADIENT_TYPE_RADIAL;
  g.stops->color = ANColor{0.2, 0.4, 0.6};
  g.stops->next->position = 0.123456789f;
  LStringA text;
  ASSERT_TRUE(g.WriteText(&text));
  ANGradient back;
  back.ClearStops();
  back.ParseText(text.Text());
  ASSERT_EQ(back.StopCount(), 2);
  EXPECT_EQ(back.type, AN_GRADIENT_TYPE_RADIAL);
  EXPECT_NEAR(back.fromX, 0.1f, 1e-6);
  EXPECT_NEAR(back.toY, 0.9f, 1e-6);
  EXPECT_EQ(back.stops->color.ToColorRef(), g.stops->color.ToColorRef());
  EXPECT_NEAR(back.stops->next->position, g.stops->next->position, 1e-6);

  // No "size": unchanged. Size 2 without positions: no stops at all.
  ANGradient same;
  same.ParseText("from_x=0.3&pos0=0.5");
  EXPECT_TRUE(same.IsDefault());
  same.ParseText("size=2&color_r0=255");
  EXPECT_EQ(same.StopCount(), 0);
  EXPECT_EQ(same.fromY, 0);  // the points were read (absent: 0)
  // An empty position skips that stop only.
  same.ParseText("size=2&pos0=&pos1=0.25&color_g1=-1");
  ASSERT_EQ(same.StopCount(), 1);
  EXPECT_EQ(same.stops->color.green, 1);  // -1 modulo 256 is 255
}

TEST(ANKeyText, TextPropertyPlainAndRichForms) {
  ANKeyTrack<LRichText> t;
  t.value.text.Assign(L"keep");
  t.value.AddFont(L"Arial");
  t.value.InsertChange(0, LRT_BOLD, 1);
  std::wstring longText(300, L'x');
  std::string longUtf8(300, 'x');
  // The plain form cuts at 259 units, keeps the tables and clears the styles.
  ParseKeyText(("value=" + longUtf8).c_str(), &t);
  EXPECT_EQ(t.value.GetLength(), 259);
  EXPECT_STREQ(t.value.GetFontName(0), L"Arial");
  EXPECT_EQ(t.value.GetChanges(), nullptr);

  // The rich form keeps everything, whole.
  ANKeyTrack<LRichText> rich;
  rich.value.text.Assign(longText.c_str());
  rich.value.AddFont(L"Tahoma");
  rich.value.InsertChange(3, LRT_ITALIC, 1);
  rich.userdata = 2;
  LRichText keyDoc;
  keyDoc.text.Assign(L"{key} \u4e2d");
  keyDoc.InsertChange(1, LRT_UNDERLINE, 1);
  rich.AddKey(40, keyDoc)->flags = 1;
  LStringA alt;
  ASSERT_TRUE(WriteAltKeyText(rich, &alt));
  EXPECT_NE(std::string(alt.Text()).find("value=%7B%5Crtf1"), std::string::npos);
  ANKeyTrack<LRichText> back;
  ParseRichKeyText(alt.Text(), &back);
  EXPECT_TRUE(RichTextEquals(back.ValueAt(0), rich.ValueAt(0)));
  ASSERT_EQ(back.KeyCount(), 1);
  EXPECT_TRUE(RichTextEquals(back.keys->value, keyDoc));
  EXPECT_EQ(back.keys->flags, 1u);
  EXPECT_EQ(back.userdata, 2u);

  // Other types keep only structure in the alternate form.
  ANKeyTrack<double> n(4);
  n.AddKey(5, 6)->nextHandleTime = 2;
  LStringA structure;
  ASSERT_TRUE(WriteAltKeyText(n, &structure));
  EXPECT_STREQ(structure.Text(),
               "value=&userdata=0&keys=1&position0=5.000000&value0=&userdata0=0"
               "&prevcpposition0=0.000000&prevcpvalue0=0.000000&nextcpposition0=2.000000"
               "&nextcpvalue0=0.000000");
}

}  // namespace
