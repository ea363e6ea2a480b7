// The e-mail sender's roads to the mail program. What Wine itself runs is
// measured: its MAPI32 refuses Extended MAPI (no store), and its script host
// runs the Outlook script, which fails without Outlook. The rest goes through
// fakes said as such: Simple MAPI through a MAPISendMail this test program
// exports (the road loads it by the library name), the script through a
// "script host" that copies the script out. Also the address checks, the
// script's text and the mailto: link.
#include <gtest/gtest.h>

#include <windows.h>
#include <mapi.h>

#include <string>
#include <vector>

#include "KTestSupport.h"
#include "gen/LCancelCheck.h"
#include "gen/LSettings.h"
#include "net/LMailAccounts.h"
#include "net/LMailSender.h"

namespace {

struct KMapiCall {
  std::string recipient, address, subject, body;
  std::vector<std::string> paths, names;
};
std::vector<KMapiCall> g_calls;
int g_failFirst = 0;

}  // namespace

// The fake Simple MAPI: records each call; the first g_failFirst fail.
extern "C" __declspec(dllexport) ULONG WINAPI MAPISendMail(LHANDLE, ULONG_PTR, lpMapiMessage message, FLAGS, ULONG) {
  KMapiCall call;
  call.recipient = message->lpRecips[0].lpszName ? message->lpRecips[0].lpszName : "";
  call.address = message->lpRecips[0].lpszAddress ? message->lpRecips[0].lpszAddress : "";
  call.subject = message->lpszSubject;
  call.body = message->lpszNoteText;
  for (ULONG i = 0; i < message->nFileCount; ++i) {
    call.paths.push_back(message->lpFiles[i].lpszPathName);
    call.names.push_back(message->lpFiles[i].lpszFileName);
  }
  g_calls.push_back(call);
  return int(g_calls.size()) <= g_failFirst ? MAPI_E_FAILURE : SUCCESS_SUCCESS;
}

