#include "gen/LMatrix4F.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

LMatrix4F Sequence() {
  LMatrix4F m;
  for (int i = 0; i < 16; i++) m.m[i] = float(i + 1);
  return m;
}

TEST(LMatrix4F, MultiplyIsRowByColumn) {
  const LMatrix4F a = Sequence();
  LMatrix4F b;
  b.SetIdentity();
  b.m[12] = 10;  // translation in the fourth row (row-vector convention)
  b.m[13] = 20;
  LMatrix4F out;
  LMatrix4F::Multiply(a, &out, b);
  // Column 0 of row 0: a00 * 1 + a03 * b30 = 1 + 4 * 10.
  EXPECT_EQ(out.m[0], 41.0f);
  EXPECT_EQ(out.m[1], 2.0f + 4 * 20);
  EXPECT_EQ(out.m[2], 3.0f);
  LMatrix4F::Multiply(b, &out, a);
  // Row 3 of b is (10, 20, 0, 1): 10 * row0 + 20 * row1 + row3 of a.
  EXPECT_EQ(out.m[12], 10 * 1 + 20 * 5 + 13.0f);
  LMatrix4F copy;
  out.CopyTo(&copy);
  EXPECT_EQ(memcmp(copy.m, out.m, sizeof(out.m)), 0);
}

TEST(LMatrix4F, RotationsAndScalesChangeColumns) {
  const float angle = 0.3f, c = std::cos(angle), s = std::sin(angle);
  const struct {
    void (LMatrix4F::*rotate)(float);
    int i, j;  // col_i = c col_i - s col_j; col_j = c col_j + s col_i
  } rotations[] = {{&LMatrix4F::RotateX, 1, 2}, {&LMatrix4F::RotateY, 2, 0}, {&LMatrix4F::RotateZ, 0, 1}};
  for (const auto& r : rotations) {
    const LMatrix4F before = Sequence();
    LMatrix4F m = before;
    (m.*r.rotate)(angle);
    for (int row = 0; row < 4; row++) {
      const float a = before.m[4 * row + r.i], b = before.m[4 * row + r.j];
      EXPECT_FLOAT_EQ(m.m[4 * row + r.i], c * a - s * b) << r.i << r.j << row;
      EXPECT_FLOAT_EQ(m.m[4 * row + r.j], c * b + s * a) << r.i << r.j << row;
    }
  }
  LMatrix4F m = Sequence();
  LMatrix4F::ScaleXY(&m, 2, 3);
  EXPECT_EQ(m.m[4], 10.0f);
  EXPECT_EQ(m.m[13], 42.0f);
  EXPECT_EQ(m.m[14], 15.0f);
}

TEST(LMatrix4F, RotateZMatchesMultiplyingByARotation) {
  // Rotating from the right equals multiplying by the rotation matrix
  // [c s; -s c] in the upper left block.
  const float angle = 1.1f;
  LMatrix4F m = Sequence(), rotation, expected;
  rotation.SetIdentity();
  rotation.m[0] = std::cos(angle);
  rotation.m[1] = std::sin(angle);
  rotation.m[4] = -std::sin(angle);
  rotation.m[5] = std::cos(angle);
  LMatrix4F::Multiply(m, &expected, rotation);
  m.RotateZ(angle);
  for (int i = 0; i < 16; i++) EXPECT_NEAR(m.m[i], expected.m[i], 1e-4f) << i;
}

}  // namespace
