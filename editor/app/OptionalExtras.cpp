/*
 * Offers a list of optional programs with tick boxes and installs the chosen ones in a progress
 * window. RunOptionalExtras collects the rows that can be offered, runs the dialog, and hands its
 * mask to LExtrasInstallTask. In the dialog, offer_ holds the ticks: clicks change it first, and
 * ShowBoxes then copies it to the controls. OK, a decline button or a plain close each record an
 * answer, and answered_ keeps a later cancel from replacing one already given.
 */
#include "OptionalExtras.h"

#include <cwchar>

#include "gen/LCancelCheck.h"
#include "gen/LSystemInfo.h"
#include "product/LMakerPrograms.h"
#include "product/SVarTest.h"
#include "ui/controls/LDialogControls.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/window/LMessageBoxes.h"
#include "ui/window/LProgressDialog.h"

namespace {

// These sizes are in dialog units. A row's description ends 30 units below the row's top, which
// leaves 7 free before the next row at a step of 37.
constexpr int kWidth = 345;
constexpr int kRowTop = 57;
constexpr int kRowStep = 37;
constexpr wchar_t kFailureTitle[] = L"Component Download Failure";

// The last 30 units hold the separator and the buttons, which end 22 below the rows. Two rows give
// 57 + 74 + 30 = 161.
int DialogHeight(int rows) { return kRowTop + kRowStep * rows + 30; }

// A sitePath that starts with '+' passes true as the second argument; any other, an empty one
// included, passes false.
bool InstalledHere(const LOptionalProgram& row) { return IsMakerProductInstalled(row.product, row.sitePath[0] == L'+'); }

// The installation of the chosen rows as the task of a progress window.
struct LExtrasInstallTask {
  // Parent for the message boxes that the static callbacks show; they reach it through the context
  // pointer.
  HWND owner;
  uint32_t mask;
  // Filled in by InstallOptionalPrograms; Run reads it to decide whether to pause at the end.
  int installed = 0;

  static int Install(void*, LCancelCheck& cancel, const LOptionalProgram& row) {
    return InstallOptionalProgram(cancel, row);
  }
  static bool AskTryAgain(void* context, const LOptionalProgram& row) {
    wchar_t text[600];
    swprintf(text, 600,
             L"Automatic download of the install-on-demand component \"%ls\" failed.\r\nThis might be caused by your "
             L"firewall being set to block automatic connections.",
             row.title);
    return AskTwoChoices(L"Try Again", L"Skip", static_cast<LExtrasInstallTask*>(context)->owner, text,
                         kFailureTitle);
  }
  static void OpenPage(void* context, const LOptionalProgram& row) {
    wchar_t text[700];
    swprintf(text, 700,
             L"Automatic download of the install-on-demand component \"%ls\" failed.\r\nThis might be caused by your "
             L"firewall being set to block automatic connections.\r\n\r\nThe website will now be opened where you "
             L"can download it manually.",
             row.title);
    // The box comes first, so the user knows why a browser window appears.
    ShowMessageOneButton(L"Open Website", static_cast<LExtrasInstallTask*>(context)->owner, text, kFailureTitle,
                         IDI_WARNING, MB_ICONWARNING);
    OpenOptionalProgramPage(row);
  }

  int Run(LCancelCheck& check) {
    check.SetText(L"Installing Related Programs", 0);
    check.SetText(L"Please wait while setup installs the selected related programs on your computer.", 1);
    LOptionalInstallSteps steps;
    // The callbacks are static functions, so the task travels as the context; it must stay alive
    // until InstallOptionalPrograms returns.
    steps.context = this;
    steps.install = Install;
    steps.askTryAgain = AskTryAgain;
    steps.openManualPage = OpenPage;
    const int result = InstallOptionalPrograms(check, mask, steps, &installed);
    // Only a run that succeeded and installed something pauses here; a failed or empty one ends at
    // once.
    if (result == 0 && installed > 0) check.Wait(1500);
    return result;
  }
};

}  // namespace

LOptionalExtrasDialog::LOptionalExtrasDialog(const int* rows, int count) : offer_(rows, count) {}

LOptionalExtrasDialog::~LOptionalExtrasDialog() {
  // WM_SETFONT does not hand the font over to the controls, so the dialog deletes it itself.
  if (bold_) DeleteObject(bold_);
}

bool LOptionalExtrasDialog::Run(HWND owner) {
  // chosen_ is set only by OnOK, so declining gives false even though those buttons end the dialog
  // with 2.
  return RunModalTemplateDlu(this, owner, kWidth, DialogHeight(offer_.Count())) && chosen_ != 0;
}

