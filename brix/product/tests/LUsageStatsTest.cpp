/*
 * Checks the usage record, the usage counters and the thread names, which meet where a malloc
 * failure notes the calling thread's name.
 */
#include "gen/LThreadNames.h"
#include "product/LUsageStats.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

TEST(LUsageStats, MallocFailureLeavesBreadcrumbAndMarksTheNextReason) {
  RecordMallocFailure();
  LUsageRecord record = GetUsageRecord();
  EXPECT_STREQ(record.lastFailed, L"malloc");
  EXPECT_STREQ(record.lastFailedReason, L"");
  EXPECT_STREQ(record.breadcrumbId, L"LMallocFail");

  RecordFailure(L"no room", L"save");
  record = GetUsageRecord();
  EXPECT_STREQ(record.lastFailed, L"save");
  EXPECT_STREQ(record.lastFailedReason, L"MALLOC no room");
  // The malloc mark outlasts one failure, and an empty reason gives the bare mark without a
  // trailing space.
  RecordFailure(L"", L"save");
  EXPECT_STREQ(GetUsageRecord().lastFailedReason, L"MALLOC");
}

TEST(LUsageStats, CountersIncrement) {
  // Only the difference is tested, so a count left by an earlier run does no harm.
  const int32_t before = GetUsageCount(L"TestCounter");
  CountUsage(L"TestCounter");
  CountUsage(L"TestCounter");
  EXPECT_EQ(GetUsageCount(L"TestCounter"), before + 2);
}

TEST(LThreadNames, RegisterRenameUnregister) {
  wchar_t name[8];
  EXPECT_FALSE(GetCurrentThreadName(name, 8));
  EXPECT_STREQ(name, L"Unnamed");
  RegisterThreadName(L"mainthread");
  EXPECT_TRUE(GetCurrentThreadName(name, 8));
  // The buffer would hold seven letters, so the cut to four comes from the name functions.
  EXPECT_STREQ(name, L"main");
  SetCurrentThreadName(L"tvst");
  RecordMallocFailure();
  EXPECT_STREQ(GetUsageRecord().breadcrumbThread, L"tvst");
  UnregisterThreadName();
  EXPECT_FALSE(GetCurrentThreadName(name, 8));
}

}  // namespace
