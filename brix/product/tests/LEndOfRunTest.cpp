/*
 * Checks what a closing program decides, records and opens. The first tests call the decision
 * functions with fixed numbers and texts, so they depend on neither the clock nor the settings.
 * The LEndOfRunSteps tests seed settings, pass an LRunRecord to RecordRunEnd and read the settings
 * back, since those carry the state from one close to the next. NotePage stands in for the page
 * opener and collects the addresses in g_opened. The remaining tests build page addresses, a
 * survey report and a referral query from the same settings.
 */
#include "product/LEndOfRun.h"

#include "gen/LSettings.h"
#include "gen/LString.h"

#include "KDamagedInput.h"
#include "KTestSupport.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace {

// --- Decisions ----------------------------------------------------------------

TEST(LEndOfRunTest, RunMinutesRoundToTheNearestMinute) {
  // Half a minute rounds up: 89 seconds give 1 and 90 give 2. A negative length adds nothing. 1LL
  // << 40 seconds are over 18 billion minutes, more than an int holds, so the result stops at
  // 0x7FFFFFFF.
  const struct {
    long long seconds;
    int minutes;
  } cases[] = {{-5, 0}, {0, 0}, {29, 0}, {30, 1}, {89, 1}, {90, 2}, {3600, 60}, {1LL << 40, 0x7FFFFFFF}};
  for (const auto& c : cases) EXPECT_EQ(RunMinutesToAdd(c.seconds), c.minutes) << c.seconds;
}

TEST(LEndOfRunTest, WeekPageFromTheSeventhUpToTheFourteenthDay) {
  const time_t install = 1700000000;
  const long long day = 86400;
  // The span includes its start and excludes its end: exactly 7 days is due, exactly 14 days is
  // not. The rows with - 1 test the last second before each bound.
  const struct {
    long long since;
    bool shown;
    bool due;
  } cases[] = {
      {6 * day, false, false},      {7 * day - 1, false, false}, {7 * day, false, true}, {8 * day, false, true},
      {14 * day - 1, false, true},  {14 * day, false, false},    {30 * day, false, false},
      {8 * day, true, false},  // opened once only
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsThanksWeekDue(time_t(install + c.since), install, c.shown), c.due) << c.since << " " << c.shown;
  EXPECT_FALSE(IsThanksWeekDue(time_t(install), 0, false)) << "no installation date";
}

TEST(LEndOfRunTest, LongTermPageOpensAfterHalfAYearAndAfterAYear) {
  // stored is the day count at which the page last opened, 0 for not yet. Day 180 and day 365 each
  // open it once: 400 days after a stored 200 opens it, while 300 after 200 has crossed no new
  // bound. The result is the actual day count and not the bound, so 200 gives 200.
  const struct {
    bool known;
    int days;
    int stored;
    int opens;  // -1: nothing
  } cases[] = {
      {true, 200, 0, 200},   {true, 300, 200, -1}, {true, 400, 200, 400}, {true, 179, 0, -1},
      {true, 180, 0, 180},   {true, 364, 180, -1}, {true, 365, 180, 365}, {true, 500, 400, -1},
      {false, 400, 0, -1},  // no first installation date
  };
  for (const auto& c : cases)
    EXPECT_EQ(LongTermThanksDay(c.known, c.days, c.stored), c.opens) << c.days << " after " << c.stored;
}

TEST(LEndOfRunTest, OptionalProgramsAreOfferedAtTheFourthCloseOnly) {
  // Below 0 nothing happens. From 0 to 3 the counter goes up by one, and the step from 3 to 4 also
  // makes the offer. At 4 it stays, so the offer is not repeated.
  const struct {
    int runs;
    bool store;
    int stored;
    bool offer;
  } cases[] = {{-1, false, 0, false}, {0, true, 1, false}, {2, true, 3, false},
               {3, true, 4, true},    {4, false, 0, false}, {-7, false, 0, false}};
  for (const auto& c : cases) {
    const LRelatedRunsStep s = NextRelatedRunsStep(c.runs);
    EXPECT_EQ(s.store, c.store) << c.runs;
    // storedValue is compared only when store is set; the 0 in the other rows is a filler.
    if (c.store) EXPECT_EQ(s.storedValue, c.stored) << c.runs;
    EXPECT_EQ(s.offer, c.offer) << c.runs;
  }
}

