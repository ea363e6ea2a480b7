// How often each command was used in this run: a table of {command id, use
// count} records that CountCommandUse (product/LProductJobs.h) fills from
// the main frame's command routing. User-interface thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct LCommandUseRecord {
  uint32_t command;
  uint32_t count;
};

// Reallocates the table to exactly n records (zero-filled), keeping the
// first min(count, n); n = 0 frees it. False, the table unchanged, when the
// block cannot be had (n of 0x20000000 records or more never can).
bool ResizeCommandUseTable(uint32_t n);
// The records in the order the commands were first used.
const LCommandUseRecord* CommandUseRecords(uint32_t* count, uint32_t* capacity);
// The use count of the command, 0 when it was not used.
uint32_t GetCommandUseCount(uint32_t command);

// The counts file keeps the table from one run to the next:
// "KestrovaCounts.txt" in the temporary folder, a 32-bit record count N and
// N records of {command id, count}, little-endian, every record of the
// table written, empty ones included. The path into 260 units.
void GetCountsFilePath(wchar_t* path260);
// Reads the counts file into the table (at most 256 records are taken; a
// record of command 0 is empty and skipped). False when there is no file or
// it holds no record.
bool LoadCommandCounts();
// Reads the records of the bytes of a counts file into the table; what a
// file of those bytes gives.
bool LoadCommandCountsFrom(const void* bytes, size_t size);
// Writes the table; false when the file could not be written.
bool SaveCommandCounts();
void DeleteCountsFile();
