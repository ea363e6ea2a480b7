/*
 * Asks through a two-page wizard what to do with the installed program and answers whether it is
 * to be removed; nothing is removed here. Both pages share one LUninstallChoice on the stack of
 * RunUninstallWizard. The confirmation page clears its abort flag for Uninstall, or starts a
 * recorded installer for repair or rollback. The feedback page reads the flag to preset its radio
 * button and to end at once when there is nothing to uninstall. A report is sent from that page's
 * OnOK, before RunWizard returns.
 */
#include "AppUninstallWizard.h"

#include "AppInstance.h"
#include "gen/LLog.h"
#include "gen/LSettings.h"
#include "gen/LString.h"
#include "gen/LSystemInfo.h"
#include "product/LFeatureSwitches.h"
#include "product/LHelpLinks.h"
#include "product/LMakerServers.h"
#include "product/LUninstallFeedback.h"
#include "ui/controls/LButtonImages.h"
#include "ui/controls/LDialogControls.h"
#include "ui/window/LPropertySheet.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

// In dialog units, like the places given to MakeChild. A label 304 wide at x 7 leaves the same 7
// free on the right, and the comment box ends at 76 + 46 = 122 of the 125.
constexpr int kPageWidthDlu = 318, kPageHeightDlu = 125;
constexpr wchar_t kCaption[] = L"Uninstalling Kestrova Animation Software v 9.48";
// The confirmation page.
constexpr UINT kConfirmLabel = 103, kUninstall = 104, kNothing = 105, kRepair = 108, kRollback = 109;
// The feedback page.
constexpr UINT kFeedbackLabel = 107, kDontTell = 110, kTell = 111, kReasonList = 112, kComment = 113, kHint = 114,
               kAlternative = 115, kHomeLink = 116, kIcon = 400;

// DlgMoveItemDlgUnits finds the new control again by its id, so ids must be unique within a page.
// WS_CHILD and WS_VISIBLE are added here; callers pass the rest of the style.
HWND MakeChild(LWindow* page, const wchar_t* cls, const wchar_t* text, DWORD style, DWORD exStyle, UINT id, int x,
               int y, int w, int h) {
  const HWND child = CreateChildControl(page, cls, text, id, WS_CHILD | WS_VISIBLE | style, exStyle);
  DlgMoveItemDlgUnits(page, int(id), x, y, w, h);
  return child;
}

// A recorded installer ("Installer", "PreviousInstaller") that still exists.
bool RecordedInstaller(const wchar_t* name, wchar_t* path260) {
  // A missing setting reads as the empty default, which counts as not found without asking the
  // file system. path260 may hold a stored path even when the answer is false, so callers must go
  // by the result.
  ReadMachineSetting(L"Software", name, L"", path260);
  const DWORD attributes = path260[0] ? GetFileAttributesW(path260) : INVALID_FILE_ATTRIBUTES;
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void OpenInstaller(const wchar_t* path) {
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  // SEE_MASK_NOASYNC makes the call complete its work before it returns. The wizard ends soon
  // after, and a start still pending in the background could be lost with the process.
  info.fMask = SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = path;
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) LogTextWithSuffix(L"Uninstall: the installer could not be started: ", path);
}

struct LUninstallChoice {
  // True until the confirmation page's OnOK accepts Uninstall, so a wizard that is closed early or
  // cannot be built counts as no uninstall.
  bool abort = true;
};

// OnInitDialog looks up the recorded installers once and makes a button just for those found;
// ShowButtons follows the checked button, and OnOK acts on it with the paths kept from that first
// look.
class LUninstallConfirmPage : public LPropertyPage {
 public:
  explicit LUninstallConfirmPage(LUninstallChoice* choice) : choice_(choice) {}

