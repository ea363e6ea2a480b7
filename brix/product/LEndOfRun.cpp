/*
 * Does the bookkeeping and follow-up when a run of the program ends, and builds the web addresses
 * that go with it. RecordRunEnd stores the run's length, then RunEndOfRunSteps tries the thanks
 * pages, the survey or the run count, and the optional offer. The decision functions work on plain
 * values, while the steps around them read and write the settings that carry state from one run to
 * the next. Page builders leave either a complete address or an empty one, and pages open through
 * a replaceable function. On a separate path, FetchReferralData asks a server for the referral
 * text that later addresses carry.
 */
#include "product/LEndOfRun.h"
#include "product/LCommandUse.h"
#include "product/LOptionalPrograms.h"

#include "gen/LCancelCheck.h"
#include "gen/LDate.h"
#include "gen/LLog.h"
#include "gen/LSettings.h"
#include "gen/LString.h"
#include "gen/LSystemInfo.h"
#include "net/LHttpClient.h"
#include "product/LFeatureSwitches.h"
#include "product/LHelpLinks.h"
#include "product/LMakerServers.h"
#include "product/LProductJobs.h"
#include "product/LReportService.h"
#include "product/LScheduledTasks.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

namespace {

constexpr wchar_t kSettings[] = L"Settings";
constexpr wchar_t kSoftware[] = L"Software";
constexpr long long kWeekSeconds = 604800;
constexpr long long kBuildAgeForSlowSurvey = 1814400;  // 21 days
// Has to hold the status line and headers as well as the body, since FetchReferralData reads all
// of them from one buffer.
constexpr size_t kReferralAnswerBytes = 4096;
constexpr uint32_t kReferralTimeoutMs = 20000;

// Null until the setters at the end of the file install something. Without a survey runner the
// ShowSurvey request stays stored for a later run; without an offer runner the offer is skipped.
bool (*g_likeSurvey)() = nullptr;
bool (*g_optionalOffer)(HWND) = nullptr;
bool (*g_openPage)(const wchar_t*) = OpenPageInBrowser;

// Strictly less, so that an address and its terminator together take at most L_PAGE_ADDRESS_UNITS
// units.
bool EndPageFits(const LString& address) { return size_t(address.length) < L_PAGE_ADDRESS_UNITS; }

// Empties the address and returns false in one expression, so a builder can end with "fits or
// NoPage" and its caller is not left with a half-built or overlong address.
bool NoPage(LString* address) {
  address->Assign(L"");
  return false;
}

bool OpenEndPage(const LString& address) { return g_openPage && address.length > 0 && g_openPage(address.Text()); }

// A missing or non-numeric setting gives 0, which IsThanksWeekDue takes as "no install date".
time_t ReadEndTimeSetting(const wchar_t* section, const wchar_t* name) {
  wchar_t text[260];
  ReadSetting(section, name, L"0", text);
  return time_t(_wcstoi64(text, nullptr, 10));
}

// Starts with '&', so the address must already have its '?' part. Only the value is encoded; the
// name must be plain. A null value still writes the name, with nothing after the '='.
void AppendEndParameter(LString* address, const wchar_t* name, const wchar_t* value) {
  LString encoded;
  encoded.AssignUrlEncoded(value ? value : L"");
  address->AppendFormat(L"&%s=%s", name, encoded.Text());
}

// The text from GetRefDataForQuery is already encoded. Sending it through AppendEndParameter would
// encode it again and turn each '%' into "%25".
void AppendEndRefData(LString* address) {
  LString encoded;
  if (GetRefDataForQuery(&encoded)) address->AppendFormat(L"&refdata=%s", encoded.Text());
}

// The thanks pages' base: "https://" and "InstallerDomain" when setup wrote a
// plain host, else the product site as it is set.
bool ThanksPageBase(const wchar_t* path, LString* address) {
  wchar_t domain[260];
  ReadSetting(kSoftware, L"InstallerDomain", L"", domain);
  if (domain[0] && IsPlainHostName(domain)) {
    address->Assign(L"https://");
    address->Append(domain);
    address->Append(path);
    return true;
  }
  wchar_t base[2048];
  if (!MakeMakerPageUrl(L_SERVER_PRODUCT_SITE, path, base, 2048)) return false;
  address->Assign(base);
  return true;
}

bool EndProductSitePage(const wchar_t* path, LString* address) {
  wchar_t base[2048];
  if (!MakeMakerPageUrl(L_SERVER_PRODUCT_SITE, path, base, 2048)) return false;
  address->Assign(base);
  return true;
}

void AppendEndPlatform(LString* address) {
  if (IsRunningUnderWine()) address->Append(L"&wine=1");
  if (IsVirtualMachineBoard()) address->Append(L"&vm=1");
}

void AppendEndRef(LString* address) {
  wchar_t ref[260];
  ReadSetting(kSoftware, L"Ref", L"", ref);
  if (ref[0]) AppendEndParameter(address, L"ref", ref);
}

void AppendEndSwitches(LString* address) {
  LString switches;
  if (SVarGetText(&switches) && !switches.IsEmpty()) AppendEndParameter(address, L"svar", switches.Text());
}

int ReferralHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of key in the text, up to the next '&' (not decoded).
bool FindReferralValue(const char* text, const char* key, std::vector<char>* value) {
  // The key is passed with its '=', so the value starts right behind it: "refdata=" in
  // "refdata=ab&country=US" gives "ab". The added zero lets callers read the value as a C string.
  const char* found = strstr(text, key);
  if (!found) return false;
  const char* start = found + strlen(key);
  const char* end = strchr(start, '&');
  const size_t n = end ? size_t(end - start) : strlen(start);
  value->assign(start, start + n);
  value->push_back(0);
  return true;
}

void AssignReferralUtf8(LString* out, const char* bytes) {
  // The count and the conversion need not agree on bytes that are not
  // UTF-8 (under Wine they do not, and the terminator was left out), so the
  // text ends at what the conversion wrote, in a buffer one unit longer.
  const int units = MultiByteToWideChar(CP_UTF8, 0, bytes, -1, nullptr, 0);
  // The count includes the terminator because the input length is given as -1. When it is 0 the
  // buffer is a single zero and out becomes empty.
  std::vector<wchar_t> wide(units > 0 ? size_t(units) + 1 : 1, 0);
  const int written = units > 0 ? MultiByteToWideChar(CP_UTF8, 0, bytes, -1, wide.data(), units) : 0;
  wide[written > 0 ? size_t(written) : 0] = 0;
  out->Assign(wide.data());
}

}  // namespace

