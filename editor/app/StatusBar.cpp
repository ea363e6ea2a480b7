#include "StatusBar.h"

#include "gen/LSystemInfo.h"
#include "ui/theme/LThemedStatusBar.h"
#include "ui/window/LWindow.h"

#include <commctrl.h>

bool LStatusBar::Create(LWindow* frame) {
  if (window_ || !frame || !frame->Window()) return window_ != nullptr;
  HWND bar = CreateWindowExW(0, STATUSCLASSNAMEW, L"",
                             WS_CHILD | WS_VISIBLE | SBARS_TOOLTIPS | SBARS_SIZEGRIP | CCS_NOMOVEY, 0, 0, 0, 0,
                             frame->Window(), reinterpret_cast<HMENU>(UINT_PTR(kControlId)), GetModuleHandleW(nullptr),
                             nullptr);
  if (!bar) return false;
  window_ = bar;
  // A bar that nothing subclassed yet is painted by the themed procedure.
  needsOwnPainting_ = IsWindowsVistaOrLater() && !GetPropW(bar, L"OldWndProc");
  InstallThemedStatusBar(bar, frame);
  AddMessageHandler(frame->Hooks(), WM_DRAWITEM, DrawThemedStatusPart, reinterpret_cast<INT_PTR>(bar));
  return true;
}

bool LStatusBar::SetText(const wchar_t* text) {
  if (!window_ || !SetThemedStatusText(window_, 0, text)) return false;
  // The part draws its text over what is there: a shorter text would leave
  // the end of the longer one on screen, so the part is erased first.
  RECT part;
  if (SendMessageW(window_, SB_GETRECT, 0, reinterpret_cast<LPARAM>(&part))) InvalidateRect(window_, &part, TRUE);
  return true;
}

void LStatusBar::Layout(int* bottom, int width) {
  if (!visible_ || !window_) return;
  RECT r;
  GetWindowRect(window_, &r);
  const int height = r.bottom - r.top;
  MoveWindow(window_, 0, *bottom - height, width, height, TRUE);
  *bottom -= height;
}

void LStatusBar::SetVisible(bool visible) {
  visible_ = visible;
  if (window_) ShowWindow(window_, visible ? SW_SHOW : SW_HIDE);
}
