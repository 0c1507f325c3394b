#pragma once
// Products of the column-major Mat4 with matrices and column vectors.

#include "mathlib/vec.h"

namespace orvel {

// a x b (b applied first).
inline Mat4 mat4_mul(const Mat4& a, const Mat4& b) {
  Mat4 out;
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a.at(row, k) * b.at(k, col);
      out.m[col * 4 + row] = sum;
    }
  return out;
}

inline Vec4 mat4_mul_vec4(const Mat4& m, Vec4 v) {
  return {m.at(0, 0) * v.x + m.at(0, 1) * v.y + m.at(0, 2) * v.z + m.at(0, 3) * v.w,
          m.at(1, 0) * v.x + m.at(1, 1) * v.y + m.at(1, 2) * v.z + m.at(1, 3) * v.w,
          m.at(2, 0) * v.x + m.at(2, 1) * v.y + m.at(2, 2) * v.z + m.at(2, 3) * v.w,
          m.at(3, 0) * v.x + m.at(3, 1) * v.y + m.at(3, 2) * v.z + m.at(3, 3) * v.w};
}

// Builds a matrix from its four columns.
inline Mat4 mat4_from_columns(Vec4 c0, Vec4 c1, Vec4 c2, Vec4 c3) {
  return Mat4{{c0.x, c0.y, c0.z, c0.w, c1.x, c1.y, c1.z, c1.w, c2.x, c2.y, c2.z, c2.w, c3.x, c3.y,
               c3.z, c3.w}};
}

float mat4_determinant(const Mat4& m);
// The inverse by cofactors over the determinant; entries are not finite when m is singular.
Mat4 mat4_inverse(const Mat4& m);

}  // namespace orvel
