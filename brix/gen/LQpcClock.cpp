#include "gen/LQpcClock.h"

#include <windows.h>

#include <atomic>

namespace {

uint64_t ReadCounter() {
  LARGE_INTEGER counter;
  return QueryPerformanceCounter(&counter) ? static_cast<uint64_t>(counter.QuadPart) : 0;
}

// Read when the program starts; a clock read before this unit's static
// initialisation (or on a system without a counter) reads it again.
std::atomic<uint64_t> g_frequency{QpcFrequency()};

uint64_t CachedFrequency() {
  uint64_t frequency = g_frequency.load(std::memory_order_relaxed);
  if (!frequency) {
    frequency = QpcFrequency();
    g_frequency.store(frequency, std::memory_order_relaxed);
  }
  return frequency;
}

}  // namespace

uint64_t QpcFrequency() {
  LARGE_INTEGER frequency;
  return QueryPerformanceFrequency(&frequency) ? static_cast<uint64_t>(frequency.QuadPart) : 0;
}

uint64_t QpcMicroseconds() {
  return lqpc_detail::CounterToUnits(ReadCounter(), CachedFrequency(), 1000000);
}

uint64_t QpcMilliseconds() {
  return lqpc_detail::CounterToUnits(ReadCounter(), CachedFrequency(), 1000);
}

namespace lqpc_detail {

uint64_t CounterToUnits(uint64_t counter, uint64_t frequency, uint64_t unitsPerSecond) {
  if (!frequency) return 0;
  return counter / frequency * unitsPerSecond + counter % frequency * unitsPerSecond / frequency;
}

}  // namespace lqpc_detail
