/*
 * Lets the user change a duration held in milliseconds and hands the result back without writing
 * it to the composition. duration_ is the working value, and ShowDuration writes it as a timecode
 * to the draggable text and to the grey text that replaces it while the fit button is on. Dragging
 * and OK parse that text again, so a change of duration_ has to be followed by ShowDuration. A
 * click on the text opens the edit, whose subclass procedure posts accept or cancel commands that
 * reach EndEdit through OnCommand.
 */
#include "panels/ANCompositionDurationDialog.h"

#include <algorithm>
#include <cwchar>

#include "gen/LLog.h"
#include "model/ANObject.h"
#include "model/ANProject.h"
#include "timeline/ANTimecode.h"
#include "ui/controls/LControlFactories.h"
#include "ui/controls/LDialogControls.h"
#include "ui/controls/LWindowSubclass.h"
#include "ui/draw/LGdiDrawContext.h"

namespace {

const wchar_t kOldProcProperty[] = L"OldWndProcInlineEdit";
const wchar_t kAcceptProperty[] = L"CommandIDAccept";
const wchar_t kCancelProperty[] = L"CommandIDCancel";

// The in-place edit: Enter, Tab and losing the focus accept, Escape cancels;
// each is a command to the dialog (the ids in the edit's properties).
LRESULT CALLBACK InlineEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  // A hidden edit posts nothing, so losing the focus counts as accepting just while the edit is
  // open.
  if (IsWindowVisible(edit)) {
    HWND dialog = GetParent(edit);
    const UINT accept = GetPropNumber(edit, kAcceptProperty), cancel = GetPropNumber(edit, kCancelProperty);
    switch (message) {
      // Without this answer the dialog would take Enter, Tab and Escape for its own buttons and
      // focus moves before the edit saw them.
      case WM_GETDLGCODE: return DLGC_WANTALLKEYS;
      case WM_KEYUP:
        // Posted, not sent, so the edit finishes this message before the dialog hides it. Enter
        // and the loss of the focus can both post accept; once the first has closed the edit,
        // EndEdit ignores the second.
        if (wParam == VK_RETURN || wParam == VK_TAB) PostMessageW(dialog, WM_COMMAND, accept, 0);
        if (wParam == VK_ESCAPE) PostMessageW(dialog, WM_COMMAND, cancel, 0);
        break;
      case WM_KILLFOCUS: PostMessageW(dialog, WM_COMMAND, accept, 0); break;
      default: break;
    }
  }
  return CallStoredWindowProc(edit, kOldProcProperty, message, wParam, lParam);
}

}  // namespace

int32_t LatestObjectEnd(const ANComposition* composition) {
  // Starting at 0 gives an empty or null composition the answer 0 and drops negative ends. The sum
  // is made in 64 bits: start 1000, in-point 200 and duration 5000 end at 6200, and a sum too
  // large for the result is cut instead of wrapping.
  int64_t latest = 0;
  for (ANObject* o = composition ? composition->FirstObject() : nullptr; o; o = o->NextObject())
    latest = std::max<int64_t>(latest, int64_t(o->start) + o->inPoint + o->duration);
  return int32_t(std::min<int64_t>(latest, 2147483647));
}

int32_t ClampCompositionDuration(int64_t ms) { return int32_t(std::clamp<int64_t>(ms, 0, kCompositionDurationMax)); }

// The product is made in 64 bits, so a long drag cannot wrap. 5000 ms dragged by -8 pixels gives
// -3000, which becomes 0.
int32_t DragCompositionDuration(int32_t ms, int pixels) { return ClampCompositionDuration(int64_t(ms) + int64_t(pixels) * 1000); }

// ------------------------------------------------------------ the value text

void ANDragValueText::SetText(const wchar_t* text) {
  swprintf(text_, 64, L"%ls", text ? text : L"");
  InvalidateWindow(this);
}

void ANDragValueText::Draw(LGdiDrawContext* context) {
  HDC dc = context->Dc();
  if (!dc) return;
  const bool enabled = !Window() || IsWindowEnabled(Window());
  context->FillRectGdi(GetSysColor(COLOR_BTNFACE), 0, 0, width, height);
  HFONT font = Owner() ? reinterpret_cast<HFONT>(SendMessageW(Owner()->Window(), WM_GETFONT, 0, 0)) : nullptr;
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, enabled ? RGB(0, 102, 204) : GetSysColor(COLOR_GRAYTEXT));
  RECT all = {0, 0, width, height};
  DrawTextW(dc, text_, -1, &all, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  if (old) SelectObject(dc, old);
}

void ANDragValueText::OnLButtonDown(int x, int y) {
  pressed_ = true;
  moved_ = false;
  last_ = {x, y};
  // With the capture, moves keep arriving while the pointer is outside the text, so a drag can be
  // longer than the text is wide.
  SetCapture(Window());
}

