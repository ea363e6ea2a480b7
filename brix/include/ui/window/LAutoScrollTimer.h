// The repeating step of a drag that scrolls its view while the mouse is held
// past the view's edge: a one-shot timer that the step re-arms every 50 ms
// until the view stops it.
#pragma once

#include <windows.h>

// The view that scrolls; it knows where the drag is.
class LAutoScrollOwner {
 public:
  virtual ~LAutoScrollOwner() = default;
  // One step of scrolling from the drag's recorded position. The owner may
  // stop the timer here (StopAutoScrollTimer), which ends the repeating.
  virtual void AutoScrollStep() = 0;
};

// The timer's record: its address is the timer id on the window.
struct LAutoScrollTimer {
  LAutoScrollOwner* owner = nullptr;
  HWND window = nullptr;
};

constexpr UINT L_AUTO_SCROLL_INTERVAL_MS = 50;

// Kills any timer of the record's id, records the owner and the window, and
// sets the timer (50 ms, OnAutoScrollTimer). The window must belong to the
// calling thread.
void ArmAutoScrollTimer(LAutoScrollTimer* record, LAutoScrollOwner* owner, HWND window);
// Kills the timer; the record forgets its owner.
void StopAutoScrollTimer(LAutoScrollTimer* record);
// The timer procedure: kills the timer, runs one step of the owner, then
// re-arms unless the step stopped it.
void CALLBACK OnAutoScrollTimer(HWND window, UINT message, UINT_PTR id, DWORD time);
