// How an operation's work grows with its size, told in one run without a
// bound on time: the same operation is timed at a size n and at 4n, and the
// ratio of the two times is bounded. Linear work gives a ratio near 4 (n log n
// a little more), quadratic work near 16. Each size is timed a few times and
// the least time kept: the run the other processes of the machine disturbed
// least.
#pragma once

#include <windows.h>

namespace ktest {

// The least time of `tries` runs of run(), each after prepare() (not timed),
// in seconds.
template <class Prepare, class Run>
double LeastSeconds(int tries, Prepare&& prepare, Run&& run) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  double least = 1e300;
  for (int i = 0; i < tries; ++i) {
    prepare();
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    run();
    QueryPerformanceCounter(&end);
    const double seconds = double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart);
    if (seconds < least) least = seconds;
  }
  return least;
}

// The ratio of the least times at 4n and at n of prepare(size) then
// run(size). Work that grows linearly answers about 4; the callers bound it
// well under 16 (quadratic growth).
template <class Prepare, class Run>
double GrowthRatio(int n, int tries, Prepare&& prepare, Run&& run) {
  const double small = LeastSeconds(tries, [&] { prepare(n); }, [&] { run(n); });
  const double large = LeastSeconds(tries, [&] { prepare(4 * n); }, [&] { run(4 * n); });
  return large / (small > 1e-9 ? small : 1e-9);
}

// A bound for GrowthRatio: linear work stays well under it even on a busy
// machine, quadratic work well over it.
constexpr double kLinearGrowthBound = 9.0;

}  // namespace ktest
