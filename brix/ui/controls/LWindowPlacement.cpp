/*
 * Decides where a window reappears from its saved settings, given the monitors present now, and
 * answers questions about screen sizes, work areas and tablet mode. RestorePlacement reads the
 * stored values, fetches the monitor list and lets ComputeRestoredRect choose the rectangle before
 * applying it. The variant with a minimum corrects stored sizes and adds its message handlers
 * first. The monitor list and the activation factory are reached through replaceable function
 * pointers. The system's list puts the primary monitor first, and default placement relies on that
 * order.
 */
#include "ui/controls/LWindowPlacement.h"

#include <algorithm>
#include <cstdint>

#include "gen/LSettings.h"
#include "gen/LSystemInfo.h"
#include "ui/window/LOwnLoopDialog.h"
#include "ui/window/LWindow.h"

namespace {

BOOL CALLBACK CollectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  auto* monitors = reinterpret_cast<std::vector<LMonitorArea>*>(data);
  MONITORINFO info = {};
  info.cbSize = sizeof info;
  // Returning TRUE goes on with the enumeration, so one monitor that cannot be read does not hide
  // the rest.
  if (!GetMonitorInfoW(monitor, &info)) return TRUE;
  const LMonitorArea area = {info.rcMonitor, info.rcWork};
  // The primary monitor goes to the front because ComputeRestoredRect centres and limits default
  // sizes by entry 0.
  if (info.dwFlags & MONITORINFOF_PRIMARY)
    monitors->insert(monitors->begin(), area);
  else
    monitors->push_back(area);
  return TRUE;
}

bool SystemMonitorList(std::vector<LMonitorArea>* monitors) {
  monitors->clear();
  EnumDisplayMonitors(nullptr, nullptr, &CollectMonitor, reinterpret_cast<LPARAM>(monitors));
  return !monitors->empty();
}

LMonitorListLookup g_monitorLookup = &SystemMonitorList;

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// The gap between two ranges along one axis, 0 when they overlap.
int64_t Gap(LONG a0, LONG a1, LONG b0, LONG b1) {
  // Widening before the subtraction keeps far-apart coordinates from overflowing. Ranges 0 to 100
  // and 250 to 400 give 150, and ranges that only touch give 0.
  if (a1 <= b0) return int64_t(b0) - a1;
  if (b1 <= a0) return int64_t(a0) - b1;
  return 0;
}

// A window larger than the work area overhangs both sides evenly: in a work area from 0 to 1920,
// width 800 starts at 560 and width 2000 at -40.
RECT CentredIn(const RECT& work, int width, int height) {
  const int x = work.left + (Width(work) - width) / 2;
  const int y = work.top + (Height(work) - height) / 2;
  return RECT{x, y, x + width, y + height};
}

// An overlap of a single pixel is enough, but touching edges are not. An empty rectangle is on no
// monitor.
bool OnAnyMonitor(const std::vector<LMonitorArea>& monitors, const RECT& rect) {
  for (const LMonitorArea& monitor : monitors) {
    RECT overlap;
    if (IntersectRect(&overlap, &monitor.bounds, &rect)) return true;
  }
  return false;
}

// Moves a rectangle the least distance into the work area, shrinking it
// first where it is larger.
RECT BringInto(const RECT& work, const RECT& rect) {
  // Limiting the size first keeps the upper bound of each clamp from falling below the lower one,
  // which std::clamp requires. In a work area from 0 to 1920, a left edge of 2500 with width 800
  // moves to 1120.
  const int width = std::min(Width(rect), Width(work));
  const int height = std::min(Height(rect), Height(work));
  const int x = std::clamp(static_cast<int>(rect.left), static_cast<int>(work.left),
                           static_cast<int>(work.right) - width);
  const int y = std::clamp(static_cast<int>(rect.top), static_cast<int>(work.top),
                           static_cast<int>(work.bottom) - height);
  return RECT{x, y, x + width, y + height};
}

}  // namespace

// Null puts the system's own list back. The previous lookup is returned so that a caller can
// reinstate it afterwards.
LMonitorListLookup SetMonitorListLookup(LMonitorListLookup lookup) {
  const LMonitorListLookup previous = g_monitorLookup;
  g_monitorLookup = lookup ? lookup : &SystemMonitorList;
  return previous;
}

