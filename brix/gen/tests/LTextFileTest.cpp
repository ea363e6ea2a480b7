#include "gen/LTextFile.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "KTestSupport.h"
#include "gen/LCsvFieldReader.h"
#include "gen/LFile.h"

namespace {

std::string Utf16Le(const std::wstring& text) {
  std::string bytes;
  for (wchar_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

std::string Utf16Be(const std::wstring& text) {
  std::string bytes;
  for (wchar_t c : text) {
    bytes += static_cast<char>(c >> 8);
    bytes += static_cast<char>(c & 0xFF);
  }
  return bytes;
}

std::vector<std::wstring> ReadAllLines(const std::wstring& path, std::wstring* tempPath = nullptr) {
  std::vector<std::wstring> lines;
  LTextFileReader reader;
  for (bool more = reader.Open(path.c_str()); more; more = reader.Next()) {
    lines.push_back(reader.Line());
    if (tempPath) *tempPath = reader.TempPath();
  }
  EXPECT_STREQ(reader.Line(), L"");
  return lines;
}

const std::string kBomLe = "\xFF\xFE", kBomBe = "\xFE\xFF", kBomUtf8 = "\xEF\xBB\xBF";

}  // namespace

TEST(LTextFileReader, ReadsUtf8AndUtf16LinesSkippingEmptyOnes) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"manifest.txt");
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::wstring> lines;
  } cases[] = {
      {"plain", "one\r\ntwo\n\nthree", {L"one", L"two", L"three"}},
      {"UTF-8 mark", kBomUtf8 + "caf\xC3\xA9\r\n\r\nx", {L"caf\u00e9", L"x"}},
      {"UTF-16", kBomLe + Utf16Le(L"caf\u00e9\r\n\r\n\u65e5\u672c\r\n"), {L"caf\u00e9", L"\u65e5\u672c"}},
      {"UTF-16 odd end", kBomLe + Utf16Le(L"ab") + "c", {L"ab"}},
      {"UTF-16 with 0 units", kBomLe + Utf16Le(std::wstring(L"a\0b\nc", 5)), {L"ab", L"c"}},
      {"only empty lines", "\r\n\n\r\n", {}},
      {"empty", "", {}},
      {"UTF-8 mark only", kBomUtf8, {}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(ktest::WriteFileBytes(path, c.bytes));
    EXPECT_EQ(ReadAllLines(path), c.lines) << c.what;
  }
  LTextFileReader reader;
  EXPECT_FALSE(reader.Open(dir.File(L"missing.txt").c_str()));
}

TEST(LTextFileReader, Utf16IsReadThroughATemporaryCopyThatCloseDeletes) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"wide.txt");
  ASSERT_TRUE(ktest::WriteFileBytes(path, kBomLe + Utf16Le(L"first\r\nsecond")));
  LTextFileReader reader;
  ASSERT_TRUE(reader.Open(path.c_str()));
  const std::wstring temp = reader.TempPath();
  ASSERT_FALSE(temp.empty());
  std::string copy;
  ASSERT_TRUE(ktest::ReadFileBytes(temp, &copy));
  EXPECT_EQ(copy, "first\r\nsecond");
  reader.Close();
  EXPECT_FALSE(PathExists(temp.c_str()));
}

TEST(LTextFileReader, SurrogatePairsSplitAtABlockEdgeComeOutWhole) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"emoji.txt");
  const std::wstring face = L"\U0001F600";  // a surrogate pair
  // Blocks of 2,048 bytes start after the mark: unit 1023 is the last of the
  // first block, so the pair straddles the edge; a second pair straddles the
  // edge after unit 2047.
  const std::wstring first = std::wstring(1023, L'a') + face;
  const std::wstring second = std::wstring(2047 - 1025 - 2, L'b') + face + L"z";
  ASSERT_EQ(first.size() + 2 + 2047 - 1025 - 2, 2047u);
  ASSERT_TRUE(ktest::WriteFileBytes(path, kBomLe + Utf16Le(first + L"\r\n" + second)));
  EXPECT_EQ(ReadAllLines(path), (std::vector<std::wstring>{first, second}));
}

