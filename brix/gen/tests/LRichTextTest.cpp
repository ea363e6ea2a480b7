#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "gen/LRichText.h"

namespace {

struct Change {
  int kind;
  uint32_t position;
  int32_t value;
  bool operator==(const Change& o) const {
    return kind == o.kind && position == o.position && value == o.value;
  }
};

std::vector<Change> Changes(const LRichText& doc) {
  std::vector<Change> out;
  for (const LRichTextChange* c = doc.GetChanges(); c; c = c->next)
    out.push_back({c->kind, c->position, c->value});
  return out;
}

// The changes of one kind, in order.
std::vector<Change> ChangesOf(const LRichText& doc, int kind) {
  std::vector<Change> out;
  for (const Change& c : Changes(doc))
    if (c.kind == kind) out.push_back(c);
  return out;
}

TEST(LRichTextRtf, ReadsFontTableTextAndSwitches) {
  LRichText doc;
  ASSERT_TRUE(ParseRtf("{\\rtf1\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}}Hello \\b World\\b0 }", &doc));
  EXPECT_STREQ(doc.GetText(), L"Hello World");
  EXPECT_EQ(doc.GetFontCount(), 1);
  EXPECT_STREQ(doc.GetFontName(0), L"Arial");
  EXPECT_EQ(ChangesOf(doc, LRT_BOLD), (std::vector<Change>{{LRT_BOLD, 6, 1}, {LRT_BOLD, 11, 0}}));
}

TEST(LRichTextRtf, CharactersAndEscapes) {
  struct Case {
    const char* rtf;
    const wchar_t* text;
  } cases[] = {
      {"{\\u233?}", L"\u00e9"},           // '?' is the fallback
      {"{\\uc0\\u20013 ?}", L"\u4e2d?"},  // no fallback: '?' is text
      {"{\\u233\\'e9 x}", L"\u00e9 x"},   // hex fallback skipped
      {"{\\u-3913?}", L"\xf0b7"},         // negative: units above 32767
      {"{\\fonttbl{\\f0\\fcharset0 A;}}{\\'e9}", L"\u00e9"},
      {"{\\fonttbl{\\f1\\fcharset204 B;}}{\\f1\\'e0\\'e1}", L"\u0430\u0431"},
      {"{\\fonttbl{\\f0 A;}{\\f31500\\fcharset204 B;}}{\\f31500\\'e0}", L"\u0430"},  // a renumbered font's code page
      {"{a\\{b\\}c\\\\d}", L"a{b}c\\d"},
      {"{a\\par b\\line c\\tab d}", L"a\nb\nc\td"},
      {"{\\lquote\\rquote\\ldblquote\\rdblquote}", L"\u2018\u2019\u201c\u201d"},
      {"{a\nb\r\nc}", L"abc"},           // raw line ends are ignored
      {"{a\\\nb\\\rc}", L"a\nb\nc"},     // a paragraph either way
      {"{a\\'0db\\u13?c}", L"a\nb\nc"},  // every break is one LF
      {"{\\*\\generator X;}{\\stylesheet{Normal;}}{\\pict 0a0b}ok", L"ok"},
      {"{\\unknownword5 text\\~}", L"text"},
      {"caf\xc3\xa9", L"caf\u00e9"},             // raw UTF-8
      {"{\\b12345678901234567890123}", L"123"},  // digits past 20 are text
  };
  for (const auto& c : cases) {
    LRichText doc;
    EXPECT_TRUE(ParseRtf(c.rtf, &doc)) << c.rtf;
    EXPECT_STREQ(doc.GetText(), c.text) << c.rtf;
  }
}

TEST(LRichTextRtf, GroupsRestoreAttributesAndColourTable) {
  LRichText doc;
  ASSERT_TRUE(ParseRtf(
      "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red0\\green128\\blue255;}"
      "a{\\cf2\\fs40\\i b}c}",
      &doc));
  EXPECT_STREQ(doc.GetText(), L"abc");
  ASSERT_EQ(doc.GetColorCount(), 3);
  EXPECT_EQ(doc.GetColor(0), 0u);
  EXPECT_EQ(doc.GetColor(1), 0x0000FFu);
  EXPECT_EQ(doc.GetColor(2), 0xFF8000u);
  EXPECT_EQ(Changes(doc), (std::vector<Change>{{LRT_COLOR, 1, 2},
                                               {LRT_SIZE, 1, 40},
                                               {LRT_ITALIC, 1, 1},
                                               {LRT_SIZE, 2, 10},
                                               {LRT_COLOR, 2, 0},
                                               {LRT_ITALIC, 2, 0}}));
  // Defaults of words without numbers, and ulnone.
  LRichText d2;
  ASSERT_TRUE(ParseRtf("{\\rtf1{\\f\\fs\\cf\\b\\i\\ul x\\ulnone}}", &d2));
  EXPECT_EQ(Changes(d2), (std::vector<Change>{{LRT_FONT, 0, 0},
                                              {LRT_SIZE, 0, 10},
                                              {LRT_COLOR, 0, 0},
                                              {LRT_BOLD, 0, 1},
                                              {LRT_ITALIC, 0, 1},
                                              {LRT_UNDERLINE, 0, 1},
                                              {LRT_UNDERLINE, 1, 0},
                                              {LRT_BOLD, 1, 0},
                                              {LRT_ITALIC, 1, 0}}));
}

TEST(LRichTextRtf, MalformedInputFailsAndKeepsWhatWasRead) {
  const char* bad[] = {
      "{abc}}",                                 // one '}' too many
      "{\\abcdefghijklmnopqrstuvwxyzabcd x}",   // control word of 30 letters
      "{abc\\",                                 // backslash at the end
      "{\\'zz}",                                // not hexadecimal
      "{\\'4",                                  // truncated escape
  };
  for (const char* rtf : bad) {
    LRichText doc;
    EXPECT_FALSE(ParseRtf(rtf, &doc)) << rtf;
  }
  LRichText kept;
  EXPECT_FALSE(ParseRtf("{abc}}def", &kept));
  EXPECT_STREQ(kept.GetText(), L"abc");

  // Deep nesting and huge font indexes are refused rather than allocated.
  std::string deep(100000, '{');
  LRichText d;
  EXPECT_FALSE(ParseRtf(deep.c_str(), &d));
  LRichText f;
  EXPECT_TRUE(ParseRtf("{\\fonttbl{\\f2000000000\\fcharset0 X;}}{\\f2000000000 y}", &f));
  EXPECT_LT(f.GetFontCount(), 2);
  EXPECT_STREQ(f.GetText(), L"y");
  EXPECT_FALSE(ParseRtf(nullptr, &f));
}

// A file written once by LibreOffice Writer from tests/data's HTML page.
TEST(LRichTextRtf, ReadsLibreOfficeRtf) {
  std::string bytes;
  ASSERT_TRUE(ktest::ReadFileBytes(ktest::DataPath(L"libreoffice-styled.rtf"), &bytes));
  LRichText doc;
  ASSERT_TRUE(ParseRtf(bytes.c_str(), &doc));
  EXPECT_STREQ(doc.GetText(),
               L"Plain bold italic under red caf\u00e9 \u4e2d {braces} back\\slash\nSecond line\n");
  EXPECT_STREQ(doc.GetFontName(4), L"Arial");
  // "bold" is bold, "italic" italic, "under" underlined and "red" red.
  auto at = [&](int kind, uint32_t position) {
    int32_t value = kind == LRT_SIZE ? 10 : 0;
    for (const Change& c : Changes(doc))
      if (c.kind == kind && c.position <= position) value = c.value;
    return value;
  };
  EXPECT_EQ(at(LRT_BOLD, 6), 1);
  EXPECT_EQ(at(LRT_BOLD, 11), 0);
  EXPECT_EQ(at(LRT_ITALIC, 11), 1);
  EXPECT_EQ(at(LRT_ITALIC, 18), 0);
  EXPECT_EQ(at(LRT_UNDERLINE, 18), 1);
  EXPECT_EQ(at(LRT_UNDERLINE, 24), 0);
  EXPECT_EQ(doc.GetColor(at(LRT_COLOR, 24)), 0x0000FFu);
  EXPECT_EQ(doc.GetColor(at(LRT_COLOR, 0)), 0u);
  EXPECT_EQ(at(LRT_FONT, 0), 4);
}

TEST(LRichText, TablesChangesAndCopies) {
  LRichText doc;
  doc.text.Assign(L"abcdef");
  EXPECT_EQ(doc.AddFont(L"Arial"), 0);
  EXPECT_EQ(doc.AddFont(L"Tahoma"), 1);
  EXPECT_EQ(doc.AddFont(L"Arial"), 0);
  EXPECT_TRUE(doc.SetFontName(3, L"Far"));
  EXPECT_EQ(doc.GetFontCount(), 4);
  EXPECT_STREQ(doc.GetFontName(2), L"");
  EXPECT_STREQ(doc.GetFontName(9), L"");
  EXPECT_FALSE(doc.SetFontName(-1, L"x"));
  std::wstring longName(400, L'n');
  EXPECT_TRUE(doc.SetFontName(5, longName.c_str()));
  EXPECT_EQ(std::wstring(doc.GetFontName(5)).size(), 259u);
  EXPECT_EQ(doc.AddColor(0x112233), 0);
  EXPECT_EQ(doc.AddColor(0x112233), 0);

  ASSERT_TRUE(doc.InsertChange(4, LRT_BOLD, 0));
  ASSERT_TRUE(doc.InsertChange(1, LRT_BOLD, 1));
  ASSERT_TRUE(doc.InsertChange(1, LRT_ITALIC, 1));  // after the change already at 1
  EXPECT_EQ(Changes(doc),
            (std::vector<Change>{{LRT_BOLD, 1, 1}, {LRT_ITALIC, 1, 1}, {LRT_BOLD, 4, 0}}));

  LRichText copy(doc);
  EXPECT_TRUE(copy.Equals(doc));
  copy.RemoveChangesOfKind(LRT_ITALIC);
  EXPECT_FALSE(copy.Equals(doc));

  // Clearing [2, 5): the bold-off at 4 is removed and re-added at 5.
  copy.ClearChangesInRange(2, 5);
  EXPECT_EQ(Changes(copy), (std::vector<Change>{{LRT_BOLD, 1, 1}, {LRT_BOLD, 5, 0}}));
  // A change at the end of the range cancels the memory of its kind.
  copy.InsertChange(3, LRT_BOLD, 1);
  copy.ClearChangesInRange(2, 5);
  EXPECT_EQ(Changes(copy), (std::vector<Change>{{LRT_BOLD, 1, 1}, {LRT_BOLD, 5, 0}}));

  LRichText moved;
  moved.MoveFrom(doc);
  EXPECT_TRUE(moved.Equals(LRichText(moved)));
  EXPECT_STREQ(doc.GetText(), L"");
  EXPECT_EQ(doc.GetFontCount(), 0);
  EXPECT_EQ(doc.GetChanges(), nullptr);
  EXPECT_STREQ(moved.GetText(), L"abcdef");
}

TEST(LRichText, IteratorWalksChangesByPosition) {
  LRichText doc;
  doc.text.Assign(L"abcd");
  doc.InsertChange(0, LRT_BOLD, 1);
  doc.InsertChange(2, LRT_BOLD, 0);
  doc.InsertChange(2, LRT_SIZE, 30);
  LRichTextIterator it;
  it.BeginRange(doc, 1, 3);
  std::vector<std::pair<uint32_t, int>> seen;
  std::wstring units;
  while (it.Load()) {
    while (const LRichTextChange* c = it.NextChange()) seen.push_back({it.position, c->kind});
    units += it.unit;
    it.Advance();
  }
  EXPECT_EQ(units, L"bc");
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, int>>{{2, LRT_BOLD}, {2, LRT_SIZE}}));
}

}  // namespace

