#include "camera/camera_math.h"

#include <gtest/gtest.h>

#include <cmath>

#include "mathlib/mat4_ops.h"

namespace orvel::model {
namespace {

void expect_vec3(Vec3 got, Vec3 want, float tol = 1e-5f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

Camera make_camera(Vec3f position, Vec3f forward, Vec3f up, ProjectionType projection) {
  Camera c;
  c.position = position;
  c.forward = forward;
  c.up = up;
  c.near = 0.5f;
  c.far = 50.0f;
  c.projection = projection;
  return c;
}

// Clip-space position of a world point.
Vec4 clip_of(const Camera& c, std::uint32_t w, std::uint32_t h, Vec3 p) {
  return mat4_mul_vec4(mat4_mul(projection_matrix(c, w, h), view_matrix(c)), {p.x, p.y, p.z, 1});
}

TEST(CameraBasis, DegenerateAndParallelCases) {
  // forward parallel to up: the fallback axis.
  CameraBasis b = view_basis(make_camera({0, 0, 0}, {0, 1, 0}, {0, 1, 0}, ProjectionType{}));
  expect_vec3(b.right, {0, 0, -1});
  expect_vec3(b.up, {1, 0, 0});
  // A zero up counts as +y; forward is returned as stored.
  b = view_basis(make_camera({0, 0, 0}, {0, 0, -3}, {0, 0, 0}, ProjectionType{}));
  expect_vec3(b.right, {1, 0, 0});
  expect_vec3(b.up, {0, 1, 0});
  EXPECT_EQ(b.forward, (Vec3{0, 0, -3}));
  // A zero forward: zero right and up, and unprojection gives the point back.
  Camera zero = make_camera({1, 2, 3}, {0, 0, 0}, {0, 1, 0}, ProjectionType{});
  b = view_basis(zero);
  EXPECT_EQ(b.right, Vec3{});
  EXPECT_EQ(b.up, Vec3{});
  EXPECT_EQ(unproject_pixel_at_depth(zero, {4, 5, 6}, 100, 100, 10, 10), (Vec3{4, 5, 6}));
}

TEST(CameraMatrices, ReversedDepthForBothProjections) {
  for (ProjectionType p : {ProjectionType::perspective(0.8f), ProjectionType::orthographic(10)}) {
    Camera c = make_camera({1, 2, 3}, {0, 0, -2}, {0, 1, 0}, p);
    Vec4 near = clip_of(c, 200, 100, {1, 2, 3 - 0.5f});
    Vec4 far = clip_of(c, 200, 100, {1, 2, 3 - 50.0f});
    EXPECT_NEAR(near.z / near.w, 1.0f, 1e-5f);
    EXPECT_NEAR(far.z / far.w, 0.0f, 1e-5f);
  }
  // An orthographic camera of size 10 on 200 x 100 shows 10 units across and 5 down.
  Camera ortho = make_camera({0, 0, 0}, {0, 0, -1}, {0, 1, 0}, ProjectionType::orthographic(10));
  Vec4 corner = clip_of(ortho, 200, 100, {5, 2.5f, -1});
  EXPECT_NEAR(corner.x / corner.w, 1.0f, 1e-6f);
  EXPECT_NEAR(corner.y / corner.w, 1.0f, 1e-6f);
  // The view matrix puts the camera at the origin looking down -z.
  Camera turned = make_camera({1, 2, 3}, {1, 0, 0}, {0, 1, 0}, ProjectionType{});
  Mat4 v = view_matrix(turned);
  expect_vec3(v.transform_point({1, 2, 3}), {0, 0, 0});
  expect_vec3(v.transform_point({2, 2, 3}), {0, 0, -1});
  expect_vec3(v.transform_point({1, 3, 3}), {0, 1, 0});
  // The 2D projection: size wide, size / aspect high, depth z + 1.
  Camera2D flat;
  flat.size = 8;
  Mat4 p2 = projection_matrix(flat, 300, 150);
  Vec4 q = mat4_mul_vec4(p2, {4, 2, 0, 1});
  EXPECT_EQ(q, (Vec4{1, 1, 1, 1}));
}

TEST(CameraRays, PixelsMatchTheProjection) {
  Camera persp = make_camera({1, 2, 3}, {0.3f, -0.2f, -1}, {0, 1, 0}, ProjectionType::perspective(0.9f));
  const std::uint32_t w = 201, h = 101;
  // The centre pixel of an odd-sized viewport looks along the normalised forward.
  expect_vec3(ray_direction_at_pixel(persp, w, h, 100, 50), normalize_or_zero({0.3f, -0.2f, -1}));
  EXPECT_EQ(ray_origin_at_pixel(persp, w, h, 7, 9), (Vec3{1, 2, 3}));
  // A point along any pixel's ray projects back onto that pixel, whatever the length of the
  // stored forward.
  const Vec3 f = normalize_or_zero({0.3f, -0.2f, -1});
  for (float length : {1.0f, 2.5f, 0.2f}) {
    persp.forward = {f.x * length, f.y * length, f.z * length};
    for (auto [px, py] : {std::pair{0.0f, 0.0f}, {200.0f, 100.0f}, {37.0f, 80.0f}}) {
      Vec3 p = ray_origin_at_pixel(persp, w, h, px, py) + ray_direction_at_pixel(persp, w, h, px, py) * 7.0f;
      Vec4 clip = clip_of(persp, w, h, p);
      Vec2 pixel = ndc_to_pixel(w, h, clip.x / clip.w, clip.y / clip.w);
      EXPECT_NEAR(pixel.x, px, 1e-3f) << length;
      EXPECT_NEAR(pixel.y, py, 1e-3f) << length;
    }
  }
  // Orthographic of size 10 on 200 x 100: the top-left pixel's origin is position - 5 right + 2.5 up.
  Camera ortho = make_camera({1, 2, 3}, {0, 0, -1}, {0, 1, 0}, ProjectionType::orthographic(10));
  expect_vec3(ray_origin_at_pixel(ortho, 200, 100, 0, 0), {1 - 5, 2 + 2.5f, 3});
  EXPECT_EQ(ray_direction_at_pixel(ortho, 200, 100, 0, 0), (Vec3{0, 0, -1}));
}

TEST(CameraRays, UnprojectKeepsTheViewDepth) {
  for (ProjectionType p : {ProjectionType::perspective(0.9f), ProjectionType::orthographic(6)}) {
    for (float length : {1.0f, 3.0f}) {  // the stored forward's length must not matter
      Camera c = make_camera({1, 2, 3}, {0, 0, -length}, {0, 1, 0}, p);
      Vec3 point{1.5f, 2.5f, -4};
      Vec3 got = unproject_pixel_at_depth(c, point, 120, 80, 30, 70);
      EXPECT_NEAR(got.z, point.z, 1e-4f) << length;  // same depth along forward
      Vec4 clip = clip_of(c, 120, 80, got);
      Vec2 pixel = ndc_to_pixel(120, 80, clip.x / clip.w, clip.y / clip.w);
      EXPECT_NEAR(pixel.x, 30, 1e-3f) << length;
      EXPECT_NEAR(pixel.y, 70, 1e-3f) << length;
    }
  }
}

TEST(Camera2DRays, OriginUnderPixel) {
  Camera2D c;
  c.position = {3, 4};
  c.up = {0, 2};  // need not be unit length
  c.size = 10;
  expect_vec3(ray_origin_at_pixel(c, 200, 100, 0, 0), {3 - 5, 4 + 2.5f, 0});
  expect_vec3(ray_origin_at_pixel(c, 200, 100, 199, 99), {3 + 5, 4 - 2.5f, 0});
  c.up = {0, 0};
  EXPECT_EQ(ray_origin_at_pixel(c, 200, 100, 0, 0), (Vec3{3, 4, 0}));
  EXPECT_EQ(ray_origin_at_pixel(c, 200, 100, 150, 20), (Vec3{3, 4, 0}));
}

TEST(DiscScreenBounds, CoversTheDiscAndDegenerates) {
  Camera c = make_camera({0, 0, 10}, {0, 0, -1}, {0, 1, 0}, ProjectionType::perspective(0.9f));
  const Vec3 centre{0.5f, -0.3f, 0};
  PixelRect r = project_disc_screen_bounds(centre, 300, 200, c, 1.0f);
  ASSERT_GT(r.width, 0u);
  for (int i = 0; i < 64; ++i) {
    float angle = 6.2831853f * static_cast<float>(i) / 64.0f;
    Vec4 clip = clip_of(c, 300, 200, centre + Vec3{std::cos(angle), std::sin(angle), 0} * 0.99f);
    Vec2 px = ndc_to_pixel(300, 200, clip.x / clip.w, clip.y / clip.w);
    EXPECT_GE(px.x, static_cast<float>(r.x));
    EXPECT_LE(px.x, static_cast<float>(r.x + r.width));
    EXPECT_GE(px.y, static_cast<float>(r.y));
    EXPECT_LE(px.y, static_cast<float>(r.y + r.height));
  }
  EXPECT_EQ(project_disc_screen_bounds(centre, 0, 200, c, 1.0f), PixelRect{});
  // A disc in the camera's own plane: every sample and the centre have w = 0.
  EXPECT_EQ(project_disc_screen_bounds({0, 0, 10}, 300, 200, c, 1.0f), PixelRect{});
}

}  // namespace
}  // namespace orvel::model
