#include "model/ANVideoFormat.h"

#include <cmath>

#include "gen/LTextFormat.h"

ANVideoFormat::ANVideoFormat() { frameFormat.Reset(); }

void ANVideoFormat::InitFromFrameFormat(const LImageInfo& format, double rate) {
  frameFormat = format;
  frameRate = rate;
  nominalRate = 30.0;
  third = 0;
  flag = 0;
}

void ANVideoFormat::Describe(wchar_t* text) const {
  const wchar_t* kind = L"Unsupported";
  if (frameFormat.format >= 0 && frameFormat.format <= 6)
    kind = L"RGB";
  else if (frameFormat.format == 7)
    kind = L"YUV";
  else if (frameFormat.format == 8)
    kind = L"IYUV";
  LAspectRatio aspect = frameFormat.GetDisplayAspectRatio();
  if (aspect.numerator == 0 || aspect.denominator == 0) {
    FormatTextW260(text, L"%d x %d, %.2lf fps, %s", frameFormat.width, frameFormat.height,
                   frameRate, kind);
    return;
  }
  wchar_t ratio[L_TEXT_BUFFER];
  FormatTextW260(ratio, L"%i:%i", aspect.numerator, aspect.denominator);
  FormatTextW260(text, L"%d x %d [%s], %.2lf fps, %s", frameFormat.width, frameFormat.height,
                 ratio, frameRate, kind);
}

namespace {

using U128 = unsigned __int128;

// x as the exact quotient of two integers: x = mantissa / 2^shift. For x in
// (2^-16, 2^31), 22 <= shift <= 68.
struct ExactValue {
  uint64_t mantissa;
  int shift;

  // |x - p/q| scaled by 2^shift x q: |mantissa x q - p x 2^shift|, below 2^99
  // for p < 2^31 and q <= 2^16.
  U128 ScaledDistance(uint64_t p, uint64_t q) const {
    const U128 a = static_cast<U128>(mantissa) * q;
    const U128 b = static_cast<U128>(p) << shift;
    return a > b ? a - b : b - a;
  }
  // True when p1/q1 is nearer to x than p2/q2, or as near and larger; the
  // products stay below 2^115.
  bool Nearer(uint64_t p1, uint64_t q1, uint64_t p2, uint64_t q2) const {
    const U128 d1 = ScaledDistance(p1, q1) * q2;
    const U128 d2 = ScaledDistance(p2, q2) * q1;
    if (d1 != d2) return d1 < d2;
    return static_cast<U128>(p1) * q2 > static_cast<U128>(p2) * q1;
  }
};

}  // namespace

void NearestFraction(double x, int32_t limit, int32_t* numerator, int32_t* denominator) {
  *numerator = 0;
  *denominator = 0;
  if (!(x > 0) || !std::isfinite(x) || limit < 1 || limit > 65536) return;
  const uint64_t maxP = INT32_MAX, maxQ = static_cast<uint64_t>(limit);
  // Beyond the fractions there are, the nearest is the largest or the smallest.
  if (x >= static_cast<double>(maxP)) {
    *numerator = INT32_MAX;
    *denominator = 1;
    return;
  }
  if (x <= 1.0 / static_cast<double>(maxQ)) {
    *numerator = 1;
    *denominator = limit;
    return;
  }
  int exponent = 0;
  const double fraction = std::frexp(x, &exponent);  // x = fraction x 2^exponent, fraction in [0.5, 1)
  const ExactValue v{static_cast<uint64_t>(std::ldexp(fraction, 53)), 53 - exponent};

  // The continued fraction of mantissa / 2^shift, worked out in integers. The
  // convergents h1/k1 and the fractions between the previous one and the next
  // (h0 + m h1) / (k0 + m k1) walk down the tree of fractions towards x; once
  // the next step leaves the limits, no fraction within them lies between the
  // last two, so the nearest is one of them.
  U128 num = v.mantissa, den = static_cast<U128>(1) << v.shift;
  uint64_t h0 = 0, k0 = 1, h1 = 1, k1 = 0;
  for (;;) {
    const U128 a = num / den;
    U128 fits = a;
    if (k1 && (maxQ - k0) / k1 < fits) fits = (maxQ - k0) / k1;
    if (h1 && (maxP - h0) / h1 < fits) fits = (maxP - h0) / h1;
    const uint64_t m = static_cast<uint64_t>(fits);
    const uint64_t hm = h0 + m * h1, km = k0 + m * k1;
    if (fits < a) {
      // The step stops short: between hm/km and h1/k1 lie no fractions
      // within the limits (k1 is nonzero here, as x < maxP).
      if (hm >= 1 && km >= 1 && v.Nearer(hm, km, h1, k1)) {
        h1 = hm;
        k1 = km;
      }
      break;
    }
    h0 = h1;
    k0 = k1;
    h1 = hm;
    k1 = km;
    const U128 rest = num - a * den;
    if (rest == 0) break;  // x is h1/k1 exactly
    num = den;
    den = rest;
  }
  *numerator = static_cast<int32_t>(h1);
  *denominator = static_cast<int32_t>(k1);
}
