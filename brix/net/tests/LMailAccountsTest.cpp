// The mail account discovery over registry keys and folders of the test's
// own, laid out as each mail program keeps its configuration: the newest
// Office version wins, account lists are arrays of 32-bit numbers, the
// Thunderbird profile and preferences are followed as the program writes
// them, and names that would lead out of a folder are not followed.
// prefs.js reading gets the damaged-input run.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <tuple>
#include <vector>

#include "KDamagedInput.h"
#include "KTestSupport.h"
#include "net/LMailAccounts.h"

namespace {

// The subkey of an Outlook profile that holds its accounts, and below it the binary value that
// lists their numbers.
const wchar_t* const kAccountList = L"9375CFF0413111d3B88A00104B2A6676";
const wchar_t* const kAccountListValue = L"{ED475418-B0D6-11D2-8C3B-00104B2A6676}";

// Two empty hives under the test's own key and two empty folders, used by
// the readers for the life of the object.
class KMailPlaces {
 public:
  // The tree is deleted first because a run that ended early may have left keys behind. Both hives
  // lie under HKEY_CURRENT_USER, so the machine side needs no administrator rights. The readers
  // are given the address of a member, so it is handed over only once it is filled in.
  KMailPlaces() {
    RegDeleteTreeW(HKEY_CURRENT_USER, kRoot);
    RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(kRoot) + L"\\user").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                    nullptr, &places_.user, nullptr);
    RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(kRoot) + L"\\machine").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                    nullptr, &places_.machine, nullptr);
    wcscpy(places_.roamingAppData, roaming_.Path().c_str());
    wcscpy(places_.localAppData, local_.Path().c_str());
    SetMailAccountPlaces(&places_);
  }
  // The readers are detached before the keys are closed, so they cannot be left with closed
  // handles. As the places are set for all readers at once, two of these objects must not overlap.
  ~KMailPlaces() {
    SetMailAccountPlaces(nullptr);
    RegCloseKey(places_.user);
    RegCloseKey(places_.machine);
    RegDeleteTreeW(HKEY_CURRENT_USER, kRoot);
  }
  // Writes a string under either hive, creating the key if needed. The size counts bytes, with two
  // for each character and the terminator included. An empty value name sets the key's default
  // value.
  void Text(bool machine, const std::wstring& key, const wchar_t* value, const std::wstring& text) {
    HKEY k = Key(machine, key);
    RegSetValueExW(k, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD((text.size() + 1) * 2));
    RegCloseKey(k);
  }
  void Bytes(const std::wstring& key, const wchar_t* value, const std::vector<uint32_t>& numbers) {
    HKEY k = Key(false, key);
    RegSetValueExW(k, value, 0, REG_BINARY, reinterpret_cast<const BYTE*>(numbers.data()), DWORD(numbers.size() * 4));
    RegCloseKey(k);
  }
  // One Outlook account list with accounts (number, server, address).
  void Accounts(const std::wstring& profile, const std::vector<std::tuple<uint32_t, std::wstring, std::wstring>>& list,
                size_t listed) {
    const std::wstring key = profile + L"\\" + kAccountList;
    std::vector<uint32_t> numbers;
    for (const auto& a : list) numbers.push_back(std::get<0>(a));
    // The count given may differ from the accounts written: a larger one pads the list with zeros,
    // a smaller one leaves accounts out of it. The account keys below are written in either case.
    numbers.resize(listed);
    Bytes(key, kAccountListValue, numbers);
    for (const auto& a : list) {
      wchar_t name[16];
      // The account's key is its number as eight hexadecimal digits, so 0xab becomes 000000ab.
      swprintf(name, 16, L"%08x", std::get<0>(a));
      // An empty string means the value is not written at all, which is how a test makes an
      // incomplete account.
      if (!std::get<1>(a).empty()) Text(false, key + L"\\" + name, L"SMTP Server", std::get<1>(a));
      if (!std::get<2>(a).empty()) Text(false, key + L"\\" + name, L"Email", std::get<2>(a));
    }
  }
  void File(bool roaming, const std::wstring& relative, const std::string& bytes) {
    const std::wstring path = (roaming ? roaming_ : local_).Path() + L"\\" + relative;
    // The search starts at index 3, past the drive and its backslash, and creates the parents from
    // the outermost inwards. Folders that already exist make the call fail, which is harmless, so
    // its result is ignored.
    for (size_t slash = path.find(L'\\', 3); slash != std::wstring::npos; slash = path.find(L'\\', slash + 1))
      CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);
    ASSERT_TRUE(ktest::WriteFileBytes(path, bytes));
  }
  const std::wstring& Roaming() const { return roaming_.Path(); }

 private:
  // Opens the key or creates it with all its parents. The caller owns the handle and must close
  // it.
  HKEY Key(bool machine, const std::wstring& key) {
    HKEY k = nullptr;
    RegCreateKeyExW(machine ? places_.machine : places_.user, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                    nullptr);
    return k;
  }
  static constexpr const wchar_t* kRoot = L"Software\\Qorvel Software\\Kestrova\\MailAccountsTest";
  ktest::TempDir roaming_, local_;
  LMailAccountPlaces places_;
};

