#include "ui/window/LAutoScrollTimer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Steps until it has taken `stopAfter` of them, then stops the timer.
class KAutoScrollView : public LAutoScrollOwner {
 public:
  KAutoScrollView(LAutoScrollTimer* timer, int stopAfter) : timer_(timer), stopAfter_(stopAfter) {}
  void AutoScrollStep() override {
    ticks.push_back(GetTickCount());
    if (int(ticks.size()) == stopAfter_) StopAutoScrollTimer(timer_);
  }
  std::vector<DWORD> ticks;

 private:
  LAutoScrollTimer* timer_;
  int stopAfter_;
};

void PumpFor(DWORD ms) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < ms) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

TEST(LAutoScrollTimer, StepsEvery50msUntilTheViewStopsIt) {
  const HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  LAutoScrollTimer timer;
  KAutoScrollView view(&timer, 3);
  ArmAutoScrollTimer(&timer, &view, window);
  PumpFor(400);
  EXPECT_EQ(view.ticks.size(), 3u) << "re-armed after each step, not after the view stopped it";
  for (size_t i = 1; i < view.ticks.size(); ++i) EXPECT_GE(view.ticks[i] - view.ticks[i - 1], 40u) << i;
  // Arming again while armed keeps one timer: the steps come 50 ms apart.
  KAutoScrollView again(&timer, 2);
  ArmAutoScrollTimer(&timer, &again, window);
  ArmAutoScrollTimer(&timer, &again, window);
  PumpFor(250);
  ASSERT_EQ(again.ticks.size(), 2u);
  EXPECT_GE(again.ticks[1] - again.ticks[0], 40u);
  DestroyWindow(window);
}

}  // namespace
