#include "product/LCommandUse.h"

#include "product/LProductJobs.h"

#include <gtest/gtest.h>

namespace {

TEST(LCommandUse, CountsEachCommandAndGrowsTheTableByDoubling) {
  ASSERT_TRUE(ResizeCommandUseTable(0));
  uint32_t count = 0, capacity = 0;
  EXPECT_EQ(CommandUseRecords(&count, &capacity), nullptr);

  CountCommandUse(2347);
  CountCommandUse(2347);
  EXPECT_EQ(GetCommandUseCount(2347), 2u);
  EXPECT_EQ(GetCommandUseCount(2003), 0u);
  CommandUseRecords(&count, &capacity);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(capacity, 64u) << "the first table holds 64 records";
  for (uint32_t id = 1; id <= 64; ++id) CountCommandUse(id);
  const LCommandUseRecord* records = CommandUseRecords(&count, &capacity);
  EXPECT_EQ(count, 65u);
  EXPECT_EQ(capacity, 128u) << "a full table doubles";
  EXPECT_EQ(records[0].command, 2347u);
  EXPECT_EQ(records[64].command, 64u);

  struct {
    const char* what;
    uint32_t n;
    bool done;
    uint32_t count, capacity;
  } const resizes[] = {
      {"the same capacity changes nothing", 128, true, 65, 128},
      {"shrinking keeps the first records", 10, true, 10, 10},
      {"a request of 0x20000000 records fails and keeps the table", 0x20000000, false, 10, 10},
      {"growing keeps every record", 40, true, 10, 40},
      {"0 frees the table", 0, true, 0, 0},
  };
  for (const auto& r : resizes) {
    EXPECT_EQ(ResizeCommandUseTable(r.n), r.done) << r.what;
    records = CommandUseRecords(&count, &capacity);
    EXPECT_EQ(count, r.count) << r.what;
    EXPECT_EQ(capacity, r.capacity) << r.what;
    if (count) {
      EXPECT_EQ(records[0].command, 2347u) << r.what;
      EXPECT_EQ(records[0].count, 2u) << r.what;
    }
  }
  EXPECT_EQ(GetCommandUseCount(2347), 0u);
}

}  // namespace
