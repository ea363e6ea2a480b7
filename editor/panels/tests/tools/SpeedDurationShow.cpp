// The speed and duration dialogs run as the object menu runs them, for the
// real-input check: once, as the command line asks, then the answer on
// standard output ("result VALUE").
//
//   speed_duration_show speed FACTOR
//   speed_duration_show seconds|timecode MS
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cwchar>

#include "panels/ANDurationDialog.h"
#include "panels/ANSpeedDialog.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: speed_duration_show speed FACTOR | seconds MS | timecode MS\n");
    return 2;
  }
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  if (wcscmp(argv[1], L"speed") == 0) {
    std::printf("result %.17g\n", RunSpeedDialog(nullptr, _wtof(argv[2])));
  } else {
    const int ms = _wtoi(argv[2]);
    std::printf("result %d\n", int(RunDurationDialog(nullptr, L"Edit Object Duration", L"object_duration", 10800000,
                                                      wcscmp(argv[1], L"seconds") == 0, 30, ms)));
  }
  std::fflush(stdout);
  return 0;
}
