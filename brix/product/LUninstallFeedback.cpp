/*
 * Judges the reason and comment given at an uninstall, and builds and posts the report made from
 * them. DecideUninstallFeedback looks at the raw comment only, while BuildUninstallReport joins it
 * with the last recorded failure, settings and facts about the system. Settings are read at the
 * moment the report is built, so it has to be built before an uninstall removes them. Text stays
 * plain until that point and is URL-encoded once, after the failure has been added.
 */
#include "product/LUninstallFeedback.h"

#include "gen/LCancelCheck.h"
#include "gen/LLog.h"
#include "gen/LMiniDump.h"
#include "gen/LSettings.h"
#include "gen/LString.h"
#include "gen/LSystemInfo.h"
#include "product/LEndOfRun.h"
#include "product/LFeatureSwitches.h"
#include "product/LHelpLinks.h"
#include "product/LReportService.h"
#include "product/LSuiteCatalog.h"

#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

namespace {

// Rows are found by position, not by the number in the first field. The two part after the third
// row: position 3 holds 4 and position 4 holds 6. The functions below compare the keys "Problem"
// and "Other" by name, so a renamed key must be changed there too.
const LUninstallReason kReasons[L_UNINSTALL_REASON_COUNT] = {
    {0, L"NotUsed", L"I don't use it very often", nullptr, nullptr,
     L"A full list of our products can be found at the below website. You may find another product that is more "
     L"suitable for your needs."},
    {1, L"Problem", L"I have problems using it", L"Please tell us what problems you have had?",
     L"[Enter the problem you had here]", nullptr},
    {2, L"Features", L"It doesn't have features that I want", L"Please let us know what features are missing?",
     L"[Enter which features were missing here]", nullptr},
    {4, L"Prefer", L"I prefer another product", L"Please tell us why you prefer the other product? [Optional]",
     L"[Enter which product you preferred and why]", nullptr},
    {6, L"Other", L"Other", nullptr, L"[Enter the reason for uninstall]", nullptr},
};

// Searches a lowercased copy for parts of words, so "AntiVirus" matches through "virus". A null
// comment counts as empty and gives false.
bool SpeaksOfMalware(const wchar_t* comment) {
  std::wstring lower(comment ? comment : L"");
  for (wchar_t& c : lower) c = wchar_t(towlower(c));
  for (const wchar_t* word : {L"virus", L"malware", L"trojan"})
    if (lower.find(word) != std::wstring::npos) return true;
  return false;
}

int SettingInt(const wchar_t* name) { return ReadSettingInt(L"Settings", name, 0); }

}  // namespace

const LUninstallReason* UninstallReasons() { return kReasons; }

LUninstallFeedbackStep DecideUninstallFeedback(int reason, const wchar_t* comment, bool lastFailed) {
  // An index outside the table means no reason is chosen yet; this test also guards the array
  // access below.
  if (reason < 0 || reason >= int(L_UNINSTALL_REASON_COUNT)) return L_FEEDBACK_ASK_REASON;
  const LUninstallReason& r = kReasons[reason];
  const size_t length = comment ? wcslen(comment) : 0;
  // A reason that shows its text instead of the comment box sends no comment.
  if (r.alternative) return L_FEEDBACK_SEND;
  if (length > size_t(L_UNINSTALL_COMMENT_MAX)) return L_FEEDBACK_TOO_LONG;
  // An empty "Other" says nothing by itself, but with a recorded failure it is still sent, because
  // UninstallCommentWithFailure then makes the failure the whole text.
  if (wcscmp(r.key, L"Other") == 0 && length == 0 && !lastFailed) return L_FEEDBACK_SEND_NOTHING;
  return L_FEEDBACK_SEND;
}

void AddAntivirusToComment(const wchar_t* key, const wchar_t* comment, const wchar_t* antivirus, LString* out) {
  out->Assign(comment ? comment : L"");
  const bool asks = key && (wcscmp(key, L"Problem") == 0 || wcscmp(key, L"Other") == 0);
  // With the key "Problem", the comment "Trojan found" and the antivirus name "X", the result is
  // "Trojan found  [X]". In other cases the comment is passed on unchanged.
  if (asks && antivirus && antivirus[0] && SpeaksOfMalware(comment)) out->AppendFormat(L"  [%ls]", antivirus);
}

