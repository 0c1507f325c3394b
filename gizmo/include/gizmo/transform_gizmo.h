#pragma once
// The geometry of a transform gizmo in a 3D viewport: three axes at an origin with handles to
// move, scale and rotate. It holds no widget: callers describe the view and the frame anew for
// each call. Handle sizes are pixels (times the display scale), so the gizmo keeps its size on
// screen. Single precision; every input is tolerated, a failed projection hits nothing.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/model/panel.h"
#include "draw/shape_draw_list.h"
#include "mathlib/vec.h"

namespace orvel {

struct GizmoView {
  model::Camera camera;
  std::optional<Vec2> pointer;  // panel px; every hit test fails without it
  std::int32_t viewport_width = 0;
  std::int32_t viewport_height = 0;
  float display_scale = 1.0f;  // scales every pixel length and tolerance
  float hit_scale = 1.0f;      // widens the centre, ring, axis-handle and corner tests
};

struct GizmoFrame {
  std::array<Vec3, 3> axes;  // X, Y, Z
  Vec3 origin;
  std::uint8_t axis = 0;  // the handle's axis: 0, 1 or 2; anything else is none
  bool allow_negative_scale = false;
};

struct GizmoAxis {
  Vec3 origin;
  Vec3 direction;
};

// A frame's axes and origin as they were at a press.
struct GizmoStartFrame {
  std::array<Vec3, 3> axes;
  Vec3 origin;
};

// Each handle keeps the state of its own drag; the caller clears it on release.
struct AxisTranslateHandle {
  std::uint32_t color = 0;  // RGBA, red lowest
  float line_start = 0;     // px from the origin along the axis
  float line_end = 0;
  std::optional<Vec3> start_origin;
  std::optional<float> start_offset;
};

struct AxisScaleHandle {
  std::uint32_t color = 0;
  float distance = 0;  // px from the origin
  std::uint32_t size = 0;
  std::uint32_t hover_size = 0;
  float hit_radius = 0;
  bool active = false;  // being dragged: drawn at the hover size
  GizmoStartFrame start_frame;
  std::optional<float> start_offset;
};

struct AxisRotateHandle {
  float ring_radius = 0;  // px
  bool active = false;
  GizmoStartFrame start_frame;
  std::optional<Vec3> start_vector;
  std::optional<float> snap_step;  // radians, set by the caller
  std::optional<float> applied_angle;
};

// What a begin operation reports: not hit, hit without a drag, or a drag that takes the pointer.
namespace gizmo_begin {
inline constexpr std::uint8_t kMissed = 0;
inline constexpr std::uint8_t kRefused = 1;
inline constexpr std::uint8_t kCaptured = 255;
}  // namespace gizmo_begin

class TransformGizmo {
 public:
  // Screen position (y down) of a world point; NaN when the viewport is empty or the point lies
  // on or behind a perspective eye.
  static Vec2 project(const GizmoView& view, Vec3 point);
  // World length that covers `pixels` screen pixels at `at`; 0 for an empty viewport or a point
  // on or behind a perspective eye.
  static float world_length(const GizmoView& view, Vec3 at, float pixels);
  // An axis pointing almost at the viewer hides its line and handle; a ring seen nearly
  // edge-on is hidden.
  static bool axis_visible(const GizmoView& view, Vec3 axis);
  static bool ring_visible(const GizmoView& view, Vec3 axis);

  static bool hit_center(const GizmoView& view, Vec3 centre, float radius);
  static bool hit_ring(const GizmoView& view, float radius, Vec3 centre);
  static bool hit_point(bool enabled, const GizmoView& view, Vec3 point, float radius);
  static bool hit_corner_handle(const GizmoView& view, const GizmoFrame& frame, float distance,
                                float radius);
  static std::optional<Vec2> axis_handle_position(const GizmoView& view, float distance,
                                                  const GizmoFrame& frame);
  static bool hit_axis_handle(const GizmoView& view, const GizmoFrame& frame, float distance,
                              float radius);
  static std::pair<Vec2, Vec2> axis_line_segment(float start, float end, const GizmoView& view,
                                                 const GizmoAxis& axis);
  static bool hit_axis_ring(const GizmoView& view, const GizmoFrame& frame, float radius);

  // Drags: a begin operation tests the pointer and captures the press; its update turns the
  // current pointer into a new axis or frame (nothing without a pointer or a capture).
  static std::uint8_t begin_axis_translate(AxisTranslateHandle& handle, const GizmoView& view,
                                           const GizmoAxis& axis);
  static void update_axis_translate(AxisTranslateHandle& handle, const GizmoView& view,
                                    GizmoAxis& axis);
  static std::uint8_t begin_axis_scale(AxisScaleHandle& handle, const GizmoView& view,
                                       const GizmoFrame& frame);
  // Scales the out frame's `axis` of the start frame; never below 0.0001 unless negative
  // scale is allowed.
  static void update_axis_scale(AxisScaleHandle& handle, const GizmoView& view, GizmoFrame& out);
  static std::uint8_t begin_axis_rotate(AxisRotateHandle& handle, const GizmoView& view,
                                        const GizmoFrame& frame);
  // Turns the start frame about the out frame's `axis`, by whole snap steps when one is set.
  static void update_axis_rotate(AxisRotateHandle& handle, const GizmoView& view,
                                 GizmoFrame& out);
  // Snaps the move from start to moved to whole steps in the view plane (no axis) or along the
  // unit axis; motion across the constraint is dropped.
  static void snap_translation(GizmoFrame& out, float step, const GizmoView& view,
                               const GizmoFrame& start, const GizmoFrame& moved,
                               const std::optional<Vec3>& axis);

  static void draw_axis_line(const AxisTranslateHandle& handle, const GizmoView& view,
                             ShapeDrawList& list, const GizmoAxis& axis);
  static void draw_axis_handle(const AxisScaleHandle& handle, const GizmoView& view,
                               ShapeDrawList& list, const GizmoFrame& frame);
};

}  // namespace orvel
