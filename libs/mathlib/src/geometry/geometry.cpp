/*
 * Matrix and segment geometry: determinant and inverse of a 4 x 4 matrix, clipping a 2D segment to
 * a rectangle, the closest points of two 3D segments, and splitting an affine matrix into scale,
 * rotation and translation. The functions keep no state between calls. The split uses the
 * determinant to detect mirroring; the inverse computes its own, because it needs the same minors
 * again.
 */
#include "mathlib/geometry.h"

#include <algorithm>
#include <cmath>

#include "mathlib/mat4_ops.h"

namespace orvel {

// Each s is a minor of the upper two rows and is multiplied by the c minor that uses the other two
// columns, so the indices of a pair add up to 5. For a diagonal of 2, 3, 4, 5 only s0 * c5 = 6 *
// 20 = 120 remains.
float mat4_determinant(const Mat4& m) {
  auto a = [&](int row, int col) { return m.at(row, col); };
  // Cofactor expansion through the 2 x 2 minors of the first two and the last two rows.
  float s0 = a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1);
  float s1 = a(0, 0) * a(1, 2) - a(1, 0) * a(0, 2);
  float s2 = a(0, 0) * a(1, 3) - a(1, 0) * a(0, 3);
  float s3 = a(0, 1) * a(1, 2) - a(1, 1) * a(0, 2);
  float s4 = a(0, 1) * a(1, 3) - a(1, 1) * a(0, 3);
  float s5 = a(0, 2) * a(1, 3) - a(1, 2) * a(0, 3);
  float c5 = a(2, 2) * a(3, 3) - a(3, 2) * a(2, 3);
  float c4 = a(2, 1) * a(3, 3) - a(3, 1) * a(2, 3);
  float c3 = a(2, 1) * a(3, 2) - a(3, 1) * a(2, 2);
  float c2 = a(2, 0) * a(3, 3) - a(3, 0) * a(2, 3);
  float c1 = a(2, 0) * a(3, 2) - a(3, 0) * a(2, 2);
  float c0 = a(2, 0) * a(3, 1) - a(3, 0) * a(2, 1);
  return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}

Mat4 mat4_inverse(const Mat4& m) {
  auto a = [&](int row, int col) { return m.at(row, col); };
  // The same 2 x 2 minors as the determinant; the adjugate is built from their products.
  const float s0 = a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1);
  const float s1 = a(0, 0) * a(1, 2) - a(1, 0) * a(0, 2);
  const float s2 = a(0, 0) * a(1, 3) - a(1, 0) * a(0, 3);
  const float s3 = a(0, 1) * a(1, 2) - a(1, 1) * a(0, 2);
  const float s4 = a(0, 1) * a(1, 3) - a(1, 1) * a(0, 3);
  const float s5 = a(0, 2) * a(1, 3) - a(1, 2) * a(0, 3);
  const float c5 = a(2, 2) * a(3, 3) - a(3, 2) * a(2, 3);
  const float c4 = a(2, 1) * a(3, 3) - a(3, 1) * a(2, 3);
  const float c3 = a(2, 1) * a(3, 2) - a(3, 1) * a(2, 2);
  const float c2 = a(2, 0) * a(3, 3) - a(3, 0) * a(2, 3);
  const float c1 = a(2, 0) * a(3, 2) - a(3, 0) * a(2, 2);
  const float c0 = a(2, 0) * a(3, 1) - a(3, 0) * a(2, 1);
  // The matrix must be invertible: a zero determinant makes this infinite and leaves no finite
  // entry in the result. For a diagonal of 2, 3, 4, 5, the first entry becomes 60 / 120 = 0.5.
  const float inv = 1.0f / (s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0);
  // r[row][col] of the inverse.
  const float r[4][4] = {
      {(a(1, 1) * c5 - a(1, 2) * c4 + a(1, 3) * c3), (-a(0, 1) * c5 + a(0, 2) * c4 - a(0, 3) * c3),
       (a(3, 1) * s5 - a(3, 2) * s4 + a(3, 3) * s3), (-a(2, 1) * s5 + a(2, 2) * s4 - a(2, 3) * s3)},
      {(-a(1, 0) * c5 + a(1, 2) * c2 - a(1, 3) * c1), (a(0, 0) * c5 - a(0, 2) * c2 + a(0, 3) * c1),
       (-a(3, 0) * s5 + a(3, 2) * s2 - a(3, 3) * s1), (a(2, 0) * s5 - a(2, 2) * s2 + a(2, 3) * s1)},
      {(a(1, 0) * c4 - a(1, 1) * c2 + a(1, 3) * c0), (-a(0, 0) * c4 + a(0, 1) * c2 - a(0, 3) * c0),
       (a(3, 0) * s4 - a(3, 1) * s2 + a(3, 3) * s0), (-a(2, 0) * s4 + a(2, 1) * s2 - a(2, 3) * s0)},
      {(-a(1, 0) * c3 + a(1, 1) * c1 - a(1, 2) * c0), (a(0, 0) * c3 - a(0, 1) * c1 + a(0, 2) * c0),
       (-a(3, 0) * s3 + a(3, 1) * s1 - a(3, 2) * s0), (a(2, 0) * s3 - a(2, 1) * s1 + a(2, 2) * s0)},
  };
  Mat4 out;
  // Storage is column by column, so row 0 of column 3 lands in m[12].
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) out.m[col * 4 + row] = r[row][col] * inv;
  return out;
}