TEST(LEndOfRunTest, SurveySchedulingByTheClockAndTheBuildsAge) {
  const time_t n = 1700000000;  // n / 10 and n / 2 are even
  // 21 days and 1 day before n, to land on either side of the age at which the divisor d changes
  // from 2 to 10.
  const time_t old = n - 1814400, recent = n - 86400;
  // The survey is scheduled when the time divides by d without remainder, and comes at once when
  // the quotient is even. For an old build n + 10 gives 170000001, which is odd, so it waits. For
  // a recent one n + 4 gives 850000002, which is even, so it does not.
  const struct {
    bool on;
    time_t now;
    time_t released;
    bool schedule;
    bool immediate;
  } cases[] = {
      {false, n, old, false, false},        // switched off
      {true, n, old, true, true},           // d 10: an even quotient, at once
      {true, n + 10, old, true, false},     // an odd quotient: two days later
      {true, n + 4, old, false, false},     // not divisible by 10
      {true, n + 4, recent, true, true},    // d 2
      {true, n + 2, recent, true, false},
      {true, n + 3, recent, false, false},  // an odd time
      {true, n, 0, true, true},             // no release date: d 2
  };
  for (const auto& c : cases) {
    const LSurveyScheduling s = DecideSurveyScheduling(c.on, c.now, c.released);
    EXPECT_EQ(s.schedule, c.schedule) << c.now;
    EXPECT_EQ(s.immediate, c.immediate) << c.now;
  }
}

