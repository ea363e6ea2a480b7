/*
 * Checks the registry entries the suite keeps for file extensions and for its installed programs,
 * by calling the register and remove functions and reading the keys back. Everything they write
 * lies under one Suite key, which the fixture deletes around each test so that no entry carries
 * over. The Windows version is replaced for the length of a scope, because extension entries are
 * written only from Windows 10 on.
 */
#include "product/LSuiteShell.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "gen/LRegistry.h"
#include "gen/LSystemInfo.h"

namespace {

const wchar_t kSuite[] = L"Software\\Qorvel Software\\Suite";

// Tells a missing value, "(none)", from a missing key, "(no key)", so one comparison can check
// either state.
std::wstring Value(const std::wstring& key, const wchar_t* name) {
  wchar_t text[260];
  RegReadString(HKEY_CURRENT_USER, key.c_str(), name, L"(none)", text);
  return RegKeyExists(HKEY_CURRENT_USER, key.c_str()) ? text : L"(no key)";
}

// The suite's registry area of the test prefix, emptied before and after.
class SuiteShell : public ::testing::Test {
 protected:
  void SetUp() override { RegDeleteKeyTree(HKEY_CURRENT_USER, kSuite); }
  void TearDown() override { RegDeleteKeyTree(HKEY_CURRENT_USER, kSuite); }
};

TEST_F(SuiteShell, ThisProgramsEntriesComeAndGoByText) {
  const std::wstring mp4 = std::wstring(kSuite) + L"\\Extensions\\mp4";
  {
    // Before Windows 10 nothing is written.
    LWindowsVersionOverride windows7(6, 1, 7601, false);
    EXPECT_FALSE(AddSuiteExtension(L".mp4", L"Animate with Kestrova", L"C:\\k.exe", L"-create"));
    EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, mp4.c_str()));
  }
  // Declared after the inner block, so the Windows 7 override has ended before this one begins.
  LWindowsVersionOverride windows10(10, 0, 19045, false);
  ASSERT_TRUE(AddSuiteExtension(L".mp4", L"Animate with Kestrova", L"C:\\k.exe", L"-create"));
  ASSERT_TRUE(AddSuiteExtension(L"mp4", L"Open in Kestrova", L"C:\\k.exe", L"open"));
  // The entry's key is "kestrova" plus the parameter without its leading dash: "-create" gives
  // kestrovacreate, and plain "open" gives kestrovaopen.
  EXPECT_EQ(Value(mp4 + L"\\kestrovacreate", L"Text"), L"Animate with Kestrova");
  EXPECT_EQ(Value(mp4 + L"\\kestrovacreate", L"Path"), L"C:\\k.exe");
  EXPECT_EQ(Value(mp4 + L"\\kestrovacreate", L"Param"), L"create");
  // The number is stored as text. A missing value or key would convert to 0 and fail here too.
  EXPECT_GT(_wtoi64(Value(mp4 + L"\\kestrovacreate", L"Install").c_str()), 1700000000);
  // ".mp4" and "mp4" name the same key.
  EXPECT_TRUE(RemoveSuiteExtension(L"mp4", L"Animate with Kestrova"));
  EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, (mp4 + L"\\kestrovacreate").c_str()));
  EXPECT_EQ(Value(mp4 + L"\\kestrovaopen", L"Text"), L"Open in Kestrova");
  EXPECT_TRUE(RemoveSuiteExtension(L".mp4", L"Open in Kestrova"));
  EXPECT_FALSE(RemoveSuiteExtension(L".mp4", L"Open in Kestrova"));
  // A name that would reach another key is refused.
  EXPECT_FALSE(AddSuiteExtension(L"..\\..\\x", L"t", L"C:\\k.exe", L"-a"));
  EXPECT_FALSE(AddSuiteExtension(L"mp4", L"t", L"C:\\k.exe", L"-a\\b"));
}

TEST_F(SuiteShell, SiblingEntriesOfferOnlyProgramsNotOnThisMachine) {
  // "Sonnari" is registered here; "Montello" is not.
  RegWriteString(HKEY_CURRENT_USER, L"Software\\Qorvel Software\\Sonnari", L"Probe", L"1");
  RegisterSiblingSuiteExtensions();
  const std::wstring ext = std::wstring(kSuite) + L"\\Extensions\\";
  EXPECT_EQ(Value(ext + L"mkv\\montelloedit", L"Text"), L"Edit with Montello");
  EXPECT_EQ(Value(ext + L"mkv\\montelloedit", L"ExtApp"), L"Montello");
  EXPECT_EQ(Value(ext + L"mkv\\montelloedit", L"Priority"), L"0.90000000");
  EXPECT_EQ(Value(ext + L"wav\\sonnariedit", L"Text"), L"(no key)");
  // A verb without a product row is never offered.
  EXPECT_EQ(Value(ext + L"zip\\cartonzip", L"Text"), L"(no key)");
  RemoveSiblingSuiteExtensions();
  EXPECT_EQ(Value(ext + L"mkv\\montelloedit", L"Text"), L"(no key)");
  // This key lies beside the Suite key, not under it, so the fixture would leave it behind.
  RegDeleteKeyTree(HKEY_CURRENT_USER, L"Software\\Qorvel Software\\Sonnari");
}

TEST_F(SuiteShell, UninstallKeepsTheSharedEntriesWhileAnotherProgramIsThere) {
  LWindowsVersionOverride windows10(10, 0, 19045, false);
  const std::wstring programs = std::wstring(kSuite) + L"\\Programs\\";
  const std::wstring offered = std::wstring(kSuite) + L"\\Extensions\\mkv\\montelloedit";
  ASSERT_TRUE(RegisterSuiteProgram(L"C:\\Program Files\\Kestrova\\kestrova.exe"));
  EXPECT_EQ(Value(programs + L"Kestrova", L"Built"), L"1724643036");
  // Plays a second installed program. Its key under Programs is what keeps the shared offers alive
  // through the first removal.
  RegWriteString(HKEY_CURRENT_USER, (programs + L"Lumetto").c_str(), L"Path", L"C:\\l.exe");
  RegisterSiblingSuiteExtensions();
  RemoveSuiteIntegration();
  EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, (programs + L"Kestrova").c_str()));
  EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, offered.c_str()));
  // The last program of the suite takes the offers with it.
  RegDeleteKeyTree(HKEY_CURRENT_USER, (programs + L"Lumetto").c_str());
  // The first removal took Kestrova's key, so it is registered again, this time as the only
  // program left.
  RegisterSuiteProgram(L"C:\\k.exe");
  RemoveSuiteIntegration();
  EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, offered.c_str()));
  // The emptied Suite key itself must go too.
  EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, kSuite));
}

TEST_F(SuiteShell, AnUninstallBeforeWindows10LeavesNoEntryBehind) {
  LWindowsVersionOverride windows7(6, 1, 7601, false);
  // Unlike extension entries, the program's own entry is written before Windows 10 as well, so
  // removal has to work there too.
  ASSERT_TRUE(RegisterSuiteProgram(L"C:\\k.exe"));
  RegisterSiblingSuiteExtensions();
  RemoveSuiteIntegration();
  EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, kSuite));
}

TEST(SuiteShellSid, TheUsersSidIsText) {
  wchar_t sid[260];
  ASSERT_TRUE(GetCurrentUserSid(sid));
  // The text form of a SID begins with "S-", the revision 1 and another hyphen.
  EXPECT_EQ(std::wstring(sid).substr(0, 4), L"S-1-");
}

}  // namespace