void LOptionalExtrasDialog::OnInitDialog() {
  HWND window = Window();
  SetWindowTextW(window, L"Optional Extras for Kestrova");
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
  LOGFONTW face = {};
  // The bold font is a copy of the dialog's own with only the weight changed. If this fails, bold_
  // stays null and the titles keep the normal font.
  if (font && GetObjectW(font, sizeof face, &face)) {
    face.lfWeight = FW_BOLD;
    bold_ = CreateFontIndirectW(&face);
  }
  const DWORD child = WS_CHILD | WS_VISIBLE;
  CreateChildControl(this, L"Static",
                     L"These options are not required for Kestrova to function. They are optional extras that may "
                     L"complement Kestrova and provide additional functionality.\r\n\r\nSelect the tools you would "
                     L"like to use:",
                     L_EXTRAS_LABEL, child, 0);
  DlgMoveItemDlgUnits(this, L_EXTRAS_LABEL, 10, 7, kWidth - 20, 32);
  // The box is created even when it is not offered, just without WS_VISIBLE, so ShowBoxes can set
  // it without a special case.
  CreateChildControl(this, L"Button", L"Select all", L_EXTRAS_SELECT_ALL,
                     (offer_.ShowsSelectAll() ? child : WS_CHILD) | WS_TABSTOP | BS_AUTOCHECKBOX, 0);
  DlgMoveItemDlgUnits(this, L_EXTRAS_SELECT_ALL, 10, 42, 100, 10);
  const bool byMaker = !SVarIsOn(L"E3rd");
  for (int k = 0; k < offer_.Count(); ++k) {
    const LOptionalProgram& row = L_OPTIONAL_PROGRAMS[offer_.Row(k)];
    const int y = kRowTop + kRowStep * k;
    // Each control's id is the first id of its range plus the row, which lets OnCommand work back
    // to the row. Titles have 330 to 339 before the texts begin at 340, so the ranges stay apart
    // for up to ten rows.
    const UINT box = L_EXTRAS_BOX_FIRST + UINT(k), title = L_EXTRAS_TITLE_FIRST + UINT(k);
    const UINT text = L_EXTRAS_TEXT_FIRST + UINT(k), maker = L_EXTRAS_MAKER_FIRST + UINT(k);
    CreateChildControl(this, L"Button", L"", box, child | WS_TABSTOP | BS_AUTOCHECKBOX, 0);
    DlgMoveItemDlgUnits(this, box, 10, y, 10, 10);
    // Without SS_NOTIFY a static control sends no STN_CLICKED, and a click on the text could not
    // tick the row.
    HWND titleWindow = CreateChildControl(this, L"Static", row.title, title, child | SS_NOTIFY, 0);
    if (bold_ && titleWindow) SendMessageW(titleWindow, WM_SETFONT, WPARAM(bold_), FALSE);
    DlgMoveItemDlgUnits(this, title, 22, y + 1, 120, 10);
    if (byMaker) {
      CreateChildControl(this, L"Static", L"by Qorvel Software", maker, child | SS_NOTIFY, 0);
      DlgMoveItemDlgUnits(this, maker, 145, y + 1, 100, 10);
    }
    CreateChildControl(this, L"Static", row.description, text, child | SS_NOTIFY, 0);
    DlgMoveItemDlgUnits(this, text, 22, y + 12, kWidth - 32, 18);
  }
  // Everything below the rows hangs on this value: with three rows it is 57 + 111 = 168, and the
  // buttons stand at 176.
  const int bottom = kRowTop + kRowStep * offer_.Count();
  CreateChildControl(this, L"Static", L"", L_EXTRAS_SEPARATOR, child | SS_ETCHEDHORZ, 0);
  DlgMoveItemDlgUnits(this, L_EXTRAS_SEPARATOR, 0, bottom, kWidth, 1);
  CreateChildControl(this, L"Button", L"Ask Me Later", L_EXTRAS_ASK_LATER, child | WS_TABSTOP, 0);
  DlgMoveItemDlgUnits(this, L_EXTRAS_ASK_LATER, kWidth - 190, bottom + 8, 60, 14);
  CreateChildControl(this, L"Button", L"No Thanks", L_EXTRAS_NO_THANKS, child | WS_TABSTOP, 0);
  DlgMoveItemDlgUnits(this, L_EXTRAS_NO_THANKS, kWidth - 125, bottom + 8, 60, 14);
  CreateChildControl(this, L"Button", L"OK", IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0);
  DlgMoveItemDlgUnits(this, IDOK, kWidth - 60, bottom + 8, 50, 14);
  ShowBoxes();
  CentreOnParent();
}

