/*
 * Stateless numeric helpers: tolerance comparisons, rounding, integer arithmetic and signed level
 * bytes held within -127 to 127. A level list is a count and that many bytes; its minimum, maximum
 * and pair level are all -127 when it is empty.
 */
#include "gen/LNumbers.h"

#include <cmath>
#include <cstring>

bool NearlyEqualDouble(double a, double b) { return std::fabs(a - b) <= L_DOUBLE_EPSILON; }
bool NearlyEqualFloat(float a, float b) { return std::fabs(a - b) <= L_FLOAT_EPSILON; }
bool IsAtMostEpsilon(double x) { return x <= L_DOUBLE_EPSILON; }

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
double RoundDouble(double x) { return x >= 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5); }
float RoundFloat(float x) { return x >= 0 ? std::floor(x + 0.5f) : std::ceil(x - 0.5f); }
float TruncFloat(float x) { return std::trunc(x); }
float Log2Float(float x) { return std::log(x) / 0.6931472f; }

uint32_t NextPowerOfTwo(uint32_t v) {
  if (v == 0) return 0;
  // Stepping down first keeps exact powers: 8 becomes 7 and returns 8, while 5 becomes 4, fills to
  // 7 and also returns 8. Above 2^31 the result wraps to 0.
  v--;
  v |= v >> 1;
  v |= v >> 2;
  v |= v >> 4;
  v |= v >> 8;
  v |= v >> 16;
  return v + 1;
}

double VectorAngle(double x0, double y0, double x1, double y1) { return std::atan2(y1 - y0, x1 - x0); }

void NormalizeVector(float* x, float* y) {
  const float length = std::sqrt(*x * *x + *y * *y);
  if (length == 0) return;
  *x /= length;
  *y /= length;
}

uint64_t GreatestCommonDivisor(int64_t a, int64_t b) {
  // The magnitude of INT64_MIN, 2^63, fits only in the unsigned type. For -12 and 18 the pairs run
  // (12, 18), (18, 12), (12, 6), (6, 0) and the result is 6.
  uint64_t x = a < 0 ? 0 - uint64_t(a) : uint64_t(a);
  uint64_t y = b < 0 ? 0 - uint64_t(b) : uint64_t(b);
  while (y) {
    const uint64_t r = x % y;
    x = y;
    y = r;
  }
  return x;
}

int8_t ToLevelByte(double x) {
  if (std::isnan(x)) return -127;  // no level: silence rather than an undefined conversion
  return int8_t(ClampDouble(RoundDouble(x), -127, 127));
}

// Characters other than digits and '-' are passed over, so "-12 dB" gives -12. A second '-' forces
// -127. Null or empty text gives 0.
int8_t ParseLevelByte(const wchar_t* text) {
  int value = 0;
  bool negative = false;
  for (; text && *text; text++) {
    if (*text >= L'0' && *text <= L'9') {
      // Once past the clamp range the value cannot come back into it.
      if (value <= 127) value = value * 10 + (*text - L'0');
    } else if (*text == L'-') {
      if (negative) value = 127;
      negative = true;
    }
  }
  if (value > 127) value = 127;
  return int8_t(negative ? -value : value);
}

void CopyLevelList(LLevelList* target, const LLevelList& source) {
  target->count = source.count;
  memcpy(target->values, source.values, source.count);
}

bool LevelListsEqual(const LLevelList& a, const LLevelList& b) {
  return a.count == b.count && memcmp(a.values, b.values, a.count) == 0;
}

int8_t LevelListMin(const LLevelList& list) {
  if (!list.count) return -127;
  int8_t low = list.values[0];
  for (int i = 1; i < list.count; i++)
    if (list.values[i] < low) low = list.values[i];
  return low;
}

int8_t LevelListMax(const LLevelList& list) {
  if (!list.count) return -127;
  int8_t high = list.values[0];
  for (int i = 1; i < list.count; i++)
    if (list.values[i] > high) high = list.values[i];
  return high;
}

// Only the first two values count; later ones are ignored.
int8_t LevelListPairLevel(const LLevelList& list) {
  if (!list.count) return -127;
  if (list.count == 1) return list.values[0];
  return list.values[0] > list.values[1] ? list.values[0] : list.values[1];
}
