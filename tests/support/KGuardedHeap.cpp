#include "KGuardedHeap.h"

#include "KTestSupport.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace ktest {

namespace {

// The C runtime's own functions, as the program imported them.
struct Runtime {
  void*(__cdecl* malloc)(size_t) = nullptr;
  void(__cdecl* free)(void*) = nullptr;
  void*(__cdecl* realloc)(void*, size_t) = nullptr;
  size_t(__cdecl* msize)(void*) = nullptr;
};

// Class c holds blocks of up to 2^c pages, each slot its data pages and one
// guard page; a class gets its own stretch of the reserved range.
constexpr int kClasses = 19;
constexpr uint32_t kMostSlots = 16384;
constexpr uint64_t kClassRoom = 2ull << 30;
// Each slot with pages committed splits the process's mappings in two more
// places; the system allows about 65,000 mappings in all.
constexpr uint64_t kMostCommitted = 16000;
// Giving pages back and taking them again costs two system calls, which
// made damaged-input runs ten times slower: freed slots of up to this many
// pages keep them (their bytes overwritten) and are reused once this many
// freed slots of their class wait, so that a block freed just now is not
// handed out again at once. Larger slots make their pages no-access or give
// them back (below), so that an access after free faults.
constexpr size_t kKeptPages = 16;
// Freed slots of up to this many pages keep their pages too, overwritten
// and made no-access, so that an access after free faults as it does on
// pages given back; the next block takes them back with one protection
// change instead of fresh zero-filled pages, each touched for the first
// time (the FLAC damaged-input run makes and frees a block of 17 pages for
// every input). Larger slots give their pages back, so that the slots kept
// from reuse hold little memory.
constexpr size_t kSealedPages = 64;
constexpr uint32_t kQuarantine = 64;
constexpr uint8_t kFreedByte = 0xFD;
// Slot states besides a live block's size.
constexpr uint64_t kFreedBit = 1ull << 63;
constexpr uint64_t kNeverUsed = ~0ull;

struct SizeClass {
  uint8_t* base = nullptr;
  size_t slotBytes = 0;
  size_t dataBytes = 0;
  uint32_t slots = 0;
  uint32_t fresh = 0;  // slots from here on were never used
  // Freed slots, reused oldest first.
  uint32_t* freed = nullptr;
  uint32_t freedFirst = 0;
  uint32_t freedCount = 0;
  uint64_t* sizes = nullptr;      // per slot: the block's size, kFreedBit, kNeverUsed
  uint32_t* committed = nullptr;  // per slot: pages committed before the guard page
  uint8_t* sealed = nullptr;      // per slot: its committed pages are no-access
};

struct Heap {
  Runtime runtime;
  size_t page = 4096;
  uint8_t* base = nullptr;
  uint8_t* end = nullptr;
  SizeClass classes[kClasses];
  SRWLOCK lock = SRWLOCK_INIT;
  GuardedHeapCounts counts;
  uint64_t committedSlots = 0;
  bool ready = false;
};

Heap g_heap;
std::atomic<int> g_depth{0};
std::atomic<size_t> g_largest{SIZE_MAX};
INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;

class Locked {
 public:
  Locked() { AcquireSRWLockExclusive(&g_heap.lock); }
  ~Locked() { ReleaseSRWLockExclusive(&g_heap.lock); }
};

uint8_t* DataEnd(const SizeClass& c, uint32_t slot) { return c.base + size_t(slot) * c.slotBytes + c.dataBytes; }

// The class and slot of an address inside the reserved range.
bool Locate(const void* p, int* cls, uint32_t* slot) {
  const uint8_t* at = static_cast<const uint8_t*>(p);
  if (!g_heap.ready || at < g_heap.base || at >= g_heap.end) return false;
  for (int c = kClasses - 1; c >= 0; --c) {
    const SizeClass& k = g_heap.classes[c];
    if (at < k.base) continue;
    *cls = c;
    *slot = uint32_t(size_t(at - k.base) / k.slotBytes);
    return true;
  }
  return false;
}

void* Unguarded(size_t size) {
  {
    Locked hold;
    ++g_heap.counts.unguarded;
  }
  return g_heap.runtime.malloc(size);
}

void* Allocate(size_t size) {
  if (g_depth.load(std::memory_order_relaxed) == 0) return g_heap.runtime.malloc(size);
  if (size > g_largest.load(std::memory_order_relaxed)) {
    Locked hold;
    ++g_heap.counts.refused;
    return nullptr;
  }
  const size_t pages = (size + g_heap.page - 1) / g_heap.page;
  int c = 0;
  while (c < kClasses && (size_t(1) << c) < pages) ++c;
  if (c == kClasses) return Unguarded(size);
  SizeClass& k = g_heap.classes[c];
  uint32_t slot = 0;
  size_t have = 0;
  {
    Locked hold;
    const bool roomForMore = k.fresh < k.slots && g_heap.committedSlots < kMostCommitted;
    if (k.freedCount && (k.freedCount > kQuarantine || !roomForMore)) {
      slot = k.freed[k.freedFirst];
      k.freedFirst = (k.freedFirst + 1) % k.slots;
      --k.freedCount;
    } else if (roomForMore) {
      slot = k.fresh++;
    } else {
      ++g_heap.counts.unguarded;
      return g_heap.runtime.malloc(size);
    }
    have = k.committed[slot];
    if (!have && pages) ++g_heap.committedSlots;
    k.sizes[slot] = size;
    ++g_heap.counts.guarded;
    ++g_heap.counts.live;
    g_heap.counts.liveBytes += size;
  }
  uint8_t* end = DataEnd(k, slot);
  DWORD was = 0;
  if (k.sealed[slot] && VirtualProtect(end - have * g_heap.page, have * g_heap.page, PAGE_READWRITE, &was))
    k.sealed[slot] = 0;
  if (pages > have || k.sealed[slot]) {
    if (k.sealed[slot] ||
        !VirtualAlloc(end - pages * g_heap.page, (pages - have) * g_heap.page, MEM_COMMIT, PAGE_READWRITE)) {
      Locked hold;
      k.sizes[slot] = kFreedBit;
      if (!have) --g_heap.committedSlots;
      --g_heap.counts.guarded;
      --g_heap.counts.live;
      g_heap.counts.liveBytes -= size;
      k.freed[(k.freedFirst + k.freedCount++) % k.slots] = slot;
      ++g_heap.counts.unguarded;
      return g_heap.runtime.malloc(size);
    }
    k.committed[slot] = uint32_t(pages);
  }
  return end - size;
}

[[noreturn]] void HeapMisuse(const char* what, const void* p) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  fprintf(stderr, "\nguarded heap: %s %p (in %s.%s)\n", what, p, test ? test->test_suite_name() : "no test",
          test ? test->name() : "");
  fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 3);
  for (;;) {
  }
}

