// The storyboard's scroll bar, in the zoom bar's place while the storyboard
// is shown: a window that holds the horizontal scroll bar 8001 and pages
// the time strip's slides with it.
#pragma once

#include <windows.h>

#include "ui/draw/LCustomWindow.h"

class ANStoryboardTimeStrip;
class ANStoryboardListener;

class ANStoryboardPanel : public LCustomWindowGdi {
 public:
  enum : UINT { kScrollBar = 8001, kScrolled = 8002 };

  // Makes the scroll bar in the attached window.
  void Attach(LWindow* owner, UINT id) override;
  void Bind(ANStoryboardTimeStrip* strip, ANStoryboardListener* listener) {
    strip_ = strip;
    listener_ = listener;
  }
  // Range and position from the strip: N = slides + 1 (the add cell), v
  // slides per page; disabled when all of them fit. Nothing when N, the
  // first visible slide and v are those of the last update.
  void UpdateScrollBar();
  // The next update sets the bar whatever it shows.
  void ClearCache() { cachedCount_ = cachedFirst_ = cachedPerPage_ = -1; }
  HWND ScrollBar() const { return bar_; }

  void Draw(LGdiDrawContext* context) override;
  void OnSize() override;
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void OnScrolled(int position);

  HWND bar_ = nullptr;
  ANStoryboardTimeStrip* strip_ = nullptr;
  ANStoryboardListener* listener_ = nullptr;
  int cachedCount_ = -1;
  int cachedFirst_ = -1;
  int cachedPerPage_ = -1;
};
