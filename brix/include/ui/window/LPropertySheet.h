// Multi-page dialogs on the common controls' property sheet: tabbed sheets
// (dark when the sheet object asks for it) and wizards (always light). Every
// page is an LDialog reached through PageDialogProc, so pages use the same
// operations, hook list and layout as every other dialog. A wizard page may
// run a long task itself (LTaskPropertyPage), serving LCancelCheck with a
// progress bar on the page.
//
// Structure sizes are those of this program's own PROPSHEETPAGEW and
// PROPSHEETHEADERW (the 64-bit records are larger than the 32-bit ones).
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <cstdint>

#include "gen/LCancelCheck.h"
#include "ui/controls/LDialogHooks.h"
#include "ui/window/LDialog.h"

// The caption of wizards and of pages built in memory when none is given.
extern const wchar_t* const L_PRODUCT_TITLE;

// The sheet's own controls.
enum : UINT {
  L_SHEET_TAB_CONTROL_ID = 0x3020,
  L_WIZARD_BACK_ID = 0x3023,
  L_WIZARD_NEXT_ID = 0x3024,
  L_WIZARD_FINISH_ID = 0x3025,
};
// Values of the Vista property sheet that the compiler's headers lack.
constexpr DWORD L_PSH_AEROWIZARD = 0x00004000;
constexpr UINT L_PSM_SHOWWIZBUTTONS = WM_USER + 138;
constexpr UINT L_PSM_ENABLEWIZBUTTONS = WM_USER + 139;
constexpr UINT L_PSM_SETBUTTONTEXT = WM_USER + 140;
constexpr DWORD L_PSWIZB_CANCEL = 0x00000010;

// The timer a task page arms when it becomes active; its task runs from it.
constexpr UINT_PTR L_TASK_PAGE_TIMER = 100;

// The dialog procedure given to every page record: at WM_INITDIALOG it takes
// the page object from the record's lParam, stores it in DWLP_USER, gives it
// the window and calls its DialogProc; every other message goes through
// SharedDialogProc.
INT_PTR CALLBACK PageDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// A page of a tabbed sheet.
class LThemedSheetPage : public LDialog {
 public:
  // Sends WM_COMMAND with the result code to the sheet, which owns OK and
  // Cancel; the page itself is never ended with EndDialog.
  void EndModal(INT_PTR result) override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  virtual void OnSetActive() {}
  virtual void OnKillActive() {}

  // The sheet window (the page's parent); null without a window.
  HWND Sheet() const;
  // Moves the sheet without sizing or activating it.
  void MoveSheet(int x, int y);
  // Centres the sheet on its own parent (owner); a coordinate whose half-size
  // exceeds the parent's becomes the parent's edge + 10.
  void CentreSheet();

 protected:
  // Whether the page is drawn with visual styles (the "window" class opens
  // and themes are active), tested once until WM_THEMECHANGED.
  bool HasVisualStyle();

 private:
  bool styleTested_ = false;
  bool styled_ = false;
};

// A wizard page.
class LPropertyPage : public LThemedSheetPage {
 public:
  LPropertyPage() = default;
  // Frees the page's in-memory template.
  ~LPropertyPage() override;

  // Presses the sheet's Cancel (posted).
  void EndModal(INT_PTR result) override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // False: the wizard skips the page.
  virtual bool CanShow() { return true; }

  // The PSWIZB_* buttons the page shows when it becomes active.
  DWORD WizardButtons() const { return wizardButtons_; }
  void SetWizardButtons(DWORD buttons) { wizardButtons_ = buttons; }
  bool HelpEnabled() const { return helpEnabled_; }
  void SetHelpEnabled(bool enabled) { helpEnabled_ = enabled; }
  // Takes a template block (freed with the page; a previous one is freed).
  void SetTemplate(HGLOBAL block);
  HGLOBAL Template() const { return template_; }

 private:
  DWORD wizardButtons_ = PSWIZB_NEXT;
  HGLOBAL template_ = nullptr;
  bool helpEnabled_ = true;
};

// A wizard page that runs a task of its own on the UI thread inside its
// message pump. Becoming active clears the cancelled flag and arms timer 100;
// the timer runs RunTask. Cancel, Back and Next (the page losing activation)
// set the flag, which the task sees at its next IsCancelled.
class LTaskPropertyPage : public LPropertyPage, public LCancelCheck, public LTimerClient {
 public:
  // Status lines (the third optional, 0 = none) and the progress bar.
  LTaskPropertyPage(UINT statusId1, UINT statusId2, UINT statusId3, UINT progressId);

  using LCancelCheck::Wait;
  using LCancelCheck::WaitFor;
  using LCancelCheck::WaitForAny;

  // The page's work.
  virtual void RunTask() = 0;

  // Pumps the thread's queue (the page's dialog keys first) and drains the
  // window object's release queue after every message: false when the queue
  // is empty, true when cancelled or the page window is gone.
  bool IsCancelled() override;
  int Wait(DWORD ms) override;
  int WaitFor(HANDLE handle, DWORD ms) override;
  // At most 63 handles with the thread's input: signalled, time-out, or
  // cancelled when IsCancelled says so after an input; otherwise waits again
  // for the time left.
  int WaitForAny(LWaitHandleSet& set, DWORD ms) override;
  // The progress bar in its error state, then the error box on the page
  // with the caption "Error".
  void ReportError(const wchar_t* text) override;
  // Lines 0, 1 and 2 (when there is a third control); others are ignored.
  void SetText(const wchar_t* text, int level) override;
  // PBM_SETPOS with the fraction x 100, truncated.
  void SetProgress(double fraction) override;
  void BeginIndeterminate() override;
  void EndIndeterminate() override;

