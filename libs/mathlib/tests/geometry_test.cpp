#include "mathlib/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "mathlib/mat4_ops.h"

namespace orvel {
namespace {

void expect_vec3(Vec3 got, Vec3 want, float tol = 1e-5f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

TEST(ClipSegmentToRect, LiangBarsky) {
  struct Case {
    float x0, y0, x1, y1;
    std::optional<Segment2> want;
  } cases[] = {
      {1, 1, 3, 2, Segment2{{1, 1}, {3, 2}}},      // wholly inside: unchanged
      {-5, 2, 15, 2, Segment2{{0, 2}, {10, 2}}},   // crossing both sides
      {5, 5, 5, 20, Segment2{{5, 5}, {5, 10}}},    // leaving through the bottom
      {12, 5, 20, 5, std::nullopt},                // to the right, parallel to the top
      {2, -1, 8, -1, std::nullopt},                // parallel to a side and outside
      {-2, 1, 1, -2, std::nullopt},                // passing a corner outside
      {-2, 5, 12, 5, Segment2{{0, 5}, {10, 5}}},
      {10, 10, 20, 20, Segment2{{10, 10}, {10, 10}}},  // touching a corner
  };
  for (const Case& c : cases) {
    auto got = clip_segment_to_rect(c.x0, c.y0, c.x1, c.y1, 0, 0, 10, 10);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.x0 << "," << c.y0;
    if (got) {
      EXPECT_EQ(*got, *c.want) << c.x0 << "," << c.y0;
    }
  }
  // An offset rectangle.
  EXPECT_EQ(clip_segment_to_rect(0, 0, 10, 10, 2, 3, 4, 4), (Segment2{{3, 3}, {6, 6}}));
}

TEST(ClosestPointsBetweenSegments, Cases) {
  // Crossing perpendicular segments meet in their crossing point.
  auto [a, b] = closest_points_between_segments({-1, 0, 0}, {1, 0, 0}, {0.5f, -1, 0}, {0.5f, 1, 0});
  expect_vec3(a, {0.5f, 0, 0});
  expect_vec3(b, {0.5f, 0, 0});
  // Skew segments: closest between the lines, one unit apart in z.
  std::tie(a, b) = closest_points_between_segments({-1, 0, 0}, {1, 0, 0}, {0, -1, 1}, {0, 1, 1});
  expect_vec3(a, {0, 0, 0});
  expect_vec3(b, {0, 0, 1});
  // Parallel segments (denominator 0): s starts at 0.
  std::tie(a, b) = closest_points_between_segments({0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {3, 1, 0});
  expect_vec3(a, {1, 0, 0});
  expect_vec3(b, {1, 1, 0});
  // Two points.
  std::tie(a, b) = closest_points_between_segments({1, 2, 3}, {1, 2, 3}, {4, 5, 6}, {4, 5, 6});
  EXPECT_EQ(a, (Vec3{1, 2, 3}));
  EXPECT_EQ(b, (Vec3{4, 5, 6}));
  // A point and a segment, both ways.
  std::tie(a, b) = closest_points_between_segments({0.25f, 1, 0}, {0.25f, 1, 0}, {0, 0, 0}, {1, 0, 0});
  expect_vec3(b, {0.25f, 0, 0});
  std::tie(a, b) = closest_points_between_segments({0, 0, 0}, {1, 0, 0}, {3, 1, 0}, {3, 1, 0});
  expect_vec3(a, {1, 0, 0});
  // Beyond an end: clamped to the ends.
  std::tie(a, b) = closest_points_between_segments({0, 0, 0}, {1, 0, 0}, {2, -1, 1}, {2, 1, 1});
  expect_vec3(a, {1, 0, 0});
  expect_vec3(b, {2, 0, 1});
}

Mat4 trs(Vec3 s, float angle, Vec3 t) {
  // Rotation about z by angle, then scale, then translation.
  float c = std::cos(angle), n = std::sin(angle);
  return mat4_from_columns({c * s.x, n * s.x, 0, 0}, {-n * s.y, c * s.y, 0, 0}, {0, 0, s.z, 0},
                           {t.x, t.y, t.z, 1});
}

TEST(DecomposeAffineMatrix, ScaleRotationTranslation) {
  AffineParts p = decompose_affine_matrix(trs({2, 3, 4}, 1.0f, {5, 6, 7}));
  expect_vec3(p.scale, {2, 3, 4});
  expect_vec3(p.translation, {5, 6, 7});
  EXPECT_NEAR(p.rotation.z, std::sin(0.5f), 1e-5f);
  EXPECT_NEAR(p.rotation.w, std::cos(0.5f), 1e-5f);
  EXPECT_NEAR(p.rotation.x, 0, 1e-6f);
  EXPECT_NEAR(p.rotation.y, 0, 1e-6f);
  // A mirrored matrix: the x scale takes the negative sign.
  p = decompose_affine_matrix(trs({-2, 3, 4}, 0.0f, {0, 0, 0}));
  expect_vec3(p.scale, {-2, 3, 4});
  EXPECT_NEAR(std::fabs(p.rotation.w), 1, 1e-6f);
  // Rotations that take each branch of the quaternion extraction: half turns about x, y, z and
  // a quarter turn about x.
  struct Case {
    Mat4 m;
    Vec4 q;
  } cases[] = {
      {mat4_from_columns({1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}), {1, 0, 0, 0}},
      {mat4_from_columns({-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}), {0, 1, 0, 0}},
      {mat4_from_columns({-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}), {0, 0, 1, 0}},
      {mat4_from_columns({1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}),
       {std::sqrt(0.5f), 0, 0, std::sqrt(0.5f)}},
  };
  for (const Case& c : cases) {
    Vec4 q = decompose_affine_matrix(c.m).rotation;
    EXPECT_NEAR(q.x, c.q.x, 1e-6f);
    EXPECT_NEAR(q.y, c.q.y, 1e-6f);
    EXPECT_NEAR(q.z, c.q.z, 1e-6f);
    EXPECT_NEAR(q.w, c.q.w, 1e-6f);
  }
}

TEST(Mat4Ops, ProductAndDeterminant) {
  Mat4 a = trs({2, 3, 4}, 0.3f, {1, 2, 3});
  EXPECT_NEAR(mat4_determinant(a), 24.0f, 1e-4f);
  Mat4 b = trs({1, 1, 1}, 0.0f, {5, 0, 0});
  Vec4 p = mat4_mul_vec4(mat4_mul(b, a), {1, 0, 0, 1});
  Vec4 q = mat4_mul_vec4(b, mat4_mul_vec4(a, {1, 0, 0, 1}));
  EXPECT_NEAR(p.x, q.x, 1e-5f);
  EXPECT_NEAR(p.y, q.y, 1e-5f);
  EXPECT_NEAR(p.z, q.z, 1e-5f);
  EXPECT_EQ(mat4_mul(Mat4::identity(), a).m, a.m);
}

TEST(Mat4Ops, InverseUndoesTheMatrixAndASingularOneIsNotFinite) {
  Mat4 a = trs({2, 3, 4}, 0.3f, {1, 2, 3});
  a.m[3] = 0.25f;  // not affine: the bottom row counts too
  const Mat4 product = mat4_mul(mat4_inverse(a), a);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.m[i], Mat4::identity().m[i], 1e-5f) << i;
  EXPECT_FALSE(mat4_inverse(Mat4{}).is_finite());
}

}  // namespace
}  // namespace orvel
