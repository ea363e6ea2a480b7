/*
 * Turns property values into label texts, and typed numbers or drag distances back into values.
 * The functions keep no state: each takes the current value and returns the new one, so storing it
 * is up to the caller. An inline edit passes through FormatAcceptedEdit first, and the Typed
 * functions then undo the display scaling. Those that take limits clamp to them; TypedNumber,
 * TypedOpacity and TypedInteger do not.
 */
#include "ANPropertyValues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>

#include "gen/LNumbers.h"

namespace {

double Clamp(double v, double minimum, double maximum) { return std::max(minimum, std::min(maximum, v)); }

double& Component(ANPoint& p, bool xAxis) { return xAxis ? p.x : p.y; }

}  // namespace

void FormatOneDecimal(double v, wchar_t* out, size_t size) { swprintf(out, size, L"%.1lf", v); }

void FormatScalePercent(double s, wchar_t* out, size_t size) {
  swprintf(out, size, L"%.1lf", s * 100);
  size_t n = wcslen(out);
  // Zeros are stripped only when there is a point, so 1.0 goes from 100.0 to 100. to 100 and keeps
  // the zeros of the whole number.
  if (wcschr(out, L'.')) {
    while (n > 0 && out[n - 1] == L'0') out[--n] = 0;
    if (n > 0 && out[n - 1] == L'.') out[--n] = 0;
  }
  // The sign is left out when the buffer has no room for it and the terminator.
  if (n + 1 < size) {
    out[n] = L'%';
    out[n + 1] = 0;
  }
}

int RotationTurns(double v) {
  const double turns = std::trunc(v / 360);
  // Converting a double outside the int range is undefined, so huge turn counts are held at the
  // limits first.
  return turns > 2147483647.0 ? 2147483647 : turns < -2147483647.0 ? -2147483647 : int(turns);
}

void FormatRotationTurns(double v, wchar_t* out, size_t size) { swprintf(out, size, L"%dx", RotationTurns(v)); }

void FormatRotationDegrees(double v, wchar_t* out, size_t size) {
  // For -450 the turns are -1 and the rest is -90, which prints its own minus; only the plus has
  // to be added.
  const double rest = v - RotationTurns(v) * 360.0;
  swprintf(out, size, v >= 0 ? L"+%.1lf\u00b0" : L"%.1lf\u00b0", rest);
}

void FormatOpacityPercent(double v, wchar_t* out, size_t size) { swprintf(out, size, L"%.0lf%%", v * 100); }

void FormatVolumeDb(double v, wchar_t* out, size_t size) {
  swprintf(out, size, v >= 0 ? L"+%.2lfdB" : L"%.2lfdB", v);
}

void FormatEffectNumber(double v, double minimum, double maximum, wchar_t* out, size_t size) {
  swprintf(out, size, maximum - minimum <= 10 ? L"%.2lf" : L"%.1lf", v);
}

double ParseEditNumber(const wchar_t* text, double fallback) {
  double v = 0;
  // Text after the number is ignored, so 12px reads as 12. Null, text without a number and
  // infinities give the fallback.
  if (!text || swscanf(text, L"%lf", &v) != 1 || !std::isfinite(v)) return fallback;
  return v;
}

void FormatAcceptedEdit(const wchar_t* typed, double start, double minimum, double maximum, wchar_t* out,
                        size_t size) {
  swprintf(out, size, L"%lf", Clamp(ParseEditNumber(typed, start), minimum, maximum));
}

double ScaleByRatio(double other, double s, double self) {
  if (self == 0 || other == 0) return s;
  return s * other / self;
}

ANPoint TypedPointComponent(const ANPoint& current, bool xAxis, double typed, double factor, double minimum,
                            double maximum) {
  ANPoint p = current;
  const double value = factor != 0 ? typed / factor : typed;
  // A value nearly equal to the current one leaves the point untouched, even where it lies outside
  // the limits.
  if (!NearlyEqualDouble(value, Component(p, xAxis))) Component(p, xAxis) = Clamp(value, minimum, maximum);
  return p;
}

