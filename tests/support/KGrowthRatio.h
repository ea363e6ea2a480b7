// How the cost of a routine grows with its input, for the tests that show a
// routine is not quadratic without bounding the time it takes.
#pragma once

#include <windows.h>

#include <functional>

namespace ktest {

// The shortest of a few timings of large() over the shortest of small(),
// taken in turns within one run, so that a load on the machine weighs on
// both alike. A test bounds the ratio (a linear routine over sixteen times
// the input gives about 16, a quadratic one 256), never the time itself.
double GrowthRatio(const std::function<void()>& small, const std::function<void()>& large, int rounds = 3);

// The bound for a ratio over sixteen times the input: linear work (n log n
// included) stays well under it on a busy machine, quadratic work far over.
constexpr double kLinearGrowthBound = 64.0;

// The same ratio for work that needs a fresh input before each timing:
// prepare(size) is not timed, run(size) is; sizes n and 16n.
template <class Prepare, class Run>
double GrowthRatio(int n, int tries, Prepare&& prepare, Run&& run) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  const auto least = [&](int size) {
    double best = 1e300;
    for (int i = 0; i < tries; ++i) {
      prepare(size);
      LARGE_INTEGER start, end;
      QueryPerformanceCounter(&start);
      run(size);
      QueryPerformanceCounter(&end);
      const double seconds = double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart);
      if (seconds < best) best = seconds;
    }
    return best;
  };
  const double small = least(n);
  const double large = least(16 * n);
  return large / (small > 1e-9 ? small : 1e-9);
}

}  // namespace ktest
