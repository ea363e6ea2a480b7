#include "product/LCommandUse.h"

#include "product/LProductJobs.h"

#include <cstring>
#include <new>

namespace {

struct LCommandUseTable {
  LCommandUseRecord* records = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
};
LCommandUseTable g_commandUse;

constexpr uint32_t kFirstCapacity = 64;
constexpr uint32_t kRecordLimit = 0x20000000;  // 8-byte records beyond 4 GB

}  // namespace

bool ResizeCommandUseTable(uint32_t n) {
  LCommandUseTable& t = g_commandUse;
  if (n == t.capacity) return true;
  LCommandUseRecord* block = nullptr;
  if (n) {
    if (n >= kRecordLimit) return false;
    block = new (std::nothrow) LCommandUseRecord[n];
    if (!block) return false;
    std::memset(block, 0, sizeof(LCommandUseRecord) * n);
  }
  const uint32_t kept = t.count < n ? t.count : n;
  if (kept) std::memcpy(block, t.records, sizeof(LCommandUseRecord) * kept);
  delete[] t.records;
  t.records = block;
  t.count = kept;
  t.capacity = n;
  return true;
}

const LCommandUseRecord* CommandUseRecords(uint32_t* count, uint32_t* capacity) {
  if (count) *count = g_commandUse.count;
  if (capacity) *capacity = g_commandUse.capacity;
  return g_commandUse.records;
}

uint32_t GetCommandUseCount(uint32_t command) {
  for (uint32_t i = 0; i < g_commandUse.count; ++i)
    if (g_commandUse.records[i].command == command) return g_commandUse.records[i].count;
  return 0;
}

void CountCommandUse(UINT commandId) {
  LCommandUseTable& t = g_commandUse;
  for (uint32_t i = 0; i < t.count; ++i) {
    if (t.records[i].command == commandId) {
      if (t.records[i].count != UINT32_MAX) t.records[i].count++;
      return;
    }
  }
  if (t.count == t.capacity && !ResizeCommandUseTable(t.capacity ? t.capacity * 2 : kFirstCapacity)) return;
  t.records[t.count++] = {commandId, 1};
}