// The live block's size; ends the program when p is not a live block's start.
uint64_t LiveSize(const void* p, int c, uint32_t slot) {
  const SizeClass& k = g_heap.classes[c];
  const uint64_t size = slot < k.slots ? k.sizes[slot] : kNeverUsed;
  if (size == kNeverUsed) HeapMisuse("free of an address that no block had:", p);
  if (size & kFreedBit) HeapMisuse("second free of the block at", p);
  if (DataEnd(k, slot) - size != p) HeapMisuse("free of an address inside a block:", p);
  return size;
}

void Release(void* p) {
  int c = 0;
  uint32_t slot = 0;
  if (!Locate(p, &c, &slot)) {
    g_heap.runtime.free(p);
    return;
  }
  SizeClass& k = g_heap.classes[c];
  uint64_t size = 0;
  {
    Locked hold;
    size = LiveSize(p, c, slot);
    k.sizes[slot] = kFreedBit | size;
    --g_heap.counts.live;
    g_heap.counts.liveBytes -= size;
  }
  // Done before the slot can be reused.
  const size_t committed = k.committed[slot];
  if (committed > kSealedPages) {
    VirtualFree(DataEnd(k, slot) - committed * g_heap.page, committed * g_heap.page, MEM_DECOMMIT);
    k.committed[slot] = 0;
  } else {
    memset(p, kFreedByte, size_t(size));
    DWORD was = 0;
    if (committed > kKeptPages &&
        VirtualProtect(DataEnd(k, slot) - committed * g_heap.page, committed * g_heap.page, PAGE_NOACCESS, &was))
      k.sealed[slot] = 1;
  }
  Locked hold;
  if (committed > kSealedPages) --g_heap.committedSlots;
  k.freed[(k.freedFirst + k.freedCount++) % k.slots] = slot;
}

