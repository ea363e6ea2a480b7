/*
 * Builds the small settings windows of the pencil, line, eraser and fill tools and reports each
 * finished change to the owner window. A popup works on its own copy of the values: slider, swatch
 * and radio events update that copy and then send a message through Notify. Closing only hides a
 * popup. ANToolPopups owns up to one popup per tool; its Renew rebuilds one while carrying its
 * values over, and Place then sizes, lays out and shows it.
 */
#include "panels/ANToolPopups.h"

#include <commctrl.h>

#include <cwchar>

#include "gen/LLog.h"
#include "ui/controls/LColourSwatch.h"
#include "ui/controls/LControlFactories.h"
#include "ui/controls/LDialogControls.h"
#include "ui/theme/LThemedCheck.h"
#include "ui/window/LWindow.h"

namespace {

// The colour swatch of a popup: after the picker took a new colour the
// popup hears of it.
class PopupSwatch : public LColourSwatch {
 public:
  PopupSwatch(ANToolSettingsPopup* popup, UINT id, COLORREF colour) : LColourSwatch(colour), popup_(popup), id_(id) {}
  // The colour is compared around the base class's handling, so closing the picker with the same
  // colour sends nothing.
  void OnLButtonUp(int x, int y) override {
    const COLORREF before = Colour();
    LColourSwatch::OnLButtonUp(x, y);
    if (Colour() != before) popup_->OnSwatchChanged(id_, Colour());
  }

