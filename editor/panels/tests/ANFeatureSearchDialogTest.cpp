/*
 * Exercises feature search from the index to its results: items go into an index list, the dialog
 * splits its text into words, and a search copies the matching items into a result list and stores
 * the text as the last search. Outcomes are read from the return value, the result list and the
 * settings, which are kept in a private hive while the dialog is tested. SetText has to come
 * before Search, because new text alone leaves the earlier results in place. The online search
 * runs against a replaced shell hook, so the address is captured instead of opened. The remaining
 * tests cover the index built for the main window and the mapping from effect types to command
 * ids.
 */
#include "panels/ANFeatureSearchDialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KTestSupport.h"
#include "gen/LSettings.h"
#include "panels/ANFeatureSearchIndex.h"
#include "ui/LFileChoosers.h"

namespace {

// Each test keeps its settings in a hive of its own, starting empty.
class FeatureSearch : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no test writes settings unless the
  // private hive is in force. The hive is a member and therefore exists before SetUp runs.
  void SetUp() override { ASSERT_TRUE(hive_.IsActive()); }
  ktest::PrivateUserHive hive_{L"KTestFeatureSearch"};
};

// Reads into a growing LString and not a fixed buffer, because the log test compares a value far
// longer than 260 units. A value that was not yet written reads as empty, which the first log step
// relies on.
std::wstring Setting(const wchar_t* name) {
  LString text;
  ReadSettingString(kFeatureSearchSection, name, &text);
  return text.Text();
}

struct IndexRow {
  int32_t command;
  const wchar_t* name;
  const wchar_t* keywords;
  const wchar_t* location;
};

// ASSERT_NE needs a void function and returns from Fill alone. After a failed append the calling
// test goes on with a shorter index.
void Fill(ANSearchItemList* index, const std::vector<IndexRow>& rows) {
  for (const IndexRow& row : rows) ASSERT_NE(index->Append(row.command, row.name, row.keywords, row.location), nullptr);
}

// The results as "command name @ location" lines.
std::vector<std::wstring> Listed(const ANSearchItemList& results) {
  std::vector<std::wstring> out;
  // Follows the items' own next links and copies their texts, so the returned lines stay valid
  // when a later search replaces the results.
  for (const ANSearchItem* item = results.First(); item; item = item->next)
    out.push_back(std::to_wstring(item->commandId) + L" " + item->name + L" @ " + item->location);
  return out;
}

// Row order matters, since the expected lists depend on it. The four Cut rows test duplicates:
// Home, Edit, Edit again, then Home with other keywords, which leaves one entry for Home and one
// for Edit.
const std::vector<IndexRow> kSmallIndex = {
    {2051, L"New Project", L"Create a New Project", L"Toolbar - Home"},
    {2052, L"Open Project", L"Open an Existing Project", L"Toolbar - Home"},
    {2015, L"Cut", L"Cut selected items", L"Toolbar - Home"},
    {2015, L"Cut", L"Cut selected items", L"Toolbar - Edit"},
    {2015, L"Cut", L"Cut selected items", L"Toolbar - Edit"},
    {2506, L"Brightness", L"Effects", L"Effect"},
    {2516, L"Blur/Sharpen", L"Effects", L"Effect"},
    {3200, L"Normal", L"Blending Mode", L"Blending Mode"},
    {3204, L"Multiply", L"Blending Mode", L"Blending Mode"},
    {2015, L"Cut", L"other keywords", L"Toolbar - Home"},
};

