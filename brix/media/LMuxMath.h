// Arithmetic the container writers share: rational approximations of frame
// rates and the rescaling of packet times between time bases.
#pragma once

#include <cstdint>

#include "media/LMediaFormat.h"

namespace lmux {

// The closest fraction to value whose numerator and denominator are at most
// max (continued fractions, the last step shortened where that is closer).
// {0, 0} for NaN; {±1, 0} for magnitudes beyond 32 bits.
LRational DoubleToRational(double value, int64_t max);

// value x num / den rounded to the nearest, halves away from zero, without
// overflow in between; den 0 answers 0.
int64_t MulDivRound(int64_t value, int64_t num, int64_t den);

// A time from one base (seconds per unit as num/den) to another.
int64_t RescaleTime(int64_t time, LRational from, LRational to);

}  // namespace lmux
