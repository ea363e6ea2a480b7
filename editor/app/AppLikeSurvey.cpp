/*
 * Asks in a two-page wizard whether the user liked the program, and tells the caller whether to
 * start it now. RunLikeSurvey keeps both page objects on its stack, runs the wizard and then reads
 * askAgain and runNow from the first page to set or delete "ShowSurvey". "Yes" and the third link
 * end the wizard on the first page, while "No" leads to the comment page, which posts its own
 * text.
 */
#include "AppLikeSurvey.h"

#include "AppInstance.h"
#include "ProgramMain.h"
#include "gen/LLog.h"
#include "gen/LSettings.h"
#include "product/LEndOfRun.h"
#include "product/LScheduledTasks.h"
#include "ui/controls/LControlFactories.h"
#include "ui/window/LPropertySheet.h"

#include <windows.h>

#include <cwchar>
#include <new>

namespace {

constexpr UINT kSurveyText = 111, kLiked = 112, kDisliked = 113, kRunNow = 114, kAskNextTime = 115;
constexpr UINT kCommentEdit = 202, kCommentNote = 203;
constexpr int kPageWidthDlu = 280, kPageHeightDlu = 112;

// The id travels in the menu parameter, as Windows expects for a child window. The parent's font
// is set because a new control otherwise draws in the system font.
HWND MakeChild(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, DWORD exStyle, UINT id,
               const RECT& r) {
  HWND child = CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                               GetModuleHandleW(nullptr), nullptr);
  if (child) SendMessageW(child, WM_SETFONT, SendMessageW(parent, WM_GETFONT, 0, 0), TRUE);
  return child;
}

// Turns dialog units into pixels by the dialog's font, so window must be a dialog; the result
// holds edges, not a width and height.
RECT Dlu(HWND window, int x, int y, int w, int h) {
  RECT r = {x, y, x + w, y + h};
  MapDialogRect(window, &r);
  return r;
}

class LLikeSurveyPage : public LPropertyPage {
 public:
  // Starts true so that closing the wizard in some other way counts as no answer; only "Yes" and
  // "No" clear it.
  bool askAgain = true;
  bool runNow = false;

  void OnInitDialog() override {
    HWND window = Window();
    marker_ = CreateInstanceWindow(ProgramInstance(), L_INSTANCE_CHAIN_CLASS);
    askAgain = true;
    runNow = false;
    // Read once and deleted at once, so the flag changes the third link of this survey only.
    const bool scheduledNow = ReadSettingBool(L"Software", L"ShowSurveyNow", false);
    DeleteSetting(L"Software", L"ShowSurveyNow");
    const wchar_t* text =
        L"We'd love to hear about your experience. Help us to improve our products by selecting one of the answers "
        L"below.";
    // The text across the page, as high as it needs.
    RECT area = Dlu(window, 4, 0, 252, 8);
    HDC dc = GetDC(window);
    // Measured in the font MakeChild gives the text; with another font the lines could wrap
    // differently and the height would not fit.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
    RECT measured = {0, 0, area.right - area.left, 0};
    DrawTextW(dc, text, -1, &measured, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    area.bottom = area.top + measured.bottom;
    MakeChild(window, L"Static", text, SS_LEFT | SS_NOPREFIX, 0, kSurveyText, area);
    const RECT step = Dlu(window, 0, 0, 0, 29);
    const RECT link = Dlu(window, 4, 0, 252, 25);
    // A step is 29 units and a link 25 units high, so the first link starts 4 units below the
    // text, the same gap as between the links.
    int y = area.bottom + (step.bottom - (link.bottom - link.top));
    const UINT ids[] = {kLiked, kDisliked, scheduledNow ? kAskNextTime : kRunNow};
    const wchar_t* captions[] = {L"Yes, I liked Kestrova.", L"No, I did not like it or had problems.",
                                 scheduledNow ? L"Ask me next time." : L"I don't remember (run it for me again now)."};
    for (int i = 0; i < 3; ++i) {
      // A command link where the system draws them, else a radio button.
      HWND button = AddCommandLink(this, ids[i], captions[i], nullptr);
      if (button)
        SetWindowPos(button, nullptr, link.left, y, link.right - link.left, link.bottom - link.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      y += step.bottom;
    }
  }

  void OnSetActive() override {
    if (const HWND sheet = Sheet()) {
      SendMessageW(sheet, L_PSM_SHOWWIZBUTTONS, 0, L_PSWIZB_CANCEL);
      WizardSetCancelText(this, L"Ask Me Later");
    }
  }

  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
      switch (LOWORD(wParam)) {
        case kLiked:
          askAgain = false;
          OpenLikePage();
          EndModal(0);
          return TRUE;
        case kDisliked:
          // Cleared before the comment page appears, so cancelling there still counts as an
          // answer.
          askAgain = false;
          // RunLikeSurvey gives this page no wizard buttons, so Next is brought up before it is
          // pressed.
          ShowWizardNextButton(true, this);
          WizardPressNext(this);
          return TRUE;
        case kRunNow:
          // askAgain stays true here: the program starts now and the survey is also asked again
          // later.
          runNow = true;
          EndModal(0);
          return TRUE;
        case kAskNextTime: EndModal(0); return TRUE;
        default: break;
      }
    }
    // The marker ignores WM_CLOSE, so the page that made it has to destroy it.
    if (message == WM_DESTROY && marker_) {
      DestroyWindow(marker_);
      marker_ = nullptr;
    }
    return LPropertyPage::DialogProc(message, wParam, lParam);
  }

