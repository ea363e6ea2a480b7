// Shows a command bar across the top of a dialog for a script that clicks it
// with xdotool: "Open" and "Save" push buttons and a dimmed "Print". After
// the bar's first paint it prints "shown X Y WIDTH HEIGHT" (the dialog's
// client area in screen pixels), "bar TABROW TOOLBARTOP BARHEIGHT" and
// "button COMMAND X Y WIDTH HEIGHT LAIDOUT" for each button of the selected
// tab (bar client pixels), then "ready". Every WM_COMMAND the dialog receives
// from the bar is printed as "command ID". Escape ends it, and so does a
// minute without one.
#include <windows.h>

#include <cstdio>

#include "ui/bars/LCommandBar.h"
#include "ui/window/LDialog.h"
#include "ui/window/LWindow.h"

namespace {

const LCommandBarButtonDef kClickButtons[] = {
    {2113, 0, L"Open", L"Open a project", 0, 0},
    {2120, 0, L"Save", L"Save the project", 0, 0},
    {2125, 0, L"Print", L"Print the frame", 0, 0},
};
const LCommandBarMenuDef kClickMenus[] = {
    {3001, L"Home", kClickButtons, sizeof kClickButtons / sizeof kClickButtons[0]},
    {0, nullptr, nullptr, 0},
};

class CommandBarClicksDialog : public LDialog {
 public:
  ~CommandBarClicksDialog() override { LCommandBar::Destroy(&bar_); }

  void OnInitDialog() override {
    SetTitle(L"Kestrova command bar clicks");
    if (!LCommandBar::Create(&bar_) || !LCommandBar::Init(&bar_, this, bar_, kClickMenus, nullptr, 0)) {
      printf("failed the bar could not be made\n");
      fflush(stdout);
      EndModal(2);
      return;
    }
    LCommandBar::EnableCommand(&bar_, 2125, false);
    int y = 0;
    LCommandBar::PlaceInOwner(&bar_, &y, GetClientWidth());
    SetTimer(Window(), 1, 60000, nullptr);
  }

  void OnShown() override {
    RedrawWindow(bar_->Window(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    RECT client;
    GetClientRect(Window(), &client);
    POINT origin = {0, 0};
    ClientToScreen(Window(), &origin);
    printf("shown %ld %ld %ld %ld\n", origin.x, origin.y, client.right, client.bottom);
    printf("bar %d %d %d\n", bar_->tabRowHeight, bar_->ToolbarTop(), bar_->GetBarHeight());
    const LCommandBarTab* tab = bar_->SelectedTabRecord();
    for (int i = 0; tab && i < tab->buttonCount; i++) {
      const LCommandBarButton& b = tab->buttons[i];
      if (b.IsReal() && !b.overflow)
        printf("button %u %d %d %d %d %d\n", b.command, b.x, b.y, b.width, b.height, b.laidOut ? 1 : 0);
    }
    printf("ready\n");
    fflush(stdout);
  }

  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND && LOWORD(wParam) != IDCANCEL && LOWORD(wParam) != IDOK && bar_ &&
        reinterpret_cast<HWND>(lParam) != bar_->Window()) {
      printf("command %u\n", LOWORD(wParam));
      fflush(stdout);
    }
    if (message == WM_TIMER && wParam == 1) EndModal(2);
    return LDialog::DialogProc(message, wParam, lParam);
  }

 private:
  LCommandBar* bar_ = nullptr;
};

}  // namespace

int wmain() {
  CommandBarClicksDialog dialog;
  LDialog::RunModalTemplateDlu(&dialog, nullptr, 400, 90);
  return 0;
}