// --- Decisions ----------------------------------------------------------------

int RunMinutesToAdd(long long elapsedSeconds) {
  // Rounds to the nearest minute: 29 seconds give 0, 30 give 1, 89 give 1 and 90 give 2. The cap
  // keeps the result inside an int.
  if (elapsedSeconds <= 0) return 0;
  const long long minutes = (elapsedSeconds + 30) / 60;
  return minutes > 0x7FFFFFFF ? 0x7FFFFFFF : int(minutes);
}

// Due from exactly 7 days after the install up to, but not including, 14 days. If no run ends in
// that window, the page is not shown at all. An install date in the future gives a negative
// difference and is not due.
bool IsThanksWeekDue(time_t now, time_t installDate, bool alreadyShown) {
  if (alreadyShown || installDate <= 0) return false;
  const long long since = (long long)now - (long long)installDate;
  return since >= kWeekSeconds && since < 2 * kWeekSeconds;
}

// Returns the day count to show and store, or -1 for nothing. There are two stages, from day 180
// and from day 365. With nothing stored, day 200 returns 200; day 300 with 200 stored returns -1;
// day 400 with 200 stored returns 400, after which the first test ends it. A first call at day 400
// skips the earlier stage.
int LongTermThanksDay(bool known, int days, int stored) {
  if (stored >= 365 || !known) return -1;
  if (days <= 179) return -1;
  if (days <= 364 && stored >= 180) return -1;
  return days;
}

// Stored counts 0, 1 and 2 just move up by one. A count of 3 is stored as 4 and also asks for the
// offer, so the offer comes on the fourth step and cannot repeat, because 4 is outside the handled
// range.
LRelatedRunsStep NextRelatedRunsStep(int relatedRuns) {
  LRelatedRunsStep step;
  if (relatedRuns > 3 || relatedRuns < 0) return step;
  step.store = true;
  step.storedValue = relatedRuns + 1;
  step.offer = relatedRuns == 3;
  return step;
}