std::vector<LMonitorArea> GetMonitorAreas() {
  std::vector<LMonitorArea> monitors;
  // When the lookup fails or finds nothing, the whole virtual screen stands in as one monitor, so
  // callers get at least one entry.
  if (g_monitorLookup(&monitors) && !monitors.empty()) return monitors;
  monitors.clear();
  LMonitorArea whole = {};
  GetVirtualScreenRect(&whole.bounds);
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &whole.work, 0)) whole.work = whole.bounds;
  monitors.push_back(whole);
  return monitors;
}

// Picks the monitor with the largest overlap, or the closest one when none overlaps; -1 means the
// list is empty. With monitors at 0 to 1920 and 1920 to 3840, a window from 1800 to 2200 and 300
// high overlaps them by 36000 and 84000 pixels, so index 1 wins. On a tie the earlier entry stays.
int NearestMonitor(const std::vector<LMonitorArea>& monitors, const RECT& rect) {
  int best = -1;
  int64_t bestOverlap = 0;
  int64_t bestDistance = INT64_MAX;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const RECT& m = monitors[i].bounds;
    RECT overlap;
    if (IntersectRect(&overlap, &m, &rect)) {
      const int64_t area = int64_t(Width(overlap)) * Height(overlap);
      if (area > bestOverlap) {
        bestOverlap = area;
        best = static_cast<int>(i);
      }
      continue;
    }
    // Once an overlap is found, distance no longer counts. An overlap found later still replaces a
    // monitor chosen by distance, because bestOverlap is 0 until then.
    if (bestOverlap > 0) continue;
    const int64_t dx = Gap(rect.left, rect.right, m.left, m.right);
    const int64_t dy = Gap(rect.top, rect.bottom, m.top, m.bottom);
    // Comparing squared distances gives the same order as real ones, so no root is needed.
    const int64_t distance = dx * dx + dy * dy;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<int>(i);
    }
  }
  return best;
}

// Height comes before width in the parameters. Monitor 0 means the whole virtual screen and single
// monitors count from 1; a number outside the list leaves both sizes at 0.
void GetScreenSize(int* height, int monitor, int* width) {
  *width = 0;
  *height = 0;
  if (monitor == 0) {
    *width = GetSystemMetrics(SM_CXVIRTUALSCREEN);
    *height = GetSystemMetrics(SM_CYVIRTUALSCREEN);
    return;
  }
  const std::vector<LMonitorArea> monitors = GetMonitorAreas();
  if (monitor < 0 || monitor > static_cast<int>(monitors.size())) return;
  const RECT& bounds = monitors[monitor - 1].bounds;
  *width = Width(bounds);
  *height = Height(bounds);
}

void GetVirtualScreenRect(RECT* rect) {
  // Left and top are negative when a monitor lies to the left of or above the primary one, so
  // right and bottom must be added up from them.
  rect->left = GetSystemMetrics(SM_XVIRTUALSCREEN);
  rect->top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  rect->right = rect->left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
  rect->bottom = rect->top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
}

bool GetMonitorWorkArea(HWND window, RECT* rect) {
  MONITORINFO info = {};
  info.cbSize = sizeof info;
  // A window that is off every monitor gets the nearest one's work area. On failure the caller's
  // rectangle is left untouched.
  const HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return false;
  *rect = info.rcWork;
  return true;
}

