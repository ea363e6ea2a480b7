/*
 * Checks the suite catalogue: its fixed tables, the order of the product list, the launch counters
 * and the web addresses. The list tests pass their own rule for what is installed, so their result
 * does not depend on the machine. The counter and address tests work through the settings store,
 * so the first clears its section before and after, and the second runs in a registry hive of its
 * own.
 */
#include "product/LSuiteCatalog.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>

#include "gen/LSettings.h"

#include "KTestSupport.h"

namespace {

TEST(SuiteCatalog, TheTablesHoldTheirCategoriesAndProducts) {
  std::vector<std::wstring> names;
  for (const wchar_t* c : GetSuiteCategories()) names.push_back(c);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Popular", L"Audio", L"Dictation", L"Business", L"Video", L"Graphics",
                                              L"Utilities", L"Converters"}));
  int seconds = 0;
  for (const LSuiteTask& task : L_SUITE_TASKS) {
    // Tasks name their product by text, so a misspelt name in the table shows up here as a null
    // lookup.
    EXPECT_NE(FindSuiteProduct(task.product), nullptr) << task.product;
    seconds += task.secondText != nullptr;
  }
  EXPECT_EQ(seconds, 2);
  EXPECT_EQ(FindSuiteProduct(L"kestrova"), FindSuiteProduct(L"Kestrova"));
  EXPECT_EQ(FindSuiteProduct(L"nothing"), nullptr);
}

// Decides by first letter, so Sonnari and Pennavo count as installed while Montello and Lumetto
// count as missing.
bool Installed(const LSuiteProduct& p) { return p.shortName[0] == L'S' || p.shortName[0] == L'P'; }

TEST(SuiteCatalog, TheListOrdersMissingFirstThenPriorityThenTitle) {
  for (const wchar_t* category : GetSuiteCategories()) {
    for (bool standAlone : {false, true}) {
      LSuiteList list(standAlone, Installed);
      list.Fill(category);
      std::set<const LSuiteProduct*> seen;
      for (size_t i = 0; i < list.Entries().size(); ++i) {
        const LSuiteEntry& e = list.Entries()[i];
        EXPECT_TRUE(seen.insert(e.product).second) << "one entry per product";
        if (!standAlone) EXPECT_NE(std::wstring(e.product->shortName), L"Kestrova") << category;
        // Only "not before its predecessor" is asked, because neighbours may tie.
        if (i > 0) EXPECT_FALSE(CompareSuiteProducts(e, list.Entries()[i - 1])) << category << " " << i;
      }
      // Featured: min(3, rows) distinct tasks of the category.
      size_t rows = 0;
      // The comparison adds 0 or 1 per row. A category with two rows must feature both, one with
      // five rows only three.
      for (const LSuiteTask& t : L_SUITE_TASKS) rows += _wcsicmp(t.category, category) == 0;
      EXPECT_EQ(list.Featured().size(), std::min<size_t>(3, rows));
      EXPECT_EQ(std::set<const LSuiteTask*>(list.Featured().begin(), list.Featured().end()).size(),
                list.Featured().size());
    }
  }
  // Inside the editor this program is never listed; stand-alone it is.
  LSuiteList inside(false, Installed), alone(true, Installed);
  inside.Fill(L"Video");
  // The small "v" also shows that Fill matches the category without regard to case.
  alone.Fill(L"video");
  EXPECT_EQ(alone.Entries().size(), inside.Entries().size() + 1);
}

TEST(SuiteCatalog, TheOrderOfTwoEntries) {
  // The titles work against the other criteria: "zulu" has priority 9 and "able" 2, so ordering by
  // title alone would turn them round. "Beta" would precede "alpha" if case counted.
  const LSuiteProduct a{L"A", L"alpha", L"", L"a", 0, L""}, b{L"B", L"Beta", L"", L"b", 0, L""},
      high{L"H", L"zulu", L"", L"h", 9, L""}, low{L"L", L"able", L"", L"l", 2, L""};
  // The entry keeps only a pointer, so the product passed in must outlive it.
  auto entry = [](const LSuiteProduct& p, bool installed, int added) {
    LSuiteEntry e;
    e.product = &p;
    e.installed = installed;
    e.added = added;
    return e;
  };
  struct Case {
    LSuiteEntry first, second;
    const char* why;
  } cases[] = {
      {entry(b, false, 5), entry(a, true, 0), "missing before installed"},
      {entry(high, false, 3), entry(low, false, 0), "higher priority first"},
      {entry(low, false, 3), entry(a, false, 0), "a priority before none"},
      {entry(a, false, 3), entry(b, false, 0), "titles without case"},
      {entry(a, false, 0), entry(a, false, 1), "equal: in the order made"},
  };
  // Both directions are checked because a sort needs a strict order: if both answers were true,
  // the result would be undefined.
  for (const Case& c : cases) {
    EXPECT_TRUE(CompareSuiteProducts(c.first, c.second)) << c.why;
    EXPECT_FALSE(CompareSuiteProducts(c.second, c.first)) << c.why;
  }
}

