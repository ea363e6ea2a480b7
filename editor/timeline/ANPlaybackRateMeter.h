// Counts the frames shown during preview playback and reports the measured
// rate once a second: WM_USER + 1 with wParam 510 and lParam the rate, to
// the target window.
#pragma once

#include <windows.h>

#include <cstdint>

class ANPlaybackRateMeter {
 public:
  enum : UINT { kRateCode = 510 };

  void SetTarget(HWND target) { target_ = target; }
  // Before a run: not started, counters and cap 0.
  void Clear();
  void SetCap(uint32_t cap) { cap_ = cap; }
  // One shown frame, at the system tick count.
  void CountFrame() { CountFrameAt(GetTickCount()); }
  // The same at a given tick (ms); answers true when a rate was reported.
  bool CountFrameAt(uint32_t now);

  bool Started() const { return started_; }
  uint32_t Rate() const { return rate_; }
  uint32_t TotalFrames() const { return total_; }
  uint32_t RunStart() const { return runStart_; }

 private:
  HWND target_ = nullptr;
  bool started_ = false;
  uint32_t runStart_ = 0;
  uint32_t total_ = 0;
  uint32_t windowStart_ = 0;
  uint32_t rate_ = 0;
  uint32_t inWindow_ = 0;
  uint32_t cap_ = 0;
};