  bool OnCancel() override;
  void OnSetActive() override;
  void OnKillActive() override;
  void OnTimer(UINT_PTR id) override;
  // Also registers the page as its own timer client when it is initialised
  // (unless the derived page did) and removes it when it is destroyed.
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  bool Cancelled() const { return cancelled_; }

 private:
  UINT statusIds_[3];
  UINT progressId_;
  bool cancelled_ = false;
};

// The owner of a tabbed sheet's pages.
class LThemedPropertySheet : public LDialog {
 public:
  static constexpr int kMaxPages = 32;

  LThemedPropertySheet() = default;
  ~LThemedPropertySheet() override;

  // Creates the page of a dialog resource of the program (the page's dark
  // flag is cleared, so that its WM_INITDIALOG themes it). False when the
  // sheet is full or the page cannot be made.
  bool AddPage(LThemedSheetPage* page, int dialogResourceId);
  // Runs the sheet modally; true when it ended with OK (PropertySheetW
  // answered 1). One tabbed sheet runs at a time: false while another runs.
  bool Run(int startPage, HWND parent, const wchar_t* caption);

  bool Dark() const { return dark_; }
  void SetDark(bool dark) { dark_ = dark; }
  int PageCount() const { return count_; }
  int StartPage() const { return startPage_; }

 private:
  HPROPSHEETPAGE pages_[kMaxPages] = {};
  int count_ = 0;
  int startPage_ = 0;
  bool dark_ = true;
};

// The sheet being run, or null.
LThemedPropertySheet* RunningPropertySheet();
// The header callback of tabbed sheets: the dialog font at PSCB_PRECREATE,
// the dark sheet at PSCB_INITIALIZED.
int CALLBACK SheetCallback(HWND window, UINT message, LPARAM lParam);

// The pages of a wizard, filled by the builders below.
struct LWizardPageList {
  static constexpr int kMaxPages = 32;
  PROPSHEETPAGEW pages[kMaxPages] = {};
  int count = 0;
  // Copies the record; false when the list is full.
  bool Append(const PROPSHEETPAGEW& page);
};

// The builders append a page record (the program's instance, PageDialogProc,
// the page as parameter, header title and subtitle) and set the page's
// buttons to Back and Next; the texts must live as long as the wizard runs.
// False, adding nothing, when the list is full or the template cannot be made.
bool AddWizardPageFromResource(LPropertyPage* page, LWizardPageList* list, const wchar_t* templateName,
                               const wchar_t* headerTitle, const wchar_t* headerSubtitle);
// An in-memory page template of that size in dialog units, kept by the page.
bool AddWizardPageSized(LPropertyPage* page, LWizardPageList* list, const wchar_t* headerTitle,
                        const wchar_t* headerSubtitle, int width, int height);
// 91.25 characters by 35 lines, no subtitle (and no title).
bool AddWizardPage(LWizardPageList* list, LPropertyPage* page, const wchar_t* headerTitle);
bool AddWizardPageNoTitle(LWizardPageList* list, LPropertyPage* page);

// The header flags of a wizard: PSH_PROPSHEETPAGE, PSH_HASHELP, PSH_HEADER,
// PSH_USEHBMHEADER, PSH_USEICONID, the Aero wizard on Windows Vista or later
// and Wizard97 before, and PSH_USECALLBACK when a page has help.
DWORD WizardHeaderFlags(bool anyPageHasHelp);
// Runs the first count pages of the list as a modal wizard (caption null:
// the product title); true when it ended with Finish.
bool RunWizard(HWND parent, LWizardPageList* list, int count, const wchar_t* caption);

// Button operations of a wizard page (all posted to the sheet).
void WizardSetButtons(bool enable, LPropertyPage* page);
void WizardEnableBack(LPropertyPage* page, bool enable);
void ShowWizardNextButton(bool show, LPropertyPage* page);
void WizardFinishOnly(LPropertyPage* page);
void WizardPressNext(LPropertyPage* page);
void WizardPressFinish(LPropertyPage* page);
// The Cancel button's text.
void WizardSetCancelText(LPropertyPage* page, const wchar_t* text);
// The window that frames the wizard: on Windows Vista or later up to three
// parents above the page (the Aero frame; never the desktop or an owner),
// else the page's parent.
HWND WizardFrameWindow(LPropertyPage* page);
HWND WizardFrameWindowOf(HWND page);

// Brings the page to the front of its sheet (selecting the pages in turn
// until the sheet's current page is this one; gives up after 65 tries).
// True when the page is in front.
bool BringPageToFront(HWND page);
// Brings the page to the front, then shows a warning balloon on the control
// (which takes the focus). False when the balloon could not be shown.
bool PropPageShowBalloonTip(LWindow* page, UINT controlId, const wchar_t* title, const wchar_t* text);
// Selects the page's tab in the sheet's tab control when that control is a
// themed one (its user data holds the themed-tab state), clamped to the tab
// count, and repaints it; a standard tab control is left alone.
void SyncThemedSheetTab(HWND page);