namespace {

class KErrorKept : public LNeverCancel {
 public:
  void ReportError(const wchar_t* text) override { error = text; }
  std::wstring error;
};

TEST(MailAddresses, TheProgramsAddressTest) {
  struct Case {
    const wchar_t* text;
    bool valid;
  } cases[] = {
      {L"anna@example.org", true},          {L"a.b-c+d@mail.example.co.uk", true},
      {L"!#$%&'*+-/=?^_`{|}~@x.org", true}, {L"", false},
      {L"anna.example.org", false},         {L"@example.org", false},
      {L".anna@example.org", false},        {L"anna.@example.org", false},
      {L"an..na@example.org", false},       {L"an na@example.org", false},
      {L"ann\u00e4@example.org", false},    {L"anna@localhost", false},
      {L"anna@-example.org", false},        {L"anna@example.org-", false},
      {L"anna@example..org", false},        {L"anna@exa_mple.org", false},
      {L"anna@b@example.org", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidEmailAddress(c.text), c.valid) << c.text;
  EXPECT_TRUE(IsValidEmailAddress((std::wstring(64, L'a') + L"@x.org").c_str()));
  EXPECT_FALSE(IsValidEmailAddress((std::wstring(65, L'a') + L"@x.org").c_str()));
  EXPECT_TRUE(IsValidEmailAddress((L"a@" + std::wstring(251, L'b') + L".org").c_str()));
  EXPECT_FALSE(IsValidEmailAddress((L"a@" + std::wstring(252, L'b') + L".org").c_str()));

  struct ListCase {
    const wchar_t* text;
    bool valid;
  } lists[] = {
      {L"", true},
      {L"anna@example.org", true},
      {L" anna@example.org , bob@example.org ", true},
      {L"anna@example.org bob@example.org", false},
      {L"anna@example.org,", false},
      {L"anna@example.org,,bob@example.org", false},
      {L"anna@example.org, bob", false},
  };
  for (const ListCase& c : lists) EXPECT_EQ(IsValidRecipientList(c.text), c.valid) << c.text;
}

TEST(MailScript, TheOutlookScriptCarriesTheMessageAsVbscriptStrings) {
  LString script;
  const wchar_t* files[] = {L"C:\\clips\\a \"b\".mp4"};
  BuildOutlookScript(L"anna@example.org, bob@example.org", L"Say \"hi\"", L"Line one\r\nLine two", files, 1, &script);
  const std::wstring text = script.Text();
  EXPECT_NE(text.find(L".To = \"anna@example.org; bob@example.org\"\r\n"), std::wstring::npos) << text;
  EXPECT_NE(text.find(L".Subject = \"Say \"\"hi\"\"\"\r\n"), std::wstring::npos) << text;
  // Two lines become one string continued with vbCrLf.
  EXPECT_NE(text.find(L".Body = \"Line one\" & vbCrLf & _\r\n\"Line two\"\r\n"), std::wstring::npos) << text;
  EXPECT_NE(text.find(L".Attachments.Add \"C:\\clips\\a \"\"b\"\".mp4\", olByValue, 1, \"\"\r\n.Send\r\n"),
            std::wstring::npos)
      << text;
  EXPECT_EQ(text.rfind(L"On Error Resume Next\r\nDim outlook\r\n", 0), 0u);
  // A break at the very end closes the text; every break kind counts once.
  BuildOutlookScript(L"a@b.org", L"s", L"x\n\ry\rz\n", nullptr, 0, &script);
  EXPECT_NE(std::wstring(script.Text())
                .find(L".Body = \"x\" & vbCrLf & _\r\n\"y\" & vbCrLf & _\r\n\"z\" & vbCrLf & \"\"\r\n"),
            std::wstring::npos)
      << script.Text();
}

TEST(MailScript, TheMailtoLinkEncodesEveryValue) {
  struct Case {
    const wchar_t* to;
    const wchar_t* subject;
    const wchar_t* body;
    const wchar_t* link;
  } cases[] = {
      {L"anna@example.org", L"", L"", L"mailto:anna%40example.org"},
      {L"anna@example.org", L"Hi & bye", L"", L"mailto:anna%40example.org?subject=Hi%20%26%20bye"},
      {L"anna@example.org", L"", L"a\r\nb", L"mailto:anna%40example.org?body=a%0D%0Ab"},
      {L"anna@example.org?cc=x@y.org", L"\u00e4", L"b",
       L"mailto:anna%40example.org%3Fcc%3Dx%40y.org?subject=%C3%A4&body=b"},
  };
  for (const Case& c : cases) {
    LString link;
    BuildMailtoLink(c.to, c.subject, c.body, &link);
    EXPECT_STREQ(link.Text(), c.link);
  }
}

// The mail program as the registry names it, in keys of the test's own.
class MailRoads : public ::testing::Test {
 protected:
  void SetUp() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, kRoot);
    RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(kRoot) + L"\\u").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &places_.user, nullptr);
    RegCreateKeyExW(HKEY_CURRENT_USER, (std::wstring(kRoot) + L"\\m").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &places_.machine, nullptr);
    wcscpy(places_.roamingAppData, folder_.Path().c_str());
    wcscpy(places_.localAppData, folder_.Path().c_str());
    SetMailAccountPlaces(&places_);
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    lmail_detail::SetMapiLibraryName(self);
    g_calls.clear();
    g_failFirst = 0;
  }
  void TearDown() override {
    lmail_detail::SetMapiLibraryName(nullptr);
    lmail_detail::SetScriptHostCommand(nullptr);
    SetMailAccountPlaces(nullptr);
    RegCloseKey(places_.user);
    RegCloseKey(places_.machine);
    RegDeleteTreeW(HKEY_CURRENT_USER, kRoot);
  }
  void Set(HKEY root, const wchar_t* key, const wchar_t* value, const wchar_t* text) {
    HKEY k = nullptr;
    RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    RegSetValueExW(k, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD((wcslen(text) + 1) * 2));
    RegCloseKey(k);
  }
  void Client(const wchar_t* name) {
    Set(places_.machine, L"SOFTWARE\\Clients\\Mail", L"", name);
    Set(places_.machine, (std::wstring(L"SOFTWARE\\Clients\\Mail\\") + name).c_str(), L"DLLPath", L"x.dll");
  }
  // An Outlook account in the newest profile store.
  void OutlookAccount() {
    const std::wstring list =
        L"Software\\Microsoft\\Office\\16.0\\Outlook\\Profiles\\Outlook\\9375CFF0413111d3B88A00104B2A6676";
    HKEY k = nullptr;
    RegCreateKeyExW(places_.user, list.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    const uint32_t number = 1;
    RegSetValueExW(k, L"{ED475418-B0D6-11D2-8C3B-00104B2A6676}", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&number),
                   4);
    RegCloseKey(k);
    Set(places_.user, (list + L"\\00000001").c_str(), L"SMTP Server", L"smtp.example.org");
    Set(places_.user, (list + L"\\00000001").c_str(), L"Email", L"me@example.org");
  }
  // The script host is a copy into the folder (the script the road wrote)
  // and the mark the script leaves once it has sent.
  std::wstring FakeScriptHost() {
    const std::wstring kept = folder_.File(L"kept.vbs");
    lmail_detail::SetScriptHostCommand(
        (L"cmd.exe /c copy /y \"%s\" \"" + kept + L"\" && echo sent> \"%s.sent\"").c_str());
    return kept;
  }
  static constexpr const wchar_t* kRoot = L"Software\\Qorvel Software\\Kestrova\\MailRoadsTest";
  ktest::TempDir folder_;
  LMailAccountPlaces places_;
};

