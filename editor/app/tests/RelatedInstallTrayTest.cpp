#include "RelatedInstallTray.h"

#include <gtest/gtest.h>

// The reminder comes after 10, 20, 40, 80 and 90 minutes, five times at
// most; then the programs are shown without one.
TEST(RelatedInstallTray, RemindersAreFiveAndGrow) {
  const DWORD expected[] = {600000, 1200000, 2400000, 4800000, 5400000};
  for (int shown = 0; shown < 5; ++shown) {
    DWORD ms = 0;
    EXPECT_TRUE(RelatedReminderWait(shown, &ms)) << shown;
    EXPECT_EQ(ms, expected[shown]) << shown;
  }
  for (int shown : {5, 6, -1}) {
    DWORD ms = 7;
    EXPECT_FALSE(RelatedReminderWait(shown, &ms)) << shown;
    EXPECT_EQ(ms, 7u) << shown;
  }
}

// Nothing chosen, or only bits of no program: no tray at all.
TEST(RelatedInstallTray, NothingToInstallEndsAtOnce) {
  EXPECT_EQ(RunRelatedInstallTray(0), 0);
  EXPECT_EQ(RunRelatedInstallTray(0xC0), 0);
}
