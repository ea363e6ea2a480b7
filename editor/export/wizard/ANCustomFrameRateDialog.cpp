// "Custom Frame Rate": a rate of 1 to 144 frames a second with three
// decimals, and whether it is constant.
#include <cwchar>
#include <cwctype>

#include "ANExportWizardPages.h"
#include "gen/LTextFormat.h"
#include "ui/controls/LDialogControls.h"
#include "ui/controls/LTooltips.h"

// Asks for a frame rate and keeps it, rounded, with a constant-rate flag. OnOK passes the typed
// text to ParseFrameRateValue, which allows spaces around the number but no other characters. Only
// an accepted text changes rate_ and constant_; a refused one leaves the dialog open.
bool ParseFrameRateValue(const wchar_t* text, double* rate) {
  if (!text) return false;
  while (iswspace(*text)) ++text;
  wchar_t* end = nullptr;
  const double value = wcstod(text, &end);
  if (end == text) return false;
  while (iswspace(*end)) ++end;
  // Written as a negated range so that NaN, which wcstod can return, fails as well.
  if (*end || !(value >= 1.0 && value <= 144.0)) return false;
  *rate = value;
  return true;
}

// A rate of zero or less, such as an unknown one, is shown as 25.
CustomFrameRateDialog::CustomFrameRateDialog(double frameRate, bool constantOnly)
    : rate_(frameRate > 0 ? frameRate : 25.0),
      constantOnly_(constantOnly) {}

bool CustomFrameRateDialog::Run(HWND parent) { return RunModalTemplateDlu(this, parent, 180, 66); }

void CustomFrameRateDialog::OnInitDialog() {
  SetWindowTextW(Window(), L"Custom Frame Rate");
  const DWORD child = WS_CHILD | WS_VISIBLE;
  CreateChildControl(this, L"Static", L"Frame rate:", 0xFFFF, child, 0);
  DlgMoveItemDlgUnits(this, 0xFFFF, 10, 12, 45, 10);
  wchar_t text[32];
  FormatTextW(text, 32, L"%.3f", rate_);
  CreateChildControl(this, L"Edit", text, AN_RATE_VALUE, child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL,
                     WS_EX_CLIENTEDGE);
  DlgMoveItemDlgUnits(this, AN_RATE_VALUE, 60, 10, 60, 13);
  CreateChildControl(this, L"Button", L"Constant frame rate", AN_RATE_CONSTANT, child | WS_TABSTOP | BS_AUTOCHECKBOX,
                     0);
  DlgMoveItemDlgUnits(this, AN_RATE_CONSTANT, 10, 28, 120, 10);
  CreateChildControl(this, L"Button", L"OK", IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0);
  DlgMoveItemDlgUnits(this, IDOK, 10, 46, 50, 14);
  CreateChildControl(this, L"Button", L"Cancel", IDCANCEL, child | WS_TABSTOP, 0);
  DlgMoveItemDlgUnits(this, IDCANCEL, 65, 46, 50, 14);
  CreateChildControl(this, L"Button", L"Help", IDHELP, child | WS_TABSTOP, 0);
  DlgMoveItemDlgUnits(this, IDHELP, 120, 46, 50, 14);
  // Checked before it may be disabled, so a dialog limited to constant rates shows a ticked box
  // that cannot be cleared.
  CheckDlgButton(Window(), AN_RATE_CONSTANT, BST_CHECKED);
  EnableWindow(GetDlgItem(Window(), AN_RATE_CONSTANT), !constantOnly_);
  CentreOnParent();
}

bool CustomFrameRateDialog::OnOK() {
  wchar_t text[64] = {};
  GetDlgItemTextW(Window(), AN_RATE_VALUE, text, 64);
  double rate = 0;
  if (!ParseFrameRateValue(text, &rate)) {
    DlgShowBalloonWarning(this, AN_RATE_VALUE, L"Please enter a frame rate between 1 and 144.", L"Custom Frame Rate");
    return false;
  }
  // Rounds to thousandths: 23.9764 becomes 23976.4, then 23976.9 after adding a half, is cut to
  // 23976 and gives 23.976. Adding a half suits positive values only, which the parser guarantees.
  rate_ = static_cast<double>(static_cast<int64_t>(rate * 1000.0 + 0.5)) / 1000.0;
  constant_ = constantOnly_ || IsDlgButtonChecked(Window(), AN_RATE_CONSTANT) == BST_CHECKED;
  return true;
}

void CustomFrameRateDialog::OnHelp() { OpenHelpTopic(L"framerate"); }