void ANDragValueText::OnMouseMove(int x, int y) {
  SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
  if (!pressed_ || (x == last_.x && y == last_.y)) return;
  // Right and down count as positive: from (10, 10) to (13, 9) the movement is 3 - 1 = 2, two
  // seconds more. Since last_ moves along, a report is the step since the previous one and not the
  // distance from the press.
  const int movement = (x - last_.x) + (y - last_.y);
  last_ = {x, y};
  // Set even when the two changes cancel out to 0, so that a diagonal move does not open the edit
  // on release.
  moved_ = true;
  NotifyParent(6001, WPARAM(GetDlgCtrlID(Window())), LPARAM(movement));
}

void ANDragValueText::OnLButtonUp(int, int) {
  if (!pressed_) return;
  pressed_ = false;
  ReleaseCapture();
  if (!moved_) SendMessageW(GetParent(Window()), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(Window()), 0), 0);
}

// ---------------------------------------------------------------- the dialog

ANCompositionDurationDialog::ANCompositionDurationDialog(ANComposition* composition)
    : composition_(composition), duration_(composition ? composition->duration : 0) {}

bool ANCompositionDurationDialog::Run(HWND parent) { return RunModalTemplateDlu(this, parent, 175, 70); }

double ANCompositionDurationDialog::Rate() const {
  // The fallback of 25 keeps a zero or negative rate out of the timecode conversions.
  return composition_ && composition_->format.frameRate > 0 ? composition_->format.frameRate : 25;
}

void ANCompositionDurationDialog::OnInitDialog() {
  SetWindowTextW(Window(), L"Composition duration");
  const DWORD child = WS_CHILD | WS_VISIBLE;
  AddStaticLabel(L"Timecode:", this, kLabel);
  AddCustomWindowControl(this, kValue);
  value_.Attach(this, kValue);
  CreateChildControl(this, L"Static", L"", kGreyValue, child | SS_LEFT, 0);
  HWND edit = CreateChildControl(this, L"Edit", L"", kEdit, WS_CHILD | WS_BORDER | ES_AUTOHSCROLL, 0);
  if (edit) {
    SetPropNumber(edit, kAcceptProperty, kAccept);
    SetPropNumber(edit, kCancelProperty, kCancelEdit);
    InstallSubclass(edit, kOldProcProperty, &InlineEditProc);
  }
  // A radio button that the dialog checks itself, so that a second click
  // can uncheck it and give the value back to the user.
  CreateChildControl(this, L"Button", L"Fit objects duration", kFit, child | WS_TABSTOP | BS_RADIOBUTTON, 0);
  CreateChildControl(this, L"Static", L"", kSeparator, child | SS_ETCHEDHORZ, 0);
  CreateChildControl(this, L"Button", L"OK", IDOK, child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0);
  CreateChildControl(this, L"Button", L"Cancel", IDCANCEL, child | WS_TABSTOP, 0);
  CreateChildControl(this, L"Button", L"Help", IDHELP, child | WS_TABSTOP, 0);
  // The test for an object matters: an empty composition of duration 0 would otherwise match the
  // latest end of 0 and start as fitted.
  const bool fitted = composition_ && composition_->FirstObject() && LatestObjectEnd(composition_) == duration_;
  DlgSetCheck(this, kFit, fitted);
  ShowDuration();
  UpdateControls();
  CentreOnParent();
}

void ANCompositionDurationDialog::ShowDuration() {
  wchar_t text[260];
  FormatTimecode(text, duration_, Rate());
  value_.SetText(text);
  DlgSetItemText(text, this, kGreyValue);
}

void ANCompositionDurationDialog::Layout() {
  // The label and the value centred as one row, the radio button below,
  // the separator 7 dialog units above the buttons.
  RECT unit = {0, 0, 4, 8};
  // After the mapping unit.right is the pixel width of 4 dialog units and unit.bottom the height
  // of 8, hence the factors such as 14 / 8 below. If they are 6 and 13, a button is 6 * 50 / 4 =
  // 75 pixels wide and 13 * 14 / 8 = 22 high.
  MapDialogRect(Window(), &unit);
  RECT client;
  GetClientRect(Window(), &client);
  const int labelWidth = DlgMeasureItemTextPadded(this, kLabel);
  const int valueWidth = unit.right * 12;  // "00:00:00.00" and a little room
  const int rowHeight = unit.bottom * 10 / 8;
  const int x = (client.right - labelWidth - unit.right - valueWidth) / 2;
  const int y = unit.bottom * 7 / 8;
  SetDlgItemPosSize(this, kLabel, x, y + 2, labelWidth, rowHeight);
  const int vx = x + labelWidth + unit.right;
  SetDlgItemPosSize(this, kValue, vx, y, valueWidth, rowHeight + 4);
  SetDlgItemPosSize(this, kGreyValue, vx, y + 2, valueWidth, rowHeight);
  SetDlgItemPosSize(this, kEdit, vx, y, unit.right * 50 / 4, rowHeight + 4);
  SetDlgItemPosSize(this, kFit, x, y + rowHeight + unit.bottom, unit.right * 32, rowHeight);
  const int buttonHeight = unit.bottom * 14 / 8, buttonWidth = unit.right * 50 / 4;
  const int by = client.bottom - unit.bottom * 7 / 8 - buttonHeight;
  SetDlgItemPosSize(this, kSeparator, unit.right * 7 / 4, by - unit.bottom * 7 / 8, client.right - unit.right * 14 / 4, 1);
  int bx = client.right - unit.right * 7 / 4 - buttonWidth;
  for (UINT id : {UINT(IDHELP), UINT(IDCANCEL), UINT(IDOK)}) {
    SetDlgItemPosSize(this, int(id), bx, by, buttonWidth, buttonHeight);
    bx -= buttonWidth + unit.right;
  }
}

