/*
 * Approximates doubles by fractions through Reduce and rescales packet times through MulDivRound.
 * Products are formed in 128 bits, so they cannot overflow before they are compared or divided.
 */
#include "LMuxMath.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "gen/LNumbers.h"

namespace lmux {

namespace {

// num/den (both non-negative) to the best fraction with terms at most max.
LRational Reduce(int64_t num, int64_t den, int64_t max) {
  const uint64_t divisor = GreatestCommonDivisor(num, den);
  if (divisor) {
    num = static_cast<int64_t>(uint64_t(num) / divisor);
    den = static_cast<int64_t>(uint64_t(den) / divisor);
  }
  // n1/d1 is the current convergent and n0/d0 the one before. For 157/50 with max 20, the first
  // turn gives 3/1; the next would give 22/7, which is too large, so the step shrinks from 7 to 6
  // and yields 19/6, closer than 3/1.
  int64_t n0 = 0, d0 = 1, n1 = 1, d1 = 0;
  if (num <= max && den <= max) {
    n1 = num;
    d1 = den;
    den = 0;
  }
  while (den) {
    const int64_t x = num / den;
    const int64_t nextDen = num - den * x;
    const __int128 n2 = __int128(x) * n1 + n0;
    const __int128 d2 = __int128(x) * d1 + d0;
    if (n2 > max || d2 > max) {
      // The semiconvergent with the largest step that still fits, when it
      // is closer than the last convergent.
      int64_t step = x;
      if (n1) step = (max - n0) / n1;
      if (d1) step = std::min<int64_t>(step, (max - d0) / d1);
      if (__int128(den) * (2 * __int128(step) * d1 + d0) > __int128(num) * d1) {
        n1 = step * n1 + n0;
        d1 = step * d1 + d0;
      }
      break;
    }
    n0 = n1;
    d0 = d1;
    n1 = static_cast<int64_t>(n2);
    d1 = static_cast<int64_t>(d2);
    num = den;
    den = nextDen;
  }
  return {static_cast<int32_t>(n1), static_cast<int32_t>(d1)};
}

}  // namespace

LRational DoubleToRational(double value, int64_t max) {
  if (std::isnan(value)) return {0, 0};
  if (std::fabs(value) > double(INT_MAX) + 3.0) return {value < 0 ? -1 : 1, 0};
  int exponent = 0;
  std::frexp(value, &exponent);
  if (exponent - 1 > 0)
    exponent -= 1;
  else
    exponent = 0;
  // The denominator is the largest power of two that keeps the scaled value below 2^62: 29.97 has
  // exponent 4 here, so den is 2^57.
  const int64_t den = int64_t(1) << (61 - exponent);
  const double scaled = std::floor(std::fabs(value) * double(den) + 0.5);
  LRational result = Reduce(static_cast<int64_t>(scaled), den, max);
  // A small max can collapse a nonzero value to zero: 1/1024 with max 100 gives 0/1, and the
  // second attempt gives 1/1024.
  if ((!result.num || !result.den) && value != 0 && max > 0 && max < INT_MAX)
    result = Reduce(static_cast<int64_t>(scaled), den, INT_MAX);
  if (value < 0) result.num = -result.num;
  return result;
}

int64_t MulDivRound(int64_t value, int64_t num, int64_t den) {
  if (den == 0) return 0;
  __int128 product = __int128(value) * num;
  const bool negative = (product < 0) != (den < 0);
  __int128 magnitude = product < 0 ? -product : product;
  const __int128 divisor = den < 0 ? -__int128(den) : __int128(den);
  // Adding half the divisor to the magnitude rounds halves away from zero: -7 x 1 / 2 becomes (7 +
  // 1) / 2 = 4, then -4.
  __int128 quotient = (magnitude + divisor / 2) / divisor;
  if (negative) quotient = -quotient;
  if (quotient > INT64_MAX) return INT64_MAX;
  // The lower clamp keeps the range symmetric, so INT64_MIN is never returned.
  if (quotient < INT64_MIN + 1) return INT64_MIN + 1;
  return static_cast<int64_t>(quotient);
}

// Three units of 1/30 in a base of 1/1000 are 3 x 1000 / 30 = 100.
int64_t RescaleTime(int64_t time, LRational from, LRational to) {
  // time x from.num / from.den / (to.num / to.den)
  return MulDivRound(time, int64_t(from.num) * to.den, int64_t(from.den) * to.num);
}

}  // namespace lmux
