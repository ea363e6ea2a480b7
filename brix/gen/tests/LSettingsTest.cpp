/*
 * Checks the settings functions against the real registry: key paths, texts, numbers, sealed
 * values, deletion, machine-wide values, access rights and key records. A test typically writes
 * through one function and reads back through another, or through the raw registry calls, so the
 * two sides must agree on place and encoding. The fixture redirects the current user's hive but
 * not HKEY_LOCAL_MACHINE, so machine-wide values are real and have to be removed or restored by
 * hand. The switch that simulates a missing cipher lives outside the fixture object and is reset
 * around each test.
 */
#include "gen/LSettings.h"

#include "gen/LRegistry.h"
#include "gen/LSettingsCipher.h"
#include "gen/LString.h"

#include "KTestSupport.h"

#include <gtest/gtest.h>

#include <aclapi.h>

#include <climits>
#include <string>

namespace {

// Every test works in sections of its own. The current user's hive is
// mapped onto a test-only key for the process, so that fixed sections such as
// "ExportDialog" are the test's too; all of it is removed afterwards.
const wchar_t* const kSection = L"KTestSettings";

class LSettingsTest : public ::testing::Test {
 protected:
  // As a member it is built before SetUp and destroyed after TearDown, so both of them and the
  // test body run with the mapping in place.
  ktest::PrivateUserHive hive_{L"KTestSettingsRoot"};
  void SetUp() override {
    // A fatal failure in SetUp makes the test framework skip the test body, so no body writes into
    // the user's real hive when the mapping failed.
    ASSERT_TRUE(hive_.IsActive());
    // Reset here and in TearDown, so a test that switched the cipher off cannot affect the next
    // one, even when an ASSERT left its body early.
    lsettings_cipher_detail::SimulateMissingCipher(false);
    CleanMachine();
  }
  void TearDown() override {
    lsettings_cipher_detail::SimulateMissingCipher(false);
    CleanMachine();
  }
  // The user hive mapping does not cover these keys. The test's own section goes as a whole tree,
  // but Scheduler is a fixed section that may hold other values, so just the one test value is
  // deleted there. Running it in SetUp as well removes what an aborted run left behind.
  static void CleanMachine() {
    wchar_t path[260];
    GetProductKeyPath(path, kSection);
    RegDeleteKeyTree(HKEY_LOCAL_MACHINE, path);
    DeleteMachineSetting(L"Scheduler", L"KTestTask");
  }
  // Gives the text exactly as stored, so the encoding of the typed writers can be compared. A
  // failed read yields the marker "<missing>", which then shows in the failure message.
  static std::wstring Stored(const wchar_t* name) {
    wchar_t text[260];
    ReadSetting(kSection, name, L"<missing>", text);
    return text;
  }
};

TEST_F(LSettingsTest, KeyLayout) {
  wchar_t path[260];
  GetProductKeyPath(path, L"MainWindow");
  EXPECT_STREQ(path, L"Software\\Qorvel Software\\Kestrova\\MainWindow");
  GetProductKeyPath(path, std::wstring(400, L's').c_str());
  // The path buffer holds 260 characters: an overlong section name is cut to 259 and the
  // terminating null still fits.
  EXPECT_EQ(wcslen(path), 259u);
  ASSERT_TRUE(WriteSetting(kSection, L"Where", L"here"));
  wchar_t text[260];
  // Reads with the path spelled out instead of GetProductKeyPath, so a wrong path shared by writer
  // and reader would be noticed.
  EXPECT_TRUE(RegReadString(HKEY_CURRENT_USER, L"Software\\Qorvel Software\\Kestrova\\KTestSettings", L"Where", L"",
                            text));
  EXPECT_STREQ(text, L"here");
}

TEST_F(LSettingsTest, TextsShortLongAndMissing) {
  wchar_t text[260];
  EXPECT_FALSE(ReadSetting(kSection, L"Name", L"default", text));  // no section yet
  EXPECT_STREQ(text, L"default");
  ASSERT_TRUE(WriteSetting(kSection, L"Name", L"Kestrova \u00e9"));
  EXPECT_TRUE(ReadSetting(kSection, L"Name", L"default", text));
  EXPECT_STREQ(text, L"Kestrova \u00e9");

  // 300 characters exceed the 259 that fit a 260 buffer beside the null, so the fixed-size reader
  // must refuse the value while the LString reader returns it whole.
  const std::wstring longText(300, L'x');
  ASSERT_TRUE(WriteSetting(kSection, L"Long", longText.c_str()));
  EXPECT_FALSE(ReadSetting(kSection, L"Long", L"default", text));  // too long: the default, not a cut text
  EXPECT_STREQ(text, L"default");
  EXPECT_TRUE(SettingExists(kSection, L"Long"));
  LString whole;
  EXPECT_TRUE(ReadSettingString(kSection, L"Long", &whole));
  EXPECT_EQ(std::wstring(whole.Text()), longText);
  // The string still holds the 300 characters of the read before, so the empty result below proves
  // that a failed read clears it.
  EXPECT_FALSE(ReadSettingString(kSection, L"Missing", &whole));
  EXPECT_STREQ(whole.Text(), L"");
  EXPECT_FALSE(SettingExists(kSection, L"Missing"));
}

TEST_F(LSettingsTest, IntegersAndBooleansFromStoredTexts) {
  // The two readers treat odd texts differently. The integer reader takes the leading number, so
  // "12abc" is 12 and "abc" is 0, not the default. The boolean reader falls back to its default
  // for a missing or empty value, and otherwise compares with "0" alone.
  struct Case {
    const wchar_t* stored;  // null: no value
    int asInt;              // with the default 77
    bool asBool;            // with the default true; false with the default false unless stated
    bool asBoolFromFalse;
  } cases[] = {
      {nullptr, 77, true, false},
      {L"", 77, true, false},
      {L"12abc", 12, true, true},
      {L"abc", 0, true, true},
      {L"-5", -5, true, true},
      {L"+8", 8, true, true},
      {L"99999999999", 77, true, true},   // past the int range: the default, not a clamp
      {L"-99999999999", 77, true, true},
      {L"2147483647", INT_MAX, true, true},
      {L"-2147483648", INT_MIN, true, true},
      {L"0", 0, false, false},
      {L"00", 0, true, true},  // only exactly "0" is false
      {L"false", 0, true, true},
      {L"1", 1, true, true},
  };
  for (const Case& c : cases) {
    // Removes the value of the previous row, so a null row finds nothing wherever it stands in the
    // table.
    DeleteSetting(kSection, L"V");
    if (c.stored) {
      ASSERT_TRUE(WriteSetting(kSection, L"V", c.stored));
    }
    const wchar_t* what = c.stored ? c.stored : L"(missing)";
    // No row stores 77, so a result of 77 can come only from the default.
    EXPECT_EQ(ReadSettingInt(kSection, L"V", 77), c.asInt) << what;
    // Asked with both defaults: where the two answers differ the default was used, where they
    // agree the stored text decided.
    EXPECT_EQ(ReadSettingBool(kSection, L"V", true), c.asBool) << what;
    EXPECT_EQ(ReadSettingBool(kSection, L"V", false), c.asBoolFromFalse) << what;
  }
  ASSERT_TRUE(WriteSettingInt(kSection, L"I", -42));
  EXPECT_EQ(Stored(L"I"), L"-42");
  ASSERT_TRUE(WriteSettingBool(kSection, L"B", true));
  EXPECT_EQ(Stored(L"B"), L"1");
  ASSERT_TRUE(WriteSettingBool(kSection, L"B", false));
  EXPECT_EQ(Stored(L"B"), L"0");
  EXPECT_FALSE(ReadSettingBool(kSection, L"B", true));
}

TEST_F(LSettingsTest, Doubles) {
  ASSERT_TRUE(WriteSettingDouble(kSection, L"D", 0.5));
  // Doubles are stored with 16 digits after the point, whatever their value.
  EXPECT_EQ(Stored(L"D"), L"0.5000000000000000");
  ASSERT_TRUE(WriteSettingDouble(kSection, L"D", -29.97));
  EXPECT_EQ(Stored(L"D"), L"-29.9699999999999989");  // the double nearest to -29.97
  EXPECT_EQ(ReadExportDialogDouble(L"KTestRate", 2.5, -100, 2000), 2.5);
  ASSERT_TRUE(WriteSettingDouble(L"ExportDialog", L"KTestRate", 1234.125));
  EXPECT_EQ(ReadExportDialogDouble(L"KTestRate", 2.5, -100, 2000), 1234.125);
  ASSERT_TRUE(WriteSettingDouble(L"ExportDialog", L"KTestRate", -29.97));
  // 0.5 and 1234.125 are exact in binary and are compared exactly; -29.97 is not, so this
  // comparison allows a few units in the last place.
  EXPECT_DOUBLE_EQ(ReadExportDialogDouble(L"KTestRate", 2.5, -100, 2000), -29.97);
  ASSERT_TRUE(WriteSetting(L"ExportDialog", L"KTestRate", L""));
  EXPECT_EQ(ReadExportDialogDouble(L"KTestRate", 2.5, -100, 2000), 2.5);
}

// Every number read from a stored text is bounded by its reader's range; a
// value outside it is the default, never a clamp or a cut.
TEST_F(LSettingsTest, NumbersOutsideTheReadersRangeAreTheDefault) {
  // Both readers get the same text, but the integer reader stops at the first character that is no
  // digit. For "1000.001" the double lies above 1000 and becomes 30, while the integer reader sees
  // 1000, which is above 255, and gives 7.
  struct Case {
    const wchar_t* stored;
    double asDouble;  // within [0, 1000], default 30
    int asInt;        // within [0, 255], default 7
    const char* fault;
  } cases[] = {
      {L"", 30, 7, "empty: the default"},
      {L"12.5", 12.5, 12, "within both ranges"},
      {L"0", 0, 0, "the low ends are inside"},
      {L"1000", 1000, 7, "the high end of the doubles is inside"},
      {L"255", 255, 255, "the high end of the bytes is inside"},
      {L"1000.001", 30, 7, "just past the top"},
      {L"-0.5", 30, 0, "a negative rate (the integer reader stops at the point: -0)"},
      {L"-1", 30, 7, "below the bottom"},
      {L"256", 256, 7, "a byte past its top took the low bits"},
      {L"1e300", 30, 1, "a huge double was kept and written cut"},
      {L"1e999", 30, 1, "an infinite double"},
      {L"-1e999", 30, 7, "an infinitely negative double (the integer reader stops at the e: -1)"},
      {L"99999999999999999999999", 30, 7, "past int64: the integer reader saturates, then refuses"},
      {L"fast", 0, 0, "no number reads 0, which these ranges hold"},
  };
  for (const Case& c : cases) {
    const std::string what(c.stored, c.stored + wcslen(c.stored));
    // The parsers are called directly first, then the same text goes through the store, which must
    // apply the same range and default.
    EXPECT_EQ(DoubleFromSettingText(c.stored, 0, 1000, 30), c.asDouble) << what << ": " << c.fault;
    EXPECT_EQ(IntFromSettingText(c.stored, 0, 255, 7), c.asInt) << what << ": " << c.fault;
    ASSERT_TRUE(WriteSetting(L"ExportDialog", L"KTestRate", c.stored));
    EXPECT_EQ(ReadExportDialogDouble(L"KTestRate", 30, 0, 1000), c.asDouble) << what << ": " << c.fault;
  }
  EXPECT_EQ(DoubleFromSettingText(nullptr, 0, 1, 0.5), 0.5);
  EXPECT_EQ(IntFromSettingText(nullptr, 0, 1, 1), 1);
}

TEST_F(LSettingsTest, EncryptedValuesFailClosedWithoutACipher) {
  lsettings_cipher_detail::SimulateMissingCipher(true);
  // Fatal, because the checks below would mean nothing with a working cipher.
  ASSERT_EQ(GetSettingsCipher(), nullptr);
  EXPECT_FALSE(WriteSettingEncrypted(kSection, L"Password", L"hunter2"));
  LString token(L"refresh-token");
  EXPECT_FALSE(WriteSettingEncryptedString(kSection, L"Token", token));
  // Nothing was stored, under either name.
  for (const wchar_t* name : {L"Password", L"_Password", L"Token", L"_Token"})
    EXPECT_FALSE(SettingExists(kSection, name)) << name;

  // The old content shows that a failed read empties the buffer instead of leaving it as it was.
  wchar_t text[260] = L"stale";
  EXPECT_FALSE(ReadSettingEncrypted(kSection, L"Password", text));
  EXPECT_STREQ(text, L"");
  // A value written in the clear by an earlier version is still found.
  ASSERT_TRUE(WriteSetting(kSection, L"Password", L"old plain"));
  EXPECT_TRUE(ReadSettingEncrypted(kSection, L"Password", text));
  EXPECT_STREQ(text, L"old plain");
  // 400 characters are too long for the fixed buffer, so this covers the plain fallback of the
  // long reader, which needs no cipher either.
  ASSERT_TRUE(WriteSetting(kSection, L"Token", std::wstring(400, L't').c_str()));
  LString read;
  EXPECT_TRUE(ReadSettingEncryptedString(kSection, L"Token", &read));
  EXPECT_EQ(read.length, 400);
}

TEST_F(LSettingsTest, DeletingValuesTwinsAndSections) {
  // A value stored only in encrypted form: "_Password" as REG_BINARY.
  wchar_t path[260];
  GetProductKeyPath(path, kSection);
  HKEY key;
  // Creates the section, since nothing has been written to it yet. The raw call is needed because
  // the encrypted writer would store its own sealed form rather than these bytes.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const BYTE cipherText[] = {0x12, 0x34, 0x56};
  ASSERT_EQ(RegSetValueExW(key, L"_Password", 0, REG_BINARY, cipherText, sizeof cipherText), ERROR_SUCCESS);
  RegCloseKey(key);
  // The caller names the plain value, and deleting the underscore twin alone already counts as
  // success.
  EXPECT_TRUE(DeleteSetting(kSection, L"Password"));
  EXPECT_FALSE(SettingExists(kSection, L"_Password"));

  ASSERT_TRUE(WriteSettingInt(kSection, L"Width", 640));
  EXPECT_TRUE(DeleteSetting(kSection, L"Width"));
  EXPECT_EQ(ReadSettingInt(kSection, L"Width", 800), 800);  // deleted: the default again

  // Two levels of subkeys below the section: the registry's plain key deletion refuses a key that
  // has subkeys, so deleting a section has to walk the tree.
  std::wstring sub = std::wstring(path) + L"\\Links\\1";
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, sub.c_str(), L"v", L"1"));
  EXPECT_FALSE(DeleteSettingsSection(L""));  // would be the whole product key
  EXPECT_TRUE(RegKeyExists(HKEY_CURRENT_USER, L_PRODUCT_KEY));
  EXPECT_TRUE(DeleteSettingsSection(kSection));
  EXPECT_FALSE(RegKeyExists(HKEY_CURRENT_USER, path));
}