// The size of a live block of either heap.
size_t BlockSize(void* p) {
  int c = 0;
  uint32_t slot = 0;
  if (!Locate(p, &c, &slot)) return g_heap.runtime.msize(p);
  Locked hold;
  return size_t(LiveSize(p, c, slot));
}

void* __cdecl GuardedMalloc(size_t size) { return Allocate(size); }

void __cdecl GuardedFree(void* p) {
  if (p) Release(p);
}

void* __cdecl GuardedCalloc(size_t n, size_t size) {
  if (size && n > SIZE_MAX / size) return nullptr;
  void* p = Allocate(n * size);
  if (p) memset(p, 0, n * size);
  return p;
}

void* __cdecl GuardedRealloc(void* p, size_t size) {
  if (!p) return Allocate(size);
  int c = 0;
  uint32_t slot = 0;
  const bool ours = Locate(p, &c, &slot);
  if (!ours && g_depth.load(std::memory_order_relaxed) == 0) return g_heap.runtime.realloc(p, size);
  // The C runtime frees the block and answers null for size 0.
  if (size == 0) {
    GuardedFree(p);
    return nullptr;
  }
  const size_t old = BlockSize(p);
  void* block = Allocate(size);
  if (!block) return nullptr;
  memcpy(block, p, old < size ? old : size);
  GuardedFree(p);
  return block;
}

size_t __cdecl GuardedMsize(void* p) { return BlockSize(p); }

