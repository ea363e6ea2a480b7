// The small values that properties and keys carry: colours, points and
// gradients, with their comparisons, and a few numeric helpers of the model.
#pragma once

#include <cstdint>

#include "gen/LGeometry.h"

// Red, green and blue as doubles, nominally 0..1; no alpha.
struct ANColor {
  double red = 0;
  double green = 0;
  double blue = 0;

  // From a packed value with red in bits 0-7, green in 8-15, blue in 16-23.
  static ANColor FromColorRef(uint32_t rgb);
  // Each channel x 255, rounded half away from zero, clamped to 0..255.
  uint32_t ToColorRef() const;
  // All channels equal within 2^-52.
  bool Equals(const ANColor& other) const;
};

// A point in composition coordinates unless a property says otherwise.
struct ANPoint {
  double x = 0;
  double y = 0;

  bool Equals(const ANPoint& other) const;
};

constexpr int32_t AN_GRADIENT_TYPE_LINEAR = 0;
constexpr int32_t AN_GRADIENT_TYPE_RADIAL = 1;

// One colour stop of an ANGradient.
struct ANGradientColorStop {
  ANGradientColorStop* next = nullptr;
  ANColor color;
  float position = 0;  // 0..1
};

namespace Gdiplus {
class Brush;
}
class LStringA;

// A linear or radial gradient: from and to points in 0..1 of the bounds of
// what it fills and an owned list of colour stops in list order. A default
// gradient is linear, from (0, 0.5) to (1, 0.5), black at 0 to white at 1.
class ANGradient {
 public:
  ANGradient();
  // Copies the stops node by node (a stop that cannot be allocated is
  // missing from the copy).
  ANGradient(const ANGradient& other);
  ANGradient& operator=(const ANGradient& other);
  ~ANGradient();

  // Replaces the stops by copies of the other's and copies the other fields.
  void Assign(const ANGradient& other);
  // Takes the stops of a temporary, which is left without stops.
  void AssignFromTemporary(ANGradient& temporary);
  // Same stop count, pairwise equal positions (exact) and colours, exactly
  // equal points and type.
  bool Equals(const ANGradient& other) const;
  bool IsDefault() const;

  // Deletes every stop.
  void ClearStops();
  // Appends a stop at the end of the list; false when out of memory.
  bool AppendStop(const ANColor& color, float position);
  int StopCount() const;

  // Text form inside key texts: a parameter string (keys in map order) with
  // "from_x", "from_y", "to_x", "to_y" ("%f"), "type", "size" and per stop i
  // "pos%d" ("%f") and "color_r%d", "color_g%d", "color_b%d" (0..255).
  // Replaces the text; false when out of memory.
  bool WriteText(LStringA* text) const;
  // A gradient without stops writes "size" 1 (an empty slot): 0 would read
  // as "leave the gradient as it is".
  // Reads that form. Without a positive "size" the gradient is left as it
  // is; otherwise the points and type are read and the stops whose "pos%d" is
  // present (below "size") and not empty replace the stops, in index order.
  // Only the entries present are looked at, so a huge "size" costs nothing.
  void ParseText(const char* text);

  // Makes the GDI+ brush of the gradient over the given bounds with the given
  // alpha; it replaces (and deletes) *holder. Without stops nothing is made and
  // the holder stays as it was. Needs GDI+ started by the caller.
  void GetBrush(Gdiplus::Brush** holder, uint8_t alpha, float left, float top, float right,
                float bottom) const;

  ANGradientColorStop* stops = nullptr;
  float fromX = 0;
  float fromY = 0.5f;
  float toX = 1;
  float toY = 0.5f;
  int32_t type = AN_GRADIENT_TYPE_LINEAR;
};

// 1000 / rate, or 0 when the rate is 0 within 2^-52.
double FrameDurationMs(double rate);

// Grows b to take in a: an invalid or empty a changes nothing; an invalid or
// empty b becomes a; otherwise b becomes the box around both.
void UnionBounds(const LRectD& a, LRectD* b);

// The number of entries a parameter string can hold (its '&' count + 1; 0
// for an empty text): the bound for counts that texts claim.
int CountParamEntries(const char* text);

// The item count of a parameter string that gives one in "size": the size
// text read as an integer (from at most 259 bytes; 0 when empty), cut to the
// text's number of '&'-separated parts; 0 or less when the text gives none.
int SizedParamCount(const char* sizeText, int parts);
class LStringMapA;
// Parses such a text into a map and returns its count.
int ParseSizedParamText(const char* text, LStringMapA* map);

// |a - b| < 0.01: how effect parameters compare values.
bool NearlyEqual001(double a, double b);

// The i-th node after a list's head link (0 = the first node), or null when
// the list is shorter. Works on any node type whose link is the member next.
template <class Node>
Node* ListNodeAt(Node* head, int i) {
  if (i < 0) return nullptr;
  Node* n = head;
  while (n && i > 0) {
    n = n->next;
    --i;
  }
  return n;
}