  void OnInitDialog() override {
    HWND window = Window();
    MakeChild(this, L"Static", L"Please confirm what you want to do:", SS_LEFT, 0, kConfirmLabel, 7, 9, 304, 8);
    int y = 30;
    const bool repair = RecordedInstaller(L"Installer", installer_);
    const bool rollback = RecordedInstaller(L"PreviousInstaller", previous_);
    const struct {
      UINT id;
      const wchar_t* text;
      bool shown;
    } rows[] = {{kUninstall, L"Uninstall Kestrova", true},
                {kRepair, L"Repair (reinstall Kestrova)", repair},
                {kRollback, L"Rollback to the previously installed version", rollback},
                {kNothing, L"Nothing (I do not want to uninstall)", true}};
    // WS_GROUP goes to the first button alone, which makes the rows one group: checking one clears
    // the others, and the arrow keys move among them.
    bool first = true;
    // A row that is not shown leaves no gap, since y moves on only after a button is made. All
    // four rows stand at 30, 44, 58 and 72; with no installer found, Nothing moves up to 44.
    for (const auto& row : rows) {
      if (!row.shown) continue;
      MakeChild(this, L"Button", row.text, BS_AUTORADIOBUTTON | WS_TABSTOP | (first ? WS_GROUP : 0), 0, row.id, 19,
                y, 280, 12);
      first = false;
      y += 14;
    }
    // The range 104 to 109 spans the four radio ids, and ids without a control are passed over.
    // The check has to be set before ShowButtons reads it.
    CheckRadioButton(window, kUninstall, kRollback, kUninstall);
  }

  void OnSetActive() override { ShowButtons(); }

  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) >= kUninstall &&
        LOWORD(wParam) <= kRollback)
      ShowButtons();
    return LPropertyPage::DialogProc(message, wParam, lParam);
  }

  // Leaving the page: Next for Uninstall, Finish for the others.
  bool OnOK() override {
    const HWND window = Window();
    // IsDlgButtonChecked gives 0 for a button that was not made, so Repair and Rollback are taken
    // only when their installer was found at the page's creation.
    if (IsDlgButtonChecked(window, kUninstall) == BST_CHECKED) {
      choice_->abort = false;
      LogText(L"Uninstall wizard: uninstall");
    } else if (IsDlgButtonChecked(window, kRepair) == BST_CHECKED) {
      LogText(L"Uninstall wizard: repair");
      OpenInstaller(installer_);
    } else if (IsDlgButtonChecked(window, kRollback) == BST_CHECKED) {
      LogText(L"Uninstall wizard: rollback");
      OpenInstaller(previous_);
    } else {
      LogText(L"Uninstall wizard: nothing");
    }
    return true;
  }

 private:
  void ShowButtons() {
    const HWND sheet = Sheet();
    if (!sheet) return;
    const bool uninstall = IsDlgButtonChecked(Window(), kUninstall) == BST_CHECKED;
    // Posted rather than sent, as Windows asks of a page being activated, so that it takes effect
    // after the sheet has finished switching pages.
    PostMessageW(sheet, PSM_SETWIZBUTTONS, 0, uninstall ? PSWIZB_NEXT : PSWIZB_FINISH);
  }

  LUninstallChoice* choice_;
  wchar_t installer_[260] = L"";
  wchar_t previous_[260] = L"";
};

class LUninstallFeedbackPage : public LPropertyPage {
 public:
  explicit LUninstallFeedbackPage(LUninstallChoice* choice) : choice_(choice) {}