// Matching: words are alternatives found in names or keywords in any letter
// case; results follow the first word that found them, then index order; an
// entry of the same command, name and location appears once.
TEST_F(FeatureSearch, SearchTable) {
  struct Case {
    const char* what;
    const wchar_t* text;
    int limit;
    std::vector<std::wstring> expected;
    const wchar_t* lastSearch;
  };
  // With "effects mode" and limit 3, the first word yields 2506 and 2516, the second adds 3200,
  // and the limit stops before 3204. With "e" all ten rows match, and the two repeated Cut rows
  // drop out to leave eight.
  const Case cases[] = {
      {"bright in any case finds Brightness", L"bRIGHT", -1, {L"2506 Brightness @ Effect"}, L"bRIGHT"},
      {"the keywords match as well as the name: every blending mode",
       L"mode",
       -1,
       {L"3200 Normal @ Blending Mode", L"3204 Multiply @ Blending Mode"},
       L"mode"},
      {"first the items of the first word, then those only the second finds",
       L"normal project",
       -1,
       {L"3200 Normal @ Blending Mode", L"2051 New Project @ Toolbar - Home", L"2052 Open Project @ Toolbar - Home"},
       L"normal project"},
      {"word order decides the order of the results",
       L"project normal",
       -1,
       {L"2051 New Project @ Toolbar - Home", L"2052 Open Project @ Toolbar - Home", L"3200 Normal @ Blending Mode"},
       L"project normal"},
      {"one command from two tabs twice, twice from one tab once (keywords do not count)",
       L"cut",
       -1,
       {L"2015 Cut @ Toolbar - Home", L"2015 Cut @ Toolbar - Edit"},
       L"cut"},
      {"an item two words find is listed once, where the first found it",
       L"multiply blending",
       -1,
       {L"3204 Multiply @ Blending Mode", L"3200 Normal @ Blending Mode"},
       L"multiply blending"},
      {"the limit keeps the first results in word and index order",
       L"effects mode",
       3,
       {L"2506 Brightness @ Effect", L"2516 Blur/Sharpen @ Effect", L"3200 Normal @ Blending Mode"},
       L"effects mode"},
      {"limit 0 means no limit",
       L"e",
       0,
       {L"2051 New Project @ Toolbar - Home", L"2052 Open Project @ Toolbar - Home", L"2015 Cut @ Toolbar - Home",
        L"2015 Cut @ Toolbar - Edit", L"2506 Brightness @ Effect", L"2516 Blur/Sharpen @ Effect",
        L"3200 Normal @ Blending Mode", L"3204 Multiply @ Blending Mode"},
       L"e"},
      {"tabs and line breaks part words; LastSearch is trimmed",
       L"\t sharpen\r\nnothing-here  ",
       -1,
       {L"2516 Blur/Sharpen @ Effect"},
       L"sharpen\r\nnothing-here"},
      {"nothing found: LastSearch becomes empty", L"zebra", -1, {}, L""},
      {"spaces only still count as a search", L"   ", -1, {}, L""},
  };
  // One dialog serves all the cases, so each search must also replace the results of the one
  // before.
  ANFeatureSearchDialog search;
  Fill(&search.Index(), kSmallIndex);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The marker tells a setting that was written as empty from one that was not touched: had the
    // "zebra" search stored nothing, "before" would still be there.
    WriteSetting(kFeatureSearchSection, kFeatureSearchLastValue, L"before");
    search.SetText(c.text);
    EXPECT_EQ(search.Search(c.limit), int(c.expected.size()));
    EXPECT_EQ(Listed(search.Results()), c.expected);
    EXPECT_EQ(Setting(kFeatureSearchLastValue), c.lastSearch);
  }
}

TEST_F(FeatureSearch, EmptyTextFindsNothingAndLeavesTheSettingsAlone) {
  ANFeatureSearchDialog search;
  Fill(&search.Index(), kSmallIndex);
  search.SetText(L"cut");
  // Two results and a stored "cut" must exist first, or the checks below could not show that the
  // results are cleared while the setting stays.
  ASSERT_EQ(search.Search(-1), 2);
  search.SetText(L"");
  EXPECT_EQ(search.Search(-1), 0);
  EXPECT_EQ(search.Results().First(), nullptr);
  EXPECT_EQ(Setting(kFeatureSearchLastValue), L"cut");
  // Null text is accepted and behaves like empty text.
  search.SetText(nullptr);
  EXPECT_EQ(search.Search(-1), 0);
}

TEST_F(FeatureSearch, TextsAreCutTo259Units) {
  const std::wstring longText(400, L'x');
  ANSearchItem item;
  // The null location must become an empty string, and the last argument is the action value that
  // the copies have to carry along.
  item.Init(7, longText.c_str(), longText.c_str(), nullptr, 12);
  EXPECT_EQ(std::wstring(item.name), longText.substr(0, 259));
  EXPECT_EQ(std::wstring(item.keywords), longText.substr(0, 259));
  EXPECT_EQ(std::wstring(item.location), L"");
  EXPECT_EQ(item.actionValue, 12);

  // A word as long as the whole text is one word, and it still matches.
  ANFeatureSearchDialog search;
  search.Index().AppendCopy(item);
  // The dialog's text is cut at the same 259 units as the item's name, so the single word equals
  // the whole name. A longer limit on the text side would leave a word that no stored name could
  // contain.
  search.SetText(longText.c_str());
  EXPECT_EQ(std::wstring(search.Text()), longText.substr(0, 259));
  EXPECT_EQ(search.Search(-1), 1);
  EXPECT_EQ(search.Words().count, 1);
  // The result is a copy that keeps the action value.
  ASSERT_NE(search.Results().First(), nullptr);
  // An item holds its own next link and so can stand in only one list. Results therefore need
  // separate copies, or a search would relink the index.
  EXPECT_NE(search.Results().First(), search.Index().First());
  EXPECT_EQ(search.Results().First()->actionValue, 12);
}

