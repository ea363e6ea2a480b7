// Numeric conventions shared by the whole program: absolute tolerances of
// 2^-52 for doubles and 2^-23 for floats, rounding half away from zero,
// clamps, greatest common divisors, and the signed-byte dB levels of the
// level meters.
#pragma once

#include <cstdint>

constexpr double L_DOUBLE_EPSILON = 2.220446049250313e-16;  // 2^-52
constexpr float L_FLOAT_EPSILON = 1.1920929e-7f;             // 2^-23

// |a - b| <= 2^-52 (absolute, whatever the magnitudes).
bool NearlyEqualDouble(double a, double b);
// |a - b| <= 2^-23 (absolute).
bool NearlyEqualFloat(float a, float b);
// x <= 2^-52; callers pass an absolute difference.
bool IsAtMostEpsilon(double x);

// Half away from zero: floor(x + 0.5) for x >= 0, ceil(x - 0.5) below.
double RoundDouble(double x);
float RoundFloat(float x);
// Toward zero.
float TruncFloat(float x);
// Base-2 logarithm: ln(x) / 0.6931472.
float Log2Float(float x);
// The smallest power of two not below v; 0 stays 0 (and values above 2^31,
// which have none in 32 bits, give 0).
uint32_t NextPowerOfTwo(uint32_t v);
// Angle in radians of the vector from (x0, y0) to (x1, y1).
double VectorAngle(double x0, double y0, double x1, double y1);
// Scales (x, y) to length 1; a zero vector stays as it is.
void NormalizeVector(float* x, float* y);

inline int64_t MinInt64(int64_t a, int64_t b) { return a < b ? a : b; }
inline uint64_t MinUInt64(uint64_t a, uint64_t b) { return a < b ? a : b; }
inline float MinFloat(float a, float b) { return a < b ? a : b; }
inline float MaxFloat(float a, float b) { return a > b ? a : b; }
inline double MinDouble(double a, double b) { return a < b ? a : b; }
inline double MaxDouble(double a, double b) { return a > b ? a : b; }

// x <= low gives low, x >= high gives high, otherwise x (the low bound wins
// when the bounds cross and x <= low). Inline: pixel loops clamp every value.
template <typename T>
constexpr T ClampValue(T x, T low, T high) {
  if (x <= low) return low;
  if (x >= high) return high;
  return x;
}
inline double ClampDouble(double x, double low, double high) { return ClampValue(x, low, high); }
inline float ClampFloat(float x, float low, float high) { return ClampValue(x, low, high); }
inline int ClampInt(int x, int low, int high) { return ClampValue(x, low, high); }
inline int64_t ClampInt64(int64_t x, int64_t low, int64_t high) { return ClampValue(x, low, high); }
// 0 to 255.
inline uint8_t ClampToByte(int x) { return static_cast<uint8_t>(ClampInt(x, 0, 255)); }
// 0 to 255 for wide intermediate sums and products (a 16-bit weighted sum
// such as 65,536 must give 255, not wrap to 0).
inline uint8_t ClampTo255(int64_t x) { return static_cast<uint8_t>(ClampInt64(x, 0, 255)); }

// The greatest common divisor of |a| and |b|, 0 when both are 0. Taken on the
// unsigned magnitudes, so INT64_MIN counts as 2^63.
uint64_t GreatestCommonDivisor(int64_t a, int64_t b);

// A dB level as a signed byte: rounded half away from zero and clamped to
// -127..127 (-127 stands for silence).
int8_t ToLevelByte(double x);
// Decimal digits of the text accumulate and other characters are skipped; a
// '-' makes the result negative (a second '-' first resets the value to
// 127); the result is clamped to -127..127.
int8_t ParseLevelByte(const wchar_t* text);

// Counted levels: a length byte (0..255) followed by that many signed bytes.
// The empty value reads as -127.
struct LLevelList {
  uint8_t count;
  int8_t values[255];
};
// Copies the length byte and that many values.
void CopyLevelList(LLevelList* target, const LLevelList& source);
// Same length and the same values.
bool LevelListsEqual(const LLevelList& a, const LLevelList& b);
int8_t LevelListMin(const LLevelList& list);
int8_t LevelListMax(const LLevelList& list);
// Empty: -127; one value: that value; otherwise the larger of the first two.
int8_t LevelListPairLevel(const LLevelList& list);
