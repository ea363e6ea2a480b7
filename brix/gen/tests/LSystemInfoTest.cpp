/*
 * Checks the answers about the system (Windows version, command line, default browser, COM state)
 * and the registry helpers against the live machine and fixed tables. Version queries are first
 * asked on the real host, then under scoped LWindowsVersionOverride objects that replace what
 * every later query sees until they are destroyed. The functions in lsysinfo_detail take their
 * input as arguments, so their tables do not depend on the machine. Registry tests write real
 * values under HKEY_CURRENT_USER, and their fixture clears its key before and after each one.
 */
#include "gen/LSystemInfo.h"

#include "gen/LRegistry.h"
#include "gen/LString.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <string>
#include <thread>

namespace {

TEST(LSystemInfo, WineTakesTheWindowsXpPaths) {
  if (!IsRunningUnderWine()) GTEST_SKIP() << "runs under Wine only";
  EXPECT_FALSE(IsWindowsVistaOrLater());
  EXPECT_FALSE(IsWindows7OrLater());
  EXPECT_FALSE(IsWindows8OrLater());
  EXPECT_FALSE(IsWindows81OrLater());
  EXPECT_FALSE(IsWindowsVersion64OrLater());
  EXPECT_FALSE(IsWindows10OrLater());
  EXPECT_FALSE(IsWindows101OrLater());
  EXPECT_FALSE(IsWindows11OrLater());
  // 6.0 is Vista's number, so the general query has to agree with the named one above.
  EXPECT_FALSE(IsWindowsVersionOrLater(6, 0));
  EXPECT_EQ(GetWindows10Release(), 0);
  // The tests for Windows XP are answered truthfully.
  EXPECT_TRUE(IsWindowsVersionOrLater(5, 1));
  EXPECT_TRUE(IsXPSP3OrLater());
  DWORD major = 0, minor = 0;
  GetWindowsVersionNumbers(&major, &minor);
  // Just a lower bound: the reported number may be higher than XP's even though the queries above
  // answer as for XP.
  EXPECT_GE(major, 5u);
  wchar_t text[260];
  GetWindowsVersionText(text);
  // The text is major, a dot and minor, without the build: 6 and 1 give "6.1".
  EXPECT_EQ(std::wstring(text), std::to_wstring(major) + L"." + std::to_wstring(minor));
}

TEST(LSystemInfo, PretendedVersionsAnswerEveryQueryAndNest) {
  struct Case {
    DWORD major, minor, build;
    bool wine;
    bool vista, seven, eight, ten, eleven, xpsp3;
  };
  // The two builds of 10.0 show that Windows 11 is told from 10 by build alone. The last row
  // repeats 22631 with Wine on, which turns every "or later" answer false except the one for XP
  // SP3.
  const Case cases[] = {
      {5, 1, 2600, false, false, false, false, false, false, true},
      {6, 0, 6002, false, true, false, false, false, false, true},
      {6, 1, 7601, false, true, true, false, false, false, true},
      {10, 0, 19045, false, true, true, true, true, false, true},
      {10, 0, 22631, false, true, true, true, true, true, true},
      {10, 0, 22631, true, false, false, false, false, false, true},
  };
  // Read before the first override, so that the last check can tell whether the real state came
  // back.
  const bool realWine = IsRunningUnderWine();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << "." << c.build << (c.wine ? " wine" : ""));
    LWindowsVersionOverride pretend(c.major, c.minor, c.build, c.wine);
    EXPECT_EQ(IsRunningUnderWine(), c.wine);
    EXPECT_EQ(IsWindowsVistaOrLater(), c.vista);
    EXPECT_EQ(IsWindows7OrLater(), c.seven);
    EXPECT_EQ(IsWindows8OrLater(), c.ten);  // no 8.x case in the table
    EXPECT_EQ(IsWindows10OrLater(), c.ten);
    EXPECT_EQ(IsWindows11OrLater(), c.eleven);
    EXPECT_EQ(IsXPSP3OrLater(), c.xpsp3);
    DWORD major = 0, minor = 0;
    // The numbers stay as pretended even under Wine: the last row gives 10, 0 and 22631 here
    // although IsWindows10OrLater is false.
    GetWindowsVersionNumbers(&major, &minor);
    EXPECT_EQ(major, c.major);
    EXPECT_EQ(minor, c.minor);
    EXPECT_EQ(GetWindowsBuildNumber(), c.build);
    {
      // While both overrides exist, the inner one decides.
      LWindowsVersionOverride inner(5, 1, 2600, false);
      EXPECT_FALSE(IsWindowsVistaOrLater());
    }
    // Ending the inner override must bring back the outer one, not the real system: for 10.0.19045
    // the answer goes true, false, true.
    EXPECT_EQ(IsWindowsVistaOrLater(), c.vista);
  }
  EXPECT_EQ(IsRunningUnderWine(), realWine);
}

