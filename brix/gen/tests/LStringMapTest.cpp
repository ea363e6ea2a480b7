#include "gen/LStringMap.h"

#include <gtest/gtest.h>

#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "gen/LParamText.h"
#include "gen/LRedBlack.h"
#include "gen/LTextFormat.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<std::wstring, std::wstring>>;

Entries EntriesOf(const LStringMap& map) {
  Entries entries;
  LStringMapIterator it;
  for (bool more = it.Begin(map); more; more = it.Next()) entries.emplace_back(it.GetKey(), it.GetValue());
  return entries;
}

std::string ParamString(const LStringMap& map) {
  LStringA text;
  map.ToParamString(&text);
  return text.Text();
}

// Red-black rules: root black without parent, no red node with a red child,
// the same number of black nodes on every path, links that agree, keys in
// order. Returns the black height.
template <typename Node>
int CheckRedBlack(const Node* node, const Node* parent) {
  if (!node) return 1;
  EXPECT_EQ(node->parent, parent);
  if (node->colour == 1 && parent) {
    EXPECT_EQ(parent->colour, 0) << "red node under a red parent";
  }
  if (node->left) {
    EXPECT_LT(CompareWideStrings(node->left->key.Text(), node->key.Text()), 0);
  }
  if (node->right) {
    EXPECT_GE(CompareWideStrings(node->right->key.Text(), node->key.Text()), 0);
  }
  const int l = CheckRedBlack(node->left, node), r = CheckRedBlack(node->right, node);
  EXPECT_EQ(l, r) << "black heights differ";
  return l + (node->colour == 0 ? 1 : 0);
}

TEST(LStringMap, ParsingSkipsEmptyNamesAndKeepsEmptyValues) {
  const struct {
    const wchar_t* text;
    Entries entries;
  } cases[] = {
      {L"a=1&b=x%3Dy+z&=q&&c", {{L"a", L"1"}, {L"b", L"x=y z"}, {L"c", L""}}},
      {L"a=%4", {{L"a", L""}}},
      {L"a=%41%00%42", {{L"a", L"AB"}}},
      {L"k=1&k=2", {{L"k", L"1"}, {L"k", L"2"}}},
      {L"v=a=b&%zz=1", {{L"v", L"a=b"}}},  // %zz is a 0 byte, dropped: an empty name
      {L"p=%4&q=1", {{L"p", L""}, {L"q", L"1"}}},  // a short escape never swallows the '&'
      {L"x%3d=1", {{L"x=", L"1"}}},
  };
  for (const auto& c : cases) {
    LStringMap map;
    EXPECT_TRUE(ParseParamStringW(&map, c.text));
    EXPECT_EQ(EntriesOf(map), c.entries) << c.text;
  }
}

TEST(LStringMap, EightBitParserAndLookups) {
  LStringMapA map;
  ASSERT_TRUE(ParseParamStringA(&map, "keys=3&n=-42&big=9999999999999&e=&x=%C3%A9+1"));
  ASSERT_TRUE(ParseParamStringA(&map, "m=7"));  // adds to what the map holds
  EXPECT_EQ(map.GetKeyCount(), 3u);
  EXPECT_EQ(map.GetInt("n", 5), -42);
  EXPECT_EQ(map.GetInt("m", 5), 7);
  EXPECT_EQ(map.GetInt("e", 5), 5);    // empty: the default
  EXPECT_EQ(map.GetInt("absent", 5), 5);
  EXPECT_EQ(map.GetInt64("big"), 9999999999999);
  EXPECT_STREQ(map.GetText("x", nullptr), "\xC3\xA9 1");
  EXPECT_STREQ(map.GetText("e", "d"), "");
  EXPECT_STREQ(map.GetText("absent", "d"), "d");
  LStringA copy;
  map.GetStringCopy("absent", &copy, "fallback");
  EXPECT_STREQ(copy.Text(), "fallback");
  EXPECT_EQ(LStringMapA().GetKeyCount(), 0u);
}

TEST(LStringMap, WideParserReadsEscapedBytesAsUtf8) {
  // The writers encode UTF-8, so what they write must read back unchanged.
  LStringMap map;
  ASSERT_TRUE(ParseParamStringW(&map, L"%C3%A9t%C3%A9=%E2%82%AC%F0%9F%98%80+%E9"));
  // A lone byte that is not UTF-8 becomes the replacement character.
  EXPECT_STREQ(map.GetString(L"\u00e9t\u00e9", nullptr), L"\u20ac\U0001F600 \uFFFD");
}

