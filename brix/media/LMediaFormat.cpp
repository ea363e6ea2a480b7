#include "media/LMediaFormat.h"

void ReduceFraction(LRational* ratio) {
  if (!ratio || ratio->den == 0) return;
  // 64-bit magnitudes: the magnitude of INT32_MIN does not fit 32 bits.
  int64_t a = ratio->num < 0 ? -static_cast<int64_t>(ratio->num) : ratio->num;
  int64_t b = ratio->den < 0 ? -static_cast<int64_t>(ratio->den) : ratio->den;
  while (b) {
    const int64_t r = a % b;
    a = b;
    b = r;
  }
  if (a == 0) return;
  ratio->num = static_cast<int32_t>(ratio->num / a);
  ratio->den = static_cast<int32_t>(ratio->den / a);
}
