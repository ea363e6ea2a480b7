/*
 * Runs setup's wizard and returns the result of the installation started from it. RunInstallWizard
 * picks the pages: a language page if a localised setup suits the Windows display language, the
 * licence, the optional programs if there are some to offer, and the progress page. The pages
 * share one LWizardRun. Accepting the licence starts the copy through a callback, so the copy
 * already runs while the optional programs are shown; the progress page then polls its result and
 * presses Finish itself. A page that ends the wizard on purpose sets a flag first, so that the
 * Cancel it presses asks no question.
 */
#include "AppInstallWizard.h"

#include "gen/LCancelCheck.h"
#include "gen/LLog.h"
#include "gen/LString.h"
#include "gen/LSystemInfo.h"
#include "product/LComponents.h"
#include "product/LFeatureSwitches.h"
#include "product/LHelpLinks.h"
#include "product/LInstaller.h"
#include "product/LMakerPrograms.h"
#include "product/LMakerServers.h"
#include "product/LOptionalPrograms.h"
#include "product/SVarTest.h"
#include "ui/controls/LControlFactories.h"
#include "ui/controls/LDialogControls.h"
#include "ui/window/LMessageBoxes.h"
#include "ui/window/LProgressDialog.h"
#include "ui/window/LPropertySheet.h"

#include <commctrl.h>

#include <cwchar>

