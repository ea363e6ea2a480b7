// The composition view bar under the canvas. From the right edge: the zoom
// text and slider, the preview quality button, the aspect-ratio button, the
// snapping and grid toggles and the onion-skin toggle; in the middle the
// current time; at the left the transport bar's place (the timeline panel
// puts its window there through SetTransportWindow).
//
// It reports to its parent (the composition view) with WM_APP + 200 + code:
// 5001 undo steps (before the composition changes), 5006 the composition
// changed, 5013 the time field was clicked, 5022 grid shown (wParam 1 or 0,
// posted), 5030 onion skin (wParam 1 or 0, posted); 500 to 506 from the
// transport bar pass on unchanged.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gen/LString.h"
#include "ui/dialogs/LScrollPanel.h"

class ANComposition;
class ANProject;

// Control and command ids of the bar.
enum : UINT {
  kViewBarAspect = 2000,
  kViewBarQuality = 2001,
  kViewBarTime = 2004,
  kViewBarGrid = 2005,
  kViewBarSnapping = 2006,
  kViewBarZoomText = 2008,
  kViewBarZoomSlider = 2009,
  kViewBarOnionSkin = 2011,
  kViewBarTimeClicked = 2019,
  kViewBarAspectPresetFirst = 1902,
  kViewBarQualityFirst = 1913,
};

// The zoom presets (index 0 .. 14) and the slider's range 0 .. 12.
constexpr int kViewBarZoomPresetCount = 15;
double ViewBarZoomPreset(int index);
// The first preset index whose zoom is not below the zoom (at most 14).
int ViewBarSliderIndex(double zoom);
// The zoom as the bar shows it: "%d" from 100 % up, "%.1lf" from 10 %, else
// "%.2lf", followed by "%".
void FormatViewBarZoom(double zoom, wchar_t* out, int size);
// The quality names "Full", "Half", "Third", "Quarter" and their scales;
// -1 for a scale that is none of them (within 2^-52).
int ViewBarQualityIndex(double scale);
double ViewBarQualityScale(int index);
const wchar_t* ViewBarQualityName(int index);
// The aspect presets 16:9, 4:3, 1:1, 9:16, 21:9, 4:5.
void ViewBarAspectPreset(int index, int* w, int* h);

class ANCompositionViewBar : public LScrollPanel {
 public:
  explicit ANCompositionViewBar(ANProject* project);

  // Makes the panel and its controls inside the parent; the toggles take
  // their stored states ("EnableCanvasGrid", "EnableCanvasSnapping") and run
  // their commands so the canvas learns the grid state.
  bool CreateIn(LWindow* parent);
  void OnCommand(UINT id, UINT notificationCode) override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void LayoutContent(int x, int y, int width, int height) override;

  // The fields after any change of the active composition.
  void UpdateFields();
  // The onion-skin toggle's state and caption.
  void SetOnionSkinButton(bool on);
  // The composition's current time in the time field.
  void ShowCursorTime();
  // The transport bar's window, placed at the bar's left end (the timeline
  // panel makes it).
  void SetTransportWindow(HWND window);
  bool IsChecked(UINT id) const;

 private:
  ANComposition* Composition() const;
  void ToggleGrid(bool notify);
  void ToggleSnapping();
  void ToggleOnionSkin();
  void SetZoom(double zoom);
  void SetPreviewQuality(int index);
  void SetAspectRatio(int w, int h);
  void ShowQualityMenu();
  void ShowAspectMenu();
  HWND Control(UINT id) const { return GetDlgItem(Window(), int(id)); }
  void LogLayout();

  ANProject* project_;
  HWND transport_ = nullptr;
  HFONT font_ = nullptr;
  HWND tips_ = nullptr;
  LString loggedLayout_;
};
