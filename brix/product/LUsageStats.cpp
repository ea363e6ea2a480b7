/*
 * Keeps the last failure and a set of named counters in memory for the whole process. All access
 * goes through one State guarded by one lock, so the functions can be called from different
 * threads. RecordMallocFailure leaves a time mark that RecordFailure uses to flag failures
 * following soon after.
 */
#include "product/LUsageStats.h"

#include "gen/LMiniDump.h"
#include "gen/LThreadNames.h"

#include <windows.h>

#include <cwchar>

namespace {

constexpr int kMaxCounters = 64;
constexpr ULONGLONG kMallocWindowMs = 5000;

struct Counter {
  wchar_t name[64];
  int32_t value;
};

struct State {
  CRITICAL_SECTION lock;
  LUsageRecord record = {};
  ULONGLONG lastMallocFailure = 0;
  // Needed beside the time: shortly after Windows starts the tick count is itself below 5000, and
  // a zero time would look like a recent failure.
  bool mallocFailed = false;
  Counter counters[kMaxCounters] = {};
  int counterCount = 0;
  State() { InitializeCriticalSection(&lock); }
};

State& GetState() {
  static State state;
  return state;
}

void Copy(wchar_t* out, size_t count, const wchar_t* text) {
  swprintf(out, count, L"%ls", text ? text : L"");
}

}  // namespace

void RecordMallocFailure() {
  State& state = GetState();
  EnterCriticalSection(&state.lock);
  Copy(state.record.lastFailed, 64, L"malloc");
  state.record.lastFailedReason[0] = 0;
  state.lastMallocFailure = GetTickCount64();
  state.mallocFailed = true;
  Copy(state.record.breadcrumbId, 64, L"LMallocFail");
  GetCurrentThreadName(state.record.breadcrumbThread, 8);
  // The lock is released first, so that other threads do not wait for the breadcrumb to be
  // written.
  LeaveCriticalSection(&state.lock);
  // The durable breadcrumb with the stack; it gives up quietly where it
  // cannot allocate.
  WriteCrashBreadcrumb(L"LMallocFail");
}

void RecordFailure(const wchar_t* reason, const wchar_t* what) {
  State& state = GetState();
  EnterCriticalSection(&state.lock);
  Copy(state.record.lastFailed, 64, what);
  // With a malloc failure at tick 100000, a failure "x" at 104000 is recorded as "MALLOC x", but
  // at 105000 as plain "x".
  const bool afterMalloc =
      state.mallocFailed && GetTickCount64() - state.lastMallocFailure < kMallocWindowMs;
  if (afterMalloc && reason && *reason)
    swprintf(state.record.lastFailedReason, 260, L"MALLOC %ls", reason);
  else if (afterMalloc)
    Copy(state.record.lastFailedReason, 260, L"MALLOC");
  else
    Copy(state.record.lastFailedReason, 260, reason);
  LeaveCriticalSection(&state.lock);
}

void CountUsage(const wchar_t* name) {
  if (!name || !*name) return;
  State& state = GetState();
  EnterCriticalSection(&state.lock);
  Counter* counter = nullptr;
  for (int i = 0; i < state.counterCount && !counter; i++)
    if (wcscmp(state.counters[i].name, name) == 0) counter = &state.counters[i];
  // Once all 64 slots are taken, new names are dropped while known ones go on counting.
  if (!counter && state.counterCount < kMaxCounters) {
    counter = &state.counters[state.counterCount++];
    Copy(counter->name, 64, name);
  }
  if (counter) counter->value++;
  LeaveCriticalSection(&state.lock);
}

LUsageRecord GetUsageRecord() {
  State& state = GetState();
  EnterCriticalSection(&state.lock);
  LUsageRecord copy = state.record;
  LeaveCriticalSection(&state.lock);
  return copy;
}

// Gives 0 for a name that was never counted.
int32_t GetUsageCount(const wchar_t* name) {
  State& state = GetState();
  int32_t value = 0;
  EnterCriticalSection(&state.lock);
  for (int i = 0; i < state.counterCount; i++)
    if (wcscmp(state.counters[i].name, name) == 0) value = state.counters[i].value;
  LeaveCriticalSection(&state.lock);
  return value;
}
