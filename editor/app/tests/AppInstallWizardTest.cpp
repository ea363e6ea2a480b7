#include "AppInstallWizard.h"

#include <gtest/gtest.h>

#include <cwchar>

#include "gen/LSettings.h"
#include "gen/LString.h"

// Which users are offered a setup of their own language, and which row.
TEST(InstallWizard, LanguagePageForTheUsersLanguage) {
  const struct {
    const wchar_t* iso;
    const wchar_t* code;  // null: no language page
  } cases[] = {
      {L"de", L"DE"},   {L"DE", L"DE"},   {L"fr", L"FR"},   {L"es", L"ES"},     {L"it", L"IT"},
      {L"nl", L"NL"},   {L"ko", L"KO"},   {L"ja", L"JP"},  // Japanese is the "JP" row
      {L"jp", L"JP"},   {L"en", nullptr}, {L"ru", nullptr}, {L"pt", nullptr},   {L"zh", nullptr},
      {L"sv", nullptr},  // a row without texts
      {L"cn", nullptr}, {L"fi", nullptr}, {L"", nullptr},   {nullptr, nullptr}, {L"deu-x", nullptr},
  };
  for (const auto& c : cases) {
    const LInstallerLanguage* row = InstallerLanguageFor(c.iso);
    const wchar_t* iso = c.iso ? c.iso : L"(null)";
    if (!c.code) {
      EXPECT_EQ(row, nullptr) << iso;
      continue;
    }
    ASSERT_NE(row, nullptr) << iso;
    EXPECT_STREQ(row->code, c.code) << iso;
    EXPECT_STREQ(row->version, L"9.48") << iso;
    // The button names the version once, through its one "%s".
    ASSERT_NE(row->button, nullptr) << iso;
    const wchar_t* mark = wcsstr(row->button, L"%s");
    ASSERT_NE(mark, nullptr) << iso;
    EXPECT_EQ(wcschr(mark + 1, L'%'), nullptr) << iso;
    EXPECT_TRUE(row->question && row->progressTitle && row->progressText && row->installer) << iso;
  }
}

TEST(InstallWizard, OptionalProgramsPageInSetup) {
  const struct {
    bool switchOn;
    int offerable;
    bool shown;
  } cases[] = {{true, 1, true}, {true, 4, true}, {true, 0, false}, {false, 3, false}, {false, 0, false}};
  for (const auto& c : cases)
    EXPECT_EQ(SetupShowsOptionalPrograms(c.switchOn, c.offerable), c.shown) << c.switchOn << " " << c.offerable;
}

// The page a declined licence opens: on the product site, every value
// URL-encoded; nothing without a site.
TEST(InstallWizard, LicenceDeclinePage) {
  wchar_t kept[260];
  const bool had = ReadSetting(L"Software", L"ProductSiteHost", L"", kept) && kept[0];
  const struct {
    const wchar_t* host;  // null: not set
    const wchar_t* address;
  } cases[] = {
      {L"https://site.example",
       L"https://site.example/general/eulaconfirm.html?software=Kestrova&appname=Kestrova%20Animation%20Software"
       L"&version=9.48&bootstrap=false&installer=https%3A%2F%2Fsite.example%2Fdownload%2Fkestrovasetup.exe"},
      {L"https://site.example:8443",
       L"https://site.example:8443/general/eulaconfirm.html?software=Kestrova&appname=Kestrova%20Animation%20Software"
       L"&version=9.48&bootstrap=false&installer=https%3A%2F%2Fsite.example%3A8443%2Fdownload%2Fkestrovasetup.exe"},
      {nullptr, nullptr},
      {L"ftp://site.example", nullptr},  // not a site of the program
  };
  for (const auto& c : cases) {
    if (c.host)
      WriteSetting(L"Software", L"ProductSiteHost", c.host);
    else
      DeleteSetting(L"Software", L"ProductSiteHost");
    LString address;
    EXPECT_EQ(BuildLicenceDeclineUrl(&address), c.address != nullptr) << (c.host ? c.host : L"(none)");
    if (c.address) {
      EXPECT_STREQ(address.Text(), c.address);
    }
  }
  if (had)
    WriteSetting(L"Software", L"ProductSiteHost", kept);
  else
    DeleteSetting(L"Software", L"ProductSiteHost");
}
