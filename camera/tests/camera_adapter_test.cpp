/*
 * Checks that the 3D and 2D camera adapters write through to the record they wrap, and which
 * values they normalise, ignore or replace. The matrices are tested by what they do: points on the
 * clip planes are projected, and a view matrix is multiplied by the camera-to-world matrix it
 * should undo. Later checks in a test build on the record left by earlier ones, so their order
 * matters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "camera/viewport_camera.h"
#include "mathlib/mat4_ops.h"
#include "test_support.h"

namespace orvel {
namespace {

using testing::near_vec;

TEST(CameraAdapter, StoresThePoseAndNormalisesOnlyTheForward) {
  model::Camera record;
  CameraAdapter camera(record);
  camera.set_forward({0, 0, -4});
  EXPECT_EQ(record.forward, (model::Vec3f{0, 0, -1}));
  camera.set_up({0, 3, 0});
  EXPECT_EQ(record.up, (model::Vec3f{0, 3, 0}));
  camera.set_position({1, 2, 3});
  EXPECT_EQ(camera.position(), (Vec3{1, 2, 3}));
  camera.set_projection(ProjectionType::orthographic(4));
  EXPECT_EQ(record.projection, ProjectionType::orthographic(4));
  EXPECT_EQ(camera.clip_planes(), (std::pair{record.near, record.far}));

  // A forward without a finite length is stored as zero; the basis then has no right or up.
  for (Vec3 bad : {Vec3{}, Vec3{NAN, 0, 1}, Vec3{INFINITY, 0, 0}}) {
    camera.set_forward(bad);
    EXPECT_EQ(camera.forward(), Vec3{});
    EXPECT_EQ(camera.view_basis().right, Vec3{});
    EXPECT_EQ(camera.view_basis().up, Vec3{});
  }
}

TEST(CameraAdapter, ViewProjectionPutsNearAndFarAtOneAndZero) {
  model::Camera record;
  record.projection = ProjectionType::perspective(0.55850536f);
  CameraAdapter camera(record);
  const Mat4 vp = camera.view_projection_matrix(1000, 500);
  // Compared exactly, so the combined matrix has to be this very product, with the projection on
  // the left.
  EXPECT_EQ(vp.m, mat4_mul(camera.projection_matrix(1000, 500), camera.view_matrix()).m);
  // The default camera sits at z = 5 and looks along −z, so 5 − near lies on the near plane. Depth
  // is reversed: near maps to 1 and far to 0.
  const Vec4 near = mat4_mul_vec4(vp, {0, 0, 5 - record.near, 1});
  const Vec4 far = mat4_mul_vec4(vp, {0, 0, 5 - record.far, 1});
  EXPECT_NEAR(near.z / near.w, 1.0f, 1e-4f);
  EXPECT_NEAR(far.z / far.w, 0.0f, 1e-5f);
  // An odd size has a middle pixel, and (500, 250) is that pixel, so its ray runs straight ahead.
  EXPECT_TRUE(near_vec(camera.ray_direction(1001, 501, 500, 250), {0, 0, -1}));
  EXPECT_EQ(camera.ray_origin(1001, 501, 3, 4), (Vec3{0, 0, 5}));
}

TEST(Camera2DAdapter, AnOrthographicViewOfThePlane) {
  model::Camera2D record;
  record.size = 10;
  record.up = {0, 2};
  Camera2DAdapter camera(record);
  // A perspective has no meaning for the flat camera and is ignored, which leaves the size at 10.
  camera.set_projection(ProjectionType::perspective(1.0f));
  EXPECT_EQ(record.size, 10.0f);
  camera.set_projection(ProjectionType::orthographic(8));
  EXPECT_EQ(record.size, 8.0f);
  EXPECT_EQ(camera.projection(), ProjectionType::orthographic(8));
  EXPECT_EQ(camera.clip_planes(), (std::pair{0.0f, 1.0f}));
  EXPECT_FALSE(camera.set_clip_planes(0.5f, 9.0f));
  EXPECT_EQ(camera.clip_planes(), (std::pair{0.0f, 1.0f}));
  camera.set_forward({1, 0, 0});
  EXPECT_EQ(camera.forward(), (Vec3{0, 0, -1}));
  // Only x and y are stored, so the 7 is lost and z reads back as 0.
  camera.set_position({3, 4, 7});
  EXPECT_EQ(camera.position(), (Vec3{3, 4, 0}));

  const model::CameraBasis basis = camera.view_basis();
  EXPECT_TRUE(near_vec(basis.right, {1, 0, 0}));
  EXPECT_TRUE(near_vec(basis.up, {0, 1, 0}));
  EXPECT_EQ(basis.forward, (Vec3{0, 0, -1}));
  camera.set_up({0, 0, 5});  // no length in the plane: +y is taken
  EXPECT_TRUE(near_vec(camera.view_basis().right, {1, 0, 0}));

  // The view matrix undoes the control's camera-to-world matrix.
  record.up = {1, 1};
  model::ViewportCamera2D viewport{record};
  ViewportCamera2DControl control(viewport);
  // The tilted up and the position (3, 4) make this cover rotation and translation together; with
  // an upright camera at zero, a wrong order would go unnoticed.
  const Mat4 id = mat4_mul(control.camera().view_matrix(), control.transform());
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(id.m[i], Mat4::identity().m[i], 1e-6f) << i;
  // Size 8 on 200 x 100, up +y: the top-left pixel lies 4 left and 2 up of the position.
  record.up = {0, 1};
  EXPECT_TRUE(near_vec(camera.ray_origin(200, 100, 0, 0), {3 - 4, 4 + 2, 0}));
  EXPECT_EQ(camera.ray_direction(200, 100, 0, 0), (Vec3{0, 0, -1}));
}

}  // namespace
}  // namespace orvel