void UninstallCommentWithFailure(const wchar_t* comment, const wchar_t* lastFailed, const wchar_t* lastFailedReason,
                                 LString* out) {
  out->Assign(comment ? comment : L"");
  if (!lastFailed || !lastFailed[0]) return;
  LString failure;
  if (lastFailedReason && lastFailedReason[0])
    failure.Format(L"LastFailKey=%ls_%ls", lastFailed, lastFailedReason);
  else
    failure.Format(L"LastFailKey=%ls", lastFailed);
  if (out->IsEmpty()) {
    out->Assign(failure.Text());
    return;
  }
  // The failure is added whole or not at all, so the user's words are never cut.
  // "LastFailKey=malloc" has 18 characters and needs 19 with the space, so the comment may be at
  // most L_UNINSTALL_COMMENT_MAX - 19 long.
  if (out->length + 1 + failure.length <= L_UNINSTALL_COMMENT_MAX) {
    out->Append(L" ");
    out->Append(failure.Text());
  }
}

void BuildUninstallReport(const wchar_t* key, const wchar_t* comment, LString* report) {
  wchar_t failed[260], failedReason[260];
  ReadSetting(L"UsageStats", L"LastFailed", L"", failed);
  ReadSetting(L"UsageStats", L"LastFailedReason", L"", failedReason);
  LString text, encoded;
  UninstallCommentWithFailure(comment, failed, failedReason, &text);
  encoded.AssignUrlEncoded(text.Text() ? text.Text() : L"");

  // The encoded text holds percent signs; passed as an argument, they are not read as format
  // codes.
  report->Format(L"software=Kestrova&version=9.48&report=UINSTALL&text=%ls-%ls", key, encoded.Text() ? encoded.Text() : L"");
  report->Append(L"&language=en&platform=Win&pclass=free");
  wchar_t version[260];
  GetWindowsVersionText(version);
  report->AppendFormat(L"&osver=%ls&osbuild=%u", version, unsigned(GetWindowsBuildNumber()));
  if (IsRunningUnderWine()) report->Append(L"&wine=1");
  if (IsVirtualMachineBoard()) report->Append(L"&vm=1");
  // This program is built for 64-bit Windows: a process of it runs on a
  // 64-bit system whether or not it is a WOW64 one.
  report->AppendFormat(L"&osbits=%ls", sizeof(void*) == 8 || IsWow64() ? L"64" : L"32");
  report->AppendFormat(L"&ostype=%u", unsigned(GetWindowsProductType()));
  report->AppendFormat(L"&extra1=%d", SettingInt(L"InstallDate"));
  AppendUsageStats(report);
  report->AppendFormat(L"&runsli=%d&minsli=%d&secsfr=%d", SettingInt(L"RunsSinceLastInstall"),
                       SettingInt(L"MinutesRunSinceLastInstall"), SettingInt(L"FirstRunDurationSeconds"));
  report->AppendFormat(L"&active10s=%d", SettingInt(L"FirstRunActive10sec"));
  wchar_t breadcrumbs[260];
  GetBreadcrumbQuery(breadcrumbs);
  report->AppendFormat(L"&rdf=%ls", breadcrumbs);
  std::vector<wchar_t> suite(8193, L'\0');
  GetSuiteUsageText(suite.data());
  report->Append(L"&suite=");
  report->Append(suite.data());
  LString refData;
  GetRefDataForQuery(&refData);
  report->Append(L"&refdata=");
  if (refData.Text()) report->Append(refData.Text());
}

void SendUninstallReport(const wchar_t* key, const wchar_t* comment) {
  LString report;
  BuildUninstallReport(key, comment, &report);
  // The post cannot be cancelled, and its result is not passed on to the caller.
  LNeverCancel never;
  PostReportText(never, report);
}
