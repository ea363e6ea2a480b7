/*
 * Tests the modal text prompt from inside its own message loop. AskText does not return until the
 * dialog closes, so a timer started beforehand calls AnswerDialog, which finds the dialog by its
 * title, records what it shows and presses OK or Cancel. The test then compares the record, the
 * result and the buffer.
 */
#include "ui/text/LTextInputDialog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What the dialog showed, read while it runs, and the answer given to it.
struct KTextInputVisit {
  std::wstring title, label, edit;
  // These start values differ from the expected ones, so a query that fills in nothing is noticed.
  DWORD selStart = 99, selEnd = 0;
  bool helpVisible = true;
  const wchar_t* typed = nullptr;  // null: Cancel
  bool seen = false;
};
// A timer callback has no parameter for user data, so the record is reached through this pointer.
KTextInputVisit* visit = nullptr;

BOOL CALLBACK FindPrompt(HWND window, LPARAM found) {
  wchar_t title[100] = {};
  GetWindowTextW(window, title, 100);
  if (std::wstring(title) == L"Rename object") {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

void CALLBACK AnswerDialog(HWND, UINT, UINT_PTR id, DWORD) {
  HWND dialog = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindPrompt, LPARAM(&dialog));
  // The timer repeats, so a tick before the dialog exists is simply skipped.
  if (!dialog || !visit || visit->seen) return;
  KillTimer(nullptr, id);
  visit->seen = true;
  wchar_t text[300] = {};
  GetWindowTextW(dialog, text, 300);
  visit->title = text;
  GetDlgItemTextW(dialog, LTextInputDialog::kLabelId, text, 300);
  visit->label = text;
  GetDlgItemTextW(dialog, LTextInputDialog::kEditId, text, 300);
  visit->edit = text;
  SendDlgItemMessageW(dialog, LTextInputDialog::kEditId, EM_GETSEL, WPARAM(&visit->selStart), LPARAM(&visit->selEnd));
  visit->helpVisible = IsWindowVisible(GetDlgItem(dialog, IDHELP)) != FALSE;
  if (visit->typed) {
    SetDlgItemTextW(dialog, LTextInputDialog::kEditId, visit->typed);
    // Posted rather than sent, so the dialog handles the button after this callback has returned.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(GetDlgItem(dialog, IDOK)));
  } else {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), LPARAM(GetDlgItem(dialog, IDCANCEL)));
  }
}

TEST(LTextInputDialogTest, ShowsTheTextSelectedAndGivesBackWhatWasEntered) {
  struct Row {
    const wchar_t* typed;
    bool ok;
    const wchar_t* after;
  } rows[] = {
      {L"Circle 2", true, L"Circle 2"},
      {nullptr, false, L"Circle"},
  };
  for (const Row& row : rows) {
    wchar_t buffer[260] = L"Circle";
    KTextInputVisit seen;
    seen.typed = row.typed;
    visit = &seen;
    // Without a window the id passed in is ignored; the returned one is needed to stop the timer.
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, AnswerDialog);
    const bool ok = AskText(buffer, L"Rename object", nullptr, nullptr);
    KillTimer(nullptr, timer);
    visit = nullptr;
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(ok, row.ok);
    EXPECT_STREQ(buffer, row.after) << "Cancel leaves the buffer alone";
    EXPECT_EQ(seen.title, L"Rename object");
    EXPECT_EQ(seen.label, L"Rename object:") << "without a label: the prompt and a colon";
    EXPECT_EQ(seen.edit, L"Circle");
    EXPECT_EQ(seen.selStart, 0u);
    EXPECT_EQ(seen.selEnd, 6u) << "the whole text selected";
    EXPECT_FALSE(seen.helpVisible) << "no help topic, no Help button";
  }
}

}  // namespace