// Uses the clock as the lottery. A build at least 21 days old is picked in one second out of ten,
// a newer one or one without a date in one out of two. With a divisor of 10, time 1000020 is
// picked and 100002 is even, so the survey is immediate; time 1000030 is picked too, but 100003 is
// odd, so it is not.
LSurveyScheduling DecideSurveyScheduling(bool switchOn, time_t now, time_t releaseDate) {
  LSurveyScheduling s;
  if (!switchOn) return s;
  const long long d = releaseDate > 0 && (long long)now - (long long)releaseDate >= kBuildAgeForSlowSurvey ? 10 : 2;
  if ((long long)now % d != 0) return s;
  s.schedule = true;
  s.immediate = ((long long)now / d) % 2 == 0;
  return s;
}

// Accepts letters, digits, dots and hyphens, then optionally one colon followed by digits.
// "a.example:8080" passes; ":80", "a:", "a:1:2" and anything with a slash or a space fail.
// ThanksPageBase relies on this before it puts the stored text into an address.
bool IsPlainHostName(const wchar_t* host) {
  if (!host || !host[0] || wcslen(host) > 253) return false;
  bool port = false;
  for (const wchar_t* c = host; *c; ++c) {
    if (*c == L':') {
      if (port || c == host || !c[1]) return false;
      port = true;
      continue;
    }
    if (port ? (*c < L'0' || *c > L'9')
             : !((*c >= L'a' && *c <= L'z') || (*c >= L'A' && *c <= L'Z') || (*c >= L'0' && *c <= L'9') ||
                 *c == L'.' || *c == L'-'))
      return false;
  }
  return true;
}

// --- Pages ----------------------------------------------------------------------

bool BuildThanksPageUrl(LString* address) {
  if (!ThanksPageBase(L"/software/thanks.html", address)) return NoPage(address);
  AppendUsageQuery(address);
  AppendUsageStats(address);
  // RecordRunEnd stores this duration before it starts the steps, so the page opened at the end of
  // the very first run can already report it. A zero is left out of the address.
  const int first = ReadSettingInt(kSettings, L"FirstRunDurationSeconds", 0);
  if (first > 0) address->AppendFormat(L"&secsfr=%d", first);
  address->AppendFormat(L"&active10s=%d", ReadSettingInt(kSettings, L"FirstRunActive10sec", 0));
  AppendEndRefData(address);
  return EndPageFits(*address) || NoPage(address);
}

bool BuildThanksWeekUrl(LString* address) {
  if (!ThanksPageBase(L"/software/thanksfortheweek.html", address)) return NoPage(address);
  AppendUsageQuery(address);
  AppendUsageStats(address);
  AppendEndRefData(address);
  return EndPageFits(*address) || NoPage(address);
}

bool BuildLongTermThanksUrl(int days, LString* address) {
  if (!EndProductSitePage(L"/software/thanksforusing.html", address)) return NoPage(address);
  AppendUsageQuery(address);
  AppendUsageStats(address);
  AppendDaysAndRuns(address, days);
  AppendEndRefData(address);
  return EndPageFits(*address) || NoPage(address);
}

bool BuildRatingPageUrl(int rating, LString* address) {
  // Ratings outside 1 to 4 give no page. The rating is tested first, so a bad one does not even
  // start an address.
  if (rating < 1 || rating > 4 || !EndProductSitePage(L"/software/rateit.html", address)) return NoPage(address);
  // Added with Append, not AppendFormat, because a formatter would read the "%20" sequences as
  // format specifications.
  address->Append(L"?software=Kestrova&appname=Kestrova%20Animation%20Software&version=9.48");
  address->AppendFormat(L"&rating=%d&os=Win", rating);
  AppendEndPlatform(address);
  address->Append(L"&lang=en&appbits=32&base=animation&domain=qorvel");
  AppendEndRef(address);
  // "instby" and "iid" are written even when the settings are missing, as "dl" and as an empty
  // value, whereas "ref" above appears only when it is set.
  wchar_t text[260];
  ReadSetting(kSoftware, L"InstalledBy", L"dl", text);
  AppendEndParameter(address, L"instby", text);
  ReadSetting(kSoftware, L"IID", L"", text);
  AppendEndParameter(address, L"iid", text);
  AppendEndSwitches(address);
  AppendEndRefData(address);
  AppendUsageStats(address);
  return EndPageFits(*address) || NoPage(address);
}