namespace {

// The number is also written out in kCaption, in the English button's text and in the licence
// decline address; a new version has to change them together.
constexpr wchar_t kVersion[] = L"9.48";
constexpr wchar_t kCaption[] = L"Installing Kestrova v 9.48";
constexpr wchar_t kDisplayName[] = L"Kestrova Animation Software";
constexpr wchar_t kRunOnceKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
// In dialog units. The pages lay their controls out with a margin of 7 on both sides, which leaves
// 325 - 14 = 311 for the content.
constexpr int kPageWidth = 325, kPageHeight = 166;

// The localised setups of the maker. Only the languages with texts can have
// their page; the others are known so that their users are not offered a
// setup of another language.
const LInstallerLanguage kLanguages[] = {
    {L"PT", kVersion, L"kestrovasetup_pt", nullptr, nullptr, nullptr, nullptr},
    {L"EN", kVersion, L"kestrovasetup", nullptr, nullptr, nullptr, nullptr},
    {L"RU", kVersion, L"kestrovasetup_ru", nullptr, nullptr, nullptr, nullptr},
    {L"NL", kVersion, L"kestrovasetup_nl", L"Wilt u de Nederlandse versie van Kestrova downloaden en installeren?",
     L"Downloaden en installeren in het Nederlands (v %s)", L"Installatieprogramma downloaden",
     L"Nederlands installatieprogramma downloaden"},
    {L"DE", kVersion, L"kestrovasetup_de",
     L"M\u00f6chten Sie die deutsche Version von Kestrova herunterladen und installieren?",
     L"Auf Deutsch (V %s) herunterladen und installieren", L"Installer wird heruntergeladen",
     L"Deutscher Installer wird heruntergeladen"},
    {L"FR", kVersion, L"kestrovasetup_fr",
     L"Souhaitez-vous t\u00e9l\u00e9charger et installer la version fran\u00e7aise de Kestrova?",
     L"T\u00e9l\u00e9charger et installer en fran\u00e7ais (v %s)",
     L"T\u00e9l\u00e9chargement du fichier d'installation",
     L"T\u00e9l\u00e9chargement du fichier d'installation version fran\u00e7aise"},
    {L"ES", kVersion, L"kestrovasetup_es",
     L"\u00bfDesea descargar e instalar la versi\u00f3n de Kestrova en Espa\u00f1ol?",
     L"Descargar e instalar en Espa\u00f1ol (v %s)", L"Descargando instalador",
     L"Descargando instalador en Espa\u00f1ol"},
    {L"CN", kVersion, L"kestrovasetup_cn", nullptr, nullptr, nullptr, nullptr},
    {L"JP", kVersion, L"kestrovasetup_jp",
     L"\u65e5\u672c\u8a9e\u7248\u306eKestrova\u3092\u30c0\u30a6\u30f3\u30ed\u30fc\u30c9\u3057\u3066\u30a4\u30f3\u30b9"
     L"\u30c8\u30fc\u30eb\u3057\u307e\u3059\u304b\uff1f",
     L"\u65e5\u672c\u8a9e\u7248\u3092\u30c0\u30a6\u30f3\u30ed\u30fc\u30c9\u3057\u3066\u30a4\u30f3\u30b9\u30c8\u30fc"
     L"\u30eb\u3059\u308b (v %s)",
     L"\u30a4\u30f3\u30b9\u30c8\u30fc\u30e9\u3092\u30c0\u30a6\u30f3\u30ed\u30fc\u30c9\u4e2d",
     L"\u65e5\u672c\u8a9e\u7248\u30a4\u30f3\u30b9\u30c8\u30fc\u30e9\u3092\u30c0\u30a6\u30f3\u30ed\u30fc\u30c9\u4e2d"},
    {L"IT", kVersion, L"kestrovasetup_it", L"Si desidera scaricare e installare la versione Italiana di Kestrova?",
     L"Scarica e installa in Italiano (v %s)", L"Scaricamento file di installazione in corso",
     L"Scaricamento file di installazione in Italiano in corso"},
    {L"KO", kVersion, L"kestrovasetup_ko",
     L"Kestrova \ub2e4\uc6b4\ub85c\ub4dc \ubc0f \uc124\uce58\ub97c \ud55c\uae00 \ubc84\uc804\uc73c\ub85c "
     L"\ud558\uc2dc\uaca0\uc2b5\ub2c8\uae4c?",
     L"\ub2e4\uc6b4\ub85c\ub4dc \ubc0f \uc124\uce58\ub97c \ud55c\uae00 (v %s)",
     L"\uc124\uce58\uc790 \ub2e4\uc6b4\ub85c\ub529", L"\ud55c\uae00 \uc124\uce58\uc790 \ub2e4\uc6b4\ub85c\ub529"},
    {L"SV", kVersion, L"kestrovasetup_sv", nullptr, nullptr, nullptr, nullptr},
};

// The lines end in \r\n because a multiline edit control does not break at \n alone.
const wchar_t kLicenceAgreement[] =
    L"LICENCE AGREEMENT\r\n\r\nKestrova Animation Software is licensed to you by Qorvel Software, not sold. You may "
    L"install and use it on computers you own or control, for your own animations and those of your work.\r\n\r\n"
    L"You may not sell, rent or lend the software, remove its notices, or take it apart except where the law "
    L"allows you to.\r\n\r\nThe software is provided as it is, without warranty of any kind. Qorvel Software is "
    L"not liable for any damage that comes from using it, as far as the law allows.\r\n\r\nBy choosing \"I "
    L"accept the agreement\" and Next you agree to these terms.";

// What the pages of one run share.
struct LWizardRun {
  // Receives the wizard frame's handle in its user data; may be null.
  HWND marker = nullptr;
  // False, or no callback at all, keeps the wizard on the licence page.
  bool (*startInstall)() = nullptr;
  // With false it is a quick look that can answer L_INSTALL_NOT_FINISHED; with true the final
  // result is wanted.
  int (*installResult)(bool wait) = nullptr;
  bool started = false;  // the licence page started the copy
  bool ended = false;    // ended on purpose: Cancel asks nothing more
  // Set by the first page that finds a frame, so that later pages leave the wizard where the user
  // has moved it.
  bool placed = false;
  uint32_t related = 0;
};

// The control is created without a place and then moved by its id, in dialog units, so an id may
// occur only once in a page.
HWND MakeControl(LWindow* page, const wchar_t* cls, const wchar_t* text, UINT id, DWORD style, int x, int y, int w,
                 int h) {
  HWND control = CreateChildControl(page, cls, text, id, WS_CHILD | WS_VISIBLE | style, 0);
  DlgMoveItemDlgUnits(page, int(id), x, y, w, h);
  return control;
}

// Takes back the entry that would start setup again at the next logon. It runs after a failed
// installation as well as after a good one; a missing key or value is no error.
void RemoveRunOnce() {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunOnceKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, L"KestrovaInstall");
  RegCloseKey(key);
}

// GetKeyState is negative while the key is down. The property sheet turns Escape into a Cancel, so
// this is how a page tells the key from a click on the button.
bool EscapeHeld() { return GetKeyState(VK_ESCAPE) < 0; }

// The pages of setup: the wizard is centred on the screen when its first
// page shows, and the installer's marker points to it.
class LSetupPage : public LPropertyPage {
 public:
  explicit LSetupPage(LWizardRun* run) : run_(run) {}

  HWND Frame() {
    const HWND frame = WizardFrameWindow(this);
    return frame ? frame : Sheet();
  }