struct Found {
  bool ok;
  std::wstring server, address;
};

// Both buffers start as terminated strings, so copying them is valid even if a reader fails
// without writing to them.
template <class Reader>
Found Read(Reader reader) {
  wchar_t server[260] = L"x", address[260] = L"x";
  const bool ok = reader(server, address);
  return {ok, server, address};
}

const wchar_t* const kOffice = L"Software\\Microsoft\\Office";

TEST(MailAccounts, TheNewestOfficeVersionAndTheFirstCompleteAccountWin) {
  KMailPlaces places;
  // The key is in lower case here and in capitals in other tests; registry names ignore case. Its
  // default value names the mail program, which leads the discovery to the Outlook reader.
  places.Text(false, L"software\\clients\\mail", L"", L"Microsoft Outlook");
  places.Accounts(std::wstring(kOffice) + L"\\15.0\\Outlook\\Profiles\\Outlook",
                  {{1, L"smtp.old.example", L"old@x.org"}}, 1);
  // 16.0: the first account lacks an address; the list of 8 bytes is read
  // as two numbers.
  places.Accounts(std::wstring(kOffice) + L"\\16.0\\Outlook\\Profiles\\Outlook",
                  {{0x10, L"smtp.one.example", L""}, {0xab, L"smtp.new.example", L"new@x.org"}}, 2);
  // 14.0 and below are never looked at; a name that is no version neither.
  places.Accounts(std::wstring(kOffice) + L"\\14.0\\Outlook\\Profiles\\Outlook", {{1, L"smtp.14.example", L"a@b.org"}},
                  1);
  // "Common" holds a complete account, so choosing it by mistake would show in the server name.
  places.Accounts(std::wstring(kOffice) + L"\\Common\\Outlook\\Profiles\\Outlook", {{1, L"bad", L"bad@b.org"}}, 1);
  // 16.0 is preferred to 15.0 although both have a complete account. Within it, account 0x10 is
  // passed over for its missing address, and 0xab supplies both values; the server of one is never
  // paired with the address of the other.
  Found found = Read(DiscoverDefaultMailAccount);
  EXPECT_TRUE(found.ok);
  EXPECT_EQ(found.server, L"smtp.new.example");
  EXPECT_EQ(found.address, L"new@x.org");
}

TEST(MailAccounts, TheOlderOutlookProfilesAndOutlookExpressAreRead) {
  KMailPlaces places;
  const std::wstring profiles =
      L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles";
  // DefaultProfile names the subkey to read, and the account list has the same layout below it as
  // in the newer Office keys.
  places.Text(false, profiles, L"DefaultProfile", L"Work");
  places.Accounts(profiles + L"\\Work", {{7, L"mail.work.example", L"me@work.example"}}, 1);
  Found found = Read(ReadOutlookMessagingProfileAccount);
  EXPECT_TRUE(found.ok);
  EXPECT_EQ(found.server, L"mail.work.example");
  EXPECT_EQ(found.address, L"me@work.example");
  // A profile name that climbs out of its key is not followed.
  places.Text(false, profiles, L"DefaultProfile", L"..\\Work");
  // The profile Work is still there, so the refusal comes from the changed name alone.
  EXPECT_FALSE(Read(ReadOutlookMessagingProfileAccount).ok);

  // Outlook Express: the account "00000001" when no default is named.
  const std::wstring manager = L"Software\\Microsoft\\Internet Account Manager";
  places.Text(false, manager + L"\\Accounts\\00000001", L"SMTP Server", L"smtp.oe.example");
  places.Text(false, manager + L"\\Accounts\\00000001", L"SMTP Email Address", L"oe@x.org");
  found = Read(ReadOutlookExpressAccount);
  EXPECT_TRUE(found.ok);
  EXPECT_EQ(found.server, L"smtp.oe.example");
  EXPECT_EQ(found.address, L"oe@x.org");
}