TEST(LStringMap, WrittenParamStringsReadBackUnchanged) {
  LStringMap map;
  const Entries entries = {{L"b", L"x y"}, {L"a", L"\u00e9"},       {L"sym&=", L"100% + 1"},
                           {L"\U0001F600", L"\u65e5\u672c"}, {L"z", L""}};
  for (const auto& e : entries) ASSERT_TRUE(map.Set(e.first.c_str(), e.second.c_str()));
  const std::string text = ParamString(map);
  EXPECT_EQ(text.substr(0, 22), "a=%C3%A9&b=x%20y&sym%2");  // keys in order, space as %20
  LStringMap back;
  ASSERT_TRUE(ParseParamStringW(&back, LWideText(text.c_str()).Text()));
  EXPECT_EQ(EntriesOf(back), EntriesOf(map));
  LStringMapA bytes;
  ASSERT_TRUE(ParseParamStringA(&bytes, text.c_str()));
  EXPECT_STREQ(bytes.GetText("a", nullptr), "\xC3\xA9");

  LStringMap empty;
  EXPECT_EQ(ParamString(empty), "");
}

using EntriesA = std::vector<std::pair<std::string, std::string>>;

EntriesA EntriesOfA(const LStringMapA& map) {
  EntriesA entries;
  for (auto* n = TreeFirst(map.root); n; n = TreeNext(n))
    entries.emplace_back(n->key.Text(), n->value ? n->value->Text() : "");
  return entries;
}

// Damaged parameter strings, read by both parsers (they share one body).
// Whatever a parser takes in is written out and read back to the same
// entries; the parsed-once reader (LParamTextA) finds what the map finds.
ktest::ReadOutcome ReadDamagedParamString(const std::string& bytes) {
  const char* text = bytes.c_str();  // the parsers take a text: up to the first 0 byte
  // 8-bit: the map's entries, written as name=value pairs and read again.
  LStringMapA map;
  EXPECT_TRUE(ParseParamStringA(&map, text));
  const EntriesA entries = EntriesOfA(map);
  LStringA written;
  LTextSinkA sink;
  LStringA::Reset(&written, &sink);
  for (const auto& e : entries) {
    if (written.length) AppendCharToStringA(&sink, '&');
    AppendUrlEncodedA(&sink, e.first.c_str());
    AppendCharToStringA(&sink, '=');
    AppendUrlEncodedA(&sink, e.second.c_str());
  }
  sink.Close();
  LStringMapA back;
  EXPECT_TRUE(ParseParamStringA(&back, written.Text()));
  EXPECT_EQ(EntriesOfA(back), entries);
  LParamTextA params;
  EXPECT_TRUE(params.Parse(text));
  EXPECT_EQ(params.Count(), static_cast<int>(entries.size()));
  for (const auto& e : entries)
    EXPECT_STREQ(params.Find(e.first.c_str(), nullptr), map.GetText(e.first.c_str(), nullptr));
  // UTF-16: each byte one unit; ToParamString writes the map out.
  std::wstring wide(bytes.size(), L'\0');
  for (size_t i = 0; i < bytes.size(); ++i) wide[i] = static_cast<unsigned char>(bytes[i]);
  LStringMap wideMap;
  EXPECT_TRUE(ParseParamStringW(&wideMap, wide.c_str()));
  const std::string out = ParamString(wideMap);
  LStringMap wideBack;
  EXPECT_TRUE(ParseParamStringW(&wideBack, LWideText(out.c_str()).Text()));
  EXPECT_EQ(EntriesOf(wideBack), EntriesOf(wideMap));
  return ktest::ReadOutcome::kAccepted;
}

