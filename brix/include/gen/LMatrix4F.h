// 4 x 4 float matrix, row-major (element r, c at index 4r + c), row-vector
// convention (translation in elements 12 and 13): the layout OpenGL loads.
// Rotations and scalings multiply from the right, changing columns.
#pragma once

struct LMatrix4F {
  float m[16];

  void SetIdentity();
  void CopyTo(LMatrix4F* target) const;
  // out = a x b; out must be neither a nor b.
  static void Multiply(const LMatrix4F& a, LMatrix4F* out, const LMatrix4F& b);
  // Multiplies columns 0 and 1 of every row by sx and sy.
  void Scale(float sx, float sy);
  static void ScaleXY(LMatrix4F* matrix, float sx, float sy) { matrix->Scale(sx, sy); }
  // The orthographic projection of the box to -1..1: the identity, then the
  // x and y scales and offsets; z becomes -z. With bottom the height and top
  // 0, pixel coordinates with y down map onto the viewport.
  void SetOrtho(float left, float right, float bottom, float top);
  // Angles in radians.
  void RotateX(float angle);
  void RotateY(float angle);
  void RotateZ(float angle);
};
