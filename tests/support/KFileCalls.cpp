/*
 * Wrappers stand between the program's imports and the system: they add to process-wide totals and
 * pass the call on through a saved pointer. A counter keeps the totals as they stood at its start
 * and answers the difference, so several counters can overlap without disturbing one another.
 */
#include "KFileCalls.h"

#include <windows.h>

#include <atomic>

#include "KTestSupport.h"

namespace ktest {
namespace {

using ReadFileFn = BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
using SetFilePointerFn = DWORD(WINAPI*)(HANDLE, LONG, PLONG, DWORD);
using SetFilePointerExFn = BOOL(WINAPI*)(HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD);

// Targets for a thread that enters a wrapper after its import is patched but before Install has
// stored the old pointer.
ReadFileFn g_readFile = ReadFile;
SetFilePointerFn g_setFilePointer = SetFilePointer;
SetFilePointerExFn g_setFilePointerEx = SetFilePointerEx;
std::atomic<uint64_t> g_reads{0}, g_bytesRead{0}, g_seeks{0};

BOOL WINAPI CountedReadFile(HANDLE file, LPVOID buffer, DWORD n, LPDWORD got, LPOVERLAPPED overlapped) {
  DWORD local = 0;
  // An overlapped read may pass a null got; local then receives the byte count.
  const BOOL ok = g_readFile(file, buffer, n, got ? got : &local, overlapped);
  g_reads.fetch_add(1, std::memory_order_relaxed);
  g_bytesRead.fetch_add(got ? *got : local, std::memory_order_relaxed);
  return ok;
}

DWORD WINAPI CountedSetFilePointer(HANDLE file, LONG low, PLONG high, DWORD method) {
  // Tested before the call, which overwrites *high with the new position. Low 0 with *high 1 moves
  // 4 GB on, so it counts.
  if (!(method == FILE_CURRENT && low == 0 && (!high || *high == 0))) g_seeks.fetch_add(1, std::memory_order_relaxed);
  return g_setFilePointer(file, low, high, method);
}

BOOL WINAPI CountedSetFilePointerEx(HANDLE file, LARGE_INTEGER by, PLARGE_INTEGER at, DWORD method) {
  if (!(method == FILE_CURRENT && by.QuadPart == 0)) g_seeks.fetch_add(1, std::memory_order_relaxed);
  return g_setFilePointerEx(file, by, at, method);
}

BOOL CALLBACK Install(INIT_ONCE*, void*, void**) {
  if (void* before = PatchProgramImport("ReadFile", reinterpret_cast<void*>(&CountedReadFile)))
    g_readFile = reinterpret_cast<ReadFileFn>(before);
  if (void* before = PatchProgramImport("SetFilePointer", reinterpret_cast<void*>(&CountedSetFilePointer)))
    g_setFilePointer = reinterpret_cast<SetFilePointerFn>(before);
  if (void* before = PatchProgramImport("SetFilePointerEx", reinterpret_cast<void*>(&CountedSetFilePointerEx)))
    g_setFilePointerEx = reinterpret_cast<SetFilePointerExFn>(before);
  return TRUE;
}

// The three loads are separate, so reads running on other threads can fall between them.
FileCallCounts Now() {
  FileCallCounts c;
  c.reads = g_reads.load(std::memory_order_relaxed);
  c.bytesRead = g_bytesRead.load(std::memory_order_relaxed);
  c.seeks = g_seeks.load(std::memory_order_relaxed);
  return c;
}

}  // namespace

FileCallCounter::FileCallCounter() {
  static INIT_ONCE once = INIT_ONCE_STATIC_INIT;
  // Once only: a second patch would save the wrapper as its own target, and it would call itself
  // without end.
  InitOnceExecuteOnce(&once, Install, nullptr, nullptr);
  start_ = Now();
}

void FileCallCounter::Reset() { start_ = Now(); }

FileCallCounts FileCallCounter::Counts() const {
  const FileCallCounts now = Now();
  FileCallCounts c;
  c.reads = now.reads - start_.reads;
  c.bytesRead = now.bytesRead - start_.bytesRead;
  c.seeks = now.seeks - start_.seeks;
  return c;
}

}  // namespace ktest
