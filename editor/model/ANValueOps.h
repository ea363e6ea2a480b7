// What adding and scaling mean for each value type that keys carry, the
// zero handle value of each type and the value offsets of automatic handles.
// Interpolation (model/ANKey.h) is written once over these operations.
#pragma once

#include <cstdint>

#include "gen/LNumbers.h"
#include "gen/LRichText.h"
#include "model/ANValueTypes.h"
#include "model/ANVertexArray.h"

template <class V>
struct ANValueOps;

template <>
struct ANValueOps<double> {
  using Calc = double;
  static constexpr bool kInterpolated = true;
  static double Zero() { return 0; }
  static bool IsZero(double v) { return NearlyEqualDouble(v, 0); }
  static double ToCalc(double v) { return v; }
  static double Finish(double v) { return v; }
  static double Add(double left, double right) { return left + right; }
  static double AddHandle(double handle, double value) { return handle + value; }
  static double Scale(double v, double f) { return v * f; }
  static double Divide(double v, double d) { return v / d; }
  static void AutoHandleValues(double left, double right, double k, bool, double* prev,
                               double* next) {
    double d = (right - left) / k;
    *prev = -d;
    *next = d;
  }
};

// Integer settings: computed as doubles, results truncated toward zero.
template <>
struct ANValueOps<int32_t> {
  using Calc = double;
  static constexpr bool kInterpolated = true;
  static int32_t Zero() { return 0; }
  static bool IsZero(int32_t v) { return v == 0; }
  static double ToCalc(int32_t v) { return v; }
  static int32_t Finish(double v) { return static_cast<int32_t>(v); }
  static double Add(double left, double right) { return left + right; }
  static double AddHandle(double handle, double value) { return handle + value; }
  static double Scale(double v, double f) { return v * f; }
  static double Divide(double v, double d) { return v / d; }
  static void AutoHandleValues(int32_t left, int32_t right, double k, bool, int32_t* prev,
                               int32_t* next) {
    double d = (static_cast<double>(right) - left) / k;
    *prev = static_cast<int32_t>(-d);
    *next = static_cast<int32_t>(d);
  }
};

template <>
struct ANValueOps<ANPoint> {
  using Calc = ANPoint;
  static constexpr bool kInterpolated = true;
  static ANPoint Zero() { return ANPoint(); }
  static bool IsZero(const ANPoint& p) {
    return NearlyEqualDouble(p.x, 0) && NearlyEqualDouble(p.y, 0);
  }
  static const ANPoint& ToCalc(const ANPoint& p) { return p; }
  static const ANPoint& Finish(const ANPoint& p) { return p; }
  static ANPoint Add(const ANPoint& a, const ANPoint& b) { return {a.x + b.x, a.y + b.y}; }
  static ANPoint AddHandle(const ANPoint& h, const ANPoint& v) { return Add(h, v); }
  static ANPoint Scale(const ANPoint& p, double f) { return {p.x * f, p.y * f}; }
  static ANPoint Divide(const ANPoint& p, double d) { return {p.x / d, p.y / d}; }
  static void AutoHandleValues(const ANPoint& left, const ANPoint& right, double k, bool,
                               ANPoint* prev, ANPoint* next) {
    ANPoint d{(right.x - left.x) / k, (right.y - left.y) / k};
    *prev = {-d.x, -d.y};
    *next = d;
  }
};

template <>
struct ANValueOps<ANColor> {
  using Calc = ANColor;
  static constexpr bool kInterpolated = true;
  static ANColor Zero() { return ANColor(); }
  static bool IsZero(const ANColor& c) {
    return NearlyEqualDouble(c.red, 0) && NearlyEqualDouble(c.green, 0) &&
           NearlyEqualDouble(c.blue, 0);
  }
  static const ANColor& ToCalc(const ANColor& c) { return c; }
  static const ANColor& Finish(const ANColor& c) { return c; }
  static ANColor Add(const ANColor& a, const ANColor& b) {
    return {a.red + b.red, a.green + b.green, a.blue + b.blue};
  }
  static ANColor AddHandle(const ANColor& h, const ANColor& v) { return Add(h, v); }
  static ANColor Scale(const ANColor& c, double f) { return {c.red * f, c.green * f, c.blue * f}; }
  static ANColor Divide(const ANColor& c, double d) { return {c.red / d, c.green / d, c.blue / d}; }
  static void AutoHandleValues(const ANColor& left, const ANColor& right, double k, bool,
                               ANColor* prev, ANColor* next) {
    ANColor d{(right.red - left.red) / k, (right.green - left.green) / k,
              (right.blue - left.blue) / k};
    *prev = {-d.red, -d.green, -d.blue};
    *next = d;
  }
};

