// Shows a dialog made from an in-memory template, as a user meets it, for a
// script that looks at the screen and presses keys on the display. Prints
// "shown X Y WIDTH HEIGHT" (the client area on the screen) once the dialog is
// shown, then "command ID" for each command its hook sees; the exit status
// is the dialog's result.
#include <windows.h>

#include <cstdio>

#include "../KShownReport.h"
#include "ui/window/LDialog.h"

namespace {

INT_PTR PrintsCommands(LWindow*, const LMessageParams* params, INT_PTR*) {
  printf("command %u\n", static_cast<unsigned>(LOWORD(params->wParam)));
  fflush(stdout);
  return 0;
}

class CheckDialog : public LDialog {
 public:
  void OnInitDialog() override {
    SetTitle(L"Kestrova dialog check");
    const HWND label = CreateChildControl(this, L"Static", L"Press Enter or Escape", 100, WS_CHILD | WS_VISIBLE, 0);
    SetWindowPos(label, nullptr, 8, 8, 200, 20, SWP_NOZORDER);
  }
  void OnShown() override {
    ktest::PrintShown(Window());
    fflush(stdout);
  }
};

}  // namespace

int wmain() {
  CheckDialog dialog;
  AddMessageHandler(dialog.Hooks(), WM_COMMAND, &PrintsCommands);
  LDialog::RunModalTemplateChars(&dialog, nullptr, 60, 12);
  printf("result %d\n", static_cast<int>(dialog.Result()));
  return static_cast<int>(dialog.Result());
}
