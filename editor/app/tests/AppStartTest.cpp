#include "AppStart.h"

#include "gen/LLog.h"

#include "KTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The lines of every log file in the folder, files in name order, each line
// without its time.
std::vector<std::string> LoggedTexts(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*Log.txt").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do names.push_back(data.cFileName);
    while (FindNextFileW(find, &data));
    FindClose(find);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> texts;
  for (const std::wstring& name : names) {
    std::string bytes;
    EXPECT_TRUE(ktest::ReadFileBytes(folder + L"\\" + name, &bytes));
    for (size_t start = 0, end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
      texts.push_back(bytes.substr(start + 9, end - start - 9));  // after "hh:mm:ss "
  }
  return texts;
}

}  // namespace

// The program's first step starts the log and its last one stops it: what is
// logged in between lands in the log folder, nothing after the end.
TEST(AppStart, TheLogRunsFromTheStartOfTheProgramToItsEnd) {
  ktest::TempDir dir;
  StartProgram(dir.Path().c_str());
  LogText(L"working");
  EndProgram(3);
  LogText(L"after the end");
  EXPECT_EQ(LoggedTexts(dir.Path()),
            (std::vector<std::string>{"Kestrova started", "working", "Kestrova ended with result 3"}));
  // The file is closed: it can be deleted at once.
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((dir.Path() + L"\\*Log.txt").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  FindClose(find);
  EXPECT_TRUE(DeleteFileW((dir.Path() + L"\\" + data.cFileName).c_str()));
}
