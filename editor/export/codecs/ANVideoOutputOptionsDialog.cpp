// "Video Output Options": resizing (with the aspect lock) and the frame-rate
// limit of the formats without a codec dialog of their own.
#include <commctrl.h>

#include <cwchar>

#include "export/codecs/ANCodecControls.h"
#include "export/codecs/ANCodecDialogIds.h"
#include "export/codecs/ANCodecDialogs.h"
#include "ui/controls/LDialogCombos.h"
#include "ui/controls/LDialogControls.h"
#include "ui/controls/LTooltips.h"
#include "ui/window/LMessageBoxes.h"

namespace {

// A fixed rate is shown as it is. A changeable one is raised to 10, the lowest rate the OK check
// takes, so a stored 5 appears as 10.00.
double ShownRate(const LVideoOutputSettings& s) {
  if (!s.frameRateChangeable) return s.fixedFrameRate;
  return s.frameRate > 10 ? s.frameRate : 10;
}

}  // namespace

VideoOutputOptionsDialog::VideoOutputOptionsDialog(LVideoOutputSettings* settings)
    : ANCodecDialog(L"CODEC_OUTPUT_OPTIONS", settings) {}

void VideoOutputOptionsDialog::Fill() {
  const LVideoOutputSettings& s = *settings_;
  // Setting the edits below raises EN_CHANGE, which OnCommand hands to LockAspect. Without this
  // flag, filling the width would recompute the height over the stored one.
  applying_ = true;
  DlgSetCheck(this, IDC_OUTPUT_RESIZE, s.resize);
  // The range binds the arrows of the spin control and not the typed text; a typed size is judged
  // by LockAspect and by the OK check.
  SendDlgItemMessageW(Window(), IDC_OUTPUT_WIDTH_SPIN, UDM_SETRANGE32, 1, 3840);
  SendDlgItemMessageW(Window(), IDC_OUTPUT_HEIGHT_SPIN, UDM_SETRANGE32, 1, 3840);
  SetDlgItemInt(Window(), IDC_OUTPUT_WIDTH, static_cast<UINT>(s.width), FALSE);
  SetDlgItemInt(Window(), IDC_OUTPUT_HEIGHT, static_cast<UINT>(s.height), FALSE);
  DlgSetCheck(this, IDC_OUTPUT_KEEP_RATIO, s.keepRatio);
  static const wchar_t* const kRatios[] = {L"4:3 (Standard TV)", L"16:9 (Widescreen TV)", L"21:9 (Ultra-widescreen TV)",
                                           nullptr};
  CodecFillTexts(this, IDC_OUTPUT_RATIO, kRatios);
  // The ratio itself is not read from a stored choice but found from the size: 1920 by 1080
  // selects entry 1, and a size that fits no entry, such as 1000 by 1000, selects entry 0.
  ComboSetCurSel(this, IDC_OUTPUT_RATIO, OutputRatioEntry(s.width, s.height));
  DlgSetCheck(this, IDC_OUTPUT_LIMIT_RATE, s.frameRateChangeable && s.changeFrameRate);
  wchar_t rate[64];
  swprintf(rate, 64, L"%.2f", ShownRate(s));
  SetDlgItemTextW(Window(), IDC_OUTPUT_RATE, rate);

  HWND* tips = TooltipSlot();
  DlgAddItemTooltip(this, tips, IDC_OUTPUT_RESIZE, L"Check this to resize the output video (ie change its resolution)");
  DlgAddItemTooltip(this, tips, IDC_OUTPUT_WIDTH, L"This is the new width of the output video.");
  DlgAddItemTooltip(this, tips, IDC_OUTPUT_HEIGHT, L"This is the new height of the output video.");
  // Both rate controls carry a tip in either case: what they do when the rate can be changed, or
  // why they are locked when it cannot.
  if (s.frameRateChangeable) {
    DlgAddItemTooltip(this, tips, IDC_OUTPUT_LIMIT_RATE,
                      L"Check this to change how many frames per second the video is played at (a standard movie is "
                      L"shown at 24 fps)");
    DlgAddItemTooltip(this, tips, IDC_OUTPUT_RATE, L"This is the new framerate the output video will have");
  } else {
    wchar_t fixed[128];
    swprintf(fixed, 128, L"The current format only supports a fixed framerate of %.2f FPS", s.fixedFrameRate);
    DlgAddItemTooltip(this, tips, IDC_OUTPUT_LIMIT_RATE, fixed);
    DlgAddItemTooltip(this, tips, IDC_OUTPUT_RATE, fixed);
  }
  applying_ = false;
  // This reads the check boxes back from the window, so it has to come after they are set.
  UpdateControls();
}

// The enabled states follow from the boxes as they stand in the window, not from the stored
// record, so they also fit changes that are not stored yet.
void VideoOutputOptionsDialog::UpdateControls() {
  if (!Window()) return;
  const bool resize = DlgGetCheck(this, IDC_OUTPUT_RESIZE);
  DlgEnableItem(this, IDC_OUTPUT_WIDTH, resize);
  DlgEnableItem(this, IDC_OUTPUT_WIDTH_SPIN, resize);
  DlgEnableItem(this, IDC_OUTPUT_HEIGHT, resize);
  DlgEnableItem(this, IDC_OUTPUT_HEIGHT_SPIN, resize);
  DlgEnableItem(this, IDC_OUTPUT_KEEP_RATIO, resize);
  // The ratio list needs both boxes: a lock without resizing has nothing to act on.
  DlgEnableItem(this, IDC_OUTPUT_RATIO, resize && DlgGetCheck(this, IDC_OUTPUT_KEEP_RATIO));
  const bool changeable = settings_->frameRateChangeable;
  DlgEnableItem(this, IDC_OUTPUT_LIMIT_RATE, changeable);
  DlgEnableItem(this, IDC_OUTPUT_RATE, changeable && DlgGetCheck(this, IDC_OUTPUT_LIMIT_RATE));
}

