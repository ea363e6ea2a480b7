/*
 * Pumps messages so that started timers can run out, and checks what the host reports: a started
 * id comes once, the same id can be started again, and a destroyed host reports nothing. The ids
 * go into a vector declared before the host, so it can still be read when the host is gone.
 */
#include "ui/LTimerHost.h"

#include "KTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class RecordingHost : public LTimerHost {
 public:
  explicit RecordingHost(std::vector<UINT_PTR>* fired) : fired_(fired) {}
  void OnTimer(UINT_PTR id) override { fired_->push_back(id); }

 private:
  std::vector<UINT_PTR>* fired_;
};

TEST(LTimerHost, EachStartFiresOnce) {
  std::vector<UINT_PTR> fired;
  RecordingHost host(&fired);
  EXPECT_EQ(host.Window(), nullptr);  // made by the first start
  ASSERT_TRUE(host.Start(1, 10));
  ASSERT_TRUE(host.Start(2, 60));
  EXPECT_NE(host.Window(), nullptr);
  EXPECT_TRUE(ktest::PumpMessagesUntil([&] { return fired.size() >= 2; }, 60000));
  ktest::PumpMessagesUntil([] { return false; }, 200);  // no repeats come
  // Order counts too: the shorter delay must be reported first.
  EXPECT_EQ(fired, (std::vector<UINT_PTR>{1, 2}));

  ASSERT_TRUE(host.Start(1, 10));  // the same id again
  EXPECT_TRUE(ktest::PumpMessagesUntil([&] { return fired.size() >= 3; }, 60000));
  EXPECT_EQ(fired.back(), 1u);
}

TEST(LTimerHost, DestroyedHostFiresNothing) {
  std::vector<UINT_PTR> fired;
  {
    RecordingHost host(&fired);
    ASSERT_TRUE(host.Start(3, 30));
  }
  ktest::PumpMessagesUntil([] { return false; }, 150);
  EXPECT_TRUE(fired.empty());
}

}  // namespace
