/*
 * Feeds a playback rate meter made-up frame times in milliseconds, so no result depends on a real
 * clock, and compares the rates it gives back. A second is reported by the first frame that comes
 * after it, so a run without such a frame leaves its last second unreported. Each test clears the
 * meter before counting.
 */
#include "ANPlaybackRateMeter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Frames counted at even spacing for whole seconds: the rate reported at
// the start of each next second.
std::vector<uint32_t> CountSeconds(ANPlaybackRateMeter& meter, uint32_t start, const std::vector<int>& framesPerSecond) {
  std::vector<uint32_t> reports;
  uint32_t second = start;
  for (int n : framesPerSecond) {
    for (int i = 0; i < n; ++i)
      if (meter.CountFrameAt(second + uint32_t(i * 1000 / n))) reports.push_back(meter.Rate());
    second += 1000;
  }
  // This frame closes the last second. For {0} it is the only frame, so it just starts the meter
  // and the list stays empty.
  if (meter.CountFrameAt(second)) reports.push_back(meter.Rate());
  return reports;
}

TEST(ANPlaybackRateMeterTest, AveragesTable) {
  const struct {
    std::vector<int> seconds;
    uint32_t cap;
    std::vector<uint32_t> reports;
  } cases[] = {
      {{30}, 0, {30}},                   // the first second as counted
      {{30, 25}, 0, {30, 25}},           // (30 + 9 x 25) / 10 = 25.5, truncated
      {{30, 25}, 24, {24, 24}},          // a cap holds every report
      {{25, 25, 25}, 0, {25, 25, 25}},   // steady
      {{10, 30}, 0, {10, 28}},           // (10 + 270) / 10
      {{0}, 0, {}},
  };
  for (const auto& c : cases) {
    ANPlaybackRateMeter meter;
    meter.Clear();
    meter.SetCap(c.cap);
    // Across the wrap of the tick count.
    EXPECT_EQ(CountSeconds(meter, 0xFFFFF000u, c.seconds), c.reports) << c.seconds.size();
  }
}

TEST(ANPlaybackRateMeterTest, ClearStartsAnewAndCountsEveryFrame) {
  ANPlaybackRateMeter meter;
  meter.Clear();
  EXPECT_FALSE(meter.Started());
  // Frames at 0, 40 and so on up to 2960 make 75, and the seconds closed at 1000 and 2000 hold 25
  // each.
  for (uint32_t t = 0; t < 3000; t += 40) meter.CountFrameAt(t);
  EXPECT_TRUE(meter.Started());
  EXPECT_EQ(meter.TotalFrames(), 75u);
  EXPECT_EQ(meter.Rate(), 25u);
  meter.Clear();
  EXPECT_FALSE(meter.Started());
  EXPECT_EQ(meter.TotalFrames(), 0u);
  EXPECT_EQ(meter.Rate(), 0u);
}

TEST(ANPlaybackRateMeterTest, ReportsArePostedToTheTarget) {
  HWND target = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(target, nullptr);
  ANPlaybackRateMeter meter;
  meter.Clear();
  meter.SetTarget(target);
  // The bound includes 2000 because that frame closes the second interval; both intervals hold 20
  // frames.
  for (uint32_t t = 0; t <= 2000; t += 50) meter.CountFrameAt(t);
  MSG message;
  int reports = 0;
  // Removing each message lets the loop end once the queue holds no more reports.
  while (PeekMessageW(&message, target, WM_USER + 1, WM_USER + 1, PM_REMOVE)) {
    EXPECT_EQ(message.wParam, WPARAM(ANPlaybackRateMeter::kRateCode));
    EXPECT_EQ(message.lParam, 20);
    ++reports;
  }
  EXPECT_EQ(reports, 2);
  DestroyWindow(target);
}

}  // namespace
