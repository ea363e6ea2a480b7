// The strip under the timeline's tracks: a scroll bar over the ruler's
// visible range, "Show entire region", zoom out, a zoom slider and zoom in.
#pragma once

#include <windows.h>

#include "ui/dialogs/LScrollPanel.h"

class ANComposition;
class ANTimelineRuler;

// Scroll-bar page and position (0..65535) and slider position (0..32767)
// for a visible range; pure, for tests.
struct ANZoomBarState {
  int page = 0;
  int position = 0;
  int slider = 0;
};
ANZoomBarState ComputeZoomBarState(int32_t start, int32_t span, int32_t length, int32_t minimumSpan,
                                   bool hasObjects);
// The span the slider position asks for.
int32_t ZoomSliderSpan(int position, int32_t length);

class ANTimelineZoomBar : public LScrollPanel {
 public:
  enum : UINT { kScroll = 7002, kZoomIn = 7003, kZoomOut = 7004, kSlider = 7005, kShowAll = 7006 };
  enum : UINT_PTR { kUpdateTimer = 7010 };

  explicit ANTimelineZoomBar(ANTimelineRuler* ruler) : LScrollPanel(false), ruler_(ruler) {}

  void SetComposition(ANComposition* composition) { composition_ = composition; }
  void OnInitDialog() override;
  void OnCommand(UINT id, UINT notificationCode) override;
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void LayoutContent(int x, int y, int width, int height) override;
  void ScheduleUpdate();
  void Update();
  void UpdateControls();

 private:
  ANTimelineRuler* ruler_;
  ANComposition* composition_ = nullptr;
  HWND tips_ = nullptr;
  int pictureSize_ = 0;
};
