/*
 * Checks the stored argument list and the hexadecimal parser. The list test removes entries by
 * index and compares what remains through Current().
 */
#include "AppArguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::wstring> Current() {
  std::vector<std::wstring> out;
  for (int i = 0; i < ArgumentCount(); ++i) out.push_back(Argument(i));
  // The array behind Arguments() has to end in a null pointer at index ArgumentCount(), so each
  // snapshot checks this again after a removal.
  EXPECT_EQ(Arguments()[ArgumentCount()], nullptr);
  return out;
}

TEST(AppArguments, RemoveAndFindSwitches) {
  const wchar_t* argv[] = {L"kestrova.exe", L"-surveysched", L"C:\\a.apj", L"-quiet"};
  SetArguments(argv, 4);
  EXPECT_TRUE(HasArgument(L"-quiet"));
  EXPECT_FALSE(HasArgument(L"kestrova.exe"));  // the program path is not an argument
  EXPECT_FALSE(HasArgument(L"-QUIET"));         // code units, not case
  RemoveArgument(1);
  EXPECT_EQ(Current(), (std::vector<std::wstring>{L"kestrova.exe", L"C:\\a.apj", L"-quiet"}));
  // The first removal moved the later entries down, so index 2 is now -quiet, set at 3.
  RemoveArgument(2);
  RemoveArgument(7);  // past the end: nothing
  EXPECT_EQ(Current(), (std::vector<std::wstring>{L"kestrova.exe", L"C:\\a.apj"}));
  EXPECT_EQ(Argument(2), nullptr);
}

TEST(AppArguments, HexadecimalPrefix) {
  struct Case {
    const wchar_t* text;
    unsigned value;
  } cases[] = {{L"", 0}, {L"1f", 0x1f}, {L"A0z9", 0xa0}, {L"g", 0}, {L"DeadBeef", 0xdeadbeef}, {L" 1", 0}};
  // Parsing stops at the first character that is not a hex digit: "A0z9" gives 0xa0, and " 1"
  // gives 0.
  for (const Case& c : cases) EXPECT_EQ(ParseHexArgument(c.text), c.value) << c.text;
  EXPECT_EQ(ParseHexArgument(nullptr), 0u);
}

}  // namespace
