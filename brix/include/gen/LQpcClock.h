// The high-resolution clock (the performance counter).
#pragma once

#include <cstdint>

// Counts per second, read afresh; 0 when the system has no counter.
uint64_t QpcFrequency();
// The counter in microseconds and milliseconds, through the frequency read
// when the program started; 0 when there is no counter.
uint64_t QpcMicroseconds();
uint64_t QpcMilliseconds();

namespace lqpc_detail {
// counter / frequency * unitsPerSecond + (counter % frequency) *
// unitsPerSecond / frequency in unsigned 64-bit arithmetic: no overflow for
// long uptimes. 0 for a frequency of 0.
uint64_t CounterToUnits(uint64_t counter, uint64_t frequency, uint64_t unitsPerSecond);
}  // namespace lqpc_detail