TEST_F(MailRoads, SimpleMapiSendsOneCallPerRecipientAndTheLastDecides) {
  Client(L"Mozilla Thunderbird");
  g_failFirst = 2;
  const std::wstring file = folder_.File(L"clip.mp4");
  ASSERT_TRUE(ktest::WriteFileBytes(file, "data"));
  const wchar_t* files[] = {file.c_str()};
  LMailMessage message;
  message.recipients = L"a@x.org, b@x.org ,c@x.org";
  message.subject = L"Your clip";
  message.body = L"Here it is.";
  message.attachments = files;
  message.attachmentCount = 1;
  KErrorKept check;
  EXPECT_EQ(SendViaMailClient(check, message), L_DONE);
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[2].recipient, "c@x.org");
  // Under Wine the address goes beside the name.
  EXPECT_EQ(g_calls[2].address, "c@x.org");
  EXPECT_EQ(g_calls[0].subject, "Your clip");
  ASSERT_EQ(g_calls[0].names.size(), 1u);
  EXPECT_EQ(g_calls[0].names[0], "clip.mp4");
  // All failing: failed; with MAPI on and no mailto: under Wine, the MAPI text.
  g_calls.clear();
  g_failFirst = 10;
  ktest::PrivateUserHive hive(L"MailRoadsSettings");
  EXPECT_EQ(SendMailMessage(check, message), L_FAILED);
  EXPECT_EQ(check.error.rfind(L"Couldn't send email using MAPI.", 0), 0u) << check.error;
}

TEST_F(MailRoads, NoMailProgramMeansNoMapiCall) {
  KErrorKept check;
  LMailMessage message;
  message.recipients = L"a@x.org";
  message.subject = L"s";
  EXPECT_EQ(SendViaMailClient(check, message), L_FAILED);
  EXPECT_TRUE(g_calls.empty());
  // Outlook without an account or a signed-in identity: neither road.
  Client(L"Microsoft Outlook");
  EXPECT_EQ(SendViaMailClient(check, message), L_FAILED);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(MailRoads, ASubjectOutsideTheCodePageGoesToOutlookByScript) {
  Client(L"Microsoft Outlook");
  Set(places_.machine, L"SOFTWARE\\Clients\\Mail\\Microsoft Outlook", L"DLLPathEx", L"olmapi32.dll");
  OutlookAccount();
  const std::wstring kept = FakeScriptHost();
  const wchar_t* subject = L"\u52d5\u753b\u306e\u66f8\u304d\u51fa\u3057";
  ASSERT_FALSE(IsAnsiRepresentable(subject));
  EXPECT_TRUE(IsAnsiRepresentable(L"plain text"));
  LMailMessage message;
  message.recipients = L"anna@example.org";
  message.subject = subject;
  message.body = L"one\r\ntwo";
  KErrorKept check;
  // Wine's MAPI32 refuses the Extended MAPI logon (measured), so the script
  // (here copied out by the fake host) takes the message; Simple MAPI is
  // never asked.
  EXPECT_FALSE(SendViaExtendedMapi(message.recipients, subject, message.body, nullptr, 0));
  EXPECT_EQ(SendViaMailClient(check, message), L_DONE);
  EXPECT_TRUE(g_calls.empty());
  std::string bytes;
  ASSERT_TRUE(ktest::ReadFileBytes(kept, &bytes));
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE"));
  LString expected;
  BuildOutlookScript(message.recipients, subject, message.body, nullptr, 0, &expected);
  EXPECT_EQ(bytes.substr(2), std::string(reinterpret_cast<const char*>(expected.Text()), expected.length * 2));
}

TEST_F(MailRoads, WinesScriptHostNeverReportsASendThatDidNotHappen) {
  // The real WScript of Wine (measured): it does not run a UTF-16 script at
  // all and ends with exit code 0. Without the script's own mark the road
  // fails, as it does where the script runs and finds no Outlook.
  KErrorKept check;
  EXPECT_EQ(SendViaOutlookScript(check, L"anna@example.org", L"s", L"b", nullptr, 0), L_FAILED);
}

}  // namespace
