#pragma once

#include <array>
#include <cmath>

namespace orvel {

// Small f32 vectors for mesh data. Equality compares as floats: -0 equals 0, NaN never matches.
struct Vec2 {
  float x = 0, y = 0;
  bool operator==(const Vec2&) const = default;
};

struct Vec3 {
  float x = 0, y = 0, z = 0;
  bool operator==(const Vec3&) const = default;

  Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
  Vec3& operator+=(Vec3 o) {
    x += o.x;
    y += o.y;
    z += o.z;
    return *this;
  }
  float dot(Vec3 o) const { return x * o.x + y * o.y + z * o.z; }
  Vec3 cross(Vec3 o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
  float length_squared() const { return dot(*this); }
  bool is_finite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
};

struct Vec4 {
  float x = 0, y = 0, z = 0, w = 0;
  bool operator==(const Vec4&) const = default;
  Vec3 xyz() const { return {x, y, z}; }
};

// v times the reciprocal of its length when that reciprocal (computed in f32) is finite and
// greater than zero; the zero vector otherwise (zero, non-finite or overlong input).
inline Vec3 normalize_or_zero(Vec3 v) {
  float r = 1.0f / std::sqrt(v.length_squared());
  if (std::isfinite(r) && r > 0.0f) return v * r;
  return {};
}

// 4 x 4 f32 matrix, column-major (m[col * 4 + row]), applied to column vectors.
struct Mat4 {
  std::array<float, 16> m{};

  static constexpr Mat4 identity() {
    return Mat4{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  }
  float at(int row, int col) const { return m[col * 4 + row]; }
  // Compared entry by entry as floats, so -0 counts as 0.
  bool is_identity() const {
    Mat4 id = identity();
    for (int i = 0; i < 16; ++i)
      if (m[i] != id.m[i]) return false;
    return true;
  }
  bool is_finite() const {
    for (float v : m)
      if (!std::isfinite(v)) return false;
    return true;
  }
  // First three components of M * (p, 1); no division by the fourth.
  Vec3 transform_point(Vec3 p) const {
    return {at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3),
            at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3),
            at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)};
  }
  // The upper-left 3 x 3 block times v.
  Vec3 transform_vector(Vec3 v) const {
    return {at(0, 0) * v.x + at(0, 1) * v.y + at(0, 2) * v.z,
            at(1, 0) * v.x + at(1, 1) * v.y + at(1, 2) * v.z,
            at(2, 0) * v.x + at(2, 1) * v.y + at(2, 2) * v.z};
  }
};

}  // namespace orvel