  void OnSetActive() override {
    if (run_->placed) return;
    const HWND frame = Frame();
    if (!frame) return;
    run_->placed = true;
    RECT own = {}, work = {};
    GetWindowRect(frame, &own);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int width = own.right - own.left, height = own.bottom - own.top;
    int x = work.left + (work.right - work.left - width) / 2, y = work.top + (work.bottom - work.top - height) / 2;
    // A frame larger than the work area would start outside it: 900 wide in a work area of 0 to
    // 800 gives x = -50, which becomes 10. The right and bottom edges are cut off instead of the
    // caption.
    if (x < work.left + 10) x = work.left + 10;
    if (y < work.top + 10) y = work.top + 10;
    SetWindowPos(frame, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    if (run_->marker) SetWindowLongPtrW(run_->marker, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(frame));
    SetForegroundWindow(frame);
  }

 protected:
  LWizardRun* run_;
};

// --- Language page ------------------------------------------------------------

constexpr UINT kLanguageQuestion = 1010, kLanguageDownload = 1011, kLanguageEnglish = 1012;
// Serves as the mask of buttons to change: sent with 0 as the buttons to show it hides all three,
// sent with itself it brings them back.
constexpr DWORD kAllWizardButtons = PSWIZB_BACK | PSWIZB_NEXT | L_PSWIZB_CANCEL;

struct LLocalisedSetupTask {
  const LInstallerLanguage* row;
  int Run(LCancelCheck& check) {
    check.SetText(row->progressText, 0);
    return DownloadAndRunInstaller(check, row->progressText, row->installer, L"Kestrova", false, L"ls");
  }
};

class LLanguagePage : public LSetupPage {
 public:
  LLanguagePage(LWizardRun* run, const LInstallerLanguage* row) : LSetupPage(run), row_(row) {}

  // Command links exist from Vista on and need 28 units of height, plain buttons 21. The second
  // button stands 6 units under the first: 40 + 28 + 6 = 74 for links, 67 for plain buttons.
  void OnInitDialog() override {
    MakeControl(this, L"Static", row_->question, kLanguageQuestion, SS_LEFT, 7, 7, kPageWidth - 14, 24);
    wchar_t caption[300];
    // The row's text is itself the format, so a button text in the table must hold exactly one %s,
    // which becomes the version: "(v %s)" gives "(v 9.48)".
    _snwprintf(caption, 300, row_->button, row_->version);
    caption[299] = 0;
    const bool links = IsWindowsVistaOrLater();
    const int height = links ? 28 : 21;
    HWND download = links ? AddCommandLink(this, kLanguageDownload, caption, nullptr)
                          : CreateChildControl(this, L"Button", caption, kLanguageDownload,
                                               WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0);
    if (download) DlgMoveItemDlgUnits(this, kLanguageDownload, 7, 40, kPageWidth - 14, height);
    const wchar_t* english = L"Continue installing English (v 9.48)";
    HWND stay = links ? AddCommandLink(this, kLanguageEnglish, english, nullptr)
                      : CreateChildControl(this, L"Button", english, kLanguageEnglish,
                                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0);
    if (stay) DlgMoveItemDlgUnits(this, kLanguageEnglish, 7, 46 + height, kPageWidth - 14, height);
  }

  void OnSetActive() override {
    LSetupPage::OnSetActive();
    const HWND sheet = Sheet();
    if (!sheet) return;
    // Posted: they follow the page's own buttons, posted when it became
    // active.
    if (IsWindowsVistaOrLater()) {
      PostMessageW(sheet, L_PSM_SHOWWIZBUTTONS, 0, kAllWizardButtons);
    } else {
      // Windows before Vista gets the same effect piece by piece: Back is hidden, posting no flags
      // disables Next, and Cancel is disabled.
      ShowWindow(GetDlgItem(sheet, L_WIZARD_BACK_ID), SW_HIDE);
      PostMessageW(sheet, PSM_SETWIZBUTTONS, 0, 0);
      EnableWindow(GetDlgItem(sheet, IDCANCEL), FALSE);
    }
  }

  // The buttons belong to the sheet and not to the page, so what OnSetActive took away has to come
  // back for the pages after it. The messages are sent, not posted, so this is done before the
  // next page sets its own buttons.
  void OnKillActive() override {
    if (const HWND sheet = Sheet()) {
      if (IsWindowsVistaOrLater())
        SendMessageW(sheet, L_PSM_SHOWWIZBUTTONS, kAllWizardButtons, kAllWizardButtons);
      else
        ShowWindow(GetDlgItem(sheet, L_WIZARD_BACK_ID), SW_SHOW);
      EnableWindow(GetDlgItem(sheet, IDCANCEL), TRUE);
    }
  }