TEST(LTextFile, WholeFilesByTheirMarks) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"text.txt");
  struct Case {
    const char* what;
    std::string bytes;
    std::wstring text;
  } cases[] = {
      {"UTF-16 big-endian", kBomBe + Utf16Be(L"caf\u00e9 \U0001F600"), L"caf\u00e9 \U0001F600"},
      {"UTF-16 little-endian", kBomLe + Utf16Le(L"caf\u00e9\r\n"), L"caf\u00e9\r\n"},
      {"UTF-8 mark", kBomUtf8 + "caf\xC3\xA9", L"caf\u00e9"},
      {"UTF-8", "caf\xC3\xA9", L"caf\u00e9"},
      {"ANSI", "caf\xE9", L"caf\u00e9"},  // not UTF-8: the ANSI code page (1252 here)
      {"empty", "", L""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(ktest::WriteFileBytes(path, c.bytes));
    LString text;
    ASSERT_TRUE(ReadTextFile(path.c_str(), &text)) << c.what;
    EXPECT_EQ(std::wstring(text.Text()), c.text) << c.what;
  }
  LString text;
  EXPECT_FALSE(ReadTextFile(dir.File(L"missing.txt").c_str(), &text));

  // Written as UTF-16 with its mark, read back whole.
  ASSERT_TRUE(WriteTextFileUtf16(path.c_str(), L"\u65e5\u672c\r\nx"));
  std::string bytes;
  ASSERT_TRUE(ktest::ReadFileBytes(path, &bytes));
  EXPECT_EQ(bytes, kBomLe + Utf16Le(L"\u65e5\u672c\r\nx"));
  ASSERT_TRUE(ReadTextFile(path.c_str(), &text));
  EXPECT_STREQ(text.Text(), L"\u65e5\u672c\r\nx");

  // Raw forms: bytes as they are, UTF-16 units with an odd last byte ignored.
  ASSERT_TRUE(ktest::WriteFileBytes(path, Utf16Le(L"ab") + "c"));
  LStringA raw;
  ASSERT_TRUE(ReadFileToStringA(path.c_str(), &raw));
  EXPECT_EQ(raw.length, 5);
  ASSERT_TRUE(ReadFileToStringW(path.c_str(), &text));
  EXPECT_STREQ(text.Text(), L"ab");
}

TEST(LTextFile, LinesOnAFileInUtf8) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"lines.txt");
  {
    LFile file = LFile::InitCreate(path.c_str());
    ASSERT_TRUE(WriteLineUtf8(file, L"caf\u00e9"));
    ASSERT_TRUE(WriteTextUtf8(file, L"\u65e5"));
    ASSERT_TRUE(WriteLineA(file, ""));
    ASSERT_TRUE(WriteLineA(file, std::string(1000, 'L').c_str()));
    ASSERT_TRUE(WriteTextA(file, "end"));
  }
  std::string bytes;
  ASSERT_TRUE(ktest::ReadFileBytes(path, &bytes));
  EXPECT_EQ(bytes.substr(0, 12), "caf\xC3\xA9\r\n\xE6\x97\xA5\r\n");

  LFile file = LFile::OpenForReadNoRetry(path.c_str());
  wchar_t line[MAX_PATH];
  ASSERT_TRUE(ReadLineUtf8(file, line));
  EXPECT_STREQ(line, L"caf\u00e9");
  ASSERT_TRUE(ReadLineUtf8(file, line));
  EXPECT_STREQ(line, L"\u65e5");
  LStringA longLine;
  ASSERT_TRUE(ReadLineA(file, &longLine));  // any length
  EXPECT_EQ(std::string(longLine.Text()), std::string(1000, 'L'));
  ASSERT_TRUE(ReadLineA(file, &longLine));
  EXPECT_STREQ(longLine.Text(), "end");
  EXPECT_FALSE(ReadLineA(file, &longLine));
  EXPECT_STREQ(longLine.Text(), "");
}

TEST(LTextFile, CsvFieldsAndUtf8Strings) {
  LString csv;
  ASSERT_TRUE(AppendCsvField(&csv, L"say \"hi\"\t"));
  EXPECT_STREQ(csv.Text(), L"\"say \"\"hi\"\" \"");
  ASSERT_TRUE(AppendCsvField(&csv, L""));
  EXPECT_STREQ(csv.Text(), L"\"say \"\"hi\"\" \",\"\"");

  // What AppendCsvField writes, the field reader takes back apart.
  LCsvFieldReader reader(csv.Text());
  wchar_t a[MAX_PATH], b[MAX_PATH], c[MAX_PATH] = L"stale";
  CopyCsvFields(&reader, a, b, c, static_cast<wchar_t*>(nullptr));
  EXPECT_STREQ(a, L"say \"hi\" ");
  EXPECT_STREQ(b, L"");
  EXPECT_STREQ(c, L"");  // the fields ran out

  LStringA utf8;
  ASSERT_TRUE(AssignUtf8Wide(&utf8, L"caf\u00e9 \U0001F600"));
  EXPECT_STREQ(utf8.Text(), "caf\xC3\xA9 \xF0\x9F\x98\x80");
  ASSERT_TRUE(AssignUtf8Wide(&utf8, L"abcdef", 3));
  EXPECT_STREQ(utf8.Text(), "abc");
  // Above 200,000 / 6 units the exact size is asked for.
  const std::wstring large(50000, L'\u00e9');
  LString wide;
  ASSERT_TRUE(wide.Assign(large.c_str()));
  ASSERT_TRUE(AssignUtf8Wide(&utf8, wide));
  EXPECT_EQ(utf8.length, 100000);
  ASSERT_TRUE(AssignUtf8Wide(&utf8, L""));
  EXPECT_EQ(utf8.length, 0);
}
