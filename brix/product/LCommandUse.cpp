/*
 * Counts how often commands are used and keeps the counts between runs in a file in the temp
 * folder. One process-wide table holds pairs of command and count: counting adds to it, loading
 * merges the file's records into it, and saving writes it out with its unused slots as zero
 * records, which loading skips. Both ways of growing it go through ResizeCommandUseTable. No lock
 * guards the table, so calls must come from one thread at a time.
 */
#include "product/LCommandUse.h"

#include "product/LProductJobs.h"

#include "gen/LFile.h"
#include "gen/LPath.h"

#include <windows.h>

#include <cstring>
#include <new>
#include <vector>

namespace {

// The first count records are in use, none with command 0 and no command twice; the slots from
// count up to capacity stay zero.
struct LCommandUseTable {
  LCommandUseRecord* records = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
};
LCommandUseTable g_commandUse;

constexpr uint32_t kFirstCapacity = 64;
constexpr uint32_t kRecordLimit = 0x20000000;  // 8-byte records beyond 4 GB
constexpr uint32_t kMostLoadedRecords = 256;
constexpr uint32_t kCountsFileWaitMs = 1000;

uint32_t ReadLittle32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

void WriteLittle32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace

// Moves the table to a block of exactly n slots. A smaller n drops the records at the end, and 0
// frees the block. On failure the old table is untouched, because the new block is allocated
// before anything changes.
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

// A new command takes the next slot; a full table doubles first (64, 128, 256). If it cannot grow,
// this use is dropped and the other counts stay.
void CountCommandUse(UINT commandId) {
  if (!commandId) return;
  LCommandUseTable& t = g_commandUse;
  for (uint32_t i = 0; i < t.count; ++i) {
    if (t.records[i].command == commandId) {
      // Stops at the top instead of wrapping to 0, which loading would take for an unused slot.
      if (t.records[i].count != UINT32_MAX) t.records[i].count++;
      return;
    }
  }
  if (t.count == t.capacity && !ResizeCommandUseTable(t.capacity ? t.capacity * 2 : kFirstCapacity)) return;
  t.records[t.count++] = {commandId, 1};
}

void GetCountsFilePath(wchar_t* path260) {
  wchar_t temp[MAX_PATH];
  const DWORD n = GetTempPathW(MAX_PATH, temp);
  // GetTempPathW gives 0 on failure and the needed size when the buffer is too short; both end as
  // an empty path, which the callers test for.
  if (!n || n >= MAX_PATH) {
    path260[0] = 0;
    return;
  }
  JoinPath(path260, temp, L"KestrovaCounts.txt");
}

bool LoadCommandCountsFrom(const void* bytes, size_t size) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  if (!p || size < 4) return false;
  uint32_t n = ReadLittle32(p);
  if (n == 0) return false;
  if (n > kMostLoadedRecords) n = kMostLoadedRecords;
  // A file cut short gives the records it holds whole.
  const size_t whole = (size - 4) / 8;
  // The header holds the saved capacity, not the number of used records. With 20 bytes, whole is
  // (20 - 4) / 8 = 2, so a header of 64 is cut to 2.
  if (n > whole) n = uint32_t(whole);
  LCommandUseTable& t = g_commandUse;
  const uint32_t room = n > kFirstCapacity ? n : kFirstCapacity;
  if (t.capacity < room && !ResizeCommandUseTable(room)) return false;
  bool any = false;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t command = ReadLittle32(p + 4 + 8 * size_t(i));
    const uint32_t count = ReadLittle32(p + 8 + 8 * size_t(i));
    if (!command || !count) continue;
    // A command listed twice adds up; the table never grows past its room.
    bool merged = false;
    for (uint32_t j = 0; j < t.count && !merged; ++j) {
      if (t.records[j].command != command) continue;
      t.records[j].count = t.records[j].count > UINT32_MAX - count ? UINT32_MAX : t.records[j].count + count;
      merged = true;
    }
    if (!merged && t.count < t.capacity) t.records[t.count++] = {command, count};
    any = true;
  }
  return any;
}

bool LoadCommandCounts() {
  wchar_t path[MAX_PATH];
  GetCountsFilePath(path);
  if (!path[0]) return false;
  HANDLE file = CreateFileRetry(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, kCountsFileWaitMs);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::vector<uint8_t> bytes(4 + 8 * size_t(kMostLoadedRecords));
  DWORD read = 0;
  const bool ok = ReadFile(file, bytes.data(), DWORD(bytes.size()), &read, nullptr) != 0;
  CloseHandle(file);
  return ok && LoadCommandCountsFrom(bytes.data(), read);
}

bool SaveCommandCounts() {
  wchar_t path[MAX_PATH];
  GetCountsFilePath(path);
  const LCommandUseTable& t = g_commandUse;
  if (!path[0] || !t.capacity) return false;
  std::vector<uint8_t> bytes(4 + 8 * size_t(t.capacity), 0);
  WriteLittle32(bytes.data(), t.capacity);
  for (uint32_t i = 0; i < t.count; ++i) {
    WriteLittle32(bytes.data() + 4 + 8 * size_t(i), t.records[i].command);
    WriteLittle32(bytes.data() + 8 + 8 * size_t(i), t.records[i].count);
  }
  // CREATE_ALWAYS empties the old file first, so a write that stops part-way leaves a short file,
  // from which loading takes the whole records.
  HANDLE file = CreateFileRetry(path, GENERIC_WRITE, 0, CREATE_ALWAYS, kCountsFileWaitMs);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
  CloseHandle(file);
  return ok;
}

void DeleteCountsFile() {
  wchar_t path[MAX_PATH];
  GetCountsFilePath(path);
  if (path[0]) DeleteFileW(path);
}
