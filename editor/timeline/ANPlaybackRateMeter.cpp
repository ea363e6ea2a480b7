/*
 * Counts shown frames in windows of at least a second and posts a smoothed rate when a later frame
 * closes the window.
 */
#include "ANPlaybackRateMeter.h"

void ANPlaybackRateMeter::Clear() {
  started_ = false;
  runStart_ = total_ = windowStart_ = rate_ = inWindow_ = cap_ = 0;
}

bool ANPlaybackRateMeter::CountFrameAt(uint32_t now) {
  bool reported = false;
  if (!started_) {
    started_ = true;
    runStart_ = windowStart_ = now;
    inWindow_ = 0;
  }
  // Unsigned subtraction stays right when the tick count wraps.
  if (now - windowStart_ < 1000) {
    ++inWindow_;
  } else {
    // A running average weighted 9 to 1 toward the last second.
    rate_ = rate_ == 0 ? inWindow_ : (rate_ + 9 * inWindow_) * 100 / 1000;
    // Cap 0 means no limit.
    if (cap_ && rate_ > cap_) rate_ = cap_;
    if (target_) PostMessageW(target_, WM_USER + 1, kRateCode, LPARAM(rate_));
    reported = true;
    // The closing frame opens the next window.
    inWindow_ = 1;
    windowStart_ = now;
  }
  ++total_;
  return reported;
}
