/*
 * Checks the matrices and records on the CPU by pushing known points through them and comparing
 * the results with hand-worked numbers; the last test alone uses a GPU, to read a new buffer back.
 * Most cases start from camera_list, so its viewport, eye and depth range underlie the expected
 * values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../../gpu/tests/gpu_fixture.h"
#include "draw/shape_draw_list.h"
#include "gpu/gpu_buffer_vector.h"

namespace orvel {
namespace {

// Treats p as a position with w = 1 and returns the result before the perspective divide, so
// perspective checks must divide by w themselves.
Vec4 apply(const Mat4& m, Vec3 p) {
  return {m.at(0, 0) * p.x + m.at(0, 1) * p.y + m.at(0, 2) * p.z + m.at(0, 3),
          m.at(1, 0) * p.x + m.at(1, 1) * p.y + m.at(1, 2) * p.z + m.at(1, 3),
          m.at(2, 0) * p.x + m.at(2, 1) * p.y + m.at(2, 2) * p.z + m.at(2, 3),
          m.at(3, 0) * p.x + m.at(3, 1) * p.y + m.at(3, 2) * p.z + m.at(3, 3)};
}

Mat4 matrix_of(const ParamsData& p) { return Mat4{p.xform_projection}; }

// The viewport's aspect is 2. With the eye at z = 5 looking along -z, the near plane lies at z = 4
// and the far plane at z = -6. The lens value is a width of 4 for kind 1, otherwise 90° in
// radians.
ShapeDrawList camera_list(std::uint32_t kind) {
  ShapeDrawList list;
  list.viewport_width = 200;
  list.viewport_height = 100;
  list.projection_kind = kind;
  list.fov_or_width = kind == 1 ? 4.0f : 1.5707964f;
  list.eye = {0, 0, 5};
  list.direction = {0, 0, -1};
  list.up = {0, 1, 0};
  list.near = 1;
  list.far = 11;
  return list;
}

TEST(ShapeDrawList, ViewAndProjection) {
  ShapeDrawList persp = camera_list(0);
  const Mat4 pv = mat4_mul(persp.projection_matrix(), persp.view_matrix());
  // A point on the axis at the near plane has depth 0; at the far plane depth 1.
  Vec4 near_pt = apply(pv, {0, 0, 4}), far_pt = apply(pv, {0, 0, -6});
  EXPECT_NEAR(near_pt.z / near_pt.w, 0.0f, 1e-6);
  EXPECT_NEAR(far_pt.z / far_pt.w, 1.0f, 1e-6);
  // 90° field of view: y = distance reaches the top edge; x is divided by the aspect 2.
  Vec4 edge = apply(pv, {2, 2, 3});
  // The point at z = 3 is 2 units ahead of the eye, so w is 2 and y = 2 divides to 1.
  EXPECT_NEAR(edge.y / edge.w, 1.0f, 1e-6);
  EXPECT_NEAR(edge.x / edge.w, 0.5f, 1e-6);

  ShapeDrawList ortho = camera_list(1);
  const Mat4 ov = mat4_mul(ortho.projection_matrix(), ortho.view_matrix());
  // z = 4 is on the near plane, so depth is 0; w stays 1 and no divide is needed.
  Vec4 o = apply(ov, {2, 1, 4});
  EXPECT_NEAR(o.x, 1.0f, 1e-6);   // 2 / width 4 × 2
  EXPECT_NEAR(o.y, 1.0f, 1e-6);   // 2 × aspect 2 / 4 × 1
  EXPECT_NEAR(o.z, 0.0f, 1e-6);
  EXPECT_NEAR(o.w, 1.0f, 1e-6);

  ortho.viewport_height = 0;  // aspect 1, no division by zero
  EXPECT_NEAR(ortho.projection_matrix().at(1, 1), 0.5f, 1e-6);
}

TEST(ShapeDrawList, CircleAxes) {
  struct Case {
    Vec3 normal;
    Vec3 t, b;
  };
  // The first two normals pass the 0.9999 limit and take the fixed axes, the second despite its
  // slight tilt. The third goes through the cross products, which give -x and then -y.
  const Case cases[] = {
      {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
      {{0, 0.99999f, 0.0045f}, {1, 0, 0}, {0, 0, 1}},
      {{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}},
  };
  for (const Case& c : cases) {
    const Mat4 m = ShapeDrawList::circle_model({1, 2, 3}, c.normal, 2.0f);
    // The factor 2 is the radius passed above, carried by the axis columns.
    EXPECT_NEAR(m.at(0, 0), 2 * c.t.x, 1e-6);
    EXPECT_NEAR(m.at(1, 0), 2 * c.t.y, 1e-6);
    EXPECT_NEAR(m.at(2, 0), 2 * c.t.z, 1e-6);
    EXPECT_NEAR(m.at(0, 1), 2 * c.b.x, 1e-6);
    EXPECT_NEAR(m.at(1, 1), 2 * c.b.y, 1e-6);
    EXPECT_NEAR(m.at(2, 1), 2 * c.b.z, 1e-6);
    // The centre is copied without arithmetic, so exact equality holds.
    EXPECT_EQ(m.at(0, 3), 1.0f);
    EXPECT_EQ(m.at(1, 3), 2.0f);
    EXPECT_EQ(m.at(2, 3), 3.0f);
  }
}

// One list collects every shape, so each expected base_vertex depends on all the adds before it;
// reordering the calls changes the numbers.
TEST(ShapeDrawList, RecordsAndCounts) {
  ShapeDrawList list = camera_list(0);
  const std::vector<ViewportPoint> five{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}};
  // A single point is rejected, and the checks below confirm that neither the list nor the flag
  // changed.
  list.add_viewport_polyline(std::span(five).first(1), {1, 0}, 1, false, true);
  EXPECT_TRUE(list.viewport_params.empty());
  EXPECT_FALSE(list.viewport_dirty);
  list.add_viewport_polyline(five, {1, 0}, 1, false, true);
  list.add_viewport_polyline(five, {1, 0}, 1, true, false);
  // Five points make 4 open edges, or 5 closed ones, at two triangles each.
  EXPECT_EQ(list.viewport_params[0]._padding, 8u);
  EXPECT_EQ(list.viewport_params[0].draw_mode, draw_mode::kOpenPolyline);
  EXPECT_EQ(list.viewport_params[1]._padding, 10u);
  EXPECT_EQ(list.viewport_params[1].draw_mode, draw_mode::kClosedPolyline);
  EXPECT_EQ(list.viewport_params[1].pixel_snap_enabled, 0u);
  EXPECT_EQ(list.viewport_params[1].base_vertex, 5u);
  EXPECT_TRUE(list.viewport_dirty);

  list.add_viewport_points(five, {3, 1}, 0xFF00FF00);
  EXPECT_EQ(list.viewport_params[2]._padding, 10u);
  EXPECT_EQ(list.viewport_params[2].draw_mode, draw_mode::kPoints);
  list.add_viewport_circle(10, 10, 5, {1, 0}, 1);
  EXPECT_EQ(list.viewport_params[3].vertex_count, 1536u);
  EXPECT_EQ(list.viewport_params[3]._padding, 512u);
  // Two polylines and one point set of five vertices each come first: 5 + 5 + 5 = 15.
  EXPECT_EQ(list.viewport_params[3].base_vertex, 15u);
  const std::size_t before = list.viewport_vertices.size();
  for (int i = 0; i < 10; ++i) list.add_viewport_rect_outline(0, 0, 10, 10, {1, 0}, 1);
  // Each outline appends its own four corners, even when the rectangles are identical.
  EXPECT_EQ(list.viewport_vertices.size(), before + 40);
  list.add_viewport_rect_fill(0, 0, 10, 10, 1);
  // This reference stays valid because the calls after it add to the scene list, not to
  // viewport_params.
  const ParamsData& fill = list.viewport_params.back();
  EXPECT_EQ(fill.draw_mode, draw_mode::kFilledQuad);
  EXPECT_EQ(fill._padding, 2u);
  EXPECT_EQ(fill.width, 0u);

  const std::vector<ScenePoint> pts{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
  list.add_scene_segments(pts, Mat4::identity(), {2, 1}, 0.01f, 5);
  list.add_scene_points(pts, Mat4::identity(), {2, 1}, -1.0f, 5);
  list.add_scene_circle({0, 0, 0}, {0, 1, 0}, 1, {1, 0}, 0, 5);
  EXPECT_EQ(list.scene_params[0]._padding, 3u);
  EXPECT_EQ(list.scene_params[1]._padding, 6u);
  // Scene offsets count from zero, independent of the viewport vertices added earlier.
  EXPECT_EQ(list.scene_params[1].base_vertex, 3u);
  EXPECT_EQ(list.scene_params[2].base_vertex, 6u);
  // The circle stores no vertices, so the total stays at 3 + 3.
  EXPECT_EQ(list.scene_vertices.size(), 6u);
  EXPECT_FLOAT_EQ(list.scene_params[1].depth_test_bias, -1.0f);
  EXPECT_TRUE(list.scene_dirty);
}

TEST(ShapeDrawList, WidthsRoundToPhysicalPixels) {
  struct Case {
    float scale;
    std::uint32_t logical, physical;
  };
  // 1.5 becomes 2 and 2.5 becomes 3, so halves round up; rounding to even would give 2 for the
  // second. A fresh list per case matters because the scale is applied when the shape is added.
  for (const Case& c : {Case{1.5f, 1, 2}, Case{1.25f, 2, 3}, Case{2.0f, 3, 6}, Case{1.0f, 0, 0}}) {
    ShapeDrawList list = camera_list(0);
    list.display_scale = c.scale;
    list.add_viewport_circle(0, 0, 1, {c.logical, c.logical}, 1);
    EXPECT_EQ(list.viewport_params[0].width, c.physical);
    EXPECT_EQ(list.viewport_params[0].outline_width, c.physical);
  }
}

TEST(ShapeDrawList, ViewportTransformMapsPixelsToClipSpace) {
  ShapeDrawList list = camera_list(0);
  list.display_scale = 2.0f;
  // In a 200 by 100 viewport the rectangle spans x 50 to 150 and y 25 to 75, which is the middle
  // half each way, hence ±0.5. The scale of 2 must not shift it.
  list.add_viewport_rect_fill(50, 25, 100, 50, 1);
  const Mat4 m = matrix_of(list.viewport_params[0]);
  const Vec4 top_left = apply(m, {0, 0, 0});
  const Vec4 bottom_right = apply(m, {1, 1, 0});
  EXPECT_NEAR(top_left.x, -0.5f, 1e-6);
  EXPECT_NEAR(top_left.y, 0.5f, 1e-6);
  EXPECT_NEAR(top_left.z, 0.5f, 1e-6);
  EXPECT_NEAR(bottom_right.x, 0.5f, 1e-6);
  EXPECT_NEAR(bottom_right.y, -0.5f, 1e-6);
  EXPECT_NEAR(bottom_right.w, 1.0f, 1e-6);
}

TEST(ShapeDrawListGpu, ParamsBufferStartsZeroed) {
  ORVEL_REQUIRE_GPU(gpu);
  GpuBufferVector params = ShapeDrawList::create_params_buffer(gpu);
  // Capacity and length count records, while buffer_size counts bytes: 1 × 112.
  EXPECT_EQ(params.capacity(), 1u);
  EXPECT_EQ(params.len(), 0u);
  EXPECT_EQ(params.buffer_size(), 112u);
  EXPECT_EQ(params.label(), std::optional<std::string>("ShapeDrawList_ParamsBuffer"));
  // Reads the contents back from the GPU, so the zeroing is checked in the buffer itself rather
  // than inferred from the length.
  const std::vector<std::uint8_t> bytes =
      testing::read_bound_buffer(gpu, params.buffer().get(), WGPUBufferBindingType_ReadOnlyStorage, 112);
  EXPECT_EQ(bytes, std::vector<std::uint8_t>(112, 0));
}

}  // namespace
}  // namespace orvel