// Gradients: the zero value is the default gradient. A sum is a copy of the
// right operand whose stop colours get the left operand's stop colours added
// stop by stop; scaling scales every stop colour.
template <>
struct ANValueOps<ANGradient> {
  using Calc = ANGradient;
  static constexpr bool kInterpolated = true;
  static ANGradient Zero() { return ANGradient(); }
  static bool IsZero(const ANGradient& g) { return g.IsDefault(); }
  static const ANGradient& ToCalc(const ANGradient& g) { return g; }
  static const ANGradient& Finish(const ANGradient& g) { return g; }
  static ANGradient Add(const ANGradient& left, const ANGradient& right);
  // A handle equal to the default gradient is the zero handle and adds
  // nothing; adding its black and white stops would lighten the second stop
  // of every eased segment towards white.
  static ANGradient AddHandle(const ANGradient& handle, const ANGradient& value) {
    return handle.IsDefault() ? value : Add(handle, value);
  }
  static ANGradient Scale(const ANGradient& g, double f);
  static ANGradient Divide(const ANGradient& g, double d) { return Scale(g, 1 / d); }
  // The previous handle is the default gradient; the next handle (when there
  // is a next key) is the right-hand neighbour's gradient scaled by 1 / k.
  static void AutoHandleValues(const ANGradient& left, const ANGradient& right, double k,
                               bool hasNext, ANGradient* prev, ANGradient* next);
};

// Vertex arrays: an empty array is the zero value and leaves the other
// operand of a sum unchanged.
template <>
struct ANValueOps<ANVertexArray> {
  using Calc = ANVertexArray;
  static constexpr bool kInterpolated = true;
  static ANVertexArray Zero() { return ANVertexArray(); }
  static bool IsZero(const ANVertexArray& a) { return a.Count() == 0; }
  static const ANVertexArray& ToCalc(const ANVertexArray& a) { return a; }
  static const ANVertexArray& Finish(const ANVertexArray& a) { return a; }
  static ANVertexArray Add(const ANVertexArray& left, const ANVertexArray& right) {
    if (left.Count() == 0) return right;
    if (right.Count() == 0) return left;
    return ANVertexArray::Add(left, right);
  }
  static ANVertexArray AddHandle(const ANVertexArray& h, const ANVertexArray& v) {
    return Add(h, v);
  }
  static ANVertexArray Scale(const ANVertexArray& a, double f) {
    return ANVertexArray::Multiply(a, f);
  }
  static ANVertexArray Divide(const ANVertexArray& a, double d) {
    return ANVertexArray::Divide(a, d);
  }
  static void AutoHandleValues(const ANVertexArray& left, const ANVertexArray& right, double k,
                               bool, ANVertexArray* prev, ANVertexArray* next) {
    *next = ANVertexArray::Divide(ANVertexArray::Subtract(right, left), k);
    *prev = ANVertexArray::Multiply(*next, -1);
  }
};

// On/off switches of effects: a step, never interpolated.
template <>
struct ANValueOps<bool> {
  using Calc = bool;
  static constexpr bool kInterpolated = false;
  static bool Zero() { return false; }
  static bool IsZero(bool v) { return !v; }
  static bool ToCalc(bool v) { return v; }
  static bool Finish(bool v) { return v; }
  static bool Add(bool, bool right) { return right; }
  static bool AddHandle(bool, bool value) { return value; }
  static bool Scale(bool v, double) { return v; }
  static bool Divide(bool v, double) { return v; }
  static void AutoHandleValues(bool, bool, double, bool, bool* prev, bool* next) {
    *prev = false;
    *next = false;
  }
};

// Rich text: a step, never interpolated; the zero value is an empty document.
template <>
struct ANValueOps<LRichText> {
  using Calc = LRichText;
  static constexpr bool kInterpolated = false;
  static LRichText Zero() { return LRichText(); }
  static bool IsZero(const LRichText& d) { return d.Equals(LRichText()); }
  static const LRichText& ToCalc(const LRichText& d) { return d; }
  static const LRichText& Finish(const LRichText& d) { return d; }
  static const LRichText& Add(const LRichText&, const LRichText& right) { return right; }
  static const LRichText& AddHandle(const LRichText&, const LRichText& value) { return value; }
  static const LRichText& Scale(const LRichText& d, double) { return d; }
  static const LRichText& Divide(const LRichText& d, double) { return d; }
  static void AutoHandleValues(const LRichText&, const LRichText&, double, bool, LRichText* prev,
                               LRichText* next) {
    prev->Clear();
    next->Clear();
  }
};
