/*
 * Checks what the uninstaller asks, sends and refuses. The feedback tests follow a chosen reason
 * and its comment to the next step, through the notes added about antivirus and failures, to the
 * finished report. The uninstaller tests cover two guards: which folder counts as the temporary
 * copy, and whether a program in use stops the removal. Settings and dialog hooks are shared with
 * other code, so the tests that change them remove or restore them.
 */
#include "product/LUninstallFeedback.h"

#include "gen/LPath.h"
#include "gen/LSettings.h"
#include "gen/LString.h"
#include "product/LInstallerHooks.h"
#include "product/LUninstaller.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

// An LString may hold a null text, from which a std::wstring cannot be made, so null is read as
// empty.
std::wstring Text(const LString& s) { return s.Text() ? s.Text() : L""; }

// Finds the position by key, so the cases below do not depend on the order of the table. An
// unknown key gives -1, the same value that stands for no choice.
int ReasonIndex(const wchar_t* key) {
  for (size_t i = 0; i < L_UNINSTALL_REASON_COUNT; ++i)
    if (std::wstring(UninstallReasons()[i].key) == key) return int(i);
  return -1;
}

TEST(LUninstallFeedbackTest, ReasonsAreListedInTheirOrderWithTheirKeys) {
  std::vector<std::wstring> keys;
  std::vector<int> ids;
  for (size_t i = 0; i < L_UNINSTALL_REASON_COUNT; ++i) {
    keys.push_back(UninstallReasons()[i].key);
    ids.push_back(UninstallReasons()[i].id);
  }
  EXPECT_EQ(keys, (std::vector<std::wstring>{L"NotUsed", L"Problem", L"Features", L"Prefer", L"Other"}));
  // The ids have gaps and are not positions: "Prefer" is at index 3 but has id 4.
  EXPECT_EQ(ids, (std::vector<int>{0, 1, 2, 4, 6}));
  // Only "I don't use it very often" shows a text in place of the comment.
  for (size_t i = 0; i < L_UNINSTALL_REASON_COUNT; ++i)
    EXPECT_EQ(UninstallReasons()[i].alternative != nullptr, i == 0) << i;
}

TEST(LUninstallFeedbackTest, FinishingThePageDependsOnReasonCommentAndFailure) {
  // One text at the limit of 300 characters, which is accepted, and one just past it, which is
  // refused.
  const std::wstring limit(300, L'x'), over(301, L'x');
  const struct {
    const wchar_t* key;  // null: no reason chosen
    std::wstring comment;
    bool lastFailed;
    LUninstallFeedbackStep step;
  } cases[] = {
      {nullptr, L"slow", false, L_FEEDBACK_ASK_REASON},
      {L"Problem", limit, false, L_FEEDBACK_SEND},
      {L"Problem", over, false, L_FEEDBACK_TOO_LONG},
      {L"Features", L"", false, L_FEEDBACK_SEND},  // a comment is optional
      {L"Other", L"", false, L_FEEDBACK_SEND_NOTHING},
      {L"Other", L"", true, L_FEEDBACK_SEND},  // the failure is worth telling
      {L"Other", L"moved house", false, L_FEEDBACK_SEND},
      {L"NotUsed", over, false, L_FEEDBACK_SEND},  // no comment box: nothing to refuse
  };
  for (const auto& c : cases) {
    const int reason = c.key ? ReasonIndex(c.key) : -1;
    EXPECT_EQ(DecideUninstallFeedback(reason, c.comment.c_str(), c.lastFailed), c.step)
        << (c.key ? c.key : L"none") << " " << c.comment.size();
  }
  // One past the last reason is out of range and is treated like no choice.
  EXPECT_EQ(DecideUninstallFeedback(int(L_UNINSTALL_REASON_COUNT), L"x", false), L_FEEDBACK_ASK_REASON);
}

