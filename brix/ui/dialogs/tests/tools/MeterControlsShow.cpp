// Shows the level meter, the dB edit, the decimal spin edit, the font-list
// combo and the gradient editors on one dark dialog, as a user meets them, for a
// script that looks at the screen and moves the pointer on the display.
// Prints where each control is (client pixels; "shown" gives the client
// area's screen origin), the families the font combo lists and "ready"; then
// one line per change the controls report:
//   dbedit VALUE          the dB edit's value after its change notification
//   spin TEXT             the spin edit's text after the listener heard of it
//   notify CODE ID        a gradient editor's child notification
//   stops N P1 P2 ...     the stop bar's stop positions after it
//   box SX SY EX EY       the direction box's points after it
//   marker                a right click on the dialog's own background: the
//                         input before it has been handled
#include <windows.h>
#include <commctrl.h>

#include <cstdio>

#include "../../../window/tests/KShownReport.h"
#include "ui/dialogs/LDBEdit.h"
#include "ui/dialogs/LFloatSpin.h"
#include "ui/dialogs/LFontCombo.h"
#include "ui/dialogs/LGradientDirectionBox.h"
#include "ui/dialogs/LGradientStopBar.h"
#include "ui/dialogs/LLevelMeter.h"
#include "ui/draw/LCustomWindow.h"
#include "ui/theme/LThemedEdit.h"
#include "ui/window/LDialog.h"

namespace {

enum : UINT { kMeter = 4101, kDBEdit = 300, kUpDown = 400, kStopBar = 501, kBox = 502 };

void Place(HWND window, int x, int y, int width, int height) {
  SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void PrintRect(const char* name, HWND control, HWND dialog) {
  RECT r = {};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  printf("%s %ld %ld %ld %ld", name, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

class MeterControlsDialog : public LDialog, public LFloatSpinListener {
 public:
  void OnInitDialog() override {
    SetTitle(L"Kestrova meter controls");
    SetWindowPos(Window(), nullptr, 40, 40, 560, 480, SWP_NOZORDER);
    const HWND meterWindow = CreateChildControl(this, kCustomWindowClass, L"", kMeter, WS_CHILD | WS_VISIBLE, 0);
    Place(meterWindow, 10, 10, 400, 44);
    meter.Attach(this, kMeter);
    const int8_t levels[2] = {-30, 0};
    meter.SetLevels(levels, 2);

    dbEdit = CreateDBEdit(Window(), kDBEdit, 10, 70, 300, 24);
    ThemeDbEdit(this, kDBEdit);
    SetDBEditValue(dbEdit, -12);

    const HWND edit = CreateChildControl(this, L"Edit", L"", kUpDown + 1, WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                                         WS_EX_CLIENTEDGE);
    Place(edit, 10, 110, 100, 24);
    const HWND upDown = CreateChildControl(this, UPDOWN_CLASSW, L"", kUpDown, WS_CHILD | WS_VISIBLE, 0);
    Place(upDown, 110, 110, 20, 24);
    spin.minimum = 0;
    spin.maximum = 10;
    spin.decimals = 2;
    AttachFloatSpin(kUpDown, &spin, this);
    spin.SetValue(1.5);
    spin.listener = this;

    const HWND combo = CreateChildControl(this, L"ComboBox", L"", L_FONT_COMBO_ID,
                                          WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST |
                                              CBS_OWNERDRAWFIXED | CBS_HASSTRINGS,
                                          0);
    Place(combo, 150, 110, 250, 300);
    InitFontCombo(&fonts, this);
    SendMessageW(combo, CB_SETCURSEL, 0, 0);

    const HWND barWindow = CreateChildControl(this, kCustomWindowClass, L"", kStopBar, WS_CHILD | WS_VISIBLE, 0);
    Place(barWindow, 10, 150, 40, 240);
    bar.Attach(this, kStopBar);
    bar.SetNotifyCodes(this, 11, 12, 13, 14);
    bar.newColour = {0x3366CC, 255};

    const HWND boxWindow = CreateChildControl(this, kCustomWindowClass, L"", kBox, WS_CHILD | WS_VISIBLE, 0);
    Place(boxWindow, 80, 150, 110, 110);
    box.Attach(this, kBox);
    box.SetNotifyCodes(this, 21, 22, 23);
    box.SetPoints({0.3f, 0.3f}, {0.7f, 0.6f});
  }

  void OnShown() override {
    const HWND dialog = Window();
    ktest::PrintShown(dialog);
    const RECT bars = meter.BarsRect();
    printf("meter %ld %ld %ld %ld %d %d %d %d\n", bars.left + 10, bars.top + 10, bars.right + 10, bars.bottom + 10,
           meter.BarsWidth(), meter.channelCount, meter.levels[0], meter.levels[1]);
    RECT editRect = {};
    GetWindowRect(DBEditEditBox(dbEdit), &editRect);
    const LDBEditTrack track = DBEditTrack(300, editRect.right - editRect.left);
    PrintRect("dbedit", dbEdit, dialog);
    printf(" %d %d %d %d %d\n", track.left, track.width, DBEditMinimum(dbEdit), DBEditMaximum(dbEdit),
           DBEditValue(dbEdit));
    PrintRect("spin", GetDlgItem(dialog, kUpDown), dialog);
    printf("\n");
    printf("fonts %d\n", fonts.Count());
    for (const LFontNameNode* n = fonts.all; n; n = n->next) printf("font %ls\n", n->name);
    PrintRect("stopbar", bar.Window(), dialog);
    printf(" %d %d\n", bar.StripInset(), bar.MarkerColumnWidth());
    PrintRect("box", box.Window(), dialog);
    printf("\nready\n");
    fflush(stdout);
  }

  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND && LOWORD(wParam) == kDBEdit && HIWORD(wParam) == L_DBEDIT_CHANGED) {
      printf("dbedit %d\n", DBEditValue(dbEdit));
      fflush(stdout);
    }
    if (message == WM_CONTEXTMENU && reinterpret_cast<HWND>(wParam) == Window()) {
      printf("marker\n");
      fflush(stdout);
      return TRUE;
    }
    if (message > LWM_NOTIFY_BASE && message < LWM_NOTIFY_BASE + 100) {
      printf("notify %u %u\n", message - LWM_NOTIFY_BASE, static_cast<unsigned>(wParam));
      if (wParam == kStopBar) {
        printf("stops %d", bar.StopCount());
        for (const LGradientStopBarStop* s = bar.Stops(); s; s = s->next) printf(" %.3f", s->position);
        printf("\n");
      } else {
        printf("box %.3f %.3f %.3f %.3f\n", box.start.x, box.start.y, box.end.x, box.end.y);
      }
      fflush(stdout);
    }
    return LDialog::DialogProc(message, wParam, lParam);
  }

  void OnEnter(LFloatSpin*) override {}
  void OnChanged(LFloatSpin* changed) override {
    wchar_t text[64] = {};
    GetWindowTextW(changed->edit, text, 64);
    printf("spin %ls\n", text);
    fflush(stdout);
  }

  LLevelMeter meter;
  HWND dbEdit = nullptr;
  LFloatSpin spin;
  LFontLists fonts;
  LGradientStopBar bar;
  LGradientDirectionBox box;
};

}  // namespace

int wmain() {
  MeterControlsDialog dialog;
  LDialog::RunModalTemplateChars(&dialog, nullptr, 90, 30);
  return static_cast<int>(dialog.Result());
}
