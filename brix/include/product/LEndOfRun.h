// What happens when the main window closes: the run counters, the maker's
// thank-you pages (after the first run, a week after installation, after
// half a year and a year), the rating question after the ninth counted run,
// the survey a scheduled task or an earlier survey asks for, and the offer
// of the maker's optional programs at the fourth close; and the referral
// text setup fetches once.
//
// Settings: section "Settings" ("Runs", "RunsSinceLastInstall",
// "MinutesRunSinceLastInstall", "FirstRunDurationSeconds", "Thanks",
// "ThanksWeekShown", "InstallDate", "LongTermDays"), section "Software"
// ("ShowSurvey", "ShowSurveyNow", "InstallerDomain", "RefData",
// "InstCountry") and the machine-wide "RelatedRuns".
//
// Pages open only on the maker's sites as they are set
// (product/LMakerServers.h) and only as http or https addresses; every
// value put into an address is URL-encoded. The user's e-mail address is
// never put into one.
#pragma once

#include <windows.h>

#include <cstddef>
#include <ctime>

class LCancelCheck;
class LString;

// What the main window knows of its run when it is destroyed.
struct LRunRecord {
  time_t start = 0;              // 0: not known
  bool closedByUser = false;     // the window closed after its own close request
  bool stepsSuppressed = false;  // another process (or the session's end) closed it
  bool ratingWanted = false;     // set by CountRun: ask for a rating once the window is gone
};

// --- Decisions ------------------------------------------------------------

// The minutes a run of elapsed seconds adds: rounded to the nearest minute.
int RunMinutesToAdd(long long elapsedSeconds);
// The week page is due from 7 days up to, not including, 14 days after the
// installation, and only while it was not shown.
bool IsThanksWeekDue(time_t now, time_t installDate, bool alreadyShown);
// The day count at which the long-term page opens now (180 days and more,
// then again from 365), or -1 when it does not; known false: no first
// installation date.
int LongTermThanksDay(bool known, int daysSinceFirstInstall, int storedLongTermDays);
// The optional-programs offer counts closes in "RelatedRuns".
struct LRelatedRunsStep {
  bool store = false;  // write storedValue
  int storedValue = 0;
  bool offer = false;  // this close offers the programs
};
LRelatedRunsStep NextRelatedRunsStep(int relatedRuns);
// Whether the first-run thanks schedules the survey, and how soon: d = 10
// when the build is 21 days old or more, else 2; a time divisible by d
// schedules it, at once when now / d is even.
struct LSurveyScheduling {
  bool schedule = false;
  bool immediate = false;
};
LSurveyScheduling DecideSurveyScheduling(bool switchOn, time_t now, time_t releaseDate);
// "InstallerDomain" taken as a host: letters, digits, '.', '-' and one
// ":port"; anything else (a path, a user part, blanks) is refused.
bool IsPlainHostName(const wchar_t* host);

// --- Pages (false and "" when the site is not set or the address too long)

bool BuildThanksPageUrl(LString* address);
bool BuildThanksWeekUrl(LString* address);
bool BuildLongTermThanksUrl(int days, LString* address);
// rating 1 ("I love it") to 4 ("I hate it").
bool BuildRatingPageUrl(int rating, LString* address);
bool BuildLikePageUrl(LString* address);

// The report text of a survey comment: "software=Kestrova&version=9.48
// &report=COMMENT&text=COMMENT-<comment URL-encoded as UTF-8>&language=en
// &platform=Win[&wine=1][&vm=1]" and the usage statistics.
void BuildSurveyCommentReport(const wchar_t* comment, LString* report);
// "RefData" URL-encoded; false when it is empty.
bool GetRefDataForQuery(LString* encoded);
// The referral service's answer body: "refdata=" up to the next "&",
// URL-decoded ("+" a space, %XX bytes as UTF-8), and "country=" as it is.
// False when there is no "refdata=".
bool ParseReferralReply(const char* body, LString* refData, LString* country);
// The referral service's query for a download name, the installation id
// and the download's age in seconds (-1: not known); UTF-8 into url.
bool BuildReferralQuery(const wchar_t* download, const wchar_t* iid, long long ageSeconds, char* url, size_t size);

// --- Steps ------------------------------------------------------------------

// The main window's end: the run's minutes, the end-of-run steps unless
// suppressed, the command counts file.
void RecordRunEnd(LRunRecord* run);
void RunEndOfRunSteps(LRunRecord* run);
// "Runs" and "RunsSinceLastInstall" + 1; the ninth run asks for a rating.
void CountRun(LRunRecord* run);
bool ShowThanksPageOnce();
bool ShowThanksForTheWeek();
bool ShowLongTermThanks();
void OfferOptionalPrograms();
bool OpenRatingPage(int rating);
bool OpenLikePage();
// A comment of more than 10 characters goes to the maker's report service
// (product/LReportService.h); shorter ones are not sent.
void PostSurveyComment(const wchar_t* comment);
// Setup's fetch of the referral text: 0 done, 2 failed, else the HTTP
// client's code. Nothing is asked without a referral service.
int FetchReferralData(LCancelCheck& cancel);
// True when the environment variable "LQUIET" is not empty.
bool IsQuietMode();

// The survey is a window of the application: it installs the runner that
// RunEndOfRunSteps calls when "ShowSurvey" asks for it. Without one the
// request stays stored and the close counts as any other.
void SetLikeSurveyRunner(bool (*runner)());
// The optional-programs offer is a window of the application too: it
// installs the runner OfferOptionalPrograms calls (with no owner window).
// Without one nothing is offered.
void SetOptionalProgramsOfferRunner(bool (*runner)(HWND owner));
// The page opener (the browser by default); tests note the addresses.
void SetEndOfRunPageOpener(bool (*open)(const wchar_t* address));
