/*
 * Checks the camera control that sits on top of the stored 3D and 2D camera records. Tests act
 * through scene.camera() and then read either the control or the record in the scene, since a
 * change to one must show in the other. The 3D tests cover poses, refused values and the temporary
 * orthographic override; the 2D ones cover which changes a flat camera accepts and how pixels map
 * to its plane.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "camera/camera_math.h"
#include "camera/viewport_camera.h"
#include "fake_camera_scene.h"
#include "mathlib/mat4_ops.h"
#include "test_support.h"

namespace orvel {
namespace {

using testing::FakeCameraScene;
using testing::near_vec;

// Field of view in radians, 32°. The default scene uses the same value, so the override tests can
// compute its visible width.
constexpr float kFov = 0.55850536f;

// Upper three entries of a column. In a camera transform, columns 0 to 2 are right, up and back,
// and column 3 is the position.
Vec3 col(const Mat4& m, int c) { return {m.at(0, c), m.at(1, c), m.at(2, c)}; }

// Stores the vectors as given, neither normalised nor made perpendicular, so tests can feed the
// control records in that rough form.
model::ViewportCamera3D camera_at(model::Vec3f position, model::Vec3f forward, model::Vec3f up) {
  model::ViewportCamera3D c;
  c.camera.position = position;
  c.camera.forward = forward;
  c.camera.up = up;
  c.camera.projection = ProjectionType::perspective(kFov);
  return c;
}

TEST(ViewportCamera3D, TransformIsTheInverseOfTheViewMatrix) {
  const model::ViewportCamera3D cameras[] = {
      camera_at({0, 0, 5}, {0, 0, -1}, {0, 1, 0}),
      camera_at({3, -2, 7}, {-0.3f, 0.2f, -1}, {0.1f, 1, 0.2f}),
      camera_at({-4, 6, 1}, {2, -3, 0.5f}, {0, 0, 1}),
  };
  for (const auto& c : cameras) {
    FakeCameraScene scene(c);
    // The product is the identity only if both functions build the same orthonormal basis from a
    // forward that is not unit length and an up that is not square to it.
    const Mat4 product = mat4_mul(scene.camera().transform(), model::view_matrix(c.camera));
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.m[i], Mat4::identity().m[i], 1e-4f) << i;
  }
}

TEST(ViewportCamera3D, SetTransformOfItsOwnTransformKeepsThePose) {
  FakeCameraScene scene(camera_at({3, -2, 7}, {-0.6f, 0.4f, -2}, {0.3f, 2, 0.1f}));
  ViewportCameraControl& camera = scene.camera();
  // Taken before the round trip, because the stored forward is longer than one and only its
  // direction is expected to survive.
  const Vec3 direction = normalize_or_zero(camera.forward());
  camera.set_transform(camera.transform());
  EXPECT_TRUE(near_vec(camera.position(), {3, -2, 7}));
  EXPECT_TRUE(near_vec(camera.forward(), direction));
  const auto& up = scene.camera_3d.camera.up;
  const Vec3 u{up[0], up[1], up[2]};
  // Writing the transform back also cleans up the stored vectors: up started about 2 units long
  // and slanted, and ends as a unit vector square to the view.
  EXPECT_NEAR(u.length_squared(), 1.0f, 1e-4f);
  EXPECT_NEAR(u.dot(direction), 0.0f, 1e-4f);
}

TEST(ViewportCamera3D, RotateAboutOriginKeepsDistanceAndReturns) {
  FakeCameraScene scene(camera_at({3, -2, 7}, {-0.3f, 0.2f, -1}, {0, 1, 0}));
  scene.camera_3d.origin = {1, 1, 1};
  ViewportCameraControl& camera = scene.camera();
  const Vec3 start = camera.position();
  const Vec3 start_forward = normalize_or_zero(camera.forward());
  // The offset from (1, 1, 1) to the eye is (2, -3, 6), which makes r exactly 7.
  const float r = testing::distance(start, {1, 1, 1});
  // The third axis is not quite unit length, about 0.99; unless it is normalised, the rotation
  // would change the distance.
  for (Vec3 axis : {Vec3{0, 1, 0}, Vec3{1, 0, 0}, Vec3{0.3f, -0.5f, 0.8f}}) {
    camera.rotate_about_origin(axis, 0.7f);
    EXPECT_NEAR(testing::distance(camera.position(), {1, 1, 1}), r, 1e-4f * r);
    EXPECT_TRUE(near_vec(camera.origin(), {1, 1, 1}));
    // Turning back restores the start pose, so each axis begins from the same place.
    camera.rotate_about_origin(axis, -0.7f);
    EXPECT_TRUE(near_vec(camera.position(), start));
    EXPECT_TRUE(near_vec(camera.forward(), start_forward));
  }
}

// Each case tries to store something the document must never hold; the camera stays as it was.
TEST(ViewportCamera3D, RefusesNonFiniteAndDegenerateValues) {
  const float nan = std::nanf("");
  const float inf = INFINITY;
  struct Case {
    const char* name;
    // A plain function pointer takes only lambdas without captures, so NaN and infinity are passed
    // in as arguments.
    void (*apply)(ViewportCameraControl&, float nan, float inf);
    // Only a NaN position arriving through a transform prints a warning. The other refusals, a NaN
    // passed to set_position among them, are silent.
    bool warns;
  };
  // The matrix is stored by columns: entries 4 to 6 are up, 8 to 10 are back and 12 to 14 are the
  // position. Each case spoils a single part of an otherwise valid transform, so the refusal must
  // cover the whole write, not just the bad part.
  const Case cases[] = {
      {"nan position", [](ViewportCameraControl& c, float n, float) {
         Mat4 m = c.transform(); m.m[12] = n; c.set_transform(m); }, true},
      {"infinite position", [](ViewportCameraControl& c, float, float i) {
         Mat4 m = c.transform(); m.m[13] = i; c.set_transform(m); }, false},
      {"zero back column", [](ViewportCameraControl& c, float, float) {
         Mat4 m = c.transform(); m.m[8] = m.m[9] = m.m[10] = 0; c.set_transform(m); }, false},
      {"zero up column", [](ViewportCameraControl& c, float, float) {
         Mat4 m = c.transform(); m.m[4] = m.m[5] = m.m[6] = 0; c.set_transform(m); }, false},
      {"nan up column", [](ViewportCameraControl& c, float n, float) {
         Mat4 m = c.transform(); m.m[5] = n; c.set_transform(m); }, false},
      {"nan rotation angle", [](ViewportCameraControl& c, float n, float) {
         c.rotate_about_origin({0, 1, 0}, n); }, false},
      {"nan position set", [](ViewportCameraControl& c, float n, float) {
         c.set_position({n, 0, 0}); }, false},
      {"zero field of view", [](ViewportCameraControl& c, float, float) {
         c.set_projection(ProjectionType::perspective(0)); }, false},
      {"negative size", [](ViewportCameraControl& c, float, float) {
         c.set_projection(ProjectionType::orthographic(-2)); }, false},
      {"infinite size", [](ViewportCameraControl& c, float, float i) {
         c.set_projection(ProjectionType::orthographic(i)); }, false},
      {"nan field of view", [](ViewportCameraControl& c, float n, float) {
         c.set_projection(ProjectionType::perspective(n)); }, false},
  };
  for (const Case& k : cases) {
    FakeCameraScene scene;
    const model::ViewportCamera3D before = scene.camera_3d;
    ::testing::internal::CaptureStdout();
    // Runs between the start and end of the output capture, so the text compared below comes from
    // this one call.
    k.apply(scene.camera(), nan, inf);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(scene.camera_3d, before) << k.name;
    EXPECT_EQ(out, k.warns ? "Warning: Attempted to set camera position to NaN. Operation aborted.\n"
                           : "")
        << k.name;
  }
}

TEST(ViewportCamera3D, ProjectionOverrideRoundTrip) {
  FakeCameraScene scene;
  ViewportCameraControl& camera = scene.camera();

  // Entered at the origin and left again: nothing moves.
  camera.enter_projection_override({0, 0, 0});
  ASSERT_TRUE(camera.has_projection_override());
  const float size = camera.projection().parameter();
  // The override shows the width that the perspective view had at the given point's depth: 2 ×
  // tan(16°) × 5, about 2.87 units.
  EXPECT_NEAR(size, 2 * std::tan(kFov / 2) * 5, 1e-4f);
  // Had the second entry counted, the size would have been recomputed for a depth of 2, and the
  // perspective to return to would have been overwritten by the orthographic one.
  camera.enter_projection_override({0, 0, 3});  // a second entry changes nothing
  EXPECT_EQ(camera.projection(), ProjectionType::orthographic(size));
  camera.leave_projection_override();
  EXPECT_FALSE(camera.has_projection_override());
  EXPECT_EQ(camera.projection(), ProjectionType::perspective(kFov));
  EXPECT_TRUE(near_vec(camera.position(), {0, 0, 5}));

  // Entered at another depth: the origin ends at the depth showing the orthographic width.
  camera.enter_projection_override({0.5f, 0, 2});
  // The point at z = 2 lies 3 units in front of the eye, which gives a width of about 1.72.
  const float width = camera.projection().parameter();
  camera.leave_projection_override();
  // Depth is measured along the view direction, not as a straight distance, since that is what
  // fixes the visible width. The check inverts the width formula: 1.72 / 0.573 gives 3 again.
  const float depth = (camera.origin() - camera.position()).dot(camera.forward());
  EXPECT_NEAR(depth, width / (2 * std::tan(kFov / 2)), 1e-4f * depth);

  camera.leave_projection_override();  // without an override: nothing
  EXPECT_EQ(camera.projection(), ProjectionType::perspective(kFov));
}

TEST(ViewportCamera3D, ProjectionOverrideEdges) {
  FakeCameraScene ortho;
  ortho.camera().set_projection(ProjectionType::orthographic(4));
  ortho.camera().enter_projection_override({0, 0, 0});
  // An orthographic camera has no perspective to put aside, so entering does nothing.
  EXPECT_FALSE(ortho.camera().has_projection_override());

  // A pivot behind the eye still gives a usable width.
  FakeCameraScene behind;
  behind.camera().enter_projection_override({0, 0, 9});
  // The point at z = 9 is 4 units behind the eye at z = 5. A width from that negative depth would
  // be negative too, so the smallest size is used.
  EXPECT_EQ(behind.camera().projection(), ProjectionType::orthographic(0.001f));
  behind.camera().leave_projection_override();
  EXPECT_TRUE(testing::all_finite(behind.camera_3d.camera));
}

// An upright 2D camera; size is the width of the visible area in world units.
model::ViewportCamera2D camera_2d(float x, float y, float size) {
  model::ViewportCamera2D c;
  c.camera.position = {x, y};
  c.camera.up = {0, 1};
  c.camera.size = size;
  return c;
}

TEST(ViewportCamera2D, OriginAndProjectionFollowTheRecordOnly) {
  FakeCameraScene scene(camera_2d(2, 3, 10));
  ViewportCameraControl& camera = scene.camera();
  // A flat camera has no perspective, no origin of its own and no override, so these three calls
  // must leave the record alone.
  camera.set_projection(ProjectionType::perspective(0.5f));
  camera.set_origin({7, 7, 7});
  camera.enter_projection_override({1, 1, 1});
  EXPECT_EQ(camera.projection(), ProjectionType::orthographic(10));
  // The origin is the camera's position with z = 0, whatever set_origin was given.
  EXPECT_TRUE(near_vec(camera.origin(), {2, 3, 0}));
  EXPECT_FALSE(camera.has_projection_override());
  // An orthographic projection is the one kind it accepts, and its parameter becomes the stored
  // size.
  camera.set_projection(ProjectionType::orthographic(4));
  EXPECT_EQ(scene.camera_2d.camera.size, 4);
}

TEST(ViewportCamera2D, PixelRaysSpanTheVisibleWidth) {
  FakeCameraScene scene(camera_2d(2, 3, 10));
  // The first and last pixels lie on the edges of the visible area, so x is divided by w - 1:
  // pixel 799 of 800 gives 2 + 5 = 7. With a single pixel that divisor is zero, and the centre is
  // used instead. Pixel y grows down while world y grows up, so row 0 has the largest y.
  struct Case {
    std::uint32_t w, h;
    float x, y;
    Vec3 origin;
  };
  // 800 x 400: aspect 2, 10 units across and 5 up.
  const Case cases[] = {
      {800, 400, 0, 0, {-3, 5.5f, 0}},
      {800, 400, 799, 399, {7, 0.5f, 0}},
      {800, 400, -50, 1000, {-3, 0.5f, 0}},  // clamped
      {1, 400, 0, 0, {2, 2003, 0}},          // one pixel wide: the centre, 4000 units up
      {1, 1, 0, 0, {2, 3, 0}},
      {0, 400, 10, 10, {2, 3, 0}},            // empty: the centre
  };
  for (const Case& c : cases) {
    const Ray ray = scene.camera().pixel_ray(c.w, c.h, c.x, c.y);
    EXPECT_TRUE(near_vec(ray.origin, c.origin, 1e-5f)) << c.w << "x" << c.h << " at " << c.x;
    EXPECT_TRUE(near_vec(ray.direction, {0, 0, -1}));
  }
}

TEST(ViewportCamera2D, RotatesOnlyAboutTheViewAxis) {
  FakeCameraScene scene(camera_2d(0, 0, 10));
  ViewportCameraControl& camera = scene.camera();
  // This axis lies mostly in the plane. Turning about it would tip the camera out of the plane, so
  // the call changes nothing.
  camera.rotate_about_origin({1, 0, 0.1f}, 1.0f);
  EXPECT_EQ(scene.camera_2d.camera.up, (model::Vec2f{0, 1}));
  camera.rotate_about_origin({0, 0, -1}, 3.14159265f / 2);  // clockwise: up turns to +x
  EXPECT_NEAR(scene.camera_2d.camera.up[0], 1, 1e-6f);
  EXPECT_NEAR(scene.camera_2d.camera.up[1], 0, 1e-6f);

  const Mat4 m = camera.transform();
  // After the clockwise quarter turn, up is +x and right is -y, while back stays +z.
  EXPECT_TRUE(near_vec(col(m, 0), {0, -1, 0}));
  EXPECT_TRUE(near_vec(col(m, 2), {0, 0, 1}));
  camera.set_transform(m);
  // The rotated pose also has to survive being read out and written back.
  EXPECT_TRUE(near_vec(col(camera.transform(), 1), {1, 0, 0}));

  Mat4 degenerate = m;
  // The up column's z entry is already zero in a flat camera, so clearing these two leaves no
  // direction, and the earlier up vector has to remain.
  degenerate.m[4] = degenerate.m[5] = 0;  // no up direction: refused
  camera.set_transform(degenerate);
  EXPECT_NEAR(scene.camera_2d.camera.up[0], 1, 1e-6f);
}

}  // namespace
}  // namespace orvel