void ANCompositionDurationDialog::UpdateControls() {
  const bool fit = DlgGetCheck(this, kFit);
  DlgEnableItem(this, kLabel, !fit);
  DlgEnableItem(this, kValue, !fit);
  DlgEnableItem(this, kFit, composition_ && composition_->FirstObject());
  // A true last argument hides the item. The draggable text gives way to the grey one when fitted
  // and to the edit while editing.
  DlgShowItem(this, kValue, fit || editing_);
  DlgShowItem(this, kGreyValue, !fit);
  if (GetDlgItem(Window(), int(kGreyValue))) {
    // The grey label's colour comes from WM_CTLCOLORSTATIC.
    InvalidateRect(GetDlgItem(Window(), int(kGreyValue)), nullptr, TRUE);
  }
  Layout();
}

void ANCompositionDurationDialog::BeginEdit() {
  HWND edit = GetDlgItem(Window(), int(kEdit));
  if (!edit || DlgGetCheck(this, kFit)) return;
  editing_ = true;
  SetWindowTextW(edit, value_.Text());
  DlgShowItem(this, kValue, true);
  ShowWindow(edit, SW_SHOW);
  SetFocus(edit);
  SendMessageW(edit, EM_SETSEL, 0, -1);
}

void ANCompositionDurationDialog::EndEdit(bool accept) {
  HWND edit = GetDlgItem(Window(), int(kEdit));
  if (!editing_ || !edit) return;
  if (accept) {
    wchar_t text[260] = L"";
    GetWindowTextW(edit, text, 260);
    int32_t ms = 0;
    if (!ValidateTimecodeText(text, this, kEdit, &ms, Rate())) {
      LogTextWithSuffix(L"Composition duration: refused: ", text);
      // The edit stays open with the value it started from.
      wchar_t previous[260];
      FormatTimecode(previous, duration_, Rate());
      SetWindowTextW(edit, previous);
      SendMessageW(edit, EM_SETSEL, 0, -1);
      return;
    }
    // A valid timecode beyond the limit is not refused but cut to three hours.
    duration_ = ClampCompositionDuration(ms);
  }
  editing_ = false;
  ShowWindow(edit, SW_HIDE);
  ShowDuration();
  UpdateControls();
}

INT_PTR ANCompositionDurationDialog::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP + 200 + 6001 && wParam == kValue) {
    int32_t ms = 0;
    // A drag goes on from the text shown, and a text that does not parse drops the step. Five
    // seconds on show and a movement of 3 give 8000 ms.
    if (ParseTimecode(value_.Text(), &ms, Rate()) == kTimecodeParsed) {
      duration_ = DragCompositionDuration(ms, int(lParam));
      ShowDuration();
    }
    return TRUE;
  }
  if (message == WM_CTLCOLORSTATIC && reinterpret_cast<HWND>(lParam) == GetDlgItem(Window(), int(kGreyValue))) {
    SetTextColor(reinterpret_cast<HDC>(wParam), RGB(160, 160, 160));
    SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
    // For this message the dialog procedure returns the brush itself, not TRUE.
    return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
  }
  return LDialog::DialogProc(message, wParam, lParam);
}

void ANCompositionDurationDialog::OnCommand(UINT id, UINT) {
  switch (id) {
    case kValue: BeginEdit(); return;
    case kAccept: EndEdit(true); return;
    case kCancelEdit: EndEdit(false); return;
    case kFit:
      DlgSetCheck(this, kFit, !DlgGetCheck(this, kFit));
      // Checking takes the objects' end; unchecking leaves that value as the one to drag or edit
      // from.
      if (DlgGetCheck(this, kFit)) duration_ = LatestObjectEnd(composition_);
      ShowDuration();
      UpdateControls();
      return;
    default: return;
  }
}

bool ANCompositionDurationDialog::OnOK() {
  if (editing_) {
    EndEdit(true);
    // After a refused text EndEdit leaves editing_ on, and OK is refused along with it.
    if (editing_) return false;
  }
  int32_t ms = 0;
  if (!ValidateTimecodeText(value_.Text(), this, kValue, &ms, Rate())) return false;
  // The result is read back from the text, so the caller gets the duration as the timecode states
  // it.
  duration_ = ms;
  LogTextWithSuffix(L"Composition duration: ", value_.Text());
  return true;
}

void ANCompositionDurationDialog::OnHelp() { OpenHelpTopic(L"composition_duration"); }

int32_t RunCompositionDurationDialog(ANComposition* composition, HWND parent) {
  if (!composition) return 0;
  ANCompositionDurationDialog dialog(composition);
  // After Cancel the caller gets the present duration, the same answer as for OK without a change.
  if (!dialog.Run(parent)) return composition->duration;
  return dialog.Duration();
}
