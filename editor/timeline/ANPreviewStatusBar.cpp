/*
 * Shows the preview's state in a panel: an updating label with moving dots, or the measured frame
 * rate, red when below its target. The two labels share one rectangle, and showing either hides
 * the other. A timer drives the dots, and the colours are supplied when the labels ask for them
 * during painting.
 */
#include "ANPreviewStatusBar.h"

#include <commctrl.h>

#include <cwchar>

#include "ui/controls/LDialogUnits.h"
#include "ui/window/LWindow.h"

namespace {

const wchar_t kRateTip[] = L"Current playback framerate (frames per second)";
const wchar_t kLowTip[] =
    L"Playback framerate may be too low. Try reducing the preview quality setting to improve performance.";
const wchar_t kWarningTip[] = L"There is not enough cache memory to render composition frame properly";

void SetTip(HWND tips, HWND owner, HWND control, const wchar_t* text) {
  if (!tips || !control) return;
  TOOLINFOW info = {};
  info.cbSize = sizeof(info);
  // The tool is identified by the control's window handle, and the tooltip subclasses the control
  // to see its mouse messages, so nothing has to relay them.
  info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  info.hwnd = owner;
  info.uId = reinterpret_cast<UINT_PTR>(control);
  info.lpszText = const_cast<wchar_t*>(text);
  if (!SendMessageW(tips, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info)))
    SendMessageW(tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
  SendMessageW(tips, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

}  // namespace

// The brush is handed out at each paint of the rate label, so it lives as long as the panel.
ANPreviewStatusBar::ANPreviewStatusBar() : LScrollPanel(false) { labelBrush_ = CreateSolidBrush(RGB(64, 64, 64)); }

ANPreviewStatusBar::~ANPreviewStatusBar() {
  if (labelBrush_) DeleteObject(labelBrush_);
}

void ANPreviewStatusBar::OnInitDialog() {
  // Without SS_NOTIFY a static control is transparent to the mouse and its tooltip would not
  // appear. The styles lack WS_VISIBLE, so the labels start hidden.
  const DWORD style = WS_CHILD | SS_LEFT | SS_NOPREFIX | SS_NOTIFY;
  CreateChildControl(this, L"Static", L"Updating Preview...", kUpdating, style, 0);
  CreateChildControl(this, L"Static", L"!", kWarning, WS_CHILD | SS_CENTER | SS_NOTIFY, 0);
  CreateChildControl(this, L"Static", L"", kFrameRate, style, 0);
  tips_ = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, Window(), nullptr,
                          nullptr, nullptr);
  SetTip(tips_, Window(), GetDlgItem(Window(), kWarning), kWarningTip);
  SetTip(tips_, Window(), GetDlgItem(Window(), kFrameRate), kRateTip);
}

INT_PTR ANPreviewStatusBar::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && wParam == kDotsTimer) {
    // Makes the timer fire once; OnDotsTimer sets it again only while the label is visible, so the
    // dots stop by themselves.
    KillTimer(Window(), kDotsTimer);
    OnDotsTimer();
    return TRUE;
  }
  // The rate label must be picked out before the general case below, which would otherwise give it
  // white text.
  if (message == WM_CTLCOLORSTATIC && reinterpret_cast<HWND>(lParam) == GetDlgItem(Window(), kFrameRate)) {
    HDC dc = reinterpret_cast<HDC>(wParam);
    SetTextColor(dc, tooLow_ ? RGB(255, 0, 0) : RGB(0, 0, 0));
    SetBkColor(dc, RGB(64, 64, 64));
    return reinterpret_cast<INT_PTR>(labelBrush_);
  }
  if (message == WM_CTLCOLORSTATIC) {
    HDC dc = reinterpret_cast<HDC>(wParam);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkColor(dc, RGB(75, 75, 75));
    // Created at the first paint and then reused, since a new brush for each message would use up
    // GDI handles.
    static HBRUSH dark = CreateSolidBrush(RGB(75, 75, 75));
    return reinterpret_cast<INT_PTR>(dark);
  }
  if (message == WM_DESTROY) KillTimer(Window(), kDotsTimer);
  return LScrollPanel::DialogProc(message, wParam, lParam);
}

void ANPreviewStatusBar::LayoutContent(int x, int y, int width, int height) {
  HWND window = Window();
  if (!window) return;
  const int m = DlgUnitsToPixelsX(window, 4);
  const int picture = 16;
  MoveWindow(GetDlgItem(window, kWarning), x + m, y + DlgUnitsToPixelsY(window, 4) / 2, picture, picture, TRUE);
  const int left = x + m + picture + m;
  // A panel narrower than the icon and margins gives width 0, not a negative one.
  const int w = std::max(width - DlgUnitsToPixelsX(window, 4) - (left - x), 0);
  const int h = std::max(height - DlgUnitsToPixelsY(window, 4) / 2, 0);
  MoveWindow(GetDlgItem(window, kUpdating), left, y, w, h, TRUE);
  MoveWindow(GetDlgItem(window, kFrameRate), left, y, w, h, TRUE);
}

void ANPreviewStatusBar::ShowUpdating(bool on) {
  HWND label = GetDlgItem(Window(), kUpdating);
  // Returns when nothing changes, so repeated calls don't restart the timer and hold back the
  // dots.
  if (!label || (IsWindowVisible(label) != FALSE) == on) return;
  ShowWindow(label, on ? SW_SHOW : SW_HIDE);
  if (on) {
    // The mutual calls end here: ShowFrameRate calls back only when switched on, and this method
    // only when switched on too.
    ShowFrameRate(false);
    SetTimer(Window(), kDotsTimer, 500, nullptr);
  } else {
    KillTimer(Window(), kDotsTimer);
  }
}

void ANPreviewStatusBar::OnDotsTimer() {
  wchar_t text[64];
  swprintf(text, 64, L"Updating Preview%ls", dots_ == 0 ? L"" : dots_ == 1 ? L"." : dots_ == 2 ? L".." : L"...");
  SetDlgItemTextW(Window(), kUpdating, text);
  // Steps through 0, 1, 2, 3 dots and back to none, one step each half second.
  dots_ = (dots_ + 1) % 4;
  if (IsWindowVisible(GetDlgItem(Window(), kUpdating))) SetTimer(Window(), kDotsTimer, 500, nullptr);
}

void ANPreviewStatusBar::ShowFrameRate(bool on) {
  HWND label = GetDlgItem(Window(), kFrameRate);
  if (label) ShowWindow(label, on ? SW_SHOW : SW_HIDE);
  if (on) {
    ShowUpdating(false);
  } else {
    // Forgets the low state, so the next run begins with black text and the ordinary tip.
    tooLow_ = false;
    SetTip(tips_, Window(), label, kRateTip);
    if (label) InvalidateRect(label, nullptr, TRUE);
  }
}

void ANPreviewStatusBar::SetFrameRate(int measured, double target) {
  swprintf(rateText_, 64, L"FPS: %d / %.2lf", measured, target);
  HWND label = GetDlgItem(Window(), kFrameRate);
  if (label) SetWindowTextW(label, rateText_);
  // The whole measured rate is compared with the fractional target: 29 against 29.97 is low, 30 is
  // not.
  const bool low = measured < target;
  // The tip is replaced only when the state flips, not at each report.
  if (low != tooLow_) {
    tooLow_ = low;
    SetTip(tips_, Window(), label, low ? kLowTip : kRateTip);
  }
  // The text colour is chosen during painting, so a changed state needs a repaint to show.
  if (label) InvalidateRect(label, nullptr, TRUE);
}