TEST(MailAccounts, WindowsMailReadsTheAccountFileInsideItsFolder) {
  KMailPlaces places;
  // The registry holds only a file name. The file itself is looked for in a fixed folder under the
  // local application data, and its values are taken from the XML elements.
  places.Text(false, L"software\\microsoft\\iam", L"Default Mail Account", L"account{1}.oeaccount");
  places.File(false, L"microsoft\\windows mail\\local folders\\account{1}.oeaccount",
              "<?xml version=\"1.0\"?>\r\n<MessageAccount><Account_Name>Home</Account_Name>"
              "<SMTP_Server>smtp.wm.example</SMTP_Server><SMTP_Email_Address>wm@x.org</SMTP_Email_Address>"
              "</MessageAccount>");
  places.Text(false, L"software\\clients\\mail", L"", L"Windows Mail");
  Found found = Read(DiscoverDefaultMailAccount);
  EXPECT_TRUE(found.ok);
  EXPECT_EQ(found.server, L"smtp.wm.example");
  EXPECT_EQ(found.address, L"wm@x.org");
  places.Text(false, L"software\\microsoft\\iam", L"Default Mail Account", L"..\\..\\account{1}.oeaccount");
  // The default program is still Windows Mail and the account file is unchanged; only the name
  // with its parent steps makes the discovery fail.
  EXPECT_FALSE(Read(DiscoverDefaultMailAccount).ok);
}

TEST(MailAccounts, ThunderbirdFollowsTheDefaultProfileAndItsPreferences) {
  const std::string prefs =
      "// Mozilla User Preferences\r\n"
      "user_pref(\"mail.accountmanager.defaultaccount\", \"account3,account1\");\n\r"
      "user_pref(\"mail.account.account3.identities\", \"id2\");\r"
      "  user_pref(\"mail.identity.id2.useremail\", \"tb@x.org\");\n"
      "user_pref(\"mail.identity.id2.smtpServer\", \"smtp9\");\r\n"
      "user_pref(\"mail.smtp.defaultserver\", \"smtp4\");\r\n"
      "user_pref(\"mail.smtpserver.smtp4.hostname\", \"smtp.tb.example\");\r\n"
      "user_pref(\"mail.smtpserver.smtp9.hostname\", \"wrong.example\");";
  // Without a Default=1 the only profile is used. With one, that section wins even when another
  // comes first in the file, and its forward slashes are accepted as a path.
  struct Case {
    const char* ini;
    bool ok;
  } cases[] = {
      {"[General]\r\nStartWithLastProfile=1\r\n[Profile0]\r\nName=default\r\nPath=Profiles/abc.default\r\n", true},
      {"[Profile1]\r\nPath=Profiles/other\r\n[Profile0]\r\nDefault=1\r\nPath=Profiles/abc.default\r\n", true},
      // The default section without a path: false, though another has one.
      {"[Profile1]\r\nPath=Profiles/abc.default\r\n[Profile0]\r\nDefault=1\r\nName=x\r\n", false},
      // A profile path that leaves the Thunderbird folder is not followed.
      {"[Profile0]\r\nDefault=1\r\nPath=..\\..\\elsewhere\r\n", false},
      {"[Profile0]\r\nDefault=1\r\nPath=C:\\elsewhere\r\n", false},
  };
  for (const Case& c : cases) {
    // New places for each case keep files from carrying over. They are destroyed at the end of
    // each pass, before the next ones are set.
    KMailPlaces places;
    places.File(true, L"Thunderbird\\profiles.ini", c.ini);
    places.File(true, L"Thunderbird\\Profiles\\abc.default\\prefs.js", prefs);
    // The other profile has empty preferences, so following it instead of the default one would
    // find no account.
    places.File(true, L"Thunderbird\\Profiles\\other\\prefs.js", "");
    places.File(true, L"elsewhere\\prefs.js", prefs);
    Found found = Read(ReadThunderbirdAccount);
    EXPECT_EQ(found.ok, c.ok) << c.ini;
    if (c.ok) {
      EXPECT_EQ(found.server, L"smtp.tb.example");
      EXPECT_EQ(found.address, L"tb@x.org");
    }
  }
}