  bool OnCancel() override {
    // True lets the wizard close. Here the localised setup has taken over and there is nothing
    // left to ask.
    if (run_->ended) return true;
    return AskExitSetup(L"Continue Install", Frame(), L"This will cancel your Kestrova installation.");
  }

  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
      if (LOWORD(wParam) == kLanguageEnglish) {
        WizardPressNext(this);
        return TRUE;
      }
      if (LOWORD(wParam) == kLanguageDownload) {
        Download();
        return TRUE;
      }
    }
    return LSetupPage::DialogProc(message, wParam, lParam);
  }

 private:
  // 0 means that the other setup was started and this one ends; 2 brings an error message. After
  // either 2 or another result the page stays, and the user can still choose English.
  void Download() {
    LLocalisedSetupTask task{row_};
    const int result = RunTaskWithProgress(Frame(), row_->progressTitle, task);
    if (result == 0) {
      // The localised setup runs now; this one installs nothing.
      LogTextWithSuffix(L"Setup: localised setup started: ", row_->code);
      // Has to be set before Cancel is pressed, because OnCancel reads it to skip its question.
      run_->ended = true;
      if (const HWND sheet = Sheet()) PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    } else if (result == 2) {
      ShowErrorMessage(Frame(), L"The installer could not be downloaded.", kCaption);
    }
  }

  const LInstallerLanguage* row_;
};

// --- Licence page -------------------------------------------------------------

constexpr UINT kLicenceText = 1020, kLicenceAccept = 1021, kLicenceDecline = 1022;

class LLicencePage : public LSetupPage {
 public:
  explicit LLicencePage(LWizardRun* run) : LSetupPage(run) {}

  void OnInitDialog() override {
    HWND text = MakeControl(this, L"Edit", kLicenceAgreement, kLicenceText,
                            ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 7, 0,
                            kPageWidth - 14, 124);
    // A start of -1 removes the selection, so that the agreement does not come up highlighted.
    if (text) SendMessageW(text, EM_SETSEL, WPARAM(-1), 0);
    // WS_GROUP on the first button alone joins the two into one group, in which checking one
    // clears the other. Neither starts checked, so Next stays disabled until the user answers.
    MakeControl(this, L"Button", L"I &accept the agreement", kLicenceAccept, WS_GROUP | WS_TABSTOP | BS_AUTORADIOBUTTON,
                7, 130, 200, 12);
    MakeControl(this, L"Button", L"I &do not accept the agreement", kLicenceDecline, BS_AUTORADIOBUTTON, 7, 146, 200,
                12);
  }

  void OnSetActive() override {
    LSetupPage::OnSetActive();
    ShowButtons();
  }

  // Next: accepted starts the copy; declined asks.
  bool OnOK() override {
    if (IsDlgButtonChecked(Window(), kLicenceAccept) == BST_CHECKED) {
      // The copy is started once per run: if the licence page is left a second time, it just goes
      // on.
      if (run_->started) return true;
      if (!run_->startInstall || !run_->startInstall()) return false;
      run_->started = true;
      LogText(L"Setup: licence accepted, installing");
      return true;
    }
    // Decline has set run_->ended by now, so the posted Cancel closes the wizard without a second
    // question. The false below keeps the page from moving on in the meantime.
    if (IsDlgButtonChecked(Window(), kLicenceDecline) == BST_CHECKED && Decline()) {
      if (const HWND sheet = Sheet()) PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    }
    return false;
  }

  // Cancel (never the Escape key alone) asks as declining does.
  bool OnCancel() override {
    // Once the copy runs, closing the wizard does not stop it; RunInstallWizard still waits for
    // its result.
    if (run_->ended || run_->started) return true;
    if (EscapeHeld()) return false;
    return Decline();
  }

  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // An automatic radio button has already changed its state when BN_CLICKED arrives, so
    // ShowButtons reads the new answer. The message still goes on to the base class.
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED &&
        (LOWORD(wParam) == kLicenceAccept || LOWORD(wParam) == kLicenceDecline))
      ShowButtons();
    return LSetupPage::DialogProc(message, wParam, lParam);
  }

 private:
  // Next once an answer is chosen; Back when a page comes before.
  void ShowButtons() {
    const HWND sheet = Sheet();
    if (!sheet) return;
    const bool chosen = IsDlgButtonChecked(Window(), kLicenceAccept) == BST_CHECKED ||
                        IsDlgButtonChecked(Window(), kLicenceDecline) == BST_CHECKED;
    PostMessageW(sheet, PSM_SETWIZBUTTONS, 0, LPARAM((WizardButtons() & PSWIZB_BACK) | (chosen ? PSWIZB_NEXT : 0)));
  }

  // "Don't Install" opens the maker's confirmation page: true, and the
  // wizard is to end.
  bool Decline() {
    if (!AskExitSetup(L"Back", Frame(),
                      L"This will cancel your Kestrova installation. Go back to accept the terms and try Kestrova."))
      return false;
    run_->ended = true;
    LogText(L"Setup: licence declined");
    // The page in the browser is an extra: if its address cannot be built, the wizard ends all the
    // same.
    LString address;
    if (BuildLicenceDeclineUrl(&address)) OpenPageInBrowser(address.Text());
    return true;
  }
};

