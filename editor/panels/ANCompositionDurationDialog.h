// "Composition duration": the active composition's duration as a timecode,
// typed into an edit that opens over the value, dragged (one second per
// pixel) or fitted to the objects. The timeline panel's "Change composition
// duration" button opens it; the caller applies the answer.
#pragma once

#include <windows.h>

#include <cstdint>

#include "ui/draw/LCustomWindow.h"
#include "ui/window/LDialog.h"

class ANComposition;

// The limits of a composition's duration here: 0 to 3 hours.
constexpr int32_t kCompositionDurationMax = 10800000;

// The latest end of the composition's objects (start + in-point +
// duration), 0 without objects; kept within 0..2,147,483,647.
int32_t LatestObjectEnd(const ANComposition* composition);
// A duration dragged by pixels (change of x plus change of y): one second
// per pixel, kept within 0..kCompositionDurationMax.
int32_t DragCompositionDuration(int32_t ms, int pixels);
// A typed duration kept within 0..kCompositionDurationMax.
int32_t ClampCompositionDuration(int64_t ms);

// A value text that can be dragged: pressing and moving reports code 6001
// (WM_APP + 200 + 6001 to the parent, wParam its id, lParam the movement in
// pixels since the last report); a click without movement sends its command
// id.
class ANDragValueText : public LCustomWindowGdi {
 public:
  void SetText(const wchar_t* text);
  const wchar_t* Text() const { return text_; }
  void Draw(LGdiDrawContext* context) override;
  void OnMouseMove(int x, int y) override;
  void OnLButtonDown(int x, int y) override;
  void OnLButtonUp(int x, int y) override;

 private:
  wchar_t text_[64] = L"";
  bool pressed_ = false;
  bool moved_ = false;
  POINT last_ = {};
};

class ANCompositionDurationDialog : public LDialog {
 public:
  enum : UINT {
    kLabel = 100,
    kValue = 101,
    kEdit = 102,
    kFit = 103,
    kGreyValue = 104,
    kSeparator = 105,
    kAccept = 1000,
    kCancelEdit = 1001,
  };
  explicit ANCompositionDurationDialog(ANComposition* composition);
  bool Run(HWND parent);
  void OnInitDialog() override;
  void OnCommand(UINT id, UINT notificationCode) override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnOK() override;
  void OnHelp() override;
  void UpdateControls() override;
  int32_t Duration() const { return duration_; }

 private:
  double Rate() const;
  void ShowDuration();
  void BeginEdit();
  void EndEdit(bool accept);
  void Layout();

  ANComposition* composition_;
  int32_t duration_ = 0;
  ANDragValueText value_;
  bool editing_ = false;
};

// The new duration in ms on OK; the composition's own on Cancel.
int32_t RunCompositionDurationDialog(ANComposition* composition, HWND parent);
