/*
 * Asks for one line of text in a modal dialog whose label, edit field and buttons are created in
 * code when it opens. The caller's buffer supplies the starting text and is written again only in
 * OnOK. AskText sets the help topic before running the dialog, because the layout step decides
 * from it whether the Help button shows.
 */
#include "ui/text/LTextInputDialog.h"

#include <cwchar>

#include "ui/controls/LDialogUnits.h"
#include "ui/window/LWindow.h"

namespace {

// Counted in wchar_t with the terminator. OnOK may write this many, so the caller's buffer must
// hold at least 260.
constexpr int kBufferUnits = 260;

}  // namespace

LTextInputDialog::LTextInputDialog(wchar_t* buffer, const wchar_t* prompt)
    : buffer_(buffer),
      prompt_(prompt ? prompt : L"") {}

void LTextInputDialog::OnInitDialog() {
  SetTitle(prompt_);
  wchar_t labelText[kBufferUnits];
  // A label is shown as given, while a prompt gets a colon: "Name" becomes "Name:".
  if (label)
    swprintf(labelText, kBufferUnits, L"%ls", label);
  else
    swprintf(labelText, kBufferUnits, L"%ls:", prompt_);
  const DWORD child = WS_CHILD | WS_VISIBLE;
  CreateChildControl(this, L"Static", labelText, kLabelId, child | SS_NOPREFIX, 0);
  HWND edit = CreateChildControl(this, L"Edit", buffer_ ? buffer_ : L"", kEditId,
                                 child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE);
  // One place is kept for the terminator, so at most 259 characters can be typed.
  if (edit) SendMessageW(edit, EM_LIMITTEXT, kBufferUnits - 1, 0);
  CreateChildControl(this, L"Button", okCaption ? okCaption : L"OK", IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0);
  CreateChildControl(this, L"Button", L"Cancel", IDCANCEL, child | WS_TABSTOP, 0);
  CreateChildControl(this, L"Button", L"Help", IDHELP, child | WS_TABSTOP, 0);
  const int character = DlgUnitsToPixelsX(Window(), 4);
  const int line = DlgUnitsToPixelsY(Window(), 8);
  LLayoutBox* box = RootBox().SetMargins(this);
  box->AddControlSized(kLabelId, 5 * character, line);
  box->EndRow();
  box->AddControlStretch(kEditId, 5 * character, DlgUnitsToPixelsY(Window(), 12), 100, 0);
  box->EndRow();
  box->AddStretchRow();
  box->AddButtonRow(true);
  LayoutContent(0, 0, GetClientWidth(), GetClientHeight());
  CentreOnParent();
  if (edit) {
    SetFocus(edit);
    // Selects the whole text, so that typing replaces it.
    SendMessageW(edit, EM_SETSEL, 0, -1);
  }
}

void LTextInputDialog::LayoutContent(int x, int y, int width, int height) {
  LDialog::LayoutContent(x, y, width, height);
  if (Window()) ShowWindow(GetDlgItem(Window(), IDHELP), helpTopic ? SW_SHOW : SW_HIDE);
}

bool LTextInputDialog::OnOK() {
  if (buffer_) GetDlgItemTextW(Window(), kEditId, buffer_, kBufferUnits);
  return true;
}

void LTextInputDialog::OnHelp() { OpenHelpTopic(helpTopic ? helpTopic : L"index"); }

bool AskText(wchar_t* buffer, const wchar_t* prompt, HWND parent, const wchar_t* helpTopic) {
  LTextInputDialog dialog(buffer, prompt);
  dialog.helpTopic = helpTopic;
  // The dialog keeps the system's look.
  DisableDarkTheme(&dialog);
  return LDialog::RunModalTemplateDlu(&dialog, parent, 200, 60);
}
