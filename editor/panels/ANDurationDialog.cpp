/*
 * Runs one modal dialog in two forms, picked at construction: a spin field of seconds, or a
 * timecode label that can be dragged or edited in place. The duration is kept in milliseconds. In
 * timecode mode the label's text is the working value: drags, in-place edits and OK all start from
 * it, and ShowValue writes it anew after each accepted change. In seconds mode the field is read
 * only at OK. RunDurationDialog returns the stored duration after OK and otherwise the one it was
 * given.
 */
#include "panels/ANDurationDialog.h"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <cwctype>

#include "timeline/ANTimecode.h"
#include "ui/controls/LDialogControls.h"
#include "ui/controls/LDialogUnits.h"
#include "ui/controls/LTooltips.h"

namespace {

// Shared by the parser and the spin field, so that both stop at the same value; as milliseconds it
// is 10,000,000, well inside 32 bits.
constexpr double kMaximumSeconds = 10000;

}  // namespace

int ParseDurationSeconds(const wchar_t* text, int32_t* ms) {
  if (!text) return kDurationInvalidCharacters;
  while (iswspace(*text)) ++text;
  wchar_t* end = nullptr;
  const double seconds = wcstod(text, &end);
  if (end == text) return kDurationInvalidCharacters;
  while (iswspace(*end)) ++end;
  // wcstod also takes "inf" and "nan" and turns an overflowing number into infinity; all of these
  // are refused here, before the clamp could make 10,000 seconds of an infinity.
  if (*end || !std::isfinite(seconds)) return kDurationInvalidCharacters;
  // "1.5" gives 1500 and "20000" gives 10000000. "-3" is clamped to 0 and "0.0004" truncates to 0,
  // so both end as too short rather than as invalid text.
  const int32_t value = int32_t(std::trunc(std::clamp(seconds, 0.0, kMaximumSeconds) * 1000));
  if (value <= 0) return kDurationTooShort;
  if (ms) *ms = value;
  return kDurationSecondsOk;
}

int32_t DraggedDuration(int32_t ms, int pixels, int32_t maximum) {
  // Widened before the multiplication, since some 2.2 million pixels times 1,000 would overflow 32
  // bits. From 5000 ms, -7 pixels give -2000, which is clamped to 0.
  const int64_t moved = int64_t(ms) + int64_t(pixels) * 1000;
  // A negative maximum counts as 0: std::clamp needs an upper bound that is not below the lower
  // one.
  return int32_t(std::clamp<int64_t>(moved, 0, std::max<int32_t>(maximum, 0)));
}

ANDurationDialog::ANDurationDialog(const wchar_t* title, const wchar_t* helpTopic, int32_t maximumMs, bool secondsMode,
                                   double rate, int32_t durationMs)
    : duration_(durationMs), maximum_(maximumMs), rate_(rate > 0 ? rate : 30), secondsMode_(secondsMode) {
  // A null title or topic becomes an empty text, as %ls needs a string.
  swprintf(title_, 260, L"%ls", title ? title : L"");
  swprintf(helpTopic_, 260, L"%ls", helpTopic ? helpTopic : L"");
}

bool ANDurationDialog::Run(HWND parent) { return RunModalTemplateDlu(this, parent, 175, 60); }

void ANDurationDialog::OnInitDialog() {
  SetWindowTextW(Window(), title_);
  const DWORD child = WS_CHILD | WS_VISIBLE;
  CreateChildControl(this, L"Static", secondsMode_ ? L"Duration in seconds:" : L"Timecode:", kLabel, child, 0);
  if (secondsMode_) {
    DlgMoveItemDlgUnits(this, kLabel, 20, 12, 75, 10);
    // A spin field of seconds with three decimals, 0 to 10,000.
    CreateChildControl(this, UPDOWN_CLASSW, L"", kSecondsUpDown, child | UDS_ALIGNRIGHT | UDS_ARROWKEYS, 0);
    CreateChildControl(this, L"Edit", L"", kSeconds, child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL,
                       WS_EX_CLIENTEDGE);
    DlgMoveItemDlgUnits(this, kSeconds, 98, 10, 57, 13);
    seconds_.decimals = 3;
    seconds_.minimum = 0;
    seconds_.maximum = kMaximumSeconds;
    seconds_.step = 1;
    AttachFloatSpin(kSecondsUpDown, &seconds_, this);
    // The field shows seconds, so 2500 ms appears as 2.5; the limits and decimals are set before
    // the spin is attached and given its value.
    seconds_.SetValue(duration_ / 1000.0);
  } else {
    DlgMoveItemDlgUnits(this, kLabel, 35, 12, 45, 10);
    // The value is clicked to be edited in place.
    CreateChildControl(this, L"Static", L"", kValue, child | SS_NOTIFY | SS_NOPREFIX, 0);
    DlgMoveItemDlgUnits(this, kValue, 85, 12, 55, 10);
    ShowValue();
  }
  ANTimecodeEdit::Create(kInlineEdit, &edit_, this);
  CreateChildControl(this, L"Static", L"", kSeparator, child | SS_ETCHEDHORZ, 0);
  DlgMoveItemDlgUnits(this, kSeparator, 7, 32, 161, 1);
  CreateChildControl(this, L"Button", L"OK", IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0);
  DlgMoveItemDlgUnits(this, IDOK, 10, 39, 50, 14);
  CreateChildControl(this, L"Button", L"Cancel", IDCANCEL, child | WS_TABSTOP, 0);
  DlgMoveItemDlgUnits(this, IDCANCEL, 64, 39, 50, 14);
  CreateChildControl(this, L"Button", L"Help", IDHELP, child | WS_TABSTOP, 0);
  DlgMoveItemDlgUnits(this, IDHELP, 118, 39, 50, 14);
  CentreOnParent();
}