// --- Optional programs page -------------------------------------------------

constexpr UINT kOfferLabel = 101, kOfferSelectAll = 103, kOfferBox = 310, kOfferTitle = 330, kOfferText = 340,
               kOfferMaker = 390;

// The ticks live in offer_, not in the check boxes. A click changes offer_, and ShowBoxes then
// copies its state to all the boxes. That is why a click on a title, description or maker line
// works like one on the box, and why "Select all" stays in step with the rows.
class LSetupOfferPage : public LSetupPage {
 public:
  LSetupOfferPage(LWizardRun* run, const int* rows, int count) : LSetupPage(run), offer_(rows, count) {}
  ~LSetupOfferPage() override {
    // The titles only use the bold font and do not own it, so the page has to keep it as long as
    // they exist.
    if (bold_) DeleteObject(bold_);
  }

  void OnInitDialog() override {
    HWND window = Window();
    const int width = kPageWidth - 14;
    MakeControl(this, L"Static",
                L"These options are not required for Kestrova to function. They are optional extras that may "
                L"complement Kestrova and provide additional functionality.\r\n\r\nSelect the tools you would like "
                L"to use:",
                kOfferLabel, SS_LEFT, 7, 0, width, 34);
    HWND all = MakeControl(this, L"Button", L"Select all", kOfferSelectAll, WS_TABSTOP | BS_AUTOCHECKBOX, 7, 40, 100,
                           10);
    // Hidden and not left out, so that ShowBoxes can set it without asking whether it is there.
    if (all && !offer_.ShowsSelectAll()) ShowWindow(all, SW_HIDE);
    LOGFONTW face = {};
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    if (font && GetObjectW(font, sizeof face, &face)) {
      face.lfWeight = FW_BOLD;
      bold_ = CreateFontIndirectW(&face);
    }
    for (int k = 0; k < offer_.Count(); ++k) {
      const LOptionalProgram& row = L_OPTIONAL_PROGRAMS[offer_.Row(k)];
      // Rows are 37 units apart: 57, 94, 131. A description ends at y + 12 + 18, which leaves 7
      // units before the next row.
      const int y = 57 + 37 * k;
      MakeControl(this, L"Button", L"", kOfferBox + UINT(k), WS_TABSTOP | BS_AUTOCHECKBOX, 7, y, 10, 10);
      HWND title = MakeControl(this, L"Static", row.title, kOfferTitle + UINT(k), SS_NOTIFY, 20, y + 1, 120, 10);
      if (title && bold_) SendMessageW(title, WM_SETFONT, WPARAM(bold_), FALSE);
      MakeControl(this, L"Static", L"by Qorvel Software", kOfferMaker + UINT(k), SS_NOTIFY, 142, y + 1, 100, 10);
      MakeControl(this, L"Static", row.description, kOfferText + UINT(k), SS_NOTIFY, 20, y + 12, width - 13, 18);
    }
    ShowBoxes();
  }

  void OnSetActive() override {
    LSetupPage::OnSetActive();
    // Next without Back: the licence page before this one has already started the copy.
    if (const HWND sheet = Sheet()) PostMessageW(sheet, PSM_SETWIZBUTTONS, 0, PSWIZB_NEXT);
    WizardSetCancelText(this, offer_.SkipText());
  }

  // The wizard's pages share one Cancel button, so its usual text is put back on leaving.
  void OnKillActive() override { WizardSetCancelText(this, L"Cancel"); }

  // "Skip": nothing is chosen and setup goes on (Escape alone does nothing).
  bool OnCancel() override {
    if (run_->ended) return true;
    if (EscapeHeld()) return false;
    // Cancel becomes an answer here. The false at the end keeps the wizard open, and the pressed
    // Next brings it to OnOK, which reads skipped_; the flag therefore has to be set before the
    // press.
    offer_.SetAll(false);
    ShowBoxes();
    skipped_ = true;
    WizardPressNext(this);
    return false;
  }