TEST_F(FeatureSearch, LogsCollectEverySearchText) {
  struct Step {
    const wchar_t* text;
    const wchar_t* logs;
  };
  // The steps build on each other and must stay in this order. The first non-empty text brings the
  // " SearchItems:" prefix, later ones are joined with an underscore, and empty or null text adds
  // nothing but still returns true.
  const Step steps[] = {
      {L"", L""},
      {nullptr, L""},
      {L"blur", L" SearchItems:blur"},
      {L"fade in", L" SearchItems:blur_fade in"},
      {L"", L" SearchItems:blur_fade in"},
      {L"x", L" SearchItems:blur_fade in_x"},
  };
  for (const Step& step : steps) {
    EXPECT_TRUE(LogSearchText(step.text));
    EXPECT_EQ(Setting(kFeatureSearchLogsValue), step.logs);
  }
  // Never shortened: past the fixed 260-unit readers too.
  const std::wstring longText(300, L'a');
  // Logging the same text twice shows that repeats are kept. The log grows from 27 units to 328
  // and then 629, each time by an underscore and 300 letters.
  EXPECT_TRUE(LogSearchText(longText.c_str()));
  EXPECT_TRUE(LogSearchText(longText.c_str()));
  EXPECT_EQ(Setting(kFeatureSearchLogsValue),
            std::wstring(L" SearchItems:blur_fade in_x_") + longText + L"_" + longText);
}

// The hook is a plain function pointer without a context argument, so the recorded addresses need
// a global.
std::vector<std::wstring> gOpened;
INT_PTR RecordOpen(const wchar_t*, const wchar_t* file) {
  gOpened.push_back(file ? file : L"");
  // ShellExecute reports success with values above 32, so 33 makes the caller see a successful
  // open.
  return 33;
}

// The text goes only into the query's value: separators, spaces and other
// scripts are encoded, so no text can change the site, path or fragment.
TEST_F(FeatureSearch, OnlineSearchEncodesTheText) {
  // The %20 sequences here belong to the fixed part of the address and are compared as they stand.
  // Only the text between prefix and suffix varies.
  const std::wstring prefix = std::wstring(kFeatureSearchHelpSite) + L"search/index.html?q=Kestrova%20help%20";
  const std::wstring suffix = L"#fq=Languages:English";
  struct Case {
    const wchar_t* text;
    const wchar_t* encoded;
  };
  // An unencoded & would start another parameter and an unencoded # would start the fragment
  // early. Other scripts go through UTF-8 first: U+00E9 becomes the bytes C3 A9 and then %C3%A9.
  // Empty text still opens the page, with nothing after the prefix.
  const Case cases[] = {
      {L"blur", L"blur"},
      {L"fade in", L"fade%20in"},
      {L"a&b=c#d?e/f", L"a%26b%3Dc%23d%3Fe%2Ff"},
      {L"@evil.example/x", L"%40evil.example%2Fx"},
      {L"\x00e9t\x00e9", L"%C3%A9t%C3%A9"},
      {L"", L""},
  };
  LChooserHooks hooks = {};
  // Must be installed before the first SearchOnline, so that the call reaches the recorder and no
  // browser.
  hooks.shellExecute = &RecordOpen;
  const LChooserHooks before = SetChooserHooks(hooks);
  for (const Case& c : cases) {
    // Clearing for each case lets the size check prove that one search opens exactly one address.
    gOpened.clear();
    ANFeatureSearchDialog search;
    search.SetText(c.text);
    search.SearchOnline();
    ASSERT_EQ(gOpened.size(), 1u);
    EXPECT_EQ(gOpened[0], prefix + c.encoded + suffix);
  }
  SetChooserHooks(before);
  EXPECT_EQ(prefix.compare(0, 8, L"https://"), 0);
}