// Narrows the parameter range t0..t1 one side at a time: a negative p means the segment enters
// across that side, a positive one that it leaves. From (-5, 5) to (15, 5) with a 10 x 10
// rectangle at the origin, the left side gives t0 = 0.25 and the right side t1 = 0.75, so (0, 5)
// to (10, 5) remains. A segment that just touches the border yields a zero-length result, not a
// miss.
std::optional<Segment2> clip_segment_to_rect(float x0, float y0, float x1, float y1, float x,
                                             float y, float width, float height) {
  const float dx = x1 - x0, dy = y1 - y0;
  const float p[4] = {-dx, dx, -dy, dy};
  const float q[4] = {x0 - x, x + width - x0, y0 - y, y + height - y0};
  float t0 = 0.0f, t1 = 1.0f;
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0f) {
      if (q[i] < 0.0f) return std::nullopt;  // parallel to this side and outside it
      continue;
    }
    float r = q[i] / p[i];
    if (p[i] < 0.0f) {
      if (r > t1) return std::nullopt;
      t0 = std::max(t0, r);
    } else {
      if (r < t0) return std::nullopt;
      t1 = std::min(t1, r);
    }
  }
  return Segment2{{x0 + dx * t0, y0 + dy * t0}, {x0 + dx * t1, y0 + dy * t1}};
}

std::pair<Vec3, Vec3> closest_points_between_segments(Vec3 p1, Vec3 q1, Vec3 p2, Vec3 q2) {
  // Compared with squared lengths, so segments up to about 1e-4 long are treated as points.
  constexpr float kEps = 1e-8f;
  const Vec3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
  const float a = d1.dot(d1), e = d2.dot(d2), f = d2.dot(r);
  if (a <= kEps && e <= kEps) return {p1, p2};
  float s, t;
  if (a <= kEps) {
    s = 0.0f;
    t = std::clamp(f / e, 0.0f, 1.0f);
  } else {
    const float c = d1.dot(r);
    if (e <= kEps) {
      t = 0.0f;
      s = std::clamp(-c / a, 0.0f, 1.0f);
    } else {
      const float b = d1.dot(d2);
      const float denom = a * e - b * b;
      // denom is the squared length of d1 x d2 and vanishes for parallel segments, where many
      // pairs may be equally close; the search then starts from p1.
      s = std::fabs(denom) > kEps ? std::clamp((b * f - c * e) / denom, 0.0f, 1.0f) : 0.0f;
      t = (b * s + f) / e;
      // Once t is pinned to an end of the second segment, the earlier s no longer fits and is
      // solved again for that end point.
      if (t < 0.0f) {
        t = 0.0f;
        s = std::clamp(-c / a, 0.0f, 1.0f);
      } else if (t > 1.0f) {
        t = 1.0f;
        s = std::clamp((b - c) / a, 0.0f, 1.0f);
      }
    }
  }
  return {p1 + d1 * s, p2 + d2 * t};
}

AffineParts decompose_affine_matrix(const Mat4& m) {
  auto column = [&](int i) { return Vec3{m.at(0, i), m.at(1, i), m.at(2, i)}; };
  const Vec3 c0 = column(0), c1 = column(1), c2 = column(2);
  const float det = mat4_determinant(m);
  // A mirrored matrix cannot be expressed by a rotation alone, so the flip goes into the x scale.
  // A NaN determinant is passed on instead of being turned into a sign.
  const float sign = std::isnan(det) ? det : std::copysign(1.0f, det);
  AffineParts out;
  out.scale = {std::sqrt(c0.length_squared()) * sign, std::sqrt(c1.length_squared()),
               std::sqrt(c2.length_squared())};
  out.translation = column(3);

  // Dividing by the signed scale also undoes the mirroring. None of the three columns may have
  // zero length, or the rotation becomes NaN.
  const Vec3 x = c0 * (1.0f / out.scale.x), y = c1 * (1.0f / out.scale.y),
             z = c2 * (1.0f / out.scale.z);
  // m_ij: component j of column i.
  const float m00 = x.x, m01 = x.y, m02 = x.z;
  const float m10 = y.x, m11 = y.y, m12 = y.z;
  const float m20 = z.x, m21 = z.y, m22 = z.z;
  Vec4 q;
  float four_sq;
  // The branches pick a quaternion component that is safely away from zero: in each of them
  // four_sq, four times its square, is at least 1, so the division below stays stable. A quarter
  // turn about z gives m22 = 1 and m00 + m11 = 0, hence four_sq = 2 and a rotation of about (0, 0,
  // 0.707, 0.707).
  if (m22 <= 0.0f) {
    if (m11 - m00 <= 0.0f) {
      four_sq = 1.0f - m22 - (m11 - m00);
      q = {four_sq, m01 + m10, m02 + m20, m12 - m21};
    } else {
      four_sq = 1.0f - m22 + (m11 - m00);
      q = {m01 + m10, four_sq, m12 + m21, m20 - m02};
    }
  } else if (m11 + m00 <= 0.0f) {
    four_sq = 1.0f + m22 - (m11 + m00);
    q = {m02 + m20, m12 + m21, four_sq, m01 - m10};
  } else {
    four_sq = 1.0f + m22 + (m11 + m00);
    q = {m12 - m21, m20 - m02, m01 - m10, four_sq};
  }
  const float k = 0.5f / std::sqrt(four_sq);
  out.rotation = {q.x * k, q.y * k, q.z * k, q.w * k};
  return out;
}

}  // namespace orvel
