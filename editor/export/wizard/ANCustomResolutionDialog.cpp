// "Custom Resolution": a width and a height, optionally tied by the ratio
// they had when the dialog opened.
#include <commctrl.h>

#include <cmath>
#include <cwchar>

#include "ANExportWizardPages.h"
#include "gen/LTextFormat.h"
#include "ui/controls/LDialogControls.h"
#include "ui/controls/LTooltips.h"

namespace {
// Lets the user type a width and a height and checks them before they replace the dialog's values.
// While the ratio box is ticked, OnCommand recomputes one field whenever the other changes, with
// updating_ stopping the recomputed field from answering back. OnOK first checks that each number
// lies within the field limit and then applies the smaller maximums through CustomResolutionError.
constexpr int32_t kMaxWidth = 1920;
constexpr int32_t kMaxHeight = 1080;
// Bounds the spin controls and the first check in OnOK, whose messages spell the number out and
// must change with it.
constexpr int32_t kFieldLimit = 65535;
}  // namespace

// Rounds to the nearest pixel: 854 at 1920/1080 is 480.375, so 480. Without a positive ratio the
// result is 0.
int32_t HeightForWidth(int32_t width, double ratio) {
  return ratio > 0 ? static_cast<int32_t>(std::lround(width / ratio)) : 0;
}

// The inverse is not exact after rounding: 480 at 1920/1080 is 853.33, so 853 and not the 854 that
// led to 480.
int32_t WidthForHeight(int32_t height, double ratio) {
  return ratio > 0 ? static_cast<int32_t>(std::lround(height * ratio)) : 0;
}

// Returns true when a size is refused. The width is tested first, so with both too large only the
// width is reported. widthField is set only on true, and lower bounds are left to the caller.
bool CustomResolutionError(int32_t width, int32_t height, wchar_t* text260, bool* widthField) {
  text260[0] = 0;
  if (width > kMaxWidth) {
    FormatTextW260(text260, L"Please enter a width that is no more than %d pixels.", kMaxWidth);
    *widthField = true;
    return true;
  }
  if (height > kMaxHeight) {
    FormatTextW260(text260, L"Please enter a height that is no more than %d pixels.", kMaxHeight);
    *widthField = false;
    return true;
  }
  return false;
}

CustomResolutionDialog::CustomResolutionDialog(int32_t width, int32_t height, bool keepRatio)
    : width_(width),
      height_(height) {
  // The ratio needs two positive sizes, which also avoids dividing by zero; OnCommand treats a
  // ratio of zero or less as not tied.
  if (keepRatio && width > 0 && height > 0) ratio_ = static_cast<double>(width) / height;
}

bool CustomResolutionDialog::Run(HWND parent) { return RunModalTemplateDlu(this, parent, 180, 84); }