TEST_F(LSettingsTest, MachineWideValues) {
  wchar_t text[260];
  EXPECT_FALSE(ReadMachineSetting(kSection, L"M", L"d", text));
  EXPECT_STREQ(text, L"d");
  // The process needs write access to the machine-wide key; without it the test ends here.
  ASSERT_TRUE(WriteMachineSetting(kSection, L"M", L"machine"));
  EXPECT_TRUE(ReadMachineSetting(kSection, L"M", L"d", text));
  EXPECT_STREQ(text, L"machine");
  // Same section and name under the other root: the user reader does not fall back to the
  // machine's value.
  EXPECT_FALSE(ReadSetting(kSection, L"M", L"d", text));  // not the user's
  EXPECT_TRUE(DeleteMachineSetting(kSection, L"M"));
  EXPECT_FALSE(ReadMachineSetting(kSection, L"M", L"d", text));

  EXPECT_FALSE(SchedulerValueExists(L"KTestTask"));
  ASSERT_TRUE(WriteMachineSetting(L"Scheduler", L"KTestTask", L"1"));
  EXPECT_TRUE(SchedulerValueExists(L"KTestTask"));

  wchar_t before[260];
  // This value lies outside the test section and may belong to the machine, so it is saved first
  // and put back by the last lines. The flag tells a value to rewrite from one that was never
  // there and must be deleted again.
  const bool hadRuns = ReadMachineSetting(L"Settings", L"RelatedRuns", L"", before);
  DeleteMachineSetting(L"Settings", L"RelatedRuns");
  EXPECT_EQ(ReadRelatedRuns(), 0);
  ASSERT_TRUE(WriteRelatedRuns(3));
  EXPECT_EQ(ReadRelatedRuns(), 3);
  if (hadRuns)
    WriteMachineSetting(L"Settings", L"RelatedRuns", before);
  else
    DeleteMachineSetting(L"Settings", L"RelatedRuns");
}