TEST(LEndOfRunTest, InstallerDomainMustBeAPlainHost) {
  // A port is accepted as digits after a single colon with a host before it. Characters that would
  // begin a path, query, fragment or user part make the host unfit, because it is put into an
  // address as it stands.
  const struct {
    const wchar_t* host;
    bool plain;
  } cases[] = {
      {L"www.example.com", true}, {L"127.0.0.1:8080", true},  {L"a-b.example", true},
      {L"", false},               {L"example.com/x", false},  {L"user@example.com", false},
      {L"ex ample.com", false},   {L"example.com?q", false},  {L"example.com:", false},
      {L":80", false},            {L"example.com:8x", false}, {L"a:1:2", false},
      {L"exa\\mple", false},      {L"example.com#f", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPlainHostName(c.host), c.plain) << c.host;
  EXPECT_FALSE(IsPlainHostName(nullptr));
}

TEST(LEndOfRunTest, ReferralReplyIsDecoded) {
  // found tells whether the refdata field is there, not whether it has a value:
  // "refdata=&country=" is found with empty texts. Without refdata the country is not handed out
  // either, as the FR row shows. A plus becomes a blank, and the two bytes %C3%A9 become one
  // character.
  const struct {
    const char* body;
    bool found;
    const wchar_t* refData;
    const wchar_t* country;
  } cases[] = {
      {"refdata=a+b%26c%C3%A9&country=DE", true, L"a b&c\u00e9", L"DE"},
      {"x=1&refdata=plain", true, L"plain", L""},
      {"refdata=&country=", true, L"", L""},
      {"refdata=50%25%zz%4", true, L"50%%zz%4", L""},  // broken escapes kept as they are
      {"refdata=a%00b", true, L"ab", L""},              // a decoded terminator is dropped
      {"country=FR", false, L"", L""},
      {"", false, L"", L""},
  };
  for (const auto& c : cases) {
    LString refData, country;
    EXPECT_EQ(ParseReferralReply(c.body, &refData, &country), c.found) << c.body;
    // Text() may be null for an empty LString, and a std::wstring must not be built from a null
    // pointer.
    EXPECT_EQ(std::wstring(refData.Text() ? refData.Text() : L""), c.refData) << c.body;
    EXPECT_EQ(std::wstring(country.Text() ? country.Text() : L""), c.country) << c.body;
  }
}

TEST(LEndOfRunTest, DamagedReferralRepliesAreReadWithinTheirBytes) {
  const std::string good = "refdata=src%3Dnews+letter%26id%3D42%C3%A9&country=DE";
  ktest::DamagedInputOptions options;
  options.reader = "referral_reply";
  options.minimumInputs = 2000;
  options.cutsRefused = false;
  // Kept in a variable because it serves twice, for the generated damage and for the stored
  // fixtures.
  const ktest::ReadDamagedInput read = [&](const std::string& bytes) {
    LString refData, country;
    // The reply is passed as a terminated string, so a NUL byte put in by the damage ends it
    // early. The length checks below hold for that case too.
    const bool found = ParseReferralReply(bytes.c_str(), &refData, &country);
    // Every decoded unit comes from at least one byte of the reply; the
    // texts end at their length, with no terminator inside.
    EXPECT_LE(size_t(refData.length), bytes.size());
    EXPECT_LE(size_t(country.length), bytes.size());
    const std::wstring ref(refData.Text() ? refData.Text() : L"");
    // A std::wstring built from a pointer stops at the first terminator, so equal lengths show
    // that there is none inside the text.
    EXPECT_EQ(ref.size(), size_t(refData.length));
    if (!found) EXPECT_TRUE(ref.empty() && country.length == 0);
    return found ? ktest::ReadOutcome::kAccepted : ktest::ReadOutcome::kRefused;
  };
  const auto tally = ktest::RunDamagedInputs(good, options, read);
  EXPECT_EQ(0u, tally.failed);
  // Some damage has to hit the field name. If no reply were refused, the check on refused replies
  // in read would never have run.
  EXPECT_GT(tally.refused, 0u);
  EXPECT_EQ(0u, ktest::RunDamagedFixtures(ktest::DataPath(L"damaged\\referral_reply"), "referral_reply", read).failed);
}

// --- Pages and steps, on settings of the test --------------------------------

std::vector<std::wstring> g_opened;
// Takes the place of the real opener and keeps the addresses in the order they were asked for. The
// result true reports the page as opened.
bool NotePage(const wchar_t* address) {
  g_opened.push_back(address);
  return true;
}

class LEndOfRunSteps : public ::testing::Test {
 protected:
  // Forget runs first, so that values left by a run that broke off before TearDown do not reach
  // this test. The site host is written after it because Forget deletes that setting too.
  void SetUp() override {
    Forget();
    WriteSetting(L"Software", L"ProductSiteHost", L"https://site.example");
    g_opened.clear();
    SetEndOfRunPageOpener(NotePage);
  }
  void TearDown() override {
    SetEndOfRunPageOpener(nullptr);
    Forget();
  }
  // A setting that a new test writes has to be added here, or it stays behind for the tests that
  // follow.
  static void Forget() {
    for (const wchar_t* name : {L"ProductSiteHost", L"ReferralHost", L"InstallerDomain", L"Ref", L"IID", L"RefData",
                                L"InstalledBy", L"ShowSurvey", L"AllowPlainHttp"})
      DeleteSetting(L"Software", name);
    for (const wchar_t* name : {L"Runs", L"RunsSinceLastInstall", L"MinutesRunSinceLastInstall",
                                L"FirstRunDurationSeconds", L"Thanks", L"ThanksWeekShown", L"InstallDate",
                                L"InstallDateFirst", L"LongTermDays"})
      DeleteSetting(L"Settings", name);
    // At -1 a close neither counts nor offers the optional programs, which keeps that step out of
    // the tests that are not about it.
    WriteRelatedRuns(-1);
  }
  static void WriteTime(const wchar_t* name, time_t t) {
    wchar_t text[32];
    swprintf(text, 32, L"%lld", (long long)t);
    WriteSetting(L"Settings", name, text);
  }
  // Turns a refused build into "", so that a test can compare the result in one expression. It
  // fits only builders without further arguments; the others are called directly.
  static std::wstring Built(bool (*build)(LString*)) {
    LString address;
    if (!build(&address)) return L"";
    return address.Text();
  }
};

TEST_F(LEndOfRunSteps, FirstCountedCloseOpensTheThanksPageOnce) {
  // Seeded so that the first run's length is already known: the address below must carry these 75
  // seconds and not the 10 of this run.
  WriteSettingInt(L"Settings", L"FirstRunDurationSeconds", 75);
  LRunRecord run;
  run.start = time(nullptr) - 10;
  run.closedByUser = true;
  RecordRunEnd(&run);
  ASSERT_EQ(g_opened.size(), 1u);
  // rfind with position 0 can match only at the start, so a result of 0 means that the address
  // begins with this text.
  EXPECT_EQ(g_opened[0].rfind(L"https://site.example/software/thanks.html?software=Kestrova&", 0), 0u)
      << g_opened[0].c_str();
  EXPECT_NE(g_opened[0].find(L"&secsfr=75&active10s="), std::wstring::npos) << g_opened[0].c_str();
  EXPECT_TRUE(ReadSettingBool(L"Settings", L"Thanks", false));
  EXPECT_EQ(ReadSettingInt(L"Settings", L"Runs", 0), 1);
  EXPECT_EQ(ReadSettingInt(L"Settings", L"RunsSinceLastInstall", 0), 1);
  EXPECT_FALSE(run.ratingWanted);
  // The Thanks setting written by the first close now holds the page back, while the run is still
  // counted.
  RecordRunEnd(&run);
  EXPECT_EQ(g_opened.size(), 1u) << "the next close opens nothing";
  EXPECT_EQ(ReadSettingInt(L"Settings", L"Runs", 0), 2);
}

TEST_F(LEndOfRunSteps, ACloseAskedByAnotherProcessCountsOnlyItsMinutes) {
  WriteSettingInt(L"Settings", L"MinutesRunSinceLastInstall", 5);
  LRunRecord run;
  run.start = time(nullptr) - 150;  // 2.5 minutes: 3 when rounded
  run.stepsSuppressed = true;
  RecordRunEnd(&run);
  EXPECT_TRUE(g_opened.empty());
  EXPECT_FALSE(ReadSettingBool(L"Settings", L"Thanks", false));
  EXPECT_EQ(ReadSettingInt(L"Settings", L"Runs", 0), 0);
  EXPECT_EQ(ReadSettingInt(L"Settings", L"MinutesRunSinceLastInstall", 0), 8);
  // At least 150, because the clock can move on between setting start and recording the end.
  EXPECT_GE(ReadSettingInt(L"Settings", L"FirstRunDurationSeconds", 0), 150) << "the first run's length is kept";
  // A window the program closed without the user's request shows its steps
  // but counts no run.
  LRunRecord unasked;
  // The suppressed close left Thanks unset, so the thanks page is still due and becomes the single
  // address noted.
  RecordRunEnd(&unasked);
  EXPECT_EQ(ReadSettingInt(L"Settings", L"Runs", 0), 0);
  EXPECT_EQ(g_opened.size(), 1u);
}

TEST_F(LEndOfRunSteps, TheNinthCountedRunAsksForARating) {
  // Marks the thanks page as shown, so that the closes below do not open it.
  WriteSettingBool(L"Settings", L"Thanks", true);
  for (int runs = 7; runs <= 9; ++runs) {
    WriteSettingInt(L"Settings", L"Runs", runs);
    // A fresh record for each pass, so that ratingWanted from the close before cannot carry over.
    // With 8 stored, this close is the ninth and asks; the eighth and the tenth do not.
    LRunRecord run;
    run.closedByUser = true;
    RecordRunEnd(&run);
    EXPECT_EQ(run.ratingWanted, runs == 8) << runs;
    EXPECT_EQ(ReadSettingInt(L"Settings", L"Runs", 0), runs + 1);
  }
}

TEST_F(LEndOfRunSteps, WeekAndLongTermPagesOpenOnce) {
  WriteSettingBool(L"Settings", L"Thanks", true);
  const time_t now = time(nullptr);
  // 8 days lie within the week page's span, and 200 days are past 180 with nothing stored, so both
  // pages are due at the same close. The long-term page is expected first.
  WriteTime(L"InstallDate", now - 8 * 86400);
  WriteTime(L"InstallDateFirst", now - 200 * 86400);
  LRunRecord run;
  run.closedByUser = true;
  RecordRunEnd(&run);
  ASSERT_EQ(g_opened.size(), 2u);
  EXPECT_EQ(g_opened[0].rfind(L"https://site.example/software/thanksforusing.html?software=Kestrova&", 0), 0u);
  EXPECT_NE(g_opened[0].find(L"&days=200&runs="), std::wstring::npos) << g_opened[0].c_str();
  EXPECT_EQ(g_opened[1].rfind(L"https://site.example/software/thanksfortheweek.html?software=Kestrova&", 0), 0u);
  EXPECT_EQ(ReadSettingInt(L"Settings", L"LongTermDays", 0), 200);
  EXPECT_TRUE(ReadSettingBool(L"Settings", L"ThanksWeekShown", false));
  // LongTermDays at 200 and ThanksWeekShown, both written by the first close, now hold the two
  // pages back.
  RecordRunEnd(&run);
  EXPECT_EQ(g_opened.size(), 2u);
  // 400 days pass the second bound of 365 while 200 is stored, so the long-term page opens again.
  // The week page stays closed, as it was already shown.
  WriteTime(L"InstallDateFirst", now - 400 * 86400);
  RecordRunEnd(&run);
  ASSERT_EQ(g_opened.size(), 3u);
  EXPECT_NE(g_opened[2].find(L"&days=400&"), std::wstring::npos);
  EXPECT_EQ(ReadSettingInt(L"Settings", L"LongTermDays", 0), 400);
}

TEST_F(LEndOfRunSteps, OptionalProgramsCounterStopsOnceAnswered) {
  WriteSettingBool(L"Settings", L"Thanks", true);
  WriteRelatedRuns(0);
  LRunRecord run;
  // Closes 1 to 4 store 1 to 4, and closes 5 and 6 leave the 4 in place. closedByUser is not set
  // here, so the counter moves without a counted run.
  for (int close = 1; close <= 6; ++close) {
    RecordRunEnd(&run);
    EXPECT_EQ(ReadRelatedRuns(), close < 4 ? close : 4) << close;
  }
  WriteRelatedRuns(-1);
  RecordRunEnd(&run);
  EXPECT_EQ(ReadRelatedRuns(), -1) << "an answered offer never comes again";
}

TEST_F(LEndOfRunSteps, ValuesAreEncodedAndNothingPersonalIsSent) {
  // These values hold characters that have a meaning in an address, so one put in unencoded would
  // add a field, change the path or cut the address off.
  WriteSetting(L"Software", L"Ref", L"a&b=c");
  WriteSetting(L"Software", L"IID", L"x y");
  WriteSetting(L"Software", L"RefData", L"camp aign&x=1#frag");
  WriteSetting(L"Software", L"InstalledBy", L"dl/../z");
  LString address;
  ASSERT_TRUE(BuildRatingPageUrl(2, &address));
  const std::wstring rating = address.Text();
  // The version is written out here and in other expected texts below, so a new program version
  // means changing them all.
  EXPECT_EQ(rating.rfind(L"https://site.example/software/rateit.html?software=Kestrova&appname=Kestrova%20Animation"
                         L"%20Software&version=9.48&rating=2&os=Win",
                         0),
            0u)
      << rating.c_str();
  for (const wchar_t* part : {L"&lang=en&appbits=32&base=animation&domain=qorvel&ref=a%26b%3Dc&instby=dl%2F..%2Fz",
                              L"&iid=x%20y", L"&refdata=camp%20aign%26x%3D1%23frag"})
    EXPECT_NE(rating.find(part), std::wstring::npos) << part << " in " << rating.c_str();
  EXPECT_EQ(rating.find(L"email"), std::wstring::npos) << "no mail address is put into the address";
  // Everything after a raw # would be a fragment, which a browser does not send to the server.
  EXPECT_EQ(rating.find(L'#'), std::wstring::npos);
  EXPECT_EQ(rating.find(L' '), std::wstring::npos);
  EXPECT_FALSE(BuildRatingPageUrl(0, &address));
  EXPECT_FALSE(BuildRatingPageUrl(5, &address));

  const std::wstring like = Built(BuildLikePageUrl);
  EXPECT_EQ(like.rfind(L"https://site.example/software/likeit.html?software=Kestrova&version=9.48", 0), 0u);
  // The email field is present but has no value.
  EXPECT_NE(like.find(L"&email=&ref=a%26b%3Dc"), std::wstring::npos) << like.c_str();

  const std::wstring thanks = Built(BuildThanksPageUrl);
  EXPECT_NE(thanks.find(L"&refdata=camp%20aign%26x%3D1%23frag"), std::wstring::npos) << thanks.c_str();
}

TEST_F(LEndOfRunSteps, ThanksHostIsTheInstallerDomainOnlyWhenPlain) {
  WriteSetting(L"Software", L"InstallerDomain", L"thanks.example");
  // The site host is still set by SetUp, so this shows that a plain installer domain goes before
  // it.
  EXPECT_EQ(Built(BuildThanksPageUrl).rfind(L"https://thanks.example/software/thanks.html?software=Kestrova&", 0), 0u);
  EXPECT_EQ(Built(BuildThanksWeekUrl).rfind(L"https://thanks.example/software/thanksfortheweek.html?", 0), 0u);
  // A domain that would steer the address elsewhere falls back to the site.
  for (const wchar_t* domain : {L"evil.example/x?", L"user@evil.example", L"evil.example#"}) {
    WriteSetting(L"Software", L"InstallerDomain", domain);
    EXPECT_EQ(Built(BuildThanksPageUrl).rfind(L"https://site.example/software/thanks.html?", 0), 0u) << domain;
  }
  DeleteSetting(L"Software", L"InstallerDomain");
  DeleteSetting(L"Software", L"ProductSiteHost");
  EXPECT_EQ(Built(BuildThanksPageUrl), L"") << "no site: no page";
  EXPECT_EQ(Built(BuildLikePageUrl), L"");
  LString address;
  EXPECT_FALSE(BuildLongTermThanksUrl(200, &address));
  EXPECT_FALSE(BuildRatingPageUrl(1, &address));
  // With Thanks unset the close would open the thanks page; as no address can be built, nothing
  // must reach the opener.
  WriteSettingBool(L"Settings", L"Thanks", false);
  LRunRecord run;
  RecordRunEnd(&run);
  EXPECT_TRUE(g_opened.empty());
}

TEST_F(LEndOfRunSteps, SurveyCommentIsEncodedIntoItsReport) {
  LString report;
  // The text holds a blank, &, a colon, %, =, a line end and a letter outside ASCII. The letter is
  // expected as its two UTF-8 bytes, %C3%A9, and the percent sign itself as %25.
  BuildSurveyCommentReport(L"Crashed & burned: 100% =\r\n\u00e9", &report);
  const std::wstring text = report.Text();
  EXPECT_EQ(text.rfind(L"software=Kestrova&version=9.48&report=COMMENT&text=COMMENT-Crashed%20%26%20burned%3A%20100%25"
                       L"%20%3D%0D%0A%C3%A9&language=en&platform=Win",
                       0),
            0u)
      << text.c_str();
}

TEST_F(LEndOfRunSteps, ReferralQueryIsEncodedAndNeedsItsService) {
  char url[1024];
  EXPECT_FALSE(BuildReferralQuery(L"setup.exe", L"id", 5, url, sizeof url)) << "no referral service";
  WriteSetting(L"Software", L"ReferralHost", L"https://ref.example");
  ASSERT_TRUE(BuildReferralQuery(L"my setup&x=1.exe", L"a/b", 42, url, sizeof url));
  EXPECT_STREQ(url,
               "https://ref.example/cgi-bin/getrefdata.exe?software=Kestrova&lang=EN&platform=Win"
               "&download=my%20setup%26x%3D1.exe&iid=a%2Fb&age=42");
  // An empty name and id keep their fields without a value, while an age of -1 leaves its field
  // out altogether.
  ASSERT_TRUE(BuildReferralQuery(L"", L"", -1, url, sizeof url));
  EXPECT_STREQ(url, "https://ref.example/cgi-bin/getrefdata.exe?software=Kestrova&lang=EN&platform=Win&download=&iid=");
  // 40 bytes do not even hold the host and path, and the build has to fail instead of giving a
  // shortened address.
  EXPECT_FALSE(BuildReferralQuery(L"setup.exe", L"id", 5, url, 40)) << "too long for the buffer";
}

}  // namespace