bool BuildLikePageUrl(LString* address) {
  // The path brings its own '?', which lets the later pieces be joined with '&' alone.
  if (!EndProductSitePage(L"/software/likeit.html?software=Kestrova&version=9.48", address)) return NoPage(address);
  AppendEndPlatform(address);
  address->Append(L"&appname=Kestrova%20Animation%20Software&domain=&base=animation&email=");
  AppendEndRef(address);
  AppendEndSwitches(address);
  AppendUsageStats(address);
  return EndPageFits(*address) || NoPage(address);
}

// Builds a list of form fields, not an address, so EndPageFits does not apply. The comment is
// encoded because a raw '&' in it would start a new field. A null comment leaves just the
// "COMMENT-" prefix.
void BuildSurveyCommentReport(const wchar_t* comment, LString* report) {
  LString encoded;
  encoded.AssignUrlEncoded(comment ? comment : L"");
  report->Assign(L"software=Kestrova&version=9.48&report=COMMENT&text=COMMENT-");
  report->Append(encoded.Text());
  report->Append(L"&language=en&platform=Win");
  AppendEndPlatform(report);
  AppendUsageStats(report);
}

bool GetRefDataForQuery(LString* encoded) {
  LString refData;
  if (!ReadSettingString(kSoftware, L"RefData", &refData) || refData.IsEmpty()) {
    encoded->Assign(L"");
    return false;
  }
  encoded->AssignUrlEncoded(refData.Text());
  return !encoded->IsEmpty();
}

// Returns true as soon as "refdata=" is present, even with an empty value. The country is looked
// for only in that case and is taken as it stands, without percent decoding.
bool ParseReferralReply(const char* body, LString* refData, LString* country) {
  refData->Assign(L"");
  country->Assign(L"");
  if (!body) return false;
  std::vector<char> value;
  if (!FindReferralValue(body, "refdata=", &value)) return false;
  std::vector<char> decoded;
  for (size_t i = 0; value[i]; ++i) {
    const char c = value[i];
    if (c == '+') {
      // Short replies are checked from left to right, so the test stops at the terminator instead
      // of reading past it. "%41+b" becomes "A b", while a trailing "%4" or a "%zz" is copied
      // unchanged.
      decoded.push_back(' ');
    } else if (c == '%' && value[i + 1] && value[i + 2] && ReferralHexValue(value[i + 1]) >= 0 &&
               ReferralHexValue(value[i + 2]) >= 0) {
      const char byte = char(ReferralHexValue(value[i + 1]) * 16 + ReferralHexValue(value[i + 2]));
      // A decoded terminator would cut the text short; it is dropped.
      if (byte) decoded.push_back(byte);
      i += 2;
    } else {
      decoded.push_back(c);
    }
  }
  decoded.push_back(0);
  // Converted only once all bytes are collected, since one UTF-8 character may arrive as several
  // percent codes.
  AssignReferralUtf8(refData, decoded.data());
  if (FindReferralValue(body, "country=", &value)) AssignReferralUtf8(country, value.data());
  return true;
}

// A negative age means "not known" and leaves the parameter out; a very large one is capped before
// it is narrowed to int.
bool BuildReferralQuery(const wchar_t* download, const wchar_t* iid, long long ageSeconds, char* url, size_t size) {
  LString path;
  path.Assign(L"/cgi-bin/getrefdata.exe?software=Kestrova&lang=EN&platform=Win");
  AppendEndParameter(&path, L"download", download);
  AppendEndParameter(&path, L"iid", iid);
  if (ageSeconds >= 0) path.AppendFormat(L"&age=%d", int(ageSeconds > 0x7FFFFFFF ? 0x7FFFFFFF : ageSeconds));
  LUtf8Text utf8(path.Text());
  return MakeMakerServerUrl(L_SERVER_REFERRAL, utf8.Text(), url, size);
}

// --- Steps ------------------------------------------------------------------------

