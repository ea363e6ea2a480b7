// Shows the "HTML5 Export Parameters" sheet for the check: the settings it
// starts from are written first (the folder, canvas size and loops given on
// the command line), then the sheet runs for a 16:9 composition and the tool
// prints how it ended and the stored settings:
//   confirmed 0|1
//   folder F / size W H / loops N / flags SAVEVIDEO CACHEFONTS PRESSTOPLAY
//
//   html5_export_dialog.exe FOLDER WIDTH HEIGHT LOOPS
//
// With "report ENTRIES", the report dialog of an export into C:\site with
// that many report entries; it prints how it ended and the stored port:
//   confirmed 0|1 / port N
//
// While the window is up it prints "ready" once it is shown, active, has
// the keyboard focus in it, the check has said on the standard input that
// the display gave it the keyboard, and it has handled what came before
// (the display's focus event; the report dialog moves the focus to the port
// in a message it posts itself), and "balloon"
// whenever a new balloon tip appears on it (a refused value), so that the
// check waits for those.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cwchar>

#include "../../../../tests/support/KInputSettler.h"
#include "export/Html5ExportCommand.h"
#include "gen/LSettings.h"
#include "product/LProductServices.h"

namespace {

const wchar_t* g_title = L"HTML5 Export Parameters";
ktest::InputSettler* g_settler = nullptr;

bool FocusInside(HWND window) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof(info);
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) || !info.hwndFocus) return false;
  return info.hwndFocus == window || IsChild(window, info.hwndFocus);
}

HWND VisibleBalloon(HWND window) {
  struct Search {
    HWND found = nullptr;
  } search;
  EnumThreadWindows(
      GetWindowThreadProcessId(window, nullptr),
      [](HWND w, LPARAM param) -> BOOL {
        wchar_t name[64] = {};
        GetClassNameW(w, name, 64);
        if (_wcsicmp(name, TOOLTIPS_CLASSW) == 0 && IsWindowVisible(w) && (GetWindowLongW(w, GWL_STYLE) & TTS_BALLOON))
          reinterpret_cast<Search*>(param)->found = w;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Polls the window's state for the lines the check waits for.
DWORD WINAPI Watch(void*) {
  HWND window = nullptr;
  while (!(window = FindWindowW(nullptr, g_title)) || !IsWindowVisible(window)) Sleep(10);
  while (IsWindow(window) && !(GetForegroundWindow() == window && FocusInside(window))) Sleep(10);
  char line[16];
  if (!fgets(line, sizeof line, stdin)) return 0;
  g_settler->Drain();
  while (IsWindow(window) && !FocusInside(window)) Sleep(10);
  printf("ready\n");
  fflush(stdout);
  HWND seen = nullptr;
  while (IsWindow(window)) {
    const HWND balloon = VisibleBalloon(window);
    if (balloon && balloon != seen) {
      printf("balloon\n");
      fflush(stdout);
    }
    if (balloon) seen = balloon;
    Sleep(10);
  }
  return 0;
}

// Made on the window's thread before the window, for the watch's drain.
void StartWatch(ktest::InputSettler* settler) {
  g_settler = settler;
  CloseHandle(CreateThread(nullptr, 0, &Watch, nullptr, 0, nullptr));
}

}  // namespace

int ShowReport(int entries) {
  DeleteSettingsSection(L"WebServer");
  Html5ExportSettings settings;
  wcscpy(settings.outputFolder, L"C:\\site");
  for (int i = 0; i < entries; ++i)
    AddHtml5Report(&settings.report, i ? L"Clip" : L"Title", i ? 1002 : 1004, i ? L"Skipped" : L"Modified",
                   i ? L"Video export is disabled" : L"Font changed");
  printf("shown\n");
  fflush(stdout);
  g_title = L"HTML5 Export Report";
  ktest::InputSettler settler;
  StartWatch(&settler);
  const bool confirmed = Html5ExportReportDialog(settings, nullptr);
  settler.Finish();
  printf("confirmed %d\n", confirmed ? 1 : 0);
  printf("port %d\n", ReadSettingInt(L"WebServer", L"Port", -1));
  return 0;
}

int wmain(int argc, wchar_t** argv) {
  if (argc >= 3 && wcscmp(argv[1], L"report") == 0) {
    InstallProductServices();
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    return ShowReport(_wtoi(argv[2]));
  }
  if (argc < 5) {
    fwprintf(stderr, L"usage: html5_export_dialog FOLDER WIDTH HEIGHT LOOPS\n");
    return 2;
  }
  InstallProductServices();
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES | ICC_UPDOWN_CLASS};
  InitCommonControlsEx(&controls);
  DeleteSettingsSection(L"HTML5Export");
  WriteSetting(L"HTML5Export", L"OutputFolder", argv[1]);
  WriteSettingInt(L"HTML5Export", L"CanvasWidth", _wtoi(argv[2]));
  WriteSettingInt(L"HTML5Export", L"CanvasHeight", _wtoi(argv[3]));
  WriteSettingInt(L"HTML5Export", L"LoopCount", _wtoi(argv[4]));
  printf("shown\n");
  fflush(stdout);
  ktest::InputSettler settler;
  StartWatch(&settler);
  const bool confirmed = ShowHtml5ExportDialog(nullptr, 16.0 / 9);
  settler.Finish();
  wchar_t folder[260];
  ReadSetting(L"HTML5Export", L"OutputFolder", L"", folder);
  printf("confirmed %d\n", confirmed ? 1 : 0);
  printf("folder %ls\n", folder);
  printf("size %d %d\n", ReadSettingInt(L"HTML5Export", L"CanvasWidth", -1),
         ReadSettingInt(L"HTML5Export", L"CanvasHeight", -1));
  printf("loops %d\n", ReadSettingInt(L"HTML5Export", L"LoopCount", -1));
  printf("flags %d %d %d\n", ReadSettingBool(L"HTML5Export", L"SaveVideo", false) ? 1 : 0,
         ReadSettingBool(L"HTML5Export", L"CacheUnsafeFonts", true) ? 1 : 0,
         ReadSettingBool(L"HTML5Export", L"UsePressToPlay", true) ? 1 : 0);
  return 0;
}
