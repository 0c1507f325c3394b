#pragma once
// Rotation of vectors about a unit axis (Rodrigues' formula), in single precision.

#include <cmath>

#include "mathlib/vec.h"

namespace orvel::camera_detail {

struct Rotation {
  Vec3 axis;  // unit length
  float cos_a = 1;
  float sin_a = 0;

  static Rotation about(Vec3 unit_axis, float angle) {
    return {unit_axis, std::cos(angle), std::sin(angle)};
  }
  Vec3 operator()(Vec3 v) const {
    return v * cos_a + axis.cross(v) * sin_a + axis * (axis.dot(v) * (1.0f - cos_a));
  }
};

inline Vec3 column(const Mat4& m, int c) { return {m.at(0, c), m.at(1, c), m.at(2, c)}; }

inline void set_column(Mat4& m, int c, Vec3 v, float w) {
  m.m[c * 4 + 0] = v.x;
  m.m[c * 4 + 1] = v.y;
  m.m[c * 4 + 2] = v.z;
  m.m[c * 4 + 3] = w;
}

// acos with its argument clamped to [-1, 1], so rounding never yields NaN.
inline float safe_acos(float c) { return std::acos(std::fmax(-1.0f, std::fmin(1.0f, c))); }

}  // namespace orvel::camera_detail