TEST_F(LSettingsTest, UsersMayWriteTheMachineProductKey) {
  ASSERT_TRUE(GrantUsersWriteOnProductKey());
  HKEY key;
  // READ_CONTROL is the right that reading the access list requires.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L_PRODUCT_KEY, 0, READ_CONTROL, &key), ERROR_SUCCESS);
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The list returned in acl points into the descriptor, so it stays valid until the descriptor is
  // freed at the end and is not freed itself. The key may be closed before that.
  ASSERT_EQ(GetSecurityInfo(key, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr,
                            &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  RegCloseKey(key);
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID users = nullptr;
  // The group is built from its well-known numbers because its display name depends on the
  // system's language.
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0,
                                       &users));
  const DWORD wanted = KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS;
  bool found = false;
  // A null list means no entries to inspect, and the loop is skipped with found still false.
  for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    // Entries of other types can have a different layout, so they are skipped before the mask and
    // SID are used.
    if (!GetAce(acl, i, reinterpret_cast<void**>(&ace)) || ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    // One entry must carry all four rights; rights spread over two entries do not count. The
    // inherit flag is required so that subkeys receive the grant too. The SID is embedded in the
    // entry, starting at SidStart.
    if (EqualSid(&ace->SidStart, users) && (ace->Mask & wanted) == wanted &&
        (ace->Header.AceFlags & CONTAINER_INHERIT_ACE))
      found = true;
  }
  EXPECT_TRUE(found);
  FreeSid(users);
  LocalFree(descriptor);
}

