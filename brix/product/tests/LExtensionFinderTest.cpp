/*
 * Checks the finder that stands in for products not installed: which file types and Explorer verbs
 * it enters under the current user's classes, and how it takes them back. The tests work on the
 * real registry, so made-up extensions keep them apart from real types. g_registered is the shared
 * state: IsTestRegistered reads it through kTestTables, and a test "installs" a product by
 * inserting its name. The set has to be filled before the call under test, because registration
 * and verb removal depend on it. The last test needs no registry and checks the product names and
 * command lines that are accepted.
 */
#include "product/LExtensionFinder.h"

#include "product/LSuiteCatalog.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Extensions of this test only, under the current user's classes.
std::set<std::wstring> g_registered;
// Called through kTestTables in place of a real installation check; the comparison is exact, so
// the inserted name must match the table's spelling.
bool IsTestRegistered(const wchar_t* product) { return g_registered.count(product) > 0; }

// Each row gives a different outcome in the registration test, so a changed row also changes what
// that test proves.
const LFinderDocument kDocs[] = {
    {L"Alpha", L"kxfdoc", false},      // nothing registered yet: gets the finder
    {L"Alpha", L"kxfown", false},      // its ProgID has its own open verb
    {L"Self", L"kxfself", true},       // skipped
    {L"Beta", L"kxfbeta", false},      // Beta is installed
};
// The first text becomes the default value of the verb's key and the third names that key, as in
// .kxfwav\Shell\AlphaEdit. One row serves each extension in its list.
const LFinderVerb kVerbRows[] = {
    {L"Edit with Alpha", L"Alpha", L"AlphaEdit", {L"kxfwav", L"kxfwma"}},
    {L"Edit with Beta", L"Beta", L"BetaEdit", {L"kxfmov"}},
};
// The counts 4 and 2 are written by hand, so a row added to or taken from either array needs its
// count changed with it.
const LFinderTables kTestTables = {kDocs, 4, kVerbRows, 2, IsTestRegistered};
// The spaces in the path matter: without them the quoting of the command would not be tested.
const wchar_t kProgram[] = L"C:\\Program Files\\Qorvel Software\\Kestrova\\kestrova.exe";

std::wstring Default(const wchar_t* key) {
  wchar_t text[600] = L"";
  DWORD bytes = sizeof text;
  // RRF_NOEXPAND returns the text as stored. Without it %SystemRoot% could not be compared
  // literally, and the expected icon would depend on the computer.
  if (RegGetValueW(HKEY_CURRENT_USER, key, nullptr, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr,
                   text, &bytes) != ERROR_SUCCESS)
    return L"<none>";
  return text;
}

// Looks at the key alone, whatever values it holds, and counts any failure to open it as missing.
bool Exists(const wchar_t* key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  RegCloseKey(opened);
  return true;
}

class LExtensionFinderTest : public ::testing::Test {
 protected:
  // Cleaning before the test as well removes what an aborted earlier run left behind, since
  // TearDown did not run then.
  void SetUp() override { Clean(); }
  void TearDown() override { Clean(); }
  static void Clean() {
    g_registered.clear();
    // RegDeleteTreeW takes the subkeys too, and its result is ignored because many of these keys
    // are absent in a given test. The list includes keys that should never be created, so a
    // failing test leaves nothing either. A new extension in the tables needs its keys added here.
    for (const wchar_t* key :
         {L"Software\\Classes\\.kxfdoc", L"Software\\Classes\\kxfdocfile", L"Software\\Classes\\.kxfown",
          L"Software\\Classes\\KxfOwn.Document", L"Software\\Classes\\.kxfself", L"Software\\Classes\\.kxfbeta",
          L"Software\\Classes\\kxfbetafile", L"Software\\Classes\\.kxfwav", L"Software\\Classes\\kxfwavfile",
          L"Software\\Classes\\.kxfmov", L"Software\\Classes\\kxfmovfile",
          L"Software\\Classes\\SystemFileAssociations\\.kxfwav", L"Software\\Classes\\SystemFileAssociations\\.kxfmov",
          L"Software\\Classes\\.kxfwma", L"Software\\Classes\\kxfwmafile",
          L"Software\\Classes\\SystemFileAssociations\\.kxfwma"})
      RegDeleteTreeW(HKEY_CURRENT_USER, key);
  }
};

TEST_F(LExtensionFinderTest, CommandNamesTheProgramAndTheProduct) {
  wchar_t command[600];
  FormatExtensionFinderCommand(kProgram, L"Alpha", command);
  // Both the program path and %L, the shell's placeholder for the file's long name, are quoted, so
  // spaces in either do not split the arguments.
  EXPECT_STREQ(command, L"\"C:\\Program Files\\Qorvel Software\\Kestrova\\kestrova.exe\" -extfind Alpha \"%L\"");
}