void PlaceSizeGrip(HWND dialog, int width, int height) {
  const HWND grip = dialog ? GetDlgItem(dialog, 0xFFFF) : nullptr;
  if (!grip) return;
  // A maximized dialog cannot be resized by its corner, so the grip is hidden until the dialog is
  // restored.
  if (IsZoomed(dialog)) {
    ShowWindow(grip, SW_HIDE);
    return;
  }
  ShowWindow(grip, SW_SHOW);
  const int cx = GetSystemMetrics(SM_CXVSCROLL);
  const int cy = GetSystemMetrics(SM_CYHSCROLL);
  // Width and height are the dialog's client size: at 400 by 300 with 17 pixel scroll bars the
  // grip goes to 383, 283. SWP_NOCOPYBITS drops the old pixels so that the grip is drawn afresh in
  // its new place.
  SetWindowPos(grip, nullptr, width - cx, height - cy, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
}

RECT ComputeRestoredRect(const LStoredPlacement& stored, int defaultWidth, int defaultHeight,
                         const std::vector<LMonitorArea>& monitors, const RECT* parentRect) {
  // Without monitors there is nothing to centre in or check against, so the stored position is
  // taken as it is.
  if (monitors.empty()) {
    const int width = stored.hasWidth ? stored.width : defaultWidth;
    const int height = stored.hasHeight ? stored.height : defaultHeight;
    return RECT{stored.x, stored.y, stored.x + width, stored.y + height};
  }
  const RECT& work = monitors[0].work;
  // Each stored value stands alone, so a section may hold a size but no position. Only default
  // sizes are limited to the work area here; a stored size is kept as saved.
  const int width = stored.hasWidth ? stored.width : std::min(defaultWidth, Width(work));
  const int height = stored.hasHeight ? stored.height : std::min(defaultHeight, Height(work));
  const RECT centred = CentredIn(work, width, height);
  const int x = stored.hasX ? stored.x : centred.left;
  const int y = stored.hasY ? stored.y : centred.top;
  RECT rect = {x, y, x + width, y + height};
  if (parentRect) {
    const int parentMonitor = NearestMonitor(monitors, *parentRect);
    // A window follows its parent to another monitor. The stored position is then dropped and the
    // window centred there, while a stored size is kept.
    if (parentMonitor >= 0 && parentMonitor != NearestMonitor(monitors, rect)) {
      rect = CentredIn(monitors[parentMonitor].work, stored.hasWidth ? stored.width : defaultWidth,
                       stored.hasHeight ? stored.height : defaultHeight);
    }
  }
  // A monitor that was unplugged (or a smaller screen) must not leave the
  // window where nobody can see or reach it.
  if (!OnAnyMonitor(monitors, rect)) {
    const int nearest = NearestMonitor(monitors, rect);
    if (nearest >= 0) rect = BringInto(monitors[nearest].work, rect);
  }
  return rect;
}

LStoredPlacement ReadStoredPlacement(const wchar_t* section) {
  LStoredPlacement stored;
  if (!section || !section[0]) return stored;
  // Presence is recorded apart from the value, because 0 is a valid coordinate and must not be
  // taken for a missing one.
  stored.hasX = SettingExists(section, L"X");
  stored.hasY = SettingExists(section, L"Y");
  stored.hasWidth = SettingExists(section, L"Width");
  stored.hasHeight = SettingExists(section, L"Height");
  stored.x = ReadSettingInt(section, L"X", 0);
  stored.y = ReadSettingInt(section, L"Y", 0);
  stored.width = ReadSettingInt(section, L"Width", 0);
  stored.height = ReadSettingInt(section, L"Height", 0);
  stored.maximized = ReadSettingBool(section, L"Maximized", false);
  return stored;
}

bool LWindow::RestorePlacement(const wchar_t* section, int defaultWidth, int defaultHeight) {
  const HWND window = Window();
  if (!window) return false;
  WINDOWPLACEMENT placement = {};
  placement.length = sizeof placement;
  // Fills in the fields that are not set below, such as the minimized and maximized positions, so
  // that SetWindowPlacement writes them back unchanged.
  GetWindowPlacement(window, &placement);
  const LStoredPlacement stored = ReadStoredPlacement(section);
  placement.flags = 0;
  // Both commands show the window, so a hidden window becomes visible here. The normal rectangle
  // is set even when maximized, which gives the user a sensible size on restoring.
  placement.showCmd = stored.maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  RECT parentRect;
  const HWND parent = GetParent(window);
  const bool hasParent = parent && GetWindowRect(parent, &parentRect);
  placement.rcNormalPosition = ComputeRestoredRect(stored, defaultWidth, defaultHeight, GetMonitorAreas(),
                                                   hasParent ? &parentRect : nullptr);
  return SetWindowPlacement(window, &placement) != FALSE;
}

bool LWindow::RestorePlacementWithMinimum(LSizeSink* sink, const wchar_t* section, int defaultWidth, int defaultHeight,
                                          int minWidth, int minHeight) {
  // Stored sizes must be raised before RestorePlacement reads them. With a minimum width of 400, a
  // stored 250 is rewritten as 400, while a missing value stays missing and the default applies.
  if (section && section[0]) {
    if (SettingExists(section, L"Width") && ReadSettingInt(section, L"Width", 0) < minWidth)
      WriteSettingInt(section, L"Width", minWidth);
    if (SettingExists(section, L"Height") && ReadSettingInt(section, L"Height", 0) < minHeight)
      WriteSettingInt(section, L"Height", minHeight);
  }
  if (sink) {
    sink->minWidth = minWidth;
    sink->minHeight = minHeight;
    // The handlers are added before the placement is applied, so they already see the messages it
    // causes. Both receive the sink's address, so the sink must stay alive as long as they can
    // run.
    AddMessageHandler(Hooks(), WM_GETMINMAXINFO, &MinTrackSizeHook, reinterpret_cast<INT_PTR>(sink));
    AddMessageHandler(Hooks(), WM_SIZE, &RelayoutOnSizeHook, reinterpret_cast<INT_PTR>(sink));
  }
  return RestorePlacement(section, defaultWidth, defaultHeight);
}

// Tablet mode.

namespace lwinrt {
const IID IID_UIViewSettingsInterop = {0x3694DBF9, 0x8F68, 0x44BE, {0x8F, 0xF5, 0x19, 0x5C, 0x98, 0xED, 0xE8, 0xA6}};
const IID IID_UIViewSettings = {0xC63657F6, 0x8850, 0x470D, {0x88, 0xF8, 0x45, 0x5E, 0x16, 0xEA, 0x2C, 0x26}};
}  // namespace lwinrt

namespace {

HRESULT SystemActivationFactory(const wchar_t* classId, REFIID iid, void** factory) {
  using GetFactory = HRESULT(WINAPI*)(HSTRING, REFIID, void**);
  using DeleteString = HRESULT(WINAPI*)(HSTRING);
  // Loading at run time lets the program start on systems that lack these functions. The statics
  // are filled on the first call, and the library stays loaded so that the pointers remain valid.
  static const HMODULE combase = LoadLibraryW(L"combase.dll");
  static const auto getFactory = combase ? reinterpret_cast<GetFactory>(reinterpret_cast<void*>(
                                               GetProcAddress(combase, "RoGetActivationFactory")))
                                         : nullptr;
  static const auto deleteString = combase ? reinterpret_cast<DeleteString>(reinterpret_cast<void*>(
                                                 GetProcAddress(combase, "WindowsDeleteString")))
                                           : nullptr;
  *factory = nullptr;
  if (!getFactory || !deleteString) return E_NOTIMPL;
  const HSTRING name = CreateHString(classId);
  if (!name) return E_FAIL;
  const HRESULT result = getFactory(name, iid, factory);
  // The string belongs to this function and is released whether or not the factory was found.
  deleteString(name);
  return result;
}

LActivationFactoryLookup g_factoryLookup = &SystemActivationFactory;

}  // namespace

LActivationFactoryLookup SetActivationFactoryLookup(LActivationFactoryLookup lookup) {
  const LActivationFactoryLookup previous = g_factoryLookup;
  g_factoryLookup = lookup ? lookup : &SystemActivationFactory;
  return previous;
}

// Answers false when any step fails, so a system without this interface counts as not being in
// tablet mode. The COM guard is declared first and so destroyed last, after both interfaces are
// released.
bool QueryTabletMode(HWND window) {
  LComInit com;
  void* factory = nullptr;
  if (FAILED(
          g_factoryLookup(L"Windows.UI.ViewManagement.UIViewSettings", lwinrt::IID_UIViewSettingsInterop, &factory)) ||
      !factory)
    return false;
  auto* interop = static_cast<lwinrt::UIViewSettingsInterop*>(factory);
  void* found = nullptr;
  const HRESULT got = interop->GetForWindow(window, lwinrt::IID_UIViewSettings, &found);
  // Releasing before the result is checked covers the failure return as well.
  interop->Release();
  if (FAILED(got) || !found) return false;
  auto* settings = static_cast<lwinrt::UIViewSettings*>(found);
  int mode = 0;
  const HRESULT read = settings->get_UserInteractionMode(&mode);
  settings->Release();
  // Mode 1 is touch interaction and 0 is mouse.
  return SUCCEEDED(read) && mode == 1;
}

// The version test comes first, so older systems do no COM work.
bool IsTabletMode(HWND window) { return IsWindows10OrLater() && QueryTabletMode(window); }
