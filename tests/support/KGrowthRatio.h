// How the cost of a routine grows with its input, for the tests that show a
// routine is not quadratic without bounding the time it takes.
#pragma once

#include <functional>

namespace ktest {

// The shortest of a few timings of large() over the shortest of small(),
// taken in turns within one run, so that a load on the machine weighs on
// both alike. A test bounds the ratio (a linear routine over sixteen times
// the input gives about 16, a quadratic one 256), never the time itself.
double GrowthRatio(const std::function<void()>& small, const std::function<void()>& large, int rounds = 3);

}  // namespace ktest
