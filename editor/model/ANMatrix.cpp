/*
 * Builds, combines, inverts and applies the 4 x 4 matrices that place flat objects. Scale, Rotate
 * and Translate append their step to what the matrix already does, while PreScale puts its step in
 * front, so the order of calls decides the result. Points go through the two-dimensional elements
 * only; Multiply and Invert work on all sixteen. The two builders start from the identity and
 * leave it as the result when a size is not positive.
 */
#include "model/ANMatrix.h"

#include <cmath>
#include <cstring>

#include "gen/LNumbers.h"

void ANMatrix::SetIdentity() {
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

bool ANMatrix::IsEqual(const ANMatrix& other) const {
  // The tolerance is absolute, so two elements of 2 or more must be identical to pass. A NaN or
  // infinite element makes the matrices unequal, even when a matrix is compared with itself.
  for (int i = 0; i < 16; ++i)
    if (!NearlyEqualDouble(m[i], other.m[i])) return false;
  return true;
}

void ANMatrix::ToFloat16(float* out) const {
  for (int i = 0; i < 16; ++i) out[i] = static_cast<float>(m[i]);
}

void ANMatrix::CopyTo(double* out) const { std::memcpy(out, m, sizeof(m)); }

void ANMatrix::TransformPoint(double* x, double* y) const {
  // Both inputs are saved first, because the new x is stored before y is computed from the old x.
  const double px = *x;
  const double py = *y;
  *x = m[0] * px + m[4] * py + m[12];
  *y = m[1] * px + m[5] * py + m[13];
}

void ANMatrix::TransformRect(LRectD* rect) const {
  // The corners are not put back in order: a negative scale leaves left greater than right.
  TransformPoint(&rect->left, &rect->top);
  TransformPoint(&rect->right, &rect->bottom);
}

void ANMatrix::TransformQuad(ANPoint* points) const {
  for (int i = 0; i < 4; ++i) TransformPoint(&points[i]);
}

void ANMatrix::Scale(double sx, double sy) {
  // Row 3 holds the translation, so it is scaled along with the axes.
  for (int r = 0; r < 4; ++r) {
    m[4 * r] *= sx;
    m[4 * r + 1] *= sy;
  }
}

void ANMatrix::PreScale(double sx, double sy) {
  // Only rows 0 and 1 change, so the translation in row 3 keeps its value.
  for (int c = 0; c < 4; ++c) {
    m[c] *= sx;
    m[4 + c] *= sy;
  }
}

void ANMatrix::Rotate(double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  // Each row needs its old pair for both results. From the identity, the point (1, 0) goes to
  // (cos, sin).
  for (int r = 0; r < 4; ++r) {
    const double u = m[4 * r];
    const double v = m[4 * r + 1];
    m[4 * r] = u * c - v * s;
    m[4 * r + 1] = u * s + v * c;
  }
}

void ANMatrix::Multiply(const ANMatrix& a, const ANMatrix& b, ANMatrix* out) {
  // The product is built apart from out, since out may be one of the factors still being read.
  double r[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a.m[4 * i + k] * b.m[4 * k + j];
      r[4 * i + j] = sum;
    }
  std::memcpy(out->m, r, sizeof(r));
}

bool ANMatrix::Invert() {
  const double* a = m;
  // The transposed cofactors are collected here, so m is still whole if the determinant turns out
  // to be 0.
  double inv[16];
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] +
           a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] -
           a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] +
           a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] -
            a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] -
           a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] +
           a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] -
           a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] +
            a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] +
           a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] -
           a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] +
            a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] -
            a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] -
           a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] +
           a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] -
            a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] +
            a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  // Expansion along the first row, reusing the cofactors already in the first column of inv.
  const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  if (det == 0) return false;
  const double k = 1.0 / det;
  for (int i = 0; i < 16; ++i) m[i] = inv[i] * k;
  return true;
}

void ANMatrix::TransformCompositionToFrame(double aspect, double width, double height) {
  SetIdentity();
  if (NearlyEqualDouble(aspect, 0) || width <= 0 || height <= 0) return;
  // Moves the origin from the centre to the top left corner before scaling. At 1920 x 1080 and
  // aspect 16/9, (0, 0) becomes (8/9, 0.5) and then (960, 540).
  Translate(aspect / 2, 0.5);
  Scale(width / aspect, height);
}

void BuildMediaMatrix(int w, int h, ANMatrix* out) {
  out->SetIdentity();
  if (w <= 0 || h <= 0) return;
  int fw = w;
  int fh = h;
  if (w > 1280 || h > 720) {
    const double ratio = static_cast<double>(w) / h;
    if (1280.0 / 720.0 <= ratio) {
      fw = 1280;
      fh = static_cast<int>(1280 / ratio + 0.5);
    } else {
      fh = 720;
      fw = static_cast<int>(ratio * 720 + 0.5);
    }
    // Rounding can reach 0 for very long pictures: 10000 x 1 gives 1280 / 10000 + 0.5, cut to 0.
    if (fw < 1) fw = 1;
    if (fh < 1) fh = 1;
  }
  const double a = fw * 0.00078125;
  const double b = fh * 0.001388888888888889;
  // One factor serves both axes, so the proportions stay. 1920 x 1080 fits as 1280 x 720, a and b
  // are 1 and k is 1/1920: the object is 1 wide and 0.5625 high.
  const double k = (a > b ? a : b) / (w > 1 ? w : 1);
  out->Scale(k, k);
  out->m[12] -= w * k / 2;
  out->m[13] -= h * k / 2;
}

double NormalizeAngleNear(double reference, double angle) {
  // The nearest number of whole turns between the two: reference 350 and angle 10 give 340 / 360,
  // rounded to 1, so the result is 370.
  const double k = RoundDouble((reference - angle) * 0.002777777777777778);
  return angle + 360 * k;
}
