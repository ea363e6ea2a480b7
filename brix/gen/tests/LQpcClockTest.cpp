/*
 * Checks tick-to-unit scaling on fixed figures, then that the live clock moves forward across a
 * sleep.
 */
#include "gen/LQpcClock.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

TEST(LQpcClock, CounterToUnitsDoesNotOverflow) {
  // Results round down: 25000001 ticks at 10000000 per second are 2500000.1 microseconds, expected
  // as 2500000. A zero frequency must give 0.
  struct Case {
    uint64_t counter, frequency, units, expected;
  } cases[] = {
      {25000001, 10000000, 1000000, 2500000},
      {25000001, 10000000, 1000, 2500},
      // counter * 1,000,000 would wrap; the split computation does not
      {(UINT64_C(1) << 63) + 5, 10000000, 1000000, UINT64_C(922337203685477581)},
      {12345, 0, 1000, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lqpc_detail::CounterToUnits(c.counter, c.frequency, c.units), c.expected)
        << c.counter << " / " << c.frequency;
}

TEST(LQpcClock, ClockAdvancesWithTime) {
  ASSERT_GT(QpcFrequency(), 0u);
  const uint64_t ms = QpcMilliseconds(), us = QpcMicroseconds();
  Sleep(50);
  // Sleep may return slightly early, so 10 ms of slack is allowed.
  EXPECT_GE(QpcMilliseconds() - ms, 40u);
  EXPECT_GE(QpcMicroseconds() - us, 40000u);
}

}  // namespace
