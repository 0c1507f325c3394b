/*
 * Turns a press on one gizmo handle into a drag and returns the resulting frame as a matrix.
 * begin_drag tests the enabled groups in the order scale, translate, rotate; the first handle that
 * captures the pointer wins, and the frame at the press is kept. Each drag call works from that
 * kept frame and the current pointer, so results don't accumulate from call to call. The axis
 * handles run through TransformGizmo's begin and update pairs, while the corner knob, the
 * view-plane move and the view ring keep their own start values here.
 */
#include "gizmo/symmetry_gizmo.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "camera/camera_math.h"

namespace orvel {
namespace {

using Handle = TransformSymmetryGizmo::Handle;

// A knob pressed closer than this to the centre gives no length to scale by.
constexpr float kMinKnobDistance = 1.0f;
// Keeps a scaled axis from collapsing to zero or flipping when negative scale is off.
constexpr float kMinScale = 1e-4f;

Vec3 column(const Mat4& m, int c) { return {m.at(0, c), m.at(1, c), m.at(2, c)}; }

// Element (row, c) sits at m[4 * c + row], so the axes fill the first three columns and the origin
// the fourth. The bottom row keeps its identity values.
Mat4 to_mat4(const std::array<Vec3, 3>& axes, Vec3 origin) {
  Mat4 m = Mat4::identity();
  for (int c = 0; c < 3; ++c) {
    m.m[4 * c] = axes[c].x;
    m.m[4 * c + 1] = axes[c].y;
    m.m[4 * c + 2] = axes[c].z;
  }
  m.m[12] = origin.x;
  m.m[13] = origin.y;
  m.m[14] = origin.z;
  return m;
}

// A non-finite pointer is passed on as no pointer, which makes begin_drag and drag return early. A
// display scale that is zero, negative or non-finite leaves the default of 1.
GizmoView gizmo_view(const SymmetryGizmoView& v) {
  GizmoView g;
  g.camera = v.camera;
  if (std::isfinite(v.pointer.x) && std::isfinite(v.pointer.y)) g.pointer = v.pointer;
  g.viewport_width = v.width;
  g.viewport_height = v.height;
  if (std::isfinite(v.display_scale) && v.display_scale > 0.0f) g.display_scale = v.display_scale;
  return g;
}

Vec3 unit_forward(const GizmoView& g) {
  return normalize_or_zero(Vec3{g.camera.forward[0], g.camera.forward[1], g.camera.forward[2]});
}

// Where the pointer's ray meets the plane through `origin` facing the camera, ahead of the ray.
std::optional<Vec3> view_plane_point(const GizmoView& g, Vec3 origin) {
  if (!g.pointer) return std::nullopt;
  const auto w = static_cast<std::uint32_t>(std::max(g.viewport_width, 0));
  const auto h = static_cast<std::uint32_t>(std::max(g.viewport_height, 0));
  const Vec3 o = model::ray_origin_at_pixel(g.camera, w, h, g.pointer->x, g.pointer->y);
  const Vec3 d = model::ray_direction_at_pixel(g.camera, w, h, g.pointer->x, g.pointer->y);
  const Vec3 n = unit_forward(g);
  const float denominator = n.dot(d);
  // Rejects a ray parallel to the plane; the negated comparison rejects NaN too.
  if (!(std::fabs(denominator) >= 1e-6f)) return std::nullopt;
  const float t = n.dot(origin - o) / denominator;
  if (!(t >= 0.0f)) return std::nullopt;
  const Vec3 p = o + d * t;
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return std::nullopt;
  return p;
}

// Pointer distance from the projected centre, and its angle counter-clockwise on screen.
float screen_distance(const GizmoView& g, Vec3 centre) {
  const Vec2 c = TransformGizmo::project(g, centre);
  // Needs a pointer: begin_drag and drag return before this when there is none.
  return std::hypot(g.pointer->x - c.x, g.pointer->y - c.y);
}
float screen_angle(const GizmoView& g, Vec3 centre) {
  const Vec2 c = TransformGizmo::project(g, centre);
  // Screen y grows downward, hence the minus sign: a pointer straight above the centre gives
  // +pi/2.
  return std::atan2(-(g.pointer->y - c.y), g.pointer->x - c.x);
}

// Rodrigues' rotation; the axis must have unit length. Turning (1, 0, 0) by 90 degrees about (0,
// 0, 1) gives (0, 1, 0).
Vec3 rotate(Vec3 v, Vec3 axis, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  return v * c + axis.cross(v) * s + axis * (axis.dot(v) * (1.0f - c));
}

bool usable_step(const std::optional<float>& step) {
  return step && std::isfinite(*step) && *step > 0.0f;
}

}  // namespace

void TransformSymmetryGizmo::clear_drags() {
  // The start values are left as they are: drag doesn't read them while handle_ is None, and the
  // next begin_drag sets those its handle needs.
  handle_ = Handle::None;
  axis_ = 0;
  move_ = AxisTranslateHandle{};
  scale_ = AxisScaleHandle{};
  rotate_ = AxisRotateHandle{};
}

bool TransformSymmetryGizmo::begin_drag(const SymmetryGizmoView& view, const Mat4& frame) {
  clear_drags();
  const GizmoView g = gizmo_view(view);
  if (!g.pointer) return false;
  GizmoFrame f{{column(frame, 0), column(frame, 1), column(frame, 2)}, column(frame, 3), 0, allow_negative_scale};
  start_ = {f.axes, f.origin};
  auto start = [&](Handle h, std::uint8_t axis) {
    handle_ = h;
    axis_ = axis;
    return true;
  };

  if (scale_enabled) {
    if (TransformGizmo::hit_corner_handle(g, f, style.corner_distance, style.corner_hit_radius)) {
      start_value_ = screen_distance(g, f.origin);
      // drag divides by this distance, so a press too near the centre falls through to the axis
      // squares.
      if (start_value_ >= kMinKnobDistance) return start(Handle::UniformScale, 0);
    }
    scale_.distance = style.square_distance;
    scale_.hit_radius = style.square_hit_radius;
    for (std::uint8_t i = 0; i < 3; ++i) {
      f.axis = i;
      // A refused press counts as a miss here, and the search goes on with the next axis.
      if (TransformGizmo::begin_axis_scale(scale_, g, f) == gizmo_begin::kCaptured)
        return start(Handle::AxisScale, i);
    }
  }
  if (translate_enabled) {
    if (TransformGizmo::hit_center(g, f.origin, style.centre_hit_radius)) {
      // If the pointer's ray doesn't meet the view plane there is nothing to measure from, so the
      // axis lines get their turn.
      if (const std::optional<Vec3> p = view_plane_point(g, f.origin)) {
        start_plane_point_ = *p;
        return start(Handle::ViewMove, 0);
      }
    }
    move_.line_start = style.line_start;
    move_.line_end = style.line_end;
    for (std::uint8_t i = 0; i < 3; ++i) {
      if (TransformGizmo::begin_axis_translate(move_, g, GizmoAxis{f.origin, f.axes[i]}) == gizmo_begin::kCaptured)
        return start(Handle::AxisMove, i);
    }
  }
  if (rotate_enabled) {
    rotate_.ring_radius = style.ring_radius;
    for (std::uint8_t i = 0; i < 3; ++i) {
      f.axis = i;
      // The step is copied into the handle at the press, so a change of rotation_step during an
      // axis turn has no effect until the next press. The other handles read their steps on each
      // drag call.
      rotate_.snap_step = usable_step(rotation_step) ? rotation_step : std::nullopt;
      if (TransformGizmo::begin_axis_rotate(rotate_, g, f) == gizmo_begin::kCaptured)
        return start(Handle::AxisRotate, i);
    }
    if (TransformGizmo::hit_ring(g, style.view_ring_radius, f.origin)) {
      start_value_ = screen_angle(g, f.origin);
      if (std::isfinite(start_value_)) return start(Handle::ViewRotate, 0);
    }
  }
  // Failed attempts leave sizes and perhaps an active flag in the handles.
  clear_drags();
  return false;
}

std::optional<Mat4> TransformSymmetryGizmo::drag(const SymmetryGizmoView& view) {
  const GizmoView g = gizmo_view(view);
  if (handle_ == Handle::None || !g.pointer) return std::nullopt;
  const GizmoFrame start{start_.axes, start_.origin, axis_, allow_negative_scale};
  GizmoFrame out = start;
  // Rounds to the nearest step before applying the floor: with a step of 0.25, 0.6 becomes 0.5,
  // while 0.1 rounds to 0 and is then raised to kMinScale.
  auto snapped_scale = [&](float s) {
    if (usable_step(scale_step)) s = *scale_step * std::round(s / *scale_step);
    return allow_negative_scale ? s : std::fmax(s, kMinScale);
  };

  switch (handle_) {
    case Handle::UniformScale: {
      // A press 40 px from the centre and a pointer now at 60 px give 1.5. A distance has no sign,
      // so this handle can't mirror the frame.
      const float s = snapped_scale(screen_distance(g, start.origin) / start_value_);
      if (!std::isfinite(s)) return std::nullopt;
      for (Vec3& a : out.axes) a = a * s;
      break;
    }
    case Handle::AxisScale: {
      TransformGizmo::update_axis_scale(scale_, g, out);
      const Vec3 a = start.axes[axis_];
      // Recovers the factor from the scaled axis so that it can be snapped: (2, 0, 0) stretched to
      // (3, 0, 0) gives 6 / 4 = 1.5.
      const float s = snapped_scale(out.axes[axis_].dot(a) / a.length_squared());
      if (!std::isfinite(s)) return std::nullopt;
      out.axes[axis_] = a * s;
      break;
    }
    case Handle::ViewMove: {
      const std::optional<Vec3> p = view_plane_point(g, start.origin);
      if (!p) return std::nullopt;
      GizmoFrame moved = start;
      // Adding the difference of the two plane points keeps the origin from jumping to the pointer
      // when the press was off centre.
      moved.origin = start.origin + (*p - start_plane_point_);
      TransformGizmo::snap_translation(out, usable_step(translation_step) ? *translation_step : 0.0f, g, start, moved,
                                       std::nullopt);
      break;
    }
    case Handle::AxisMove: {
      // Starts at the press origin, so an update that does nothing results in no move.
      GizmoAxis axis{start.origin, start.axes[axis_]};
      TransformGizmo::update_axis_translate(move_, g, axis);
      GizmoFrame moved = start;
      moved.origin = axis.origin;
      TransformGizmo::snap_translation(out, usable_step(translation_step) ? *translation_step : 0.0f, g, start, moved,
                                       normalize_or_zero(start.axes[axis_]));
      break;
    }
    case Handle::AxisRotate:
      TransformGizmo::update_axis_rotate(rotate_, g, out);
      break;
    case Handle::ViewRotate: {
      // Counter-clockwise on screen turns about the axis pointing at the viewer.
      float angle = screen_angle(g, start.origin) - start_value_;
      if (!std::isfinite(angle)) return std::nullopt;
      // Truncates towards zero, so a step counts once it is fully covered: with a step of 0.5, 0.9
      // gives 0.5 and -0.9 gives -0.5.
      if (usable_step(rotation_step)) angle = *rotation_step * std::trunc(angle / *rotation_step);
      const Vec3 towards_viewer = unit_forward(g) * -1.0f;
      if (towards_viewer.length_squared() == 0.0f) return std::nullopt;
      for (int i = 0; i < 3; ++i) out.axes[i] = rotate(start.axes[i], towards_viewer, angle);
      break;
    }
    case Handle::None:
      return std::nullopt;
  }
  return to_mat4(out.axes, out.origin);
}

void install_symmetry_gizmo() {
  // Each call of the factory builds a new gizmo with the default style and settings.
  set_symmetry_gizmo_factory([] { return std::make_unique<TransformSymmetryGizmo>(); });
}

}  // namespace orvel