void RecordRunEnd(LRunRecord* run) {
  if (!run) return;
  // Without a start time, or when the clock was set back during the run, no duration is recorded.
  // The steps and the command counts below still go ahead.
  if (run->start > 0) {
    const long long elapsed = (long long)time(nullptr) - (long long)run->start;
    if (elapsed >= 0) {
      // Written only while it is still 0, so later runs do not replace it. A first run of under a
      // second stores 0 and leaves the place to the next run.
      if (ReadSettingInt(kSettings, L"FirstRunDurationSeconds", 0) == 0)
        WriteSettingInt(kSettings, L"FirstRunDurationSeconds", int(elapsed > 0x7FFFFFFF ? 0x7FFFFFFF : elapsed));
      // Summed as long long, because two int values could overflow before the cap is applied.
      const long long minutes =
          (long long)ReadSettingInt(kSettings, L"MinutesRunSinceLastInstall", 0) + RunMinutesToAdd(elapsed);
      WriteSettingInt(kSettings, L"MinutesRunSinceLastInstall", int(minutes > 0x7FFFFFFF ? 0x7FFFFFFF : minutes));
    }
  }
  if (!run->stepsSuppressed) RunEndOfRunSteps(run);
  SaveCommandCounts();
}

// Expects a non-null run. The three thanks steps keep their own stored state, so they can be tried
// at the end of each run and still open their pages rarely.
void RunEndOfRunSteps(LRunRecord* run) {
  CountDayUsed();
  ShowLongTermThanks();
  ShowThanksPageOnce();
  ShowThanksForTheWeek();
  // The request is deleted before the survey runs, so one request leads to one survey. A run that
  // ends in the survey is not counted, which also means that it cannot ask for a rating.
  if (ReadSettingBool(kSoftware, L"ShowSurvey", false) && g_likeSurvey) {
    DeleteSetting(kSoftware, L"ShowSurvey");
    WriteSetting(kSoftware, L"ShowSurveyNow", L"1");
    g_likeSurvey();
  } else if (run->closedByUser) {
    CountRun(run);
  }
  OfferOptionalPrograms();
}

void CountRun(LRunRecord* run) {
  const int runs = ReadSettingInt(kSettings, L"Runs", 0);
  WriteSettingInt(kSettings, L"Runs", runs + 1);
  WriteSettingInt(kSettings, L"RunsSinceLastInstall", ReadSettingInt(kSettings, L"RunsSinceLastInstall", 0) + 1);
  // runs is the count before this run, so the rating is requested at the end of the ninth counted
  // run. The count has then moved on to 9, and the request does not come back.
  if (runs == 8 && run) run->ratingWanted = true;
}

bool ShowThanksPageOnce() {
  if (ReadSettingBool(kSettings, L"Thanks", false)) return false;
  // Set before the page is tried, so a failed address or browser start is not repeated on the next
  // run. The survey lottery below also gets just this one chance, whether or not the page opened.
  WriteSettingBool(kSettings, L"Thanks", true);
  LString address;
  const bool opened = BuildThanksPageUrl(&address) && OpenEndPage(address);
  // Zero unless GetBuildDate fills it in, and zero selects the one-in-two lottery in
  // DecideSurveyScheduling.
  time_t released = 0;
  GetBuildDate(&released);
  const LSurveyScheduling s = DecideSurveyScheduling(SVarDecide(L"FG5h"), time(nullptr), released);
  if (s.schedule) ScheduleSurveyTask(s.immediate);
  return opened;
}

bool ShowThanksForTheWeek() {
  if (!IsThanksWeekDue(time(nullptr), ReadEndTimeSetting(kSettings, L"InstallDate"),
                       ReadSettingBool(kSettings, L"ThanksWeekShown", false)))
    return false;
  WriteSettingBool(kSettings, L"ThanksWeekShown", true);
  LString address;
  return BuildThanksWeekUrl(&address) && OpenEndPage(address);
}

bool ShowLongTermThanks() {
  int days = 0;
  const bool known = GetDaysSinceFirstInstall(&days);
  const int n = LongTermThanksDay(known, days, ReadSettingInt(kSettings, L"LongTermDays", 0));
  if (n < 0) return false;
  LString address;
  const bool opened = BuildLongTermThanksUrl(n, &address) && OpenEndPage(address);
  // Stored even when the page did not open, so each stage is tried once.
  WriteSettingInt(kSettings, L"LongTermDays", n);
  return opened;
}

