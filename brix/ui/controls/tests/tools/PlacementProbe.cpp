// Restores a window placement in a program of its own, for a script that
// checks where stored rectangles open. Arguments: a settings
// section and the stored "X", "Y", "Width", "Height" (written first; the
// section is deleted at the end), and optionally "screen WIDTH HEIGHT": a
// desktop of one monitor of that size given to the placement through its
// monitor lookup. Prints
//   screen WIDTH HEIGHT          (the virtual screen the system reports)
//   monitor L T R B WL WT WR WB  (each monitor the placement sees, and its
//                                 work area)
//   restored L T R B             (the window's normal rectangle)
//   tablet 0|1                   (the tablet-mode test, with and without
//                                 the Windows version gate)
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

#include "gen/LSettings.h"
#include "ui/controls/LWindowPlacement.h"
#include "ui/window/LWindow.h"

namespace {

int g_fakeWidth = 0, g_fakeHeight = 0;

bool FakeMonitors(std::vector<LMonitorArea>* monitors) {
  const RECT whole = {0, 0, g_fakeWidth, g_fakeHeight};
  monitors->assign(1, LMonitorArea{whole, whole});
  return true;
}

LRESULT CALLBACK PlainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 6) {
    fprintf(stderr, "usage: placement_probe SECTION X Y WIDTH HEIGHT\n");
    return 2;
  }
  const wchar_t* section = argv[1];
  if (argc >= 9 && wcscmp(argv[6], L"screen") == 0) {
    g_fakeWidth = _wtoi(argv[7]);
    g_fakeHeight = _wtoi(argv[8]);
    SetMonitorListLookup(&FakeMonitors);
  }
  const wchar_t* names[] = {L"X", L"Y", L"Width", L"Height"};
  for (int i = 0; i < 4; ++i) WriteSettingInt(section, names[i], _wtoi(argv[2 + i]));

  printf("screen %d %d\n", GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN));
  for (const LMonitorArea& m : GetMonitorAreas())
    printf("monitor %ld %ld %ld %ld %ld %ld %ld %ld\n", m.bounds.left, m.bounds.top, m.bounds.right, m.bounds.bottom,
           m.work.left, m.work.top, m.work.right, m.work.bottom);

  WNDCLASSW wc = {};
  wc.lpfnWndProc = &PlainProcedure;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"KPlacementProbe";
  RegisterClassW(&wc);
  LWindow object;
  object.SetWindow(CreateWindowExW(0, L"KPlacementProbe", L"Placement probe", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                   nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
  int status = 0;
  if (!object.Window() || !object.RestorePlacement(section, 800, 600)) {
    printf("restore failed\n");
    status = 1;
  } else {
    WINDOWPLACEMENT placement = {};
    placement.length = sizeof placement;
    GetWindowPlacement(object.Window(), &placement);
    const RECT& r = placement.rcNormalPosition;
    printf("restored %ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
  }
  printf("tablet %d %d\n", IsTabletMode(object.Window()) ? 1 : 0, QueryTabletMode(object.Window()) ? 1 : 0);
  if (object.Window()) DestroyWindow(object.Window());
  object.SetWindow(nullptr);
  DeleteSettingsSection(section);
  fflush(stdout);
  return status;
}