TEST(LStringMap, DamagedParamStringsReadBackAsWritten) {
  // A real parameter string: the key text of a gradient track as the project
  // file stores it, with a gradient's own parameter string in each value.
  const std::string good =
      "value=color_b0%3D0%26color_b1%3D255%26color_g0%3D0%26color_g1%3D255%26color_r0%3D0%26color_r1%3D255%26"
      "from_x%3D0.000000%26from_y%3D0.500000%26pos0%3D0.000000%26pos1%3D1.000000%26size%3D2%26to_x%3D1.000000"
      "%26to_y%3D0.500000%26type%3D1&userdata=2&keys=1&position0=250.000000&value0=color_b0%3D255%26color_g0"
      "%3D128%26color_r0%3D0%26from_x%3D0.250000%26from_y%3D0.500000%26pos0%3D0.625000%26size%3D1%26to_x%3D1."
      "000000%26to_y%3D0.750000%26type%3D0&userdata0=3&prevcpposition0=-83.333333&prevcpvalue0=size%3D1&next"
      "cpposition0=0.000000&nextcpvalue0=size%3D1&x+y=%C3%A9t%C3%A9+%E2%82%AC";
  ktest::DamagedInputOptions options;
  options.reader = "param-string";
  options.cutsRefused = false;  // a cut parameter string is a shorter one
  EXPECT_GE(ktest::RunDamagedInputs(good, options, ReadDamagedParamString).inputs, options.minimumInputs);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\param-string"), "param-string", ReadDamagedParamString);
}

TEST(LStringMap, SetReplacesAndGettersFollowTheValue) {
  LStringMap map;
  EXPECT_TRUE(map.Set(L"k", L"1"));
  EXPECT_TRUE(map.Set(L"k", L"2"));
  EXPECT_FALSE(map.Set(nullptr, L"3"));
  EXPECT_TRUE(map.Set(L"n", nullptr));  // a key with a null value
  EXPECT_TRUE(map.SetInt(L"i", -17));
  EXPECT_EQ(EntriesOf(map), (Entries{{L"i", L"-17"}, {L"k", L"2"}, {L"n", L""}}));
  EXPECT_STREQ(map.GetString(L"n", L"d"), L"");
  EXPECT_STREQ(map.GetString(L"absent", L"d"), L"d");
  EXPECT_EQ(map.Find(L"n"), nullptr);
  ASSERT_NE(map.Find(L"k"), nullptr);
  EXPECT_EQ(map.GetInt(L"i"), -17);
  EXPECT_EQ(map.GetInt(L"absent"), 0);
  EXPECT_EQ(map.GetInt64(L"k"), 2);
  EXPECT_TRUE(map.GetFlag(L"k") == false);
  map.Set(L"f", L"1x");
  EXPECT_TRUE(map.GetFlag(L"f"));
  EXPECT_FALSE(map.GetFlag(L"n"));
  LString copy(L"old");
  map.GetStringCopy(L"absent", &copy);
  EXPECT_STREQ(copy.Text(), L"");
  LString* owned = new LString(L"taken");
  ASSERT_TRUE(map.SetNode(L"k", owned));
  EXPECT_EQ(map.Find(L"k"), owned);
  // Insert adds beside an existing key; a null key is stored as "".
  EXPECT_TRUE(map.Insert(L"k", L"again"));
  EXPECT_TRUE(map.Insert(nullptr, L"nameless"));
  EXPECT_STREQ(map.GetString(L"", nullptr), L"nameless");
  EXPECT_STREQ(map.GetString(nullptr, nullptr), L"nameless");
}

TEST(LStringMap, ManyInsertionsKeepTheRedBlackRulesAndOrdinalOrder) {
  LStringMap map;
  for (int i = 0; i < 2000; i++) {
    wchar_t key[16];
    // Ascending, descending and repeated keys, upper and lower case.
    swprintf(key, 16, (i % 3 == 0) ? L"K%04d" : L"k%04d", (i % 2) ? i : 2000 - i / 4);
    ASSERT_TRUE(map.Insert(key, L"v"));
  }
  const int blackHeight = CheckRedBlack(map.root, static_cast<LStringMap::Node*>(nullptr));
  EXPECT_LE(blackHeight, 12);
  EXPECT_EQ(map.root->colour, 0);
  Entries entries = EntriesOf(map);
  EXPECT_EQ(entries.size(), 2000u);
  for (size_t i = 1; i < entries.size(); i++)
    ASSERT_LE(CompareWideStrings(entries[i - 1].first.c_str(), entries[i].first.c_str()), 0);
  EXPECT_EQ(entries.front().first[0], L'K');  // 'K' (75) before 'k' (107)
}

}  // namespace