// Copies offer_ to the controls and must follow each change of it. OK is enabled only with
// something ticked, the two decline buttons only with nothing ticked, so an answer cannot
// contradict the boxes.
void LOptionalExtrasDialog::ShowBoxes() {
  HWND window = Window();
  for (int k = 0; k < offer_.Count(); ++k)
    CheckDlgButton(window, int(L_EXTRAS_BOX_FIRST) + k, offer_.Ticked(k) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(window, L_EXTRAS_SELECT_ALL, offer_.AllTicked() ? BST_CHECKED : BST_UNCHECKED);
  const bool any = offer_.AnyTicked();
  EnableWindow(GetDlgItem(window, IDOK), any);
  EnableWindow(GetDlgItem(window, L_EXTRAS_ASK_LATER), !any);
  EnableWindow(GetDlgItem(window, L_EXTRAS_NO_THANKS), !any);
}

void LOptionalExtrasDialog::OnCommand(UINT id, UINT code) {
  // BN_CLICKED and STN_CLICKED are both 0, so the id ranges tell boxes from texts. A click on id
  // 342 falls in the text range and toggles row 2.
  const int count = offer_.Count();
  if (id >= L_EXTRAS_BOX_FIRST && id < L_EXTRAS_BOX_FIRST + UINT(count) && code == BN_CLICKED) {
    offer_.Toggle(int(id - L_EXTRAS_BOX_FIRST));
  } else if (code == STN_CLICKED && ((id >= L_EXTRAS_TITLE_FIRST && id < L_EXTRAS_TITLE_FIRST + UINT(count)) ||
                                     (id >= L_EXTRAS_TEXT_FIRST && id < L_EXTRAS_TEXT_FIRST + UINT(count)) ||
                                     (id >= L_EXTRAS_MAKER_FIRST && id < L_EXTRAS_MAKER_FIRST + UINT(count)))) {
    // A click on a row's title or description ticks its box too.
    offer_.Toggle(int(id >= L_EXTRAS_MAKER_FIRST   ? id - L_EXTRAS_MAKER_FIRST
                      : id >= L_EXTRAS_TEXT_FIRST ? id - L_EXTRAS_TEXT_FIRST
                                                  : id - L_EXTRAS_TITLE_FIRST));
  } else if (id == L_EXTRAS_SELECT_ALL && code == BN_CLICKED) {
    // An automatic check box has already changed its state when the click is reported, so what it
    // shows now is what the user wants for all rows.
    offer_.SetAll(IsDlgButtonChecked(Window(), L_EXTRAS_SELECT_ALL) == BST_CHECKED);
  } else if (id == L_EXTRAS_ASK_LATER || id == L_EXTRAS_NO_THANKS) {
    // The decline buttons are disabled while something is ticked; this check holds the same rule
    // should the command arrive another way.
    if (offer_.AnyTicked()) return;
    RecordOfferAnswer(id == L_EXTRAS_NO_THANKS ? L_OFFER_NO_THANKS : L_OFFER_ASK_LATER);
    answered_ = true;
    EndModal(2);
    return;
  } else {
    return;
  }
  // A click on a text leaves the box itself unchanged, and one row can change "Select all" and the
  // buttons, so everything is set again.
  ShowBoxes();
}

// Refuses while nothing is ticked and records nothing then. Otherwise it stores the mask, which
// Run and RunOptionalExtras rely on after the dialog has closed.
bool LOptionalExtrasDialog::OnOK() {
  if (!offer_.AnyTicked()) return false;
  RecordOfferAnswer(L_OFFER_TAKEN);
  answered_ = true;
  chosen_ = offer_.ChosenMask();
  return true;
}

bool LOptionalExtrasDialog::OnCancel() {
  // Closing the dialog without an answer counts as "Ask Me Later".
  if (!answered_) RecordOfferAnswer(L_OFFER_ASK_LATER);
  return true;
}

INT_PTR LOptionalExtrasDialog::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // White behind the rows and their texts.
  if (message == WM_CTLCOLORDLG || message == WM_CTLCOLORSTATIC || message == WM_CTLCOLORBTN) {
    // The text background has to match the returned brush, or the texts would stand on blocks of
    // another colour. The brush is a stock object and needs no deleting.
    SetBkColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
    return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
  }
  return LDialog::DialogProc(message, wParam, lParam);
}

bool RunOptionalExtras(HWND owner) {
  int rows[L_OPTIONAL_OFFER_MAX];
  const int count = FindOfferablePrograms(InstalledHere, IsUserAdmin(), rows);
  // With nothing to offer, no dialog appears and no answer is recorded.
  if (count == 0) return false;
  LOptionalExtrasDialog offer(rows, count);
  if (!offer.Run(owner)) return false;
  // installed is left out and starts at 0 from its own initializer.
  LExtrasInstallTask task{owner, offer.ChosenMask()};
  return RunTaskWithProgress(owner, L"Optional Programs and Extras", task) == 0;
}
