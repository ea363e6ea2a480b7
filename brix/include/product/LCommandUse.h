// How often each command was used in this run: a table of {command id, use
// count} records that CountCommandUse (product/LProductJobs.h) fills from
// the main frame's command routing. User-interface thread only.
#pragma once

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
