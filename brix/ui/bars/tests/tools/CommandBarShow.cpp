// Shows a command bar across the top of a dialog for a script that takes the
// screen, probes it and clicks it with xdotool. The mode argument picks the
// bar: none (wide, every button fits), "narrow" (the overflow button shows)
// or "clicks" (one tab of "Open" and "Save" push buttons and a dimmed
// "Print", in a dialog titled "Kestrova command bar clicks"). After the bar's
// first paint it prints, in screen pixels, "shown X Y WIDTH HEIGHT" (the
// dialog's client area), "bar TABROW TOOLBARTOP BARHEIGHT", "tab INDEX X
// WIDTH" for each tab, "button COMMAND X Y WIDTH HEIGHT LAIDOUT" for each
// button of the selected tab and "overflow X Y WIDTH HEIGHT SHOWN"; every bar
// x is relative to the client's left edge. The commands the bar sends are
// printed as "command ID". Escape ends it, and so does a minute without one.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "../../../window/tests/KShownReport.h"
#include "../CommandBarTestTables.h"
#include "ui/bars/LCommandBar.h"
#include "ui/window/LDialog.h"
#include "ui/window/LWindow.h"

namespace {

const LCommandBarButtonDef kEditButtons[] = {
    {2200, 0, L"Undo", nullptr, 0, 0},
    {2201, 0, L"Redo", nullptr, 0, 0},
};
const LCommandBarMenuDef kMenus[] = {
    {3001, L"Home", kTestHomeButtons, kTestHomeStyleButtons},
    {3002, L"Edit", kEditButtons, 2},
    {3003, L"View", kEditButtons, 2},
    {0, nullptr, nullptr, 0},
};

// The "clicks" mode's bar; Print is dimmed.
const LCommandBarButtonDef kClickButtons[] = {
    {2113, 0, L"Open", L"Open a project", 0, 0},
    {2120, 0, L"Save", L"Save the project", 0, 0},
    {2125, 0, L"Print", L"Print the frame", 0, 0},
};
const LCommandBarMenuDef kClickMenus[] = {
    {3001, L"Home", kClickButtons, sizeof kClickButtons / sizeof kClickButtons[0]},
    {0, nullptr, nullptr, 0},
};
const unsigned kDimmedClickCommand = 2125;

class CommandBarShowDialog : public LDialog {
 public:
  explicit CommandBarShowDialog(bool clicks) : clicks_(clicks) {}
  ~CommandBarShowDialog() override { LCommandBar::Destroy(&bar_); }

  void OnInitDialog() override {
    SetTitle(clicks_ ? L"Kestrova command bar clicks" : L"Kestrova command bar check");
    if (!LCommandBar::Create(&bar_) ||
        !LCommandBar::Init(&bar_, this, bar_, clicks_ ? kClickMenus : kMenus, nullptr, 0)) {
      printf("failed the bar could not be made\n");
      fflush(stdout);
      EndModal(2);
      return;
    }
    if (clicks_) LCommandBar::EnableCommand(&bar_, kDimmedClickCommand, false);
    int y = 0;
    LCommandBar::PlaceInOwner(&bar_, &y, GetClientWidth());
    SetTimer(Window(), 1, 60000, nullptr);
  }

  void OnShown() override {
    RedrawWindow(bar_->Window(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    ktest::PrintShown(Window());
    printf("bar %d %d %d\n", bar_->tabRowHeight, bar_->ToolbarTop(), bar_->GetBarHeight());
    for (int i = 0; i < bar_->TabCount(); i++) printf("tab %d %d %d\n", i, bar_->Tabs()[i].x, bar_->Tabs()[i].width);
    const LCommandBarTab* tab = bar_->SelectedTabRecord();
    for (int i = 0; tab && i < tab->buttonCount; i++) {
      const LCommandBarButton& b = tab->buttons[i];
      if (b.overflow)
        printf("overflow %d %d %d %d %d\n", b.x, b.y, b.width, b.height, b.laidOut ? 1 : 0);
      else if (b.IsReal())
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
  const bool clicks_;
  LCommandBar* bar_ = nullptr;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const wchar_t* mode = argc > 1 ? argv[1] : L"";
  const bool narrow = wcscmp(mode, L"narrow") == 0;
  CommandBarShowDialog dialog(wcscmp(mode, L"clicks") == 0);
  LDialog::RunModalTemplateDlu(&dialog, nullptr, narrow ? 150 : 400, 90);
  return 0;
}
