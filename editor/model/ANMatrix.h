// The 4 x 4 double matrix that all placement arithmetic uses, in the
// row-vector convention: a point is a row vector multiplied on the left
// (p' = p x M), so A x B applies A first. Element (row r, column c) is m[4r + c];
// a 2-D point (x, y) maps to (m0 x + m4 y + m12, m1 x + m5 y + m13).
#pragma once

#include "gen/LGeometry.h"
#include "model/ANValueTypes.h"

// Degrees to radians and back, as the transforms (and the HTML5 player) use them.
constexpr double AN_DEGREES_TO_RADIANS = 0.01745329251;
constexpr double AN_RADIANS_TO_DEGREES = 57.2957795131;

class ANMatrix {
 public:
  ANMatrix() { SetIdentity(); }

  void SetIdentity();
  // All 16 elements equal within 2^-52.
  bool IsEqual(const ANMatrix& other) const;
  // The elements as floats in the same order (what OpenGL loads).
  void ToFloat16(float* out) const;
  void CopyTo(double* out) const;

  void TransformPoint(double* x, double* y) const;
  void TransformPoint(ANPoint* p) const { TransformPoint(&p->x, &p->y); }
  // Maps (left, top) and (right, bottom) only: for matrices without rotation.
  void TransformRect(LRectD* rect) const;
  void TransformQuad(ANPoint* points) const;

  // M = M x diag(sx, sy, 1, 1): the translation is scaled too.
  void Scale(double sx, double sy);
  // M = diag(sx, sy, 1, 1) x M: the scale acts before the existing transform.
  void PreScale(double sx, double sy);
  // M = M x R(angle in radians); positive turns clockwise with y downward.
  void Rotate(double angle);
  // M = M x T(dx, dy).
  void Translate(double dx, double dy) {
    m[12] += dx;
    m[13] += dy;
  }
  // out = a x b; out may be a or b.
  static void Multiply(const ANMatrix& a, const ANMatrix& b, ANMatrix* out);
  // Inverts in place; false (matrix unchanged) when the determinant is exactly 0.
  bool Invert();

  // Composition coordinates (height 1, width aspect, origin at the centre)
  // to frame pixels of the given size; the identity when the aspect is 0 or
  // the size is not positive.
  void TransformCompositionToFrame(double aspect, double width, double height);

  double m[16];
};

// The object-space matrix of a media-backed object of w x h pixels: the
// pixel rectangle becomes a rectangle centred on the origin, max(w'/1280,
// h'/720) wide, where (w', h') is the size fitted into 1280 x 720. The
// identity for a size that is not positive.
void BuildMediaMatrix(int w, int h, ANMatrix* out);

// The angle equal to the given one modulo 360 that lies nearest to the
// reference (ties rounded away from zero).
double NormalizeAngleNear(double reference, double angle);
