#include "gen/LMemory.h"

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
LAllocationFailureHook gAllocationFailureHook = nullptr;

void RecordAllocationFailure() {
  if (gAllocationFailureHook) gAllocationFailureHook();
}
}  // namespace

LAllocationFailureHook SetAllocationFailureHook(LAllocationFailureHook hook) {
  const LAllocationFailureHook previous = gAllocationFailureHook;
  gAllocationFailureHook = hook;
  return previous;
}

namespace {
void* AllocateOrNull(size_t size) {
  void* p = malloc(size ? size : 1);
  if (!p) RecordAllocationFailure();
  return p;
}

// The containers and plain new expressions use what they get without a
// test, so a null here would become a write through null at an offset the
// data chose. The program ends instead, saying why; code that can go on
// without the block asks with new (std::nothrow) or through AllocGuarded.
[[noreturn]] void OutOfMemory(size_t size) {
  char line[96];
  const int n = snprintf(line, sizeof line, "out of memory: a block of %llu bytes was refused\n",
                         static_cast<unsigned long long>(size));
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, DWORD(n > 0 ? n : 0), &written, nullptr);
  OutputDebugStringA(line);
  TerminateProcess(GetCurrentProcess(), 3);
  abort();
}
}  // namespace

// Every allocation of the program goes through these and none throws. The
// nothrow forms answer null on failure; new expressions that can go without
// their object use them (the whole program is compiled with -fcheck-new, so
// every new expression tests the result before constructing). The plain
// forms never answer null.
void* operator new(size_t size) {
  void* p = AllocateOrNull(size);
  if (!p) OutOfMemory(size);
  return p;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

namespace {
// The system's memory figures; false when it cannot tell. Wine keeps the
// figures of its last question for a second and hands them to whoever asks
// meanwhile: a thread asking while the process's first question is still
// being answered gets the empty record that is not filled yet (and would
// refuse even a small block for want of memory). The first question is
// therefore asked once, before any thread reads an answer, and an answer
// with no memory in it is none.
bool QueryMemoryStatus(MEMORYSTATUSEX* status) {
  static INIT_ONCE first = INIT_ONCE_STATIC_INIT;
  InitOnceExecuteOnce(
      &first,
      [](INIT_ONCE*, void*, void**) -> BOOL {
        MEMORYSTATUSEX warm = {};
        warm.dwLength = sizeof(warm);
        GlobalMemoryStatusEx(&warm);
        return TRUE;
      },
      nullptr, nullptr);
  *status = {};
  status->dwLength = sizeof(*status);
  return GlobalMemoryStatusEx(status) && status->ullTotalPhys > 0 && status->ullTotalVirtual > 0;
}
}  // namespace

uint64_t GetAvailableMemory() {
  MEMORYSTATUSEX status;
  if (!QueryMemoryStatus(&status)) return UINT64_MAX;
  return status.ullAvailVirtual < status.ullAvailPageFile ? status.ullAvailVirtual : status.ullAvailPageFile;
}

uint64_t GetTotalPhysicalMemory() {
  MEMORYSTATUSEX status;
  if (!QueryMemoryStatus(&status)) return UINT64_MAX;
  return status.ullTotalPhys;
}

uint64_t GetLargestFreeAddressRange() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const uintptr_t top = reinterpret_cast<uintptr_t>(info.lpMaximumApplicationAddress);
  uint64_t largest = 0;
  uintptr_t address = 0;
  while (address < top) {
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(reinterpret_cast<void*>(address), &region, sizeof(region)) != sizeof(region)) {
      address += info.dwPageSize;
      continue;
    }
    if (region.State == MEM_FREE && region.RegionSize > largest) largest = region.RegionSize;
    const uintptr_t next = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
    address = next > address ? next : address + info.dwPageSize;
  }
  return largest;
}

bool GetCommitFigures(uint64_t* commitTotal, uint64_t* privateBytes, uint64_t* commitLimit) {
  *commitTotal = *privateBytes = *commitLimit = 0;
  HMODULE psapi = LoadLibraryW(L"psapi.dll");
  if (!psapi) return false;
  using ProcessMemoryInfoFn = BOOL(WINAPI*)(HANDLE, PPROCESS_MEMORY_COUNTERS, DWORD);
  using PerformanceInfoFn = BOOL(WINAPI*)(PPERFORMANCE_INFORMATION, DWORD);
  auto processMemoryInfo = reinterpret_cast<ProcessMemoryInfoFn>(
      reinterpret_cast<void*>(GetProcAddress(psapi, "GetProcessMemoryInfo")));
  auto performanceInfo = reinterpret_cast<PerformanceInfoFn>(
      reinterpret_cast<void*>(GetProcAddress(psapi, "GetPerformanceInfo")));
  if (!processMemoryInfo || !performanceInfo) {
    FreeLibrary(psapi);
    return false;
  }
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof(counters);
  if (processMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) *privateBytes = counters.PagefileUsage;
  PERFORMANCE_INFORMATION performance = {};
  performance.cb = sizeof(performance);
  if (performanceInfo(&performance, sizeof(performance))) {
    *commitTotal = uint64_t(performance.CommitTotal) * performance.PageSize;
    *commitLimit = uint64_t(performance.CommitLimit) * performance.PageSize;
  }
  FreeLibrary(psapi);
  return true;
}

namespace lmemory_detail {
bool AllowedWith(uint64_t bytes, uint64_t available) { return bytes <= L_LARGE_BLOCK_BYTES || available / 2 >= bytes; }
}  // namespace lmemory_detail

void* AllocGuarded(size_t n, size_t elementSize) {
  if (elementSize && n > SIZE_MAX / elementSize) return nullptr;
  const size_t bytes = n * elementSize;
  if (bytes > L_LARGE_BLOCK_BYTES && !lmemory_detail::AllowedWith(bytes, GetAvailableMemory())) return nullptr;
  void* p = malloc(bytes ? bytes : 1);
  if (!p) RecordAllocationFailure();
  return p;
}

void** AllocPointerArrayChecked(size_t n) { return static_cast<void**>(AllocGuarded(n, sizeof(void*))); }

bool AllocPairArrayChecked(size_t n, uint64_t** holder) {
  free(*holder);
  *holder = static_cast<uint64_t*>(AllocGuarded(n, sizeof(uint64_t)));
  if (!*holder) return false;
  memset(*holder, 0, n * sizeof(uint64_t));
  return true;
}

void* ReallocBytesGuarded(void** holder, size_t n) {
  free(*holder);
  *holder = AllocGuarded(n, 1);
  return *holder;
}

bool AllocOpaqueBlackPixels(size_t n, uint32_t** out) {
  *out = static_cast<uint32_t*>(AllocGuarded(n, sizeof(uint32_t)));
  if (!*out) return false;
  for (size_t i = 0; i < n; i++) (*out)[i] = 0xFF000000u;
  return true;
}

void* AlignedAlloc16(size_t size) {
  void* p = _aligned_malloc(size ? size : 1, 16);
  if (!p) RecordAllocationFailure();
  return p;
}

void FreeAligned(void* block) { _aligned_free(block); }

void ZeroInt32s(int n, int32_t* words) {
  if (n > 0) memset(words, 0, size_t(n) * sizeof(int32_t));
}

void ZeroSampleFrames(uint8_t channels, float* samples, int frames) {
  const int64_t count = int64_t(frames) * channels;
  if (count > 0) memset(samples, 0, size_t(count) * sizeof(float));
}
