#include "gizmo/symmetry_gizmo.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvel {
namespace {

using Handle = TransformSymmetryGizmo::Handle;

// Looking down -z with 100 pixels per world unit: the world origin lies under pixel (200, 200),
// +x to the right and +y up the screen.
SymmetryGizmoView view_at(float x, float y) {
  SymmetryGizmoView v;
  v.camera.projection = model::ProjectionType::orthographic(4.0f);
  v.camera.position = {0, 0, 5};
  v.camera.forward = {0, 0, -1};
  v.camera.up = {0, 1, 0};
  v.camera.near = 0.1f;
  v.camera.far = 10.0f;
  v.width = v.height = 401;
  v.pointer = {x, y};
  return v;
}

Vec3 column(const Mat4& m, int c) { return {m.at(0, c), m.at(1, c), m.at(2, c)}; }

void expect_near(Vec3 a, Vec3 b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 2e-3f) << what;
  EXPECT_NEAR(a.y, b.y, 2e-3f) << what;
  EXPECT_NEAR(a.z, b.z, 2e-3f) << what;
}

TEST(SymmetryGizmo, EachHandleDragsTheFrame) {
  const float r = 0.70710677f;
  struct Case {
    const char* name;
    Vec2 press, pointer;
    Handle handle;
    Vec3 x_axis, y_axis, origin;
  };
  const Case cases[] = {
      // Along x only: the pointer's motion across the axis is dropped.
      {"x line", {260, 200}, {290, 215}, Handle::AxisMove, {1, 0, 0}, {0, 1, 0}, {0.3f, 0, 0}},
      {"y line", {200, 140}, {185, 120}, Handle::AxisMove, {1, 0, 0}, {0, 1, 0}, {0, 0.2f, 0}},
      {"centre", {203, 198}, {233, 178}, Handle::ViewMove, {1, 0, 0}, {0, 1, 0}, {0.3f, 0.2f, 0}},
      {"x square", {315, 200}, {345, 200}, Handle::AxisScale, {1.45f / 1.15f, 0, 0}, {0, 1, 0}, {}},
      {"corner knob", {200 + 40 * r, 200 - 40 * r}, {200 + 80 * r, 200 - 80 * r}, Handle::UniformScale,
       {2, 0, 0}, {0, 2, 0}, {}},
      // A quarter of the z ring from below right to straight below: -45 degrees about z.
      {"z ring", {200 + 75 * r, 200 + 75 * r}, {200, 275}, Handle::AxisRotate, {r, -r, 0}, {r, r, 0}, {}},
      // Clockwise on screen from the left to the top of the view ring.
      {"view ring", {70, 200}, {200, 70}, Handle::ViewRotate, {0, -1, 0}, {1, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    TransformSymmetryGizmo gizmo;
    ASSERT_TRUE(gizmo.begin_drag(view_at(c.press.x, c.press.y), Mat4::identity())) << c.name;
    EXPECT_EQ(gizmo.dragged(), c.handle) << c.name;
    const std::optional<Mat4> frame = gizmo.drag(view_at(c.pointer.x, c.pointer.y));
    ASSERT_TRUE(frame) << c.name;
    expect_near(column(*frame, 0), c.x_axis, c.name);
    expect_near(column(*frame, 1), c.y_axis, c.name);
    expect_near(column(*frame, 3), c.origin, c.name);
    EXPECT_EQ(frame->at(3, 3), 1.0f) << c.name;
  }
}

TEST(SymmetryGizmo, MissesDisabledGroupsAndSnaps) {
  TransformSymmetryGizmo gizmo;
  EXPECT_FALSE(gizmo.begin_drag(view_at(20, 380), Mat4::identity()));
  EXPECT_FALSE(gizmo.drag(view_at(30, 380)));
  EXPECT_FALSE(gizmo.begin_drag(view_at(NAN, 200), Mat4::identity()));

  gizmo.translate_enabled = false;
  EXPECT_FALSE(gizmo.begin_drag(view_at(230, 200), Mat4::identity()));  // on the x line

  // The drag starts from the frame given at the press: a moved and scaled one.
  gizmo.translate_enabled = true;
  gizmo.translation_step = 0.25f;
  Mat4 frame = Mat4::identity();
  frame.m[0] = 0.5f;
  frame.m[13] = -0.5f;
  ASSERT_TRUE(gizmo.begin_drag(view_at(260, 250), frame));
  const std::optional<Mat4> moved = gizmo.drag(view_at(297, 250));
  ASSERT_TRUE(moved);
  expect_near(column(*moved, 3), {0.25f, -0.5f, 0}, "snapped");
  expect_near(column(*moved, 0), {0.5f, 0, 0}, "kept axis");

  gizmo.clear_drags();
  EXPECT_EQ(gizmo.dragged(), Handle::None);
  EXPECT_FALSE(gizmo.drag(view_at(297, 250)));
}

}  // namespace
}  // namespace orvel
