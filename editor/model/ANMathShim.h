// Temporary: tolerance and rounding helpers until the base library's maths lands.
#pragma once
#include <cmath>
inline bool NearlyEqualDouble(double a, double b) { return std::fabs(a - b) <= 2.220446049250313e-16; }
inline double RoundDouble(double x) { return x >= 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5); }
