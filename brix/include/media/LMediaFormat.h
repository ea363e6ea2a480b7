// Small shared pieces of the media code: rational numbers of frame rates and
// aspect ratios.
#pragma once

#include <cstdint>

struct LRational {
  int32_t num;
  int32_t den;
};

// Divides numerator and denominator by their greatest common divisor (taken
// positive, so the signs stay). A zero denominator, or a divisor of zero
// (both terms zero), leaves the value as it is.
void ReduceFraction(LRational* ratio);