  bool OnOK() override {
    // Pressing Next with no box ticked still counts as taken; only the Skip button is recorded as
    // skipped.
    RecordOfferAnswer(skipped_ ? L_OFFER_SKIPPED : L_OFFER_TAKEN);
    run_->related = skipped_ ? 0 : offer_.ChosenMask();
    return true;
  }

  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND) {
      // Row k owns the ids 310 + k, 330 + k, 340 + k and 390 + k. Between titles and descriptions
      // there is room for ten rows; an eleventh title would get the first description's id.
      const UINT id = LOWORD(wParam), code = HIWORD(wParam);
      const UINT count = UINT(offer_.Count());
      bool changed = true;
      if (code == BN_CLICKED && id >= kOfferBox && id < kOfferBox + count)
        offer_.Toggle(int(id - kOfferBox));
      else if (code == STN_CLICKED && id >= kOfferTitle && id < kOfferTitle + count)
        offer_.Toggle(int(id - kOfferTitle));
      else if (code == STN_CLICKED && id >= kOfferText && id < kOfferText + count)
        offer_.Toggle(int(id - kOfferText));
      else if (code == STN_CLICKED && id >= kOfferMaker && id < kOfferMaker + count)
        offer_.Toggle(int(id - kOfferMaker));
      else if (code == BN_CLICKED && id == kOfferSelectAll)
        offer_.SetAll(IsDlgButtonChecked(Window(), kOfferSelectAll) == BST_CHECKED);
      else
        changed = false;
      if (changed) {
        ShowBoxes();
        return TRUE;
      }
    }
    return LSetupPage::DialogProc(message, wParam, lParam);
  }

 private:
  void ShowBoxes() {
    HWND window = Window();
    for (int k = 0; k < offer_.Count(); ++k)
      CheckDlgButton(window, int(kOfferBox) + k, offer_.Ticked(k) ? BST_CHECKED : BST_UNCHECKED);
    // Unticking a single row clears "Select all" as well, and ticking the last open one sets it.
    CheckDlgButton(window, kOfferSelectAll, offer_.AllTicked() ? BST_CHECKED : BST_UNCHECKED);
  }

  LOptionalOffer offer_;
  bool skipped_ = false;
  HFONT bold_ = nullptr;
};

// --- Progress page ----------------------------------------------------------

constexpr UINT kProgressLine1 = 1001, kProgressLine2 = 1002, kProgressBar = 1003;
constexpr UINT_PTR kProgressTimer = 1;
// Windows knows a subclass by its procedure and this id together, so adding and removing must use
// the same pair.
constexpr UINT_PTR kShutdownSubclass = 0x4B53;

// Windows is kept from ending the session while the copy writes files.
LRESULT CALLBACK RefuseEndSession(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
  if (message == WM_QUERYENDSESSION) return FALSE;
  return DefSubclassProc(window, message, wParam, lParam);
}

// Watches the copy from a timer and not by waiting, so the window keeps painting. The first look
// comes after 2000 ms, the next ones 200 ms apart until there is a final result, good or bad; then
// the page presses Finish by itself.
class LInstallProgressPage : public LSetupPage {
 public:
  explicit LInstallProgressPage(LWizardRun* run) : LSetupPage(run) {}

  void OnInitDialog() override {
    const bool quick = SVarTest(L"BRIXInstquickon", L"BRIXInstquickoff");
    MakeControl(this, L"Static", quick ? L"This will be quick..." : L"Please wait...", kProgressLine1, SS_LEFT, 7, 10,
                kPageWidth - 14, 10);
    MakeControl(this, L"Static", L"Kestrova is installing and will be ready to use soon.", kProgressLine2, SS_LEFT, 7,
                26, kPageWidth - 14, 10);
    HWND bar = MakeControl(this, PROGRESS_CLASSW, L"", kProgressBar, PBS_MARQUEE, 7, 44, kPageWidth - 14, 10);
    if (bar) SendMessageW(bar, PBM_SETMARQUEE, TRUE, 30);
  }

  void OnSetActive() override {
    LSetupPage::OnSetActive();
    const HWND sheet = Sheet();
    if (!sheet) return;
    WizardSetCancelText(this, L"Cancel");
    PostMessageW(sheet, PSM_SETWIZBUTTONS, 0, 0);
    EnableWindow(GetDlgItem(sheet, IDCANCEL), FALSE);
    // Before Vista neither the refusal nor its reason is set.
    if (IsWindowsVistaOrLater()) BlockShutdown(true);
    SetTimer(Window(), kProgressTimer, 2000, nullptr);
  }

