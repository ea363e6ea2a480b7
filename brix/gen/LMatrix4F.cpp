/*
 * Builds and combines 4x4 float matrices stored row by row, with the translation in the last row.
 * Points are thus row vectors multiplied from the left, and in a product a takes effect before b.
 */
#include "gen/LMatrix4F.h"

#include <cmath>
#include <cstring>

void LMatrix4F::SetIdentity() {
  for (int i = 0; i < 16; i++) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void LMatrix4F::CopyTo(LMatrix4F* target) const { memcpy(target->m, m, sizeof(m)); }

// The out matrix must be neither a nor b, since it is written while both are still being read.
void LMatrix4F::Multiply(const LMatrix4F& a, LMatrix4F* out, const LMatrix4F& b) {
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) {
      float sum = 0;
      for (int k = 0; k < 4; k++) sum += a.m[4 * r + k] * b.m[4 * k + c];
      out->m[4 * r + c] = sum;
    }
}

// Opposite bounds must differ. With left 0 and right 200, m[0] is 0.01 and m[12] is -1, so x = 50
// lands on -0.5.
void LMatrix4F::SetOrtho(float left, float right, float bottom, float top) {
  SetIdentity();
  m[0] = 2 / (right - left);
  m[5] = 2 / (top - bottom);
  m[10] = -1;
  m[12] = -(right + left) / (right - left);
  m[13] = -(top + bottom) / (top - bottom);
  m[14] = 0;
}

// Changes whole columns, translation included, so the scaling applies after what the matrix
// already does.
void LMatrix4F::Scale(float sx, float sy) {
  for (int r = 0; r < 4; r++) {
    m[4 * r] *= sx;
    m[4 * r + 1] *= sy;
  }
}

namespace {
// For every row: column i becomes c * col_i - s * col_j, column j becomes
// c * col_j + s * col_i.
void MixColumns(float* m, int i, int j, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  for (int r = 0; r < 4; r++) {
    const float a = m[4 * r + i], b = m[4 * r + j];
    m[4 * r + i] = c * a - s * b;
    m[4 * r + j] = c * b + s * a;
  }
}
}  // namespace

void LMatrix4F::RotateX(float angle) { MixColumns(m, 1, 2, angle); }
void LMatrix4F::RotateY(float angle) { MixColumns(m, 2, 0, angle); }
void LMatrix4F::RotateZ(float angle) { MixColumns(m, 0, 1, angle); }
