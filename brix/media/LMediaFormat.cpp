#include "media/LMediaFormat.h"

#include "gen/LNumbers.h"

void ReduceFraction(LRational* ratio) {
  if (!ratio || ratio->den == 0) return;
  // A 64-bit divisor: that of INT32_MIN and itself, 2^31, does not fit 32 bits.
  const int64_t a = static_cast<int64_t>(GreatestCommonDivisor(ratio->num, ratio->den));
  if (a == 0) return;
  ratio->num = static_cast<int32_t>(ratio->num / a);
  ratio->den = static_cast<int32_t>(ratio->den / a);
}