TEST_F(LExtensionFinderTest, RegistersMissingProgramsAndLeavesOwnVerbsAlone) {
  // RegSetKeyValueW wants the size in bytes with the terminating null, which is what sizeof a wide
  // literal gives.
  RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Classes\\.kxfown", nullptr, REG_SZ, L"KxfOwn.Document",
                  sizeof L"KxfOwn.Document");
  RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Classes\\KxfOwn.Document\\shell\\open\\command", nullptr, REG_SZ,
                  L"other.exe \"%1\"", sizeof L"other.exe \"%1\"");
  // Inserted before registration, so that both Beta's document row and its verb row are passed
  // over.
  g_registered.insert(L"Beta");
  RegisterExtensionFinder(kTestTables, kProgram, false);

  wchar_t alpha[600];
  FormatExtensionFinderCommand(kProgram, L"Alpha", alpha);
  // The links are followed in the shell's order: .kxfdoc names the ProgID kxfdocfile, and that key
  // holds the open command and the icon.
  EXPECT_EQ(Default(L"Software\\Classes\\.kxfdoc"), L"kxfdocfile");
  EXPECT_EQ(Default(L"Software\\Classes\\kxfdocfile"), L"Unhandled Extension Handler Finder");
  EXPECT_EQ(Default(L"Software\\Classes\\kxfdocfile\\shell\\open\\command"), alpha);
  EXPECT_EQ(Default(L"Software\\Classes\\kxfdocfile\\DefaultIcon"), L"%SystemRoot%\\system32\\shell32.dll,19");
  EXPECT_EQ(Default(L"Software\\Classes\\KxfOwn.Document\\shell\\open\\command"), L"other.exe \"%1\"")
      << "a type with its own open verb keeps it";
  EXPECT_FALSE(Exists(L"Software\\Classes\\.kxfself")) << "skipped row";
  EXPECT_FALSE(Exists(L"Software\\Classes\\.kxfbeta")) << "an installed product gets nothing";

  EXPECT_EQ(Default(L"Software\\Classes\\SystemFileAssociations\\.kxfwav\\Shell\\AlphaEdit"), L"Edit with Alpha");
  EXPECT_EQ(Default(L"Software\\Classes\\SystemFileAssociations\\.kxfwav\\Shell\\AlphaEdit\\command"), alpha);
  EXPECT_EQ(Default(L"Software\\Classes\\SystemFileAssociations\\.kxfwma\\Shell\\AlphaEdit\\command"), alpha);
  EXPECT_FALSE(Exists(L"Software\\Classes\\SystemFileAssociations\\.kxfmov")) << "Beta is installed";

  // Uninstall takes everything back, and only the finder's own entries.
  RemoveExtensionFinder(kTestTables, kProgram);
  // Checks the default value and not the key, so an emptied .kxfdoc key may remain.
  EXPECT_EQ(Default(L"Software\\Classes\\.kxfdoc"), L"<none>");
  EXPECT_FALSE(Exists(L"Software\\Classes\\kxfdocfile\\shell\\open"));
  EXPECT_FALSE(Exists(L"Software\\Classes\\kxfdocfile\\DefaultIcon"));
  EXPECT_FALSE(Exists(L"Software\\Classes\\SystemFileAssociations\\.kxfwav\\Shell\\AlphaEdit"));
  EXPECT_FALSE(Exists(L"Software\\Classes\\SystemFileAssociations\\.kxfwma\\Shell\\AlphaEdit"));
  EXPECT_EQ(Default(L"Software\\Classes\\KxfOwn.Document\\shell\\open\\command"), L"other.exe \"%1\"");
}

TEST_F(LExtensionFinderTest, AProductInstalledLaterLosesItsVerbs) {
  RegisterExtensionFinder(kTestTables, kProgram, false);
  // Nothing is registered yet, so Beta's verb is there first; without this check its later absence
  // would prove nothing.
  EXPECT_TRUE(Exists(L"Software\\Classes\\SystemFileAssociations\\.kxfmov\\Shell\\BetaEdit"));
  g_registered.insert(L"Beta");
  RemoveFinderVerbsOfInstalledProducts(kTestTables, kProgram);
  EXPECT_FALSE(Exists(L"Software\\Classes\\SystemFileAssociations\\.kxfmov\\Shell\\BetaEdit"));
  EXPECT_TRUE(Exists(L"Software\\Classes\\SystemFileAssociations\\.kxfwav\\Shell\\AlphaEdit")) << "Alpha stays";
}

// The name must match a listed product exactly: another letter case or a path in front of it finds
// nothing.
TEST_F(LExtensionFinderTest, OnlyListedProductsAndSafeCommandLines) {
  const struct {
    const wchar_t* name;
    bool listed;
  } names[] = {{L"Sonnari", true}, {L"Montello", true}, {L"sonnari", false}, {L"..\\Sonnari", false},
               {L"", false},       {L"Unknown", false}};
  for (const auto& n : names) EXPECT_EQ(FindExtensionFinderProduct(n.name) != nullptr, n.listed) << n.name;
  EXPECT_EQ(FindExtensionFinderProduct(nullptr), nullptr);

  wchar_t line[1040];
  ASSERT_TRUE(FormatFinderLaunch(L"C:\\P\\Sonnari.exe", L"C:\\My Files\\a b.wav", line));
  EXPECT_STREQ(line, L"\"C:\\P\\Sonnari.exe\" \"C:\\My Files\\a b.wav\"");
  // Without a file the line is the quoted program alone, with no trailing space or empty pair of
  // quotes.
  ASSERT_TRUE(FormatFinderLaunch(L"C:\\P\\Sonnari.exe", nullptr, line));
  EXPECT_STREQ(line, L"\"C:\\P\\Sonnari.exe\"");
  EXPECT_FALSE(FormatFinderLaunch(L"C:\\P\\Sonnari.exe", L"a.wav\" -evil \"x", line)) << "a quote would split it";
  EXPECT_FALSE(FormatFinderLaunch(L"", L"a.wav", line));
  // 1100 letters cannot fit the 1040 units of the line; the answer is false instead of a cut
  // command.
  EXPECT_FALSE(FormatFinderLaunch(L"C:\\P\\S.exe", std::wstring(1100, L'a').c_str(), line)) << "too long";
}

}  // namespace