TEST_F(LSettingsTest, SettingsKeyRecords) {
  const LSettingsKey user = LSettingsKey::ForUserSection(kSection);
  EXPECT_EQ(user.root, HKEY_CURRENT_USER);
  EXPECT_STREQ(user.name, kSection);
  EXPECT_STREQ(user.path, L"Software\\Qorvel Software\\Kestrova\\KTestSettings");
  const LSettingsKey machine = LSettingsKey::ForMachineSection(kSection);
  EXPECT_EQ(machine.root, HKEY_LOCAL_MACHINE);

  const LSettingsKey child = LSettingsKey::Child(user, L"PushNotifications");
  EXPECT_STREQ(child.path, L"Software\\Qorvel Software\\Kestrova\\KTestSettings\\PushNotifications");
  // Building a child record only composes its path. The key itself appears with the first write,
  // which is why HasChild changes after WriteInt.
  EXPECT_FALSE(user.HasChild(L"PushNotifications"));
  EXPECT_EQ(child.ReadInt(L"Shown"), 0);
  ASSERT_TRUE(child.WriteInt(L"Shown", -3));
  EXPECT_TRUE(user.HasChild(L"PushNotifications"));
  EXPECT_EQ(child.ReadInt(L"Shown"), -3);
  wchar_t text[260];
  // Integers are stored as text, so the string reader sees the same value.
  EXPECT_TRUE(child.ReadString(L"Shown", text));
  EXPECT_STREQ(text, L"-3");
  EXPECT_FALSE(child.ReadString(L"Missing", text));
  EXPECT_STREQ(text, L"");
  LSettingsKey copy;
  copy.Copy(child);
  EXPECT_STREQ(copy.path, child.path);
  // The name field holds 260 characters, so a name of 300 is cut and index 259 is the terminating
  // null.
  EXPECT_EQ(LSettingsKey::Child(user, std::wstring(300, L'n').c_str()).name[259], 0);
}

TEST_F(LSettingsTest, SharedHandOffValue) {
  ASSERT_TRUE(WriteSharedSetting(L"KTestShared", L"FilePath", L"C:\\movie.mp4"));
  wchar_t text[260];
  // Writer and reader are separate functions that must agree on the key; the empty default cannot
  // be mistaken for the path written.
  EXPECT_TRUE(ReadMicrosoftKeyString(L"KTestShared", L"FilePath", L"", text));
  EXPECT_STREQ(text, L"C:\\movie.mp4");
}

}  // namespace
