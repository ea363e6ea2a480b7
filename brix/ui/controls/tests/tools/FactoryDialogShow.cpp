// Shows a dialog built by the control factories, dark or plain ("plain" as
// the argument), for a script that takes the screen and probes it. Prints
// "colours BACKGROUND FIELD PROMPT" (RGB hex of what the dialog should show),
// then "shown X Y WIDTH HEIGHT" for the client area and "item NAME X Y
// WIDTH HEIGHT" for the prompt edit and the trackbar on the screen; Escape
// ends it.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "ui/controls/LControlFactories.h"
#include "ui/controls/LSubclassedControls.h"
#include "ui/theme/LDarkPalette.h"
#include "ui/window/LDialog.h"

namespace {

void PrintColour(COLORREF c) { printf(" %02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c)); }

class ShownFactoryDialog : public LDialog {
 public:
  bool plain = false;
  void OnInitDialog() override {
    if (plain) DisableDarkTheme(this);
    SetTitle(L"Kestrova factory dialog check");
    const HWND label = AddStaticLabel(L"Name:", this, 100);
    const HWND edit = AddEdit({WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE}, this, 101);
    const HWND trackbar = AddTrackbar(this, 102);
    AddOkCancelButtons(this);
    SetWindowPos(label, nullptr, 10, 12, 60, 20, SWP_NOZORDER);
    SetWindowPos(edit, nullptr, 80, 10, 200, 24, SWP_NOZORDER);
    SetWindowPos(trackbar, nullptr, 10, 50, 270, 30, SWP_NOZORDER);
    SetWindowPos(GetDlgItem(Window(), IDOK), nullptr, 110, 110, 80, 26, SWP_NOZORDER);
    SetWindowPos(GetDlgItem(Window(), IDCANCEL), nullptr, 200, 110, 80, 26, SWP_NOZORDER);
    DlgSetCuePromptById(this, 101, L"Type a name here");
    SetFocus(GetDlgItem(Window(), IDCANCEL));
  }
  void OnShown() override {
    printf("colours");
    PrintColour(plain ? GetSysColor(COLOR_BTNFACE) : L_DARK_BACKGROUND);
    PrintColour(plain ? GetSysColor(COLOR_WINDOW) : L_DARK_FIELD);
    PrintColour(plain ? RGB(0x55, 0x55, 0x55) : L_DARK_DISABLED_TEXT);
    printf("\n");
    PrintRect("shown", Window());
    PrintRect("item edit", GetDlgItem(Window(), 101));
    PrintRect("item trackbar", GetDlgItem(Window(), 102));
    fflush(stdout);
  }

 private:
  static void PrintRect(const char* what, HWND window) {
    RECT client;
    GetClientRect(window, &client);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    printf("%s %ld %ld %ld %ld\n", what, origin.x, origin.y, client.right, client.bottom);
  }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  ShownFactoryDialog dialog;
  dialog.plain = argc > 1 && wcscmp(argv[1], L"plain") == 0;
  LDialog::RunModalTemplateDlu(&dialog, nullptr, 200, 100);
  return 0;
}