// The half-year becomes a month, H1 as 04 and H2 as 09, so "21H1" gives 2104. A display text of
// another shape, such as "2H2", falls back to the release text. The form is strict: a trailing
// space or a small h gives 0 when there is no release text to use.
TEST(LSystemInfo, WindowsReleaseFromItsTexts) {
  struct Case {
    const wchar_t* display;
    const wchar_t* release;
    int expected;
  } cases[] = {
      {L"20H2", L"2009", 2009}, {L"21H1", nullptr, 2104}, {L"22H2", L"", 2209},
      {nullptr, L"1809", 1809}, {L"", L"1909", 1909},     {L"2H2", L"1903", 1903},
      {L"22H2 ", L"", 0},       {L"22h2", nullptr, 0},    {nullptr, nullptr, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lsysinfo_detail::ReleaseFromTexts(c.display, c.release), c.expected)
        << (c.display ? c.display : L"(none)");
}

TEST(LSystemInfo, CommandLineSwitches) {
  const std::wstring longValue(300, L'v');
  const wchar_t* argv[] = {L"kestrova.exe", L"-open", L"C:\\a.apj", L"-size", longValue.c_str(), L"-quiet"};
  const int argc = 6;
  EXPECT_TRUE(lsysinfo_detail::HasSwitchIn(argc, argv, L"-quiet"));
  EXPECT_FALSE(lsysinfo_detail::HasSwitchIn(argc, argv, L"-Quiet"));  // case-sensitive
  // The program's own name at index 0 does not count as a switch.
  EXPECT_FALSE(lsysinfo_detail::HasSwitchIn(argc, argv, L"kestrova.exe"));
  wchar_t value[260];
  lsysinfo_detail::SwitchValueIn(argc, argv, L"-open", value);
  EXPECT_STREQ(value, L"C:\\a.apj");
  lsysinfo_detail::SwitchValueIn(argc, argv, L"-size", value);
  // A value that is too long is cut, not refused: of 300 characters, 259 fit beside the
  // terminator.
  EXPECT_EQ(wcslen(value), 259u);
  // Nothing follows this switch, so the buffer must be emptied rather than keep the text of the
  // call before.
  lsysinfo_detail::SwitchValueIn(argc, argv, L"-quiet", value);  // the last argument
  EXPECT_STREQ(value, L"");
  lsysinfo_detail::SwitchValueIn(argc, argv, L"-missing", value);
  EXPECT_STREQ(value, L"");
  // The test program's own command line has no such switch.
  EXPECT_FALSE(HasCommandLineSwitch(L"-installer"));
  GetCommandLineSwitchValue(L"-installer", value);
  EXPECT_STREQ(value, L"");
}

TEST(LSystemInfo, BrowserFromItsCommand) {
  struct Case {
    const wchar_t* command;
    int kind;
  } cases[] = {
      {L"", 0},
      {L"\"c:\\program files\\internet explorer\\iexplore.exe\" %1", 4},
      {L"c:\\x\\iexplorer.exe", 4},
      {L"\"c:\\mozilla firefox\\firefox.exe\" -osint -url \"%1\"", 2},
      {L"c:\\google\\chrome\\application\\chrome.exe -- \"%1\"", 3},
      {L"c:\\windows\\system32\\winebrowser.exe -nohome", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(lsysinfo_detail::BrowserKindOfCommand(c.command), c.kind) << c.command;
  // The real default differs between machines, so the range is all that can be checked.
  const int kind = GetDefaultBrowserKind();
  EXPECT_TRUE(kind >= 0 && kind <= 5);
}

TEST(LSystemInfo, MachineAndUserQueriesAnswer) {
  EXPECT_GE(GetProcessorCount(), 1);
  wchar_t text[260];
  GetCurrentUserName(text);
  EXPECT_NE(text[0], 0);
  GetUserLanguage(text);
  EXPECT_GE(wcslen(text), 2u);
  EXPECT_FALSE(IsWow64());  // a 64-bit program is never under WOW64
  EXPECT_FALSE(IsMicrosoftVirtualMachine());
  HSTRING s = CreateHString(L"Kestrova");
  // A null string is accepted and needs no release.
  if (s) {
    using Delete = HRESULT(WINAPI*)(HSTRING);
    // GetModuleHandleW does not load a DLL, so this relies on combase.dll being in the process by
    // now.
    Delete del = reinterpret_cast<Delete>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"combase.dll"), "WindowsDeleteString")));
    ASSERT_NE(del, nullptr);
    // An HSTRING belongs to whoever created it and is released with WindowsDeleteString.
    del(s);
  }
  bool seen[2] = {false, false};
  // The bit serves as the index, so it must be 0 or 1. A fair bit would miss one value in 200
  // draws with a chance of 2 to the power of -199.
  for (int i = 0; i < 200; ++i) seen[RandomBit()] = true;
  EXPECT_TRUE(seen[0] && seen[1]);
  const int r = RandomInt();
  EXPECT_TRUE(r >= 0 && r <= RAND_MAX);
}

