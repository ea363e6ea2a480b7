// The vertices of a shape path and the arithmetic that interpolating shape
// keys needs. A vertex is its previous control point, the vertex itself and
// its next control point; segment i is the cubic Bezier v[i], cn[i], cp[i+1],
// v[i+1].
#pragma once

#include <cstdint>

#include "model/ANValueTypes.h"

class LStringA;

struct ANVertex {
  ANPoint cp;  // previous control point
  ANPoint v;   // the vertex
  ANPoint cn;  // next control point
};

class ANVertexArray {
 public:
  ANVertexArray() = default;
  // Sizes the copy to the source count (empty when out of memory).
  ANVertexArray(const ANVertexArray& other);
  ANVertexArray& operator=(const ANVertexArray& other);
  ~ANVertexArray();

  // Makes the array n zeroed vertices; false (and empty) when out of memory.
  bool Allocate(int n);
  // Changes the count, growing the capacity to the larger of twice the old
  // capacity and n; new vertices are zero. False when out of memory.
  bool SetCount(int n);
  // Appends a corner vertex (cp = v = cn = point).
  bool Append(const ANPoint& point);
  void Clear();
  // Exchanges the contents of the two arrays.
  void Swap(ANVertexArray& other);

  int Count() const { return count_; }
  ANVertex* Items() { return items_; }
  const ANVertex* Items() const { return items_; }
  ANVertex& operator[](int i) { return items_[i]; }
  const ANVertex& operator[](int i) const { return items_[i]; }

  // a + b and a - b over the smaller of the two counts.
  static ANVertexArray Add(const ANVertexArray& a, const ANVertexArray& b);
  static ANVertexArray Subtract(const ANVertexArray& a, const ANVertexArray& b);
  // Every coordinate multiplied by factor, or by 1 / divisor.
  static ANVertexArray Multiply(const ANVertexArray& a, double factor);
  static ANVertexArray Divide(const ANVertexArray& a, double divisor);
  // Same count and every point equal within 2^-52.
  static bool IsEqual(const ANVertexArray& a, const ANVertexArray& b);

  // Text form inside key texts: a parameter string with "size" and, for each
  // vertex i, "cp%d", "v%d" and "cn%d" holding "%f %f" (whole, however long
  // the numbers). Replaces the text; false when out of memory.
  bool ToText(LStringA* text) const;
  // Reads that form: a positive "size" replaces the array by that many zeroed
  // vertices and fills the points the text holds; no size, or one of 0 or
  // less, leaves the array as it is. A size beyond the text's entry count is
  // cut to it.
  void FromText(const char* text);

 private:
  ANVertex* items_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};
