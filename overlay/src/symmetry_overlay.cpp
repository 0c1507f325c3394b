/*
 * Builds the style of the symmetry origin's gizmo from the tool's running drag and draws it over
 * one panel. Drawing first stores the mirror plane under the pointer in the target's runtime, then
 * borrows the overlay, and during a stroke adds just three short axis segments. Otherwise a single
 * hover search picks one handle, and the drawing steps after it read that result, so at most one
 * square, line or ring looks hovered. The target's symmetry matrix supplies both the axes and the
 * centre.
 */
#include <cmath>
#include <optional>

#include "camera/camera_math.h"
#include "core/state/tool/symmetry_origin.h"
#include "gizmo/symmetry_gizmo.h"
#include "gizmo/transform_gizmo.h"
#include "overlay/symmetry_overlay.h"
#include "overlay_internal.h"

namespace orvel {

namespace {

// Red is the lowest byte: opaque (230, 60, 60), (90, 200, 70) and (60, 110, 230) for axes 0, 1 and
// 2.
constexpr std::uint32_t kAxisColors[3] = {0xFF3C3CE6u, 0xFF46C85Au, 0xFFE66E3Cu};
// Stored as the hovered axis when no mirror plane is under the pointer or while one is being
// dragged.
constexpr std::uint8_t kNoAxis = 4;
constexpr float kLineHoverPx = 15.0f;
// One over the square root of 2: turns a distance along the diagonal into its equal x and y parts.
constexpr float kDiagonal = 0.70710677f;

enum class Group : std::uint8_t { None, Squares, Lines, Rings };

struct Hover {
  Group group = Group::None;
  int member = -1;  // squares: 0-2 axes, 3 diagonal; lines: 0-2 axes, 3 dot; rings: 0-2 axes, 3 view
};

bool finite(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

float distance(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

Vec3 forward_of(const GizmoView& g) { return normalize_or_zero(model::view_basis(g.camera).forward); }

// Measures from the pointer to the nearest point of the projected segment, not of the endless line
// through it. A NaN end point makes the final comparison false, so such a line is not hovered.
bool line_hovered(const GizmoView& g, const GizmoLineStyle& line, Vec3 centre, Vec3 axis) {
  if (!g.pointer || !TransformGizmo::axis_visible(g, axis)) return false;
  const auto [a, b] = TransformGizmo::axis_line_segment(line.from_distance, line.to_distance, g,
                                                        GizmoAxis{centre, axis});
  const Vec2 d{b.x - a.x, b.y - a.y};
  const float len2 = d.x * d.x + d.y * d.y;
  const Vec2 p = *g.pointer;
  // With a = (0, 0), b = (10, 0) and the pointer at (14, 3), t is 1.4 and is clamped to 1, which
  // gives a distance of 5 from b. A segment of almost no length uses t = 0, which avoids dividing
  // by zero.
  float t = len2 <= 1.1920929e-7f ? 0.0f : ((p.x - a.x) * d.x + (p.y - a.y) * d.y) / len2;
  t = std::clamp(t, 0.0f, 1.0f);
  return distance(p, {a.x + t * d.x, a.y + t * d.y}) < kLineHoverPx * g.display_scale;
}

GizmoFrame frame_for(const std::array<Vec3, 3>& axes, Vec3 centre, int axis) {
  GizmoFrame f;
  f.axes = axes;
  f.origin = centre;
  f.axis = std::uint8_t(axis);
  return f;
}

// The first hovered member of each group, in the order squares, lines, rings.
Hover find_hover(const SymmetryOverlayStyle& s, const GizmoView& g, const std::array<Vec3, 3>& axes, Vec3 c) {
  // The first hit returns, so the order of these tests decides which handle wins where several
  // overlap. A hidden group or member is skipped and cannot take the hover from a visible one.
  if (s.squares_group_shown) {
    if (s.square_shown[3] && TransformGizmo::hit_corner_handle(g, frame_for(axes, c, 0), s.diagonal_square.distance,
                                                               s.diagonal_square.hit_radius))
      return {Group::Squares, 3};
    for (int k = 0; k < 3; ++k)
      if (s.square_shown[k] && TransformGizmo::hit_axis_handle(g, frame_for(axes, c, k), s.axis_squares[k].distance,
                                                               s.axis_squares[k].hit_radius))
        return {Group::Squares, k};
  }
  if (s.lines_group_shown) {
    if (s.center_dot_shown && TransformGizmo::hit_center(g, c, s.center_dot.hit_radius)) return {Group::Lines, 3};
    for (int k = 0; k < 3; ++k)
      if (s.line_shown[k] && line_hovered(g, s.axis_lines[k], c, axes[k])) return {Group::Lines, k};
  }
  if (s.rings_group_shown) {
    for (int k = 0; k < 3; ++k)
      if (s.ring_shown[k] && TransformGizmo::hit_axis_ring(g, frame_for(axes, c, k), s.axis_rings[k].ring_radius))
        return {Group::Rings, k};
    if (s.ring_shown[3] && TransformGizmo::hit_ring(g, s.view_ring.ring_radius, c)) return {Group::Rings, 3};
  }
  return {};
}

}  // namespace

// Starts with every drag mark off, then sets the marks of the one handle the gizmo reports as
// dragged. A mirror plane drag sets only `plane_drag`.
SymmetryOverlayStyle symmetry_overlay_style(const SymmetryOriginTool& tool) {
  const SymmetryGizmoStyle look;
  SymmetryOverlayStyle s;
  for (int k = 0; k < 3; ++k) {
    s.axis_rings[k] = {false, kAxisColors[k], look.ring_radius};
    s.axis_squares[k] = {false, kAxisColors[k], look.square_distance, 10, 14, look.square_hit_radius};
    s.axis_lines[k] = {kAxisColors[k], look.line_start, look.line_end};
  }
  s.view_ring = {false, 0xFFC8C8C8u, look.view_ring_radius};
  s.diagonal_square = {false, 0xFFFFFFFFu, look.corner_distance, 10, 14, look.corner_hit_radius};
  // White at alpha 80, or at alpha 160 while active.
  s.center_disc = {false, 12.0f, 0x50FFFFFFu, 0xA0FFFFFFu};
  s.center_dot = {false, look.centre_hit_radius};
  s.plane_drag = tool.drag_kind == std::uint8_t(SymmetryDragKind::MirrorPlane);
  // The cast gives null for an empty pointer as well as for another gizmo type; no handle is
  // marked then.
  const auto* gizmo = dynamic_cast<const TransformSymmetryGizmo*>(tool.gizmo.get());
  if (tool.drag_kind == std::uint8_t(SymmetryDragKind::Gizmo) && gizmo) {
    // Any axis beyond 2 becomes 0, so the array accesses below stay in range.
    const std::uint8_t a = gizmo->dragged_axis() < 3 ? gizmo->dragged_axis() : 0;
    using H = TransformSymmetryGizmo::Handle;
    switch (gizmo->dragged()) {
      case H::UniformScale: s.diagonal_square.drag = true; break;
      case H::AxisScale: s.axis_squares[a].drag = true; break;
      case H::ViewMove: s.center_dot.drag = s.center_disc.drag = true; break;
      case H::AxisRotate: s.axis_rings[a].drag = true; break;
      case H::ViewRotate: s.view_ring.drag = true; break;
      // GizmoLineStyle has no drag mark, so a move along an axis changes nothing in the style.
      case H::AxisMove:
      case H::None: break;
    }
  }
  return s;
}

void draw_symmetry_origin_overlay(const SymmetryOriginTool& tool, const ToolOverlayContext& c) {
  draw_symmetry_origin_overlay(symmetry_overlay_style(tool), c);
}

void draw_symmetry_origin_overlay(const SymmetryOverlayStyle& s, const ToolOverlayContext& c) {
  if (!c.view || !c.target_surface || !c.target_runtime) return;
  const PanelViewState& view = *c.view;
  const model::MeshSurface& target = *c.target_surface;

  GizmoView g;
  g.camera = view.blit_camera;
  g.pointer = Vec2{c.pointer[0], c.pointer[1]};
  g.viewport_width = view.render_size[0];
  g.viewport_height = view.render_size[1];
  g.display_scale = overlay_pixel_scale(view);
  g.hit_scale = 1.0f;
  GizmoView off = g;
  off.pointer.reset();  // every hover test on it fails

  // The plane highlight is written even when the overlay is busy.
  if (s.plane_drag) {
    c.target_runtime->hovered_symmetry_axis = kNoAxis;
  } else {
    const auto axis = pick_mirror_plane(view.tool_blit_targets, target, target.symmetry,
                                        c.pointer[0], c.pointer[1]);
    c.target_runtime->hovered_symmetry_axis = axis ? *axis : kNoAxis;
  }

  auto overlay = c.view->overlay.try_borrow_mut();
  if (!overlay) return;
  ShapeDrawList& list = (*overlay)->draw_list;

  // Elements 0-2, 4-6 and 8-10 are the axes and 12-14 the centre. The axes are normalized so that
  // a scale in the matrix does not change the gizmo's size.
  const model::Mat4f& ls = target.symmetry.local_space;
  const std::array<Vec3, 3> axes = {normalize_or_zero({ls[0], ls[1], ls[2]}), normalize_or_zero({ls[4], ls[5], ls[6]}),
                                    normalize_or_zero({ls[8], ls[9], ls[10]})};
  const Vec3 centre{ls[12], ls[13], ls[14]};

  if (!c.not_in_stroke) {
    // One length, half of the first line's start distance, serves all three axes. The shown flags
    // are not consulted in this branch.
    const float length = TransformGizmo::world_length(g, centre, 0.5f * s.axis_lines[0].from_distance);
    for (int k = 0; k < 3; ++k) {
      const Vec3 end = centre + axes[k] * length;
      const ScenePoint points[] = {{centre.x, centre.y, centre.z, 0}, {end.x, end.y, end.z, 0}};
      list.add_scene_segments(points, Mat4::identity(), LineWidths{2, 0}, -1.0f, s.axis_lines[k].color);
    }
    return;
  }

  // Searched once, before anything is drawn, because the disc, dot, lines, squares and rings below
  // all depend on the same answer.
  const Hover hover = find_hover(s, g, axes, centre);
  const auto is_hovered = [&hover](Group group, int member) { return hover.group == group && hover.member == member; };
  // The gizmo's draw calls take a view with the pointer only for the handle that won the search.
  // Passing `g` to all of them could light up several overlapping handles at once.
  const auto gizmo_for = [&](Group group, int member) -> const GizmoView& {
    return is_hovered(group, member) ? g : off;
  };

  if (s.center_disc_shown) {
    // The disc comes last in precedence: it reacts to the pointer only when no square, line or
    // ring has claimed it.
    const bool active =
        s.center_disc.drag ||
        (hover.group == Group::None && TransformGizmo::hit_point(true, g, centre, s.center_disc.disc_radius));
    const ScenePoint point[] = {{centre.x, centre.y, centre.z, 0}};
    // A radius of 12 gives a point size of 24. The maximum with 0 comes before the conversion
    // because a negative float has no defined unsigned value; it also turns NaN into 0.
    const auto diameter = std::uint32_t(std::max(0.0f, std::round(2.0f * s.center_disc.disc_radius)));
    list.add_scene_points(point, Mat4::identity(), LineWidths{diameter, 0}, -1.0f,
                          active ? s.center_disc.active_color : s.center_disc.color);
  }

  if (s.lines_group_shown) {
    if (s.center_dot_shown) {
      const ScenePoint point[] = {{centre.x, centre.y, centre.z, 0}};
      const bool big = s.center_dot.drag || is_hovered(Group::Lines, 3);
      list.add_scene_points(point, Mat4::identity(), LineWidths{big ? 8u : 6u, 2}, -1.0f, kOverlayWhite);
    }
    for (int k = 0; k < 3; ++k) {
      if (!s.line_shown[k]) continue;
      AxisTranslateHandle handle;
      handle.color = s.axis_lines[k].color;
      handle.line_start = s.axis_lines[k].from_distance;
      handle.line_end = s.axis_lines[k].to_distance;
      TransformGizmo::draw_axis_line(handle, gizmo_for(Group::Lines, k), list, GizmoAxis{centre, axes[k]});
    }
  }

  if (s.squares_group_shown) {
    for (int k = 0; k < 3; ++k) {
      if (!s.square_shown[k]) continue;
      const GizmoSquareStyle& sq = s.axis_squares[k];
      AxisScaleHandle handle;
      handle.color = sq.color;
      handle.distance = sq.distance;
      handle.size = sq.size;
      handle.hover_size = sq.hover_size;
      handle.hit_radius = sq.hit_radius;
      handle.active = sq.drag;
      TransformGizmo::draw_axis_handle(handle, gizmo_for(Group::Squares, k), list, frame_for(axes, centre, k));
    }
    if (s.square_shown[3]) {
      const GizmoSquareStyle& sq = s.diagonal_square;
      // This square is placed in panel pixels, not in the scene, so it stays up and to the right
      // of the centre however the axes are turned. If the centre has no finite projection, only
      // this square is left out.
      const Vec2 o = TransformGizmo::project(g, centre);
      if (finite(o)) {
        const float r = sq.distance * g.display_scale * kDiagonal;
        const bool big = sq.drag || is_hovered(Group::Squares, 3);
        const float side = g.display_scale * float(big ? sq.hover_size : sq.size);
        // y grows downwards, so subtracting r moves up. With a distance of 50, a display scale of
        // 2 and a size of 10, r is about 70.7 and side is 20, which puts the corner at (o.x +
        // 60.7, o.y - 80.7).
        const float x = o.x + r - side / 2, y = o.y - r - side / 2;
        list.add_viewport_rect_outline(x, y, side, side, LineWidths{1, 2}, sq.color);
        list.add_viewport_rect_fill(x, y, side, side, sq.color);
      }
    }
  }

  if (s.rings_group_shown) {
    for (int k = 0; k < 3; ++k) {
      if (!s.ring_shown[k] || !TransformGizmo::ring_visible(g, axes[k])) continue;
      const GizmoRingStyle& ring = s.axis_rings[k];
      const bool wide = ring.drag || is_hovered(Group::Rings, k);
      // The style's radius is in pixels; converting it to a world length at the centre keeps the
      // ring's size on screen when the camera moves nearer or farther.
      list.add_scene_circle(centre, axes[k], TransformGizmo::world_length(g, centre, ring.ring_radius),
                            LineWidths{wide ? 6u : 4u, 2}, -1.0f, ring.color);
    }
    if (s.ring_shown[3]) {
      const GizmoRingStyle& ring = s.view_ring;
      const bool wide = ring.drag || is_hovered(Group::Rings, 3);
      // With the camera's forward direction as its normal, this ring faces the viewer.
      list.add_scene_circle(centre, forward_of(g), TransformGizmo::world_length(g, centre, ring.ring_radius),
                            LineWidths{wide ? 6u : 4u, 2}, -1.0f, ring.color);
    }
  }
}

}  // namespace orvel