TEST(LSystemInfo, ComInitOwesWhatItInitialised) {
  // COM is initialised per thread; a new thread starts with none and leaves the test runner's own
  // state alone.
  std::thread([] {
    {
      LComInit first;
      EXPECT_TRUE(first.Owed());
      LComInit nested;  // S_FALSE: also owed
      EXPECT_TRUE(nested.Owed());
    }
    // This succeeds because both objects above have given back their initialisation. One left over
    // would keep the thread in the earlier mode, and the call would fail with RPC_E_CHANGED_MODE.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    {
      LComInit other;  // the thread is in another mode
      // A failed initialisation must not be undone, or it would use up the count that the explicit
      // call holds.
      EXPECT_FALSE(other.Owed());
    }
    CoUninitialize();
  }).join();
}

// Gives each registry test an absent key to start from. TearDown also runs after a fatal
// assertion, so values do not leak into the next test.
class LRegistryTest : public ::testing::Test {
 protected:
  const wchar_t* key = L"Software\\Qorvel Software\\Kestrova\\KTestRegistry";
  // Also removes what an interrupted run left behind; the checks for a missing key depend on it.
  void SetUp() override { RegDeleteKeyTree(HKEY_CURRENT_USER, key); }
  void TearDown() override { RegDeleteKeyTree(HKEY_CURRENT_USER, key); }
};

TEST_F(LRegistryTest, TextValuesShortLongAndMissing) {
  wchar_t text[260];
  EXPECT_FALSE(RegReadString(HKEY_CURRENT_USER, key, L"v", L"dflt", text));  // no key
  EXPECT_STREQ(text, L"dflt");
  EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, key));

  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, key, L"v", L"value"));
  EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, key));
  EXPECT_TRUE(RegReadString(HKEY_CURRENT_USER, key, L"v", L"dflt", text));
  EXPECT_STREQ(text, L"value");
  // A null default gives an empty text, so the "value" read before does not remain.
  EXPECT_FALSE(RegReadString(HKEY_CURRENT_USER, key, L"other", nullptr, text));  // no value
  EXPECT_STREQ(text, L"");

  // 259 characters and the terminator fill the 260-unit buffer exactly; 300 cannot fit.
  const std::wstring exact(259, L'e'), over(300, L'o');
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, key, L"exact", exact.c_str()));
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, key, L"over", over.c_str()));
  EXPECT_TRUE(RegReadString(HKEY_CURRENT_USER, key, L"exact", L"d", text));
  EXPECT_EQ(std::wstring(text), exact);
  EXPECT_FALSE(RegReadString(HKEY_CURRENT_USER, key, L"over", L"d", text));  // too long: the default
  EXPECT_STREQ(text, L"d");
  // The failed read above meant "too long", not "missing": the value is still there.
  EXPECT_TRUE(RegValueExists(HKEY_CURRENT_USER, key, L"over"));

  LString whole;
  // Takes no root key, yet finds what was written under HKEY_CURRENT_USER, and has no 260-unit
  // limit.
  EXPECT_TRUE(RegReadLongString(key, L"over", &whole));
  EXPECT_EQ(std::wstring(whole.Text()), over);
  EXPECT_TRUE(RegReadLongString(key, L"v", &whole));
  EXPECT_STREQ(whole.Text(), L"value");
  // A failed read empties the string instead of leaving the earlier result.
  EXPECT_FALSE(RegReadLongString(key, L"missing", &whole));
  EXPECT_STREQ(whole.Text(), L"");
}

