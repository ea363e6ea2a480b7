/*
 * Checks the web addresses of the help and newsletter pages: the site comes from a setting, the
 * page path follows, and a query carries details of the program and its use. The builders read the
 * settings at the call, so each test writes or deletes them first and removes them at the end.
 * Addresses are compared as text and no page is opened.
 */
#include "product/LHelpLinks.h"

#include "gen/LSettings.h"
#include "gen/LString.h"
#include "gen/LSystemInfo.h"
#include "product/LCommandUse.h"
#include "product/LProductJobs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The help site set for one test and removed afterwards.
class HelpSite {
 public:
  explicit HelpSite(const wchar_t* base) { WriteSetting(L"Software", L"HelpSiteHost", base); }
  ~HelpSite() { DeleteSetting(L"Software", L"HelpSiteHost"); }
};

// Turns a refused topic into an empty text, so that success and refusal are both checked with one
// comparison.
std::wstring Url(const wchar_t* topic) {
  LString address;
  if (!BuildHelpTopicUrl(topic, &address)) return L"";
  return address.Text();
}

TEST(LHelpLinksTest, HelpPageCarriesTheUsageQuery) {
  HelpSite site(L"https://help.example");
  const std::wstring url = Url(L"index");
  // rfind from position 0 can match at the very start only, which makes it a prefix test; the rest
  // of the query is checked piece by piece.
  EXPECT_EQ(url.rfind(L"https://help.example/help/en/kestrova/win/index.html?software=Kestrova&appname=Kestrova"
                      L"&version=9.48",
                      0),
            0u)
      << url.c_str();
  // Values that depend on the computer or its use, such as osver and days, are checked by their
  // key alone.
  for (const wchar_t* part : {L"&appbits=32&base=animation&domain=qorvel", L"&instby=dl", L"&iid=", L"&help=",
                              L"&osver=", L"&days=", L"&runs="})
    EXPECT_NE(url.find(part), std::wstring::npos) << part;
  // The mark must be present under Wine and absent elsewhere, so the test holds on both.
  EXPECT_EQ(url.find(L"&wine=1") != std::wstring::npos, IsRunningUnderWine());
}

TEST(LHelpLinksTest, TopicsCannotLeaveTheHelpFolder) {
  HelpSite site(L"https://help.example");
  // The slashes become %2F and so no longer separate folders, and the question mark becomes %3F
  // and cannot start the query early.
  const std::wstring url = Url(L"../../admin page?x=1");
  EXPECT_EQ(url.rfind(L"https://help.example/help/en/kestrova/win/..%2F..%2Fadmin%20page%3Fx%3D1.html?", 0), 0u)
      << url.c_str();
  EXPECT_EQ(Url(L""), L"");
  EXPECT_EQ(Url(std::wstring(300, L'a').c_str()), L"") << "a topic too long";
}

TEST(LHelpLinksTest, NoHelpSiteNoPage) {
  DeleteSetting(L"Software", L"HelpSiteHost");
  EXPECT_EQ(Url(L"index"), L"");
  HelpSite plain(L"http://help.example");
  EXPECT_EQ(Url(L"index"), L"") << "plain HTTP is not allowed by default";
}

TEST(LHelpLinksTest, UsageSampleNamesACountedCommand) {
  // Clears counts that other tests may have left; with one command counted afterwards, the sample
  // can name no other.
  ResizeCommandUseTable(0);
  LString none;
  AppendUsageStats(&none);
  EXPECT_EQ(std::wstring(none.Text()).find(L"&usage="), std::wstring::npos) << "no commands counted, no sample";
  // 300 uses do not fit one byte. The sample shows the command as 002A and the count held at FF,
  // which is 255.
  for (int i = 0; i < 300; ++i) CountCommandUse(0x2A);
  LString one;
  AppendUsageStats(&one);
  EXPECT_NE(std::wstring(one.Text()).find(L"&usage=002AFF"), std::wstring::npos) << one.Text();
  ResizeCommandUseTable(0);
}

}  // namespace

namespace {

// The newsletter pages of the Help menu and of the suite launcher, with and
// without a mail address and referral text; the address is URL-encoded.
TEST(LHelpLinksTest, NewsletterPagesCarryTheAddressAndReferral) {
  WriteSetting(L"Software", L"ProductSiteHost", L"https://www.example");
  struct Row {
    const wchar_t* email;
    const wchar_t* refData;
    // Null leaves the Help menu's page unchecked for that row.
    const wchar_t* help;
    const wchar_t* suite;
  };
  // The plus of the address must become %2B, because a bare plus in a query is commonly read as a
  // space. In the suite's address the referral brings its own "&", hence "?&refdata=" when there
  // is no mail address.
  const Row rows[] = {
      {L"", L"", L"https://www.example/software/newsletter.html?software=Kestrova&appname=Kestrova&version=9.48",
       L"https://www.example/software/newsletter.html?"},
      {L"ann+b@mail.example", L"",
       L"https://www.example/software/newsletter.html?software=Kestrova&appname=Kestrova&version=9.48"
       L"&email=ann%2Bb%40mail.example",
       L"https://www.example/software/newsletter.html?email=ann%2Bb%40mail.example"},
      {nullptr, L"from a&b", nullptr, L"https://www.example/software/newsletter.html?&refdata=from%20a%26b"},
  };
  for (const Row& row : rows) {
    if (row.refData[0]) {
      WriteSetting(L"Software", L"RefData", row.refData);
    } else {
      DeleteSetting(L"Software", L"RefData");
    }
    LString address;
    if (row.help) {
      ASSERT_TRUE(BuildNewsletterUrl(row.email, &address));
      EXPECT_STREQ(address.Text(), row.help);
    }
    ASSERT_TRUE(BuildSuiteNewsletterUrl(row.email, &address));
    EXPECT_STREQ(address.Text(), row.suite);
  }
  // Both settings go before the last check, which needs the product site missing.
  DeleteSetting(L"Software", L"RefData");
  DeleteSetting(L"Software", L"ProductSiteHost");
  LString address;
  EXPECT_FALSE(BuildSuiteNewsletterUrl(L"a@b.example", &address)) << "no product site, no page";
}

}  // namespace