namespace {

TEST(LRichTextRtf, WritesEscapesUnicodeAndParagraphs) {
  struct Case {
    const wchar_t* text;
    const char* rtf;
  } cases[] = {
      {L"a\u4e2db", "{\\rtf1\\deff0 a\\uc0\\u20013 b}"},  // a space ends \deff0 before text
      {L"x\r\ny\r\n", "{\\rtf1\\deff0 x\\par y\\par }"},  // one paragraph per line
      {L"x\ny\rz", "{\\rtf1\\deff0 x\\par yz}"},          // the first break decides
      {L"{a\\b}", "{\\rtf1\\deff0 \\{a\\\\b\\}}"},        // RTF specials escaped
      {L"", "{\\rtf1\\deff0}"},                           // nothing follows the word
  };
  for (const auto& c : cases) {
    LRichText doc;
    doc.text.Assign(c.text);
    LStringA rtf;
    ASSERT_TRUE(doc.WriteRtf(&rtf));
    EXPECT_STREQ(rtf.Text(), c.rtf);
  }
}

TEST(LRichTextRtf, WrittenDocumentReadsBackEqual) {
  LRichText doc;
  doc.text.Assign(L"Hello World \u00e9\u4e2d {x}");
  doc.AddFont(L"Arial");
  doc.AddFont(L"Courier New");
  doc.AddColor(0x000000);
  doc.AddColor(0x3366CC);
  doc.InsertChange(0, LRT_FONT, 1);
  doc.InsertChange(0, LRT_SIZE, 24);
  doc.InsertChange(6, LRT_BOLD, 1);
  doc.InsertChange(6, LRT_COLOR, 1);
  doc.InsertChange(11, LRT_BOLD, 0);
  doc.InsertChange(11, LRT_COLOR, 0);
  doc.InsertChange(12, LRT_UNDERLINE, 1);
  doc.InsertChange(18, LRT_UNDERLINE, 0);
  LStringA rtf;
  ASSERT_TRUE(doc.WriteRtf(&rtf));
  EXPECT_NE(std::string(rtf.Text()).find("{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset0 Courier New;}}"),
            std::string::npos)
      << rtf.Text();
  EXPECT_NE(std::string(rtf.Text()).find("{\\colortbl \\red0\\green0\\blue0;\\red204\\green102\\blue51;}"),
            std::string::npos);
  LRichText back;
  ASSERT_TRUE(ParseRtf(rtf.Text(), &back));
  EXPECT_TRUE(back.Equals(doc)) << rtf.Text();
}

}  // namespace

