#include "gen/LTextFile.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "KDamagedInput.h"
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

// One line as a plain loop over the bytes finds it, and the offset after its
// line end.
template <typename Char>
struct SplitLine {
  std::basic_string<Char> text;
  size_t end;
};

// The line rule, one unit at a time: CR and LF end a line; the other
// character right after it belongs to the same line end (CR LF and LF CR),
// or only LF after CR when lfCrPairs is false.
template <typename Char>
std::vector<SplitLine<Char>> SplitLines(const std::basic_string<Char>& text, bool lfCrPairs = true) {
  std::vector<SplitLine<Char>> lines;
  for (size_t i = 0; i < text.size();) {
    size_t j = i;
    while (j < text.size() && text[j] != '\r' && text[j] != '\n') ++j;
    SplitLine<Char> line{text.substr(i, j - i), j};
    if (j < text.size()) {
      const Char other = text[j] == '\r' ? '\n' : '\r';
      line.end = ++j;
      if (j < text.size() && text[j] == other && (lfCrPairs || other == '\n')) line.end = ++j;
    }
    lines.push_back(line);
    i = j;
  }
  return lines;
}

// Lines of 0 to 30,000 bytes, each length with every kind of line end; the
// lengths put line ends on and around the edges of the blocks the LFile
// line readers take (256 bytes, then 1,024, 4,096 and 8,192: 255 + CR LF
// puts the CR last in the first block and its LF first in the next).
std::string LinesAcrossBlockEdges() {
  const size_t lengths[] = {0,    1,    254,  255,  256,  257,   1279,  1280, 1281,
                            5375, 5376, 8191, 8192, 8193, 13567, 13568, 30000};
  const char* const ends[] = {"\r\n", "\n\r", "\n", "\r", "\r\r", "\n\n"};
  std::string text;
  int k = 0;
  for (size_t length : lengths) {
    for (const char* end : ends) {
      for (size_t i = 0; i < length; ++i, ++k)
        text += k % 41 == 40 ? '\xC3' : k % 41 == 0 ? '\xA9' : char('a' + k % 26);
      text += end;
    }
  }
  return text + "the last line has no end";
}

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

TEST(LTextFile, LineReadersOnAnLFileSplitAtEveryBlockEdgeAndStopRightAfterTheLine) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"edges.txt");
  const std::string text = LinesAcrossBlockEdges();
  ASSERT_TRUE(ktest::WriteFileBytes(path, text));
  const std::vector<SplitLine<char>> expected = SplitLines(text);
  ASSERT_GT(expected.size(), 17u * 6u);

  struct Reader {
    const char* name;
    bool (*read)(LFile& file, std::string* line);
    size_t kept;        // bytes of a line kept
    bool throughUtf16;  // converted into 259 units and back here
  } readers[] = {
      {"ReadLineA",
       [](LFile& file, std::string* line) {
         LStringA got;
         const bool more = ReadLineA(file, &got);
         line->assign(got.Text(), got.length);
         return more;
       },
       SIZE_MAX, false},
      {"ReadLineBytes",
       [](LFile& file, std::string* line) {
         char got[L_LINE_BYTES];
         const bool more = ReadLineBytes(file, got);
         *line = got;
         return more;
       },
       L_LINE_BYTES - 1, false},
      {"ReadLineUtf8",
       [](LFile& file, std::string* line) {
         wchar_t got[L_TEXT_BUFFER];
         const bool more = ReadLineUtf8(file, got);
         *line = LUtf8Text(got).Text();
         return more;
       },
       L_LINE_BYTES - 1, true},
  };
  for (const Reader& r : readers) {
    LFile file = LFile::OpenForReadNoRetry(path.c_str());
    ASSERT_TRUE(file.IsOpen());
    std::string line;
    for (size_t i = 0; i < expected.size(); ++i) {
      ASSERT_TRUE(r.read(file, &line)) << r.name << " line " << i;
      std::string want = expected[i].text.substr(0, r.kept);
      if (r.throughUtf16) {
        wchar_t wide[L_TEXT_BUFFER];
        want = LUtf8Text(Utf8ToWide260(wide, want.c_str())).Text();
      }
      ASSERT_EQ(line, want) << r.name << " line " << i;
      ASSERT_EQ(file.Tell(), expected[i].end) << r.name << " line " << i;
    }
    EXPECT_FALSE(r.read(file, &line)) << r.name;
    EXPECT_EQ(line, "") << r.name;
  }
}

