#include "ui/window/LAutoScrollTimer.h"

#include <gtest/gtest.h>

#include <vector>

#include "KTestSupport.h"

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

// Pumps until the view has taken its steps (up to a minute), then a while
// more, in which no further step may come.
void PumpUntilStopped(const KAutoScrollView& view, size_t steps) {
  ktest::PumpMessagesUntil([&] { return view.ticks.size() >= steps; }, 60000);
  ktest::PumpMessagesUntil([] { return false; }, 150);
}

TEST(LAutoScrollTimer, StepsEvery50msUntilTheViewStopsIt) {
  const HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  LAutoScrollTimer timer;
  KAutoScrollView view(&timer, 3);
  ArmAutoScrollTimer(&timer, &view, window);
  PumpUntilStopped(view, 3);
  EXPECT_EQ(view.ticks.size(), 3u) << "re-armed after each step, not after the view stopped it";
  for (size_t i = 1; i < view.ticks.size(); ++i) EXPECT_GE(view.ticks[i] - view.ticks[i - 1], 40u) << i;
  // Arming again while armed keeps one timer: the steps come 50 ms apart.
  KAutoScrollView again(&timer, 2);
  ArmAutoScrollTimer(&timer, &again, window);
  ArmAutoScrollTimer(&timer, &again, window);
  PumpUntilStopped(again, 2);
  ASSERT_EQ(again.ticks.size(), 2u);
  EXPECT_GE(again.ticks[1] - again.ticks[0], 40u);
  DestroyWindow(window);
}

}  // namespace
