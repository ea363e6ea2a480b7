// The composition view bar under the canvas. From the right edge: the zoom
// text and slider, the preview quality button, the aspect-ratio button, the
// snapping and grid toggles and the onion-skin toggle; in the middle the
// current time (with its feature switch on, an editable time field and the
// duration and frame-rate fields); at the left the transport bar (the
// timeline panel's window, which SetTransportWindow moves into the bar).
//
// It reports to its parent (the composition view) with WM_APP + 200 + code:
// 5001 undo steps (before the composition changes), 5006 the composition
// changed, 5013 the time field was clicked, 5065 the time was clamped after
// an edit of the time field (wParam the time), 5022 grid shown (wParam 1 or
// 0, posted), 5030 onion skin (wParam 1 or 0, posted). The transport bar's
// codes 500 to 506 go on, unchanged, to the timeline panel's window.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gen/LString.h"
#include "ui/dialogs/LFloatSpin.h"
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
  kViewBarTimeLabel = 2012,
  kViewBarDuration = 2013,
  kViewBarDurationLabel = 2014,
  kViewBarRateUpDown = 2015,
  kViewBarRateEdit = 2016,
  kViewBarRateLabel = 2017,
  kViewBarRateEdited = 2018,
  kViewBarTimeClicked = 2019,
  kViewBarTimeEdited = 2021,
  kViewBarDurationEdited = 2022,
  kViewBarZoomPresets = 2374,
  kViewBarZoomOut = 2375,
  kViewBarZoomIn = 2376,
  kViewBarZoomPresetFirst = 3000,
  kViewBarAspectCustom = 1900,
  kViewBarFitContent = 1901,
  kViewBarAspectPresetFirst = 1902,
  kViewBarAspectRecentFirst = 1908,
  kViewBarQualityFirst = 1913,
};

// The timers of the bar: the duration or frame rate set (1008, sends 5006),
// the time set (1009, clamps it to the duration) and the balloon of a
// simplified aspect ratio (1007).
enum : UINT { kViewBarBalloonTimer = 1007, kViewBarRefreshTimer = 1008, kViewBarClampTimer = 1009 };

// The zoom presets (index 0 .. 14) and the slider's range 0 .. 12 (also
// the range of the preset menu and the zoom buttons).
constexpr int kViewBarZoomPresetCount = 15;
constexpr int kViewBarZoomPresetLast = 12;
double ViewBarZoomPreset(int index);
// The preset button's names, "1.5%   " .. "10000%   " (three trailing
// spaces); any other index gives "1.5%   ".
const wchar_t* ViewBarZoomPresetName(int index);
// The preset whose percentage the zoom shows (33 % for a zoom that rounds
// to 33 %); -1 when it shows none.
int ViewBarZoomPresetOf(double zoom);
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
bool IsViewBarAspectPreset(int w, int h);

// What an edit of the frame-rate field comes to: refused above 60 ("The
// maximum frame rate is 60") and below 1 ("The minimum frame rate is 1"),
// nothing for the current rate (within the double tolerance), else the new
// rate.
enum ANViewBarRateEdit : int { kViewBarRateSet = 0, kViewBarRateSame = 1, kViewBarRateTooHigh = 2, kViewBarRateTooLow = 3 };
ANViewBarRateEdit JudgeViewBarFrameRate(double typed, double current);
const wchar_t* ViewBarFrameRateMessage(ANViewBarRateEdit verdict);
// The nearest fraction to x whose terms are at most max, by FFmpeg's
// rational approximation (av_d2q). False for a value that is not a positive
// finite number, for one that rounds to 0 at that bound, and when the
// library cannot be loaded.
bool NearestViewBarRatio(double x, int max, int* num, int* den);

class ANCompositionViewBar : public LScrollPanel {
 public:
  explicit ANCompositionViewBar(ANProject* project);
  ~ANCompositionViewBar() override;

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
  // The transport bar's window (the timeline panel makes it) becomes the
  // bar's child at its left end; its codes 500 to 506 go on to receiver.
  void SetTransportWindow(HWND window, HWND receiver);
  bool IsChecked(UINT id) const;
  // Whether the time field is editable with the duration and frame-rate
  // fields beside it (the feature switch, read when the bar is made).
  bool HasEditableFields() const { return editable_; }
  // Whether the zoom presets replace the zoom text and slider (the feature
  // switch, read when the bar is made), and the preset shown.
  bool HasZoomPresets() const { return presets_; }
  int ZoomPresetIndex() const { return presetIndex_; }
  // The aspect ratio and "Fit content" of the aspect menu.
  void SetAspectRatio(int w, int h);
  void FitContent();

 private:
  ANComposition* Composition() const;
  void ToggleGrid(bool notify);
  void ToggleSnapping();
  void ToggleOnionSkin();
  void SetZoom(double zoom);
  void SetZoomPreset(int index);
  void ShowZoomPresetMenu();
  // The toggle's picture by its state; the zoom buttons' pictures.
  void ShowTogglePicture(UINT id, bool on);
  void LoadZoomButtonPictures();
  void SetPreviewQuality(int index);
  void ChooseCustomAspectRatio();
  void ShowQualityMenu();
  void ShowAspectMenu();
  HWND Control(UINT id) const { return GetDlgItem(Window(), int(id)); }
  void LogLayout();
  void LayoutTimeFields(int x0, int y0, int c, int d, int t, int onionLeft);
  void ShowDuration();
  // The time typed in field id; false once the refusal's balloon shows and
  // the field is emptied for its value to be shown again.
  bool ReadTimeField(int id, const ANComposition& c, int32_t* ms);
  void OnTimeEdited();
  void OnDurationEdited();
  void OnFrameRateEdited();
  void ClampTimeToDuration(bool notify);
  void MoveFocusOn(UINT labelId);

  ANProject* project_;
  bool editable_ = false;
  bool presets_ = false;
  int presetIndex_ = 7;
  // The pictures the buttons show (the bar owns them).
  HICON pictures_[5] = {};
  LFloatSpin rate_;
  HWND transport_ = nullptr;
  HWND transportReceiver_ = nullptr;
  HFONT font_ = nullptr;
  HWND tips_ = nullptr;
  LString loggedLayout_;
};