namespace {

// Writes the document and reads it back; "" when the copy is equal, else what
// went wrong.
std::string RoundTripFault(const LRichText& doc) {
  LStringA rtf;
  if (!doc.WriteRtf(&rtf)) return "not written";
  if (std::strlen(rtf.Text()) != static_cast<size_t>(rtf.length)) return "a NUL in the written RTF";
  LRichText back;
  if (!ParseRtf(rtf.Text(), &back)) return std::string("not read back: ") + rtf.Text();
  if (!back.Equals(doc)) return std::string("read back different: ") + rtf.Text();
  return "";
}

TEST(LRichTextRtf, TextAfterAControlWordKeepsLeadingDigitsAndSpaces) {
  // Each text alone (nothing but "\deff0" before it), then after a change and
  // after both tables.
  const wchar_t* texts[] = {L"2024 Report", L"  x", L" ", L"0", L"-1", L"7\u4e2d", L"\\9", L"12\n3"};
  for (const wchar_t* text : texts) {
    LRichText plain;
    plain.text.Assign(text);
    EXPECT_EQ(RoundTripFault(plain), "") << "plain";
    LRichText styled(plain);
    styled.InsertChange(0, LRT_BOLD, 1);
    styled.InsertChange(0, LRT_SIZE, 0);
    EXPECT_EQ(RoundTripFault(styled), "") << "styled";
    LRichText tables(plain);
    tables.AddFont(L"Arial");
    tables.AddColor(0x102030);
    EXPECT_EQ(RoundTripFault(tables), "") << "tables";
  }
  // Switches and numbers keep values that a bare word would not give back.
  LRichText values;
  values.text.Assign(L"ab");
  values.InsertChange(0, LRT_BOLD, 5);
  values.InsertChange(1, LRT_ITALIC, -2);
  values.InsertChange(1, LRT_UNDERLINE, 1);
  values.InsertChange(2, LRT_COLOR, 0);
  EXPECT_EQ(RoundTripFault(values), "");

  // Files written before the writer ended "\deff0" read as they were meant:
  // an RTF number never starts with 0, so "\deff0" followed by digits is the
  // word and then text.
  struct Case {
    const char* rtf;
    const wchar_t* text;
  } old[] = {
      {"{\\rtf1\\deff02024 Report}", L"2024 Report"},
      {"{\\rtf1\\deff00}", L"0"},
      {"{\\rtf1\\deff0-5}", L"-5"},
      {"{\\rtf1\\deff0 2024}", L"2024"},
      {"{\\rtf1\\deff12 x}", L"x"},
  };
  for (const auto& c : old) {
    LRichText doc;
    EXPECT_TRUE(ParseRtf(c.rtf, &doc)) << c.rtf;
    EXPECT_STREQ(doc.GetText(), c.text) << c.rtf;
  }
}

TEST(LRichTextRtf, FontNamesWithRtfSpecialsReadBack) {
  LRichText doc;
  doc.text.Assign(L"abcdef");
  const wchar_t* names[] = {L"Brace{Face}", L"Back\\slash", L"Caf\u00e9 \u00c9", L"\u4e2d\u6587",
                            L" Spaced ",    L"9 Digits",    L"Tab\tLine\n"};
  int index = 0;
  for (const wchar_t* name : names) {
    ASSERT_EQ(doc.AddFont(name), index);
    doc.InsertChange(index % 6, LRT_FONT, index);
    ++index;
  }
  EXPECT_EQ(RoundTripFault(doc), "");
  LStringA rtf;
  ASSERT_TRUE(doc.WriteRtf(&rtf));
  EXPECT_NE(std::string(rtf.Text()).find("Brace\\{Face\\};"), std::string::npos) << rtf.Text();
  EXPECT_NE(std::string(rtf.Text()).find("Back\\\\slash;"), std::string::npos) << rtf.Text();
}

TEST(LRichTextRtf, NulUnitsAreDropped) {
  struct Case {
    const char* rtf;
    const wchar_t* text;
  } cases[] = {
      {"{\\u0?a}", L"a"},          // \u of 0
      {"{\\u-?b}", L"b"},          // a sign without digits
      {"{\\u65536?c}", L"c"},      // 0 modulo 65536
      {"{\\'00d}", L"d"},          // a hex NUL
      {"{x\\'00\\'41y}", L"xAy"},  // a NUL inside a run of hex bytes
      {"{\\uc0\\u0 e}", L"e"},     // no fallback to skip
  };
  for (const auto& c : cases) {
    LRichText doc;
    EXPECT_TRUE(ParseRtf(c.rtf, &doc)) << c.rtf;
    EXPECT_STREQ(doc.GetText(), c.text) << c.rtf;
    EXPECT_EQ(doc.GetLength(), static_cast<int>(std::wcslen(c.text))) << c.rtf;
  }
  LRichText names;
  ASSERT_TRUE(ParseRtf("{\\fonttbl{\\f0 A\\'00B\\u0?C;}}", &names));
  EXPECT_STREQ(names.GetFontName(0), L"ABC");

  // A NUL put in by a caller is never written.
  LRichText doc;
  doc.text.Assign(L"ab");
  doc.text.AppendChar(0);
  doc.text.AppendChar(L'c');
  LStringA rtf;
  ASSERT_TRUE(doc.WriteRtf(&rtf));
  EXPECT_EQ(std::strlen(rtf.Text()), static_cast<size_t>(rtf.length));
  EXPECT_STREQ(rtf.Text(), "{\\rtf1\\deff0 abc}");
}

TEST(LRichTextRtf, TableNumbersDoNotSizeTheTables) {
  // A font number far beyond the entries the input defines takes one slot,
  // and the text's number finds it; numbers outside the table stay as they
  // are and make no table.
  struct Case {
    const char* rtf;
    int fonts;
    int colors;
    const wchar_t* fontOfX;
  } cases[] = {
      {"{\\rtf1{\\fonttbl{\\f32767 A;}}\\f32767 x}", 1, 0, L"A"},
      {"{\\fonttbl{\\f99999999 A;}}{\\f99999999 x}", 1, 0, L"A"},
      {"{\\fonttbl{\\f0 T;}{\\f1 B;}{\\f31500 C;}{\\f31501 D;}}\\f31501 x", 4, 0, L"D"},
      {"{\\fonttbl{\\f1 B;}{\\f0 A;}}{\\f0 x}", 2, 0, L"A"},
      {"{\\fonttbl{\\f0 A;}{\\f0 B;}}\\f0 x", 1, 0, L"B"},
      {"{\\rtf1\\cf1000000\\f1000000 x}", 0, 0, L""},
      {"{\\colortbl;\\red1;}\\cf1000000 x", 0, 2, L""},
  };
  for (const auto& c : cases) {
    LRichText doc;
    EXPECT_TRUE(ParseRtf(c.rtf, &doc)) << c.rtf;
    EXPECT_EQ(doc.GetFontCount(), c.fonts) << c.rtf;
    EXPECT_EQ(doc.GetColorCount(), c.colors) << c.rtf;
    int32_t font = 0;
    for (const Change& change : ChangesOf(doc, LRT_FONT)) font = change.value;
    EXPECT_STREQ(doc.GetFontName(font), c.fontOfX) << c.rtf;
    LStringA rtf;
    ASSERT_TRUE(doc.WriteRtf(&rtf));
    EXPECT_LT(rtf.length, 200) << c.rtf;
    EXPECT_EQ(RoundTripFault(doc), "") << c.rtf;
  }
  // Documents numbered from 0 in order keep their numbers as indexes.
  LRichText sequential;
  ASSERT_TRUE(ParseRtf("{\\fonttbl{\\f0 A;}{\\f1 B;}{\\f2 C;}}\\f2 x\\f1 y", &sequential));
  EXPECT_EQ(ChangesOf(sequential, LRT_FONT), (std::vector<Change>{{LRT_FONT, 0, 2}, {LRT_FONT, 1, 1}}));
  EXPECT_STREQ(sequential.GetFontName(2), L"C");
}

TEST(LRichTextRtf, ManyChangesAndTableEntriesReadBack) {
  // Thousands of table entries and changes: order and values survive growth.
  std::string rtf = "{\\rtf1{\\fonttbl";
  for (int i = 0; i < 3000; ++i) rtf += "{\\f" + std::to_string(i) + " F" + std::to_string(i) + ";}";
  rtf += "}{\\colortbl";
  for (int i = 0; i < 3000; ++i) rtf += "\\red" + std::to_string(i % 256) + ";";
  rtf += "}";
  for (int i = 0; i < 3000; ++i) rtf += "\\f" + std::to_string(2999 - i) + "\\cf" + std::to_string(i) + " x";
  rtf += "}";
  LRichText doc;
  ASSERT_TRUE(ParseRtf(rtf.c_str(), &doc));
  ASSERT_EQ(doc.GetFontCount(), 3000);
  ASSERT_EQ(doc.GetColorCount(), 3000);
  EXPECT_STREQ(doc.GetFontName(2999), L"F2999");
  EXPECT_EQ(doc.GetColor(2999), 2999u % 256);
  std::vector<Change> fonts = ChangesOf(doc, LRT_FONT);
  ASSERT_EQ(fonts.size(), 3000u);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(fonts[i], (Change{LRT_FONT, static_cast<uint32_t>(i), 2999 - i}));
  EXPECT_EQ(RoundTripFault(doc), "");
  // Inserting before the end still keeps position order.
  doc.InsertChange(5, LRT_BOLD, 1);
  doc.AddChange(LRT_BOLD, 0);
  uint32_t last = 0;
  for (const Change& c : Changes(doc)) {
    EXPECT_LE(last, c.position);
    last = c.position;
  }
  EXPECT_EQ(Changes(doc).back(), (Change{LRT_BOLD, 3000, 0}));
  // Removing the last changes moves the end that appending starts from.
  doc.RemoveChangesOfKind(LRT_BOLD);
  doc.ClearChangesInRange(2990, 0xFFFFFFFFu);
  doc.AddChange(LRT_ITALIC, 1);
  ASSERT_EQ(Changes(doc).size(), 2 * 2990u + 1);
  EXPECT_EQ(Changes(doc).back(), (Change{LRT_ITALIC, 3000, 1}));
  EXPECT_EQ(Changes(doc)[2 * 2990 - 1], (Change{LRT_COLOR, 2989, 2989}));
}

// A file written by another word processor, damaged in every way: whatever the
// reader takes in (whole, or up to where it refused) is written without a NUL
// and reads back as the same document.
TEST(LRichTextRtf, DamagedRtfWritesWhatItRead) {
  std::string good;
  ASSERT_TRUE(ktest::ReadFileBytes(ktest::DataPath(L"libreoffice-styled.rtf"), &good));
  auto read = [](const std::string& bytes) {
    LRichText doc;
    const bool parsed = ParseRtf(bytes.c_str(), &doc);
    EXPECT_EQ(RoundTripFault(doc), "");
    return parsed ? ktest::ReadOutcome::kAccepted : ktest::ReadOutcome::kRefused;
  };
  ktest::DamagedInputOptions options;
  options.reader = "rtf";
  options.cutsRefused = false;  // a cut file is read up to its end, groups left open
  EXPECT_GE(ktest::RunDamagedInputs(good, options, read).inputs, options.minimumInputs);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\rtf"), "rtf", read);
}

}  // namespace
