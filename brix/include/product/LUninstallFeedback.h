// The feedback a user may send when removing the program: the reasons the
// uninstall wizard offers, what finishing its feedback page does with the
// reason and comment, and the report sent to the maker's report service.
#pragma once

#include <cstddef>

class LString;

// One reason of the wizard's list, in the order shown.
struct LUninstallReason {
  int id;
  const wchar_t* key;          // sent in the report
  const wchar_t* text;         // the list's line
  const wchar_t* hint;         // above the comment box; null for none
  const wchar_t* placeholder;  // the comment box's cue; null for the general one
  const wchar_t* alternative;  // shown instead of the comment box; null for none
};

constexpr size_t L_UNINSTALL_REASON_COUNT = 5;
const LUninstallReason* UninstallReasons();
// The comment box's cue when the reason has none.
constexpr wchar_t L_UNINSTALL_GENERAL_CUE[] = L"[Type any comments here]";
// The longest comment the page takes.
constexpr int L_UNINSTALL_COMMENT_MAX = 300;

enum LUninstallFeedbackStep {
  L_FEEDBACK_ASK_REASON,   // no reason chosen: the balloon, the page stays
  L_FEEDBACK_TOO_LONG,     // the comment is over the limit: the page stays
  L_FEEDBACK_SEND_NOTHING, // "Other" without a comment and no failure to tell
  L_FEEDBACK_SEND,
};

// What finishing the feedback page does with the choice (an index into
// UninstallReasons, -1 for none), the comment and whether a failure was
// recorded ("LastFailed" of the section "UsageStats").
LUninstallFeedbackStep DecideUninstallFeedback(int reason, const wchar_t* comment, bool lastFailed);

// The comment as sent for the reason: for "Problem" and "Other", a comment
// that speaks of a virus, malware or a trojan gets "  [<antivirus>]" when
// the antivirus product is known (empty otherwise).
void AddAntivirusToComment(const wchar_t* key, const wchar_t* comment, const wchar_t* antivirus, LString* out);

// The report's "text" value before encoding: the comment, then
// " LastFailKey=<failed>[_<reason>]" when a failure is recorded and the
// whole stays within the comment limit; an empty comment becomes
// "LastFailKey=..." alone.
void UninstallCommentWithFailure(const wchar_t* comment, const wchar_t* lastFailed, const wchar_t* lastFailedReason,
                                 LString* out);

// The whole report body ("software=Kestrova&version=9.48&report=UINSTALL&
// text=KEY-COMMENT&..."), with the machine's and the settings' values.
void BuildUninstallReport(const wchar_t* key, const wchar_t* comment, LString* report);
// Builds the report and posts it to the report service; the result is not
// reported (nothing is sent without a report server).
void SendUninstallReport(const wchar_t* key, const wchar_t* comment);