  void OnInitDialog() override {
    HWND window = Window();
    MakeChild(this, L"Static",
              L"Please let us know why you are uninstalling. This is sent to our server anonymously and is used to "
              L"help us make Kestrova better.",
              SS_LEFT, 0, kFeedbackLabel, 7, 4, 304, 18);
    MakeChild(this, L"Button", L"No, I don't want to tell you", BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 0,
              kDontTell, 19, 24, 280, 10);
    MakeChild(this, L"Button", L"Yes, send these comments to developers", BS_AUTORADIOBUTTON, 0, kTell, 19, 36,
              280, 10);
    HWND list = MakeChild(this, L"ComboBox", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_GROUP, 0,
                          kReasonList, 19, 50, 200, 100);
    // Item 0 is the prompt, so reason i sits at list item i + 1. The list has no sort style, which
    // keeps this order; Reason() undoes the shift.
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"[Click to select reason]"));
    for (size_t i = 0; i < L_UNINSTALL_REASON_COUNT; ++i)
      SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(UninstallReasons()[i].text));
    SendMessageW(list, CB_SETCURSEL, 0, 0);
    MakeChild(this, L"Static", L"", SS_LEFT, 0, kHint, 19, 66, 280, 8);
    HWND comment = MakeChild(this, L"Edit", L"", ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL | WS_TABSTOP,
                             WS_EX_CLIENTEDGE, kComment, 19, 76, 280, 46);
    SendMessageW(comment, EM_LIMITTEXT, L_UNINSTALL_COMMENT_MAX, 0);
    HWND icon = MakeChild(this, L"Static", L"", SS_ICON, 0, kIcon, 232, 48, 20, 20);
    // LoadIconW gives a shared icon, which must not be destroyed here.
    SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1))),
                 0);
    // This text and the link below it overlap the area of the hint and the comment box, so
    // ShowReason shows one pair and hides the other.
    MakeChild(this, L"Static", L"", SS_LEFT, 0, kAlternative, 19, 70, 280, 26);
    MakeChild(this, L"Static", L"Qorvel Software home page", SS_LEFT | SS_NOTIFY, 0, kHomeLink, 19, 100, 200, 10);
    DlgMakeHyperlinkLabel(this, kHomeLink);
    CheckRadioButton(window, kDontTell, kTell, choice_->abort ? kDontTell : kTell);
    ShowReason();
  }

  void OnSetActive() override {
    if (const HWND sheet = Sheet()) PostMessageW(sheet, PSM_SETWIZBUTTONS, 0, PSWIZB_BACK | PSWIZB_FINISH);
    // Entering the page again sets the radio buttons anew from abort, so a No picked on an earlier
    // visit does not last.
    CheckRadioButton(Window(), kDontTell, kTell, choice_->abort ? kDontTell : kTell);
    ShowReason();
    // Reached with nothing to uninstall, the wizard ends here.
    if (choice_->abort) WizardPressFinish(this);
  }

  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND) {
      const UINT id = LOWORD(wParam);
      if ((id == kDontTell || id == kTell) && HIWORD(wParam) == BN_CLICKED) ShowReason();
      if (id == kReasonList && HIWORD(wParam) == CBN_SELCHANGE) ShowReason();
      if (id == kHomeLink) {
        wchar_t home[2048];
        if (MakeMakerPageUrl(L_SERVER_PRODUCT_SITE, L"/", home, 2048)) OpenPageInBrowser(home);
        return TRUE;
      }
    }
    return LPropertyPage::DialogProc(message, wParam, lParam);
  }

  // False keeps the wizard on this page and comes only after a balloon tip at the control to
  // correct. The other ways out return true, whether or not a report was sent.
  bool OnOK() override {
    const HWND window = Window();
    if (choice_->abort || IsDlgButtonChecked(window, kTell) != BST_CHECKED) {
      LogText(L"Uninstall wizard: no comments sent");
      return true;
    }
    const int reason = Reason();
    HWND edit = GetDlgItem(window, kComment);
    // One more than the reported length leaves room for the terminator. That length may exceed the
    // real text, so the string is then cut at its first null; an empty box goes from size 1 to 0.
    std::wstring comment(size_t(edit ? GetWindowTextLengthW(edit) : 0) + 1, L'\0');
    if (edit) GetWindowTextW(edit, &comment[0], int(comment.size()));
    comment.resize(wcslen(comment.c_str()));
    wchar_t failed[260];
    ReadSetting(L"UsageStats", L"LastFailed", L"", failed);
    // Of these answers only L_FEEDBACK_SEND goes on to the table access below, which needs a
    // reason of 0 or more.
    switch (DecideUninstallFeedback(reason, comment.c_str(), failed[0] != 0)) {
      case L_FEEDBACK_ASK_REASON:
        PropPageShowBalloonTip(this, kReasonList, L"Uninstall Reason",
                               L"Please select your uninstall reason from the drop down list.");
        return false;
      case L_FEEDBACK_TOO_LONG:
        PropPageShowBalloonTip(this, kComment, L"Uninstall Reason", L"Your comment cannot exceed 300 characters.");
        return false;
      case L_FEEDBACK_SEND_NOTHING: LogText(L"Uninstall wizard: nothing to send"); return true;
      case L_FEEDBACK_SEND: break;
    }
    // The comment box keeps its text while hidden, so words typed under an earlier reason would
    // still be in comment here.
    const LUninstallReason& r = UninstallReasons()[reason];
    // A reason shown with its own text has no comment to send.
    if (r.alternative) comment.clear();
    wchar_t antivirus[260] = L"";
    // The antivirus name is looked up for these two keys alone; with the others an empty name is
    // passed on.
    if (wcscmp(r.key, L"Problem") == 0 || wcscmp(r.key, L"Other") == 0) GetAntivirusProductName(antivirus);
    LString sent;
    AddAntivirusToComment(r.key, comment.c_str(), antivirus, &sent);
    LString switches;
    // With this switch at 1 the stored search logs are appended after the comment, so the text
    // sent can be longer than the limit on the typed comment.
    if (SVarGetText(&switches) && SVarLookUp(switches.Text(), L"KESTROVASearchbarv2") == 1) {
      LString logs;
      if (ReadSettingString(L"Search", L"Logs", &logs) && logs.Text()) sent.Append(logs.Text());
    }
    LogText(L"Uninstall wizard: comments sent");
    SendUninstallReport(r.key, sent.Text() ? sent.Text() : L"");
    return true;
  }

 private:
  // The chosen reason's index, -1 for none.
  int Reason() const {
    // The prompt gives 0 and no selection gives CB_ERR (-1); both become -1. List item 3 gives
    // index 2.
    const LRESULT at = SendDlgItemMessageW(Window(), kReasonList, CB_GETCURSEL, 0, 0);
    return at >= 1 && at <= LRESULT(L_UNINSTALL_REASON_COUNT) ? int(at - 1) : -1;
  }

  // The reason's hint, cue and text; the reason controls only while the
  // user chose to tell.
  void ShowReason() {
    const HWND window = Window();
    const bool tell = IsDlgButtonChecked(window, kTell) == BST_CHECKED;
    const int reason = Reason();
    const LUninstallReason* r = reason >= 0 ? &UninstallReasons()[reason] : nullptr;
    const bool alternative = r && r->alternative;
    SetDlgItemTextW(window, kHint, r && r->hint ? r->hint : L"");
    SendDlgItemMessageW(window, kComment, EM_SETCUEBANNER, TRUE,
                        reinterpret_cast<LPARAM>(r && r->placeholder ? r->placeholder : L_UNINSTALL_GENERAL_CUE));
    SetDlgItemTextW(window, kAlternative, alternative ? r->alternative : L"");
    ShowWindow(GetDlgItem(window, kHint), alternative ? SW_HIDE : SW_SHOW);
    ShowWindow(GetDlgItem(window, kComment), alternative ? SW_HIDE : SW_SHOW);
    ShowWindow(GetDlgItem(window, kAlternative), alternative ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(window, kHomeLink), alternative ? SW_SHOW : SW_HIDE);
    // Hidden controls are enabled or disabled too, so they are already in the right state when
    // another reason brings them into view.
    for (UINT id : {kReasonList, kHint, kComment, kAlternative, kHomeLink}) EnableWindow(GetDlgItem(window, id), tell);
  }

  LUninstallChoice* choice_;
};

}  // namespace