TEST(SuiteCatalog, LaunchesAreCountedPerProductTabAndTask) {
  DeleteSettingsSection(L"SuiteUsage");
  // The same product, tab and task share one numbered key, so the second call raises its "lc" to 2
  // instead of making a new key.
  RecordSuiteLinkUse(L"Montello", L"Video", L"Edit video files", true);
  RecordSuiteLinkUse(L"Montello", L"Video", L"Edit video files", true);
  RecordSuiteLinkUse(L"Sonnari", L"Audio", L"Record audio files", false);
  EXPECT_EQ(ReadSettingInt(L"SuiteUsage\\Links\\1", L"lc", 0), 2);
  EXPECT_EQ(ReadSettingInt(L"SuiteUsage\\Links\\2", L"lc", 0), 1);
  DeleteSettingsSection(L"SuiteUsage\\Links\\1");
  // The first free number is taken: "1" again, then "3".
  RecordSuiteLinkUse(L"Lumetto", L"Graphics", L"Edit graphics files", true);
  wchar_t product[260];
  ReadSetting(L"SuiteUsage\\Links\\1", L"lk", L"", product);
  EXPECT_STREQ(product, L"Lumetto");
  RecordSuiteLinkUse(L"Pennavo", L"Graphics", L"Draw", true);
  ReadSetting(L"SuiteUsage\\Links\\3", L"lk", L"", product);
  EXPECT_STREQ(product, L"Pennavo");
  // The totals lie outside the Links keys, so deleting link 1 did not lower them. Four of the five
  // launches passed true and went to "ar", and the one that passed false went to "ai".
  EXPECT_EQ(ReadSettingInt(L"SuiteUsage", L"ar", 0), 4);
  EXPECT_EQ(ReadSettingInt(L"SuiteUsage", L"ai", 0), 1);

  // Only the links are cleared. The totals go on, which is why the text below has ar=4 and ai
  // raised from 1 to 2.
  DeleteSettingsSection(L"SuiteUsage\\Links");
  RecordSuiteLinkUse(L"Sonnari", L"Audio", L"Record audio & more", false);
  CountSuiteUsage(L"oi", 2);
  wchar_t text[8193];
  GetSuiteUsageText(text);
  // Tab and task appear shortened, "Audio" as "Au" and the task as "Record", so the task's "&"
  // does not reach the joined text. Counters never raised, such as "oe", are still written as 0.
  EXPECT_STREQ(text, L"lk=Sonnari&lt=Au&lf=Record&lc=1&dt=Vi&oi=2&oe=0&os=0&ai=2&ar=4");
  DeleteSettingsSection(L"SuiteUsage");
}

TEST(SuiteCatalog, PagesAndSearchAddresses) {
  // The test's own hive: the maker's servers are settings other checks of
  // this prefix set meanwhile.
  ktest::PrivateUserHive hive(L"KTestSuiteSites");
  // Stops here on failure, since the writes below would otherwise reach settings shared with other
  // tests.
  ASSERT_TRUE(hive.IsActive());
  wchar_t address[2048];
  // No site is configured: nothing is made to be opened.
  EXPECT_FALSE(GetSuiteProductPage(*FindSuiteProduct(L"Montello"), address));
  EXPECT_FALSE(GetSuiteSearchAddress(L"burn", nullptr, address));
  EXPECT_STREQ(address, L"");

  WriteSetting(L"Software", L"ProductSiteHost", L"https://www.qorvel.example");
  WriteSetting(L"Software", L"SupportSiteHost", L"https://support.qorvel.example:8443");
  ASSERT_TRUE(GetSuiteProductPage(*FindSuiteProduct(L"Montello"), address));
  EXPECT_STREQ(address, L"https://www.qorvel.example/video/index.html?ref=qorvelsuite");
  // The product's row chooses the host: Montello is on the product site, Sonnari on the support
  // site.
  ASSERT_TRUE(GetSuiteProductPage(*FindSuiteProduct(L"Sonnari"), address));
  EXPECT_STREQ(address, L"https://support.qorvel.example:8443/sound/index.html?ref=qorvelsuite");
  // Without the search service there is no search.
  EXPECT_FALSE(GetSuiteSearchAddress(L"burn", nullptr, address));
  WriteSetting(L"Software", L"SearchHost", L"https://search.qorvel.example");
  // A search of blanks only is refused even with the service configured.
  EXPECT_FALSE(GetSuiteSearchAddress(L"   ", nullptr, address));
  // Outer blanks are trimmed and inner ones become %20. The "site" value is the support host
  // without its scheme, its colon escaped as %3A.
  ASSERT_TRUE(GetSuiteSearchAddress(L"  burn a disc & more ", L"a@b.example", address));
  EXPECT_STREQ(address,
               L"https://search.qorvel.example/cgi-bin/search.exe?q=burn%20a%20disc%20%26%20more&site=support.qorvel."
               L"example%3A8443&email=a%40b.example");
}

}  // namespace