 private:
  HWND marker_ = nullptr;
};

class LSurveyCommentPage : public LPropertyPage {
 public:
  void OnInitDialog() override {
    HWND window = Window();
    MakeChild(window, L"Edit", L"", ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL | WS_TABSTOP,
              WS_EX_CLIENTEDGE, kCommentEdit, Dlu(window, 4, 0, 252, 80));
    // A limit of 0 lifts the edit control's default cap on typed text.
    SendMessageW(GetDlgItem(window, kCommentEdit), EM_LIMITTEXT, 0, 0);
    MakeChild(window, L"Static",
              L"This is entirely optional but we appreciate all information that helps us to improve our products.",
              SS_LEFT, 0, kCommentNote, Dlu(window, 4, 84, 252, 20));
  }

  void OnSetActive() override {
    const HWND sheet = Sheet();
    if (!sheet) return;
    SendMessageW(sheet, PSM_SETWIZBUTTONS, 0, PSWIZB_FINISH);
    SendMessageW(sheet, PSM_SETFINISHTEXT, 0, reinterpret_cast<LPARAM>(L"Submit"));
    // The first argument names the buttons to show, the second those affected; the first page hid
    // Cancel by passing 0 there.
    SendMessageW(sheet, L_PSM_SHOWWIZBUTTONS, L_PSWIZB_CANCEL, L_PSWIZB_CANCEL);
    WizardSetCancelText(this, L"I don't want to tell you");
  }

  bool OnOK() override {
    HWND edit = GetDlgItem(Window(), kCommentEdit);
    const int length = edit ? GetWindowTextLengthW(edit) : 0;
    // Very short comments are dropped: 10 characters are not posted, 11 are. The page returns true
    // either way, also when memory runs out.
    if (length > 10) {
      wchar_t* text = new (std::nothrow) wchar_t[size_t(length) + 1];
      if (text) {
        GetWindowTextW(edit, text, length + 1);
        PostSurveyComment(text);
        delete[] text;
      }
    }
    return true;
  }
};

}  // namespace

bool RunLikeSurvey() {
  // Comes before the uninstaller check, so the task goes even when no survey is shown.
  DeleteScheduledTask(L"LikeSurvey");
  if (FindWindowW(L"QorvelSoftware_InstanceUninst", L"Kestrova")) return false;
  LLikeSurveyPage like;
  LSurveyCommentPage comment;
  LWizardPageList list;
  if (!AddWizardPageSized(&like, &list, L"You recently downloaded the program Kestrova Animation Software", nullptr,
                          kPageWidthDlu, kPageHeightDlu) ||
      !AddWizardPageSized(&comment, &list,
                          L"Please let us know what problems you found or why you didn't like it:", nullptr,
                          kPageWidthDlu, kPageHeightDlu))
    return false;
  // The pages' title is the wizard's caption.
  for (int i = 0; i < list.count; ++i) {
    list.pages[i].dwFlags |= PSP_USETITLE;
    list.pages[i].pszTitle = L"Rate Kestrova";
  }
  like.SetWizardButtons(0);
  like.SetHelpEnabled(false);
  comment.SetHelpEnabled(false);
  RunWizard(nullptr, &list, list.count, L"Rate Kestrova");
  // Closed without an answer: asked again at the next close. An answer
  // also ends a repeat an earlier survey asked for.
  if (like.askAgain)
    WriteSettingBool(L"Software", L"ShowSurvey", true);
  else
    DeleteSetting(L"Software", L"ShowSurvey");
  // runNow is tested first because askAgain is true then as well.
  LogText(like.runNow ? L"Survey: run now" : like.askAgain ? L"Survey: ask again" : L"Survey: answered");
  return like.runNow;
}
