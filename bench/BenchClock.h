// The benchmarks' clocks: seconds from the performance counter, and the
// processor time the process has spent in user mode (as the peers' runs
// report theirs).
#pragma once

#include <windows.h>

#include <cstdint>

inline double Now() {
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Moves in steps of 10 ms under Wine: time at least a second of work.
inline double ProcessorNow() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  return double((uint64_t(user.dwHighDateTime) << 32) | user.dwLowDateTime) * 1e-7;
}
