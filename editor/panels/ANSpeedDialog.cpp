/*
 * Lets the user edit a speed factor as a whole percent plus a reverse tick. The factor is split
 * into those two parts when the dialog opens, and they are joined again only when "Set" accepts
 * the typed text. Until then the dialog keeps the factor it was given, so Reset and typing change
 * nothing but the controls.
 */
#include "panels/ANSpeedDialog.h"

#include <commctrl.h>

#include <cmath>
#include <cstdint>
#include <cwchar>
#include <cwctype>

#include "ui/controls/LDialogBars.h"
#include "ui/controls/LDialogControls.h"
#include "ui/controls/LTooltips.h"

// The sign is read after truncating: -0.5 gives 50 with reverse set, while -0.004 becomes -0.4,
// truncates to zero and counts as forward. Infinite and NaN factors give 0, and the magnitude is
// capped before the cast because converting a larger double to int is undefined.
int SpeedPercentOf(double factor, bool* reverse) {
  const double percent = std::isfinite(factor) ? std::trunc(factor * 100) : 0;
  if (reverse) *reverse = percent < 0;
  const double magnitude = std::fabs(percent);
  return magnitude > 2147483647.0 ? 2147483647 : int(magnitude);
}

int ParseSpeedPercent(const wchar_t* text) {
  if (!text) return 0;
  while (iswspace(*text)) ++text;
  int64_t value = 0;
  const wchar_t* p = text;
  // Once past 800 the value sticks at 801, so a digit string of any length cannot overflow: "9000"
  // runs 9, 90, 900, 801 and is returned as 800.
  for (; *p >= L'0' && *p <= L'9'; ++p) value = value > 800 ? 801 : value * 10 + (*p - L'0');
  if (p == text) return 0;
  while (iswspace(*p)) ++p;
  // Anything left after the number and its trailing blanks refuses the whole text, so "12a" and "1
  // 2" give 0 and not 12 or 1.
  if (*p) return 0;
  return value > 800 ? 800 : int(value);
}

double SpeedFactorOf(int percent, bool reverse) { return (reverse ? -percent : percent) * 0.01; }

bool ANSpeedDialog::Run(HWND parent) { return RunModalTemplateDlu(this, parent, 240, 75); }

void ANSpeedDialog::OnInitDialog() {
  SetWindowTextW(Window(), L"Speed Change");
  const DWORD child = WS_CHILD | WS_VISIBLE;
  CreateChildControl(this, L"Static", L"Speed (%):", kLabel, child, 0);
  DlgMoveItemDlgUnits(this, kLabel, 7, 11, 50, 10);
  CreateChildControl(this, UPDOWN_CLASSW, L"", kUpDown,
                     child | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_SETBUDDYINT | UDS_NOTHOUSANDS, 0);
  CreateChildControl(this, L"Edit", L"", kField, child | WS_TABSTOP | WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL,
                     WS_EX_CLIENTEDGE);
  DlgMoveItemDlgUnits(this, kField, 60, 9, 60, 13);
  CreateChildControl(this, L"Button", L"Reset", kReset, child | WS_TABSTOP, 0);
  DlgMoveItemDlgUnits(this, kReset, 127, 8, 50, 14);
  CreateChildControl(this, L"Button", L"Play in reverse", kReverse, child | WS_TABSTOP | BS_AUTOCHECKBOX, 0);
  DlgMoveItemDlgUnits(this, kReverse, 7, 29, 150, 10);
  CreateChildControl(this, L"Static", L"", kSeparator, child | SS_ETCHEDHORZ, 0);
  DlgMoveItemDlgUnits(this, kSeparator, 7, 46, 226, 1);
  CreateChildControl(this, L"Button", L"Set", IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0);
  DlgMoveItemDlgUnits(this, IDOK, 75, 54, 50, 14);
  CreateChildControl(this, L"Button", L"Cancel", IDCANCEL, child | WS_TABSTOP, 0);
  DlgMoveItemDlgUnits(this, IDCANCEL, 129, 54, 50, 14);
  CreateChildControl(this, L"Button", L"Help", IDHELP, child | WS_TABSTOP, 0);
  DlgMoveItemDlgUnits(this, IDHELP, 183, 54, 50, 14);
  UpDownSetup(this, kUpDown, 1, 800, 1);
  bool reverse = false;
  UpDownSetPos(this, kUpDown, SpeedPercentOf(factor_, &reverse));
  wchar_t text[32];
  swprintf(text, 32, L"%d", SpeedPercentOf(factor_, nullptr));
  SetDlgItemTextW(Window(), kField, text);  // also a percent beyond the up-down's range
  DlgSetCheck(this, kReverse, reverse);
  DlgAddItemTooltip(this, TooltipSlot(), kField, L"Enter the speed at which you want your object to play, in percents.");
  DlgAddItemTooltip(this, TooltipSlot(), kReverse, L"If this checkbox is checked, then the object will play in reverse.");
  DlgAddItemTooltip(this, TooltipSlot(), kReset, L"Reset values to defaults.");
  CentreOnParent();
}

// Only the controls are reset here; factor_ changes when OnOK reads them.
void ANSpeedDialog::OnCommand(UINT id, UINT notificationCode) {
  if (id != kReset || notificationCode != BN_CLICKED) return;
  UpDownSetPos(this, kUpDown, 100);
  SetDlgItemTextW(Window(), kField, L"100");
  DlgSetCheck(this, kReverse, false);
}

bool ANSpeedDialog::OnOK() {
  wchar_t text[64] = L"";
  GetDlgItemTextW(Window(), kField, text, 64);
  const int percent = ParseSpeedPercent(text);
  // ES_NUMBER blocks typed letters but not pasted ones, so the text can still be invalid here.
  // factor_ is left as it was in that case.
  if (percent == 0) {
    DlgShowBalloonWarning(this, kField, L"Invalid speed", nullptr);
    return false;
  }
  factor_ = SpeedFactorOf(percent, DlgGetCheck(this, kReverse));
  return true;
}

void ANSpeedDialog::OnHelp() { OpenHelpTopic(L"speedchange"); }

double RunSpeedDialog(HWND parent, double factor) {
  ANSpeedDialog dialog(factor);
  return dialog.Run(parent) ? dialog.Factor() : factor;
}
