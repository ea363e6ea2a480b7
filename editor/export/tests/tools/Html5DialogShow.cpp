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
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cwchar>

#include "export/Html5ExportCommand.h"
#include "gen/LSettings.h"
#include "product/LProductServices.h"

int ShowReport(int entries) {
  DeleteSettingsSection(L"WebServer");
  Html5ExportSettings settings;
  wcscpy(settings.outputFolder, L"C:\\site");
  for (int i = 0; i < entries; ++i)
    AddHtml5Report(&settings.report, i ? L"Clip" : L"Title", i ? 1002 : 1004, i ? L"Skipped" : L"Modified",
                   i ? L"Video export is disabled" : L"Font changed");
  printf("shown\n");
  fflush(stdout);
  const bool confirmed = Html5ExportReportDialog(settings, nullptr);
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
  const bool confirmed = ShowHtml5ExportDialog(nullptr, 16.0 / 9);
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