bool RunUninstallWizard() {
  // The marker window exists just as long as the wizard runs. The wizard does not depend on it and
  // goes ahead when it could not be made.
  HWND marker = CreateInstanceWindow(GetModuleHandleW(nullptr), L"QorvelSoftware_InstanceUninst");
  LUninstallChoice choice;
  LUninstallConfirmPage confirm(&choice);
  LUninstallFeedbackPage feedback(&choice);
  LWizardPageList list;
  // If the first page cannot be added the second is not tried, and without both the wizard is not
  // run and the result is false.
  const bool made = AddWizardPageSized(&confirm, &list, L"Uninstall Software", L"Uninstall Confirmation",
                                       kPageWidthDlu, kPageHeightDlu) &&
                    AddWizardPageSized(&feedback, &list, L"Uninstall Software", L"Send Uninstall Comments",
                                       kPageWidthDlu, kPageHeightDlu);
  bool finished = false;
  if (made) {
    // The pages' title is the wizard's caption.
    for (int i = 0; i < list.count; ++i) {
      // Without PSP_USETITLE the sheet ignores pszTitle. The pointer is kept, not the text, so the
      // caption must be a constant that outlives the pages.
      list.pages[i].dwFlags |= PSP_USETITLE;
      list.pages[i].pszTitle = kCaption;
    }
    confirm.SetWizardButtons(PSWIZB_NEXT);
    feedback.SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
    finished = RunWizard(nullptr, &list, list.count, kCaption);
  }
  if (marker) DestroyWindow(marker);
  // Both parts are needed: cancelling on the feedback page after choosing Uninstall leaves abort
  // cleared, and then only finished keeps the result false.
  const bool chosen = finished && !choice.abort;
  LogText(chosen ? L"Uninstall wizard: the user chose to uninstall" : L"Uninstall wizard: nothing is removed");
  return chosen;
}