TEST(LUninstallFeedbackTest, AntivirusIsNamedForCommentsOnMalware) {
  const struct {
    const wchar_t* key;
    const wchar_t* comment;
    const wchar_t* antivirus;
    const wchar_t* out;
  } cases[] = {
      {L"Problem", L"It said Trojan found", L"Shield AV", L"It said Trojan found  [Shield AV]"},
      {L"Other", L"a VIRUS warning", L"Shield AV", L"a VIRUS warning  [Shield AV]"},
      {L"Problem", L"malware?", L"", L"malware?"},              // no product known
      {L"Features", L"virus scan", L"Shield AV", L"virus scan"},  // only for Problem and Other
      {L"Problem", L"crashes", L"Shield AV", L"crashes"},
  };
  for (const auto& c : cases) {
    LString out;
    AddAntivirusToComment(c.key, c.comment, c.antivirus, &out);
    EXPECT_EQ(Text(out), c.out) << c.comment;
  }
}

TEST(LUninstallFeedbackTest, ARecordedFailureIsAddedWhenItFits) {
  // 290 characters plus the 19 of " LastFailKey=Export" make 309, over the limit of 300. The note
  // is then left out whole and the comment stays uncut.
  const std::wstring long_comment(290, L'c');
  const struct {
    std::wstring comment;
    const wchar_t* failed;
    const wchar_t* reason;
    std::wstring out;
  } cases[] = {
      {L"slow", L"", L"", L"slow"},
      {L"slow", L"Export", L"", L"slow LastFailKey=Export"},
      {L"slow", L"Export", L"disk", L"slow LastFailKey=Export_disk"},
      {L"", L"Export", L"disk", L"LastFailKey=Export_disk"},
      {long_comment, L"Export", L"", long_comment},  // would pass 300 characters
  };
  for (const auto& c : cases) {
    LString out;
    UninstallCommentWithFailure(c.comment.c_str(), c.failed, c.reason, &out);
    EXPECT_EQ(Text(out), c.out) << c.comment.size() << " " << c.failed;
  }
}

TEST(LUninstallFeedbackTest, TheReportCarriesItsFieldsInOrder) {
  // Known values for the fields the report reads from settings. They are deleted as soon as the
  // report is built, before any check.
  WriteSettingInt(L"Settings", L"InstallDate", 1700000000);
  WriteSettingInt(L"Settings", L"RunsSinceLastInstall", 7);
  WriteSettingInt(L"Settings", L"MinutesRunSinceLastInstall", 95);
  WriteSetting(L"UsageStats", L"LastFailed", L"Export");
  WriteSetting(L"Software", L"RefData", L"a b");
  LString report;
  BuildUninstallReport(L"Problem", L"It's slow & crashes", &report);
  DeleteSetting(L"UsageStats", L"LastFailed");
  DeleteSetting(L"Software", L"RefData");
  for (const wchar_t* name : {L"InstallDate", L"RunsSinceLastInstall", L"MinutesRunSinceLastInstall"})
    DeleteSetting(L"Settings", name);
  const std::wstring text = Text(report);
  // rfind with position 0 can match only at the start, so this is a prefix test. The text field is
  // the reason's key, a hyphen and the comment with its failure note, all percent-encoded.
  EXPECT_EQ(text.rfind(L"software=Kestrova&version=9.48&report=UINSTALL&text=Problem-It%27s%20slow%20%26%20crashes"
                       L"%20LastFailKey%3DExport&language=en&platform=Win&pclass=free&osver=",
                       0),
            0u)
      << text;
  size_t at = 0;
  for (const wchar_t* field : {L"&osbuild=", L"&osbits=64", L"&ostype=", L"&extra1=1700000000", L"&runsli=7",
                               L"&minsli=95", L"&secsfr=", L"&active10s=", L"&rdf=", L"&suite=", L"&refdata=a%20b"}) {
    // Each search starts at the previous hit, so a field out of order is not found. A missing
    // field leaves the position alone, and the later ones are still checked.
    const size_t found = text.find(field, at);
    EXPECT_NE(found, std::wstring::npos) << "missing or out of order: " << field << " in " << text;
    if (found != std::wstring::npos) at = found;
  }
  EXPECT_EQ(text.find(L'\n'), std::wstring::npos);
}

