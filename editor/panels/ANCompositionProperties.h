// "Composition Properties": the sheet of a composition's Video page (name,
// aspect ratio, frame rate, duration) and Background page (none, solid
// colour or gradient with its editor; the picture patterns are not offered). It opens for a new composition (nothing announced:
// the caller adds it) and for an existing one (settings mode: the undo step
// "Change composition parameters" is announced once, before the first
// change). The pages are the empty dialog resources 152 and 153 of
// ANCompositionProperties.rc; their controls are made in code.
#pragma once

#include <windows.h>

#include <cstdint>

#include "model/ANValueTypes.h"
#include "ui/window/LPropertySheet.h"

#include "panels/ANColorSwatch.h"
#include "ui/dialogs/LGradientDirectionBox.h"
#include "ui/dialogs/LGradientStopBar.h"

class ANComposition;

// What both pages share: the composition, the window told of undo steps and
// of duration changes (WM_APP + 200 + code), and whether the step was
// announced.
struct ANCompositionSheetContext {
  ANComposition* composition = nullptr;
  HWND notify = nullptr;
  bool settingsMode = false;
  bool announced = false;
  // Announces "Change composition parameters" (code 5001) once in settings
  // mode; nothing in new mode.
  void Announce();
};

// The verdict on the aspect-ratio box's text at OK.
enum ANAspectTextVerdict : int {
  kAspectTextRatio = 0,  // a ratio: *num and *den hold it, reduced
  kAspectTextRefused = 1,
};
// The text trimmed and every space removed; exactly one ':' with a positive
// number of digits before it and after it (the numerator is read from the
// digits just before the colon, the denominator from those after it); unless
// the ratio is a preset, no ASCII letter and a digit first. The ratio comes
// back reduced by its greatest common divisor; *preset tells whether it is
// one of the six presets.
ANAspectTextVerdict ReadAspectRatioText(const wchar_t* text, int* num, int* den, bool* preset);
// Whether the text holds exactly one ':'.
bool CheckSingleColon(const wchar_t* text);
// A..Z and a..z.
bool IsAsciiLetter(wchar_t c);

// The entries of the aspect-ratio box: the six presets (short names when
// short is set, else descriptive), the recent custom ratios as "%i : %i" and,
// when custom is set, "Custom". The index of the entry equal to the ratio
// (presets first, then recent ratios), else 0.
int AspectRatioBoxEntries(bool shortNames, bool custom, int num, int den, wchar_t (*out)[64], int capacity,
                          int* count);

// The duration as the Video page shows it: rounded to whole frames at the
// rate and split into hours, minutes, seconds and the frame in the second.
void SplitDurationFields(int32_t ms, double rate, int fields[4]);

class ANCompositionVideoPage : public LThemedSheetPage {
 public:
  enum : UINT {
    kNameLabel = 100,
    kName = 101,
    kAspectLabel = 102,
    kRateLabel = 104,
    kDurationLabel = 105,
    kAspect = 107,
    kRate = 108,
    kRateUpDown = 120,
    kHoursUpDown = 208,
    kHours = 209,
    kMinutesUpDown = 211,
    kMinutes = 212,
    kSecondsUpDown = 214,
    kSeconds = 215,
    kFrameUpDown = 217,
    kFrame = 218,
  };
  explicit ANCompositionVideoPage(ANCompositionSheetContext* context) : context_(context) {}
  void OnInitDialog() override;
  void OnCommand(UINT id, UINT notificationCode) override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnOK() override;
  void OnHelp() override;

 private:
  void FillAspectRatioBox();
  void ChooseCustomAspectRatio();
  void StepRate(int delta);
  bool Refuse(UINT id, const wchar_t* title, const wchar_t* text);

  ANCompositionSheetContext* context_;
};

class ANCompositionBackgroundPage : public LThemedSheetPage, public ANSwatchOwner {
 public:
  enum : UINT {
    kSolid = 116,
    kColorSwatch = 117,
    kGradient = 119,
    kGradientSwatch = 120,
    kDirectionLabel = 121,
    kDirection = 122,
    kStopsLabel = 123,
    kStops = 124,
    kRemove = 125,
    kStopLabel = 126,
    kStopSwatch = 127,
    kType = 128,
    kNone = 129,
    kPattern = 130,
  };
  explicit ANCompositionBackgroundPage(ANCompositionSheetContext* context) : context_(context) {}
  void OnInitDialog() override;
  void OnCommand(UINT id, UINT notificationCode) override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnOK() override;
  void OnHelp() override;
  void UpdateControls() override;
  int Kind() const { return kind_; }
  // A click on one of the swatches.
  void OnSwatchClick(ANColorSwatch* swatch) override;

 private:
  ANCompositionSheetContext* context_;
  // The gradient editor, as in the fill dialog.
  void ShowSelectedStop();
  void TakeBarStops();

  ANColorSwatch color_{this};
  ANColorSwatch gradient_{this};
  ANColorSwatch stop_{this};
  LGradientDirectionBox direction_;
  LGradientStopBar stopBar_;
  HWND tooltip_ = nullptr;
  int kind_ = 0;
};

// The sheet in new mode on the Video page; true on OK.
bool RunNewCompositionProperties(HWND parent, ANComposition* composition);
// The sheet in settings mode on the page (0 Video, 1 Background); undo steps
// and duration changes go to parent. True on OK.
bool RunCompositionProperties(HWND parent, ANComposition* composition, int startPage);
