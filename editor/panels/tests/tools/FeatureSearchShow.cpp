// The "Find Effect or Tool" dialog run as the program runs it, for the
// real-input check: a host window, the index the main window builds, then
// the dialog, once per run asked for on the command line. While a dialog
// runs, a timer on the host reports on standard output what a user's input
// did: where the widgets are ("item NAME x y w h", then "ready"), which
// widget has the focus ("focus ID"), how many results are listed
// ("results N"); after each run "ended RESULT" and the chosen item
// ("chosen COMMAND NAME") as the host receives it; addresses the online
// search opens ("open ADDRESS", a recorder, never a browser) and help
// topics ("help TOPIC"). At the end the settings ("LastSearch=...",
// "Logs=...").
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cwchar>

#include "gen/LSettings.h"
#include "gen/LString.h"
#include "panels/ANFeatureSearchDialog.h"
#include "panels/ANFeatureSearchIndex.h"
#include "ui/LFileChoosers.h"
#include "ui/widgets/LWidgetRegistry.h"
#include "ui/window/LWindow.h"

namespace {

const LCommandBarButtonDef kHome[] = {
    {2051, -443, L"New Project", L"Create a New Project", 0, 0},
    {2052, -444, L"Open Project", L"Open an Existing Project", 0, 0},
    {0, 0, nullptr, nullptr, L_CB_STYLE_SEPARATOR, 0},
    {2001, -446, L"Options", L"Adjust settings and options", 0, 0},
};

ANFeatureSearchDialog* gDialog = nullptr;
bool gReported = false;
int gFocus = -1;
int gResults = -1;

void Say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  fflush(stdout);
}

void SayItem(const char* name, int id) {
  LWidget* widget = gDialog->FindChild(id);
  if (!widget) return;
  const LWidgetRect r = widget->GetScreenBounds();
  Say("item %s %d %d %d %d\n", name, int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top));
}

void CALLBACK Watch(HWND, UINT, UINT_PTR, DWORD) {
  if (!gDialog || !gDialog->Owner() || !gDialog->Owner()->Window()) return;
  if (!gReported && IsWindowVisible(gDialog->Owner()->Window())) {
    gReported = true;
    RECT frame = {};
    GetWindowRect(gDialog->Owner()->Window(), &frame);
    Say("item dialog %d %d %d %d\n", int(frame.left), int(frame.top), int(frame.right - frame.left),
        int(frame.bottom - frame.top));
    SayItem("caption", kFeatureSearchCaptionId);
    SayItem("edit", kFeatureSearchEditId);
    SayItem("search", kFeatureSearchButtonId);
    SayItem("count", kFeatureSearchCountId);
    SayItem("list", kFeatureSearchListId);
    SayItem("link", kFeatureSearchLinkId);
    SayItem("close", kFeatureSearchCloseId);
    SayItem("help", kFeatureSearchHelpId);
    // The first row's middle: under the header (0.7 lines and the font's
    // line), half a row (the font's line and 0.3 lines above and below).
    LWidget* list = gDialog->FindChild(kFeatureSearchListId);
    if (list) {
      const LWidgetRect r = list->GetScreenBounds();
      const int header = gDialog->ScaleY(0.7f) + gDialog->ScaleY(1);
      const int row = gDialog->ScaleY(1) + 2 * gDialog->ScaleY(0.3f);
      Say("item row0 %d %d %d %d\n", int(r.left) + 4, int(r.top) + header + 2, int(r.right - r.left) - 8, row - 4);
    }
    Say("ready\n");
  }
  LWidget* focused = gDialog->registry ? gDialog->registry->Lookup(gDialog->focus) : nullptr;
  const int focus = focused && !IsNullWidget(focused) ? focused->userId : 0;
  if (focus != gFocus) {
    gFocus = focus;
    Say("focus %d\n", focus);
  }
  if (gDialog->Results().Count() != gResults) {
    gResults = gDialog->Results().Count();
    Say("results %d\n", gResults);
  }
}

INT_PTR RecordOpen(const wchar_t*, const wchar_t* file) {
  Say("open %ls\n", file ? file : L"");
  return 33;
}

void RecordHelp(const wchar_t* topic) { Say("help %ls\n", topic ? topic : L""); }

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP + 200 + kFeatureSearchChosenCode) {
    const ANSearchItem* item = reinterpret_cast<const ANSearchItem*>(wParam);
    Say("chosen %d %ls\n", item ? int(item->commandId) : -1, item ? item->name : L"");
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int runs = argc > 1 ? _wtoi(argv[1]) : 1;
  const wchar_t* firstText = argc > 2 ? argv[2] : L"";
  DeleteSettingsSection(kFeatureSearchSection);

  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = HostProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"KestrovaFeatureSearchHost";
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  RegisterClassW(&windowClass);
  HWND host = CreateWindowExW(0, windowClass.lpszClassName, L"Kestrova feature search host", WS_OVERLAPPEDWINDOW, 0, 0,
                              1000, 740, nullptr, nullptr, windowClass.hInstance, nullptr);
  ShowWindow(host, SW_SHOW);
  UpdateWindow(host);

  LChooserHooks hooks = {};
  hooks.shellExecute = &RecordOpen;
  SetChooserHooks(hooks);
  SetHelpTopicOpener(&RecordHelp);

  ANFeatureSearchDialog dialog;
  gDialog = &dialog;
  BuildFeatureSearchIndex(&dialog.Index(), nullptr, kHome, int(sizeof kHome / sizeof kHome[0]));
  dialog.SetHost(host);
  dialog.SetFocusEditOnOpen(true);
  SetTimer(host, 1, 100, &Watch);

  for (int run = 0; run < runs; ++run) {
    gReported = false;
    gFocus = -1;
    gResults = -1;
    dialog.SetText(run == 0 ? firstText : L"");
    const bool chosen = dialog.RunModal(host);
    Say("ended %d %d\n", dialog.Result(), chosen ? 1 : 0);
    // The chosen item was posted to the host: take it in.
    MSG message;
    const DWORD until = GetTickCount() + 1000;
    while (GetTickCount() < until) {
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      Sleep(20);
    }
  }
  KillTimer(host, 1);
  gDialog = nullptr;

  LString last;
  ReadSettingString(kFeatureSearchSection, kFeatureSearchLastValue, &last);
  Say("LastSearch=%ls\n", last.Text());
  LString logs;
  ReadSettingString(kFeatureSearchSection, kFeatureSearchLogsValue, &logs);
  Say("Logs=%ls\n", logs.Text());
  DestroyWindow(host);
  return 0;
}
