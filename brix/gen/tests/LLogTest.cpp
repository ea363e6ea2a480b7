#include "gen/LLog.h"

#include "KTestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

class LLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    llog_detail::ClearRateLimits();
    llog_detail::LogStartIn(dir_.Path().c_str());
  }
  void TearDown() override {
    LogStop();
    llog_detail::ClearRateLimits();
  }

  std::vector<std::wstring> Files() {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((dir_.Path() + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
  }

  // The lines of a log file (its bytes split at CR LF, which must end it).
  std::vector<std::string> Lines(const std::wstring& name) {
    LogStop();  // closes the file so that everything is on disk
    llog_detail::LogStartIn(dir_.Path().c_str());
    std::string bytes;
    EXPECT_TRUE(ktest::ReadFileBytes(dir_.File(name), &bytes));
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
      lines.push_back(bytes.substr(start, end - start));
    }
    EXPECT_EQ(start, bytes.size()) << "the file ends with a whole line";
    return lines;
  }

  static SYSTEMTIME At(int year, int month, int day, int h, int m, int s) {
    SYSTEMTIME t = {};
    t.wYear = WORD(year);
    t.wMonth = WORD(month);
    t.wDay = WORD(day);
    t.wHour = WORD(h);
    t.wMinute = WORD(m);
    t.wSecond = WORD(s);
    return t;
  }

  ktest::TempDir dir_;
};

}  // namespace

TEST_F(LLogTest, DailyFileNameAndLineForm) {
  LogText(L"first entry");
  LogFormat(L"%d files, %s", 0, 3, L"\u00e9t\u00e9");
  LogTextWithSuffix(L"upload ", L"done");
  LogText(L"");       // empty: nothing
  LogText(nullptr);  // nothing either

  SYSTEMTIME now;
  GetLocalTime(&now);
  const std::vector<std::wstring> files = Files();
  ASSERT_EQ(files.size(), 1u);
  wchar_t expected[64];
  swprintf(expected, 64, L"%.4d-%.2d-%.2d Kestrova Log.txt", now.wYear, now.wMonth, now.wDay);
  EXPECT_EQ(files[0], expected);
  EXPECT_TRUE(std::regex_match(std::string(files[0].begin(), files[0].end()),
                               std::regex(R"(\d{4}-\d{2}-\d{2} Kestrova Log\.txt)")));

  const std::vector<std::string> lines = Lines(files[0]);
  ASSERT_EQ(lines.size(), 3u);
  const std::regex form(R"(\d{2}:\d{2}:\d{2} (.*))");
  const char* texts[] = {"first entry", "3 files, \xc3\xa9t\xc3\xa9", "upload done"};
  for (size_t i = 0; i < 3; i++) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, form)) << lines[i];
    EXPECT_EQ(m[1].str(), texts[i]);
  }

  // Formatting is cut at 511 units.
  LogFormat(L"%s", 0, std::wstring(2000, L'a').c_str());
  EXPECT_EQ(Lines(files[0]).back(), Lines(files[0]).back().substr(0, 9) + std::string(511, 'a'));

  // Appending goes on after a restart; off means nothing is written.
  LogStop();
  LogText(L"while off");
  llog_detail::LogStartIn(dir_.Path().c_str());
  LogText(L"after restart");
  const std::vector<std::string> after = Lines(files[0]);
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(after[4].substr(9), "after restart");
}

TEST_F(LLogTest, MidnightStartsTheNextDaysFile) {
  llog_detail::LogWriteAt(At(2024, 2, 28, 23, 59, 59), L"late", 0);
  llog_detail::LogWriteAt(At(2024, 2, 29, 0, 0, 0), L"early", 0);
  llog_detail::LogWriteAt(At(2024, 2, 29, 7, 5, 3), L"morning", 1);
  EXPECT_EQ(Lines(L"2024-02-28 Kestrova Log.txt"), std::vector<std::string>{"23:59:59 late"});
  EXPECT_EQ(Lines(L"2024-02-29 Kestrova Log.txt"), (std::vector<std::string>{"00:00:00 early", "07:05:03 morning"}));
}

TEST_F(LLogTest, ConcurrentWritersNeverInterleave) {
  constexpr int kThreads = 8, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; i++) {
        // Long lines: a split write would show as a broken or mixed line.
        std::wstring text = L"T" + std::to_wstring(t) + L"-" + std::to_wstring(i) + L" " + std::wstring(1500, L'a' + t);
        LogText(text.c_str());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::vector<std::wstring> files = Files();
  ASSERT_EQ(files.size(), 1u);
  const std::vector<std::string> lines = Lines(files[0]);
  ASSERT_EQ(lines.size(), size_t(kThreads * kLines));
  const std::regex form(R"(\d{2}:\d{2}:\d{2} T(\d+)-(\d+) ([a-z]+))");
  std::set<std::pair<int, int>> seen;
  for (const std::string& line : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, form)) << line.substr(0, 40);
    const int t = std::stoi(m[1].str());
    EXPECT_EQ(m[3].str(), std::string(1500, char('a' + t)));
    seen.insert({t, std::stoi(m[2].str())});
  }
  EXPECT_EQ(seen.size(), size_t(kThreads * kLines));
}

TEST_F(LLogTest, RateLimitedRepeatsAreCountedAndSummarised) {
  using llog_detail::LogRateLimitedAt;
  // Three times within a second: written once; after ten seconds with the count.
  LogRateLimitedAt(1000, 10, L"x");
  LogRateLimitedAt(1300, 10, L"x");
  LogRateLimitedAt(1900, 10, L"x");
  LogRateLimitedAt(11000, 10, L"x");
  LogRateLimitedAt(11500, 10, L"x");  // held back again
  LogRateLimitedAt(12000, 60, L"y");  // another text has its own entry
  // Quiet for twice its interval: "x" is summarised once and dropped, and
  // the call that finds it still writes its own text.
  LogRateLimitedAt(31000, 60, L"y");  // y within its 60 s: held back
  LogRateLimitedAt(31001, 10, L"x");  // a new entry for x: written plain
  LogRateLimitedAt(52000, 60, L"z");

  const std::vector<std::wstring> files = Files();
  ASSERT_EQ(files.size(), 1u);
  std::vector<std::string> texts;
  for (const std::string& line : Lines(files[0])) texts.push_back(line.substr(9));
  EXPECT_EQ(texts, (std::vector<std::string>{"x", "x [2]", "y", "x [~1]", "x", "z"}));
}
