/*
 * Checks feature switches whose answers are drawn at random once and then kept as tokens in one
 * stored text. SVarLookUp finds a name's token without deciding, SVarDecide and SVarTest draw and
 * append a token when there is none, and SVarIsOn and SVarTestVariant read without writing. The
 * tests on the stored text share one real setting, so each creates a StoredSwitches before its
 * first query. Since answers are random, those tests derive the expected text from the first
 * answer.
 */
#include "product/LFeatureSwitches.h"

#include "gen/LSettings.h"
#include "gen/LString.h"
#include "product/SVarTest.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// The switch text set to a value (or removed, for null) for one test, and
// put back afterwards.
class StoredSwitches {
 public:
  // Saves before it sets; the other order would save the test's own text. had_ tells an absent
  // setting from a stored empty one, so the destructor deletes the setting instead of leaving an
  // empty text.
  explicit StoredSwitches(const wchar_t* text) {
    had_ = ReadSettingString(L"Software", L"SVar", &saved_);
    Set(text);
  }
  ~StoredSwitches() { Set(had_ ? saved_.Text() : nullptr); }
  static void Set(const wchar_t* text) {
    if (text)
      WriteSetting(L"Software", L"SVar", text);
    else
      DeleteSetting(L"Software", L"SVar");
  }
  static std::wstring Text() {
    LString text;
    SVarGetText(&text);
    return text.Text();
  }

 private:
  LString saved_;
  bool had_ = false;
};

// Each row: the stored text, the name asked, the answer without deciding.
struct LookUpCase {
  const wchar_t* text;
  const wchar_t* name;
  // 1 is on, 0 is off and -1 means that no token decides the name.
  int answer;
  const char* fault;
};

// Tokens stand without separators, and a capital after another kind of character starts the next
// one: Aa9nMlej is Aa9n and Mlej. For a four-unit code, off is the last unit plus 12, so b (98)
// becomes n (110). Longer names end in "on" or "off".
TEST(LFeatureSwitchesTest, StoredTextAnswersEachNameByItsToken) {
  const LookUpCase cases[] = {
      {L"", L"Aa9b", -1, "an empty text decides nothing"},
      {L"Aa9b", L"Aa9b", 1, "the code itself is on"},
      {L"Aa9n", L"Aa9b", 0, "the fourth unit plus 12 is off"},
      {L"Aa9nMlej", L"Aa9b", 0, "the first token of two"},
      {L"Aa9nMlej", L"Mlej", 1, "the second token of two"},
      {L"AA9b", L"AA9b", 1, "a run of capitals stays one token"},
      {L"Aa9c", L"Aa9b", -1, "neither equal nor plus 12: undecided"},
      {L"KESTROVAWhitegridoff", L"KESTROVAWhitegrid", 0, "a long name's off token"},
      {L"KESTROVAWhitegridon", L"KESTROVAWhitegrid", 1, "a long name's on token"},
      {L"Aa9bKESTROVAWhitegridonMlej", L"KESTROVAWhitegrid", 1, "a long token between codes"},
      {L"KESTROVAWhitegridon", L"KESTROVAWhite", -1, "a shorter name does not match a longer token"},
      {L"Ab", L"Ab", -1, "tokens shorter than four are ignored"},
      {L"Aa9bAa9n", L"Aa9b", 1, "the first matching token decides"},
  };
  for (const LookUpCase& c : cases) EXPECT_EQ(SVarLookUp(c.text, c.name), c.answer) << c.fault;
}

TEST(LFeatureSwitchesTest, TokensOfCodesAndNames) {
  wchar_t token[260];
  ASSERT_TRUE(SVarFormatToken(L"Aa9b", false, token));
  EXPECT_STREQ(token, L"Aa9n");
  ASSERT_TRUE(SVarFormatToken(L"Aa9b", true, token));
  EXPECT_STREQ(token, L"Aa9b");
  ASSERT_TRUE(SVarFormatToken(L"KESTROVAWhitegrid", false, token));
  EXPECT_STREQ(token, L"KESTROVAWhitegridoff");
  // 258 letters and "off" make 261 units, more than the 260 of the buffer even before the
  // terminating null.
  EXPECT_FALSE(SVarFormatToken(std::wstring(258, L'a').c_str(), false, token)) << "cut rather than stored short";
  EXPECT_FALSE(SVarFormatToken(L"", true, token));
}