// The index in its order: bar, Home, View, effects, blending modes.
TEST_F(FeatureSearch, IndexOfTheMainWindow) {
  // Of these four buttons only two reach the index: the separator and the button without a caption
  // are left out. The expected keywords are "Home Toolbar", not the descriptions given here.
  const LCommandBarButtonDef home[] = {
      {2051, -443, L"New Project", L"Create a New Project", 0, 0},
      {0, 0, nullptr, nullptr, L_CB_STYLE_SEPARATOR, 0},
      {2099, 0, nullptr, L"no caption", 0, 0},
      {2001, -446, L"Options", L"Adjust settings", 0, 0},
  };
  ANSearchItemList index;
  BuildFeatureSearchIndex(&index, nullptr, home, 4);

  std::vector<std::wstring> head;
  for (int i = 0; i < 5; ++i) {
    const ANSearchItem* item = index.At(i);
    ASSERT_NE(item, nullptr);
    head.push_back(std::to_wstring(item->commandId) + L" " + item->name + L" / " + item->keywords + L" @ " +
                   item->location);
  }
  const std::vector<std::wstring> expectedHead = {L"2051 New Project / Home Toolbar @ Toolbar - Home",
                                                  L"2001 Options / Home Toolbar @ Toolbar - Home",
                                                  L"2340 Onion Skin / View Toolbar @ Toolbar - View",
                                                  L"2341 Grid / View Toolbar @ Toolbar - View",
                                                  L"2342 Snap to Grid / View Toolbar @ Toolbar - View"};
  EXPECT_EQ(head, expectedHead);

  struct Expect {
    int32_t command;
    const wchar_t* name;
    const wchar_t* keywords;
    const wchar_t* location;
  };
  const Expect expected[] = {
      {2506, L"Brightness", L"Effects", L"Effect"},
      {2501, L"Black and White", L"Effects", L"Effect"},
      {3200, L"Normal", L"Blending Mode", L"Blending Mode"},
      {3208, L"Lighten", L"Blending Mode", L"Blending Mode"},
      {3219, L"Silhouette Luma", L"Blending Mode", L"Blending Mode"},
  };
  for (const Expect& e : expected) {
    const ANSearchItem* found = nullptr;
    for (const ANSearchItem* item = index.First(); item && !found; item = item->next)
      if (item->commandId == e.command) found = item;
    // Has to be fatal, because the lines below dereference the item.
    ASSERT_NE(found, nullptr) << e.command;
    EXPECT_STREQ(found->name, e.name);
    EXPECT_STREQ(found->keywords, e.keywords);
    EXPECT_STREQ(found->location, e.location);
    EXPECT_EQ(found->actionValue, -1);
  }
  // Effect ids without an effect (13) and audio effects are not offered.
  for (const ANSearchItem* item = index.First(); item; item = item->next) {
    // Effect type n has command 2500 + n, so type 13 would be 2513. The range below is that of
    // types 1001 to 1014.
    EXPECT_NE(item->commandId, 2513);
    EXPECT_FALSE(item->commandId >= 2626 && item->commandId <= 2639);
  }
  // The last twelve are the blending modes.
  EXPECT_EQ(index.At(index.Count() - 12)->commandId, 3200);
  EXPECT_EQ(index.At(index.Count() - 1)->commandId, 3219);
}

// On the main window's index: "mode" finds the twelve blending modes through
// their keywords; limit 5 keeps the first five in index order.
TEST_F(FeatureSearch, LimitOnTheMainWindowsIndex) {
  ANFeatureSearchDialog search;
  BuildFeatureSearchIndex(&search.Index(), nullptr, nullptr, 0);
  search.SetText(L"MODE");
  EXPECT_EQ(search.Search(-1), 12);
  // Repeating the search with a limit needs no new SetText, and its five results replace the
  // twelve.
  EXPECT_EQ(search.Search(5), 5);
  EXPECT_EQ(Listed(search.Results()),
            (std::vector<std::wstring>{L"3200 Normal @ Blending Mode", L"3201 Dissolve @ Blending Mode",
                                       L"3202 Dancing Dissolve @ Blending Mode", L"3203 Darken @ Blending Mode",
                                       L"3204 Multiply @ Blending Mode"}));
  search.SetText(L"bright");
  EXPECT_EQ(Listed(search.Results()).size(), 5u) << "SetText alone does not search";
  search.Search(-1);
  EXPECT_EQ(Listed(search.Results()), std::vector<std::wstring>{L"2506 Brightness @ Effect"});
}

TEST(FeatureSearchIndex, EffectCommands) {
  const struct {
    // The rows sit on both sides of each range's edges. Types 1 and 124 give 2501 and 2624, an
    // offset of 2500; types 1001 and 1014 give 2626 and 2639, an offset of 1625. Types outside the
    // two ranges give -1.
    int32_t type, command;
  } rows[] = {{0, -1}, {1, 2501}, {124, 2624}, {125, -1}, {1000, -1}, {1001, 2626}, {1014, 2639}, {1015, -1}};
  for (const auto& row : rows) EXPECT_EQ(EffectCommandId(row.type), row.command) << row.type;
}

}  // namespace
