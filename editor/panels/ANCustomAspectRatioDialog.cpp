/*
 * Shows a modal dialog with two number fields and hands back the entered pair.
 * RunCustomAspectRatioDialog seeds the object with the caller's terms, and OnInitDialog shows
 * them, raised to at least 1. While the user types, OnCommand passes changes to KeepPositive; OnOK
 * makes the same check on both fields before it stores them, and only after an OK are the caller's
 * values written. ParseAspectTerm reads the text for both the checks and the result, and its 0
 * stands for "no usable number".
 */
#include "panels/ANCustomAspectRatioDialog.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "ui/controls/LDialogControls.h"

int ParseAspectTerm(const wchar_t* text) {
  if (!text) return 0;
  while (iswspace(*text)) ++text;
  // 64 bits leave room for the step before the cap: 2,147,483,647 times ten plus 9 still fits.
  // "3000000000" passes the cap at its last digit and becomes 2,147,483,647; further digits leave
  // it there.
  int64_t value = 0;
  const wchar_t* p = text;
  while (*p >= L'0' && *p <= L'9') {
    value = value * 10 + (*p - L'0');
    if (value > 2147483647) value = 2147483647;
    ++p;
  }
  if (p == text) return 0;
  while (iswspace(*p)) ++p;
  // Text left after the number voids it: "16 " gives 16, "16:9" gives 0.
  return *p ? 0 : int(value);
}

bool ANCustomAspectRatioDialog::Run(HWND parent) { return RunModalTemplateDlu(this, parent, 175, 60); }

void ANCustomAspectRatioDialog::OnInitDialog() {
  SetWindowTextW(Window(), L"Custom Aspect Ratio");
  const DWORD child = WS_CHILD | WS_VISIBLE;
  // One row: "Aspect Ratio:", the numerator, ":", the denominator; each
  // field 12 average characters (48 dialog units) wide.
  CreateChildControl(this, L"Static", L"Aspect Ratio:", kLabel, child, 0);
  DlgMoveItemDlgUnits(this, kLabel, 7, 12, 50, 10);
  wchar_t text[32];
  swprintf(text, 32, L"%d", std::max(numerator_, 1));
  CreateChildControl(this, L"Edit", text, kNumerator, child | WS_TABSTOP | WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL, 0);
  DlgMoveItemDlgUnits(this, kNumerator, 57, 10, 48, 13);
  CreateChildControl(this, L"Static", L":", kColon, child | SS_CENTER, 0);
  DlgMoveItemDlgUnits(this, kColon, 105, 12, 10, 10);
  swprintf(text, 32, L"%d", std::max(denominator_, 1));
  CreateChildControl(this, L"Edit", text, kDenominator, child | WS_TABSTOP | WS_BORDER | ES_NUMBER | ES_AUTOHSCROLL,
                     0);
  DlgMoveItemDlgUnits(this, kDenominator, 115, 10, 48, 13);
  for (UINT id : {kNumeratorUpDown, kDenominatorUpDown}) {
    HWND upDown = CreateChildControl(this, UPDOWN_CLASSW, L"", id,
                                     child | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_SETBUDDYINT | UDS_NOTHOUSANDS, 0);
    if (!upDown) continue;
    // Each field's id is its up-down's id plus 1 (105 and 106, 108 and 109), so the enum must keep
    // these pairs and the fields must exist by now. The range goes in before the position, which
    // is clamped to the range in force.
    SendMessageW(upDown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(GetDlgItem(Window(), int(id + 1))), 0);
    SendMessageW(upDown, UDM_SETRANGE32, 1, 2147483647);
    SendMessageW(upDown, UDM_SETPOS32, 0, LPARAM(FieldValue(id + 1)));
  }
  CreateChildControl(this, L"Static", L"", kSeparator, child | SS_ETCHEDHORZ, 0);
  DlgMoveItemDlgUnits(this, kSeparator, 7, 31, 161, 1);
  CreateChildControl(this, L"Button", L"OK", IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0);
  DlgMoveItemDlgUnits(this, IDOK, 43, 39, 30, 14);
  CreateChildControl(this, L"Button", L"Cancel", IDCANCEL, child | WS_TABSTOP, 0);
  DlgMoveItemDlgUnits(this, IDCANCEL, 77, 39, 50, 14);
  CreateChildControl(this, L"Button", L"Help", IDHELP, child | WS_TABSTOP, 0);
  DlgMoveItemDlgUnits(this, IDHELP, 131, 39, 37, 14);
  CentreOnParent();
}

int ANCustomAspectRatioDialog::FieldValue(UINT id) const {
  wchar_t text[64] = L"";
  GetDlgItemTextW(Window(), int(id), text, 64);
  return ParseAspectTerm(text);
}

void ANCustomAspectRatioDialog::KeepPositive(UINT id, bool emptyToo) {
  wchar_t text[64] = L"";
  GetDlgItemTextW(Window(), int(id), text, 64);
  bool blank = true;
  for (const wchar_t* p = text; *p; ++p) blank = blank && iswspace(*p);
  if (blank && !emptyToo) return;  // still being typed
  // Writing "1" raises EN_CHANGE again; that nested call reads 1 and changes nothing.
  if (ParseAspectTerm(text) <= 0) SetDlgItemTextW(Window(), int(id), L"1");
}

void ANCustomAspectRatioDialog::OnCommand(UINT id, UINT notificationCode) {
  if ((id == kNumerator || id == kDenominator) && (notificationCode == EN_CHANGE || notificationCode == EN_KILLFOCUS))
    KeepPositive(id, notificationCode == EN_KILLFOCUS);
}

bool ANCustomAspectRatioDialog::OnOK() {
  KeepPositive(kNumerator, true);
  KeepPositive(kDenominator, true);
  numerator_ = std::max(FieldValue(kNumerator), 1);
  denominator_ = std::max(FieldValue(kDenominator), 1);
  return true;
}

void ANCustomAspectRatioDialog::OnHelp() { OpenHelpTopic(L"aspect_ratio"); }

bool RunCustomAspectRatioDialog(HWND parent, int* numerator, int* denominator) {
  // Without a place for both results the dialog is not shown.
  if (!numerator || !denominator) return false;
  ANCustomAspectRatioDialog dialog(*numerator, *denominator);
  if (!dialog.Run(parent)) return false;
  *numerator = dialog.Numerator();
  *denominator = dialog.Denominator();
  return true;
}