TEST(LTextFile, LineReadsMixWithOtherReadsAndSeeks) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"mixed.txt");
  const std::string text = "alpha\r\nbeta\n\rgamma\rdelta\n" + std::string(9000, 'x') + "\r\nomega";
  ASSERT_TRUE(ktest::WriteFileBytes(path, text));
  LFile file = LFile::OpenForReadNoRetry(path.c_str());
  LStringA line;
  char bytes[L_LINE_BYTES];

  ASSERT_TRUE(ReadLineA(file, &line));
  EXPECT_STREQ(line.Text(), "alpha");
  char four[5] = {};
  ASSERT_EQ(file.Read(four, 4), 4u);  // a plain read goes on right after the line
  EXPECT_STREQ(four, "beta");
  ASSERT_TRUE(ReadLineA(file, &line));  // the LF CR left of that line
  EXPECT_STREQ(line.Text(), "");
  ASSERT_TRUE(file.Skip(2));
  ASSERT_TRUE(ReadLineBytes(file, bytes));
  EXPECT_STREQ(bytes, "mma");
  EXPECT_EQ(file.Tell(), text.find("delta"));
  ASSERT_TRUE(file.SeekTo(text.find("lta")));
  ASSERT_TRUE(ReadLineA(file, &line));
  EXPECT_STREQ(line.Text(), "lta");
  ASSERT_TRUE(ReadLineA(file, &line));
  EXPECT_EQ(line.length, 9000);
  EXPECT_EQ(file.Tell(), text.find("omega"));
  EXPECT_EQ(file.ReadByte(), 'o');
  ASSERT_TRUE(file.Skip(-3));  // back over "\r\no": an empty line, then omega
  ASSERT_TRUE(ReadLineBytes(file, bytes));
  EXPECT_STREQ(bytes, "");
  wchar_t wide[L_TEXT_BUFFER];
  ASSERT_TRUE(ReadLineUtf8(file, wide));
  EXPECT_STREQ(wide, L"omega");
  EXPECT_EQ(file.Tell(), text.size());
  EXPECT_FALSE(ReadLineA(file, &line));
  ASSERT_TRUE(file.SeekTo(0));
  ASSERT_TRUE(ReadLineBytes(file, bytes));
  EXPECT_STREQ(bytes, "alpha");
  EXPECT_EQ(file.Tell(), 7u);
}

// A representative line-oriented text, damaged every way the shared run knows:
// every reader takes each copy to its end without harm, and what they give
// agrees with a plain loop over the damaged bytes.
TEST(LTextFile, DamagedTextFilesAreReadToTheirEnd) {
  ktest::TempDir dir;
  const std::wstring path = dir.File(L"manifest.txt");
  const std::string good = kBomUtf8 +
                           "# Sample projects\r\n"
                           "Intro caf\xC3\xA9.apj\r\n"
                           "\r\n"
                           "Titles \xE6\x97\xA5\xE6\x9C\xAC\n"
                           "Emoji \xF0\x9F\x98\x80\r"
                           "C:\\Samples\\Logo.apj\n\r"
                           "last line without an end";
  auto read = [&](const std::string& bytes) {
    if (!ktest::OverwriteFileBytes(path, bytes)) {
      ADD_FAILURE() << "the damaged copy could not be written";
      return ktest::ReadOutcome::kRefused;
    }
    // The LFile line reader: the plain loop's lines, to the end of the file.
    LFile file = LFile::OpenForReadNoRetry(path.c_str());
    LStringA line;
    std::vector<std::string> read;
    while (read.size() <= bytes.size() && ReadLineA(file, &line)) read.emplace_back(line.Text(), line.length);
    std::vector<std::string> want;
    for (const SplitLine<char>& l : SplitLines(bytes)) want.push_back(l.text);
    EXPECT_EQ(read, want);
    EXPECT_EQ(file.Tell(), bytes.size());
    file.Close();

    // The text reader: the non-empty lines after a UTF-8 mark, CR LF pairs
    // only, each up to its first 0 byte; UTF-16 files go through a copy.
    std::vector<std::string> textLines;
    LTextFileReader reader;
    for (bool more = reader.Open(path.c_str()); more && textLines.size() <= bytes.size(); more = reader.Next()) {
      textLines.push_back(reader.LineUtf8());
      EXPECT_NE(reader.Line()[0], 0);
      EXPECT_EQ(wcspbrk(reader.Line(), L"\r\n"), nullptr);
    }
    reader.Close();
    if (bytes.compare(0, 2, kBomLe) != 0) {
      const bool marked = bytes.compare(0, 3, kBomUtf8) == 0;
      std::vector<std::string> nonEmpty;
      for (const SplitLine<char>& l : SplitLines(bytes.substr(marked ? 3 : 0), false)) {
        const std::string upToZero = l.text.substr(0, l.text.find('\0')).substr(0, 7999);
        if (!upToZero.empty()) nonEmpty.push_back(upToZero);
      }
      EXPECT_EQ(textLines, nonEmpty);
    }

    // The whole text: for well-formed UTF-8 without a mark or 0 bytes, the
    // decoded text split into lines gives the line reader's lines decoded.
    LString whole;
    EXPECT_TRUE(ReadTextFile(path.c_str(), &whole));
    if (bytes.find('\0') == std::string::npos && bytes.compare(0, 2, kBomLe) != 0 && bytes.compare(0, 2, kBomBe) != 0 &&
        bytes.compare(0, 3, kBomUtf8) != 0 && IsUtf8Text(bytes.c_str())) {
      std::vector<std::wstring> decoded;
      for (const std::string& l : read) {
        LString w;
        w.AssignUtf8(l.c_str());
        decoded.push_back(w.Text());
      }
      std::vector<std::wstring> split;
      for (const SplitLine<wchar_t>& l : SplitLines(std::wstring(whole.Text()))) split.push_back(l.text);
      EXPECT_EQ(split, decoded);
    }
    return ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "textfile";
  options.cutsRefused = false;  // every prefix of a text is a text
  EXPECT_GE(ktest::RunDamagedInputs(good, options, read).inputs, options.minimumInputs);
  ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\textfile"), "textfile", read);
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