LONG WINAPI ReportGuardedFault(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* r = info->ExceptionRecord;
  int c = 0;
  uint32_t slot = 0;
  if (r->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || r->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
  const uint8_t* at = reinterpret_cast<const uint8_t*>(r->ExceptionInformation[1]);
  if (!Locate(at, &c, &slot)) return EXCEPTION_CONTINUE_SEARCH;
  const SizeClass& k = g_heap.classes[c];
  const char* how = r->ExceptionInformation[0] == 1 ? "write" : r->ExceptionInformation[0] == 8 ? "run" : "read";
  const uint64_t size = slot < k.slots ? k.sizes[slot] : kNeverUsed;
  const uint8_t* end = DataEnd(k, slot);
  char what[160];
  if (size == kNeverUsed) {
    snprintf(what, sizeof what, "%s at an address that no block has had", how);
  } else if (size & kFreedBit) {
    const uint64_t was = size & ~kFreedBit;
    snprintf(what, sizeof what, "%s %lld bytes from the start of a freed %llu-byte block", how,
             static_cast<long long>(at - (end - was)), static_cast<unsigned long long>(was));
  } else if (at >= end) {
    const unsigned long long past = static_cast<unsigned long long>(at - end) + 1;
    snprintf(what, sizeof what, "%s %llu byte%s past the end of a %llu-byte block", how, past, past == 1 ? "" : "s",
             static_cast<unsigned long long>(size));
  } else {
    snprintf(what, sizeof what, "%s %llu bytes before the start of a %llu-byte block", how,
             static_cast<unsigned long long>((end - size) - at), static_cast<unsigned long long>(size));
  }
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  fprintf(stderr, "\nguarded heap: %s (in %s.%s)\n", what, test ? test->test_suite_name() : "no test",
          test ? test->name() : "");
  fflush(stderr);
  // The program's own last-chance report runs (a damaged-input run names the
  // input there), then the program ends with the fault's code: left to the
  // system, Wine would start its debugger, which can hang under a test's
  // pipes.
  const LPTOP_LEVEL_EXCEPTION_FILTER filter = SetUnhandledExceptionFilter(nullptr);
  if (filter) filter(info);
  fflush(stderr);
  TerminateProcess(GetCurrentProcess(), r->ExceptionCode);
  return EXCEPTION_CONTINUE_SEARCH;
}

template <typename Fn>
void Patch(const char* name, Fn replacement, Fn* original) {
  void* before = PatchProgramImport(name, reinterpret_cast<void*>(replacement));
  if (before) *original = reinterpret_cast<Fn>(before);
}

// The heap's bookkeeping comes straight from the system, never from the
// functions it replaces.
template <typename T>
T* SystemArray(size_t n) {
  return static_cast<T*>(VirtualAlloc(nullptr, n * sizeof(T), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
}

BOOL CALLBACK Start(INIT_ONCE*, void*, void**) {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  g_heap.page = system.dwPageSize;
  size_t total = 0;
  for (int c = 0; c < kClasses; ++c) {
    SizeClass& k = g_heap.classes[c];
    k.dataBytes = (size_t(1) << c) * g_heap.page;
    k.slotBytes = k.dataBytes + g_heap.page;
    const uint64_t fit = kClassRoom / k.slotBytes;
    k.slots = uint32_t(fit > kMostSlots ? kMostSlots : fit < 2 ? 2 : fit);
    total += size_t(k.slots) * k.slotBytes;
  }
  g_heap.base = static_cast<uint8_t*>(VirtualAlloc(nullptr, total, MEM_RESERVE, PAGE_NOACCESS));
  if (!g_heap.base) return FALSE;
  g_heap.end = g_heap.base + total;
  uint8_t* next = g_heap.base;
  for (SizeClass& k : g_heap.classes) {
    k.base = next;
    next += size_t(k.slots) * k.slotBytes;
    k.freed = SystemArray<uint32_t>(k.slots);
    k.sizes = SystemArray<uint64_t>(k.slots);
    k.committed = SystemArray<uint32_t>(k.slots);
    k.sealed = SystemArray<uint8_t>(k.slots);
    if (!k.freed || !k.sizes || !k.committed || !k.sealed) return FALSE;
    for (uint32_t i = 0; i < k.slots; ++i) k.sizes[i] = kNeverUsed;
  }
  g_heap.ready = true;
  AddVectoredExceptionHandler(1, ReportGuardedFault);
  // The runtime's functions are known before any import points elsewhere.
  HMODULE crt = GetModuleHandleW(L"msvcrt.dll");
  auto find = [crt](const char* name) { return reinterpret_cast<void*>(GetProcAddress(crt, name)); };
  g_heap.runtime.malloc = reinterpret_cast<void*(__cdecl*)(size_t)>(find("malloc"));
  g_heap.runtime.free = reinterpret_cast<void(__cdecl*)(void*)>(find("free"));
  g_heap.runtime.realloc = reinterpret_cast<void*(__cdecl*)(void*, size_t)>(find("realloc"));
  g_heap.runtime.msize = reinterpret_cast<size_t(__cdecl*)(void*)>(find("_msize"));
  Patch("malloc", &GuardedMalloc, &g_heap.runtime.malloc);
  Patch("free", &GuardedFree, &g_heap.runtime.free);
  Patch("realloc", &GuardedRealloc, &g_heap.runtime.realloc);
  Patch("_msize", &GuardedMsize, &g_heap.runtime.msize);
  void*(__cdecl * calloc)(size_t, size_t) = nullptr;
  Patch("calloc", &GuardedCalloc, &calloc);
  return TRUE;
}

}  // namespace

GuardedHeapScope::GuardedHeapScope(size_t largestBlock) {
  if (!InitOnceExecuteOnce(&g_once, Start, nullptr, nullptr)) return;
  outerLargest_ = g_largest.load();
  if (largestBlock < outerLargest_) g_largest.store(largestBlock);
  g_depth.fetch_add(1);
}

GuardedHeapScope::~GuardedHeapScope() {
  if (!g_heap.ready) return;
  g_largest.store(outerLargest_);
  g_depth.fetch_sub(1);
}

GuardedHeapCounts GetGuardedHeapCounts() {
  Locked hold;
  return g_heap.counts;
}

uint64_t HeldPrivateBytes() {
  uint64_t total = 0;
  MEMORY_BASIC_INFORMATION region;
  for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;) {
    const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    if (g_heap.ready && next > reinterpret_cast<const char*>(g_heap.base) &&
        region.BaseAddress < static_cast<const void*>(g_heap.end)) {
      // The heap's range is one reservation: its slots count by their blocks.
      next = reinterpret_cast<const char*>(g_heap.end);
    } else if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
      total += region.RegionSize;
    }
    if (next <= at) break;
    at = next;
  }
  Locked hold;
  return total + g_heap.counts.liveBytes;
}

bool IsGuardedBlock(const void* block) {
  int c = 0;
  uint32_t slot = 0;
  if (!Locate(block, &c, &slot)) return false;
  Locked hold;
  const SizeClass& k = g_heap.classes[c];
  const uint64_t size = slot < k.slots ? k.sizes[slot] : kNeverUsed;
  return size != kNeverUsed && !(size & kFreedBit) && DataEnd(k, slot) - size == block;
}

}  // namespace ktest