 private:
  // Not owned. The popup deletes the swatch in its destructor, so this pointer stays valid for the
  // swatch's lifetime.
  ANToolSettingsPopup* popup_;
  UINT id_;
};

// The same 1..100 range the trackbars are given: 0 becomes 1 and 250 becomes 100.
int Clamp100(int v) { return v < 1 ? 1 : v > 100 ? 100 : v; }

// Dialog units of the popup to pixels.
RECT Dlu(HWND window, int x, int y, int w, int h) {
  RECT r = {x, y, x + w, y + h};
  // Converts in place; without a window the numbers stay dialog units.
  if (window) MapDialogRect(window, &r);
  return r;
}

// An id without a control is skipped. Layout relies on this when it passes 0 for the missing parts
// of a row.
void MoveTo(HWND window, UINT id, const RECT& r) {
  if (HWND control = GetDlgItem(window, int(id)))
    MoveWindow(control, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

}  // namespace

ANToolSettingsPopup::ANToolSettingsPopup(int tool, const ANToolPopupValues& values, bool eraserSmoothing)
    : tool_(tool), values_(values), eraserSmoothing_(eraserSmoothing) {
  // Limited here because these numbers go to the trackbars, the number labels and the owner's
  // messages alike.
  values_.brushSize = Clamp100(values_.brushSize);
  values_.smoothing = Clamp100(values_.smoothing);
}

ANToolSettingsPopup::~ANToolSettingsPopup() {
  // The window can be gone before this object, since Windows destroys owned windows along with
  // their owner.
  if (Window() && IsWindow(Window())) {
    HWND window = Window();
    // The handle is cleared first, so code reached by messages during the destruction finds no
    // window to work on.
    SetWindow(nullptr);
    DestroyWindow(window);
  }
  // Deleted only after the window it is attached to has gone. It may be null, which delete
  // accepts.
  delete swatch_;
}

const wchar_t* ANToolSettingsPopup::Title() const {
  switch (tool_) {
    case kToolPopupPencil: return L"Pencil Settings";
    case kToolPopupLine: return L"Line Settings";
    case kToolPopupEraser: return L"Eraser Settings";
    default: return L"Fill Settings";
  }
}

const wchar_t* ANToolSettingsPopup::HelpTopic() const {
  return tool_ == kToolPopupPencil ? L"brushsettingsstyle" : tool_ == kToolPopupFill ? L"objectfill" : L"brushstyle";
}

bool ANToolSettingsPopup::Create(HWND owner) {
  owner_ = owner;
  // The dialog gives its first control the focus as it is made, which
  // would take the keyboard from the owner: it goes back.
  HWND focus = GetFocus();
  const bool made = LDialog::CreateModelessEmpty(this, owner) && Window();
  // Runs before the check of made, so a failed creation gives the focus back too.
  if (focus && IsWindow(focus) && GetFocus() != focus) SetFocus(focus);
  if (!made) return false;
  SetWindowTextW(Window(), Title());
  return true;
}

void ANToolSettingsPopup::OnInitDialog() {
  LDialog::OnInitDialog();
  // A popup serves one tool, so label ids are reused between tools: 105 is "Smoothing" for the
  // pencil but "Line Color" for the line. Layout places the labels by the same numbers.
  const bool pencil = tool_ == kToolPopupPencil, line = tool_ == kToolPopupLine, eraser = tool_ == kToolPopupEraser;
  auto trackbar = [&](UINT id, int value) {
    // A tab stop, so that the keyboard reaches the size row first.
    HWND bar = AddTrackbarStyled(WS_CHILD | WS_VISIBLE | WS_TABSTOP | TBS_NOTICKS | TBS_FIXEDLENGTH, this, id);
    if (!bar) return;
    // The range has to be set before the position, because a trackbar holds its position within
    // the current range.
    SendMessageW(bar, TBM_SETRANGE, TRUE, MAKELPARAM(1, 100));
    SendMessageW(bar, TBM_SETPOS, TRUE, value);
  };
  if (pencil || line || eraser) {
    AddStaticLabel(line ? L"Line Size" : L"Brush Size", this, eraser ? 102 : 103);
    trackbar(kSizeTrackbar, values_.brushSize);
    AddStaticLabel(L"", this, NumberOf(kSizeTrackbar));
    SetNumber(NumberOf(kSizeTrackbar), values_.brushSize);
  }
  const UINT smoothing = eraser ? kEraserSmoothingTrackbar : kSmoothingTrackbar;
  // The eraser has this row only when eraserSmoothing_ was passed to the constructor; Layout and
  // PopupSize test the same flag.
  if (pencil || (eraser && eraserSmoothing_)) {
    AddStaticLabel(L"Smoothing", this, eraser ? 104 : 105);
    trackbar(smoothing, values_.smoothing);
    AddStaticLabel(L"", this, NumberOf(smoothing));
    SetNumber(NumberOf(smoothing), values_.smoothing);
  }
  if (pencil || line) {
    AddStaticLabel(line ? L"Line Color" : L"Brush Color", this, line ? 105 : 108);
    const UINT id = line ? kLineSwatch : kColourSwatch;
    // If the host control can't be made, swatch_ stays null and the popup works without a swatch.
    // One pointer is enough, as no tool has two swatches.
    if (AddCustomWindowControl(this, id)) {
      swatch_ = new PopupSwatch(this, id, values_.colour);
      swatch_->Attach(this, id);
    }
  }
  if (tool_ == kToolPopupFill) {
    // "No Fill" still carries kind 0 but is never placed.
    AddGroupRadioButton(this, L"No Fill", kFillNone);
    AddRadioButton(this, L"Solid", kFillSolid);
    AddRadioButton(this, L"Gradient", kFillGradient);
    if (HWND none = GetDlgItem(Window(), kFillNone)) ShowWindow(none, SW_HIDE);
    // A kind outside 0..2 is shown as Solid: 5 gives 1. The loop below needs the ids of No Fill,
    // Solid and Gradient to be consecutive and in that order, because kind is added to kFillNone.
    const UINT kind = values_.fillKind < 0 || values_.fillKind > 2 ? 1 : UINT(values_.fillKind);
    for (UINT id = kFillNone; id <= kFillGradient; ++id) DlgSetCheckThemed(this, id, id == kFillNone + kind);
    if (AddCustomWindowControl(this, kFillSwatch)) {
      swatch_ = new PopupSwatch(this, kFillSwatch, values_.fillColour);
      swatch_->Attach(this, kFillSwatch);
    }
  }
  Layout();
}

// Places the controls from the client size and the dialog font, so it can run again after each
// resize. Worked through for the line tool with 8-pixel characters and a client width of 300: b is
// 15, left 16 and labelW 80, so the bar runs from 111 to 255, the number from 262 to 293 and the
// colour swatch from 111 to 183.
void ANToolSettingsPopup::Layout() {
  HWND w = Window();
  if (!w) return;
  RECT client;
  GetClientRect(w, &client);
  const RECT unit = Dlu(w, 0, 0, 4, 8);  // one average character, one line
  const int charW = unit.right > 0 ? unit.right : 8;
  const int width = client.right;
  const int b = charW * 15 / 8;  // 1.875 characters
  // Only the origin is a margin; the extent of 10 units gives the row height as bottom minus top.
  const RECT margin = Dlu(w, 8, 4, 15, 10);
  const int left = margin.left, rowH = margin.bottom - margin.top, textH = Dlu(w, 0, 0, 0, 10).bottom;
  const int labelW = tool_ == kToolPopupPencil ? width * 3 / 10 : charW * 10;
  const int barLeft = left + labelW + b, barRight = width - 3 * b;
  const int gap = Dlu(w, 0, 0, 0, 4).bottom;
  int y = margin.top;
  // Places one row, with the texts centred in its height, and moves y down to the next one.
  auto row = [&](UINT label, UINT bar, UINT number) {
    MoveTo(w, label, RECT{left, y + (rowH - textH) / 2, left + labelW, y + (rowH - textH) / 2 + textH});
    // In a very narrow popup the bar keeps a width of one pixel instead of a negative one.
    MoveTo(w, bar, RECT{barLeft, y, barRight > barLeft ? barRight : barLeft + 1, y + rowH});
    MoveTo(w, number, RECT{width - 3 * b + b / 2, y + (rowH - textH) / 2, width - b / 2, y + (rowH - textH) / 2 + textH});
    y += rowH + gap;
  };
  switch (tool_) {
    case kToolPopupPencil:
      row(103, kSizeTrackbar, kSizeNumber);
      row(105, kSmoothingTrackbar, kSmoothingNumber);
      row(108, 0, 0);
      // row has already moved on, so y goes back for the swatch to share the line of its label.
      y -= rowH + gap;
      MoveTo(w, kColourSwatch, RECT{barLeft, y, barLeft + (barRight - barLeft) / 2, y + rowH});
      break;
    case kToolPopupLine:
      row(103, kSizeTrackbar, kLineNumber);
      row(105, 0, 0);
      y -= rowH + gap;
      MoveTo(w, kLineSwatch, RECT{barLeft, y, barLeft + (barRight - barLeft) / 2, y + rowH});
      break;
    case kToolPopupEraser:
      row(102, kSizeTrackbar, kEraserSizeNumber);
      if (eraserSmoothing_) row(104, kEraserSmoothingTrackbar, kEraserSmoothingNumber);
      break;
    default: {
      // Solid and its swatch share the first row and Gradient takes the second. The hidden No Fill
      // button is not moved.
      const int radioW = width * 3 / 10;
      MoveTo(w, kFillSolid, RECT{left, y, left + radioW, y + rowH});
      const RECT swatch = Dlu(w, 0, 0, 16, 14);
      MoveTo(w, kFillSwatch, RECT{left + radioW + b, y, left + radioW + b + swatch.right, y + swatch.bottom});
      y += rowH + gap;
      MoveTo(w, kFillGradient, RECT{left, y, left + radioW, y + rowH});
      break;
    }
  }
}

// Client sizes for Place. With 8-pixel characters and 16-pixel lines the width is 300, the pencil
// popup 168 high and the line popup 120; with dialogUnitY4 at 8 the eraser popup is 112 high with
// smoothing and 80 without, and the fill popup 280 + 80 = 360.
SIZE ANToolSettingsPopup::PopupSize(int charWidth, int lineHeight, int dialogUnitY4) const {
  // dialogUnitY4: the pixels of four vertical dialog units.
  const int width = charWidth * 75 / 2;
  switch (tool_) {
    case kToolPopupPencil: return SIZE{width, lineHeight * 21 / 2};
    case kToolPopupLine: return SIZE{width, lineHeight * 15 / 2};
    case kToolPopupEraser: return SIZE{width, dialogUnitY4 * (eraserSmoothing_ ? 14 : 10)};
    default: return SIZE{width, lineHeight * 35 / 2 + dialogUnitY4 * 10};
  }
}

void ANToolSettingsPopup::Place(int x, int y, int width, int height) {
  HWND w = Window();
  if (!w) return;
  // The size is the client area's; the frame is added around it.
  RECT r = {0, 0, width, height};
  AdjustWindowRectEx(&r, DWORD(GetWindowLongPtrW(w, GWL_STYLE)), FALSE, DWORD(GetWindowLongPtrW(w, GWL_EXSTYLE)));
  // x and y are the corner of the outer frame, not of the client area. Layout follows because it
  // reads the new client size.
  SetWindowPos(w, nullptr, x, y, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  Layout();
  // Shown without taking the keyboard from the owner: its shortcuts (the
  // tools' letters, Ctrl+S, Ctrl+Z) stay with it until the user clicks here.
  ShowWindow(w, SW_SHOWNOACTIVATE);
  RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  // Where the first control lies on the screen, for the checks that drive
  // the popup with real input.
  RECT first = {};
  if (HWND control = GetDlgItem(w, tool_ == kToolPopupFill ? kFillSolid : kSizeTrackbar)) {
    GetWindowRect(control, &first);
    wchar_t text[160];
    swprintf(text, 160, L"Tool popup: %ls first control %ld %ld %ld %ld", Title(), first.left, first.top,
             first.right - first.left, first.bottom - first.top);
    LogText(text);
  }
}

// Pairs a trackbar with the label showing its value; the line tool has a single trackbar, so its
// argument is not looked at.
UINT ANToolSettingsPopup::NumberOf(UINT trackbar) const {
  if (tool_ == kToolPopupEraser) return trackbar == kSizeTrackbar ? kEraserSizeNumber : kEraserSmoothingNumber;
  if (tool_ == kToolPopupLine) return kLineNumber;
  return trackbar == kSizeTrackbar ? kSizeNumber : kSmoothingNumber;
}

void ANToolSettingsPopup::SetNumber(UINT id, int value) {
  wchar_t text[16];
  swprintf(text, 16, L"%i", value);
  if (Window()) SetDlgItemTextW(Window(), int(id), text);
}

// SendMessageW returns only after the owner has handled the message. NotifyChange depends on that
// when it passes the address of a local variable.
void ANToolSettingsPopup::Notify(UINT code, WPARAM wParam, LPARAM lParam) {
  if (owner_) SendMessageW(owner_, LWM_NOTIFY_BASE + code, wParam, lParam);
}

// The eraser reports size and smoothing under separate codes, so only there does trackbar matter.
// The pencil sends both values together.
void ANToolSettingsPopup::NotifyChange(UINT trackbar) {
  switch (tool_) {
    case kToolPopupEraser:
      if (trackbar == kSizeTrackbar)
        Notify(5025, WPARAM(values_.brushSize), 0);
      else
        Notify(5066, WPARAM(values_.smoothing), 0);
      break;
    case kToolPopupPencil: Notify(5027, WPARAM(values_.brushSize), LPARAM(values_.smoothing)); break;
    case kToolPopupLine: {
      // The pointer is good only while the message is handled; a receiver has to copy the colour,
      // not keep the address.
      COLORREF colour = values_.colour;
      Notify(5029, WPARAM(values_.brushSize), reinterpret_cast<LPARAM>(&colour));
      break;
    }
    default: Notify(5028, 0, 0); break;
  }
}

// The number label follows the slider during a drag, but the value is stored and reported only at
// TB_ENDTRACK. Dragging from 10 to 40 changes the label all along and sends one message, with 40,
// on release.
void ANToolSettingsPopup::OnTrackbar(UINT id, int request, int position) {
  const bool size = id == kSizeTrackbar;
  // Which id counts as smoothing depends on the tool, and the line tool has none.
  const bool smoothing = id == (tool_ == kToolPopupEraser ? UINT(kEraserSmoothingTrackbar) : UINT(kSmoothingTrackbar)) &&
                         tool_ != kToolPopupLine;
  if (!size && !smoothing) return;
  const int value = Clamp100(position);
  SetNumber(NumberOf(id), value);
  if (request != TB_ENDTRACK) return;
  if (size)
    values_.brushSize = value;
  else
    values_.smoothing = value;
  NotifyChange(id);
}

void ANToolSettingsPopup::OnSwatchChanged(UINT id, COLORREF colour) {
  if (id == kFillSwatch) {
    values_.fillColour = colour;
    // Picking a colour also selects Solid. The radios are set from code, so the owner is told here
    // directly instead of through a click.
    values_.fillKind = 1;
    for (UINT radio = kFillNone; radio <= kFillGradient; ++radio) DlgSetCheckThemed(this, radio, radio == kFillSolid);
    Notify(5028, 0, 0);
    return;
  }
  values_.colour = colour;
  // The id matters only for the eraser, which has no swatch; for pencil and line any id leads to
  // their one message.
  NotifyChange(kSizeTrackbar);
}

void ANToolSettingsPopup::ApplyFillKind() {
  // With neither button checked the kind is 0, no fill.
  values_.fillKind = DlgGetCheck(this, kFillSolid) ? 1 : DlgGetCheck(this, kFillGradient) ? 2 : 0;
  Notify(5028, 0, 0);
}

// The size is stored even while the popup is hidden, but then neither controls nor owner hear of
// it. On a visible popup TBM_SETPOS sends no WM_HSCROLL, so the label and the owner are updated
// explicitly.
void ANToolSettingsPopup::SetBrushSize(int size) {
  values_.brushSize = Clamp100(size);
  HWND w = Window();
  if (!w || !IsWindowVisible(w)) return;
  SendDlgItemMessageW(w, kSizeTrackbar, TBM_SETPOS, TRUE, values_.brushSize);
  SetNumber(NumberOf(kSizeTrackbar), values_.brushSize);
  NotifyChange(kSizeTrackbar);
}

void ANToolSettingsPopup::OnCommand(UINT id, UINT notificationCode) {
  // InInit() keeps clicks that arrive while the controls are being set up from being reported as
  // the user's choice.
  if (tool_ == kToolPopupFill && (id == kFillSolid || id == kFillGradient || id == kFillNone) &&
      notificationCode == BN_CLICKED && !InInit()) {
    ApplyFillKind();
    return;
  }
  if (id == IDCANCEL && Window()) ShowWindow(Window(), SW_HIDE);
}

INT_PTR ANToolSettingsPopup::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // lParam is the trackbar's handle; it is null for a window's own scroll bar.
  if (message == WM_HSCROLL && lParam) {
    const HWND bar = reinterpret_cast<HWND>(lParam);
    // Asked from the control because WM_HSCROLL carries a position only for the thumb requests,
    // not for arrow keys or TB_ENDTRACK.
    const int position = int(SendMessageW(bar, TBM_GETPOS, 0, 0));
    OnTrackbar(UINT(GetDlgCtrlID(bar)), LOWORD(wParam), position);
    return TRUE;
  }
  if (message == WM_CLOSE) {
    // Closing hides the popup; its owner destroys it.
    if (Window()) ShowWindow(Window(), SW_HIDE);
    return TRUE;
  }
  return LDialog::DialogProc(message, wParam, lParam);
}

// The record.

ANToolPopups::~ANToolPopups() {
  // Deleting a popup also destroys its window.
  for (ANToolSettingsPopup** p : {&eraser, &pencil, &line, &fill}) {
    delete *p;
    *p = nullptr;
  }
}

bool ANToolPopups::Holds(HWND window) const {
  if (!window) return false;
  for (const ANToolSettingsPopup* p : {eraser, pencil, line, fill}) {
    HWND popup = p ? p->Window() : nullptr;
    // IsChild is false for the popup window itself, hence the separate comparison.
    if (popup && (popup == window || IsChild(popup, window))) return true;
  }
  return false;
}

void ANToolPopups::HideAll() {
  for (ANToolSettingsPopup* p : {eraser, pencil, line, fill})
    if (p && p->Window()) ShowWindow(p->Window(), SW_HIDE);
}

// Gives the address of the member, so that Renew can replace the popup in it; null for an unknown
// tool.
ANToolSettingsPopup** ANToolPopups::Slot(int tool) {
  switch (tool) {
    case kToolPopupPencil: return &pencil;
    case kToolPopupLine: return &line;
    case kToolPopupEraser: return &eraser;
    case kToolPopupFill: return &fill;
    default: return nullptr;
  }
}

// initial counts only while the tool has no popup; later calls keep what the user set in the old
// one. The result belongs to this record and is valid until the next Renew of the same tool.
ANToolSettingsPopup* ANToolPopups::Renew(int tool, const ANToolPopupValues& initial, HWND owner,
                                         bool eraserSmoothing) {
  ANToolSettingsPopup** slot = Slot(tool);
  if (!slot) return nullptr;
  for (ANToolSettingsPopup* p : {eraser, pencil, line, fill})
    if (p && p->Window()) ShowWindow(p->Window(), SW_HIDE);
  // Copied before the delete below, which takes the old popup's values with it.
  const ANToolPopupValues values = *slot ? (*slot)->Values() : initial;
  delete *slot;
  *slot = new ANToolSettingsPopup(tool, values, eraserSmoothing);
  if (!(*slot)->Create(owner)) {
    // The slot is emptied on failure, so the next Renew starts from its initial values.
    delete *slot;
    *slot = nullptr;
    return nullptr;
  }
  // Read back from the popup because its constructor limits them: an initial size of 250 arrives
  // here as 100.
  brushSize = (*slot)->Values().brushSize;
  smoothing = (*slot)->Values().smoothing;
  // The colour is taken over only from the two tools that draw with it; renewing eraser or fill
  // leaves the last one in place.
  if (tool == kToolPopupPencil || tool == kToolPopupLine) colour = (*slot)->Values().colour;
  return *slot;
}