void CustomResolutionDialog::OnInitDialog() {
  SetWindowTextW(Window(), L"Custom Resolution");
  const DWORD child = WS_CHILD | WS_VISIBLE;
  // The spin control writes its position into the edit field, without thousands separators because
  // the text is read back as a number.
  const DWORD spin = child | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS;
  CreateChildControl(this, L"Static", L"Width:", 0xFFFF, child, 0);
  DlgMoveItemDlgUnits(this, 0xFFFF, 10, 12, 40, 10);
  CreateChildControl(this, L"Edit", L"", AN_RES_WIDTH, child | WS_TABSTOP | WS_BORDER | ES_NUMBER, WS_EX_CLIENTEDGE);
  DlgMoveItemDlgUnits(this, AN_RES_WIDTH, 55, 10, 60, 13);
  CreateChildControl(this, L"msctls_updown32", L"", AN_RES_WIDTH_SPIN, spin, 0);
  CreateChildControl(this, L"Static", L"Height:", 0xFFFE, child, 0);
  DlgMoveItemDlgUnits(this, 0xFFFE, 10, 30, 40, 10);
  CreateChildControl(this, L"Edit", L"", AN_RES_HEIGHT, child | WS_TABSTOP | WS_BORDER | ES_NUMBER, WS_EX_CLIENTEDGE);
  DlgMoveItemDlgUnits(this, AN_RES_HEIGHT, 55, 28, 60, 13);
  CreateChildControl(this, L"msctls_updown32", L"", AN_RES_HEIGHT_SPIN, spin, 0);
  CreateChildControl(this, L"Button", L"Keep aspect ratio", AN_RES_KEEP_RATIO, child | WS_TABSTOP | BS_AUTOCHECKBOX, 0);
  DlgMoveItemDlgUnits(this, AN_RES_KEEP_RATIO, 10, 46, 120, 10);
  CreateChildControl(this, L"Button", L"OK", IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0);
  DlgMoveItemDlgUnits(this, IDOK, 10, 64, 50, 14);
  CreateChildControl(this, L"Button", L"Cancel", IDCANCEL, child | WS_TABSTOP, 0);
  DlgMoveItemDlgUnits(this, IDCANCEL, 65, 64, 50, 14);
  CreateChildControl(this, L"Button", L"Help", IDHELP, child | WS_TABSTOP, 0);
  DlgMoveItemDlgUnits(this, IDHELP, 120, 64, 50, 14);
  const HWND window = Window();
  for (UINT spinId : {AN_RES_WIDTH_SPIN, AN_RES_HEIGHT_SPIN}) {
    // Relies on each edit's id being one below that of its spin control. The edits are already in
    // place, since the spin control aligns itself to its buddy here.
    SendDlgItemMessageW(window, spinId, UDM_SETBUDDY, WPARAM(GetDlgItem(window, spinId - 1)), 0);
    SendDlgItemMessageW(window, spinId, UDM_SETRANGE32, 1, kFieldLimit);
  }
  // Setting the positions changes the edit texts and sends EN_CHANGE; the flag makes OnCommand
  // ignore that.
  updating_ = true;
  SendDlgItemMessageW(window, AN_RES_WIDTH_SPIN, UDM_SETPOS32, 0, width_);
  SendDlgItemMessageW(window, AN_RES_HEIGHT_SPIN, UDM_SETPOS32, 0, height_);
  updating_ = false;
  CheckDlgButton(window, AN_RES_KEEP_RATIO, ratio_ > 0 ? BST_CHECKED : BST_UNCHECKED);
  EnableWindow(GetDlgItem(window, AN_RES_KEEP_RATIO), ratio_ > 0);
  CentreOnParent();
}

void CustomResolutionDialog::OnCommand(UINT id, UINT code) {
  if (code != EN_CHANGE || updating_ || ratio_ <= 0) return;
  if (id != AN_RES_WIDTH && id != AN_RES_HEIGHT) return;
  if (IsDlgButtonChecked(Window(), AN_RES_KEEP_RATIO) != BST_CHECKED) return;
  BOOL ok = FALSE;
  const int value = static_cast<int>(GetDlgItemInt(Window(), id, &ok, FALSE));
  // An empty field or a zero during typing leaves the other field alone.
  if (!ok || value <= 0) return;
  // The other field follows without feeding back into this one.
  updating_ = true;
  if (id == AN_RES_WIDTH) {
    SetDlgItemInt(Window(), AN_RES_HEIGHT, UINT(HeightForWidth(value, ratio_)), FALSE);
  } else {
    SetDlgItemInt(Window(), AN_RES_WIDTH, UINT(WidthForHeight(value, ratio_)), FALSE);
  }
  // The edit sends EN_CHANGE before SetDlgItemInt returns, so the flag can be cleared at once.
  updating_ = false;
}

bool CustomResolutionDialog::OnOK() {
  BOOL okWidth = FALSE, okHeight = FALSE;
  const int32_t width = static_cast<int32_t>(GetDlgItemInt(Window(), AN_RES_WIDTH, &okWidth, FALSE));
  const int32_t height = static_cast<int32_t>(GetDlgItemInt(Window(), AN_RES_HEIGHT, &okHeight, FALSE));
  // An unsigned entry too large for int32_t, such as 3000000000, turns negative in the cast and is
  // refused by the lower bound.
  if (!okWidth || width < 1 || width > kFieldLimit) {
    DlgShowBalloonWarning(this, AN_RES_WIDTH, L"Please enter a width between 1 and 65535.", L"Custom Resolution");
    return false;
  }
  if (!okHeight || height < 1 || height > kFieldLimit) {
    DlgShowBalloonWarning(this, AN_RES_HEIGHT, L"Please enter a height between 1 and 65535.", L"Custom Resolution");
    return false;
  }
  wchar_t message[260];
  bool widthField = false;
  if (CustomResolutionError(width, height, message, &widthField)) {
    DlgShowBalloonWarning(this, widthField ? AN_RES_WIDTH : AN_RES_HEIGHT, message, L"Custom Resolution");
    return false;
  }
  // Reached only when both values passed, so the two members change together or not at all.
  width_ = width;
  height_ = height;
  return true;
}

void CustomResolutionDialog::OnHelp() { OpenHelpTopic(L"resolution"); }
