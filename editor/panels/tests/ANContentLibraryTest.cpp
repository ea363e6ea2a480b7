#include "panels/ANContentLibrary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KDamagedInput.h"
#include "gen/LFile.h"
#include "gen/LPath.h"
#include "gen/LRegistry.h"
#include "gen/LSettings.h"
#include "panels/ANStockDialog.h"

namespace {

// Each entry as "D:name" (folder) or "R:f1|f2|..." (row).
std::vector<std::wstring> Entries(const std::string& text, int fields) {
  std::vector<ANContentIndexEntry> entries;
  EXPECT_EQ(ReadContentIndex(text.data(), text.size(), fields, &entries), ANContentIndexRead::kRead) << text;
  std::vector<std::wstring> out;
  for (const ANContentIndexEntry& e : entries) {
    std::wstring line = e.folder ? L"D:" : L"R:";
    for (size_t i = 0; i < e.fields.size(); ++i) line += (i ? L"|" : L"") + e.fields[i];
    out.push_back(line);
  }
  return out;
}

// The lines of a catalogue index: line breaks of every kind, folder lines,
// missing and long fields, long lines, and names that may not become local
// file names.
TEST(ContentIndex, LinesFoldersAndRows) {
  const std::string longName(300, 'n');
  const std::string longLine = "a," + std::string(1100, 'x');
  const struct {
    std::string text;
    int fields;
    std::vector<std::wstring> entries;
  } rows[] = {
      {"Birds/index.csv\nRain,0:05,0.4,Ann,Qorvel\n", 5, {L"D:Birds", L"R:Rain|0:05|0.4|Ann|Qorvel"}},
      {"a,1\r\nb,2\rc,3\n\rd,4\r\n\r\ne,5", 2, {L"R:a|1", L"R:b|2", L"R:c|3", L"R:d|4", L"R:e|5"}},
      {"Water\\index.csv\nSea Side/index.txt\nx/index2.csv\n", 2, {L"D:Water", L"D:Sea Side"}},
      {"only\n", 5, {L"R:only||||"}},
      {"a,b,c,d,e,f,g\n", 3, {L"R:a|b|c"}},
      {"\xEF\xBB\xBF" "Caf\xC3\xA9,12\n", 2, {L"R:Caf\u00E9|12"}},
      {longName + ",1\n", 2, {}},
      {"n," + longName + "\n", 2, {L"R:n|" + std::wstring(259, L'n')}},
      {longLine + "\nnext,2\n", 2, {L"R:a|" + std::wstring(259, L'x'), L"R:next|2"}},
      // Names that would leave the library's folder or alias another file.
      {"../index.csv\n..\\up,1\nC:x,1\nsub/dir,1\nCON,1\nend.,1\n a,1\nindex.csv\ngood,1\n", 2, {L"R:good|1"}},
      {"a/b/index.csv\n,1\n\n", 2, {}},
      {"", 2, {}},
  };
  for (const auto& row : rows) EXPECT_EQ(Entries(row.text, row.fields), row.entries) << row.text;
}

// Bytes that are no UTF-8 text are no catalogue at all.
TEST(ContentIndex, BytesThatAreNoTextAreDamaged) {
  const std::string damaged[] = {std::string("a,1\n\0b,2\n", 9), "a,\xC3\n", "\xFF\xFE" "a\0,\0", "\x80\x81"};
  for (const std::string& bytes : damaged) {
    std::vector<ANContentIndexEntry> entries;
    EXPECT_EQ(ReadContentIndex(bytes.data(), bytes.size(), 2, &entries), ANContentIndexRead::kDamaged) << bytes;
    EXPECT_TRUE(entries.empty());
  }
}

// Damaged indexes: whatever is read gives rows of the asked field count
// whose name is a plain file name, and folders of plain names.
TEST(ContentIndex, DamagedIndexes) {
  const std::string good =
      "Animals/index.csv\r\nBirds Singing,0:12,0.2,Ann Lee,Qorvel\r\nRain \xC3\xA9t\xC3\xA9,1:02,1.1,,Qorvel\r\n"
      "Weather\\index.csv\r\n";
  auto read = [](const std::string& bytes) {
    std::vector<ANContentIndexEntry> entries;
    if (ReadContentIndex(bytes.data(), bytes.size(), 5, &entries) != ANContentIndexRead::kRead)
      return ktest::ReadOutcome::kRefused;
    for (const ANContentIndexEntry& e : entries) {
      EXPECT_EQ(e.fields.size(), e.folder ? 1u : 5u);
      EXPECT_TRUE(IsContentFileName(e.fields[0])) << std::string(e.fields[0].begin(), e.fields[0].end());
      for (const std::wstring& field : e.fields) EXPECT_LE(field.size(), 259u);
    }
    return entries.empty() ? ktest::ReadOutcome::kRefused : ktest::ReadOutcome::kAccepted;
  };
  ktest::DamagedInputOptions options;
  options.reader = "content-index";
  options.minimumInputs = 3000;
  options.seededInputs = 800;
  options.cutsRefused = false;  // a cut index is a shorter one
  const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(good, options, read);
  EXPECT_EQ(tally.failed, 0u);
  EXPECT_GT(tally.refused, 0u);
}

// Addresses in URL form: UTF-8 bytes percent-encoded, the kept characters,
// backslashes in the clip-art form, and addresses that do not fit.
TEST(ContentIndex, UrlEncoding) {
  const struct {
    const wchar_t* address;
    bool slashBackslash;
    size_t size;
    const wchar_t* url;  // null: refused
  } rows[] = {
      {L"http://127.0.0.1:8000/stock/audio/Birds/Rain drops.ns", false, 260,
       L"http://127.0.0.1:8000/stock/audio/Birds/Rain%20drops.ns"},
      {L"h/Caf\u00E9 \u00FC!~_-.", false, 260, L"h/Caf%C3%A9%20%C3%BC!~_-."},
      {L"a\\b c", false, 260, L"a\\b%20c"},
      {L"a\\b c", true, 260, L"a/b%20c"},
      {L"q?x=1&y=#\"%", false, 260, L"q%3Fx%3D1%26y%3D%23%22%25"},
      {L"\U0001F600", false, 260, L"%F0%9F%98%80"},
      {L"abcdef", false, 7, L"abcdef"},
      {L"abcdef", false, 6, nullptr},
      {L"ab cd", false, 6, nullptr},
  };
  for (const auto& row : rows) {
    wchar_t out[300];
    const bool ok = ContentUrlEncode(row.address, row.slashBackslash, out, row.size);
    EXPECT_EQ(ok, row.url != nullptr) << row.address;
    if (ok && row.url) {
      EXPECT_STREQ(out, row.url);
    }
  }
}

// Where the sounds are kept: the stored "CacheLocation" when it is an
// absolute local folder, else the default under the roaming application
// data; the dialog stores the default each time it is made.
TEST(ContentIndex, CacheLocationRules) {
  const struct {
    const wchar_t* stored;
    bool used;
  } rows[] = {
      {L"C:\\Sounds\\Cache", true},
      {L"d:/stock", true},
      {L"C:\\Sounds\\", true},
      {L"relative\\folder", false},
      {L"\\\\server\\share\\x", false},
      {L"C:\\a\\..\\..\\Windows", false},
      {L"C:\\a|b", false},
      {L"", false},
  };
  const std::wstring fallback = StockDefaultCacheFolder();
  ASSERT_FALSE(fallback.empty());
  EXPECT_NE(fallback.find(L"\\Qorvel Software\\Stock\\Audio"), std::wstring::npos) << std::string(fallback.begin(), fallback.end());
  for (const auto& row : rows) {
    ASSERT_TRUE(WriteSharedSetting(L"StockData", L"CacheLocation", row.stored));
    std::wstring expected = row.used ? row.stored : fallback;
    while (expected.size() > 3 && (expected.back() == L'\\' || expected.back() == L'/')) expected.pop_back();
    EXPECT_EQ(StockCacheFolder(), expected) << row.stored;
  }
  {
    StockDialog dialog(nullptr);
    wchar_t stored[260] = {};
    ReadMicrosoftKeyString(L"StockData", L"CacheLocation", L"", stored);
    EXPECT_EQ(std::wstring(stored), fallback);
  }
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  if (!bytes.empty()) WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

std::string ReadBytes(const std::wstring& path) {
  std::string bytes;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

// Unscrambling: the header skipped, every byte XORed with the key across
// block edges; a missing or too short source leaves the target as it was
// and no part file behind.
TEST(ContentIndex, UnscramblingIsWholeOrNothing) {
  wchar_t folder[260];
  ASSERT_TRUE(CreateUniqueTempFolder(folder));
  const std::wstring source = std::wstring(folder) + L"\\s.ns", target = std::wstring(folder) + L"\\s.wav";
  std::string plain(2503, '\0');
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = char(i * 7 + 3);
  std::string scrambled = std::string(kContentScrambleHeader, 'H');
  for (char c : plain) scrambled += char(uint8_t(c) ^ kContentScrambleKey);
  const struct {
    const char* name;
    bool present;
    std::string bytes;
    bool ok;
    std::string target;
  } rows[] = {
      {"missing", false, "", false, "old"},
      {"shorter than the header", true, std::string(10, 'x'), false, "old"},
      {"the header alone", true, std::string(kContentScrambleHeader, 'x'), false, "old"},
      {"one byte", true, std::string(kContentScrambleHeader, 'x') + char(0x5A ^ 'A'), true, "A"},
      {"several blocks", true, scrambled, true, plain},
  };
  for (const auto& row : rows) {
    DeleteFileW(source.c_str());
    if (row.present) WriteBytes(source, row.bytes);
    WriteBytes(target, "old");
    EXPECT_EQ(UnscrambleContentFile(source.c_str(), target.c_str()), row.ok) << row.name;
    EXPECT_EQ(ReadBytes(target), row.target) << row.name;
    EXPECT_FALSE(PathExists((target + L".part").c_str())) << row.name;
  }
  DeleteFolderTree(folder);
}

// Index files on disk: a readable one as its bytes, a missing one and one
// with NUL bytes as damaged.
TEST(ContentIndex, IndexFiles) {
  wchar_t folder[260];
  ASSERT_TRUE(CreateUniqueTempFolder(folder));
  const std::wstring path = std::wstring(folder) + L"\\index.csv";
  std::vector<ANContentIndexEntry> entries;
  EXPECT_EQ(ReadContentIndexFile(path.c_str(), 2, &entries), ANContentIndexRead::kDamaged);
  WriteBytes(path, "Sub/index.csv\nimg,100\n");
  EXPECT_EQ(ReadContentIndexFile(path.c_str(), 2, &entries), ANContentIndexRead::kRead);
  EXPECT_EQ(entries.size(), 2u);
  WriteBytes(path, std::string("img,1\0\0\0", 8));
  EXPECT_EQ(ReadContentIndexFile(path.c_str(), 2, &entries), ANContentIndexRead::kDamaged);
  DeleteFolderTree(folder);
}

}  // namespace