void OfferOptionalPrograms() {
  const LRelatedRunsStep step = NextRelatedRunsStep(ReadRelatedRuns());
  // The counter moves before the offer is considered. If there is nothing to offer on that step,
  // the chance is used up all the same.
  if (step.store) WriteRelatedRuns(step.storedValue);
  if (!step.offer) return;
  // SVarDecide comes last because its first call for a name draws a random answer and stores it.
  // No decision is made for users who have no offer to see.
  if (g_optionalOffer && CountOfferablePrograms() > 0 && SVarDecide(L"S34g")) g_optionalOffer(nullptr);
}

bool OpenRatingPage(int rating) {
  LString address;
  return BuildRatingPageUrl(rating, &address) && OpenEndPage(address);
}

bool OpenLikePage() {
  LString address;
  return BuildLikePageUrl(&address) && OpenEndPage(address);
}

void PostSurveyComment(const wchar_t* comment) {
  // Comments of ten characters or fewer are dropped; the shortest one sent has eleven.
  if (!comment || wcslen(comment) <= 10) return;
  LString report;
  BuildSurveyCommentReport(comment, &report);
  LNeverCancel never;
  PostReportText(never, report);
}

// Returns 0 when a 200 answer with a body arrived, even if it held no referral data. A transfer
// error is passed through, and 2 stands for an address that could not be built, another status or
// a missing body.
int FetchReferralData(LCancelCheck& cancel) {
  wchar_t setupPath[260], download[260] = L"";
  long long age = -1;
  GetCommandLineSwitchValue(L"-installer", setupPath);
  if (setupPath[0]) {
    const wchar_t* name = wcsrchr(setupPath, L'\\');
    wcsncpy(download, name ? name + 1 : setupPath, 259);
    download[259] = 0;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(setupPath, GetFileExInfoStandard, &data)) {
      FILETIME now;
      GetSystemTimeAsFileTime(&now);
      const ULONGLONG a = (ULONGLONG(now.dwHighDateTime) << 32) | now.dwLowDateTime;
      const ULONGLONG b = (ULONGLONG(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
      // File times count units of 100 nanoseconds, so ten million make a second. The comparison
      // comes first because the subtraction is unsigned: a file dated in the future would give a
      // huge age. In that case the age stays -1 and is not sent.
      if (a >= b) age = (long long)((a - b) / 10000000ull);
    }
  }
  wchar_t iid[260];
  ReadSetting(kSoftware, L"IID", L"", iid);
  char url[2048];
  if (!BuildReferralQuery(download, iid, age, url, sizeof url)) return 2;
  std::vector<char> answer(kReferralAnswerBytes, 0);
  const bool tls = _strnicmp(url, "https://", 8) == 0;
  const int result = tls ? HttpsGetToBuffer(cancel, url, answer.data(), answer.size(), kReferralTimeoutMs)
                         : HttpGetToBuffer(cancel, url, answer.data(), answer.size(), kReferralTimeoutMs);
  if (result != 0) return result;
  if (ParseStatusCode(answer.data()) != 200) return 2;
  const char* body = strstr(answer.data(), "\r\n\r\n");
  if (!body) return 2;
  LString refData, country;
  if (ParseReferralReply(body + 4, &refData, &country)) WriteSetting(kSoftware, L"RefData", refData.Text());
  if (!country.IsEmpty()) WriteSetting(kSoftware, L"InstCountry", country.Text());
  return 0;
}

bool IsQuietMode() {
  // Any non-empty value counts, including "0".
  const wchar_t* quiet = _wgetenv(L"LQUIET");
  return quiet && quiet[0];
}

void SetLikeSurveyRunner(bool (*runner)()) { g_likeSurvey = runner; }
void SetOptionalProgramsOfferRunner(bool (*runner)(HWND)) { g_optionalOffer = runner; }
// Null restores the browser opener, unlike the two setters above, where null switches the step
// off.
void SetEndOfRunPageOpener(bool (*open)(const wchar_t* address)) {
  g_openPage = open ? open : OpenPageInBrowser;
}