TEST(LUninstallerTest, OnlyTheTemporaryCopyDeletesItsFolder) {
  wchar_t temp[MAX_PATH], ours[MAX_PATH], upper[MAX_PATH], other[MAX_PATH], nested[MAX_PATH];
  GetLongTempFolder(temp);
  JoinPath(ours, temp, L"qorveluninst");
  // The folder's name is compared without regard to case, as Windows treats paths.
  JoinPath(upper, temp, L"QORVELUNINST");
  JoinPath(other, temp, L"elsewhere");
  // Neither a folder inside ours nor the temp folder itself may match, because a match allows the
  // folder to be deleted.
  JoinPath(nested, ours, L"inner");
  EXPECT_TRUE(IsTemporaryUninstaller(ours));
  EXPECT_TRUE(IsTemporaryUninstaller(upper));
  EXPECT_FALSE(IsTemporaryUninstaller(other));
  EXPECT_FALSE(IsTemporaryUninstaller(nested));
  EXPECT_FALSE(IsTemporaryUninstaller(temp));
  EXPECT_FALSE(IsTemporaryUninstaller(L"C:\\Program Files\\Qorvel Software\\Kestrova"));
}

// Filled by the hook below, a lambda that captures nothing and therefore needs a global. Each
// entry is title, first choice, second choice and text, joined by "|".
std::vector<std::wstring> g_asked;

TEST(LUninstallerTest, AProgramInUseByAnotherUserIsNotRemoved) {
  // The hooks are global to the program, so the old set is kept and put back at the end.
  const LInstallerHooks kept = GetInstallerHooks();
  LInstallerHooks hooks = kept;
  hooks.askTwoChoices = [](HWND, const wchar_t* title, const wchar_t* text, const wchar_t* first,
                           const wchar_t* second) {
    g_asked.push_back(std::wstring(title) + L"|" + first + L"|" + second + L"|" + text);
    return false;  // "Continue"
  };
  InstallInstallerHooks(hooks);
  wchar_t temp[MAX_PATH], program[MAX_PATH];
  GetLongTempFolder(temp);
  JoinPath(program, temp, L"in-use-kestrova.exe");
  HANDLE made = CreateFileW(program, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE);
  // Closed at once: the first check needs a file that exists but that nobody holds open.
  CloseHandle(made);

  g_asked.clear();
  EXPECT_FALSE(RefuseUninstallWhileInUse(program, false)) << "a program nobody runs";
  // A missing program is not in use, so it does not block the removal.
  EXPECT_FALSE(RefuseUninstallWhileInUse(L"C:\\no such folder\\kestrova.exe", false));
  EXPECT_TRUE(g_asked.empty());

  // Another user's run holds the program open without sharing its writes.
  HANDLE held = CreateFileW(program, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(RefuseUninstallWhileInUse(program, true));
  EXPECT_TRUE(g_asked.empty()) << "a quiet removal asks nothing";
  // The hook answers false, the "Continue" choice, and the removal is refused all the same.
  EXPECT_TRUE(RefuseUninstallWhileInUse(program, false));
  // Stops the test if nothing was asked, since the next line reads the first entry.
  ASSERT_EQ(g_asked.size(), 1u);
  EXPECT_EQ(g_asked[0].rfind(L"Uninstall Software|More Information|Continue|Kestrova cannot be uninstalled because", 0),
            0u)
      << g_asked[0];
  // The handle does not share deletion, so the file can be deleted only once it is closed.
  CloseHandle(held);
  DeleteFileW(program);
  InstallInstallerHooks(kept);
}

}  // namespace
