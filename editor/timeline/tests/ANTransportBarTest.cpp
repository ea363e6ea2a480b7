#include "ANTransportBar.h"

#include <gtest/gtest.h>

namespace {

// The loop's pacing: which frame is due at a clock time and how long the
// loop waits for it.
TEST(ANTransportBarTest, PacingTable) {
  const struct {
    int32_t mode;
    double rate;
    int32_t t, current, last;
    float speed;
    int32_t frame, frameTime, wait;
    bool fresh;
  } cases[] = {
      // Real time: the clock's frame; a frame shown already waits half the
      // time to the next.
      {kPlayRealTime, 25, 100, 0, 0, 1.0f, 2, 80, 0, true},
      {kPlayRealTime, 25, 90, 2, 2, 1.0f, 2, 80, 15, false},
      {kPlayRealTime, 25, 1000, 2, 2, 1.0f, 25, 1000, 0, true},  // slow rendering: frames skipped
      // A frame is due at its own (truncated) time, not a ms after it.
      {kPlayRealTime, 30, 33, 0, 0, 1.0f, 1, 33, 0, true},
      {kPlayRealTime, 30, 32, 0, 0, 1.0f, 0, 0, 0, false},
      {kPlayRealTime, 30, 999, 29, 29, 1.0f, 29, 966, 0, false},
      {kPlayRealTime, 30, 1000, 29, 29, 1.0f, 30, 1000, 0, true},
      // The clock moved back to the sound: the frame shown waits for the
      // next one's time, no earlier frame is shown again.
      {kPlayRealTime, 30, 40, 3, 3, 1.0f, 1, 33, 46, false},
      {kPlayRealTime, 30, 34, 0, 0, 1.5f, 2, 66, 0, true},       // faster than real time: one ahead
      // Every frame: the counter's frame, waiting for its time.
      {kPlayEveryFrame, 25, 100, 5, 0, 1.0f, 5, 200, 50, false},
      {kPlayEveryFrame, 25, 300, 5, 0, 1.0f, 5, 200, -50, false},  // late: shown at once
      {kPlayUntilLastKey, 30, 0, 3, 0, 1.0f, 3, 100, 50, false},
  };
  for (const auto& c : cases) {
    const ANPlaybackStep s = PacePlayback(c.mode, c.rate, c.t, c.current, c.last, c.speed);
    EXPECT_EQ(s.frame, c.frame) << c.mode << " t " << c.t;
    EXPECT_EQ(s.frameTime, c.frameTime) << c.mode << " t " << c.t;
    EXPECT_EQ(s.wait, c.wait) << c.mode << " t " << c.t;
    EXPECT_EQ(s.fresh, c.fresh) << c.mode << " t " << c.t;
  }
}

}  // namespace
