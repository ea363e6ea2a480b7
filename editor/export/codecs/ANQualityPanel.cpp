// The quality-or-bit-rate panel of the 3GP, Blu-ray and "Encoding Settings"
// dialogs: a child dialog over its host's frame control that edits one
// quality group.
#include "export/codecs/ANCodecControls.h"
#include "export/codecs/ANCodecDialogIds.h"
#include "export/codecs/ANCodecDialogs.h"
#include "ui/controls/LDialogCombos.h"
#include "ui/controls/LTooltips.h"

namespace {
// The closing 0 ends the table, which is passed on without a count.
const int32_t kPanelRates[] = {40000, 25000, 10000, 5000, 2000, 1000, 500, 0};
}

// The panel keeps only the pointer and writes through it in Store, so the group has to outlive the
// panel.
QualityPanel::QualityPanel(LQualityGroup* group) : group_(group) {}

bool QualityPanel::Create(LWindow* host, UINT frameId) {
  HWND frame = GetDlgItem(host->Window(), frameId);
  if (!frame) return false;
  DisableDarkTheme(this);
  // The pointer becomes a plain integer on its way through lParam. Casting to LWindow* first
  // matters, since the receiver has to turn it back into exactly the type it was made from.
  HWND panel = CreateDialogParamW(GetModuleHandleW(nullptr), L"CODEC_QUALITY_PANEL", host->Window(), &SharedDialogProc,
                                  reinterpret_cast<LPARAM>(static_cast<LWindow*>(this)));
  if (!panel) return false;
  RECT rect = {};
  GetWindowRect(frame, &rect);
  // The two points are the corners of the rectangle, moved from screen to host client coordinates,
  // in which a child window is placed.
  MapWindowPoints(nullptr, host->Window(), reinterpret_cast<POINT*>(&rect), 2);
  // Above the host's group boxes, which would otherwise take its clicks.
  SetWindowPos(panel, HWND_TOP, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
               SWP_NOACTIVATE | SWP_SHOWWINDOW);
  return true;
}

void QualityPanel::OnInitDialog() {
  CodecFillQualityList(this, IDC_QUALITY_BITRATE, kPanelRates);
  CodecFillLosslessList(this, IDC_QUALITY_LOSSLESS);
  Fill();
}

void QualityPanel::Fill() {
  // Before Create has made the window there is nothing to fill, so the call does nothing.
  if (!Window()) return;
  CodecFillQualityList(this, IDC_QUALITY_BITRATE, kPanelRates);
  CodecShowQuality(this, IDC_QUALITY_BITRATE, *group_);
  // A stored type outside 0 to 2 is shown as entry 0; a 7, for example, selects the first entry.
  const int type = group_->losslessType >= 0 && group_->losslessType <= 2 ? group_->losslessType : 0;
  ComboSetCurSel(this, IDC_QUALITY_LOSSLESS, type);
}

// Return pressed inside the panel arrives here rather than at the host. It is posted on as the
// host's own OK, and false keeps the panel from ending by itself.
bool QualityPanel::OnOK() {
  PostMessageW(GetParent(Window()), WM_COMMAND, IDOK, 0);
  return false;
}

bool QualityPanel::OnCancel() {
  PostMessageW(GetParent(Window()), WM_COMMAND, IDCANCEL, 0);
  return false;
}

void QualityPanel::OnCommand(UINT id, UINT code) {
  if (id == IDC_QUALITY_BITRATE && code == CBN_KILLFOCUS) CodecAppendKbps(this, id);
}

bool QualityPanel::Store(LWindow* reportTo) {
  wchar_t text[260];
  CodecItemText(this, IDC_QUALITY_BITRATE, text);
  // The text is read into a copy, so a refusal leaves the host's group untouched.
  LQualityGroup group = *group_;
  const ANCodecCheck check = ReadQualityPanelText(text, &group, IDC_QUALITY_BITRATE);
  if (!check.ok) {
    // The balloon belongs to the panel, since the refused control is a child of the panel and not
    // of the host.
    DlgShowBalloonWarning(this, check.control, check.message, nullptr);
    (void)reportTo;
    return false;
  }
  const HWND lossless = GetDlgItem(Window(), IDC_QUALITY_LOSSLESS);
  const int selected = ComboGetCurSel(this, IDC_QUALITY_LOSSLESS);
  // IsWindowVisible is also false when a parent is hidden, so storing while the panel is hidden
  // writes 0 as the lossless type.
  group.losslessType = IsWindowEnabled(lossless) && IsWindowVisible(lossless) && selected >= 0 ? selected : 0;
  *group_ = group;
  return true;
}

void QualityPanel::Show(bool show) {
  if (Window()) ShowWindow(Window(), show ? SW_SHOW : SW_HIDE);
}