TEST(LFeatureSwitchesTest, FirstQueryDecidesAndStoresLaterOnesRead) {
  StoredSwitches none(nullptr);
  const bool first = SVarDecide(L"Aa9b");
  EXPECT_EQ(StoredSwitches::Text(), first ? L"Aa9b" : L"Aa9n");
  // A switch drawn afresh on each query would pass twenty repeats by chance about once in a
  // million runs.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(SVarDecide(L"Aa9b"), first);
  EXPECT_EQ(StoredSwitches::Text(), first ? L"Aa9b" : L"Aa9n") << "an answered switch is not written again";
  // The editor's read-only query sees the decision.
  EXPECT_EQ(SVarIsOn(L"Aa9b"), first);

  // SVarTest is given both complete tokens and appends the one drawn, behind the token already
  // stored.
  const bool pair = SVarTest(L"KESTROVAWhitegridon", L"KESTROVAWhitegridoff");
  EXPECT_EQ(StoredSwitches::Text(), std::wstring(first ? L"Aa9b" : L"Aa9n") +
                                        (pair ? L"KESTROVAWhitegridon" : L"KESTROVAWhitegridoff"));
  EXPECT_EQ(SVarTest(L"KESTROVAWhitegridon", L"KESTROVAWhitegridoff"), pair);
  // The variant is the position of the stored token in the pair: 0 for the first, 1 for the
  // second.
  EXPECT_EQ(SVarTestVariant("KESTROVAWhitegridon", "KESTROVAWhitegridoff"), pair ? 0 : 1);
}

TEST(LFeatureSwitchesTest, UndecidedCodeAppendsASecondToken) {
  StoredSwitches stored(L"Aa9b");
  // The stored Aa9b is neither Aa9c nor its off form Aa9o, so this code is still undecided and
  // gets a token of its own.
  const bool answer = SVarDecide(L"Aa9c");
  EXPECT_EQ(StoredSwitches::Text(), answer ? L"Aa9bAa9c" : L"Aa9bAa9o");
  EXPECT_TRUE(SVarDecide(L"Aa9b")) << "the earlier token still decides its own code";
}

TEST(LFeatureSwitchesTest, ReadOnlyQueriesLeaveUndecidedSwitchesAlone) {
  StoredSwitches none(nullptr);
  // False stands for undecided here and for a stored off below; SVarTestVariant tells the two
  // apart with -1.
  EXPECT_FALSE(SVarIsOn(L"Ld4c"));
  EXPECT_EQ(SVarTestVariant("KESTROVAMediabinon", "KESTROVAMediabinoff"), -1);
  EXPECT_FALSE(SettingExists(L"Software", L"SVar")) << "the editor's queries never decide";
  // Created while "none" still lives. Destruction runs in reverse, so this one restores the absent
  // setting first and "none" then puts back the user's text.
  StoredSwitches off(L"Ld4o");
  EXPECT_FALSE(SVarIsOn(L"Ld4c"));
  {
    LFeatureSwitchOverride on(L"Ld4c", true);
    EXPECT_TRUE(SVarIsOn(L"Ld4c")) << "a test override comes before the store";
  }
}

TEST(LFeatureSwitchesTest, BothAnswersComeUpAndThePoolIsReseededAfter31Draws) {
  SVarSeedPool();
  int ones = 0;
  for (int i = 0; i < 31; ++i) ones += SVarDrawBit();
  EXPECT_EQ(SVarDrawsSinceSeed(), 31);
  // The bit is thrown away and not counted in the total below; the call is made to reach the
  // reseeding.
  SVarDrawBit();
  EXPECT_EQ(SVarDrawsSinceSeed(), 1) << "reseeded before the 32nd draw";
  int total = ones;
  // 620 draws and the 31 from before make the 651.
  for (int i = 0; i < 31 * 20; ++i) total += SVarDrawBit();
  // 651 fair bits: far from all or none of them.
  EXPECT_GT(total, 200);
  // The expected total is about 325 with a standard deviation near 13, so both limits lie more
  // than nine deviations away and a fair source practically never fails.
  EXPECT_LT(total, 451);
}

TEST(LFeatureSwitchesTest, ComputerNameHash) {
  EXPECT_EQ(HashComputerNameText(L""), 0u);
  // 'A' << 0, 'B' << 6, 'C' << 12, 'D' << 18, 'E' << 24, 'F' << 5 (30 mod 25).
  const uint32_t expected = 0x41u ^ (0x42u << 6) ^ (0x43u << 12) ^ (0x44u << 18) ^ (0x45u << 24) ^ (0x46u << 5);
  // Six letters are needed to reach the wrap: a plain shift by 30 would push the upper bits of
  // 0x46 out of the 32.
  EXPECT_EQ(HashComputerNameText(L"ABCDEF"), expected);
}

}  // namespace
