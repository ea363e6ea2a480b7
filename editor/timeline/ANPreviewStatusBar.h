// The strip at the bottom left of the timeline: "Updating Preview" with
// moving dots while background renders run, the cache-memory warning, and
// during playback the measured frame rate against the composition's, in red
// when it is too low.
#pragma once

#include <windows.h>

#include "ui/dialogs/LScrollPanel.h"

class ANPreviewStatusBar : public LScrollPanel {
 public:
  enum : UINT { kUpdating = 100, kWarning = 101, kFrameRate = 102 };
  enum : UINT_PTR { kDotsTimer = 1 };

  ANPreviewStatusBar();
  ~ANPreviewStatusBar() override;

  void OnInitDialog() override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void LayoutContent(int x, int y, int width, int height) override;

  void ShowUpdating(bool on);
  void ShowFrameRate(bool on);
  // "FPS: %d / %.2lf"; red with the warning tip when measured < target.
  void SetFrameRate(int measured, double target);

  bool IsTooLow() const { return tooLow_; }
  int DotCount() const { return dots_; }
  const wchar_t* FrameRateText() const { return rateText_; }

 private:
  void OnDotsTimer();

  int dots_ = 0;
  bool tooLow_ = false;
  HBRUSH labelBrush_ = nullptr;
  HWND tips_ = nullptr;
  wchar_t rateText_[64] = {};
};