// Pairs with the ANTimecodeEdit::Create call in OnInitDialog, which runs in both modes.
void ANDurationDialog::OnDestroy() { ANTimecodeEdit::Reset(&edit_); }

void ANDurationDialog::ShowValue() {
  wchar_t text[260];
  SetDlgItemTextW(Window(), kValue, FormatTimecode(text, duration_, rate_));
}

void ANDurationDialog::DragValue(int pixels) {
  wchar_t text[260] = L"";
  GetDlgItemTextW(Window(), kValue, text, 260);
  int32_t shown = duration_;
  // The drag starts from the shown text, not from duration_; a text that does not parse leaves
  // both as they were.
  if (ParseTimecode(text, &shown, rate_) != kTimecodeParsed) return;
  // Movements add up, because each message starts from the value the last one showed: 3 pixels and
  // then 2 add 5 seconds, up to the maximum.
  duration_ = DraggedDuration(shown, pixels, maximum_);
  ShowValue();
}

INT_PTR ANDurationDialog::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == LWM_NOTIFY_BASE + 6001 && wParam == kValue && !secondsMode_) {
    DragValue(int(lParam));
    return 1;
  }
  return LDialog::DialogProc(message, wParam, lParam);
}

void ANDurationDialog::OnCommand(UINT id, UINT notificationCode) {
  if (secondsMode_) return;
  if (id == kValue && notificationCode == STN_CLICKED) {
    wchar_t text[260] = L"";
    GetDlgItemTextW(Window(), kValue, text, 260);
    ANTimecodeEdit::BeginEdit(text, 0, maximum_, DlgUnitsToPixelsX(Window(), 50), false, kValue, &edit_);
  } else if (id == kTimecodeEditAccept) {
    int32_t ms = duration_;
    // A negative result means no value was taken, so duration_ and the label stay unchanged.
    if (ANTimecodeEdit::EndEditTimecode(rate_, &ms, &edit_) >= 0) {
      duration_ = ms;
      ShowValue();
    }
  } else if (id == kTimecodeEditCancel) {
    ANTimecodeEdit::Cancel(&edit_);
  }
}

bool ANDurationDialog::OnOK() {
  if (secondsMode_) {
    wchar_t text[64] = L"";
    GetDlgItemTextW(Window(), kSeconds, text, 64);
    int32_t ms = 0;
    const int result = ParseDurationSeconds(text, &ms);
    if (result == kDurationTooShort) {
      DlgShowBalloonWarning(this, kSeconds, L"Duration of slide must be at least 1 millisecond", nullptr);
      return false;
    }
    if (result == kDurationInvalidCharacters) {
      DlgShowBalloonWarning(this, kSeconds, L"Invalid character(s) found in the field", nullptr);
      return false;
    }
    duration_ = ms;
    return true;
  }
  // An edit still open is taken first, as a click outside it would.
  if (edit_.targetId >= 0) OnCommand(kTimecodeEditAccept, 0);
  // A targetId of 0 or more marks an open edit. If it is still open after the accept, its text was
  // not taken, and OK must not go on with the older value in the label.
  if (edit_.targetId >= 0) return false;
  wchar_t text[260] = L"";
  GetDlgItemTextW(Window(), kValue, text, 260);
  int32_t ms = 0;
  if (!ValidateTimecodeText(text, this, kValue, &ms, rate_)) return false;
  duration_ = ms;
  return true;
}

void ANDurationDialog::OnHelp() { OpenHelpTopic(helpTopic_); }

int32_t RunDurationDialog(HWND parent, const wchar_t* title, const wchar_t* helpTopic, int32_t maximumMs,
                          bool secondsMode, double rate, int32_t durationMs) {
  ANDurationDialog dialog(title, helpTopic, maximumMs, secondsMode, rate, durationMs);
  // Drags and edits may already have changed the dialog's own duration by the time of a Cancel, so
  // the argument is returned instead. A caller cannot tell Cancel from an OK with the same value.
  return dialog.Run(parent) ? dialog.Duration() : durationMs;
}
