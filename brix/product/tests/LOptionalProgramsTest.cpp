/*
 * Checks the offer of further products, from choosing the rows to installing them. Bit i of a mask
 * stands for row i of L_OPTIONAL_PROGRAMS throughout. FindOfferablePrograms picks the rows,
 * LOptionalOffer turns ticks into a mask, FormatRelatedParameters and ParseRelatedMask carry that
 * mask over a command line, and InstallOptionalPrograms works through it. The installation steps
 * are callbacks that follow a script, so no product is really installed. The installed products
 * and the stored run count are shared state, which the tests using them reset at the end.
 */
#include "product/LOptionalPrograms.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "gen/LCancelCheck.h"
#include "gen/LSettings.h"

namespace {

// The table's products installed on a made-up computer.
std::vector<std::wstring> installedProducts;
// Passed to FindOfferablePrograms as its installed check; it reads the list the test filled just
// before the call.
bool MadeUpInstalled(const LOptionalProgram& row) {
  for (const std::wstring& p : installedProducts)
    if (p == row.product) return true;
  return false;
}

TEST(OptionalPrograms, OfferableRowsAndPageSize) {
  struct Case {
    std::vector<std::wstring> installed;
    bool administrator;
    std::vector<int> rows;
    int height;
  };
  // The rows are Montello, Sonnari, Lumetto, Ebbany, Dorrel and Farrow, numbered 0 to 5. In the
  // fourth case 0, 2 and 4 are installed and 3 needs an administrator, which leaves 1 and 5.
  const Case cases[] = {
      // At most four, in table order; the screen recorder needs an administrator.
      {{}, true, {0, 1, 2, 3}, 202},
      {{}, false, {0, 1, 2, 4}, 202},
      {{L"Montello", L"Lumetto"}, true, {1, 3, 4, 5}, 202},
      {{L"Montello", L"Lumetto", L"Dorrel"}, false, {1, 5}, 167},
      {{L"Montello", L"Sonnari", L"Lumetto", L"Ebbany", L"Dorrel"}, true, {5}, 167},
      // Every product installed: nothing to offer.
      {{L"Montello", L"Sonnari", L"Lumetto", L"Ebbany", L"Dorrel", L"Farrow"}, true, {}, 167},
  };
  for (const Case& c : cases) {
    installedProducts = c.installed;
    // The -1 is no row number, so a slot that is counted but never filled fails the comparison.
    int rows[L_OPTIONAL_OFFER_MAX] = {-1, -1, -1, -1};
    const int count = FindOfferablePrograms(MadeUpInstalled, c.administrator, rows);
    EXPECT_EQ(std::vector<int>(rows, rows + count), c.rows);
    int width = 0, height = 0;
    // The first argument decides the width, 325 or 347, whatever the count. The height is checked
    // for the first form only.
    OfferPageSize(true, count, &width, &height);
    EXPECT_EQ(width, 325);
    EXPECT_EQ(height, c.height);
    OfferPageSize(false, count, &width, &height);
    EXPECT_EQ(width, 347);
  }
  installedProducts.clear();
}

// The text is hexadecimal and taken whole or not at all: a sign, a trailing space or nine digits
// give 0. Bits past the six rows are dropped, so ff becomes 0x3F.
TEST(OptionalPrograms, RelatedMaskFromTheCommandLine) {
  const struct {
    const wchar_t* text;
    uint32_t mask;
  } cases[] = {{L"1f", 0x1F}, {L"3F", 0x3F}, {L"0", 0}, {L"ff", 0x3F}, {L"", 0}, {L"x1", 0},
               {L"-1", 0},    {L"1 ", 0},   {L"123456789", 0}, {nullptr, 0}};
  for (const auto& c : cases) EXPECT_EQ(ParseRelatedMask(c.text), c.mask) << (c.text ? c.text : L"(null)");
}

// Setup's chosen set goes out as the parameters of the background run and
// comes back as the same rows; bits of no row are not passed on.
TEST(OptionalPrograms, RelatedParametersOfSetup) {
  // 0x2C is binary 101100, rows 2, 3 and 5. 0xC0 holds only bits 6 and 7, so no row is left and
  // there is no run.
  const struct {
    uint32_t mask;
    const wchar_t* parameters;  // null: no run
  } cases[] = {{0x1, L"-installrelated 1"}, {0x2C, L"-installrelated 2c"}, {0x3F, L"-installrelated 3f"},
               {0xC0, nullptr},            {0, nullptr},                  {0xFFFFFFFF, L"-installrelated 3f"}};
  for (const auto& c : cases) {
    wchar_t text[64];
    EXPECT_EQ(FormatRelatedParameters(c.mask, text, 64), c.parameters != nullptr) << c.mask;
    // The buffer starts uninitialized, so this also proves that a refusal leaves an empty,
    // terminated text.
    EXPECT_STREQ(text, c.parameters ? c.parameters : L"") << c.mask;
    if (c.parameters) EXPECT_EQ(ParseRelatedMask(text + wcslen(L"-installrelated ")), c.mask & 0x3F);
  }
  // "-installrelated 3f" needs 19 units with its null; in eight the text is refused and emptied,
  // because a cut mask would name other rows.
  wchar_t tiny[8];
  EXPECT_FALSE(FormatRelatedParameters(0x3F, tiny, 8));
  EXPECT_STREQ(tiny, L"");
  EXPECT_FALSE(StartRelatedInstall(L"C:\\nowhere\\kestrova.exe", 0));
}

TEST(OptionalPrograms, OfferBoxesAndButtons) {
  const int rows[] = {1, 3, 5};
  LOptionalOffer offer(rows, 3);
  EXPECT_TRUE(offer.ShowsSelectAll());
  EXPECT_EQ(std::wstring(offer.SkipText()), L"Skip All");
  EXPECT_FALSE(offer.AnyTicked());
  // Toggle takes the position in the offer and not the table row: position 1 is row 3, so the mask
  // becomes 8.
  offer.Toggle(1);
  EXPECT_TRUE(offer.AnyTicked());
  EXPECT_FALSE(offer.AllTicked());
  EXPECT_EQ(offer.ChosenMask(), 1u << 3);
  offer.SetAll(true);
  EXPECT_TRUE(offer.AllTicked());
  EXPECT_EQ(offer.ChosenMask(), (1u << 1) | (1u << 3) | (1u << 5));
  offer.Toggle(0);
  EXPECT_FALSE(offer.AllTicked());
  offer.SetAll(false);
  EXPECT_EQ(offer.ChosenMask(), 0u);

  const int one[] = {4};
  LOptionalOffer single(one, 1);
  EXPECT_FALSE(single.ShowsSelectAll());
  EXPECT_EQ(std::wstring(single.SkipText()), L"Skip");
  // Rows outside the table are not taken.
  const int bad[] = {-1, 6, 2};
  // The table has rows 0 to 5, so of these three only row 2 is kept.
  EXPECT_EQ(LOptionalOffer(bad, 3).Count(), 1);
}

TEST(OptionalPrograms, AnswersOfTheOfferInRelatedRuns) {
  const int before = ReadRelatedRuns();
  // Taking or declining the offer stores -1, while skipping or postponing it sets the count back
  // to 0.
  for (auto c : {std::make_pair(L_OFFER_TAKEN, -1), std::make_pair(L_OFFER_NO_THANKS, -1),
                 std::make_pair(L_OFFER_SKIPPED, 0), std::make_pair(L_OFFER_ASK_LATER, 0)}) {
    // 7 is neither expected result, so an answer that stored nothing would be noticed.
    WriteRelatedRuns(7);
    RecordOfferAnswer(c.first);
    EXPECT_EQ(ReadRelatedRuns(), c.second) << c.first;
  }
  WriteRelatedRuns(before);
}

// A made-up installation: each row's results in turn, the questions and
// pages noted.
struct Script {
  // Indexed by table row and not by order of installation, so rows outside the mask need an empty
  // entry too.
  std::vector<std::vector<int>> results;  // per row, consumed in order
  bool tryAgain = false;
  std::vector<std::wstring> calls;
};

int ScriptInstall(void* context, LCancelCheck&, const LOptionalProgram& row) {
  Script* s = static_cast<Script*>(context);
  // The difference of pointers gives the row number, which holds only while the row passed is an
  // element of the table itself and not a copy.
  const int i = int(&row - L_OPTIONAL_PROGRAMS);
  s->calls.push_back(std::wstring(L"install ") + row.product);
  std::vector<int>& left = s->results[size_t(i)];
  // The results are 0 for installed, 1 for cancelled and 2 for failed. An exhausted list fails, so
  // an unplanned extra attempt shows in the calls.
  if (left.empty()) return 2;
  const int r = left.front();
  left.erase(left.begin());
  return r;
}
bool ScriptAsk(void* context, const LOptionalProgram& row) {
  Script* s = static_cast<Script*>(context);
  s->calls.push_back(std::wstring(L"ask ") + row.product);
  return s->tryAgain;
}
void ScriptPage(void* context, const LOptionalProgram& row) {
  static_cast<Script*>(context)->calls.push_back(std::wstring(L"page ") + row.product);
}

TEST(OptionalPrograms, InstallAsksOnceRetriesOnceAndOpensOnePage) {
  struct Case {
    const char* what;
    uint32_t mask;
    std::vector<std::vector<int>> results;
    bool tryAgain;
    int answer;
    int installed;
    std::vector<std::wstring> calls;
  };
  // In the "try again" case Montello fails, the question is answered yes and its retry succeeds.
  // Sonnari fails twice and opens the page, and Lumetto succeeds on its retry, which makes two
  // installed and one question. The answer stays 0 despite failed rows; 1 is kept for a cancel.
  const Case cases[] = {
      {"all installed", 0x05, {{0}, {}, {0}, {}, {}, {}}, false, 0, 2,
       {L"install Montello", L"install Lumetto"}},
      {"skip: the first failure asks, the page opens once for all failures",
       0x07, {{2}, {2}, {0}, {}, {}, {}}, false, 0, 1,
       {L"install Montello", L"ask Montello", L"page Montello", L"install Sonnari", L"install Lumetto"}},
      {"try again: each failing row retried once without asking again",
       0x07, {{2, 0}, {2, 2}, {2, 0}, {}, {}, {}}, true, 0, 2,
       {L"install Montello", L"ask Montello", L"install Montello", L"install Sonnari", L"install Sonnari",
        L"page Sonnari", L"install Lumetto", L"install Lumetto"}},
      {"cancel stops the rest", 0x03, {{1}, {0}, {}, {}, {}, {}}, false, 1, 0, {L"install Montello"}},
      {"cancel during the retry", 0x03, {{2, 1}, {0}, {}, {}, {}, {}}, true, 1, 0,
       {L"install Montello", L"ask Montello", L"install Montello"}},
      // A bit of a row nobody ticked in this process still installs it.
      {"the mask is the source", 0x20, {{}, {}, {}, {}, {}, {0}}, false, 0, 1, {L"install Farrow"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script script;
    script.results = c.results;
    script.tryAgain = c.tryAgain;
    LOptionalInstallSteps steps;
    steps.context = &script;
    steps.install = ScriptInstall;
    steps.askTryAgain = ScriptAsk;
    steps.openManualPage = ScriptPage;
    // Never cancels by itself, so a cancel can come only from a scripted result of 1.
    LNeverCancel never;
    // Starts at -1 so that a count never written differs from a count of 0.
    int installed = -1;
    EXPECT_EQ(InstallOptionalPrograms(never, c.mask, steps, &installed), c.answer);
    EXPECT_EQ(installed, c.installed);
    // Compares the order as well as the calls, which shows that the question comes before the
    // retry and the page after it.
    EXPECT_EQ(script.calls, c.calls);
  }
}

}  // namespace