  void OnKillActive() override { BlockShutdown(false); }

  // Never while the copy runs.
  bool OnCancel() override { return finished_ || run_->ended; }
  // False until Tick has a final result, so the page cannot be finished early.
  bool OnOK() override { return finished_; }

  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_TIMER && wParam == kProgressTimer) {
      // A window timer repeats until it is stopped. Tick may show an error message, whose own
      // message loop would deliver further ticks and run it again; Tick sets the timer anew if it
      // needs another look.
      KillTimer(Window(), kProgressTimer);
      Tick();
      return TRUE;
    }
    // For a wizard that closes without leaving this page first; a subclass has to be off the frame
    // before the frame is destroyed.
    if (message == WM_DESTROY) {
      KillTimer(Window(), kProgressTimer);
      BlockShutdown(false);
    }
    return LSetupPage::DialogProc(message, wParam, lParam);
  }

 private:
  void Tick() {
    // Without a callback the result counts as cancelled, which is final, so the page does not poll
    // for ever.
    const int result = run_->installResult ? run_->installResult(false) : L_INSTALL_CANCELLED;
    if (result == L_INSTALL_NOT_FINISHED) {
      SetTimer(Window(), kProgressTimer, 200, nullptr);
      return;
    }
    RemoveRunOnce();
    // Before the error message, which can stay open for a long time and should not hold up a
    // shutdown.
    BlockShutdown(false);
    LogText(result == L_INSTALL_DONE ? L"Setup: installed" : L"Setup: the installation failed");
    if (result != L_INSTALL_DONE) ShowInstallError(result, Frame());
    // OnOK and OnCancel read this, so it has to be set before Finish is pressed. The button is
    // enabled by a sent message and pressed by a posted one, so it is ready when the press
    // arrives.
    finished_ = true;
    if (const HWND sheet = Sheet()) {
      SendMessageW(sheet, PSM_SETWIZBUTTONS, 0, PSWIZB_FINISH);
      PostMessageW(sheet, PSM_PRESSBUTTON, PSBTN_FINISH, 0);
    }
  }

  void BlockShutdown(bool on) {
    const HWND frame = Frame();
    // Tick, OnKillActive and WM_DESTROY all lift the block; this check makes the later calls do
    // nothing. Without a frame blocking_ keeps its value, so it still tells what was really set.
    if (!frame || on == blocking_) return;
    blocking_ = on;
    typedef BOOL(WINAPI * Create)(HWND, LPCWSTR);
    typedef BOOL(WINAPI * Destroy)(HWND);
    // Both functions came with Vista. Looking them up at run time lets setup start on an earlier
    // Windows, where importing them directly would stop it from loading.
    HMODULE user = GetModuleHandleW(L"user32.dll");
    if (on) {
      SetWindowSubclass(frame, RefuseEndSession, kShutdownSubclass, 0);
      auto create = user ? reinterpret_cast<Create>(
                               reinterpret_cast<void*>(GetProcAddress(user, "ShutdownBlockReasonCreate")))
                         : nullptr;
      if (create) create(frame, L"Installation in progress. This should take less than a minute. Please wait...");
    } else {
      RemoveWindowSubclass(frame, RefuseEndSession, kShutdownSubclass);
      auto destroy = user ? reinterpret_cast<Destroy>(
                                reinterpret_cast<void*>(GetProcAddress(user, "ShutdownBlockReasonDestroy")))
                          : nullptr;
      if (destroy) destroy(frame);
    }
  }

  bool finished_ = false;
  bool blocking_ = false;
};

bool InstalledHere(const LOptionalProgram& row) {
  return IsMakerProductInstalled(row.product, row.sitePath[0] == L'+');
}

}  // namespace

// Gives the row whose setup is to be offered, or null for no offer, ignoring case. "nl" finds NL;
// "ja" is looked up as JP, the table's own code; "sv" has a row but no question and gives null, as
// do "en", an unlisted language, an empty code and one longer than three letters.
const LInstallerLanguage* InstallerLanguageFor(const wchar_t* iso639) {
  if (!iso639 || !iso639[0] || wcslen(iso639) > 3) return nullptr;
  for (const wchar_t* own : {L"en", L"ru", L"pt", L"zh"})
    if (_wcsicmp(iso639, own) == 0) return nullptr;
  const wchar_t* code = _wcsicmp(iso639, L"ja") == 0 ? L"jp" : iso639;
  for (const LInstallerLanguage& row : kLanguages)
    if (_wcsicmp(row.code, code) == 0) return row.question ? &row : nullptr;
  return nullptr;
}

