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
// While the ratio is over kLinearGrowthBound, more rounds are taken (up to
// five times as many): the shortest timings only fall, so a burst of load
// on a busy machine passes, and quadratic work stays far over the bound.
double GrowthRatio(const std::function<void()>& small, const std::function<void()>& large, int rounds = 3);

// The bound for a ratio over sixteen times the input: linear work (n log n
// included) stays well under it on a busy machine, quadratic work far over.
constexpr double kLinearGrowthBound = 64.0;

// The same ratio for work that needs a fresh input before each timing:
// prepare(size) is not timed, run(size) is; sizes n and 16n, in turns.
template <class Prepare, class Run>
double GrowthRatio(int n, int tries, Prepare&& prepare, Run&& run) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  const auto timed = [&](int size) {
    prepare(size);
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    run(size);
    QueryPerformanceCounter(&end);
    return double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart);
  };
  double small = 1e300, large = 1e300;
  const auto ratio = [&] { return large / (small > 1e-9 ? small : 1e-9); };
  for (int i = 0; i < 5 * tries && (i < tries || ratio() >= kLinearGrowthBound); ++i) {
    const double s = timed(n);
    const double l = timed(16 * n);
    if (s < small) small = s;
    if (l < large) large = l;
  }
  return ratio();
}

}  // namespace ktest
