// The benchmarks' clocks: seconds from the performance counter, and the
// processor time the process has spent (user mode alone, or user and
// kernel), as the peers' runs report theirs.
#pragma once

#include <windows.h>

#include <cstdint>

inline double Now() {
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Processor seconds the process has spent in user mode, as the image
// peers' runs report theirs. Moves in steps of 10 ms under Wine: time at
// least a second of work.
inline double UserProcessorNow() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  return double((uint64_t(user.dwHighDateTime) << 32) | user.dwLowDateTime) * 1e-7;
}

// Processor seconds (user and kernel) the process has spent so far: the
// figure the scripts take for their outside peers.
inline double ProcessorNow() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  const auto seconds = [](const FILETIME& t) {
    return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
  };
  return seconds(kernel) + seconds(user);
}