TEST_F(LRegistryTest, DeletingValuesTheirTwinsAndKeys) {
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, key, L"_x", L"secret"));
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, key, L"y", L"plain"));
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, key, L"_y", L"twin"));
  // The name itself is tried first, then the same name with a leading underscore.
  EXPECT_TRUE(RegDeleteValueOrAlt(HKEY_CURRENT_USER, key, L"x"));  // only "_x" exists
  EXPECT_FALSE(RegValueExists(HKEY_CURRENT_USER, key, L"_x"));
  EXPECT_TRUE(RegDeleteValueOrAlt(HKEY_CURRENT_USER, key, L"y"));  // "y" itself, "_y" stays
  EXPECT_FALSE(RegValueExists(HKEY_CURRENT_USER, key, L"y"));
  EXPECT_TRUE(RegValueExists(HKEY_CURRENT_USER, key, L"_y"));
  EXPECT_FALSE(RegDeleteValueOrAlt(HKEY_CURRENT_USER, key, L"z"));

  HKEY opened;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE, &opened), ERROR_SUCCESS);
  EXPECT_FALSE(RegKeyHasSubkeys(opened));  // closes the key
  const std::wstring child = std::wstring(key) + L"\\child\\grandchild";
  // Writing the value creates both missing levels, child and grandchild.
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, child.c_str(), L"v", L"1"));
  // Opened anew because the query before closed the handle; the next one does so too, hence no
  // RegCloseKey here.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE, &opened), ERROR_SUCCESS);
  EXPECT_TRUE(RegKeyHasSubkeys(opened));

  // An empty path would mean the root itself, so it must be refused; the next check confirms that
  // the user's keys survived.
  EXPECT_FALSE(RegDeleteKeyTree(HKEY_CURRENT_USER, L""));
  EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, L"Software"));
  // Removes the nested keys as well, which a plain RegDeleteKeyW would refuse to do.
  EXPECT_TRUE(RegDeleteKeyTree(HKEY_CURRENT_USER, key));
  EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, key));
}

TEST_F(LRegistryTest, MicrosoftKeyOfTheCurrentUser) {
  // This key lies outside the one the fixture clears, so the test deletes it itself. The reader is
  // given just the part after Software\Microsoft.
  const wchar_t* shared = L"Software\\Microsoft\\KTestSharedExport";
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, shared, L"FilePath", L"C:\\v.mp4"));
  wchar_t text[260];
  EXPECT_TRUE(ReadMicrosoftKeyString(L"KTestSharedExport", L"FilePath", L"", text));
  EXPECT_STREQ(text, L"C:\\v.mp4");
  EXPECT_TRUE(RegDeleteKeyTree(HKEY_CURRENT_USER, shared));
  EXPECT_FALSE(ReadMicrosoftKeyString(L"KTestSharedExport", L"FilePath", L"none", text));
  EXPECT_STREQ(text, L"none");
}

}  // namespace

namespace {

// Wine's WMI has the Security Center's namespace; what it knows of an
// antivirus product is whatever its prefix says. The query answers a name
// or nothing, never more than the buffer holds, and does so again.
TEST(LSystemInfo, TheAntivirusQueryAnswersANameOrNothing) {
  wchar_t first[260], second[260];
  // With no terminator and no empty first unit to begin with, the checks pass only if the query
  // writes a text itself, even when it finds nothing.
  wmemset(first, L'x', 260);
  const bool found = GetAntivirusProductName(first);
  EXPECT_EQ(found, first[0] != 0);
  EXPECT_LT(wcslen(first), 260u);
  GetAntivirusProductName(second);
  EXPECT_STREQ(first, second);
  printf("antivirus product under this system: \"%ls\"\n", first);
}

}  // namespace
