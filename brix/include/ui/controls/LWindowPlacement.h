// Screens, work areas and window placement: the monitors of the desktop (a
// lookup tests can replace), the screen queries of the eyedropper, the
// welcome page and the menus, the arithmetic behind
// LWindow::RestorePlacement, the size grip's place and the tablet-mode test.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <vector>

// One monitor: its rectangle and its work area, in screen coordinates.
struct LMonitorArea {
  RECT bounds;
  RECT work;
};

// Fills the monitors of the desktop, the primary one first; false when none
// could be listed.
typedef bool (*LMonitorListLookup)(std::vector<LMonitorArea>* monitors);
// Installs the lookup the placement and the screen queries use (null: the
// system's, EnumDisplayMonitors) and answers the one it replaced.
LMonitorListLookup SetMonitorListLookup(LMonitorListLookup lookup);
// The monitors through the installed lookup; without any, one monitor made
// of the virtual screen and the primary work area (SPI_GETWORKAREA).
std::vector<LMonitorArea> GetMonitorAreas();
// The index of the monitor nearest to the rectangle, as MonitorFromRect
// chooses: the largest overlap, else the shortest distance; -1 for an empty
// list.
int NearestMonitor(const std::vector<LMonitorArea>& monitors, const RECT& rect);

// Monitor 0: the virtual screen's size; 1..count: the n-th monitor's size in
// the order of GetMonitorAreas (the primary first); any other number 0 x 0 (also written
// before the number is checked).
void GetScreenSize(int* height, int monitor, int* width);
void GetVirtualScreenRect(RECT* rect);
// The work area of the monitor nearest to the window; false (rect as read)
// when the monitor cannot be asked.
bool GetMonitorWorkArea(HWND window, RECT* rect);

// A dialog's size grip (the control of id 0xFFFF): hidden while the dialog
// is maximised, otherwise shown in the bottom-right corner of a client area
// of that size, one scroll bar wide and high.
void PlaceSizeGrip(HWND dialog, int width, int height);

// The values of a window's settings section that a restore reads; a missing
// value has its flag false.
struct LStoredPlacement {
  bool hasX = false, hasY = false, hasWidth = false, hasHeight = false;
  int x = 0, y = 0, width = 0, height = 0;
  bool maximized = false;
};
// The normal rectangle a restore gives: defaults reduced to the primary
// (first) monitor's work area and centred in it, the stored values as they
// are; with a parent rectangle (null: none) on another monitor than the
// rectangle, centred on the parent's monitor at the stored or default
// size; a rectangle that lies off every monitor is moved onto the nearest
// work area, shrunk to it when larger.
RECT ComputeRestoredRect(const LStoredPlacement& stored, int defaultWidth, int defaultHeight,
                         const std::vector<LMonitorArea>& monitors, const RECT* parentRect);
// Reads the section's "X", "Y", "Width", "Height" and "Maximized".
LStoredPlacement ReadStoredPlacement(const wchar_t* section);

// Tablet (touch) mode of Windows 10 and later; false elsewhere (and under
// Wine, which reports an older Windows) and on any failure.
bool IsTabletMode(HWND window);

// The run-time class interfaces the tablet-mode test goes through.
namespace lwinrt {
struct Inspectable : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRuntimeClassName(void** className) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTrustLevel(int* level) = 0;
};
// {3694DBF9-8F68-44BE-8FF5-195C98EDE8A6}
struct UIViewSettingsInterop : Inspectable {
  virtual HRESULT STDMETHODCALLTYPE GetForWindow(HWND window, REFIID iid, void** settings) = 0;
};
// {C63657F6-8850-470D-88F8-455E16EA2C26}
struct UIViewSettings : Inspectable {
  virtual HRESULT STDMETHODCALLTYPE get_UserInteractionMode(int* mode) = 0;
};
extern const IID IID_UIViewSettingsInterop;
extern const IID IID_UIViewSettings;
}  // namespace lwinrt

// Obtains the activation factory of a run-time class (by default combase's
// RoGetActivationFactory, bound by name, over a Windows Runtime string of the
// class name); replaceable so that tests can stand in for the system's
// classes. Answers the lookup it replaced; null installs the system's.
typedef HRESULT (*LActivationFactoryLookup)(const wchar_t* classId, REFIID iid, void** factory);
LActivationFactoryLookup SetActivationFactoryLookup(LActivationFactoryLookup lookup);
// The test behind IsTabletMode without the Windows version gate: COM set up
// for the call, the view settings of the window read through the installed
// lookup; true exactly when the interaction mode is touch (1).
bool QueryTabletMode(HWND window);