// Recomputes one side from the other under the chosen ratio. applying_ stops the recursion, since
// each SetDlgItemInt below raises EN_CHANGE and would come back here.
void VideoOutputOptionsDialog::LockAspect(bool widthChanged) {
  if (applying_ || !DlgGetCheck(this, IDC_OUTPUT_KEEP_RATIO)) return;
  applying_ = true;
  // No success flag is asked for, so an empty field reads as 0. The lock then holds it to 1, and
  // because limited is 1 too, the field just emptied is not written over while the user types.
  int32_t width = static_cast<int32_t>(GetDlgItemInt(Window(), IDC_OUTPUT_WIDTH, nullptr, FALSE));
  int32_t height = static_cast<int32_t>(GetDlgItemInt(Window(), IDC_OUTPUT_HEIGHT, nullptr, FALSE));
  const int32_t typed = widthChanged ? width : height;
  const int entry = ComboGetCurSel(this, IDC_OUTPUT_RATIO);
  // A list without a selection gives a negative entry and is treated as entry 0, 4:3.
  ApplyAspectLock(entry < 0 ? 0 : entry, widthChanged, &width, &height);
  // The side being typed is rewritten only when the lock moved it beyond
  // the 1 to 3840 limit (the other side would pass 3840): rewriting it on
  // every key would fight the typing.
  const int32_t limited = typed < 1 ? 1 : typed > 3840 ? 3840 : typed;
  if (widthChanged) {
    SetDlgItemInt(Window(), IDC_OUTPUT_HEIGHT, static_cast<UINT>(height), FALSE);
    if (width != limited) SetDlgItemInt(Window(), IDC_OUTPUT_WIDTH, static_cast<UINT>(width), FALSE);
  } else {
    SetDlgItemInt(Window(), IDC_OUTPUT_WIDTH, static_cast<UINT>(width), FALSE);
    // A typed height of 3840 at 16:9 shows the case: limited is 3840, but the width would pass the
    // limit, so the lock returns 3840 by 2160 and the height field is rewritten to 2160.
    if (height != limited) SetDlgItemInt(Window(), IDC_OUTPUT_HEIGHT, static_cast<UINT>(height), FALSE);
  }
  applying_ = false;
}

void VideoOutputOptionsDialog::OnCommand(UINT id, UINT code) {
  ANCodecDialog::OnCommand(id, code);
  // EN_CHANGE comes with each key and with each step of the spin control, so the other side
  // follows at once.
  if ((id == IDC_OUTPUT_WIDTH || id == IDC_OUTPUT_HEIGHT) && code == EN_CHANGE) {
    LockAspect(id == IDC_OUTPUT_WIDTH);
  } else if (id == IDC_OUTPUT_KEEP_RATIO && code == BN_CLICKED) {
    // The click arrives both when the box is set and when it is cleared; LockAspect reads the box
    // and does nothing in the second case. When set, the width is kept and the height follows.
    LockAspect(true);
  } else if (id == IDC_OUTPUT_RATIO && code == CBN_SELCHANGE) {
    LockAspect(true);
  }
}

// Gathers the fields into one value record, lets CheckVideoOutputOptions judge it and store it
// into a copy, and takes the copy over only when nothing was refused.
bool VideoOutputOptionsDialog::OnOK() {
  wchar_t rate[64] = {};
  GetDlgItemTextW(Window(), IDC_OUTPUT_RATE, rate, 64);
  ANVideoOutputValues values;
  values.resize = DlgGetCheck(this, IDC_OUTPUT_RESIZE);
  BOOL read = FALSE;
  // The sizes are read as signed here, unlike in LockAspect, so a minus sign reaches the check as
  // a negative number.
  values.width = static_cast<int32_t>(GetDlgItemInt(Window(), IDC_OUTPUT_WIDTH, &read, TRUE));
  // Text that is no number counts as 0, which the check refuses while resizing is on and ignores
  // while it is off.
  if (!read) values.width = 0;
  values.height = static_cast<int32_t>(GetDlgItemInt(Window(), IDC_OUTPUT_HEIGHT, &read, TRUE));
  if (!read) values.height = 0;
  values.keepRatio = DlgGetCheck(this, IDC_OUTPUT_KEEP_RATIO);
  values.limitRate = DlgGetCheck(this, IDC_OUTPUT_LIMIT_RATE);
  values.rateText = rate;
  // The memory warning comes before the evenness checks and does not stop
  // them; the record is written only when every check passes.
  LVideoOutputSettings* probe = new (std::nothrow) LVideoOutputSettings(*settings_);
  // Without memory for the copy there is nothing to check into, so the dialog stays open and the
  // settings are unchanged.
  if (!probe) return false;
  bool large = false;
  ANCodecCheck check = CheckVideoOutputOptions(values, probe, &large);
  if (large)
    ShowWarningMessage(Window(),
                       L"The specified resolution settings may require large amount of memory. If an error occurs, "
                       L"try to apply lower width and height.",
                       L"Kestrova Animation Software");
  const bool ok = Report(check);
  if (ok) *settings_ = *probe;
  delete probe;
  return ok;
}

bool RunVideoOutputOptionsDialog(HWND parent, LVideoOutputSettings* settings) {
  VideoOutputOptionsDialog dialog(settings);
  return dialog.Run(parent);
}
