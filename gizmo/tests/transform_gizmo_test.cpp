/*
 * Checks TransformGizmo's projection, hit tests, drawing and drags as pure geometry, with
 * hand-built views and draw lists in place of a window. The fixtures put the camera at z = 5
 * looking down -z, so the world origin lands at the screen centre and expected values can be
 * worked out by hand. The drag tests follow a fixed order: a begin call must report a capture
 * before the matching update is made with a new pointer. The handle carries the drag's state
 * between those calls, while the caller's axis or frame is changed in place.
 */
#include "gizmo/transform_gizmo.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvel {
namespace {

using model::ProjectionType;

// Vertical field of view in radians, about 32 degrees. At depth 5 the view is 2 * 5 * tan(16°) =
// 2.87 units tall and, at 4:3, 3.82 wide, so one pixel covers about 0.00478 units.
constexpr float kFov = 0.55850536f;

// The default of no pointer stands for a view in which nothing can be hovered or hit.
GizmoView perspective_view(std::optional<Vec2> pointer = std::nullopt) {
  GizmoView v;
  v.camera.position = {0, 0, 5};
  v.camera.forward = {0, 0, -1};
  v.camera.up = {0, 1, 0};
  v.camera.projection = ProjectionType::perspective(kFov);
  v.pointer = pointer;
  v.viewport_width = 800;
  v.viewport_height = 600;
  return v;
}

// `size` is the world width of the view: 4 gives 4 units across 800 px and, at 4:3, 3 units down
// 600 px.
GizmoView orthographic_view(float size) {
  GizmoView v = perspective_view();
  v.camera.projection = ProjectionType::orthographic(size);
  return v;
}

// `axis` picks the column of `axes` that a handle works on: 0, 1 or 2. One test passes 3 on
// purpose to get an index that names no axis.
GizmoFrame world_frame(std::uint8_t axis, Vec3 origin = {}) {
  return {{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}, origin, axis, false};
}

// Both ends are pixel distances from the origin along the axis, so the line keeps its screen
// length at any depth.
AxisTranslateHandle translate_handle(float start, float end) {
  AxisTranslateHandle h;
  h.color = 0xFF0000FF;
  h.line_start = start;
  h.line_end = end;
  return h;
}

// Size and hover size differ by a factor of 1.5, which the drawing test reads back from the
// transforms.
AxisScaleHandle scale_handle(float distance) {
  AxisScaleHandle h;
  h.color = 0x00FF00FF;
  h.distance = distance;
  h.size = 8;
  h.hover_size = 12;
  h.hit_radius = 6;
  return h;
}

// World length of one pixel at depth 5 in the perspective view.
float perspective_pixel() { return 5.0f * (800.0f / 600.0f) * 2.0f * std::tan(kFov / 2) / 800; }

// Normalised coordinates map onto 0 to width - 1, not 0 to width, so the centre is 799 / 2 =
// 399.5. This is why later expectations carry the factor 799 / 800.
TEST(TransformGizmo, ProjectsWithoutAHalfPixelOffset) {
  const Vec2 centre = TransformGizmo::project(perspective_view(), {0, 0, 0});
  EXPECT_FLOAT_EQ(centre.x, 399.5f);
  EXPECT_FLOAT_EQ(centre.y, 299.5f);

  // Orthographic: x spans the size, y the size divided by the aspect.
  const GizmoView ortho = orthographic_view(4);
  // Half of the half-width 2 gives x = 1.5 / 2 * 799 = 599.25. The half-height is 1.5, so y = 1
  // sits two thirds of the way up, at about 99.8 px from the top.
  const Vec2 right = TransformGizmo::project(ortho, {1, 0, 0});
  const Vec2 up = TransformGizmo::project(ortho, {0, 1, 0});
  EXPECT_NEAR(right.x, 1.5f / 2 * 799, 1e-3f);
  EXPECT_NEAR(up.y, (1 - 2 * (4.0f / 3) / 4) / 2 * 599, 1e-3f);

  // An empty viewport has no pixels to map to, and NaN reports that without a separate flag.
  // Comparisons with NaN are false, so callers must test for it explicitly.
  GizmoView empty = perspective_view();
  empty.viewport_width = 0;
  EXPECT_TRUE(std::isnan(TransformGizmo::project(empty, {0, 0, 0}).x));
  // On or behind a perspective eye there is no screen position, mirrored or not.
  EXPECT_TRUE(std::isnan(TransformGizmo::project(perspective_view(), {0, 0, 5}).x));
  // This point is 4 units behind the eye and slightly off centre. Dividing by its negative depth
  // would give a plausible on-screen position on the mirrored side.
  EXPECT_TRUE(std::isnan(TransformGizmo::project(perspective_view(), {0.1f, 0, 9}).x));
}

// The perspective result depends on depth, while the orthographic one does not: 10 px is 10 * 4 /
// 800 = 0.05 units even at z = -50. A length of 0 is returned where no size can be given.
TEST(TransformGizmo, PixelLengthsBecomeWorldLengthsAtTheOrigin) {
  GizmoView scaled = perspective_view();
  scaled.display_scale = 2;
  GizmoView empty = perspective_view();
  empty.viewport_width = 0;
  struct Case {
    const char* name;
    GizmoView view;
    Vec3 at;
    float expected;
  };
  const Case cases[] = {
      {"perspective", perspective_view(), {0, 0, 0}, 10 * perspective_pixel()},
      {"display scale", scaled, {0, 0, 0}, 20 * perspective_pixel()},
      {"orthographic", orthographic_view(4), {0, 0, -50}, 10 * 4.0f / 800},
      {"zero width", empty, {0, 0, 0}, 0},
      {"behind the eye", perspective_view(), {0, 0, 6}, 0},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(TransformGizmo::world_length(c.view, c.at, 10), c.expected, 1e-6f) << c.name;
}

// The directions are not unit length, so the cosine has to be taken after normalising: {0, 0.3,
// -1} gives 1 / sqrt(1.09) = 0.958. The pairs of near misses bracket the two cut-offs, between
// 0.928 and 0.958 for lines and between 0.287 and 0.313 for rings.
TEST(TransformGizmo, AxesFacingTheViewerHideTheirLineAndEdgeOnRingsHide) {
  const GizmoView v = perspective_view();
  EXPECT_TRUE(TransformGizmo::axis_visible(v, {1, 0, 0}));
  EXPECT_FALSE(TransformGizmo::axis_visible(v, {0, 0, 1}));
  EXPECT_FALSE(TransformGizmo::axis_visible(v, {0, 0.3f, -1}));  // |dot| 0.958
  EXPECT_TRUE(TransformGizmo::axis_visible(v, {0, 0.4f, -1}));   // 0.928
  EXPECT_FALSE(TransformGizmo::axis_visible(v, {0, 0, 0}));
  EXPECT_TRUE(TransformGizmo::ring_visible(v, {0, 0, 1}));
  EXPECT_FALSE(TransformGizmo::ring_visible(v, {1, 0, 0}));
  EXPECT_FALSE(TransformGizmo::ring_visible(v, {1, 0, 0.3f}));  // 0.287
  EXPECT_TRUE(TransformGizmo::ring_visible(v, {1, 0, 0.33f}));   // 0.313
}

// Offsets are given from the screen centre, where the origin projects, so each one reads directly
// as a pixel distance from the gizmo.
TEST(TransformGizmo, HitTestsMeasureScreenPixels) {
  const float cx = 399.5f, cy = 299.5f;
  auto at = [&](float dx, float dy) { return perspective_view(Vec2{cx + dx, cy + dy}); };
  const Vec3 o{0, 0, 0};
  EXPECT_TRUE(TransformGizmo::hit_center(at(0, 0), o, 10));  // a full disc
  EXPECT_TRUE(TransformGizmo::hit_center(at(9, 0), o, 10));
  EXPECT_FALSE(TransformGizmo::hit_center(at(11, 0), o, 10));
  EXPECT_FALSE(TransformGizmo::hit_center(perspective_view(), o, 10));  // no pointer

  // The ring band: 15 px either side, widened by the hit scale.
  EXPECT_TRUE(TransformGizmo::hit_ring(at(86, 0), 100, o));
  EXPECT_TRUE(TransformGizmo::hit_ring(at(0, 114), 100, o));
  // With radius 100 the band runs from 85 to 115, so 84 falls just inside the hole.
  EXPECT_FALSE(TransformGizmo::hit_ring(at(84, 0), 100, o));
  EXPECT_FALSE(TransformGizmo::hit_ring(at(0, 0), 100, o));
  GizmoView wide = at(80, 0);
  // Doubling the scale widens the band to 30 px either side, 70 to 130, which now takes in a
  // pointer at 80.
  wide.hit_scale = 2;
  EXPECT_TRUE(TransformGizmo::hit_ring(wide, 100, o));

  EXPECT_TRUE(TransformGizmo::hit_point(true, at(3, 0), o, 5));
  // The pointer is exactly on the point, so the false flag alone causes the miss.
  EXPECT_FALSE(TransformGizmo::hit_point(false, at(0, 0), o, 5));

  // The corner knob sits up and to the right, 45°, d px away.
  const float k = 40 * 0.70710677f;
  EXPECT_TRUE(TransformGizmo::hit_corner_handle(at(k, -k), world_frame(0), 40, 6));
  // The same distance from the origin but below it, since screen y grows downwards: 2 * 28.3 =
  // 56.6 px from the knob.
  EXPECT_FALSE(TransformGizmo::hit_corner_handle(at(k, k), world_frame(0), 40, 6));

  // The X handle 50 px along its axis (pixel lengths count the viewport's width, the screen
  // spans one pixel less); Z faces the viewer and is hidden.
  const std::optional<Vec2> x_handle = TransformGizmo::axis_handle_position(at(0, 0), 50, world_frame(0));
  ASSERT_TRUE(x_handle);
  EXPECT_NEAR(x_handle->x, cx + 50 * 799.0f / 800, 1e-3f);
  EXPECT_NEAR(x_handle->y, cy, 1e-3f);
  EXPECT_TRUE(TransformGizmo::hit_axis_handle(at(52, 1), world_frame(0), 50, 5));
  // At distance 0 the handle would sit right under the pointer, so this miss can come only from
  // the axis being hidden.
  EXPECT_FALSE(TransformGizmo::hit_axis_handle(at(0, 0), world_frame(2), 0, 5));
  EXPECT_FALSE(TransformGizmo::hit_axis_handle(at(52, 1), world_frame(3), 50, 5));  // no axis
}

TEST(TransformGizmo, AxisRingIsHitAlongItsCircleInTheAxisPlane) {
  const float cx = 399.5f, cy = 299.5f;
  auto at = [&](float dx, float dy) { return perspective_view(Vec2{cx + dx, cy + dy}); };
  // The Z ring faces the camera, so its screen radius is the pixel radius.
  EXPECT_TRUE(TransformGizmo::hit_axis_ring(at(60, 80), world_frame(2), 100));
  // 110 px is 10 outside the circle and within the 15 px band; 120 px is 20 outside and misses.
  EXPECT_TRUE(TransformGizmo::hit_axis_ring(at(0, -110), world_frame(2), 100));
  EXPECT_FALSE(TransformGizmo::hit_axis_ring(at(0, -120), world_frame(2), 100));
  EXPECT_FALSE(TransformGizmo::hit_axis_ring(at(0, 0), world_frame(2), 100));
  // Seen edge-on, the X ring is hidden.
  EXPECT_FALSE(TransformGizmo::hit_axis_ring(at(0, 100), world_frame(0), 100));
}

TEST(TransformGizmo, GizmoBehindThePerspectiveEyeIsNeitherHitNorDrawn) {
  // The pointer is at the centre, where a point behind the eye on the view axis would land if
  // projected blindly. With radii of 50 px, only the depth check can reject these hits.
  GizmoView v = perspective_view(Vec2{399.5f, 299.5f});
  const Vec3 behind{0, 0, 8};
  EXPECT_FALSE(TransformGizmo::hit_center(v, behind, 50));
  EXPECT_FALSE(TransformGizmo::hit_point(true, v, behind, 50));
  EXPECT_FALSE(TransformGizmo::hit_axis_handle(v, world_frame(0, behind), 0, 50));
  ShapeDrawList list;
  TransformGizmo::draw_axis_handle(scale_handle(50), v, list,
                                   world_frame(0, behind));
  TransformGizmo::draw_axis_line(translate_handle(10, 60), v, list, {behind, {1, 0, 0}});
  EXPECT_TRUE(list.viewport_params.empty());
}

TEST(TransformGizmo, DrawsLinesAndSquareHandlesLargerUnderThePointer) {
  const float cx = 399.5f, cy = 299.5f;
  const AxisTranslateHandle line = translate_handle(10, 60);
  const GizmoAxis x_axis{{0, 0, 0}, {1, 0, 0}};
  ShapeDrawList list;
  TransformGizmo::draw_axis_line(line, perspective_view(Vec2{cx + 200, cy}), list, x_axis);
  // 10 px off the line and between its ends still counts as hovering, which makes this second
  // segment the wider one.
  TransformGizmo::draw_axis_line(line, perspective_view(Vec2{cx + 30, cy + 10}), list, x_axis);
  TransformGizmo::draw_axis_line(line, perspective_view(), list, {{0, 0, 0}, {0, 0, 1}});
  ASSERT_EQ(list.viewport_params.size(), 2u);  // the Z line faces the viewer
  EXPECT_EQ(list.viewport_params[0].draw_mode, draw_mode::kSegments);
  EXPECT_LT(list.viewport_params[0].width, list.viewport_params[1].width);
  ASSERT_EQ(list.viewport_vertices.size(), 4u);
  EXPECT_NEAR(list.viewport_vertices[0].x, cx + 10 * 799.0f / 800, 1e-3f);
  EXPECT_NEAR(list.viewport_vertices[1].x, cx + 60 * 799.0f / 800, 1e-3f);

  ShapeDrawList squares;
  squares.viewport_width = 800;
  squares.viewport_height = 600;
  AxisScaleHandle handle = scale_handle(50);
  TransformGizmo::draw_axis_handle(handle, perspective_view(), squares, world_frame(0));
  TransformGizmo::draw_axis_handle(handle, perspective_view(Vec2{cx + 50, cy}), squares,
                                   world_frame(0));
  // An active handle is drawn at hover size even with no pointer over it, so it does not shrink
  // while a drag has moved the pointer away.
  handle.active = true;
  TransformGizmo::draw_axis_handle(handle, perspective_view(), squares, world_frame(0));
  ASSERT_EQ(squares.viewport_params.size(), 6u);  // an outline and a fill each
  EXPECT_EQ(squares.viewport_params[0].draw_mode, draw_mode::kClosedPolyline);
  EXPECT_EQ(squares.viewport_params[1].draw_mode, draw_mode::kFilledQuad);
  // The outline's transform scales the unit square to the side: 8 px, then 12 px twice.
  const float normal = squares.viewport_params[0].xform_projection[0];
  EXPECT_NEAR(squares.viewport_params[2].xform_projection[0] / normal, 1.5f, 1e-4f);
  EXPECT_NEAR(squares.viewport_params[4].xform_projection[0] / normal, 1.5f, 1e-4f);
}

constexpr float kCx = 399.5f, kCy = 299.5f;
GizmoView pointer_at(float dx, float dy) { return perspective_view(Vec2{kCx + dx, kCy + dy}); }

// Also compares unit vectors in the rotation test, where one distance bounds the error of both
// components.
float screen_distance(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

TEST(TransformGizmoDrag, TranslationKeepsTheGrabbedPointUnderThePointer) {
  AxisTranslateHandle handle = translate_handle(10, 60);
  GizmoAxis axis{{0, 0, 0}, {2, 0, 0}};  // direction need not be unit
  // The pointer is 40 px below the line, too far away to grab it.
  EXPECT_EQ(TransformGizmo::begin_axis_translate(handle, pointer_at(30, 40), axis),
            gizmo_begin::kMissed);
  EXPECT_EQ(TransformGizmo::begin_axis_translate(handle, pointer_at(0, 0), {{}, {0, 0, 1}}),
            gizmo_begin::kMissed);  // facing the viewer
  ASSERT_EQ(TransformGizmo::begin_axis_translate(handle, pointer_at(35, 5), axis),
            gizmo_begin::kCaptured);
  // The offset is the world distance from the origin to the grabbed point, about 0.1675 here. It
  // is not halved by the axis direction having length 2.
  const float offset = *handle.start_offset;
  EXPECT_NEAR(offset, 35 * perspective_pixel() * 800 / 799, 1e-4f);

  // The second drag starts from the origin the first one moved. Both must still land exactly, so
  // each update has to place the origin from the pointer and the stored offset, not add up steps.
  for (float dx : {80.0f, -120.0f}) {
    const GizmoView view = pointer_at(35 + dx, 0);
    TransformGizmo::update_axis_translate(handle, view, axis);
    const Vec2 grabbed = TransformGizmo::project(view, axis.origin + Vec3{offset, 0, 0});
    EXPECT_NEAR(grabbed.x, kCx + 35 + dx, 1e-3f) << dx;
    EXPECT_NEAR(grabbed.y, kCy, 1e-3f) << dx;
  }
  // Motion across the axis moves the origin along it only.
  TransformGizmo::update_axis_translate(handle, pointer_at(35, 60), axis);
  EXPECT_EQ(axis.origin.y, 0.0f);
  EXPECT_EQ(axis.origin.z, 0.0f);
}

// The axis is multiplied by the current offset over the offset at the press: from 50 to 100 px
// turns length 3 into 6. Crossing the origin gives a ratio of -1, which is kept when negative
// scale is allowed and otherwise held at 0.0001.
TEST(TransformGizmoDrag, ScaleFollowsTheOffsetRatio) {
  struct Case {
    const char* name;
    // Where the pointer ends up along the axis, in pixels from the origin, not how far it moves.
    float to_px;
    bool allow_negative;
    float scale;
  };
  const Case cases[] = {
      {"twice as far", 100, false, 2},
      {"halfway", 25, false, 0.5f},
      {"across the origin stops small", -50, false, 0.0001f},
      {"across the origin flips", -50, true, -1},
  };
  for (const Case& c : cases) {
    AxisScaleHandle handle = scale_handle(50);
    GizmoFrame frame = world_frame(0, {0, 0, 0});
    // A length other than 1 shows that scaling multiplies the existing axis. The handle is still
    // found at 50 px, so its screen position does not depend on the axis length.
    frame.axes[0] = {3, 0, 0};
    frame.allow_negative_scale = c.allow_negative;
    const float at = 50 * 799.0f / 800;  // the handle's screen offset
    ASSERT_EQ(TransformGizmo::begin_axis_scale(handle, pointer_at(at, 0), frame),
              gizmo_begin::kCaptured)
        << c.name;
    // The extra 20 px down the screen lies across the axis and must not affect the ratio.
    TransformGizmo::update_axis_scale(handle, pointer_at(at * c.to_px / 50, 20), frame);
    EXPECT_NEAR(frame.axes[0].x, 3 * c.scale, 1e-3f * std::fmax(1, std::fabs(3 * c.scale)))
        << c.name;
    EXPECT_EQ(frame.axes[1], (Vec3{0, 1, 0})) << c.name;
  }
  // A press on the origin itself has nothing to scale by.
  AxisScaleHandle at_origin = scale_handle(0);
  // The press does hit the handle, hence refused and not missed, but a starting offset of 0 would
  // leave the ratio dividing by zero. The handle must stay inactive so that no drag begins.
  EXPECT_EQ(TransformGizmo::begin_axis_scale(at_origin, pointer_at(0, 0), world_frame(0)),
            gizmo_begin::kRefused);
  EXPECT_FALSE(at_origin.active);
}

// Snapping drops the part beyond the last whole step: 20 degrees with a 15 degree step becomes 15,
// and -20 becomes -15, where rounding down would give -30.
TEST(TransformGizmoDrag, RotationTurnsByTheSignedAngleSnappedTowardsZero) {
  constexpr float kDegree = 3.14159265f / 180;
  struct Case {
    float degrees;
    std::optional<float> snap;
    float expected;
  };
  const Case cases[] = {
      {20, 15 * kDegree, 15}, {-20, 15 * kDegree, -15}, {20, std::nullopt, 20},
      {20, 0.0f, 20},  // a zero step does not snap
  };
  for (const Case& c : cases) {
    AxisRotateHandle handle;
    handle.ring_radius = 100;
    handle.snap_step = c.snap;
    GizmoFrame frame = world_frame(2, {0, 0, 0});
    ASSERT_EQ(TransformGizmo::begin_axis_rotate(handle, pointer_at(100, 0), frame),
              gizmo_begin::kCaptured);
    // Screen y grows downwards, world y upwards.
    const float a = c.degrees * kDegree;
    // A positive angle is up the screen, hence the minus: 20 degrees puts the pointer at about
    // (94, -34) from the centre.
    TransformGizmo::update_axis_rotate(handle, pointer_at(100 * std::cos(a), -100 * std::sin(a)),
                                       frame);
    const float e = c.expected * kDegree;
    // Pixels are a hair wider than tall (799 across 800, 599 across 600), hence the tolerance.
    EXPECT_NEAR(*handle.applied_angle, e, 5e-4f) << c.degrees;
    EXPECT_TRUE(screen_distance({frame.axes[0].x, frame.axes[0].y}, {std::cos(e), std::sin(e)}) <
                5e-4f)
        << c.degrees;
    // Turning about Z must leave that axis and the origin exactly as they were, so these are
    // compared without a tolerance.
    EXPECT_EQ(frame.axes[2], (Vec3{0, 0, 1}));
    EXPECT_EQ(frame.origin, (Vec3{0, 0, 0}));
  }
  AxisRotateHandle missed;
  missed.ring_radius = 100;
  EXPECT_EQ(TransformGizmo::begin_axis_rotate(missed, pointer_at(0, 0), world_frame(2)),
            gizmo_begin::kMissed);
}

TEST(TransformGizmoDrag, SnapTranslationInTheViewPlaneOrAlongAnAxis) {
  struct Case {
    const char* name;
    Vec3 moved_by;
    float step;
    std::optional<Vec3> axis;
    Vec3 expected;
  };
  const Case cases[] = {
      {"view plane", {0.74f, 0.26f, 0}, 0.5f, std::nullopt, {0.5f, 0, 0}},
      {"view plane drops depth", {0.74f, -1.3f, 3}, 0.5f, std::nullopt, {0.5f, -1, 0}},
      {"view plane without a step", {0.74f, 0.26f, 3}, 0, std::nullopt, {0.74f, 0.26f, 0}},
      {"axis drops cross motion", {0.74f, 0.26f, 0.3f}, 0.5f, Vec3{1, 0, 0}, {0.5f, 0, 0}},
      {"axis snaps a negative step too", {-0.74f, 0.26f, 0}, -0.5f, Vec3{1, 0, 0}, {-0.5f, 0, 0}},
  };
  for (const Case& c : cases) {
    // Starting at {1, 1, 1} shows that the offset is snapped and not the position: 1.74 becomes
    // 1.5 because 0.74 becomes 0.5.
    const GizmoFrame start = world_frame(0, {1, 1, 1});
    GizmoFrame moved = start;
    moved.origin = start.origin + c.moved_by;
    // This differs from the start frame's axis, so the last check can tell that the output takes
    // its axes from the moved frame.
    moved.axes[0] = {2, 0, 0};
    GizmoFrame out;
    TransformGizmo::snap_translation(out, c.step, perspective_view(), start, moved, c.axis);
    const Vec3 got = out.origin - start.origin;
    EXPECT_NEAR(got.x, c.expected.x, 1e-5f) << c.name;
    EXPECT_NEAR(got.y, c.expected.y, 1e-5f) << c.name;
    EXPECT_NEAR(got.z, c.expected.z, 1e-5f) << c.name;
    EXPECT_EQ(out.axes[0], (Vec3{2, 0, 0})) << c.name;
  }
}

}  // namespace
}  // namespace orvel
