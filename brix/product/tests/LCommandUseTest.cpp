/*
 * Drives the command-use table through its public functions: counting, resizing, saving to the
 * counts file and loading bytes back. The table is shared by the whole process, so the tests free
 * it with ResizeCommandUseTable(0) before they count and again when they are done. The last test
 * builds file images with CountsBytes and hands them straight to LoadCommandCountsFrom, without
 * going through the disk.
 */
#include "product/LCommandUse.h"

#include "product/LProductJobs.h"

#include "KDamagedInput.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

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
  // 2347 already has a record, so 64 new ids make 65: id 64 finds the 64-record table full, and it
  // doubles to 128.
  for (uint32_t id = 1; id <= 64; ++id) CountCommandUse(id);
  const LCommandUseRecord* records = CommandUseRecords(&count, &capacity);
  EXPECT_EQ(count, 65u);
  EXPECT_EQ(capacity, 128u) << "a full table doubles";
  EXPECT_EQ(records[0].command, 2347u);
  // Records stand in order of first use. 2347 took index 0, so id 64 is at index 64.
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
  // The rows build on each other, as each resize works on the table the row before it left.
  // Growing to 40 keeps 10 records because an earlier row cut the table to 10.
  for (const auto& r : resizes) {
    EXPECT_EQ(ResizeCommandUseTable(r.n), r.done) << r.what;
    // Fetched again because a resize may have replaced the table that the old pointer led to.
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

// Builds the image of a counts file: a 32-bit record count, low byte first, then 8 bytes for each
// pair, the command and its uses. n is written as given and not compared with the list, so a test
// can claim 1000 records and carry one.
std::string CountsBytes(uint32_t n, std::initializer_list<std::pair<uint32_t, uint32_t>> records) {
  std::string bytes;
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(char(v >> (8 * i)));
  };
  put(n);
  for (const auto& r : records) {
    put(r.first);
    put(r.second);
  }
  return bytes;
}

TEST(LCommandUse, TheCountsFileCarriesTheTableToTheNextRun) {
  ASSERT_TRUE(ResizeCommandUseTable(0));
  DeleteCountsFile();
  EXPECT_FALSE(LoadCommandCounts()) << "no file";
  for (int i = 0; i < 3; ++i) CountCommandUse(9010);
  CountCommandUse(2347);
  CountCommandUse(0);  // not a command
  ASSERT_TRUE(SaveCommandCounts());
  wchar_t path[MAX_PATH];
  GetCountsFilePath(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExW(path, GetFileExInfoStandard, &data));
  // 516 bytes, although only two commands were counted.
  EXPECT_EQ(data.nFileSizeLow, 4u + 64u * 8u) << "every record of the table, empty ones too";

  // Dropping the table stands in for the end of the program: what is counted below can then come
  // only from the file or from the one new use.
  ASSERT_TRUE(ResizeCommandUseTable(0));
  ASSERT_TRUE(LoadCommandCounts());
  CountCommandUse(2347);
  uint32_t count = 0;
  CommandUseRecords(&count, nullptr);
  // The 62 empty records in the file give none here, and the new use of 2347 went to its loaded
  // record.
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(GetCommandUseCount(9010), 3u);
  EXPECT_EQ(GetCommandUseCount(2347), 2u) << "this run's use adds to the earlier runs'";
  DeleteCountsFile();
  EXPECT_FALSE(LoadCommandCounts());
  ResizeCommandUseTable(0);
}

TEST(LCommandUse, CountsFilesAreTakenWithinTheirBytes) {
  struct {
    const char* what;
    std::string bytes;
    bool loaded;
    uint32_t records;
  } const cases[] = {
      {"empty", "", false, 0},
      {"no records", CountsBytes(0, {}), false, 0},
      {"a record and an empty one", CountsBytes(2, {{7, 4}, {0, 0}}), true, 1},
      {"cut inside the second record", CountsBytes(2, {{7, 4}, {8, 1}}).substr(0, 16), true, 1},
      {"claims more than it holds", CountsBytes(1000, {{7, 4}}), true, 1},
      {"a command twice", CountsBytes(2, {{7, 4}, {7, 5}}), true, 1},
  };
  // In the cut case the whole image is 4 + 2 * 8 = 20 bytes. The first 16 hold the count, one
  // whole record and half of the second, so one record is taken.
  for (const auto& c : cases) {
    ResizeCommandUseTable(0);
    EXPECT_EQ(LoadCommandCountsFrom(c.bytes.data(), c.bytes.size()), c.loaded) << c.what;
    uint32_t count = 0;
    CommandUseRecords(&count, nullptr);
    EXPECT_EQ(count, c.records) << c.what;
  }
  ResizeCommandUseTable(0);
  EXPECT_TRUE(LoadCommandCountsFrom(CountsBytes(2, {{7, 4}, {7, 5}}).data(), 20));
  // The uses of a repeated command are added up: 4 + 5 = 9.
  EXPECT_EQ(GetCommandUseCount(7), 9u);

  // A file that claims 1,000 records: 256 are taken.
  std::string many = CountsBytes(1000, {});
  // CountsBytes(i, {{1, 0}}) gives the numbers i, 1, 0. Its first 8 bytes are therefore a record
  // of command i used once.
  for (uint32_t i = 1; i <= 1000; ++i) many += CountsBytes(i, {{1, 0}}).substr(0, 8);
  ResizeCommandUseTable(0);
  EXPECT_TRUE(LoadCommandCountsFrom(many.data(), many.size()));
  uint32_t count = 0, capacity = 0;
  CommandUseRecords(&count, &capacity);
  EXPECT_EQ(count, 256u);
  EXPECT_EQ(capacity, 256u);

  ktest::DamagedInputOptions options;
  options.reader = "counts_file";
  options.minimumInputs = 2000;
  options.cutsRefused = false;
  const auto tally = ktest::RunDamagedInputs(CountsBytes(3, {{9010, 3}, {2347, 1}, {0, 0}}), options,
                                             [](const std::string& bytes) {
                                               // Without this, records from the previous damaged
                                               // input would still be in the table and count
                                               // towards the checks below.
                                               ResizeCommandUseTable(0);
                                               const bool loaded = LoadCommandCountsFrom(bytes.data(), bytes.size());
                                               uint32_t n = 0, room = 0;
                                               const LCommandUseRecord* r = CommandUseRecords(&n, &room);
                                               EXPECT_LE(n, 256u);
                                               EXPECT_LE(n, room);
                                               for (uint32_t i = 0; i < n; ++i) EXPECT_NE(r[i].command, 0u);
                                               return loaded ? ktest::ReadOutcome::kAccepted
                                                             : ktest::ReadOutcome::kRefused;
                                             });
  EXPECT_EQ(tally.failed, 0u);
  ResizeCommandUseTable(0);
}

}  // namespace
