// Shows a tab strip across the top of a dark dialog (titled "Kestrova tab
// strip check") for a script that takes the screen, probes it and clicks it
// with xdotool. The strip has more tabs than fit, so its right arrow shows;
// "Media" (tab 1) is selected, and a click that changes the selection sends
// command 2112 to the dialog. The mode argument "modern" draws the look of a
// system with visual styles past XP (gradients); without it the strip takes
// the look it finds.
//
// After the strip's first paint it prints, in screen pixels, "shown X Y WIDTH
// HEIGHT" (the dialog's client area), "strip HEIGHT BASELINE ARROWWIDTH
// CLASSIC", "tab INDEX LEFT TOP RIGHT BOTTOM" for each tab (strip
// coordinates; the strip sits at the client's top-left corner), "selected
// INDEX OFFSET" and "ready". Each command the dialog receives prints "command
// ID" and the same report again. Escape ends it, and so does a minute without
// one.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstdio>
#include <cwchar>
#include <memory>

#include "../../../window/tests/KShownReport.h"
#include "gen/LSystemInfo.h"
#include "ui/bars/LTabStrip.h"
#include "ui/draw/LCustomWindow.h"
#include "ui/window/LDialog.h"
#include "ui/window/LWindow.h"

namespace {

constexpr UINT kStripId = 2111;
constexpr UINT kStripCommand = 2112;
constexpr int kStripHeight = 40;

const wchar_t* const kTitles[] = {L"Compositions",  L"Media",         L"Composition 3", L"Composition 4",
                                  L"Composition 5", L"Composition 6", L"Composition 7"};

class TabStripShowDialog : public LDialog {
 public:
  void OnInitDialog() override {
    SetTitle(L"Kestrova tab strip check");
    RECT client;
    GetClientRect(Window(), &client);
    const HWND control = CreateChildControl(this, kCustomWindowClass, L"", kStripId, WS_CHILD | WS_VISIBLE, 0);
    if (!control) {
      printf("failed the strip's control could not be made\n");
      fflush(stdout);
      EndModal(2);
      return;
    }
    SetWindowPos(control, nullptr, 0, 0, client.right, kStripHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    strip_.Attach(this, kStripId);
    strip_.SetAfterSelectionCommand(kStripCommand);
    for (const wchar_t* title : kTitles) strip_.AddTab(title);
    strip_.SelectTabAt(1);
    SetTimer(Window(), 1, 60000, nullptr);
  }

  void OnShown() override {
    RedrawWindow(strip_.Window(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    ktest::PrintShown(Window());
    Report();
  }

  void OnCommand(UINT id, UINT notificationCode) override {
    (void)notificationCode;
    if (id != kStripCommand) return;
    // The strip repaints the new selection before the script looks.
    RedrawWindow(strip_.Window(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    printf("command %u\n", id);
    Report();
  }

  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_TIMER && wParam == 1) EndModal(2);
    return LDialog::DialogProc(message, wParam, lParam);
  }

 private:
  void Report() {
    printf("strip %d %d %d %d\n", strip_.height, strip_.height - strip_.BottomInset(), strip_.ArrowTopWidth(),
           strip_.ClassicLook() ? 1 : 0);
    int index = 0;
    for (const LTabStripTab* tab = strip_.Tabs(); tab; tab = tab->next, ++index) {
      const RECT& r = tab->tabRect;
      printf("tab %d %ld %ld %ld %ld\n", index, r.left, r.top, r.right, r.bottom);
    }
    printf("selected %d %d\nready\n", strip_.GetSelectedIndex(), strip_.Offset());
    fflush(stdout);
  }

  LTabStrip strip_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool modern = argc > 1 && wcscmp(argv[1], L"modern") == 0;
  std::unique_ptr<LWindowsVersionOverride> look;
  if (modern) look.reset(new LWindowsVersionOverride(6, 1, 7601, false));
  // The strip draws with GDI+, which the program starts at start-up.
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return 3;
  {
    TabStripShowDialog dialog;
    LDialog::RunModalTemplateDlu(&dialog, nullptr, 200, 60);
  }
  Gdiplus::GdiplusShutdown(token);
  return 0;
}