TEST(MailAccounts, EudoraKeepsItsSettingsWhereItsIniSays) {
  KMailPlaces places;
  // The settings lie in the roaming folder. The reader gets there in two steps: the machine's App
  // Paths entry gives the program folder, and UseAppData=1 in the deudora.ini there sends it on to
  // this file.
  places.File(true, L"Qualcomm\\Eudora\\eudora.ini", "[Settings]\r\nReturnAddress=eu@x.org\r\nSMTPServer=smtp.eu\r\n");
  ktest::TempDir program;
  ASSERT_TRUE(ktest::WriteFileBytes(program.File(L"deudora.ini"), "[Settings]\r\nUseAppData=1\r\n"));
  places.Text(true, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Eudora.exe", L"Path", program.Path());
  Found found = Read(ReadEudoraAccount);
  EXPECT_TRUE(found.ok);
  EXPECT_EQ(found.server, L"smtp.eu");
  EXPECT_EQ(found.address, L"eu@x.org");
}

TEST(MailAccounts, TheDefaultMailProgramCountsOnlyWhenTheMachineRegistersIt) {
  KMailPlaces places;
  wchar_t name[260];
  // With neither hive naming a program the answer is false.
  EXPECT_FALSE(GetDefaultMailClient(name));
  places.Text(false, L"SOFTWARE\\Clients\\Mail", L"", L"Ghost Mail");
  places.Text(true, L"SOFTWARE\\Clients\\Mail", L"", L"Mozilla Thunderbird");
  places.Text(true, L"SOFTWARE\\Clients\\Mail\\Mozilla Thunderbird", L"DLLPath", L"mozMapi32.dll");
  // The user's choice is not registered: the machine's own default.
  EXPECT_TRUE(GetDefaultMailClient(name));
  // Ghost Mail has no key of its own on the machine side, so the user's choice is passed over, and
  // the machine's default, which has one, is returned.
  EXPECT_STREQ(name, L"Mozilla Thunderbird");
  // A DLLPath value alone is not enough; the call succeeds only after DLLPathEx has been added.
  EXPECT_FALSE(GetMailClientDllPath(name));
  places.Text(true, L"SOFTWARE\\Clients\\Mail\\Mozilla Thunderbird", L"DLLPathEx", L"mozMapi32_InUse.dll");
  EXPECT_TRUE(GetMailClientDllPath(name));
}

TEST(MailAccounts, PrefsJsValuesSurviveDamagedFiles) {
  ktest::TempDir folder;
  const std::wstring path = folder.File(L"prefs.js");
  const std::string good =
      "# Mozilla User Preferences\r\nuser_pref(\"mail.smtp.defaultserver\", \"smtp4\");\r\n"
      "user_pref(\"mail.smtpserver.smtp4.hostname\", \"smtp.example.org\");\n";
  ktest::DamagedInputOptions options;
  options.reader = "prefs_js";
  // A cut may leave the wanted line whole, for example when only the final line break is lost, so
  // cuts need not be refused.
  options.cutsRefused = false;
  const ktest::DamagedInputTally tally = ktest::RunDamagedInputs(good, options, [&](const std::string& bytes) {
    if (!ktest::OverwriteFileBytes(path, bytes)) return ktest::ReadOutcome::kRefused;
    wchar_t value[260];
    const bool found = ReadPrefsJsValue(path.c_str(), L"mail.smtpserver.smtp4.hostname", value);
    // The buffer is not initialised, so this holds only if the reader leaves a terminated string
    // even when it finds nothing.
    EXPECT_LT(wcslen(value), 260u);
    return found ? ktest::ReadOutcome::kAccepted : ktest::ReadOutcome::kRefused;
  });
  // Both outcomes must occur. Otherwise a reader that accepts everything, or one that finds
  // nothing, would pass the run.
  EXPECT_GT(tally.accepted, 0u);
  EXPECT_GT(tally.refused, 0u);
  // The file still holds the last damaged input, so the good text is written again before the
  // plain lookup.
  ASSERT_TRUE(ktest::WriteFileBytes(path, good));
  wchar_t value[260];
  ASSERT_TRUE(ReadPrefsJsValue(path.c_str(), L"mail.smtp.defaultserver", value));
  EXPECT_STREQ(value, L"smtp4");
}

}  // namespace