ANPoint DraggedPointComponent(const ANPoint& current, bool xAxis, int pixels, double factor, double minimum,
                              double maximum) {
  ANPoint p = current;
  // At factor 2, a drag of 10 pixels moves the component by 10 / 2 x 0.1 = 0.5.
  const double step = factor != 0 ? pixels / factor * 0.1 : pixels * 0.1;
  Component(p, xAxis) = Clamp(Component(p, xAxis) + step, minimum, maximum);
  return p;
}

namespace {

ANPoint ScaleComponentTo(const ANPoint& current, bool xAxis, double s, bool constrain, double minimum,
                         double maximum) {
  ANPoint p = current;
  // The other component must be worked out before this one is overwritten, as the ratio needs the
  // old value. With (0.5, 1) and x set to 0.75, y becomes 0.75 x 1 / 0.5 = 1.5. Each is then
  // clamped alone, so a limit can change the proportions.
  if (constrain) Component(p, !xAxis) = ScaleByRatio(Component(p, !xAxis), s, Component(p, xAxis));
  Component(p, xAxis) = s;
  p.x = Clamp(p.x, minimum, maximum);
  p.y = Clamp(p.y, minimum, maximum);
  return p;
}

}  // namespace

ANPoint TypedScaleComponent(const ANPoint& current, bool xAxis, double typedPercent, bool constrain, double minimum,
                            double maximum) {
  const double s = typedPercent * 0.01;
  ANPoint p = current;
  if (NearlyEqualDouble(s, Component(p, xAxis))) return p;
  return ScaleComponentTo(current, xAxis, s, constrain, minimum, maximum);
}

ANPoint DraggedScaleComponent(const ANPoint& current, bool xAxis, int pixels, bool constrain, double minimum,
                              double maximum) {
  ANPoint p = current;
  return ScaleComponentTo(current, xAxis, Component(p, xAxis) + pixels * 0.01, constrain, minimum, maximum);
}

double TypedRotation(double v, bool turnsLabel, double typed, double minimum, double maximum) {
  const int n = RotationTurns(v);
  double result = v;
  // At 450 degrees, typing 2 turns gives 450 - 360 + 720 = 810, and typing 30 in the degrees label
  // gives 360 + 30 = 390.
  if (turnsLabel) {
    const double d = std::trunc(typed);
    if (d != n) result = v - n * 360.0 + d * 360.0;
  } else if (!NearlyEqualDouble(typed, v - n * 360.0)) {
    result = n * 360.0 + typed;
  }
  return Clamp(result, minimum, maximum);
}

double DraggedRotation(double v, bool turnsLabel, int pixels, double minimum, double maximum) {
  return Clamp(v + (turnsLabel ? 360.0 : 1.0) * pixels, minimum, maximum);
}

double TypedNumber(double v, double typed, double factor) {
  const double value = factor != 0 ? typed / factor : typed;
  // Returning v itself keeps its exact bits, so a caller comparing old and new sees no change.
  return NearlyEqualDouble(value, v) ? v : value;
}

double DraggedNumber(double v, int pixels, double factor, double minimum, double maximum) {
  return Clamp(v + (factor != 0 ? pixels / factor : pixels) * 0.1, minimum, maximum);
}

double TypedOpacity(double v, double typedPercent) {
  const double value = typedPercent * 0.01;
  return NearlyEqualDouble(value, v) ? v : value;
}

double DraggedOpacity(double v, int pixels) { return Clamp(v + pixels * 0.01, 0, 1); }

double DraggedEffectNumber(double v, int pixels, double minimum, double maximum) {
  return Clamp(v + (maximum - minimum <= 10 ? pixels * 0.01 : double(pixels)), minimum, maximum);
}

int TypedInteger(int v, double typed) {
  const double d = std::trunc(typed);
  // The test is negated so that NaN, which fails both comparisons, also keeps the old value.
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) return v;
  return int(d);
}

int DraggedInteger(int v, int pixels, double minimum, double maximum) {
  // The sum is formed in double, so a drag near the int limits cannot overflow.
  const double d = Clamp(double(v) + pixels, minimum, maximum);
  return int(Clamp(std::trunc(d), -2147483648.0, 2147483647.0));
}
