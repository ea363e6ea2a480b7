// The duration dialog: a duration in seconds (seconds mode) or as a
// timecode at a frame rate (timecode mode), under the caller's title and
// help topic. In timecode mode a click on the value opens the in-place edit
// over it.
#pragma once

#include <windows.h>

#include <cstdint>

#include "panels/ANTimecodeEdit.h"
#include "ui/dialogs/LFloatSpin.h"
#include "ui/window/LDialog.h"

enum ANDurationSeconds : int {
  kDurationSecondsOk = 0,
  kDurationTooShort = 1,        // "Duration of slide must be at least 1 millisecond"
  kDurationInvalidCharacters = 2,  // "Invalid character(s) found in the field"
};
// The seconds field's text as milliseconds (seconds x 1,000, truncated; the
// field holds 0 to 10,000 seconds, a larger number counts as 10,000). A
// result of 0 ms is too short.
int ParseDurationSeconds(const wchar_t* text, int32_t* ms);
// A drag of the value by pixels: one second per pixel from the value,
// clamped to 0..maximum.
int32_t DraggedDuration(int32_t ms, int pixels, int32_t maximum);

class ANDurationDialog : public LDialog {
 public:
  enum : UINT {
    kLabel = 100,
    kValue = 101,
    kInlineEdit = 102,
    kSeparator = 103,
    kSecondsUpDown = 200,
    kSeconds = 201,
  };

  ANDurationDialog(const wchar_t* title, const wchar_t* helpTopic, int32_t maximumMs, bool secondsMode, double rate,
                   int32_t durationMs);
  bool Run(HWND parent);
  void OnInitDialog() override;
  bool OnOK() override;
  void OnHelp() override;
  void OnCommand(UINT id, UINT notificationCode) override;
  void OnDestroy() override;
  // Code 6001 of the value text (wParam its id, lParam the movement).
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  int32_t Duration() const { return duration_; }
  // Code 6001 of the value text: the drag's movement in pixels.
  void DragValue(int pixels);

 private:
  void ShowValue();

  wchar_t title_[260] = {};
  wchar_t helpTopic_[260] = {};
  int32_t duration_;
  int32_t maximum_;
  double rate_;
  bool secondsMode_;
  LFloatSpin seconds_;
  ANTimecodeEdit edit_;
};

// The new duration on OK, the given one on Cancel.
int32_t RunDurationDialog(HWND parent, const wchar_t* title, const wchar_t* helpTopic, int32_t maximumMs,
                          bool secondsMode, double rate, int32_t durationMs);