bool SetupShowsOptionalPrograms(bool switchOn, int offerable) { return switchOn && offerable > 0; }

bool BuildLicenceDeclineUrl(LString* address) {
  wchar_t base[1200], download[1200];
  if (!address || !MakeMakerPageUrl(L_SERVER_PRODUCT_SITE, L"/general/eulaconfirm.html", base, 1200) ||
      !MakeMakerPageUrl(L_SERVER_PRODUCT_SITE, L"/download/kestrovasetup.exe", download, 1200))
    return false;
  LString name, installer;
  name.AssignUrlEncoded(kDisplayName);
  // The installer's address is a value inside another address, so its colon and slashes have to be
  // encoded.
  installer.AssignUrlEncoded(download);
  address->Assign(base);
  address->Append(L"?software=Kestrova&appname=");
  address->Append(name.Text());
  address->Append(L"&version=9.48&bootstrap=false&installer=");
  address->Append(installer.Text());
  // A text of exactly L_PAGE_ADDRESS_UNITS is already too long. It stays in address even then, so
  // callers have to go by the result.
  return address->length > 0 && size_t(address->length) < L_PAGE_ADDRESS_UNITS;
}

int RunInstallWizard(HWND marker, bool (*startInstall)(), int (*installResult)(bool wait), uint32_t* related) {
  // Cleared first, so that a wizard that could not be built reports no chosen programs.
  if (related) *related = 0;
  LWizardRun run;
  run.marker = marker;
  run.startInstall = startInstall;
  run.installResult = installResult;

  wchar_t iso[16] = {};
  // Goes by the language of the Windows display, not by the regional format. If the call fails,
  // iso stays empty and the language page is left out.
  GetLocaleInfoW(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT), LOCALE_SISO639LANGNAME, iso, 16);
  const LInstallerLanguage* language = InstallerLanguageFor(iso);
  int rows[L_OPTIONAL_OFFER_MAX];
  const int offerable = FindOfferablePrograms(InstalledHere, IsUserAdmin(), rows);
  const bool offer = SetupShowsOptionalPrograms(SVarTest(L"KESTROVARelatedprogramsfreeon",
                                                         L"KESTROVARelatedprogramsfreeoff"),
                                                offerable);

  // The page objects are created whether they are shown or not, and have to outlive RunWizard. The
  // constructor needs a row, so without a language it gets the English one, which does not show
  // because the page is not added below.
  LLanguagePage languagePage(&run, language ? language : &kLanguages[1]);
  LLicencePage licence(&run);
  LSetupOfferPage offerPage(&run, rows, offer ? offerable : 0);
  LInstallProgressPage progress(&run);
  LWizardPageList list;
  bool built = true;
  if (language)
    built = AddWizardPageSized(&languagePage, &list, L"Language Selection", nullptr, kPageWidth, kPageHeight);
  const bool vista = IsWindowsVistaOrLater();
  // A failed page stops the adding of the ones after it, and no wizard is shown with pages
  // missing.
  built = built &&
          AddWizardPageSized(&licence, &list, vista ? L"Kestrova Animation Software by Qorvel Software" : L"Kestrova",
                             vista ? nullptr : L"by Qorvel Software", kPageWidth, kPageHeight);
  if (offer) {
    int width = 0, height = 0;
    OfferPageSize(vista, offerable, &width, &height);
    built = built && AddWizardPageSized(&offerPage, &list, L"Optional Programs and Extras",
                                        L"Optional useful programs and utilities", width, height);
  }
  built = built && AddWizardPageSized(&progress, &list, L"Installing Kestrova", nullptr, kPageWidth, kPageHeight);
  if (!built) {
    LogText(L"Setup: the wizard could not be built");
    return L_INSTALL_CANCELLED;
  }
  // The pages' title is the wizard's caption.
  for (int i = 0; i < list.count; ++i) {
    list.pages[i].dwFlags |= PSP_USETITLE;
    list.pages[i].pszTitle = kCaption;
  }
  RunWizard(nullptr, &list, list.count, kCaption);
  if (related) *related = run.related;
  // What the pages left in run decides, not how the wizard closed: a started copy is waited for,
  // while declining, cancelling or handing over to a localised setup all count as cancelled.
  return run.started && installResult ? installResult(true) : L_INSTALL_CANCELLED;
}
